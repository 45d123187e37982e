#pragma once

#include <QDateTime>
#include <QString>

#include "export/exportdata.h"
#include "store/measurement.h"

namespace orvr {

// A stored measurement as the export writers take it (its curves, units, details and mode
// line; impedance when every curve is in Ohm); when is the export's local time.
ExportData ToExportData(const Measurement& m, const QDateTime& when = {});

// A readout as a measurement of the instrument, taken at takenUtc; the curves are moved
// out of d.
Measurement FromExportData(ExportData&& d, const QDateTime& takenUtc, const QString& address,
                           const QString& firmware);

}  // namespace orvr
