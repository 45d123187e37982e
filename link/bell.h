#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvr {

// An eventfd a worker rings when it has something for the waiting thread: nothing of Qt's
// is handed across threads, so the one hand-over the thread sanitizer has to see is the
// mutex beside it. The waiting side can watch fd() with a socket notifier.
class Bell {
  public:
    Bell() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Bell() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;
    int fd() const { return fd_; }
    void ring() const {
        const uint64_t one = 1;
        while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // Takes the rings so far, so a level-triggered watch quietens until the next one.
    void quieten() const {
        uint64_t count = 0;
        while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }

  private:
    int fd_;
};

}  // namespace orvr
