/*
 * Turns ExportData into the bytes of the CSV, FRD and JSON formats and hands the workbook to
 * XlsxBytes. Labels are flattened with OneLine or escaped so that none breaks a row, and numbers
 * go through AppendNumber or WriteNumber. WriteExport picks the writer by format and writes
 * through the atomic file functions, then returns the paths it wrote. For FRD that means one file
 * per channel, named by ChannelFilePaths and written as one all-or-nothing set.
 */
#include "export/writers.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "analysis/units.h"
#include "export/atomicfile.h"
#include "export/text.h"
#include "export/xlsx.h"
#include "link/errors.h"

namespace orvr {

namespace {

void appendUtf8(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// ";" counts as needing quotes too: spreadsheets set to a semicolon separator then still
// read the field whole.
void appendCsvField(std::string& out, const QString& text) {
    // OneLine runs first, so an embedded line break cannot start a new row. Example: a"b;c is
    // written as "a""b;c".
    const QString line = OneLine(text);
    if (!line.contains(QLatin1Char(',')) && !line.contains(QLatin1Char('"')) &&
        !line.contains(QLatin1Char(';'))) {
        appendUtf8(out, line);
        return;
    }
    out += '"';
    QString doubled = line;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    appendUtf8(out, doubled);
    out += '"';
}

void appendJsonString(std::string& out, const QString& text) {
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

template <class T>
void appendJsonNumber(std::string& out, T value) {
    // JSON has no NaN or infinity literals, so those values become null.
    if (std::isfinite(value)) {
        AppendNumber(out, value);
    } else {
        out += "null";
    }
}

void appendJsonKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

bool finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString timeText(const QDateTime& when) {
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

}  // namespace

QByteArray CsvHeader(const ExportData& data) {
    // The UTF-8 byte order mark lets spreadsheet programs detect the encoding. Each channel gets
    // an X column and a value column, and every X title uses the shared data.xUnit.
    std::string out = "\xEF\xBB\xBF";
    bool first = true;
    for (const ExportChannel& ch : data.channels) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendCsvField(out, ColumnTitle(ch.number, data.xUnit));
        out += ',';
        appendCsvField(out, ValueTitle(ch));
    }
    out += "\r\n";
    return bytesOf(out);
}

QByteArray CsvRows(const std::vector<const std::vector<QPointF>*>& channels) {
    std::size_t rows = 0;
    for (const auto* points : channels) {
        // Rows run to the longest channel, and shorter channels fill the rest with an empty pair.
        rows = std::max(rows, points->size());
    }
    // The rows go straight into a buffer sized for the longest numbers: no check of the
    // capacity per character.
    constexpr std::size_t kLongestNumber = 24;  // "-2.2250738585072014e-308"
    QByteArray out;
    // Per row, each channel takes at most two numbers, the comma between them and one separator, 2
    // * 24 + 2 bytes, plus CRLF. For example, 2 channels and 100 rows reserve 100 * (2 * 50 + 2) =
    // 10200 bytes.
    out.resize(qsizetype(rows * (channels.size() * (2 * kLongestNumber + 2) + 2)));
    char* p = out.data();
    char* const end = out.data() + out.size();
    for (std::size_t i = 0; i < rows; ++i) {
        bool first = true;
        for (const auto* points : channels) {
            if (!first) {
                *p++ = ',';
            }
            first = false;
            // A channel past its end still writes the comma between its two empty fields, so later
            // columns stay aligned.
            if (i < points->size()) {
                p = WriteNumber(p, end, (*points)[i].x());
                *p++ = ',';
                p = WriteNumber(p, end, (*points)[i].y());
            } else {
                *p++ = ',';
            }
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    // Trimmed to what was actually written.
    out.resize(qsizetype(p - out.data()));
    return out;
}

QByteArray CsvBytes(const ExportData& data) {
    std::vector<const std::vector<QPointF>*> channels;
    for (const ExportChannel& ch : data.channels) {
        // Pointers avoid copying the points; data outlives the call.
        channels.push_back(&ch.points);
    }
    return CsvHeader(data) + CsvRows(channels);
}

QByteArray FrdBytes(const ExportData& data, const ExportChannel& given) {
    // A point below the one before is out of order, not repeated: only equal frequencies
    // next to each other after sorting are.
    std::optional<ExportChannel> sorted;
    // Only a copy is sorted, phase included, so the caller's channel is not changed.
    if (!InChartOrder(given.points)) {
        sorted = given;
        SortLikeChart(*sorted);
    }
    const ExportChannel& channel = sorted ? *sorted : given;
    std::string body;
    body.reserve(channel.points.size() * 40);
    int repeated = 0;
    int notFinite = 0;
    int notPositive = 0;
    bool any = false;
    double last = 0;
    // Each point falls into exactly one case, checked in this order. Example: x 10, 10, 20 writes
    // 10 and 20 and counts one repeated; after the sort a NaN x comes last and counts as not
    // finite.
    for (const QPointF& p : channel.points) {
        if (!finite(p)) {
            ++notFinite;
        } else if (p.x() <= 0) {
            ++notPositive;
        } else if (any && p.x() <= last) {
            ++repeated;
        } else {
            AppendNumber(body, p.x());
            body += '\t';
            AppendNumber(body, p.y());
            body += "\r\n";
            any = true;
            last = p.x();
        }
    }

    QStringList comments;
    comments << data.program;
    if (data.when.isValid()) {
        comments << timeText(data.when);
    }
    QString channelLine = QStringLiteral("Channel ") + QString::number(channel.number);
    if (!channel.shortText.isEmpty()) {
        channelLine += QStringLiteral(": ") + channel.shortText;
    }
    comments << channelLine;
    if (!data.modeLine.isEmpty()) {
        comments << QStringLiteral("Mode: ") + data.modeLine;
    }
    comments << QStringLiteral("Units: ") + data.xUnit + QStringLiteral(", ") +
                    (channel.yUnit.isEmpty() ? QStringLiteral("none") : channel.yUnit);
    if (!channel.smoothing.isNone()) {
        comments << QStringLiteral("Smoothing: ") + SmoothingName(channel.smoothing);
    }
    if (!channel.correction.isEmpty()) {
        comments << QStringLiteral("Correction: ") + channel.correction;
    }
    // Only frequency and value columns are written, so the comments say there is no phase.
    comments << QStringLiteral("no phase data");
    comments << QStringLiteral(
                    "Left out: %1 with a repeated frequency, %2 not a finite number, "
                    "%3 at 0 Hz or below")
                    .arg(repeated)
                    .arg(notFinite)
                    .arg(notPositive);
    std::string out;
    // Each comment line starts with "* " and is reduced to ASCII by AsciiLine. The three "Left
    // out" counts are written even when they are zero.
    for (const QString& c : comments) {
        out += "* ";
        appendUtf8(out, AsciiLine(c));
        out += "\r\n";
    }
    out += body;
    return bytesOf(out);
}

QByteArray JsonBytes(const ExportData& data) {
    const TChartData& d = data.details;
    std::string out;
    std::size_t points = 0;
    for (const ExportChannel& ch : data.channels) {
        points += ch.points.size();
    }
    // A rough size estimate that limits regrowth while appending.
    out.reserve(1024 + points * 40);
    out += '{';
    appendJsonKey(out, "program");
    appendJsonString(out, data.program);
    out += ',';
    appendJsonKey(out, "time");
    // ISO 8601 style with a T, in local time with no offset, or empty when the time is unknown.
    appendJsonString(out, data.when.isValid()
                              ? data.when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                              : QString());
    out += ',';
    appendJsonKey(out, "mode");
    appendJsonString(out, OneLine(data.modeLine));
    out += ',';
    appendJsonKey(out, "details");
    out += '{';
    appendJsonKey(out, "xUnit");
    appendJsonString(out, OneLine(data.xUnit));
    out += ',';
    appendJsonKey(out, "xLog");
    out += d.boXLogSkalierung ? "true" : "false";
    // The chart ranges are floats, so they go through the float overload of AppendNumber.
    const std::pair<const char*, float> ranges[] = {
        {"xMin", d.siMinX},   {"xMax", d.siMaxX},   {"y1Min", d.siMinY1},
        {"y1Max", d.siMaxY1}, {"y2Min", d.siMinY2}, {"y2Max", d.siMaxY2},
    };
    for (const auto& [key, value] : ranges) {
        out += ',';
        appendJsonKey(out, key);
        appendJsonNumber(out, value);
    }
    out += ',';
    appendJsonKey(out, "y2Active");
    out += d.boY2Aktiv ? "true" : "false";
    out += "},";
    appendJsonKey(out, "channels");
    out += '[';
    bool firstChannel = true;
    for (const ExportChannel& ch : data.channels) {
        if (!firstChannel) {
            out += ',';
        }
        firstChannel = false;
        // Counts points with either coordinate not finite, so a reader knows how many nulls to
        // expect; "points" includes them.
        std::size_t nulls = 0;
        for (const QPointF& p : ch.points) {
            nulls += finite(p) ? 0 : 1;
        }
        out += '{';
        appendJsonKey(out, "channel");
        out += std::to_string(ch.number);
        out += ',';
        appendJsonKey(out, "unit");
        appendJsonString(out, OneLine(ch.yUnit));
        out += ',';
        appendJsonKey(out, "shortText");
        appendJsonString(out, OneLine(ch.shortText));
        out += ',';
        // Optional keys carry their own trailing comma, so "yAxis" always follows a comma.
        if (!ch.smoothing.isNone()) {
            appendJsonKey(out, "smoothing");
            appendJsonString(out, SmoothingName(ch.smoothing));
            out += ',';
        }
        if (!ch.correction.isEmpty()) {
            appendJsonKey(out, "correction");
            appendJsonString(out, OneLine(ch.correction));
            out += ',';
        }
        appendJsonKey(out, "yAxis");
        out += std::to_string(ch.yAxis);
        out += ',';
        appendJsonKey(out, "points");
        out += std::to_string(ch.points.size());
        out += ',';
        appendJsonKey(out, "notFinite");
        out += std::to_string(nulls);
        // The x and y arrays have one entry per point, nulls included, so equal indices stay
        // paired.
        for (const bool x : {true, false}) {
            out += ',';
            appendJsonKey(out, x ? "x" : "y");
            out += '[';
            for (std::size_t i = 0; i < ch.points.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                appendJsonNumber(out, x ? ch.points[i].x() : ch.points[i].y());
            }
            out += ']';
        }
        out += '}';
    }
    out += "]}\n";
    return bytesOf(out);
}

QStringList ChannelFilePaths(const ExportData& data, const QString& chosenPath) {
    QString base = chosenPath;
    // Only one ending is stripped, case-insensitively, and only from a name longer than it.
    // Example: "out.FRD" gives base "out", then "out_Ch1.frd" for a channel whose unit
    // IsImpedanceUnit rejects.
    for (const char* ending : {".frd", ".zma"}) {
        if (base.endsWith(QLatin1String(ending), Qt::CaseInsensitive) &&
            base.size() > qsizetype(std::char_traits<char>::length(ending))) {
            base.chop(qsizetype(std::char_traits<char>::length(ending)));
            break;
        }
    }
    // A design program reads a .zma as impedance: the file follows what the curve is, not
    // the mode the instrument was in.
    QStringList paths;
    for (const ExportChannel& ch : data.channels) {
        paths << base + QStringLiteral("_Ch") + QString::number(ch.number) +
                     (IsImpedanceUnit(ch.yUnit) ? QStringLiteral(".zma") : QStringLiteral(".frd"));
    }
    return paths;
}

QStringList WriteExport(const ExportData& data, DataFormat format, const QString& path) {
    switch (format) {
        case DataFormat::Csv:
            WriteFileAtomically(path, CsvBytes(data));
            return {path};
        case DataFormat::Json:
            WriteFileAtomically(path, JsonBytes(data));
            return {path};
        case DataFormat::Xlsx: {
            QByteArray bytes;
            try {
                // A workbook failure is reported with the target path, like every other write
                // failure.
                bytes = XlsxBytes(data);
            } catch (const IoError&) {
                throw IoError(QStringLiteral("Unable to write to ") + path);
            }
            WriteFileAtomically(path, bytes);
            return {path};
        }
        case DataFormat::Frd: {
            // Paths and files follow data.channels one to one.
            const QStringList paths = ChannelFilePaths(data, path);
            std::vector<FileContent> files;
            for (std::size_t i = 0; i < data.channels.size(); ++i) {
                files.push_back({paths[qsizetype(i)], FrdBytes(data, data.channels[i])});
            }
            // With no channels nothing is written and the returned list is empty.
            if (!files.empty()) {
                WriteFilesAtomically(files);
            }
            return paths;
        }
    }
    // Reached only with a value outside the enumeration, and then nothing is written.
    return {};
}

}  // namespace orvr
