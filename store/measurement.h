#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/chartdetails.h"
#include "export/exportdata.h"

namespace orvr {

// Where a measurement came from.
enum class MeasurementSource {
    Instrument,  // a readout: address, firmware and mode line
    File,        // an opened file: its path and format
    Derived,     // made from other measurements (an average, a difference); notes say how
};

// What one readout, one opened file or one curve operation gave. The curves hold the
// points exactly as read, in ascending X, nan and inf kept; everything drawn from them
// (smoothing, correction, differences) is derived and never stored as if measured.
struct Measurement {
    int64_t id = 0;  // the session file's row id; 0 until stored
    QString name;
    QDateTime taken;  // UTC; shown in local time
    MeasurementSource source = MeasurementSource::Instrument;
    QString address;     // instrument
    QString firmware;    // instrument
    QString modeLine;    // instrument; an opened file may carry one too
    QString filePath;    // file
    QString fileFormat;  // file: "csv", "frd", "zma", "text", "json"
    TChartData details;
    std::vector<ExportChannel> curves;  // channel order, only channels with points
    QString notes;
    QString verdict;  // the limit check's verdict when recorded ("PASS", "FAIL ..."), or empty
};

// The names the session file stores: "instrument", "file", "derived".
QString SourceName(MeasurementSource source);
std::optional<MeasurementSource> SourceFromName(const QString& name);

}  // namespace orvr
