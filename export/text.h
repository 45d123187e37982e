#pragma once

#include <QString>
#include <string>

namespace orvr {

// Appends a double in its shortest form that reads back to the same bits ("." as the
// decimal point, never a locale's); NaN, +Inf and -Inf as "nan", "inf", "-inf".
void AppendNumber(std::string& out, double value);
void AppendNumber(std::string& out, float value);
// The same written at p, which has room for 24 characters before end; returns the end
// of the number.
char* WriteNumber(char* p, char* end, double value);

// A label on one line: every control character (C0, DEL, C1) and line or paragraph
// separator becomes a blank.
QString OneLine(const QString& text);

// OneLine, then in ASCII for readers that know nothing else: accents dropped, the ohm
// and micro signs spelt "Ohm" and "u", any other character outside ASCII "?".
QString AsciiLine(const QString& text);

}  // namespace orvr
