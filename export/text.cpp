#include "export/text.h"

#include <charconv>
#include <cmath>

namespace orvr {

namespace {

template <class T>
void appendFloating(std::string& out, T value) {
    if (std::isnan(value)) {
        // Also a NaN with its sign bit set: "-nan" is read by fewer programs.
        out += "nan";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void AppendNumber(std::string& out, double value) {
    appendFloating(out, value);
}

void AppendNumber(std::string& out, float value) {
    appendFloating(out, value);
}

char* WriteNumber(char* p, char* end, double value) {
    if (std::isnan(value)) {
        for (const char c : {'n', 'a', 'n'}) {
            *p++ = c;
        }
        return p;
    }
    return std::to_chars(p, end, value).ptr;
}

QString OneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

QString AsciiLine(const QString& text) {
    const QString decomposed = OneLine(text).normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed[i];
        if (c.unicode() < 0x80) {
            out += c;
        } else if (c.category() == QChar::Mark_NonSpacing) {
            continue;  // the accent of a decomposed letter
        } else if (c == QChar(0x03A9)) {
            out += QStringLiteral("Ohm");  // the ohm sign decomposes to capital omega
        } else if (c == QChar(0x03BC)) {
            out += QLatin1Char('u');  // the micro sign decomposes to small mu
        } else if (c.isHighSurrogate() && i + 1 < decomposed.size() &&
                   decomposed[i + 1].isLowSurrogate()) {
            out += QLatin1Char('?');  // one character, one mark
            ++i;
        } else {
            out += QLatin1Char('?');
        }
    }
    return out;
}

}  // namespace orvr
