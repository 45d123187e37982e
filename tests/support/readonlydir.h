#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orvr::test {

// The immutable flag on a directory, taken off again however the test ends.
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

// A directory this process cannot add entries to: write permission taken away, or, for
// root (whom permissions do not bind), the immutable flag. set() tells whether it worked.
class ReadOnlyDir {
  public:
    explicit ReadOnlyDir(const QString& path) : path_(path) {
        if (::geteuid() != 0) {
            chmodded_ = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            immutable_ = std::make_unique<ImmutableDir>(path);
        }
    }
    ~ReadOnlyDir() { lift(); }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

    bool set() const {
        return (chmodded_ || (immutable_ && immutable_->set())) &&
               ::access(QFile::encodeName(path_).constData(), W_OK) != 0;
    }
    QString why() const {
        return immutable_ ? QStringLiteral("no immutable flag: ") + immutable_->why()
                          : QStringLiteral("permissions do not bind this user");
    }
    void lift() {
        if (immutable_) {
            immutable_->lift();
        }
        if (chmodded_) {
            QFile::setPermissions(
                path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            chmodded_ = false;
        }
    }

  private:
    QString path_;
    bool chmodded_ = false;
    std::unique_ptr<ImmutableDir> immutable_;
};

}  // namespace orvr::test
