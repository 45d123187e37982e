#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace orvr {

// SIGTERM, SIGINT and SIGHUP become one call of onStop on the event loop, where it may
// close the window as the window manager would; the handler itself only writes a byte into
// a pipe. A second signal of the three ends the program at once, by that signal. One
// instance at a time; the previous handlers come back when it goes.
class StopSignals : public QObject {
  public:
    explicit StopSignals(std::function<void()> onStop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A signal has arrived (even one the event loop has not handled yet).
    static bool received();

  private:
    void drain();

    std::function<void()> onStop_;
    QSocketNotifier* notifier_ = nullptr;
    bool stopped_ = false;
};

}  // namespace orvr
