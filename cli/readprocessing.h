#pragma once

#include <QStringList>
#include <map>

#include "analysis/calibration.h"
#include "analysis/smoothing.h"
#include "export/exportdata.h"

namespace orvr::cli {

// What `read` does to the curves it read before writing them: a correction file per
// channel, then smoothing.
struct ReadProcessing {
    Smoothing smoothing;
    std::map<int, Calibration> corrections;  // by channel 1..6

    bool any() const { return !smoothing.isNone() || !corrections.empty(); }
};

// Takes --smooth 1/N|variable and every --cal CH=FILE (also as --opt=value) out of a
// command's arguments and reads the correction files, so nothing waits for the
// instrument when one is unusable. A bad width or CH=FILE is a usage stop; a file that
// cannot be read or used raises IoError or AnalysisError.
ReadProcessing TakeReadProcessing(QStringList& args);

// Corrects and smooths the curves in place and marks them so that the files say so. A
// correction for a channel that is not a level raises AnalysisError; one for a channel
// without data is not used.
void ApplyReadProcessing(ExportData& data, const ReadProcessing& processing);

}  // namespace orvr::cli
