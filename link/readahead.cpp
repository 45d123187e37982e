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
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                break;
            }
        }
        const Step& step = steps_[i];
        ExchangeResult result =
            Exchange(client_.host, client_.port, step.command, client_.bounds, step.onReply);
        const bool goOn = !step.goOn || step.goOn();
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
