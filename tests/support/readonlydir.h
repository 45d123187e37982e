#pragma once

#include <unistd.h>

#include <QFile>
#include <QString>
#include <memory>

#include "support/immutabledir.h"

namespace orvr::test {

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
