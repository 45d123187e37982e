#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace orvr::cli {

// The exit codes, as --help and the README give them.
enum Exit : int {
    Done = 0,
    Refused = 1,       // the instrument refused or answered something unusable; a file error
    Usage = 2,         // unknown command, bad argument
    NoInstrument = 3,  // time-out or link failure, or no reply line
    GivenUp = 4,       // the measurement was given up, or --timeout passed
    CheckFailed = 5,   // a curve lies outside its limits
};

// Everything orvctl takes from outside; tests hand in their own.
struct Environment {
    QString exeDir;      // an OrvR.ini here names the instrument's address
    QString configHome;  // $XDG_CONFIG_HOME, else ~/.config: OrvR/OrvR.ini there
    QLocale locale;      // the decimal point of curve values, the save-file date and time
    std::function<QDateTime()> clock;
    // The wait between two busy polls, and the time since an arbitrary start.
    std::function<void(int ms)> sleep;
    std::function<int64_t()> steadyMs;
    // Standard output and standard error; false when the bytes could not be written.
    std::function<bool(const QByteArray&)> out;
    std::function<void(const QByteArray&)> err;

    // The program's own: beside the executable, the XDG config folder, the system locale,
    // the real clock and sleep, stdout and stderr.
    static Environment Real();
};

// Runs orvctl with its arguments (program name first) and returns the exit code.
int Run(const QStringList& arguments, const Environment& env);

// "orvctl <version>".
QString VersionText();

}  // namespace orvr::cli
