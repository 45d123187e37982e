#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "cli/remote.h"

namespace orvr::cli {

// A command's arguments: options it knows, the rest positional. Numbers such as -5 are
// positional, not options.
struct Parsed {
    std::map<QString, QString> options;
    QStringList positional;
    bool help = false;

    bool has(const QString& key) const { return options.count(key) != 0; }
    QString value(const QString& key) const { return has(key) ? options.at(key) : QString(); }
};

// valueOptions maps each option as typed ("-o", "--output") to its key ("output"); flags
// maps options that take no value to theirs.
Parsed ParseCommand(const QString& name, const QStringList& args,
                    const std::map<QString, QString>& valueOptions,
                    const std::map<QString, QString>& flags = {});
// Exactly n positional arguments, else a usage stop.
void ExpectArguments(const QString& name, const Parsed& p, qsizetype n);
// At least min and at most max positional arguments.
void ExpectArguments(const QString& name, const Parsed& p, qsizetype min, qsizetype max);
Stop UsageStop(const QString& reason);
// A channel number 1..6, else a usage stop naming what it was.
int ParseChannel(const QString& text, const char* what);
// Standard output; a failed write stops with exit status 1.
void WriteOut(const Environment& env, const QByteArray& bytes);

// One command of orvctl: its usage line, its help text and what it does. The remote is
// there for commands that talk to the instrument; it connects only when asked.
struct Command {
    const char* usage;
    const char* text;
    std::function<int(const QString& name, const QStringList& args, Remote& remote,
                      const Environment& env)>
        run = {};
};
using CommandTable = std::map<QString, Command>;

// The command groups beyond the instrument's own, each in a file of its own.
void AddSessionCommands(CommandTable& table);
void AddAnalysisCommands(CommandTable& table);
void AddCheckCommands(CommandTable& table);

}  // namespace orvr::cli
