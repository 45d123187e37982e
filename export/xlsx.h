#pragma once

#include <QByteArray>

#include "export/exportdata.h"

namespace orvr {

// An Excel workbook of the export. Sheet "Data": the header row of the CSV ("Ch1 Hz",
// "Ch1 dB SPL", ...) and one row per point, numbers as numbers, a value that is not a
// finite number as an empty cell, a shorter channel's cells left empty. Sheet "Info": the
// program, the time, the mode line and each channel's units and short text. Documents
// carry the export's time, so the same export gives the same bytes. Raises IoError when
// the workbook cannot be made (no room for its temporary files, a channel longer than a
// sheet).
QByteArray XlsxBytes(const ExportData& data);

}  // namespace orvr
