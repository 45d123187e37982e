#include "link/readahead.h"

namespace orvr {

namespace {

bool SameClient(const TcpClient& a, const TcpClient& b) {
    return a.host == b.host && a.port == b.port && a.bounds.connectMs == b.bounds.connectMs &&
           a.bounds.idleMs == b.bounds.idleMs && a.bounds.waitMs == b.bounds.waitMs &&
           a.bounds.maxLineBytes == b.bounds.maxLineBytes;
}

}  // namespace

ReadAhead::ReadAhead(TcpClient client, std::vector<Step> steps)
    : client_(std::move(client)), steps_(std::move(steps)), results_(steps_.size()) {}

void ReadAhead::run(const std::function<void()>& ready) {
    auto store = [this, &ready](std::size_t i, ExchangeResult result, bool goOn) {
        {
            std::lock_guard lock(mutex_);
            results_[i] = std::move(result);
            made_ = i + 1;
            if (!goOn) {
                stopped_ = true;
            }
        }
        if (ready) {
            ready();
        }
    };
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                break;
            }
        }
        const Step& step = steps_[i];
        // A line is the exchange's whole result once it is in: a step with another after it
        // is handed over then, so the taker's work on it falls into the wait rather than
        // beside the next request's connection. The last one is handed over when its wait
        // is over, as the taker would then go on with other things.
        const bool early = i + 1 < steps_.size();
        bool stored = false;
        const ReplyHook hook = [&](const QString& line) {
            if (step.onReply) {
                step.onReply(line);
            }
            if (early) {
                store(i, ExchangeResult{line, Failure::None, {}}, !step.goOn || step.goOn());
                stored = true;
            }
        };
        ExchangeResult result = Exchange(client_.host, client_.port, step.command, client_.bounds,
                                         early || step.onReply ? hook : ReplyHook());
        if (!stored) {
            store(i, std::move(result), !step.goOn || step.goOn());
        }
    }
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    if (ready) {
        ready();
    }
}

void ReadAhead::cancel() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

bool ReadAhead::isNext(const TcpClient& client, const QString& command) const {
    std::lock_guard lock(mutex_);
    return taken_ < steps_.size() && steps_[taken_].command == command &&
           SameClient(client, client_);
}

bool ReadAhead::nextSettled() const {
    std::lock_guard lock(mutex_);
    return taken_ < made_ || stopped_;
}

std::optional<ExchangeResult> ReadAhead::takeNext() {
    std::lock_guard lock(mutex_);
    if (taken_ >= made_) {
        return std::nullopt;
    }
    return std::move(results_[taken_++]);
}

}  // namespace orvr
