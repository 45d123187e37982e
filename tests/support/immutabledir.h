/*
 * Sets the immutable flag on a directory through the FS_IOC_GETFLAGS and FS_IOC_SETFLAGS ioctls on
 * a descriptor opened read-only; lift(), which the destructor calls, clears the flag and closes
 * the descriptor. When opening or either ioctl fails, the constructor keeps errno for why() and
 * set() stays false. A descriptor that did open stays open until lift(). Copying is deleted so
 * that only one object closes it.
 */
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>

namespace orvr::test {

// The immutable flag on a directory, taken off again however the test ends: the
// directory then takes no new entries, not even from root.
class ImmutableDir {
  public:
    explicit ImmutableDir(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        int flags = 0;
        if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
            error_ = errno;
            return;
        }
        // Only the immutable bit is added to the flags just read, so the directory's other
        // attributes stay as they were.
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0) {
            error_ = errno;
            return;
        }
        set_ = true;
    }
    ~ImmutableDir() { lift(); }
    ImmutableDir(const ImmutableDir&) = delete;
    ImmutableDir& operator=(const ImmutableDir&) = delete;

    bool set() const { return set_; }
    QString why() const { return QString::fromLocal8Bit(std::strerror(error_)); }
    void lift() {
        if (set_) {
            int flags = 0;
            if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            set_ = false;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    int error_ = 0;
    bool set_ = false;
};

}  // namespace orvr::test
