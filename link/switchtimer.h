#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace orvr {

// A timer with an enabled flag: enabling a running timer changes nothing, enabling a
// stopped one starts a fresh interval, disabling drops the pending tick.
//
// While held (during an exchange the GUI thread waits out in an event loop) a tick that
// falls due is kept instead of delivered, as a blocked thread would have left it pending:
// however long the hold, one kept tick; disabling drops it; deliverKept() delivers it
// once with a fresh interval, and a tick delivered the ordinary way takes its place.
class SwitchTimer : public QObject {
    Q_OBJECT
  public:
    explicit SwitchTimer(QObject* parent = nullptr, int intervalMs = 1000) : QObject(parent) {
        timer_.setInterval(intervalMs);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &SwitchTimer::onTimeout);
    }
    bool enabled() const { return timer_.isActive(); }
    void setEnabled(bool on) {
        if (!on) {
            kept_ = false;
        }
        if (on == timer_.isActive()) {
            return;
        }
        if (on) {
            timer_.start();
        } else {
            timer_.stop();
        }
    }
    int interval() const { return timer_.interval(); }
    void setInterval(int ms) { timer_.setInterval(ms); }

    // Holds nest: the timer delivers again once every hold has been released.
    void hold(bool on) { holds_ += on ? 1 : -1; }
    bool held() const { return holds_ > 0; }
    bool tickKept() const { return kept_; }
    // Rises with every tick kept by any timer, so kept ticks can be delivered in the order
    // they fell due.
    uint64_t keptOrder() const { return keptOrder_; }
    void deliverKept() {
        if (!kept_ || held()) {
            return;
        }
        kept_ = false;
        timer_.start();  // a fresh interval from the delivery, as after a blocked thread
        emit tick();
    }

  signals:
    void tick();

  private:
    void onTimeout() {
        if (held()) {
            if (!kept_) {
                kept_ = true;
                keptOrder_ = ++keptCount();
            }
            return;
        }
        kept_ = false;
        emit tick();
    }
    static uint64_t& keptCount() {
        static uint64_t count = 0;  // GUI thread only, like the timers
        return count;
    }

    QTimer timer_;
    int holds_ = 0;
    bool kept_ = false;
    uint64_t keptOrder_ = 0;
};

}  // namespace orvr
