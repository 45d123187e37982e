#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/orvctl.h"
#include "export/exportdata.h"
#include "link/exchange.h"

namespace orvr::cli {

// Ends orvctl: the exit code and the line for standard error.
struct Stop {
    Exit code;
    QString text;
};

// What a read gave: the curves and details, and with csvRows the CSV rows of the channels
// holding data, written while the chart details were on their way.
struct ReadResult {
    ExportData data;
    QByteArray csvRows;
};

// The instrument as orvctl talks to it: every request over a connection of its own with
// the window's bounds and 50 ms wait, a reply whose first field is "BUSY" unwrapped.
class Remote {
  public:
    Remote(const Environment& env, QString host, uint16_t port, Bounds bounds, bool quiet);

    // One exchange. A time-out or link failure raises Stop(NoInstrument) with the
    // failure's message, as does an empty reply unless emptyAllowed.
    // onReply runs inside the mandated wait with the line as received, so work on the
    // reply costs no time of its own.
    QString ask(const QString& command, bool emptyAllowed = false, const ReplyHook& onReply = {});
    // One exchange whose reply is returned as received: no unwrapping, empty allowed.
    QString raw(const QString& command, const ReplyHook& onReply = {});
    // A command whose reply the window ignores; an "ERR" reply is a refusal.
    void command(const QString& command);
    // VER?; judged as the window judges it; a refused firmware raises Stop(Refused) with
    // the window's refusal text.
    void checkFirmware();

    // Starts a measurement as the window's Start does and follows the busy poll once a
    // second until the run ends (Done) or is given up by the window's rule, or until
    // timeoutS passed (both Stop(GivenUp)).
    void measure(std::optional<int> channel, std::optional<double> timeoutS);
    // Reads the channels' curves, each put into the chart's order, and the chart details;
    // with mode also the mode line, asked for right after them.
    ReadResult read(const std::vector<int>& channels, bool mode, bool csvRows);
    // The status lines: firmware, mode, channel, busy, channels holding data.
    QStringList status();
    // Stores the measurement on the instrument under the window's file name; returns it.
    QString save(const QString& name);

    // A line of progress on standard error, unless quiet.
    void progress(const QString& line) const;

  private:
    QString where() const;

    const Environment& env_;
    QString host_;
    uint16_t port_;
    Bounds bounds_;
    bool quiet_;
};

}  // namespace orvr::cli
