/*
 * Sorts a unit string, after trimming, into a power-averaged level or an Ohm impedance.
 */
#include "analysis/units.h"

namespace orvr {

bool IsLevelUnit(const QString& unit) {
    return unit.trimmed().startsWith(QLatin1String("db"), Qt::CaseInsensitive);
}

bool IsImpedanceUnit(const QString& unit) {
    const QString u = unit.trimmed();
    // Only exact matches count, so a scaled "kOhm" or a longer text is not an impedance; both the
    // Greek capital omega and the Ohm sign are accepted.
    return u.compare(QLatin1String("ohm"), Qt::CaseInsensitive) == 0 ||
           u.compare(QLatin1String("ohms"), Qt::CaseInsensitive) == 0 ||
           u == QStringLiteral("\u03A9") || u == QStringLiteral("\u2126");
}

}  // namespace orvr
