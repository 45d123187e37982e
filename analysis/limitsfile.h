#pragma once

#include <QByteArray>
#include <QString>

#include "analysis/limits.h"

namespace orvr {

// The JSON file's format name and the newest version this program reads and writes.
inline constexpr const char* kLimitsFormat = "orvr-limits";
inline constexpr int kLimitsVersion = 1;

// A limits file: a JSON object of format "orvr-limits", or a CSV with the columns "Hz",
// "lower" and "upper" (absolute, every channel, an empty cell: no limit there). Anything
// else, and any line that breaks the rules (frequencies descending, an upper limit below
// the lower, channels outside 1..6, floating where a line is missing), throws LimitsError
// naming the source and line; nothing of it is kept then.
LimitSet ParseLimits(const QByteArray& bytes, const QString& source);
LimitSet ReadLimitsFile(const QString& path);

// The set as the JSON file holds it, and written to a temporary file renamed into place.
QByteArray LimitsJson(const LimitSet& set);
void WriteLimitsFile(const LimitSet& set, const QString& path);

}  // namespace orvr
