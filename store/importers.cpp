/*
 * Turns the bytes of a measurement file into a Measurement. ImportBytes refuses binary data, then
 * picks the JSON reader when the first non-blank character is '{', the CSV reader when the first
 * non-blank line is a channel-pair header, and the table reader otherwise. Each reader fills
 * ExportChannel points through a shared Context, which counts points against kMaxImportPoints and
 * tallies the lines it passes over. tidy() then orders and filters every curve, empty curves are
 * dropped, and notesOf() turns the tallies into the result's notes. ImportFile adds a size limit
 * before reading and takes the file's modification time.
 */
#include "store/importers.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "lang/texts.h"

namespace orvr {

// The message is the English text of textId with argument put into its placeholder; the id and the
// argument are also kept on their own.
ImportError::ImportError(int32_t textId, const QString& argument)
    : IoError(text::English(textId).arg(argument)), textId_(textId), argument_(argument) {}

namespace {

using std::string_view;

// Marks a missing phase, a JSON value that is not a number, and a range that the JSON leaves out.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// What the rules leave out, counted for the notes.
struct Skips {
    // Points tidy() drops because the point before them, after sorting, has the same frequency.
    qsizetype repeated = 0;
    qsizetype badFrequency = 0;  // at or below 0 Hz, or not a finite number
    qsizetype text = 0;          // a line of text between the rows of numbers
    // Set when tidy() reorders at least one curve; one note covers all curves.
    bool sorted = false;
};

// Strips only blanks and tabs: CR and LF are already gone, because lines() splits at them.
string_view trim(string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Removes one pair of surrounding double quotes and the blanks inside them; a lone or unmatched
// quote stays.
string_view unquote(string_view s) {
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = trim(s.substr(1, s.size() - 2));
    }
    return s;
}

// A number in any common notation, never by the machine's locale: a leading + or -, an
// exponent, nan and inf; with decimalComma a ',' is the decimal point.
std::optional<double> number(string_view s, bool decimalComma) {
    s = unquote(s);
    // A field longer than 64 characters is refused, which keeps the copy below inside the 65-byte
    // buffer.
    if (s.empty() || s.size() > 64) {
        return std::nullopt;
    }
    char buffer[65];
    std::size_t n = 0;
    bool negative = false;
    std::size_t at = 0;
    // The sign is taken off by hand because std::from_chars accepts a '-' but not a '+'; the value
    // is negated at the end, so "-1e999" gives -inf.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        at = 1;
    }
    for (; at < s.size(); ++at) {
        char c = s[at];
        if (c == ',' && decimalComma) {
            c = '.';
        }
        buffer[n++] = c;
    }
    // A bare sign, or a second sign as in "+-5" or "--5", is not a number.
    if (n == 0 || buffer[0] == '+' || buffer[0] == '-') {
        return std::nullopt;
    }
    double value = 0;
    // std::from_chars ignores the locale and reads "nan" and "inf"; the whole buffer must be used,
    // so "12 dB", or "1,5" without decimalComma, is refused.
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n) {
        // Out of range is still a number: a huge value is inf, a tiny one 0.
        if (error == std::errc::result_out_of_range && end == buffer + n) {
            // An exponent without a minus means overflow, so "1e999" becomes inf; "1e-999"
            // underflows to 0.
            const bool huge =
                std::string_view(buffer, n).find_first_of("eE") != string_view::npos &&
                std::string_view(buffer, n).find("e-") == string_view::npos &&
                std::string_view(buffer, n).find("E-") == string_view::npos;
            value = huge ? std::numeric_limits<double>::infinity() : 0.0;
        } else {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

// Lines at CR LF, LF or CR.
std::vector<string_view> lines(string_view text) {
    std::vector<string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair ends one line, not two, and a lone CR also ends a line, so "a\r\nb\rc"
        // gives three lines.
        if (text[i] == '\n' || text[i] == '\r') {
            out.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Text after the last break is the final line; a trailing break adds no empty line, and empty
    // text gives no lines.
    if (start < text.size()) {
        out.push_back(text.substr(start));
    }
    return out;
}

bool isComment(string_view line) {
    line = trim(line);
    // After leading blanks, a line that opens with * ; # ! or a quote is a comment; a blank line
    // is not.
    return !line.empty() && (line[0] == '*' || line[0] == ';' || line[0] == '#' || line[0] == '!' ||
                             line[0] == '"' || line[0] == '\'');
}

// Fields split at sep; blanks and tabs as separator take runs of them as one.
std::vector<string_view> fields(string_view line, char sep) {
    std::vector<string_view> out;
    line = trim(line);
    // With blanks as separator, empty fields never occur and quotes have no special meaning.
    if (sep == ' ') {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
                ++i;
            }
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                ++i;
            }
            if (i > start) {
                out.push_back(line.substr(start, i - start));
            }
        }
        return out;
    }
    std::size_t start = 0;
    bool quoted = false;
    // The loop runs one step past the end so that the last field is pushed; a separator inside
    // double quotes does not split, so "1,5",2 gives two fields.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') {
            quoted = !quoted;
        } else if (i == line.size() || (line[i] == sep && !quoted)) {
            out.push_back(trim(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    // Only trailing empty fields are removed: "1,,2" still gives three fields with an empty middle
    // one, and an empty line gives none.
    while (!out.empty() && out.back().empty()) {
        out.pop_back();  // a trailing separator
    }
    return out;
}

// The rules every curve goes by: ascending frequency (a stable sort), the first of equal
// frequencies, no frequency at or below 0 Hz or not finite (the axis is logarithmic).
// Values that are not finite stay: they are what the file says.
void tidy(ExportChannel& ch, Skips& skips) {
    // Works on indices so that the phases, a parallel vector, can follow their points through
    // filtering and sorting.
    std::vector<std::size_t> order(ch.points.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::size_t usable = 0;
    // Filters in place: usable never runs ahead of the loop, so each slot is read before it is
    // overwritten.
    for (std::size_t i : order) {
        const double x = ch.points[i].x();
        if (std::isfinite(x) && x > 0) {
            order[usable++] = i;
        } else {
            ++skips.badFrequency;
        }
    }
    order.resize(usable);
    auto byX = [&](std::size_t a, std::size_t b) { return ch.points[a].x() < ch.points[b].x(); };
    // A stable sort keeps equal frequencies in file order, so the duplicate check keeps the first
    // one in the file. Example: x 100, 50, 100, 0 drops 0 (badFrequency 1), sorts to 50, 100, 100
    // and drops the second 100 (repeated 1).
    if (!std::is_sorted(order.begin(), order.end(), byX)) {
        std::stable_sort(order.begin(), order.end(), byX);
        skips.sorted = true;
    }
    // Phases are kept only when there is one per point; otherwise the curve ends up with no phase
    // at all.
    const bool phase = ch.phase.size() == ch.points.size();
    std::vector<QPointF> points;
    std::vector<double> phases;
    points.reserve(order.size());
    for (std::size_t i : order) {
        // Only exact equality counts as repeated: 100 and 100.0001 both stay.
        if (!points.empty() && ch.points[i].x() == points.back().x()) {
            ++skips.repeated;
            continue;
        }
        points.push_back(ch.points[i]);
        if (phase) {
            phases.push_back(ch.phase[i]);
        }
    }
    ch.points = std::move(points);
    ch.phase = std::move(phases);
}

// One English line for each nonzero tally, in a fixed order, with the sorting note last; a file
// with no skips gives an empty list.
QStringList notesOf(const Skips& s) {
    QStringList notes;
    auto lines = [](qsizetype n) {
        return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n);
    };
    if (s.repeated > 0) {
        notes << QStringLiteral("Left out: %1 with a repeated frequency").arg(lines(s.repeated));
    }
    if (s.badFrequency > 0) {
        notes << QStringLiteral("Left out: %1 with a frequency at or below 0 Hz or not a number")
                     .arg(lines(s.badFrequency));
    }
    if (s.text > 0) {
        notes << QStringLiteral("Left out: %1 of text between the numbers").arg(lines(s.text));
    }
    if (s.sorted) {
        notes << QStringLiteral("Sorted by frequency");
    }
    return notes;
}

// Any NUL byte marks the data as binary at once. Otherwise it is binary when control characters
// number more than one per hundred bytes, for example 11 in 1000 bytes. Whitespace controls and
// 0x1A are not counted, and empty input is text.
bool looksBinary(const QByteArray& bytes) {
    qsizetype control = 0;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            return true;
        }
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' &&
            u != 0x1A) {
            ++control;
        }
    }
    return control > bytes.size() / 100;
}

struct Context {
    QString fileName;
    Skips skips;
    qsizetype points = 0;

    // Checked after each addition, so an import is stopped as soon as its total passes the limit,
    // before the reading is finished.
    void count(qsizetype n) {
        points += n;
        if (points > kMaxImportPoints) {
            throw ImportError(text::ImportTooLarge, fileName);
        }
    }
};

// OrvR's CSV header: "Ch1 Hz","Ch1 dB SPL","Ch2 Hz",... in pairs.
std::optional<std::vector<std::pair<int, QString>>> csvHeader(string_view line) {
    const std::vector<string_view> cells = fields(line, ',');
    // Header cells come in X/Y pairs, so an odd number of cells, or an empty line, is not this
    // header.
    if (cells.empty() || cells.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::pair<int, QString>> channels;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const QString cell =
            QString::fromUtf8(unquote(cells[i]).data(), qsizetype(unquote(cells[i]).size()))
                .replace(QLatin1String("\"\""), QLatin1String("\""));
        // Each cell must read "Ch" and one digit from 1 to 6, then end or go on with a blank;
        // "Ch10 Hz" is refused because its fourth character is not a blank.
        if (cell.size() < 3 || !cell.startsWith(QLatin1String("Ch")) || !cell[2].isDigit()) {
            return std::nullopt;
        }
        const int number = cell[2].digitValue();
        if (number < 1 || number > 6 || (cell.size() > 3 && cell[3] != QLatin1Char(' '))) {
            return std::nullopt;
        }
        // The odd cell is the pair's Y cell and must name the same channel. Its text after "ChN "
        // is the unit, so "Ch2 dB SPL" gives "dB SPL"; the X cell's text is not read.
        if (i % 2 == 1) {
            if (number != channels.back().first) {
                return std::nullopt;
            }
            channels.back().second = cell.mid(4);
        } else {
            channels.emplace_back(number, QString());
        }
    }
    return channels;
}

Measurement importCsv(const std::vector<string_view>& all, std::size_t headerAt,
                      const std::vector<std::pair<int, QString>>& header, Context& ctx) {
    Measurement m;
    m.fileFormat = QStringLiteral("csv");
    QStringList processed;
    for (const auto& [number, unit] : header) {
        ExportChannel ch;
        ch.number = number;
        // "Ohm (1/6 oct)" is an impedance that was smoothed: the unit stays a unit, and
        // what was done goes to the notes.
        const auto [plain, tag] = SplitProcessingTag(unit);
        ch.yUnit = plain;
        if (!tag.isEmpty()) {
            processed << QStringLiteral("Ch%1 %2").arg(number).arg(tag);
        }
        m.curves.push_back(std::move(ch));
    }
    if (!processed.isEmpty()) {
        m.notes = QStringLiteral("As exported: ") + processed.join(QStringLiteral("; "));
    }
    qsizetype pendingText = 0;
    // Reading starts after the header line; lines before it are not read.
    for (std::size_t l = headerAt + 1; l < all.size(); ++l) {
        if (trim(all[l]).empty()) {
            continue;
        }
        const std::vector<string_view> cells = fields(all[l], ',');
        bool any = false;
        bool bad = false;
        // Points are collected for the whole row first and added only when every nonempty pair
        // parses, so one bad pair turns the whole row into text.
        std::vector<std::optional<QPointF>> row(header.size());
        for (std::size_t c = 0; c < header.size(); ++c) {
            // Pairs that a short row lacks count as empty and are skipped, so one channel can end
            // up with fewer points than another.
            const string_view xs = 2 * c < cells.size() ? trim(cells[2 * c]) : string_view();
            const string_view ys =
                2 * c + 1 < cells.size() ? trim(cells[2 * c + 1]) : string_view();
            if (xs.empty() && ys.empty()) {
                continue;
            }
            // The comma separates the cells, so it can never be a decimal comma here.
            const auto x = number(xs, false);
            const auto y = number(ys, false);
            if (!x || !y) {
                bad = true;
                break;
            }
            row[c] = QPointF(*x, *y);
            any = true;
        }
        // Text lines are counted only once a row of numbers follows them, so text after the last
        // row is never reported.
        if (bad || !any) {
            ++pendingText;
            continue;
        }
        ctx.skips.text += pendingText;
        pendingText = 0;
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (row[c]) {
                m.curves[c].points.push_back(*row[c]);
                ctx.count(1);
            }
        }
    }
    return m;
}

Measurement importTable(const std::vector<string_view>& all, Context& ctx, const QString& ending) {
    // The separator from the first row of numbers: a tab, a semicolon, a comma (when the
    // comma splits the row into numbers), else blanks; a comma is then a decimal comma.
    char sep = 0;
    bool decimalComma = false;
    // Scans for the first non-comment line that some try reads as two numbers; lines that no try
    // reads are passed over, and if none is found the file has no data.
    for (string_view line : all) {
        if (trim(line).empty() || isComment(line)) {
            continue;
        }
        const string_view t = trim(line);
        std::vector<std::pair<char, bool>> tries;
        if (t.find('\t') != string_view::npos) {
            tries.push_back({'\t', false});
            tries.push_back({'\t', true});
        }
        if (t.find(';') != string_view::npos) {
            tries.push_back({';', false});
            tries.push_back({';', true});
        }
        if (t.find(',') != string_view::npos) {
            tries.push_back({',', false});
        }
        // Blanks are always tried last. Tab and semicolon are each tried first with a decimal
        // point, then with a decimal comma; a comma separator is tried only with a decimal point.
        // Example: "100,5;3,2" fails as ';' with points and succeeds with commas; "100 5,2"
        // succeeds only as blanks with a decimal comma.
        tries.push_back({' ', false});
        tries.push_back({' ', true});
        for (const auto& [s, comma] : tries) {
            // A tab line is split at runs of blanks and tabs together, not at tabs alone.
            const std::vector<string_view> f = fields(t, s == '\t' ? ' ' : s);
            if (f.size() >= 2 && number(f[0], comma) && number(f[1], comma)) {
                sep = s;
                decimalComma = comma;
                break;
            }
        }
        if (sep != 0) {
            break;
        }
    }
    if (sep == 0) {
        throw ImportError(text::ImportNoData, ctx.fileName);
    }
    // Tabs and blanks: runs of either count as one separator.
    const char split = sep == '\t' ? ' ' : sep;

    ExportChannel ch;
    ch.number = 1;
    bool allPhase = true;
    qsizetype pendingText = 0;
    QByteArray header;
    for (string_view line : all) {
        if (trim(line).empty()) {
            continue;
        }
        if (isComment(line)) {
            // Comments before the first point go into header for the unit guess; later ones are
            // skipped and not counted as text.
            if (ch.points.empty()) {
                header.append(line.data(), qsizetype(line.size())).append('\n');
            }
            continue;
        }
        const std::vector<string_view> f = fields(line, split);
        const auto x = f.size() >= 2 ? number(f[0], decimalComma) : std::nullopt;
        const auto y = x ? number(f[1], decimalComma) : std::nullopt;
        if (!x || !y) {
            // Lines that are not numbers also join the header before the first point, for example
            // a column caption. After it they count as text once another point follows.
            if (ch.points.empty()) {
                header.append(line.data(), qsizetype(line.size())).append('\n');
            } else {
                ++pendingText;
            }
            continue;
        }
        ctx.skips.text += pendingText;
        pendingText = 0;
        // A third number is the phase; if any row lacks one, all phases are cleared below.
        const auto phase = f.size() >= 3 ? number(f[2], decimalComma) : std::nullopt;
        allPhase = allPhase && phase.has_value();
        ch.points.emplace_back(*x, *y);
        // nan holds the place of a missing phase, so the indices stay aligned until allPhase is
        // known.
        ch.phase.push_back(phase.value_or(kNan));
        ctx.count(1);
    }
    if (!allPhase) {
        ch.phase.clear();
    }

    Measurement m;
    const QByteArray lower = header.toLower();
    // For zma and frd the ending sets the unit whatever the header says. Otherwise the lowercased
    // header is searched, impedance words before dB words, and the unit stays empty when it
    // contains neither.
    if (ending == QLatin1String("zma")) {
        m.fileFormat = QStringLiteral("zma");
        ch.yUnit = QStringLiteral("Ohm");
    } else if (ending == QLatin1String("frd")) {
        m.fileFormat = QStringLiteral("frd");
        ch.yUnit = QStringLiteral("dB");
    } else {
        m.fileFormat = QStringLiteral("text");
        if (lower.contains("ohm") || lower.contains("\xce\xa9") || lower.contains("impedance")) {
            ch.yUnit = QStringLiteral("Ohm");
        } else if (lower.contains("db") || lower.contains("spl")) {
            ch.yUnit = QStringLiteral("dB");
        }
    }
    m.curves.push_back(std::move(ch));
    return m;
}

Measurement importJson(const QByteArray& bytes, Context& ctx) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject o = doc.object();
    // Malformed JSON, a top level that is not an object, or the lack of a "channels" array all
    // mean no data; a document that is not an object gives an empty object here.
    if (error.error != QJsonParseError::NoError || !o.value(QStringLiteral("channels")).isArray()) {
        throw ImportError(text::ImportNoData, ctx.fileName);
    }
    Measurement m;
    m.fileFormat = QStringLiteral("json");
    m.modeLine = o.value(QStringLiteral("mode")).toString();
    const QJsonObject d = o.value(QStringLiteral("details")).toObject();
    // Missing keys take defaults: X unit Hz, a logarithmic X axis, and the second axis off.
    m.details.stxEinheit = d.value(QStringLiteral("xUnit")).toString(QStringLiteral("Hz"));
    m.details.boXLogSkalierung = d.value(QStringLiteral("xLog")).toBool(true);
    m.details.boY2Aktiv = d.value(QStringLiteral("y2Active")).toBool();
    const std::pair<const char*, float*> ranges[] = {
        {"xMin", &m.details.siMinX},   {"xMax", &m.details.siMaxX},   {"y1Min", &m.details.siMinY1},
        {"y1Max", &m.details.siMaxY1}, {"y2Min", &m.details.siMinY2}, {"y2Max", &m.details.siMaxY2},
    };
    for (const auto& [key, field] : ranges) {
        *field = float(d.value(QLatin1String(key)).toDouble(kNan));
    }
    for (const QJsonValue& v : o.value(QStringLiteral("channels")).toArray()) {
        const QJsonObject c = v.toObject();
        ExportChannel ch;
        ch.number = c.value(QStringLiteral("channel")).toInt();
        // Channels outside 1 to 6 are skipped silently, and so is a missing "channel", which reads
        // as 0.
        if (ch.number < 1 || ch.number > 6) {
            continue;
        }
        ch.yUnit = c.value(QStringLiteral("unit")).toString();
        ch.shortText = c.value(QStringLiteral("shortText")).toString();
        ch.yAxis = c.value(QStringLiteral("yAxis")).toInt();
        const QJsonArray xs = c.value(QStringLiteral("x")).toArray();
        const QJsonArray ys = c.value(QStringLiteral("y")).toArray();
        // Only complete pairs count: with 5 x and 3 y values, 3 points are read. The count is
        // checked before the points are made.
        const qsizetype n = std::min(xs.size(), ys.size());
        ctx.count(n);
        ch.points.reserve(std::size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            // null stands for a value that is not finite.
            ch.points.emplace_back(xs[i].toDouble(kNan), ys[i].toDouble(kNan));
        }
        m.curves.push_back(std::move(ch));
    }
    return m;
}

}  // namespace

ImportResult ImportBytes(const QByteArray& bytes, const QString& fileName) {
    const QFileInfo info(fileName);
    Context ctx;
    ctx.fileName = info.fileName();
    if (looksBinary(bytes)) {
        throw ImportError(text::ImportBinary, ctx.fileName);
    }
    string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    const QString ending = info.suffix().toLower();

    Measurement m;
    const std::size_t firstChar = text.find_first_not_of(" \t\r\n");
    // JSON is recognised by its content alone; the file ending matters only to the table reader.
    if (firstChar != string_view::npos && text[firstChar] == '{') {
        m = importJson(QByteArray(text.data(), qsizetype(text.size())), ctx);
    } else {
        const std::vector<string_view> all = lines(text);
        std::size_t first = 0;
        // Leading blank lines are skipped, so a CSV header that follows them is still found.
        while (first < all.size() && trim(all[first]).empty()) {
            ++first;
        }
        const auto header = first < all.size() ? csvHeader(all[first]) : std::nullopt;
        m = header ? importCsv(all, first, *header, ctx) : importTable(all, ctx, ending);
    }

    std::vector<ExportChannel> kept;
    // Every curve from every reader goes through tidy(); a curve left with no points is dropped,
    // and no remaining curve means no data.
    for (ExportChannel& ch : m.curves) {
        tidy(ch, ctx.skips);
        if (!ch.points.empty()) {
            kept.push_back(std::move(ch));
        }
    }
    if (kept.empty()) {
        throw ImportError(text::ImportNoData, ctx.fileName);
    }
    m.curves = std::move(kept);
    m.name = ctx.fileName;
    m.source = MeasurementSource::File;
    m.filePath = info.absoluteFilePath();
    // An X unit that is still empty, for example a JSON "xUnit" of "", becomes Hz on a logarithmic
    // axis.
    if (m.details.stxEinheit.isEmpty()) {
        m.details.stxEinheit = QStringLiteral("Hz");
        m.details.boXLogSkalierung = true;
    }
    for (const ExportChannel& ch : m.curves) {
        // Every reader keeps channel numbers between 1 and 6, so number - 1 picks the slot; a unit
        // or short text already in the details is kept.
        TMessdata& md = m.details.Messdata[std::size_t(ch.number - 1)];
        md.ArrMessdatenVorhanden = 1;
        if (md.stDataEnheit.isEmpty()) {
            md.stDataEnheit = ch.yUnit;
        }
        if (md.stKurztext.isEmpty()) {
            md.stKurztext = ch.shortText;
        }
    }
    return ImportResult{std::move(m), notesOf(ctx.skips)};
}

ImportResult ImportFile(const QString& path) {
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened or read is named by its full path; a file that is too large
        // is named only by its file name.
        throw ImportError(text::ImportUnreadable, path);
    }
    // Well above the largest file of a million points: a bigger one is refused unread.
    constexpr qint64 kMaxBytes = qint64(kMaxImportPoints) * 200;
    // The limit is 200,000,000 bytes, 200 per allowed point, judged from the size before anything
    // is read.
    if (file.size() > kMaxBytes) {
        throw ImportError(text::ImportTooLarge, name);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ImportError(text::ImportUnreadable, path);
    }
    // Passing the path as the name lets ImportBytes take both the ending and the absolute path
    // from it.
    ImportResult r = ImportBytes(bytes, path);
    // The time taken is the file's last modification, in UTC.
    r.measurement.taken = QFileInfo(path).lastModified().toUTC();
    return r;
}

}  // namespace orvr
