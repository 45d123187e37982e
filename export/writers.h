#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "export/exportdata.h"

namespace orvr {

enum class DataFormat { Csv, Frd, Json, Xlsx };

// One file for all channels, RFC 4180: UTF-8 with a byte order mark, comma, CR LF,
// quotes only around a field with a comma, quote or semicolon. Header "Ch{k} {x unit}",
// "Ch{k} {y unit}" per channel, then row i holds point i of every channel; a shorter
// channel leaves its two cells empty.
QByteArray CsvBytes(const ExportData& data);
// Its two parts: the byte order mark and the header row, and the rows of the points, so
// a caller can write the rows while it still waits for the units.
QByteArray CsvHeader(const ExportData& data);
QByteArray CsvRows(const std::vector<const std::vector<QPointF>*>& channels);

// One channel's frequency response (or impedance) file: "*" comment lines, then
// frequency TAB magnitude per point, CR LF. The points are taken in the chart's order
// whatever order they come in; frequencies strictly ascending and above 0 Hz: a point with
// a repeated frequency, one that is not finite and one at 0 Hz or below is left out, and a
// comment line counts each kind.
QByteArray FrdBytes(const ExportData& data, const ExportChannel& channel);

// One object: the chart details, the mode line and every channel's points as arrays of
// numbers that read back bit for bit; a value that is not finite is null, and each
// channel counts its points with a null.
QByteArray JsonBytes(const ExportData& data);

// The per-channel files for a chosen path: its base name (a .frd or .zma ending taken
// off) + "_Ch{k}" + ".zma" for a channel whose unit denotes Ohm, else ".frd".
QStringList ChannelFilePaths(const ExportData& data, const QString& chosenPath);

// Writes the export in one format. CSV, JSON and the workbook go to path, FRD/ZMA to the
// files ChannelFilePaths names, all of them or none. Returns the files written. Raises
// IoError "Unable to write to " + path when a file cannot be written; every earlier file
// of that name is then left as it was.
QStringList WriteExport(const ExportData& data, DataFormat format, const QString& path);

}  // namespace orvr
