/*
 * Reads and writes limit sets. ParseLimits drops a UTF-8 byte order mark, then sends the bytes to
 * a strict JSON reader or to a three-column CSV reader, chosen by the first non-blank byte. Both
 * readers build a LimitSet named after the given source and pass it through validate, which
 * requires positive ascending frequencies, an upper line never below the lower one, and lines that
 * cover the floating range. JsonReader builds a JValue tree that records the line where each value
 * starts, and parseJson walks that tree checking names and types. Every error is a LimitsError
 * whose text begins with "source:line:". LimitsJson writes a set back in the layout parseJson
 * reads, and WriteLimitsFile saves that text through QSaveFile.
 */
#include "analysis/limitsfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace orvr {

namespace {

// Marks a point without a value. Both readers store it for a JSON null or an empty CSV cell, and
// number() writes any non-finite value back as null.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The deepest nesting value() accepts. The top value is depth 0, so at most 33 levels of arrays
// and objects are read before the reader throws, which bounds its recursion.
constexpr int kMaxDepth = 32;

QString at(const QString& source, int line, const QString& text) {
    return source + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ") + text;
}

// A JSON value with the line it starts on, members in the order written.
struct JValue {
    enum Type { Null, Bool, Number, String, Array, Object };
    Type type = Null;
    // The line of the value's first character, taken after the blanks before it, so messages point
    // at the value and not at the comma that precedes it.
    int line = 1;
    bool boolean = false;
    double number = 0;
    QString string;
    std::vector<JValue> items;   // an array's, or an object's member values
    std::vector<QString> names;  // an object's member names, in step with items
};

// RFC 8259 JSON, strict, with line numbers for the messages.
class JsonReader {
  public:
    // Reads the buffer in place: p_ walks from the first byte towards end_ and never goes back, so
    // the bytes must outlive the reader.
    JsonReader(const QByteArray& bytes, const QString& source)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()), source_(source) {}

    // Reads one value of any JSON type (parseJson then refuses everything but an object) and
    // allows only blanks after it, so trailing text such as a second object throws.
    JValue document() {
        JValue v = value(0);
        blanks();
        if (p_ != end_) {
            fail(QStringLiteral("more after the end of the JSON object"));
        }
        return v;
    }

  private:
    // Uses line_, the line the reader has reached, which is where the offending character lies.
    [[noreturn]] void fail(const QString& text) const {
        throw LimitsError{at(source_, line_, text)};
    }

    // Skips the four JSON blanks. line_ advances only here, which is enough because strings refuse
    // raw control characters and so never hold a newline.
    void blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            if (*p_ == '\n') {
                ++line_;
            }
            ++p_;
        }
    }

    // Skips blanks before c, so callers need not skip them first.
    void expect(char c) {
        blanks();
        if (p_ == end_ || *p_ != c) {
            fail(QStringLiteral("'") + QLatin1Char(c) + QStringLiteral("' expected"));
        }
        ++p_;
    }

    // Matches the word as a prefix: "truex" consumes "true" and leaves "x" for the caller's next
    // check to refuse. The remaining length is checked first, so memcmp never reads past end_.
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
            p_ += n;
            return true;
        }
        return false;
    }

    // Recursive descent, where depth counts the arrays and objects that enclose this value.
    // Anything not starting with '{', '[', '"', true, false or null is read as a number, so a
    // stray character ends in number()'s "a value expected".
    JValue value(int depth) {
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nested too deeply"));
        }
        blanks();
        JValue v;
        v.line = line_;
        if (p_ == end_) {
            fail(QStringLiteral("unexpected end of the file"));
        }
        const char c = *p_;
        if (c == '{') {
            ++p_;
            v.type = JValue::Object;
            blanks();
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                return v;
            }
            for (;;) {
                blanks();
                if (p_ == end_ || *p_ != '"') {
                    fail(QStringLiteral("a name in quotes expected"));
                }
                // Kept before string() moves on, so a duplicate name is reported at its own line.
                const int keyLine = line_;
                QString key = string();
                // A name that repeats one already read in this object is refused rather than
                // letting one of the two win.
                for (const QString& name : v.names) {
                    if (name == key) {
                        throw LimitsError{
                            at(source_, keyLine,
                               QStringLiteral("\"") + key + QStringLiteral("\" given twice"))};
                    }
                }
                expect(':');
                // Names and values are pushed together, which keeps names[i] paired with items[i].
                v.names.push_back(std::move(key));
                v.items.push_back(value(depth + 1));
                blanks();
                // After a comma the loop again requires a quoted name, so a trailing comma before
                // '}' throws.
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            ++p_;
            v.type = JValue::Array;
            blanks();
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                return v;
            }
            for (;;) {
                v.items.push_back(value(depth + 1));
                blanks();
                // After a comma value() runs again, so a ']' there fails in number() as "a value
                // expected".
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.type = JValue::String;
            v.string = string();
            return v;
        }
        if (literal("true") || literal("false")) {
            v.type = JValue::Bool;
            // Both words end in 'e', and only "true" has a 'u' before it, which tells which
            // literal matched.
            v.boolean = p_[-1] == 'e' && p_[-2] == 'u';  // "true", not "false"
            return v;
        }
        // null keeps the default type Null, which jsonLine turns into a break in a line.
        if (literal("null")) {
            return v;
        }
        v.type = JValue::Number;
        v.number = number();
        return v;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Scans the JSON number grammar by hand to find where the number ends, then converts that span
    // with from_chars. A leading zero takes no more digits: "012" reads as 0, and the caller then
    // trips over "12".
    double number() {
        const char* start = p_;
        auto digits = [this] {
            const char* s = p_;
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
            return p_ != s;
        };
        if (p_ != end_ && *p_ == '-') {
            ++p_;
        }
        if (p_ != end_ && *p_ == '0') {
            ++p_;
        } else if (!digits()) {
            fail(QStringLiteral("a value expected"));
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) {
                fail(QStringLiteral("digits expected after the decimal point"));
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                fail(QStringLiteral("digits expected in the exponent"));
            }
        }
        // from_chars reads the sign, fraction and exponent itself. A range error or a result that
        // is not finite throws, so every Number value in the tree is finite.
        double d = 0;
        const auto r = std::from_chars(start, p_, d);
        if (r.ec != std::errc() || !std::isfinite(d)) {
            fail(QStringLiteral("number out of range: ") +
                 QString::fromLatin1(start, static_cast<qsizetype>(p_ - start)));
        }
        return d;
    }

    // Called with p_ on the opening quote. Collects raw bytes and decodes them as UTF-8 at the
    // end, so multi-byte characters pass through unchanged, and escapes are appended already
    // encoded as UTF-8.
    QString string() {
        ++p_;  // the opening quote
        QByteArray bytes;
        for (;;) {
            if (p_ == end_) {
                fail(QStringLiteral("unterminated string"));
            }
            const char c = *p_++;
            if (c == '"') {
                break;
            }
            // Raw bytes below 0x20, tabs and newlines included, must be escaped in JSON.
            if (static_cast<unsigned char>(c) < 0x20) {
                fail(QStringLiteral("control character in a string"));
            }
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (p_ == end_) {
                fail(QStringLiteral("unterminated string"));
            }
            const char e = *p_++;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    bytes.append(e);
                    break;
                case 'b':
                    bytes.append('\b');
                    break;
                case 'f':
                    bytes.append('\f');
                    break;
                case 'n':
                    bytes.append('\n');
                    break;
                case 'r':
                    bytes.append('\r');
                    break;
                case 't':
                    bytes.append('\t');
                    break;
                case 'u': {
                    char32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!literal("\\u")) {
                            fail(QStringLiteral("lone surrogate in a string"));
                        }
                        const char32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            fail(QStringLiteral("lone surrogate in a string"));
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail(QStringLiteral("lone surrogate in a string"));
                    }
                    bytes.append(QString::fromUcs4(&cp, 1).toUtf8());
                    break;
                }
                default:
                    fail(QStringLiteral("unknown escape in a string"));
            }
        }
        return QString::fromUtf8(bytes);
    }

    // Reads exactly four hex digits of either case into a 16-bit value. Fewer than four bytes left
    // throws before anything is read.
    char32_t hex4() {
        if (end_ - p_ < 4) {
            fail(QStringLiteral("four hex digits expected"));
        }
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (digit(c)) {
                v |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                fail(QStringLiteral("four hex digits expected"));
            }
        }
        return v;
    }

    // The read position and the end of the buffer; source_ names the input in messages, and line_
    // counts from 1.
    const char* p_;
    const char* end_;
    QString source_;
    int line_ = 1;
};

// The file line of every point of a line, for messages.
struct LineSource {
    // lines[i] is the file line of points[i], so validate can point its messages at the offending
    // point.
    LimitLine points;
    std::vector<int> lines;
};

// The rules every set keeps, whichever file it came from.
void validate(const LimitSet& set, const std::vector<std::pair<LineSource, LineSource>>& entries,
              int floatLine) {
    // Checks each entry's two lines together with their file lines. entries[e] belongs to
    // set.channels[e], so both must be filled in the same order. floatLine is where "float" was
    // written and is used only when set.floating is set.
    const QString& src = set.source;
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto& [upper, lower] = entries[e];
        for (const LineSource* l : {&upper, &lower}) {
            for (size_t i = 0; i < l->points.size(); ++i) {
                const double f = l->points[i].x();
                // !(f > 0) also catches NaN, which a plain f <= 0 test would let through.
                if (!(f > 0) || !std::isfinite(f)) {
                    throw LimitsError{at(src, l->lines[i],
                                         QStringLiteral("the frequency must be above 0 Hz, not ") +
                                             QString::number(f, 'g', 17))};
                }
                // Only a drop is refused. Equal neighbours pass, since two points at one frequency
                // make a step.
                if (i > 0 && f < l->points[i - 1].x()) {
                    throw LimitsError{at(src, l->lines[i],
                                         QStringLiteral("frequencies must ascend: ") +
                                             QString::number(f, 'g', 17) +
                                             QStringLiteral(" Hz after ") +
                                             QString::number(l->points[i - 1].x(), 'g', 17) +
                                             QStringLiteral(" Hz"))};
                }
            }
        }
        // Wherever both lines have a value, at each point of either.
        for (const bool fromUpper : {true, false}) {
            // Each line is tested at the points of the other as well, so a crossing between the
            // points of one line is still found at a point of the other. Breaks are skipped, and
            // where the other line has no value there is nothing to compare. Example: an upper
            // point (100 Hz, 5) against a lower line worth 6 at 100 Hz throws "the upper limit 5
            // lies below the lower 6 at 100 Hz".
            const LineSource& mine = fromUpper ? upper : lower;
            const LimitLine& other = fromUpper ? lower.points : upper.points;
            for (size_t i = 0; i < mine.points.size(); ++i) {
                const QPointF& p = mine.points[i];
                if (!std::isfinite(p.y())) {
                    continue;
                }
                // The other line is read with its own kind, so at a step it gives its stricter
                // value: the lowest for an upper line, the highest for a lower one.
                const std::optional<double> o = LimitAt(other, p.x(), !fromUpper);
                if (o && (fromUpper ? p.y() < *o : p.y() > *o)) {
                    const double up = fromUpper ? p.y() : *o;
                    const double lo = fromUpper ? *o : p.y();
                    throw LimitsError{
                        at(src, mine.lines[i],
                           QStringLiteral("the upper limit ") + QString::number(up, 'g', 17) +
                               QStringLiteral(" lies below the lower ") +
                               QString::number(lo, 'g', 17) + QStringLiteral(" at ") +
                               QString::number(p.x(), 'g', 17) + QStringLiteral(" Hz"))};
                }
            }
        }
        if (set.floating) {
            const double a = set.floating->from;
            // For a single frequency (to equal to from), b equals a, so the range is the one point
            // a.
            const double b = std::max(set.floating->from, set.floating->to);
            for (const LineSource* l : {&upper, &lower}) {
                // Both lines need a value at both ends of the range and no break point inside it;
                // a line with no points gives no value at a, so it fails this test.
                bool gap =
                    !LimitAt(l->points, a, l == &upper) || !LimitAt(l->points, b, l == &upper);
                for (const QPointF& p : l->points) {
                    gap = gap || (p.x() >= a && p.x() <= b && !std::isfinite(p.y()));
                }
                if (gap) {
                    // The entry these lines came from, used to name the line where it starts.
                    const ChannelLimits& c = set.channels[e];
                    throw LimitsError{
                        at(src, floatLine,
                           QStringLiteral("floating needs an upper and a lower line ") +
                               (a == b ? QStringLiteral("at ") + QString::number(a, 'g', 17) +
                                             QStringLiteral(" Hz")
                                       : QStringLiteral("from ") + QString::number(a, 'g', 17) +
                                             QStringLiteral(" to ") + QString::number(b, 'g', 17) +
                                             QStringLiteral(" Hz")) +
                               QStringLiteral(", which the lines of line ") +
                               QString::number(c.fileLine) + QStringLiteral(" do not give"))};
                }
            }
        }
    }
}

// ---- JSON ----

const JValue* member(const JValue& object, const char* name) {
    // Linear search by name, returning null when the name is absent. Names in an object are unique
    // because value() refuses duplicates, so the first match is the only one.
    for (size_t i = 0; i < object.names.size(); ++i) {
        if (object.names[i] == QLatin1String(name)) {
            return &object.items[i];
        }
    }
    return nullptr;
}

// Every member name of object must be among names. The error points at the line of the unknown
// member's value.
void requireKnown(const JValue& object, std::initializer_list<const char*> names,
                  const QString& src) {
    for (size_t i = 0; i < object.names.size(); ++i) {
        bool known = false;
        for (const char* n : names) {
            known = known || object.names[i] == QLatin1String(n);
        }
        if (!known) {
            throw LimitsError{
                at(src, object.items[i].line,
                   QStringLiteral("unknown name \"") + object.names[i] + QLatin1Char('"'))};
        }
    }
}

// !(v.number > 0) refuses zero and negatives. Number values are already finite, so the result is a
// positive finite frequency.
double positiveNumber(const JValue& v, const QString& src, const char* what) {
    if (v.type != JValue::Number || !(v.number > 0)) {
        throw LimitsError{at(
            src, v.line, QLatin1String(what) + QStringLiteral(" must be a frequency above 0 Hz"))};
    }
    return v.number;
}

// Turns [[Hz, value], ...] into points and the lines where they start, with a null value becoming
// kNan, a break. Order and positive frequencies are left to validate.
LineSource jsonLine(const JValue& v, const QString& src, const char* name) {
    if (v.type != JValue::Array) {
        throw LimitsError{at(src, v.line,
                             QStringLiteral("\"") + QLatin1String(name) +
                                 QStringLiteral("\" must be a list of [Hz, value]"))};
    }
    LineSource out;
    for (const JValue& p : v.items) {
        if (p.type != JValue::Array || p.items.size() != 2 || p.items[0].type != JValue::Number ||
            (p.items[1].type != JValue::Number && p.items[1].type != JValue::Null)) {
            throw LimitsError{
                at(src, p.line,
                   QStringLiteral("a point is [Hz, value] or [Hz, null] for no limit there"))};
        }
        out.points.emplace_back(p.items[0].number,
                                p.items[1].type == JValue::Null ? kNan : p.items[1].number);
        out.lines.push_back(p.line);
    }
    return out;
}

LimitSet parseJson(const QByteArray& bytes, const QString& src) {
    // Syntax errors throw from the reader before any meaning is checked.
    const JValue doc = JsonReader(bytes, src).document();
    if (doc.type != JValue::Object) {
        throw LimitsError{
            at(src, doc.line, QStringLiteral("not a limits file: not a JSON object"))};
    }
    // Format and version are checked before unknown names, so a JSON file of another kind gets
    // "not a limits file" instead of a complaint about its names.
    const JValue* format = member(doc, "format");
    if (!format || format->type != JValue::String ||
        format->string != QLatin1String(kLimitsFormat)) {
        throw LimitsError{at(src, format ? format->line : doc.line,
                             QStringLiteral("not a limits file: \"format\" must be \"") +
                                 QLatin1String(kLimitsFormat) + QLatin1Char('"'))};
    }
    const JValue* version = member(doc, "version");
    // version must be a whole number of at least 1 and no more than kLimitsVersion; a newer
    // version gets a message of its own.
    if (!version || version->type != JValue::Number ||
        version->number != std::floor(version->number) || version->number < 1) {
        throw LimitsError{at(src, version ? version->line : doc.line,
                             QStringLiteral("\"version\" must be a whole number from 1"))};
    }
    if (version->number > kLimitsVersion) {
        throw LimitsError{at(src, version->line,
                             QStringLiteral("version ") + QString::number(version->number) +
                                 QStringLiteral(" is newer than this program reads (") +
                                 QString::number(kLimitsVersion) + QLatin1Char(')'))};
    }
    requireKnown(doc, {"format", "version", "unit", "kind", "float", "channels"}, src);

    LimitSet set;
    set.source = src;
    // unit is optional and trimmed. An absent or empty unit leaves set.unit empty, which stands
    // for any unit.
    if (const JValue* unit = member(doc, "unit")) {
        if (unit->type != JValue::String) {
            throw LimitsError{at(src, unit->line, QStringLiteral("\"unit\" must be a text"))};
        }
        set.unit = unit->string.trimmed();
        set.unitLine = unit->line;
    }
    // Without "kind" the set stays absolute and kindLine stays 0.
    if (const JValue* kind = member(doc, "kind")) {
        if (kind->type != JValue::String || (kind->string != QLatin1String("absolute") &&
                                             kind->string != QLatin1String("relative"))) {
            throw LimitsError{at(src, kind->line,
                                 QStringLiteral("\"kind\" must be \"absolute\" or \"relative\""))};
        }
        set.relative = kind->string == QLatin1String("relative");
        set.kindLine = kind->line;
    }
    int floatLine = 0;
    if (const JValue* fl = member(doc, "float")) {
        floatLine = fl->line;
        if (fl->type != JValue::Object) {
            throw LimitsError{at(src, fl->line,
                                 QStringLiteral("\"float\" must be {\"at\": Hz} or "
                                                "{\"from\": Hz, \"to\": Hz}"))};
        }
        requireKnown(*fl, {"at", "from", "to"}, src);
        const JValue* atF = member(*fl, "at");
        const JValue* from = member(*fl, "from");
        const JValue* to = member(*fl, "to");
        // Exactly one form is allowed: "at" alone gives Floating{f, f}, and "from" with "to" needs
        // to strictly above from. For example, {"from": 500, "to": 2000} gives Floating{500,
        // 2000}; any other mix of members throws.
        if (atF && !from && !to) {
            const double f = positiveNumber(*atF, src, "\"at\"");
            set.floating = Floating{f, f};
        } else if (!atF && from && to) {
            const double a = positiveNumber(*from, src, "\"from\"");
            const double b = positiveNumber(*to, src, "\"to\"");
            if (!(b > a)) {
                throw LimitsError{
                    at(src, to->line, QStringLiteral("\"to\" must lie above \"from\""))};
            }
            set.floating = Floating{a, b};
        } else {
            throw LimitsError{at(src, fl->line,
                                 QStringLiteral("\"float\" must be {\"at\": Hz} or "
                                                "{\"from\": Hz, \"to\": Hz}"))};
        }
    }
    // A missing "channels", one that is not a list, or an empty list all throw.
    const JValue* channels = member(doc, "channels");
    if (!channels || channels->type != JValue::Array || channels->items.empty()) {
        throw LimitsError{at(src, channels ? channels->line : doc.line,
                             QStringLiteral("\"channels\" must be a list of at least one entry"))};
    }
    std::vector<std::pair<LineSource, LineSource>> entries;
    std::set<int> seen;
    for (const JValue& e : channels->items) {
        if (e.type != JValue::Object) {
            throw LimitsError{at(src, e.line,
                                 QStringLiteral("a channel entry must be an object with "
                                                "\"channel\", \"upper\" and \"lower\""))};
        }
        requireKnown(e, {"channel", "upper", "lower"}, src);
        ChannelLimits c;
        c.fileLine = e.line;
        // Without "channel" the entry applies to all channels (0). A number must be whole and from
        // 1 to 6, so 2.5 or 7 throws.
        if (const JValue* ch = member(e, "channel")) {
            if (ch->type == JValue::String && ch->string == QLatin1String("all")) {
                c.channel = 0;
            } else if (ch->type == JValue::Number && ch->number >= 1 && ch->number <= 6 &&
                       ch->number == std::floor(ch->number)) {
                c.channel = static_cast<int>(ch->number);
            } else {
                throw LimitsError{
                    at(src, ch->line, QStringLiteral("\"channel\" must be 1 to 6 or \"all\""))};
            }
        }
        // seen holds the channels already given (0 for all), which allows one entry per channel
        // plus one for all.
        if (!seen.insert(c.channel).second) {
            throw LimitsError{at(src, e.line,
                                 c.channel == 0 ? QStringLiteral("a second entry for all channels")
                                                : QStringLiteral("a second entry for channel ") +
                                                      QString::number(c.channel))};
        }
        LineSource upper;
        LineSource lower;
        if (const JValue* u = member(e, "upper")) {
            upper = jsonLine(*u, src, "upper");
        }
        if (const JValue* l = member(e, "lower")) {
            lower = jsonLine(*l, src, "lower");
        }
        // One of the two lines may be missing or empty, but not both.
        if (upper.points.empty() && lower.points.empty()) {
            throw LimitsError{
                at(src, e.line, QStringLiteral("an entry without \"upper\" or \"lower\""))};
        }
        // The points are copied into the set, while the LineSource pairs with their file lines go
        // to validate. entries and set.channels grow together, so their indices match.
        c.upper = upper.points;
        c.lower = lower.points;
        set.channels.push_back(std::move(c));
        entries.emplace_back(std::move(upper), std::move(lower));
    }
    // The set is returned only after validate, which throws at the first rule broken.
    validate(set, entries, floatLine);
    return set;
}

// ---- CSV ----

QString unquoted(QString field) {
    field = field.trimmed();
    if (field.size() >= 2 && field.front() == u'"' && field.back() == u'"') {
        field = field.mid(1, field.size() - 2).trimmed();
    }
    return field;
}

// Reads a table for one entry that covers all channels: a header naming Hz, lower and upper in any
// order, then one row per frequency. Blank rows are skipped, and row + 1 is the file line, counted
// from 1, used in messages.
LimitSet parseCsv(const QByteArray& bytes, const QString& src) {
    const QString text = QString::fromUtf8(bytes);
    // Splits on '\n' only. A '\r' left at the end of a row is removed by the trimming in unquoted
    // and in the blank test.
    const QStringList rows = text.split(u'\n');
    const QString notLimits = QStringLiteral(
        "not a limits file: neither a JSON object nor a CSV with the columns Hz, lower, upper");
    int row = 0;
    while (row < rows.size() && rows[row].trimmed().isEmpty()) {
        ++row;
    }
    // The file holds nothing but blanks.
    if (row == rows.size()) {
        throw LimitsError{at(src, 1, notLimits)};
    }
    const QString header = rows[row];
    // The separator is the most frequent of ',', ';' and tab in the header, with ties going to the
    // earlier one. For example, "Hz;lower;upper" has two semicolons and no comma, so ';' is
    // chosen.
    QChar sep = u',';
    for (const QChar c : {QChar(u';'), QChar(u'\t')}) {
        if (header.count(c) > header.count(sep)) {
            sep = c;
        }
    }
    // Spreadsheets of decimal-comma systems separate with semicolons or tabs.
    const bool decimalComma = sep != u',';
    // Keys are lowercased, so "HZ" or "Upper" match. A repeated name overwrites its column and
    // leaves fewer than three keys, which the check below refuses.
    std::map<QString, int> column;
    const QStringList names = header.split(sep);
    for (int i = 0; i < names.size(); ++i) {
        column[unquoted(names[i]).toLower()] = i;
    }
    // The header must have exactly three columns, named Hz, lower and upper; anything else is not
    // taken for a limits CSV.
    if (names.size() != 3 || !column.count(QStringLiteral("hz")) ||
        !column.count(QStringLiteral("lower")) || !column.count(QStringLiteral("upper"))) {
        throw LimitsError{at(src, row + 1, notLimits)};
    }
    const int hzCol = column[QStringLiteral("hz")];
    const int loCol = column[QStringLiteral("lower")];
    const int upCol = column[QStringLiteral("upper")];

    LimitSet set;
    set.source = src;
    // c keeps channel 0, so the CSV's lines apply to every channel.
    ChannelLimits c;
    c.fileLine = row + 1;
    LineSource upper;
    LineSource lower;
    for (++row; row < rows.size(); ++row) {
        QString line = rows[row];
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const int number = row + 1;
        const QStringList fields = line.split(sep);
        // A row may have fewer than three cells, with the missing ones read as empty, but not
        // more.
        if (fields.size() > 3) {
            throw LimitsError{at(src, number, QStringLiteral("more than three cells"))};
        }
        // Reads one cell as a number. An empty cell gives NaN, a break in that line, where that is
        // allowed; an empty Hz cell throws. With a decimal comma "1,5" becomes "1.5". from_chars
        // must consume the whole cell, so "12 Hz" or "+3" throws.
        auto cell = [&](int col, const char* what, bool emptyAllowed) -> double {
            QString f = col < fields.size() ? unquoted(fields[col]) : QString();
            if (f.isEmpty()) {
                if (emptyAllowed) {
                    return kNan;
                }
                throw LimitsError{at(src, number, QStringLiteral("no ") + QLatin1String(what))};
            }
            if (decimalComma) {
                f.replace(u',', u'.');
            }
            // toLatin1 turns characters outside Latin-1 into '?', which then fails to parse.
            const QByteArray b = f.toLatin1();
            double d = 0;
            const auto r = std::from_chars(b.constData(), b.constData() + b.size(), d);
            if (r.ec != std::errc() || r.ptr != b.constData() + b.size() || !std::isfinite(d)) {
                throw LimitsError{at(src, number,
                                     QLatin1String(what) + QStringLiteral(" is not a number: '") +
                                         f + QLatin1Char('\''))};
            }
            return d;
        };
        const double hz = cell(hzCol, "Hz", false);
        const double lo = cell(loCol, "lower", true);
        const double up = cell(upCol, "upper", true);
        // Each row adds a point to both lines at the same frequency, so a row that fills only one
        // of lower or upper puts a break into the other line.
        upper.points.emplace_back(hz, up);
        upper.lines.push_back(number);
        lower.points.emplace_back(hz, lo);
        lower.lines.push_back(number);
    }
    // A column without any value is no line at all.
    for (LineSource* l : {&upper, &lower}) {
        // A column that is empty throughout gives no line rather than a line made only of breaks.
        // For example, an empty upper column leaves a lower line only.
        if (std::none_of(l->points.begin(), l->points.end(),
                         [](const QPointF& p) { return std::isfinite(p.y()); })) {
            *l = LineSource{};
        }
    }
    // Both columns are empty throughout, which is reported at the header line.
    if (upper.points.empty() && lower.points.empty()) {
        throw LimitsError{at(src, c.fileLine, QStringLiteral("no limits below the header"))};
    }
    c.upper = upper.points;
    c.lower = lower.points;
    set.channels.push_back(std::move(c));
    std::vector<std::pair<LineSource, LineSource>> entries;
    entries.emplace_back(std::move(upper), std::move(lower));
    // A CSV sets no float, so floatLine 0 never appears in a message.
    validate(set, entries, 0);
    return set;
}

// to_chars gives the shortest text that reads back as the same double, and 32 bytes hold any such
// text. NaN and infinities become null, so a break survives writing and reading again.
QByteArray number(double v) {
    if (!std::isfinite(v)) {
        return "null";
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, static_cast<qsizetype>(r.ptr - buf));
}

QByteArray jsonString(const QString& s) {
    QByteArray out = "\"";
    for (const char c : s.toUtf8()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + '"';
}

}  // namespace

LimitSet ParseLimits(const QByteArray& bytes, const QString& source) {
    QByteArray b = bytes;
    // Removed so the mark neither hides a leading '{' nor sticks to the first CSV header name.
    if (b.startsWith("\xEF\xBB\xBF")) {
        b.remove(0, 3);
    }
    // The first non-blank byte chooses the reader. '{' or '[' means JSON, where a top-level array
    // is then refused as not an object; anything else is read as CSV.
    const QByteArray start = b.trimmed().left(1);
    if (start == "{" || start == "[") {
        return parseJson(b, source);
    }
    return parseCsv(b, source);
}

// The path is the source in every message, so a parse error reads "path:line: ..." and an open
// error reads "path: reason".
LimitSet ReadLimitsFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw LimitsError{path + QStringLiteral(": ") + f.errorString()};
    }
    return ParseLimits(f.readAll(), path);
}

// Writes indented JSON in the order parseJson reads it: format and version, unit only when not
// empty, kind always, float when set, then the channels, with channel 0 written as "all" and empty
// lines left out. source and the line fields are not written.
QByteArray LimitsJson(const LimitSet& set) {
    QByteArray out = "{\n  \"format\": \"" + QByteArray(kLimitsFormat) +
                     "\",\n  \"version\": " + QByteArray::number(kLimitsVersion) + ",\n";
    if (!set.unit.isEmpty()) {
        out += "  \"unit\": " + jsonString(set.unit) + ",\n";
    }
    out += set.relative ? "  \"kind\": \"relative\",\n" : "  \"kind\": \"absolute\",\n";
    if (set.floating) {
        // A range is written as from and to. to equal to from is written as "at", the form for a
        // single frequency.
        if (set.floating->to > set.floating->from) {
            out += "  \"float\": {\"from\": " + number(set.floating->from) +
                   ", \"to\": " + number(set.floating->to) + "},\n";
        } else {
            out += "  \"float\": {\"at\": " + number(set.floating->from) + "},\n";
        }
    }
    out += "  \"channels\": [";
    for (size_t i = 0; i < set.channels.size(); ++i) {
        const ChannelLimits& c = set.channels[i];
        out += i ? ",\n    {\n" : "\n    {\n";
        out += "      \"channel\": " +
               (c.channel == 0 ? QByteArray("\"all\"") : QByteArray::number(c.channel));
        for (const auto& [name, line] :
             {std::pair{"upper", &c.upper}, std::pair{"lower", &c.lower}}) {
            if (line->empty()) {
                continue;
            }
            out += ",\n      \"" + QByteArray(name) + "\": [";
            for (size_t j = 0; j < line->size(); ++j) {
                out += (j ? ",\n        [" : "\n        [") + number((*line)[j].x()) + ", " +
                       number((*line)[j].y()) + "]";
            }
            out += "\n      ]";
        }
        out += "\n    }";
    }
    out += "\n  ]\n}\n";
    return out;
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failure at any step
// leaves an existing file as it was. The message does not say which step failed.
void WriteLimitsFile(const LimitSet& set, const QString& path) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(LimitsJson(set)) < 0 || !f.commit()) {
        throw LimitsError{QStringLiteral("Unable to write to ") + path};
    }
}

}  // namespace orvr
