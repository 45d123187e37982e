// orvctl check: a curve judged against a limits file, from the instrument, a file or a
// session; the exit status carries the verdict for scripts on a test line.
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <set>

#include "analysis/limits.h"
#include "analysis/limitsfile.h"
#include "analysis/limitsreport.h"
#include "analysis/smoothing.h"
#include "cli/commandline.h"
#include "store/importers.h"
#include "store/session.h"

namespace orvr::cli {

namespace {

// The usage line for "orvctl check --help"; Run prints it after "Usage: orvctl [OPTION]... " and
// before kCheckText, and AddCheckCommands stores both in the command table.
const char* const kCheckUsage =
    "check --limits FILE [--channels 1,2] [--input FILE | --session FILE --id N]\n"
    "      [--reference FILE] [--smooth 1/N|variable] [--record SESSION [--name NAME]] [--json]";

// The exit statuses listed here match runCheck. It returns Done when the report passes and
// CheckFailed when it does not. It throws a Stop with Refused for limits, input or a reply it
// cannot use.
const char* const kCheckText =
    "Judges curves against the limits in FILE (a limits JSON file, or a CSV with the\n"
    "columns Hz, lower, upper) and prints one line per channel: PASS or FAIL, the failing\n"
    "points and the worst of them, or the smallest margin, and the float shift.\n"
    "Without --input or --session the curves are read from the instrument.\n"
    "  --limits FILE      the limits\n"
    "  --channels LIST    the channels to judge (default: those the limits name, or every\n"
    "                     channel holding data for limits on all channels)\n"
    "  --input FILE       curves from a file (CSV, FRD, ZMA, orvctl's JSON, ...)\n"
    "  --session FILE     curves from measurement N (--id N) of a session file; its\n"
    "                     reference measurement is the reference of relative limits\n"
    "  --reference FILE   the reference curves of relative limits from a file\n"
    "  --smooth S         judge the curves (and the reference) smoothed: 1/1, 1/2, 1/3,\n"
    "                     1/6, 1/12, 1/24, 1/48 octave or variable\n"
    "  --record SESSION   add the curves judged, with the verdict, to a session file\n"
    "  --name NAME        the recorded measurement's name (default: check and the time)\n"
    "  --json             the report as a JSON object\n"
    "Exit status 0: every channel judged passes; 5: a channel fails; 1: an unusable\n"
    "limits file, input or reply.\n";

// Each comma-separated item is trimmed and checked by ParseChannel, which throws a usage stop for
// anything but 1 to 6, including an empty item from a trailing comma. The set drops repeats and
// sorts, so "3, 1,3" yields {1, 3}.
std::vector<int> channelList(const QString& text) {
    std::set<int> channels;
    for (const QString& c : text.split(QLatin1Char(','))) {
        channels.insert(ParseChannel(c.trimmed(), "a channel"));
    }
    return {channels.begin(), channels.end()};
}

// A linear search that returns the first curve carrying the channel number, or nullptr when none
// does. The pointer points into curves, so it stays valid only while that vector is neither
// resized nor destroyed.
const ExportChannel* curveOf(const std::vector<ExportChannel>& curves, int channel) {
    for (const ExportChannel& c : curves) {
        if (c.number == channel) {
            return &c;
        }
    }
    return nullptr;
}

// The measurement a session holds under id, with its points.
Measurement fromSession(Session& session, int64_t id, const QString& path) {
    // load yields null for an id the session does not hold, which becomes a Refused stop naming
    // the file and the id.
    const SessionItem* item = session.load(id);
    if (!item) {
        throw Stop{Refused, path + QStringLiteral(": no measurement ") + QString::number(id)};
    }
    // Returned by value, so the result does not depend on the session, which is destroyed when the
    // caller's unique_ptr leaves scope.
    return item->measurement;
}

// isFile is false for a directory as well as for a missing path, so both end in a Refused stop
// before Session::Open is reached.
std::unique_ptr<Session> openExisting(const QString& path) {
    // Opening creates a missing file; a check must not leave an empty session behind.
    if (!QFileInfo(path).isFile()) {
        throw Stop{Refused, path + QStringLiteral(": no such session file")};
    }
    return Session::Open(path);
}

// Works through the steps in a fixed order, each needing the one before. It validates the options,
// reads the limits and takes the curves from one of three sources, then smooths them if asked. It
// picks the channels, judges them and prints the report. It records the measurement if asked and
// maps the verdict to the exit status.
int runCheck(const QString& name, const QStringList& args, Remote& remote, const Environment& env) {
    // Only --json takes no value. Any other dash option not listed here ends in a usage stop from
    // ParseCommand, and check takes no positional argument.
    const Parsed p = ParseCommand(name, args,
                                  {{QStringLiteral("--limits"), QStringLiteral("limits")},
                                   {QStringLiteral("--channels"), QStringLiteral("channels")},
                                   {QStringLiteral("--input"), QStringLiteral("input")},
                                   {QStringLiteral("--session"), QStringLiteral("session")},
                                   {QStringLiteral("--id"), QStringLiteral("id")},
                                   {QStringLiteral("--reference"), QStringLiteral("reference")},
                                   {QStringLiteral("--record"), QStringLiteral("record")},
                                   {QStringLiteral("--name"), QStringLiteral("name")},
                                   {QStringLiteral("--smooth"), QStringLiteral("smooth")}},
                                  {{QStringLiteral("--json"), QStringLiteral("json")}});
    ExpectArguments(name, p, 0);
    if (!p.has(QStringLiteral("limits"))) {
        throw UsageStop(QStringLiteral("check needs --limits FILE"));
    }
    if (p.has(QStringLiteral("input")) && p.has(QStringLiteral("session"))) {
        throw UsageStop(QStringLiteral("--input and --session exclude each other"));
    }
    // Comparing the two presence tests with != catches either one given without the other.
    if (p.has(QStringLiteral("session")) != p.has(QStringLiteral("id"))) {
        throw UsageStop(QStringLiteral("--session FILE and --id N go together"));
    }
    // A measurement taken from a session is already stored, so recording it again is refused.
    if (p.has(QStringLiteral("record")) && p.has(QStringLiteral("session"))) {
        throw UsageStop(QStringLiteral("--record keeps new curves: not with --session"));
    }
    if (p.has(QStringLiteral("name")) && !p.has(QStringLiteral("record"))) {
        throw UsageStop(QStringLiteral("--name names what --record keeps"));
    }
    // The id stays 0 without --session. With it, toLongLong rejects texts such as "1.5" or "x",
    // and the range test rejects 0 and negatives.
    int64_t id = 0;
    if (p.has(QStringLiteral("id"))) {
        bool ok = false;
        id = p.value(QStringLiteral("id")).toLongLong(&ok);
        if (!ok || id < 1) {
            throw UsageStop(QStringLiteral("--id must be a measurement number, not '") +
                            p.value(QStringLiteral("id")) + QLatin1Char('\''));
        }
    }
    // Left default-constructed without --smooth; an unknown smoothing text is a usage stop before
    // any file or the instrument is touched.
    Smoothing smoothing;
    if (p.has(QStringLiteral("smooth"))) {
        const std::optional<Smoothing> s = ParseSmoothing(p.value(QStringLiteral("smooth")));
        if (!s) {
            throw UsageStop(QStringLiteral("--smooth must be 1/1, 1/2, 1/3, 1/6, 1/12, 1/24, 1/48 "
                                           "or variable, not '") +
                            p.value(QStringLiteral("smooth")) + QLatin1Char('\''));
        }
        smoothing = *s;
    }
    // Empty when --channels is absent, which lets the channel choice below fall back on what the
    // limits name.
    std::optional<std::vector<int>> asked;
    if (p.has(QStringLiteral("channels"))) {
        asked = channelList(p.value(QStringLiteral("channels")));
    }

    // The limits first: a bad file ends the check before the instrument is asked.
    const QString limitsPath = p.value(QStringLiteral("limits"));
    LimitSet set;
    // Any LimitsError from reading becomes a Refused stop carrying its text.
    try {
        set = ReadLimitsFile(limitsPath);
    } catch (const LimitsError& e) {
        throw Stop{Refused, e.text};
    }
    // A limits entry with channel 0 applies to all channels and sets forAll. Every other entry
    // adds its channel to named, which is sorted so the instrument read and the report follow
    // channel order.
    bool forAll = false;
    std::vector<int> named;
    for (const ChannelLimits& c : set.channels) {
        forAll = forAll || c.channel == 0;
        if (c.channel != 0) {
            named.push_back(c.channel);
        }
    }
    std::sort(named.begin(), named.end());

    Measurement measured;
    std::optional<Measurement> reference;
    if (p.has(QStringLiteral("input"))) {
        measured = ImportFile(p.value(QStringLiteral("input"))).measurement;
    } else if (p.has(QStringLiteral("session"))) {
        const QString path = p.value(QStringLiteral("session"));
        const std::unique_ptr<Session> session = openExisting(path);
        measured = fromSession(*session, id, path);
        // A referenceId of 0 means the session has no reference; reference then stays empty unless
        // --reference fills it.
        if (session->referenceId() != 0) {
            reference = fromSession(*session, session->referenceId(), path);
        }
    } else {
        // The channels read from the instrument: those asked for, else all six when a limit covers
        // all channels, else those the limits name. For limits on channel 0 and channel 2 without
        // --channels, channels 1 to 6 are read.
        const std::vector<int> toRead =
            asked ? *asked : (forAll ? std::vector<int>{1, 2, 3, 4, 5, 6} : named);
        ReadResult read = remote.read(toRead, p.has(QStringLiteral("record")), false);
        // The instrument's reply is copied into a Measurement, so judging and recording treat all
        // three sources alike.
        measured.source = MeasurementSource::Instrument;
        measured.details = read.data.details;
        measured.modeLine = read.data.modeLine;
        measured.curves = std::move(read.data.channels);
    }
    // A --reference file replaces any reference the session supplied.
    if (p.has(QStringLiteral("reference"))) {
        reference = ImportFile(p.value(QStringLiteral("reference"))).measurement;
    }

    // What is judged is what the window draws: smoothed as chosen. The recorded
    // measurement keeps its points as read.
    std::vector<ExportChannel> judged = measured.curves;
    if (!smoothing.isNone()) {
        for (ExportChannel& c : judged) {
            c.points = Smooth(c.points, smoothing, c.yUnit);
        }
        // The reference is smoothed in place, since it is never recorded, so curve and reference
        // are compared at the same smoothing.
        if (reference) {
            for (ExportChannel& c : reference->curves) {
                c.points = Smooth(c.points, smoothing, c.yUnit);
            }
        }
    }

    std::vector<int> channels;
    // Explicit --channels wins. For limits on all channels, every measured curve holding points is
    // judged; otherwise the channels the limits name. With all-channel limits and curves holding
    // points only on channels 1 and 3, channels is {1, 3}.
    if (asked) {
        channels = *asked;
    } else if (forAll) {
        for (const ExportChannel& c : measured.curves) {
            if (!c.points.empty()) {
                channels.push_back(c.number);
            }
        }
    } else {
        channels = named;
    }
    // Reached, for instance, when the limits only cover all channels and no measured curve holds a
    // point.
    if (channels.empty()) {
        throw Stop{Refused, QStringLiteral("no curve to check")};
    }
    // Each CheckCurve points into judged and reference, which outlive the call to CheckLimits. A
    // channel without a curve passes an empty unit and null points, leaving CheckLimits to judge
    // it. A reference missing for that channel passes null.
    std::vector<CheckCurve> curves;
    for (int ch : channels) {
        const ExportChannel* c = curveOf(judged, ch);
        const ExportChannel* r = reference ? curveOf(reference->curves, ch) : nullptr;
        curves.push_back(
            {ch, c ? c->yUnit : QString(), c ? &c->points : nullptr, r ? &r->points : nullptr});
    }
    LimitsReport report;
    // A LimitsError raised while judging also becomes a Refused stop, so no report is printed.
    try {
        report = CheckLimits(set, curves);
    } catch (const LimitsError& e) {
        throw Stop{Refused, e.text};
    }

    // The JSON form also carries the limits path; plain output is one ReportLine per channel
    // report, each ended by a newline.
    if (p.has(QStringLiteral("json"))) {
        WriteOut(env, ReportJson(report, limitsPath));
    } else {
        QByteArray lines;
        for (const ChannelReport& r : report.channels) {
            lines += ReportLine(r).toUtf8() + '\n';
        }
        WriteOut(env, lines);
    }

    if (p.has(QStringLiteral("record"))) {
        const QString path = p.value(QStringLiteral("record"));
        // A measurement that already has a valid time keeps it; otherwise the current time is
        // stored in UTC, while the default name below uses the clock's local time.
        if (!measured.taken.isValid()) {
            measured.taken = env.clock().toUTC();
        }
        measured.name = p.has(QStringLiteral("name"))
                            ? p.value(QStringLiteral("name"))
                            : QStringLiteral("check ") +
                                  env.clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // ShortVerdict condenses the report into the verdict stored with the measurement.
        measured.verdict = ShortVerdict(report);
        // Unlike openExisting, this opens the session even when the file does not exist yet.
        const std::unique_ptr<Session> session = Session::Open(path);
        const int64_t added = session->add(measured);
        // A failed flush stops with Refused after the report has already been written, so the exit
        // status is 1 even for a passing check.
        if (!session->flush()) {
            throw Stop{Refused, QStringLiteral("Unable to write to ") + path};
        }
        remote.progress(QStringLiteral("recorded as measurement ") + QString::number(added) +
                        QStringLiteral(" in ") + path);
    }
    // Reached only after any recording succeeded; CheckFailed is the status the help lists as 5.
    return report.pass ? Done : CheckFailed;
}

}  // namespace

// Setting run makes Run call runCheck directly instead of runCommand.
void AddCheckCommands(CommandTable& table) {
    table[QStringLiteral("check")] = Command{kCheckUsage, kCheckText, runCheck};
}

}  // namespace orvr::cli
