/*
 * Maps stored measurements to the export writers' data and back. ToExportData copies curves,
 * details and mode line, and marks impedance only when there is at least one curve and every y
 * unit passes IsImpedanceUnit. FromExportData builds an instrument measurement named after its
 * local time.
 */
#include "store/convert.h"

#include "analysis/units.h"

namespace orvr {

ExportData ToExportData(const Measurement& m, const QDateTime& when) {
    ExportData d;
    d.channels = m.curves;
    d.details = m.details;
    // A blank details unit leaves ExportData's own default xUnit in place.
    if (!m.details.stxEinheit.trimmed().isEmpty()) {
        d.xUnit = m.details.stxEinheit;
    }
    d.modeLine = m.modeLine;
    d.impedance = !m.curves.empty();
    for (const ExportChannel& ch : m.curves) {
        d.impedance = d.impedance && IsImpedanceUnit(ch.yUnit);
    }
    d.when = when;
    d.program = ProgramName();
    return d;
}

Measurement FromExportData(ExportData&& d, const QDateTime& takenUtc, const QString& address,
                           const QString& firmware) {
    Measurement m;
    m.taken = takenUtc.toUTC();
    m.name = m.taken.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m.source = MeasurementSource::Instrument;
    m.address = address;
    m.firmware = firmware;
    m.modeLine = d.modeLine;
    m.details = std::move(d.details);
    // A blank unit in the readout's details is filled from d.xUnit.
    if (m.details.stxEinheit.trimmed().isEmpty()) {
        m.details.stxEinheit = d.xUnit;
    }
    m.curves = std::move(d.channels);
    return m;
}

}  // namespace orvr
