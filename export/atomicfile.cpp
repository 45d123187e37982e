/*
 * Replaces files so that a reader sees either the old content or the complete new one. A single
 * file goes through QSaveFile. A set goes through POSIX calls in three phases: each new content is
 * written and fsynced to its own temporary beside its target; then each target is kept as a backup
 * and the temporary is renamed over it; and only when every rename succeeded are the backups
 * deleted. A Replacement follows one target through these phases, and putBack reads its backup and
 * done flag to undo them. Every failure ends in IoError naming the path.
 */
#include "export/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>

#include "link/errors.h"

namespace orvr {

namespace {

[[noreturn]] void unableToWrite(const QString& path) {
    throw IoError(QStringLiteral("Unable to write to ") + path);
}

// POSIX calls take the path as local 8-bit bytes, which QFile::encodeName supplies.
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// A name beside the target that nothing else uses.
QByteArray sideName(const QByteArray& target, const char* kind) {
    // The target's name, the kind, then a random 64-bit number in hex; a name already taken gives
    // EEXIST and the callers draw another.
    return target + kind + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write interrupted by a signal is repeated, and a short write advances p and loops for
        // the rest.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written would loop forever, so it fails like any other error.
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The complete content in a new temporary file on disk; empty when that failed.
QByteArray writeTemporary(const QByteArray& target, const QByteArray& bytes) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = sideName(target, ".tmp");
        // O_EXCL never opens an existing file, so a taken name is retried with a fresh one, up to
        // 16 times; the umask still reduces 0666.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        struct stat old {};
        if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
            ::fchmod(fd, old.st_mode & 07777);  // a replaced file keeps its permissions
        }
        // fsync puts the content on disk before it can replace the target; on any failure the
        // temporary is removed so nothing is left beside the target.
        const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        if (::close(fd) != 0 || !ok) {
            ::unlink(name.constData());
            return {};
        }
        return name;
    }
    return {};
}

// One target's progress: temporary is set once its content is written, backup once the earlier
// file is kept, and done once the temporary is renamed over the target.
struct Replacement {
    QByteArray target;
    QByteArray temporary;
    QByteArray backup;  // the earlier file, empty when there was none
    bool done = false;
};

// Keeps the earlier file under another name; a hard link leaves the target in place.
bool keepEarlier(Replacement& r) {
    struct stat st {};
    // No earlier file is allowed: backup stays empty, and putBack then deletes the new file
    // instead of restoring one.
    if (::lstat(r.target.constData(), &st) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(st.st_mode)) {
        return false;  // a folder in the file's place is never moved aside
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = sideName(r.target, ".old");
        // A taken name skips the rename and retries. Any other link failure falls back to renaming
        // the target aside, which leaves it absent until the temporary arrives.
        if (::link(r.target.constData(), name.constData()) == 0 ||
            (errno != EEXIST && ::rename(r.target.constData(), name.constData()) == 0)) {
            r.backup = name;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void putBack(std::vector<Replacement>& all) {
    for (Replacement& r : all) {
        // Done without a backup means the file did not exist before, so the new one is removed.
        // Any backup is renamed back over the target, whether or not the temporary had been
        // renamed yet.
        if (r.done || !r.backup.isEmpty()) {
            if (!r.backup.isEmpty()) {
                ::rename(r.backup.constData(), r.target.constData());
            } else {
                ::unlink(r.target.constData());
            }
        }
        // An entry not yet renamed still owns its temporary.
        if (!r.done) {
            ::unlink(r.temporary.constData());
        }
    }
}

}  // namespace

void WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Never fall back to writing the file in place: a failure must leave it whole.
    file.setDirectWriteFallback(false);
    // commit() renames the finished temporary over the path; a failed open or short write discards
    // it instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        unableToWrite(path);
    }
}

void WriteFilesAtomically(const std::vector<FileContent>& files) {
    if (files.size() == 1) {
        WriteFileAtomically(files.front().path, files.front().bytes);
        return;
    }
    std::vector<Replacement> all;
    all.reserve(files.size());
    for (const FileContent& f : files) {
        Replacement r;
        r.target = encoded(f.path);
        r.temporary = writeTemporary(r.target, f.bytes);
        // writeTemporary has already removed its own file; the temporaries written before it go
        // too, and no target has been touched yet.
        if (r.temporary.isEmpty()) {
            for (const Replacement& written : all) {
                ::unlink(written.temporary.constData());
            }
            unableToWrite(f.path);
        }
        all.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        Replacement& r = all[i];
        // A failure here restores every target replaced so far and removes all temporaries,
        // including those not yet used.
        if (!keepEarlier(r) || ::rename(r.temporary.constData(), r.target.constData()) != 0) {
            putBack(all);
            unableToWrite(files[i].path);
        }
        r.done = true;
    }
    // Backups are deleted only once every target is in place, because putBack needs them until
    // then.
    for (const Replacement& r : all) {
        if (!r.backup.isEmpty()) {
            ::unlink(r.backup.constData());
        }
    }
}

}  // namespace orvr
