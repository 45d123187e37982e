#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "link/exchange.h"

namespace orvr {

// A fixed sequence of exchanges made back to back on one thread while another takes
// their results in order. Each exchange starts as soon as the one before has closed,
// unless that one's goOn() said no: the instrument sees the same requests in the same
// order with the same waits, only without the caller's own work between them.
class ReadAhead {
  public:
    struct Step {
        QString command;
        ReplyHook onReply;           // inside the exchange's wait, as Exchange runs it
        std::function<bool()> goOn;  // after the exchange; false: no further step starts
    };

    ReadAhead(TcpClient client, std::vector<Step> steps);

    // Makes the exchanges; `ready` runs after each result is stored (to wake the taker).
    // A reply line is stored as soon as it is in, inside its exchange's wait, except the
    // last step's, which is stored once its exchange has ended. Runs on the thread that
    // makes them.
    void run(const std::function<void()>& ready);
    // No further exchange starts; the one under way ends as it would.
    void cancel();

    // Whether the taker's next exchange is this one: same client, same request.
    bool isNext(const TcpClient& client, const QString& command) const;
    // The next result is there, or none will come (cancelled, or a step said no).
    bool nextSettled() const;
    // The next result; nullopt when none came for it.
    std::optional<ExchangeResult> takeNext();

  private:
    const TcpClient client_;
    const std::vector<Step> steps_;
    mutable std::mutex mutex_;
    std::vector<std::optional<ExchangeResult>> results_;
    std::size_t made_ = 0;   // results stored
    bool stopped_ = false;   // no exchange after made_
    std::size_t taken_ = 0;  // taker's side only
};

}  // namespace orvr
