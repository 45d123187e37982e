// The GUI thread's side of an exchange: the exchange runs on the window's worker thread
// while the window keeps painting, resizing and answering the window manager. User input
// stays queued until the handler is done, timer ticks that fall due are kept and
// delivered after the handler, and a close request waits for it as well.
#include <poll.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "app/mainwindow.h"
#include "link/bell.h"
#include "link/switchtimer.h"
#include "link/worker.h"

namespace orvr {

namespace {

// The pointer turns busy once an exchange has lasted this long.
constexpr int kBusyCursorMs = 200;

// Holds the timers for the wait and shows the busy pointer when it drags on; undone on
// every path.
class WaitScope {
  public:
    explicit WaitScope(std::array<SwitchTimer*, 2> timers) : timers_(timers) {
        for (SwitchTimer* t : timers_) {
            t->hold(true);
        }
        cursorDelay_.setSingleShot(true);
        QObject::connect(&cursorDelay_, &QTimer::timeout, [this] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            cursorShown_ = true;
        });
        cursorDelay_.start(kBusyCursorMs);
    }
    ~WaitScope() {
        cursorDelay_.stop();
        if (cursorShown_) {
            QGuiApplication::restoreOverrideCursor();
        }
        for (SwitchTimer* t : timers_) {
            t->hold(false);
        }
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

  private:
    std::array<SwitchTimer*, 2> timers_;
    QTimer cursorDelay_;
    bool cursorShown_ = false;
};

}  // namespace

ExchangeResult TForm1::runExchange(const TcpClient& client, const QString& command,
                                   const ReplyHook& onReply) {
    if (readAhead_) {
        ReadAhead& ahead = readAhead_->ahead;
        if (ahead.isNext(client, command)) {
            // The step carries the same reply hook; it already ran on the worker.
            waitUntil(readAhead_->bell, [&ahead] { return ahead.nextSettled(); });
            if (std::optional<ExchangeResult> made = ahead.takeNext()) {
                return std::move(*made);
            }
        }
        endReadAhead();  // anything else goes one at a time, as before
    }
    ExchangeResult result;
    const Bell bell;
    std::atomic<bool> done = false;
    // The job gets copies: nothing of the window is touched off its thread.
    auto job = [&result, client, command, &onReply] {
        result = Exchange(client.host, client.port, command, client.bounds, onReply);
    };
    worker_->start(std::move(job), [&bell, &done] {
        done = true;
        bell.ring();
    });
    waitUntil(bell, [&done] { return done.load(); });
    worker_->join();
    return result;
}

void TForm1::waitUntil(const Bell& bell, const std::function<bool()>& settled) {
    const int bellFd = bell.fd();
    ++waiting_;
    {
        WaitScope scope({TimerBusy, Timer1});
        if (bellFd >= 0 && !settled()) {
            QEventLoop loop;
            QSocketNotifier rung(bellFd, QSocketNotifier::Read);
            QObject::connect(&rung, &QSocketNotifier::activated, &loop, [&] {
                bell.quieten();
                if (settled()) {
                    loop.quit();
                }
            });
            // Returns early only when the application quits; then the rest is waited out.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // Without a bell (none to be had) or after an early return: as a blocked thread.
        while (!settled()) {
            if (bellFd >= 0) {
                pollfd p{bellFd, POLLIN, 0};
                ::poll(&p, 1, 1);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    --waiting_;
    noteKeptTicks();
}

void TForm1::beginReadAhead(std::vector<ReadAhead::Step> steps) {
    endReadAhead();
    readAhead_ = std::make_unique<ReadAheadRun>(IdTCPClientOrv, std::move(steps));
    ReadAheadRun* run = readAhead_.get();
    worker_->start([run] { run->ahead.run([run] { run->bell.ring(); }); });
}

void TForm1::endReadAhead() {
    if (!readAhead_) {
        return;
    }
    readAhead_->ahead.cancel();
    worker_->join();
    readAhead_.reset();
}

std::array<SwitchTimer*, 2> TForm1::handlerTimers() const {
    return {TimerBusy, Timer1};
}

void TForm1::noteKeptTicks() {
    const auto timers = handlerTimers();
    for (std::size_t i = 0; i < timers.size(); ++i) {
        KeptTick& k = kept_[i];
        if (timers[i]->tickKept() && timers[i]->keptOrder() != k.order) {
            // A tick kept during this handler's exchange is due when this handler ends.
            k.order = timers[i]->keptOrder();
            k.depth = handlerDepth_;
        }
    }
}

void TForm1::deliverKeptTicks() {
    if (waiting_ > 0) {
        return;  // a handler that ran inside the wait (a resize): the exchange goes on
    }
    struct Due {
        std::size_t timer;
        uint64_t order;
    };
    const auto timers = handlerTimers();
    std::array<Due, 2> due{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < timers.size(); ++i) {
        KeptTick& k = kept_[i];
        if (k.order == 0 || (k.depth <= handlerDepth_ && handlerDepth_ > 0)) {
            continue;  // none, or kept by a handler that is still running
        }
        if (timers[i]->tickKept() && timers[i]->keptOrder() == k.order) {
            due[n++] = {i, k.order};
        }
        k = {};  // delivered now, or dropped by disabling or an ordinary tick meanwhile
    }
    if (n == 2 && due[1].order < due[0].order) {
        std::swap(due[0], due[1]);  // in the order they fell due
    }
    for (std::size_t j = 0; j < n; ++j) {
        SwitchTimer* t = timers[due[j].timer];
        // The first tick's handler may have disabled the second timer.
        if (t->tickKept() && t->keptOrder() == due[j].order) {
            t->deliverKept();
        }
    }
}

void TForm1::handlerEnded() {
    if (handlerDepth_ == 0 && waiting_ == 0 && closePending_ && !creating_) {
        closePending_ = false;
        if (close()) {
            // The program ends with its window; a kept tick would only delay that.
            kept_ = {};
            return;
        }
    }
    deliverKeptTicks();
}

bool TForm1::holdClose(QCloseEvent* event) {
    if (handlerDepth_ == 0) {
        return false;
    }
    closePending_ = true;
    event->ignore();
    return true;
}

}  // namespace orvr
