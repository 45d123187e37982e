// orvctl's commands on measurement files: convert (with smoothing), average, subtract and
// normalize, each channel by channel; and the processing `read` applies.
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "analysis/analysiserror.h"
#include "analysis/curvemath.h"
#include "analysis/units.h"
#include "cli/commandline.h"
#include "cli/readprocessing.h"
#include "export/writers.h"
#include "store/convert.h"
#include "store/importers.h"

namespace orvr::cli {

namespace {

// Wraps ParseSmoothing and turns an empty result into a usage error that quotes the rejected text;
// both convert's --smooth and TakeReadProcessing go through it.
Smoothing parseSmoothing(const QString& text) {
    const auto s = ParseSmoothing(text);
    if (!s) {
        throw UsageStop(
            QStringLiteral("--smooth must be 1/1, 1/2, 1/3, 1/6, 1/12, 1/24, 1/48 or variable, "
                           "not '") +
            text + QLatin1Char('\''));
    }
    return *s;
}

double parseNumber(const QString& text, const char* option) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        throw UsageStop(QLatin1String(option) + QStringLiteral(" needs a number, not '") + text +
                        QLatin1Char('\''));
    }
    return v;
}

// Both spellings of the output option land on the one key "output", so outputOf reads a single
// name.
const std::map<QString, QString> kOutputOptions{
    {QStringLiteral("-o"), QStringLiteral("output")},
    {QStringLiteral("--output"), QStringLiteral("output")},
    {QStringLiteral("--format"), QStringLiteral("format")}};

// std::map::insert keeps an entry whose key is already there, so if a command listed one of these
// spellings itself, its own mapping would win.
std::map<QString, QString> withOutput(std::map<QString, QString> options) {
    options.insert(kOutputOptions.begin(), kOutputOptions.end());
    return options;
}

// Where and how to write: -o is required; the format is --format's, else the ending's.
struct Output {
    QString path;
    DataFormat format = DataFormat::Csv;
};

// -o must be present and non-empty. An explicit --format is looked up in `named`; without it, the
// lower-cased last suffix of the path is looked up in `endings`. For example, "out.ZMA" gives
// "zma" and so FRD, but "--format zma" is refused, because `named` has no zma.
Output outputOf(const QString& name, const Parsed& p) {
    if (!p.has(QStringLiteral("output")) || p.value(QStringLiteral("output")).isEmpty()) {
        throw UsageStop(name + QStringLiteral(": missing -o FILE"));
    }
    static const std::map<QString, DataFormat> named{{QStringLiteral("csv"), DataFormat::Csv},
                                                     {QStringLiteral("frd"), DataFormat::Frd},
                                                     {QStringLiteral("json"), DataFormat::Json},
                                                     {QStringLiteral("xlsx"), DataFormat::Xlsx}};
    // Built once from `named`, with zma added as a second ending for FRD.
    static const std::map<QString, DataFormat> endings = [] {
        auto e = named;
        e[QStringLiteral("zma")] = DataFormat::Frd;
        return e;
    }();
    Output out;
    out.path = p.value(QStringLiteral("output"));
    const bool given = p.has(QStringLiteral("format"));
    const QString format = given ? p.value(QStringLiteral("format")).toLower()
                                 : QFileInfo(out.path).suffix().toLower();
    const auto& table = given ? named : endings;
    const auto f = table.find(format);
    if (f == table.end()) {
        throw UsageStop(given ? QStringLiteral("--format must be csv, frd, json or xlsx, not '") +
                                    p.value(QStringLiteral("format")) + QLatin1Char('\'')
                              : QStringLiteral("cannot tell the format from '") + out.path +
                                    QStringLiteral("': give --format csv, frd, json or xlsx"));
    }
    out.format = f->second;
    return out;
}

struct Input {
    QString path;
    Measurement measurement;
};

// A file that imports with no curves stops the command, and the error names the path.
Input load(const QString& path) {
    ImportResult r = ImportFile(path);
    if (r.measurement.curves.empty()) {
        throw AnalysisError(path + QStringLiteral(": no curve in the file"));
    }
    return {path, std::move(r.measurement)};
}

// Linear search by channel number that returns the first match, or null. Callers that have gone
// through commonChannels dereference the result unchecked, since every input holds those channels.
const ExportChannel* channelOf(const Measurement& m, int number) {
    for (const ExportChannel& ch : m.curves) {
        if (ch.number == number) {
            return &ch;
        }
    }
    return nullptr;
}

// The channels every input holds, in the first's order.
std::vector<int> commonChannels(const std::vector<Input>& inputs) {
    // inputs must not be empty, because front() is read. The result keeps the first file's channel
    // order, and an empty result is an error rather than an empty output file.
    std::vector<int> common;
    for (const ExportChannel& ch : inputs.front().measurement.curves) {
        if (std::all_of(inputs.begin(), inputs.end(),
                        [&](const Input& in) { return channelOf(in.measurement, ch.number); })) {
            common.push_back(ch.number);
        }
    }
    if (common.empty()) {
        throw AnalysisError(QStringLiteral("the files hold no channel in common"));
    }
    return common;
}

QString channelName(int number) {
    return QStringLiteral("Ch") + QString::number(number);
}

// Curves of different units cannot be combined; an empty unit (a file that gave none)
// takes the other's.
QString commonUnit(const std::vector<Input>& inputs, int number) {
    // Units are trimmed and compared without case, and blanks are skipped. The last non-blank
    // spelling is returned: "dB", "", "DB" gives "DB". If every file leaves the unit blank, the
    // result is empty.
    QString unit;
    for (const Input& in : inputs) {
        const QString u = channelOf(in.measurement, number)->yUnit.trimmed();
        if (u.isEmpty()) {
            continue;
        }
        if (!unit.isEmpty() && u.compare(unit, Qt::CaseInsensitive) != 0) {
            throw AnalysisError(channelName(number) + QStringLiteral(": the units differ (") +
                                unit + QStringLiteral(", ") + u + QLatin1Char(')'));
        }
        unit = u;
    }
    return unit;
}

// Writes the result built on the first input's description; everything was computed
// before, so a refusal writes nothing.
int write(const Environment& env, Remote& remote, const Measurement& base,
          std::vector<ExportChannel> channels, const Output& out) {
    // The result keeps the first input's measurement description with only its curves replaced.
    // Without a clock in the environment the export gets a null QDateTime. WriteExport can return
    // several paths, one per FRD channel, and each one is reported.
    Measurement m = base;
    m.curves = std::move(channels);
    const ExportData data = ToExportData(m, env.clock ? env.clock() : QDateTime());
    for (const QString& path : WriteExport(data, out.format, out.path)) {
        remote.progress(QStringLiteral("wrote ") + path);
    }
    return Done;
}

// The output is checked before the input is loaded, so a usage mistake stops the command before
// any file is read.
int convert(const QString& name, const QStringList& args, Remote& remote, const Environment& env) {
    const Parsed p = ParseCommand(
        name, args, withOutput({{QStringLiteral("--smooth"), QStringLiteral("smooth")}}));
    ExpectArguments(name, p, 1);
    const Output out = outputOf(name, p);
    const Smoothing s = p.has(QStringLiteral("smooth"))
                            ? parseSmoothing(p.value(QStringLiteral("smooth")))
                            : Smoothing::None();
    const Input in = load(p.positional[0]);
    std::vector<ExportChannel> channels = in.measurement.curves;
    for (ExportChannel& ch : channels) {
        // With no --smooth, the channels are written as imported; when smoothing is applied, it is
        // also recorded on the channel.
        if (!s.isNone()) {
            ch.points = Smooth(ch.points, s, ch.yUnit);
            ch.smoothing = s;
        }
    }
    return write(env, remote, in.measurement, std::move(channels), out);
}

int average(const QString& name, const QStringList& args, Remote& remote, const Environment& env) {
    // Only the presence of "db" is read; it switches level averaging from power to the plain mean
    // of the dB values.
    const Parsed p =
        ParseCommand(name, args, withOutput({}), {{QStringLiteral("--db"), QStringLiteral("db")}});
    // At least two files, with no upper bound. All of them are loaded before any channel is
    // combined.
    ExpectArguments(name, p, 2, std::numeric_limits<qsizetype>::max());
    const Output out = outputOf(name, p);
    std::vector<Input> inputs;
    for (const QString& path : p.positional) {
        inputs.push_back(load(path));
    }
    std::vector<ExportChannel> channels;
    for (const int number : commonChannels(inputs)) {
        const QString unit = commonUnit(inputs, number);
        std::vector<std::vector<QPointF>> curves;
        for (const Input& in : inputs) {
            curves.push_back(channelOf(in.measurement, number)->points);
        }
        ExportChannel ch = *channelOf(inputs.front().measurement, number);
        ch.yUnit = unit;
        // The result carries only the averaged points from the first file's channel; its phase is
        // dropped.
        ch.phase.clear();
        try {
            ch.points =
                Average(curves, IsLevelUnit(unit),
                        p.has(QStringLiteral("db")) ? LevelAverage::Plain : LevelAverage::Power);
        } catch (const AnalysisError& e) {
            // Errors from Average are rethrown with the channel's name in front, so the message
            // says which channel failed.
            throw AnalysisError(channelName(number) + QStringLiteral(": ") + e.text());
        }
        channels.push_back(std::move(ch));
    }
    return write(env, remote, inputs.front().measurement, std::move(channels), out);
}

int subtract(const QString& name, const QStringList& args, Remote& remote, const Environment& env) {
    const Parsed p = ParseCommand(name, args, withOutput({}));
    ExpectArguments(name, p, 2);
    const Output out = outputOf(name, p);
    // inputs[0] is A and inputs[1] is B, and the difference is A minus B over A's points.
    const std::vector<Input> inputs{load(p.positional[0]), load(p.positional[1])};
    std::vector<ExportChannel> channels;
    for (const int number : commonChannels(inputs)) {
        ExportChannel ch = *channelOf(inputs[0].measurement, number);
        ch.yUnit = commonUnit(inputs, number);
        ch.phase.clear();
        ch.points = Difference(ch.points, channelOf(inputs[1].measurement, number)->points);
        // A result with no finite value at all means the two curves share no frequency range; that
        // is reported as an error instead of writing an empty curve.
        if (std::none_of(ch.points.begin(), ch.points.end(),
                         [](const QPointF& q) { return std::isfinite(q.y()); })) {
            throw AnalysisError(channelName(number) +
                                QStringLiteral(": the curves have no frequency range in common"));
        }
        channels.push_back(std::move(ch));
    }
    return write(env, remote, inputs[0].measurement, std::move(channels), out);
}

int normalize(const QString& name, const QStringList& args, Remote& remote,
              const Environment& env) {
    const Parsed p =
        ParseCommand(name, args,
                     withOutput({{QStringLiteral("--at"), QStringLiteral("at")},
                                 {QStringLiteral("--level"), QStringLiteral("level")}}));
    ExpectArguments(name, p, 1);
    const Output out = outputOf(name, p);
    if (!p.has(QStringLiteral("at"))) {
        throw UsageStop(name + QStringLiteral(": missing --at F"));
    }
    const double f = parseNumber(p.value(QStringLiteral("at")), "--at");
    // NaN and infinity were already refused by parseNumber; this check refuses 0 and negative
    // frequencies, which have no place on a log-f axis.
    if (!(f > 0)) {
        throw UsageStop(QStringLiteral("--at needs a frequency above 0 Hz, not '") +
                        p.value(QStringLiteral("at")) + QLatin1Char('\''));
    }
    // Without --level, the value at F is shifted to 0.
    const double level = p.has(QStringLiteral("level"))
                             ? parseNumber(p.value(QStringLiteral("level")), "--level")
                             : 0;
    const Input in = load(p.positional[0]);
    std::vector<ExportChannel> channels = in.measurement.curves;
    for (ExportChannel& ch : channels) {
        try {
            // Each channel is normalised on its own, and the first failure stops the whole command
            // with that channel named.
            ch.points = Normalise(ch.points, f, level);
        } catch (const AnalysisError& e) {
            throw AnalysisError(channelName(ch.number) + QStringLiteral(": ") + e.text());
        }
    }
    return write(env, remote, in.measurement, std::move(channels), out);
}

}  // namespace

// Removes --smooth and --cal from args, in both the "--key value" and "--key=value" forms, and
// leaves the other arguments in their order. For example, ["x.csv", "--cal=1=mic.txt", "--smooth",
// "1/3"] leaves ["x.csv"], with a correction for channel 1 and 1/3 smoothing. A repeated option
// overwrites the earlier one: the same applies to --smooth and to --cal for the same channel.
ReadProcessing TakeReadProcessing(QStringList& args) {
    ReadProcessing r;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString key = a;
        QString value;
        bool hasValue = false;
        // Everything from "--" on, the "--" included, is passed through untouched.
        if (a == QLatin1String("--")) {
            rest << args.mid(i);
            break;
        }
        if (a.startsWith(QLatin1String("--smooth=")) || a.startsWith(QLatin1String("--cal="))) {
            // The split is at the first '=', so "--cal=1=mic.txt" gives the key "--cal" and the
            // value "1=mic.txt".
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            key = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        if (key != QLatin1String("--smooth") && key != QLatin1String("--cal")) {
            rest << a;
            continue;
        }
        if (!hasValue) {
            // The next argument is taken as the value whatever it looks like, even another option;
            // only running out of arguments is an error.
            if (i + 1 >= args.size()) {
                throw UsageStop(QStringLiteral("option '") + key +
                                QStringLiteral("' needs a value"));
            }
            value = args[++i];
        }
        if (key == QLatin1String("--smooth")) {
            r.smoothing = parseSmoothing(value);
            continue;
        }
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        // eq <= 0 refuses an empty channel ("=f") or a missing '='; eq + 1 >= size refuses an
        // empty file ("1=").
        if (eq <= 0 || eq + 1 >= value.size()) {
            throw UsageStop(QStringLiteral("--cal needs CHANNEL=FILE, not '") + value +
                            QLatin1Char('\''));
        }
        const int channel = ParseChannel(value.left(eq), "the channel of --cal");
        // The calibration file is read here, while the arguments are parsed, so a file that cannot
        // be read stops the command before anything else runs.
        r.corrections[channel] = ReadCalibration(value.mid(eq + 1));
    }
    args = rest;
    return r;
}

// For each channel the correction comes first and the smoothing second, so smoothing works on the
// corrected curve. Channels without a correction are only smoothed.
void ApplyReadProcessing(ExportData& data, const ReadProcessing& processing) {
    for (ExportChannel& ch : data.channels) {
        const auto cal = processing.corrections.find(ch.number);
        if (cal != processing.corrections.end()) {
            // A dB correction is refused for a channel whose unit is not a level, and an empty
            // unit is named as "no unit" in the message.
            if (!IsLevelUnit(ch.yUnit)) {
                throw AnalysisError(channelName(ch.number) + QStringLiteral(" is in ") +
                                    (ch.yUnit.isEmpty() ? QStringLiteral("no unit") : ch.yUnit) +
                                    QStringLiteral(": a correction in dB applies to levels only"));
            }
            ch.points = ApplyCalibration(ch.points, cal->second);
            ch.correction = cal->second.name;
        }
        if (!processing.smoothing.isNone()) {
            ch.points = Smooth(ch.points, processing.smoothing, ch.yUnit);
            ch.smoothing = processing.smoothing;
        }
    }
}

// Each entry holds a usage line, a help text and the handler that parses the command's own
// arguments.
void AddAnalysisCommands(CommandTable& table) {
    table[QStringLiteral("convert")] = {
        "convert IN -o OUT [--format csv|frd|json|xlsx] [--smooth 1/N|variable]",
        "Writes a measurement file in another format, each channel smoothed when asked.\n"
        "IN is any file the measurement list opens (CSV, FRD, ZMA, text, JSON).\n"
        "  -o, --output OUT  the file to write; FRD writes OUT_Ch1.frd (.zma in Ohm) ...\n"
        "  --format F        csv, frd, json or xlsx (default: OUT's ending)\n"
        "  --smooth W        1/1, 1/2, 1/3, 1/6, 1/12, 1/24, 1/48 octave or variable\n",
        convert};
    table[QStringLiteral("average")] = {
        "average IN IN... -o OUT [--db] [--format F]",
        "Averages the curves of the files channel by channel (the channels all of them\n"
        "hold), on the first file's frequencies over the range all of them cover. Levels\n"
        "(units starting with dB) are averaged as power, other units plainly.\n"
        "  --db              levels as the plain mean of their dB values\n"
        "  -o, --output OUT  the file to write; --format as for convert\n",
        average};
    table[QStringLiteral("subtract")] = {
        "subtract A B -o OUT [--format F]",
        "Writes A - B channel by channel, on A's frequencies within B's range, B's value\n"
        "taken straight between its points along log f.\n"
        "  -o, --output OUT  the file to write; --format as for convert\n",
        subtract};
    table[QStringLiteral("normalize")] = {
        "normalize IN --at F [--level L] -o OUT [--format F]",
        "Shifts each channel so that its value at F Hz (straight between its points along\n"
        "log f) becomes 0, or L.\n"
        "  -o, --output OUT  the file to write; --format as for convert\n",
        normalize};
}

}  // namespace orvr::cli
