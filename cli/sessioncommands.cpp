/*
 * Implements the `session` subcommands, which read a session file without asking the instrument
 * anything, and the helpers that let `read --session FILE` record into one. The command table
 * entry sends the first argument to `list` or `exportOne`. Each of those parses its own options,
 * opens the file only if it already exists, and writes its output through WriteOut.
 * TakeSessionOption removes `--session` from a command's arguments so later parsing never sees it.
 * RecordRead then adds the read's data to that file as a new measurement and flushes it.
 */
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/commandline.h"
#include "cli/sessionrecord.h"
#include "export/writers.h"
#include "store/convert.h"
#include "store/session.h"

namespace orvr::cli {

namespace {

// A session command never makes a file: a missing one is an error, not an empty list.
std::unique_ptr<Session> openExisting(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        throw Stop{Refused, QStringLiteral("No session file at ") + path};
    }
    return Session::Open(path);  // StoreError: exit status 1 with its message
}

QString channelList(const Measurement& m, const QString& separator) {
    QStringList numbers;
    for (const ExportChannel& ch : m.curves) {
        numbers << QString::number(ch.number);
    }
    return numbers.join(separator);
}

// An invalid time becomes an empty cell or JSON string. A valid one is converted to UTC first, so
// 14:00 at UTC+2 prints as 12:00:00Z.
QString isoUtc(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

// Tabs and line ends inside a field would break the columns.
QString field(const QString& text) {
    QString out = text;
    // Each character is replaced in place, so the length and the positions of the other characters
    // stay as they were.
    for (QChar& c : out) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

int list(const QStringList& args, const Environment& env) {
    const Parsed p = ParseCommand(QStringLiteral("session list"), args, {},
                                  {{QStringLiteral("--json"), QStringLiteral("json")}});
    // Exactly one positional argument is accepted: the session file.
    ExpectArguments(QStringLiteral("session list"), p, 1);
    const auto session = openExisting(p.positional[0]);
    if (p.has(QStringLiteral("json"))) {
        QJsonArray items;
        for (const SessionItem& item : session->items()) {
            const Measurement& m = item.measurement;
            QJsonArray channels;
            for (const ExportChannel& ch : m.curves) {
                channels.append(ch.number);
            }
            // One object per item in the session's order. `reference` is true for the single item
            // whose id equals the session's reference id.
            items.append(QJsonObject{
                {QStringLiteral("id"), qint64(m.id)},
                {QStringLiteral("name"), m.name},
                {QStringLiteral("taken"), isoUtc(m.taken)},
                {QStringLiteral("source"), SourceName(m.source)},
                {QStringLiteral("address"), m.address},
                {QStringLiteral("mode"), m.modeLine},
                {QStringLiteral("file"), m.filePath},
                {QStringLiteral("channels"), channels},
                {QStringLiteral("notes"), m.notes},
                {QStringLiteral("verdict"), m.verdict},
                {QStringLiteral("shown"), item.shown},
                {QStringLiteral("reference"), m.id == session->referenceId()},
            });
        }
        WriteOut(env, QJsonDocument(items).toJson(QJsonDocument::Indented));
        return Done;
    }
    QByteArray out;
    for (const SessionItem& item : session->items()) {
        const Measurement& m = item.measurement;
        // The name and mode line pass through field() because they are free text. The id, UTC time
        // and comma-joined channels cannot hold tabs; channels 1 and 4 give "1,4".
        const QStringList cells{QString::number(m.id), field(m.name), isoUtc(m.taken),
                                field(m.modeLine), channelList(m, QStringLiteral(","))};
        out += cells.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    WriteOut(env, out);
    return Done;
}

int exportOne(const QStringList& args, const Environment& env) {
    const QString name = QStringLiteral("session export");
    const Parsed p = ParseCommand(name, args,
                                  {{QStringLiteral("--format"), QStringLiteral("format")},
                                   {QStringLiteral("-o"), QStringLiteral("output")},
                                   {QStringLiteral("--output"), QStringLiteral("output")}});
    ExpectArguments(name, p, 2);
    bool ok = false;
    // "0", "-2" and "x" all end as usage stops, since only a positive whole number can name a
    // measurement.
    const qint64 id = p.positional[1].toLongLong(&ok);
    if (!ok || id <= 0) {
        throw UsageStop(QStringLiteral("ID must be a measurement's number, not '") +
                        p.positional[1] + QLatin1Char('\''));
    }
    static const std::map<QString, DataFormat> formats{{QStringLiteral("csv"), DataFormat::Csv},
                                                       {QStringLiteral("frd"), DataFormat::Frd},
                                                       {QStringLiteral("json"), DataFormat::Json},
                                                       {QStringLiteral("xlsx"), DataFormat::Xlsx}};
    // The format is lower-cased, so "--format CSV" also works; without the option, csv is used.
    const QString format = p.has(QStringLiteral("format"))
                               ? p.value(QStringLiteral("format")).toLower()
                               : QStringLiteral("csv");
    const auto f = formats.find(format);
    if (f == formats.end()) {
        throw UsageStop(QStringLiteral("--format must be csv, frd, json or xlsx, not '") + format +
                        QLatin1Char('\''));
    }
    const QString output = p.value(QStringLiteral("output"));
    // This check runs before the session file is opened, so a wrong combination stops with exit
    // code 2 without touching the file.
    if ((f->second == DataFormat::Frd || f->second == DataFormat::Xlsx) && output.isEmpty()) {
        throw UsageStop(QStringLiteral("--format ") + format + QStringLiteral(" needs -o FILE"));
    }
    const auto session = openExisting(p.positional[0]);
    const SessionItem* item = session->load(id);
    if (!item) {
        // A well-formed id that the session does not hold is a refusal (exit 1), not a usage
        // error.
        throw Stop{Refused, QStringLiteral("No measurement %1 in %2").arg(id).arg(p.positional[0])};
    }
    const ExportData data = ToExportData(item->measurement, env.clock());
    // With -o, WriteExport may produce several paths (frd writes one per channel). Each one is
    // announced on standard error so standard output stays free.
    if (!output.isEmpty()) {
        for (const QString& path : WriteExport(data, f->second, output)) {
            env.err(QByteArray("wrote ") + path.toUtf8() + '\n');
        }
    } else if (f->second == DataFormat::Csv) {
        WriteOut(env, CsvBytes(data));
    } else {
        WriteOut(env, JsonBytes(data));
    }
    return Done;
}

}  // namespace

QString TakeSessionOption(QStringList& args) {
    QString path;
    // The index is not advanced after a removal, because the next argument slides into position i.
    // Scanning stops at "--", so later arguments are left alone. The last occurrence wins:
    // ["read","--session","a","--session=b"] gives "b" and leaves ["read"].
    for (qsizetype i = 0; i < args.size();) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) {
            break;
        }
        if (a == QLatin1String("--session")) {
            if (i + 1 >= args.size()) {
                throw UsageStop(QStringLiteral("option '--session' needs a value"));
            }
            path = args[i + 1];
            args.remove(i, 2);
        } else if (a.startsWith(QLatin1String("--session="))) {
            // 10 is the length of "--session=", so "--session=x.db" yields "x.db" and "--session="
            // yields an empty path.
            path = a.mid(10);
            args.remove(i);
        } else {
            ++i;
        }
    }
    return path;
}

void RecordRead(const QString& path, const ExportData& data, const Remote& remote,
                const QDateTime& takenUtc) {
    // With no channels, nothing is added to the session and the file is not opened at all.
    if (data.channels.empty()) {
        return;  // the read stops on its own: nothing to export
    }
    // Unlike the session commands, this does not check that the file exists first; it uses
    // Session::Open directly.
    const auto session = Session::Open(path);
    // A copy of data is handed over, leaving the caller's data unchanged; the two trailing fields
    // start empty.
    const int64_t id =
        session->add(FromExportData(ExportData(data), takenUtc, QString(), QString()));
    // Only a successful flush counts as recorded; a failed one ends orvctl with exit code 1 before
    // any progress line.
    if (!session->flush()) {
        throw Stop{Refused, QStringLiteral("Unable to write to the session file ") + path};
    }
    remote.progress(QStringLiteral("recorded as measurement %1 in %2").arg(id).arg(path));
}

void AddSessionCommands(CommandTable& table) {
    table[QStringLiteral("session")] = Command{
        "session list FILE [--json]\n"
        "       session export FILE ID [--format csv|frd|json|xlsx] [-o OUT]",
        "The measurements of a session file (OrvR's list, or what 'read --session FILE'\n"
        "recorded).\n"
        "  list FILE         one line per measurement: id, name, time taken (UTC), mode\n"
        "                    line and channels, separated by tabs\n"
        "  --json            the same as a JSON array, with source, notes and verdict\n"
        "  export FILE ID    measurement ID as the window's Export data writes it\n"
        "  --format F        csv (default), frd (one file per channel), json or xlsx\n"
        "  -o, --output OUT  write OUT instead of standard output (frd and xlsx need it)\n"
        "A session file open in OrvR is in use: close it there first.\n",
        [](const QString&, const QStringList& args, Remote&, const Environment& env) {
            // With no subcommand, args.value(0) is empty and the stop below says which subcommands
            // exist.
            const QString sub = args.value(0);
            if (sub == QLatin1String("list")) {
                return list(args.mid(1), env);
            }
            if (sub == QLatin1String("export")) {
                return exportOne(args.mid(1), env);
            }
            throw UsageStop(sub.isEmpty() ? QStringLiteral("session needs list or export")
                                          : QStringLiteral("unknown session command '") + sub +
                                                QLatin1Char('\''));
        }};
}

}  // namespace orvr::cli
