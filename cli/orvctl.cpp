/*
 * Drives orvctl from the command line to the exit status. Run parses the global options with
 * QCommandLineParser and answers --version and --help. It then looks the command up in a static
 * table of usage and help texts, builds a Remote from the host, port and time bounds, and
 * dispatches. Commands whose entry carries a run function get it; the instrument's own commands go
 * to runCommand. Every Stop, Error or std::exception is caught in Run and becomes a message on
 * standard error with control characters masked, plus an exit code. Environment::Real supplies the
 * process's directories, locale, clock, sleep and output streams.
 */
#include "cli/orvctl.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/buildinfo.h"
#include "app/inifile.h"
#include "app/settings.h"
#include "cli/commandline.h"
#include "cli/readprocessing.h"
#include "cli/remote.h"
#include "cli/sessionrecord.h"
#include "export/writers.h"
#include "lang/texts.h"
#include "link/commands.h"
#include "link/errors.h"
#include "link/fields.h"

namespace orvr::cli {

namespace {

// Printed by Run's fail after the message of every usage stop, and at no other time.
const char* const kUsage =
    "Usage: orvctl [--host ADDR] [--port N] [--quiet] COMMAND [ARGS]\n"
    "Commands: status, mode, preset, limits, channel, xyview, measure, read, save, send,\n"
    "check, convert, average, subtract, normalize, session.\n"
    "Try 'orvctl --help' or 'orvctl COMMAND --help'.\n";

// Written in full for --help or -h given before the command; "COMMAND --help" prints that
// command's own table entry instead.
const char* const kHelp =
    "Usage: orvctl [OPTION]... COMMAND [ARGS]\n"
    "Remote control of the Orv from scripts: the same protocol and rules as OrvR.\n"
    "\n"
    "Commands:\n"
    "  status                      firmware, mode line, busy or idle, channels holding data\n"
    "  mode acoustic|electric|fft|z\n"
    "                              switch the measurement mode\n"
    "  preset 1..6                 select a frequency preset (as F1..F6)\n"
    "  limits FMIN FMAX            set the frequency limits in Hz\n"
    "  channel 1..6                select the measurement channel\n"
    "  xyview freq|z               switch the Freq or Z XY view\n"
    "  measure [--channel N] [--timeout S]\n"
    "                              start a measurement and wait for its end\n"
    "  read [--channels 1,3,5] [--format csv|frd|json|xlsx] [-o FILE]\n"
    "                              read the curves; to standard output without -o\n"
    "       [--smooth 1/N|variable] [--cal CH=FILE]...\n"
    "                              smoothed, or corrected by a calibration file per channel\n"
    "       [--session FILE]       also recorded as a measurement of a session file\n"
    "  save NAME                   store the measurement on the instrument\n"
    "  send 'RAW;'                 one exchange, the reply printed as received\n"
    "  check --limits FILE [--channels 1,2] [--input FILE | --session FILE --id N] [--json]\n"
    "                              judge the curves against limits: PASS or FAIL per channel\n"
    "  convert IN -o OUT [--format F] [--smooth 1/N|variable]\n"
    "                              a measurement file in another format, smoothed if asked\n"
    "  average IN IN... -o OUT [--db]\n"
    "                              the files' curves averaged (as power, or the plain dB mean)\n"
    "  subtract A B -o OUT         A - B, channel by channel\n"
    "  normalize IN --at F [--level L] -o OUT\n"
    "                              each channel shifted to 0 (or L) at F Hz\n"
    "  session list FILE [--json]  the measurements of a session file\n"
    "  session export FILE ID [--format F] [-o OUT]\n"
    "                              one measurement of a session file, as read writes it\n"
    "\n"
    "Options:\n"
    "  --host ADDR                 the instrument (default: the address in OrvR.ini beside\n"
    "                              orvctl, else in ~/.config/OrvR/OrvR.ini, else 127.0.0.1)\n"
    "  --port N                    TCP port (default 49198)\n"
    "  --quiet                     no progress on standard error\n"
    "  --connect-timeout MS        bound of the connection set-up (default 1000)\n"
    "  --reply-timeout MS          longest wait for more of a reply (default 15000)\n"
    "  -h, --help                  this help; COMMAND --help for one command\n"
    "  --version                   the version\n"
    "\n"
    "Standard output carries only the result; diagnostics and progress go to standard\n"
    "error. Commands that change the instrument first check its firmware.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the instrument refused or answered something unusable, or a file could not be\n"
    "     written\n"
    "  2  usage error\n"
    "  3  no instrument at that address (time-out, link failure or no reply)\n"
    "  4  the measurement was given up, or --timeout passed\n"
    "  5  check: a curve lies outside its limits\n";

// The instrument's own commands run in runCommand below; the groups beyond them bring
// their own.
const CommandTable& commandHelp() {
    // Built once, on the first call, and kept for the whole process. The literal entries carry
    // only usage and help text, so their run stays empty and Run sends them to runCommand. The
    // groups added below register entries that have a run of their own.
    static const CommandTable help = [] {
        CommandTable table{
            {QStringLiteral("status"),
             {"status",
              "Prints the firmware version, the mode line, the measurement channel,\n"
              "whether the instrument is busy and which channels hold data.\n"}},
            {QStringLiteral("mode"),
             {"mode acoustic|electric|fft|z",
              "Switches the measurement mode (AMPLA, AMPLE, FFT or Z).\n"}},
            {QStringLiteral("preset"),
             {"preset 1..6", "Selects one of the six frequency presets, as the buttons F1..F6.\n"}},
            {QStringLiteral("limits"),
             {"limits FMIN FMAX",
              "Sets the lower and upper frequency limit in Hz. The numbers follow the rules of\n"
              "the window's input dialogs: whole numbers, decimal or hexadecimal ($1F, 0x1F);\n"
              "nothing is checked against a range.\n"}},
            {QStringLiteral("channel"), {"channel 1..6", "Selects the measurement channel.\n"}},
            {QStringLiteral("xyview"),
             {"xyview freq|z", "Switches the Freq (XY_MODE;A;) or Z (XY_MODE;I;) view.\n"}},
            {QStringLiteral("measure"),
             {"measure [--channel N] [--timeout S]",
              "Starts a measurement (on channel N, else on the selected one) and waits for its\n"
              "end as the window does: the busy poll once a second; a run that never shows the\n"
              "instrument busy is given up on the sixth idle reply. Progress on standard error.\n"
              "  --channel N   measure on channel N (1..6)\n"
              "  --timeout S   give up after S seconds (exit status 4)\n"}},
            {QStringLiteral("read"),
             {"read [--channels 1,3,5] [--format csv|frd|json|xlsx] [-o FILE]\n"
              "       [--smooth 1/N|variable] [--cal CH=FILE]... [--session FILE]",
              "Reads the curves and the chart details and writes the channels that hold data,\n"
              "each curve in ascending frequency, as the window's Export data writes them.\n"
              "  --channels LIST   the channels to read (default all six)\n"
              "  --format F        csv (default): one file, UTF-8, comma-separated;\n"
              "                    frd: one file per channel, FILE_Ch1.frd, or FILE_Ch1.zma\n"
              "                    for a channel in Ohm;\n"
              "                    json: one object with the chart details and the points;\n"
              "                    xlsx: an Excel workbook, the points and a sheet of details\n"
              "  -o, --output FILE write FILE instead of standard output (frd and xlsx need\n"
              "                    it)\n"
              "  --smooth W        smooth each curve: 1/1, 1/2, 1/3, 1/6, 1/12, 1/24, 1/48\n"
              "                    octave or variable; the files say so\n"
              "  --cal CH=FILE     subtract the calibration file's correction from channel\n"
              "                    CH's levels (repeatable; before smoothing)\n"
              "  --session FILE    also record the curves as read as a measurement of the\n"
              "                    session file FILE (made when missing)\n"}},
            {QStringLiteral("save"),
             {"save NAME",
              "Stores the measurement on the instrument under NAME, the mode and the date and\n"
              "time, as the window's Save file does, and prints the file name.\n"}},
            {QStringLiteral("send"),
             {"send 'RAW;'",
              "Sends one request as it is and prints the reply line as received. No firmware\n"
              "check.\n"}},
        };
        // The groups are added after the literals; AddCheckCommands assigns through operator[], so
        // its entry would replace a literal of the same name.
        AddSessionCommands(table);
        AddAnalysisCommands(table);
        AddCheckCommands(table);
        return table;
    }();
    return help;
}

// Base 10 and at least 1: "1500" gives 1500, while "0", "-1" and "1e3" are usage stops that name
// the option.
int parseBound(const QString& text, const char* option) {
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 1) {
        throw UsageStop(QStringLiteral("--") + QLatin1String(option) +
                        QStringLiteral(" needs a number of milliseconds above 0, not '") + text +
                        QLatin1Char('\''));
    }
    return n;
}

// The address OrvR would use: OrvR.ini beside orvctl, else the user's settings.
QString defaultHost(const Environment& env) {
    // The candidates in order are the settings file beside the executable, then the one in a
    // subdirectory of the configuration home; an empty directory in env adds no candidate.
    QStringList candidates;
    if (!env.exeDir.isEmpty()) {
        candidates << QDir(env.exeDir).filePath(kSettingsFileName);
    }
    if (!env.configHome.isEmpty()) {
        candidates << QDir(env.configHome).filePath(QStringLiteral("OrvR/") + kSettingsFileName);
    }
    for (const QString& path : candidates) {
        // A candidate that is not a regular file is passed over.
        if (!QFileInfo(path).isFile()) {
            continue;
        }
        // The first file that reads without an Error gives the address; an Error moves on to the
        // next candidate.
        try {
            tinisetting settings;
            ReadSettings(IniFile(path), settings);
            return settings.stIPAdress;
        } catch (const Error&) {
            // An unreadable file gives the default, as it does for OrvR.
        }
    }
    // Used when no candidate file exists, or when every one fails to read.
    return QStringLiteral("127.0.0.1");
}

int32_t parseLimit(const QString& text) {
    int32_t n = 0;
    // TryInteger decides which texts count; a rejected one is a usage stop whose message is the
    // English numeric-input text followed by the input.
    if (!TryInteger(text, n)) {
        throw UsageStop(text::English(text::NumericInput) + text);
    }
    return n;
}

// A short name for WriteOut, which throws Refused on a failed write.
void write(const Environment& env, const QByteArray& bytes) {
    WriteOut(env, bytes);
}

// Runs the instrument's own commands, matched by name, with a usage stop for any name not matched.
// Each command parses and checks its arguments fully before calling Remote. The commands that
// change the instrument do this before checkFirmware, so a usage error never reaches the
// instrument.
int runCommand(const QString& name, const QStringList& args, Remote& remote,
               const Environment& env) {
    if (name == QLatin1String("status")) {
        // No value options: any dash argument other than -h, --help, "--" or a number is a usage
        // stop.
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 0);
        // The status lines are joined with newlines, with one more at the end.
        write(env, remote.status().join(QLatin1Char('\n')).toUtf8() + '\n');
        return Done;
    }
    if (name == QLatin1String("mode")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 1);
        // Each mode word maps to the function that builds its request; the lookup lowercases the
        // word, so "FFT" selects cmd::Fft.
        static const std::map<QString, QString (*)()> modes{
            {QStringLiteral("acoustic"), cmd::Ampla},
            {QStringLiteral("electric"), cmd::Ample},
            {QStringLiteral("fft"), cmd::Fft},
            {QStringLiteral("z"), cmd::Z}};
        const auto m = modes.find(p.positional[0].toLower());
        if (m == modes.end()) {
            throw UsageStop(QStringLiteral("mode must be acoustic, electric, fft or z, not '") +
                            p.positional[0] + QLatin1Char('\''));
        }
        // The firmware is checked only after the argument is known good, and before the request
        // that changes the instrument.
        remote.checkFirmware();
        remote.command(m->second());
        return Done;
    }
    if (name == QLatin1String("preset")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 1);
        // Presets share the 1 to 6 range of channels, so ParseChannel serves here, and its message
        // says "preset".
        const int n = ParseChannel(p.positional[0], "preset");
        remote.checkFirmware();
        remote.command(cmd::Fpr(n));
        return Done;
    }
    if (name == QLatin1String("limits")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 2);
        // Both limits are parsed before anything is sent, so a bad second value leaves the
        // instrument untouched. They go out as two requests, the lower one first, and nothing
        // checks that fmin lies below fmax.
        const int32_t fmin = parseLimit(p.positional[0]);
        const int32_t fmax = parseLimit(p.positional[1]);
        remote.checkFirmware();
        remote.command(cmd::Fmin(fmin));
        remote.command(cmd::Fmax(fmax));
        return Done;
    }
    if (name == QLatin1String("channel")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 1);
        const int n = ParseChannel(p.positional[0], "channel");
        remote.checkFirmware();
        remote.command(cmd::Channel(n));
        return Done;
    }
    if (name == QLatin1String("xyview")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 1);
        // Lowercased like mode, so "Freq" and "Z" are accepted; freq sends cmd::XyModeA and z
        // sends cmd::XyModeI.
        const QString view = p.positional[0].toLower();
        if (view != QLatin1String("freq") && view != QLatin1String("z")) {
            throw UsageStop(QStringLiteral("xyview must be freq or z, not '") + p.positional[0] +
                            QLatin1Char('\''));
        }
        remote.checkFirmware();
        remote.command(view == QLatin1String("freq") ? cmd::XyModeA() : cmd::XyModeI());
        return Done;
    }
    if (name == QLatin1String("measure")) {
        const Parsed p = ParseCommand(name, args,
                                      {{QStringLiteral("--channel"), QStringLiteral("channel")},
                                       {QStringLiteral("--timeout"), QStringLiteral("timeout")}});
        ExpectArguments(name, p, 0);
        // Each stays empty when its option is absent, and Remote::measure receives it as it is.
        std::optional<int> channel;
        std::optional<double> timeout;
        if (p.options.count(QStringLiteral("channel"))) {
            channel = ParseChannel(p.options.at(QStringLiteral("channel")), "--channel");
        }
        if (p.options.count(QStringLiteral("timeout"))) {
            bool ok = false;
            const QString t = p.options.at(QStringLiteral("timeout"));
            const double s = t.toDouble(&ok);
            // !(s > 0) also rejects NaN, because every comparison with NaN is false. "0", "-3" and
            // anything above 1e6 seconds are usage stops, while "2.5" is accepted.
            if (!ok || !(s > 0) || s > 1e6) {
                throw UsageStop(
                    QStringLiteral("--timeout needs a number of seconds above 0, not '") + t +
                    QLatin1Char('\''));
            }
            timeout = s;
        }
        remote.measure(channel, timeout);
        return Done;
    }
    if (name == QLatin1String("read")) {
        // A mutable copy goes to TakeReadProcessing and TakeSessionOption before ParseCommand.
        // ParseCommand knows only --channels, --format, -o and --output, and would refuse any
        // --smooth, --cal or --session still in the list.
        QStringList readArgs = args;
        const ReadProcessing processing = TakeReadProcessing(readArgs);
        const QString sessionFile = TakeSessionOption(readArgs);
        const Parsed p = ParseCommand(name, readArgs,
                                      {{QStringLiteral("--channels"), QStringLiteral("channels")},
                                       {QStringLiteral("--format"), QStringLiteral("format")},
                                       {QStringLiteral("-o"), QStringLiteral("output")},
                                       {QStringLiteral("--output"), QStringLiteral("output")}});
        ExpectArguments(name, p, 0);
        // The set drops repeated channels and sorts them; without --channels all six are read.
        std::set<int> channels;
        if (p.options.count(QStringLiteral("channels"))) {
            for (const QString& c :
                 p.options.at(QStringLiteral("channels")).split(QLatin1Char(','))) {
                channels.insert(ParseChannel(c.trimmed(), "a channel"));
            }
        } else {
            channels = {1, 2, 3, 4, 5, 6};
        }
        // Lowercased, so "CSV" works; csv is the default.
        const QString format = p.options.count(QStringLiteral("format"))
                                   ? p.options.at(QStringLiteral("format")).toLower()
                                   : QStringLiteral("csv");
        static const std::map<QString, DataFormat> formats{
            {QStringLiteral("csv"), DataFormat::Csv},
            {QStringLiteral("frd"), DataFormat::Frd},
            {QStringLiteral("json"), DataFormat::Json},
            {QStringLiteral("xlsx"), DataFormat::Xlsx}};
        const auto f = formats.find(format);
        if (f == formats.end()) {
            throw UsageStop(QStringLiteral("--format must be csv, frd, json or xlsx, not '") +
                            format + QLatin1Char('\''));
        }
        const QString output = p.options.count(QStringLiteral("output"))
                                   ? p.options.at(QStringLiteral("output"))
                                   : QString();
        // frd and xlsx cannot go to standard output, so both demand -o before the instrument is
        // read.
        if (f->second == DataFormat::Frd && output.isEmpty()) {
            throw UsageStop(
                QStringLiteral("--format frd writes one file per channel: it needs -o FILE"));
        }
        if (f->second == DataFormat::Xlsx && output.isEmpty()) {
            throw UsageStop(QStringLiteral("--format xlsx writes a workbook: it needs -o FILE"));
        }
        // The third argument to read is true only for plain CSV to standard output without
        // processing. That is the one case that later writes read.csvRows as received.
        const bool csv = f->second == DataFormat::Csv;
        ReadResult read = remote.read(std::vector<int>(channels.begin(), channels.end()),
                                      !csv || !sessionFile.isEmpty(),
                                      csv && output.isEmpty() && !processing.any());
        // Must come before ApplyReadProcessing, which works on read.data itself, the data written
        // below.
        if (!sessionFile.isEmpty()) {
            // The points as read: smoothing and calibration are derived, not measured.
            RecordRead(sessionFile, read.data, remote, env.clock().toUTC());
        }
        ApplyReadProcessing(read.data, processing);
        const ExportData& data = read.data;
        // Checked after processing: with no channel left to write, the command stops with Refused
        // and the English nothing-to-export text.
        if (data.channels.empty()) {
            throw Stop{Refused, text::English(text::NothingToExport)};
        }
        if (!output.isEmpty()) {
            // WriteExport returns every path it wrote, and each is reported as progress; frd can
            // write one file per channel.
            for (const QString& path : WriteExport(data, f->second, output)) {
                remote.progress(QStringLiteral("wrote ") + path);
            }
        } else if (csv && processing.any()) {
            write(env, CsvBytes(data));
        } else if (csv) {
            write(env, CsvHeader(data));
            write(env, read.csvRows);
        } else {
            write(env, JsonBytes(data));
        }
        return Done;
    }
    if (name == QLatin1String("save")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 1);
        write(env, remote.save(p.positional[0]).toUtf8() + '\n');
        return Done;
    }
    if (name == QLatin1String("send")) {
        const Parsed p = ParseCommand(name, args, {});
        ExpectArguments(name, p, 1);
        // Unlike the commands that change the instrument, send makes no firmware check.
        write(env, remote.raw(p.positional[0]).toUtf8() + '\n');
        return Done;
    }
    // Run rejects unknown names earlier, so this is reached only for a table entry with no branch
    // here.
    throw UsageStop(QStringLiteral("unknown command '") + name + QLatin1Char('\''));
}

}  // namespace

QString VersionText() {
    return QStringLiteral("orvctl ") + QLatin1String(kVersion);
}

// Returns the exit status: the command's own, Done for version and help, or a stop's code through
// fail.
int Run(const QStringList& arguments, const Environment& env) {
    // Every control character, newlines and escapes included, becomes '?', so each message stays
    // on one line. Usage stops add kUsage, and the stop's code becomes the exit status.
    auto fail = [&env](const Stop& stop) {
        // Error texts can carry what the instrument sent: no control character of it may
        // reach the terminal.
        QString text = stop.text;
        for (QChar& c : text) {
            if (c.category() == QChar::Other_Control) {
                c = QLatin1Char('?');
            }
        }
        env.err(QByteArray("orvctl: ") + text.toUtf8() + '\n');
        if (stop.code == Usage) {
            env.err(kUsage);
        }
        return static_cast<int>(stop.code);
    };
    try {
        QCommandLineParser parser;
        // Options after the command name stay positional. So "orvctl read --channels 1" hands
        // --channels to read instead of failing here, and "orvctl status --host x" reaches status,
        // which refuses --host.
        parser.setOptionsAfterPositionalArgumentsMode(
            QCommandLineParser::ParseAsPositionalArguments);
        const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("ADDR"));
        const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
        const QCommandLineOption quiet(QStringLiteral("quiet"));
        const QCommandLineOption connectTimeout(QStringLiteral("connect-timeout"), QString(),
                                                QStringLiteral("MS"));
        const QCommandLineOption replyTimeout(QStringLiteral("reply-timeout"), QString(),
                                              QStringLiteral("MS"));
        const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
        const QCommandLineOption version(QStringLiteral("version"));
        parser.addOptions({host, port, quiet, connectTimeout, replyTimeout, help, version});
        // An unknown option before the command fails here, with the parser's own message.
        if (!parser.parse(arguments)) {
            throw UsageStop(parser.errorText());
        }
        const QStringList rest = parser.positionalArguments();
        // --version is answered before --help and before any command check, so "orvctl --version
        // nothing" still prints the version.
        if (parser.isSet(version)) {
            write(env, VersionText().toUtf8() + '\n');
            return Done;
        }
        if (parser.isSet(help)) {
            write(env, kHelp);
            return Done;
        }
        if (rest.isEmpty()) {
            throw UsageStop(QStringLiteral("no command given"));
        }
        const QString name = rest.front();
        const QStringList args = rest.mid(1);
        // The name is checked before its --help, so help for an unknown command is a usage stop.
        const auto known = commandHelp().find(name);
        if (known == commandHelp().end()) {
            throw UsageStop(QStringLiteral("unknown command '") + name + QLatin1Char('\''));
        }
        // Any "--help" or "-h" after the command asks for help, even one meant as an option's
        // value. Help needs no address, so it returns before a Remote is made.
        if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
            write(env, QByteArray("Usage: orvctl [OPTION]... ") + known->second.usage + "\n" +
                           known->second.text);
            return Done;
        }

        // Bounds keeps its own defaults unless an option sets a value.
        Bounds bounds;
        if (parser.isSet(connectTimeout)) {
            bounds.connectMs = parseBound(parser.value(connectTimeout), "connect-timeout");
        }
        if (parser.isSet(replyTimeout)) {
            bounds.idleMs = parseBound(parser.value(replyTimeout), "reply-timeout");
        }
        // Base 10 within 1 to 65535; "0", "70000" and "0x1f" are usage stops.
        uint16_t portNumber = kOrvPort;
        if (parser.isSet(port)) {
            bool ok = false;
            const uint n = parser.value(port).toUInt(&ok, 10);
            if (!ok || n < 1 || n > 65535) {
                throw UsageStop(QStringLiteral("--port must be 1 to 65535, not '") +
                                parser.value(port) + QLatin1Char('\''));
            }
            portNumber = static_cast<uint16_t>(n);
        }
        // defaultHost reads settings files only when --host is absent.
        const QString address = parser.isSet(host) ? parser.value(host) : defaultHost(env);
        Remote remote(env, address, portNumber, bounds, parser.isSet(quiet));
        // Group commands carry run; the instrument's own commands go to runCommand.
        if (known->second.run) {
            return known->second.run(name, args, remote, env);
        }
        return runCommand(name, args, remote, env);
    } catch (const Stop& stop) {
        return fail(stop);
    } catch (const Error& e) {
        return fail(Stop{Refused, e.text()});
    } catch (const std::exception& e) {
        return fail(Stop{Refused, QString::fromLocal8Bit(e.what())});
    }
}

Environment Environment::Real() {
    Environment env;
    // applicationDirPath needs the QCoreApplication that main creates first.
    env.exeDir = QCoreApplication::applicationDirPath();
    // The XDG rule: a relative or empty XDG_CONFIG_HOME counts as unset.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value such as "cfg", or an empty one, gives ".config" in the home directory.
    env.configHome =
        QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    env.locale = QLocale::system();
    // Local time; callers convert with toUTC where a stored time is needed.
    env.clock = [] { return QDateTime::currentDateTime(); };
    env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Milliseconds of the steady clock, which never goes back, so waits can be measured; its epoch
    // is unspecified, so only differences mean anything.
    env.steadyMs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    // True only when every byte was written and the flush succeeded; WriteOut turns false into a
    // Refused stop.
    env.out = [](const QByteArray& bytes) {
        return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) ==
                   static_cast<size_t>(bytes.size()) &&
               std::fflush(stdout) == 0;
    };
    // Write and flush failures on standard error are ignored; nothing is returned.
    env.err = [](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    };
    return env;
}

}  // namespace orvr::cli
