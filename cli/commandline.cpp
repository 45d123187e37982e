/*
 * Parses and checks the arguments of orvctl's subcommands and writes their output. ParseCommand
 * splits a command's argument list into known value options, flags and positional arguments, and
 * ExpectArguments then bounds the positional count. ParseChannel and WriteOut are called by the
 * commands directly. Each failure is thrown as a Stop: Usage for bad arguments, Refused for a
 * failed write. Run catches it and turns it into a message and an exit status.
 */
#include "cli/commandline.h"

namespace orvr::cli {

// Returns the stop rather than throwing it, so callers write "throw UsageStop(...)".
Stop UsageStop(const QString& reason) {
    return Stop{Usage, reason};
}

int ParseChannel(const QString& text, const char* what) {
    bool ok = false;
    // Base 10 only, so "0x2" or "2.0" fails just as "7" does; the message names what, e.g. "preset
    // must be 1 to 6, not '7'".
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 1 || n > 6) {
        throw UsageStop(QLatin1String(what) + QStringLiteral(" must be 1 to 6, not '") + text +
                        QLatin1Char('\''));
    }
    return n;
}

Parsed ParseCommand(const QString& name, const QStringList& args,
                    const std::map<QString, QString>& valueOptions,
                    const std::map<QString, QString>& flags) {
    Parsed p;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool isNumber = false;
        // An argument that parses as a number, such as "-5" or "-1e3", counts as positional
        // despite its dash, and so does a lone "-".
        a.toDouble(&isNumber);
        if (onlyPositional || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-") ||
            isNumber) {
            p.positional << a;
            continue;
        }
        // After "--" every later argument is positional; the "--" itself is dropped.
        if (a == QLatin1String("--")) {
            onlyPositional = true;
            continue;
        }
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            p.help = true;
            continue;
        }
        // Flags are looked up first and stored with an empty value, so only their presence matters
        // through Parsed::has.
        const auto flag = flags.find(a);
        if (flag != flags.end()) {
            p.options[flag->second] = QString();
            continue;
        }
        QString key = a;
        QString value;
        bool hasValue = false;
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        // Only long options split at "=": "--limits=a.json" gives key "--limits" and value
        // "a.json", while "-o=x" stays whole and is an unknown option.
        if (a.startsWith(QLatin1String("--")) && eq > 0) {
            key = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        const auto known = valueOptions.find(key);
        if (known == valueOptions.end()) {
            throw UsageStop(QStringLiteral("unknown option '") + a + QStringLiteral("' for ") +
                            name);
        }
        // Without "=", the next argument is the value whatever it looks like, so "--name --json"
        // sets the name to "--json".
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                throw UsageStop(QStringLiteral("option '") + key +
                                QStringLiteral("' needs a value"));
            }
            value = args[++i];
        }
        // A repeated option overwrites its earlier value, so the last one wins.
        p.options[known->second] = value;
    }
    return p;
}

void ExpectArguments(const QString& name, const Parsed& p, qsizetype n) {
    ExpectArguments(name, p, n, n);
}

void ExpectArguments(const QString& name, const Parsed& p, qsizetype min, qsizetype max) {
    if (p.positional.size() < min) {
        throw UsageStop(name + QStringLiteral(": missing argument"));
    }
    if (p.positional.size() > max) {
        // Names the first surplus argument, the one at index max.
        throw UsageStop(name + QStringLiteral(": unexpected argument '") + p.positional[max] +
                        QLatin1Char('\''));
    }
}

void WriteOut(const Environment& env, const QByteArray& bytes) {
    // env.out returns false on a failed write or flush, which becomes a Refused stop (exit status
    // 1).
    if (!env.out(bytes)) {
        throw Stop{Refused, QStringLiteral("Unable to write to standard output")};
    }
}

}  // namespace orvr::cli
