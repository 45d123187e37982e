#pragma once

#include <QChar>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace orvr {

// Reads one X or Y value: optional blanks, sign, digits with `decimalPoint` as the only
// separator (at least one digit), optional exponent, optional blanks; or NAN, INF,
// +INF, -INF in any case. No thousands separators. Returns false on any other text.
bool ParseCurveNumber(QStringView field, QChar decimalPoint, double& value);

// Parses a MEAS reply (X;Y;X;Y...) into points in reply order. A lone last field is
// ignored. `count` receives the number of fields taken as pairs. A bad value raises
// ConversionError "'%s' is not a valid floating point value" with `points` holding the
// points before it and `count` untouched.
void ParseCurve(QStringView reply, QChar decimalPoint, std::vector<QPointF>& points,
                int32_t& count);

// A MEAS reply parsed where it arrives, inside the mandated wait of its exchange (on
// whatever thread runs it); a bad value is kept and raised by the caller at its own step,
// with the points before it.
struct ParsedCurve {
    std::vector<QPointF> points;
    int32_t count = 0;
    bool done = false;
    bool failed = false;
    QString error;

    void parse(QStringView reply, QChar decimalPoint);
    // Raises the kept ConversionError, if any.
    void raiseError() const;
};

// The separator the curves are read with: the locale's, or "." where it has none.
QChar CurveDecimalPoint(const QString& localeDecimalPoint);

}  // namespace orvr
