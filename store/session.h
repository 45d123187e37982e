#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "link/errors.h"
#include "store/measurement.h"

namespace orvr {

class SessionDb;

// A session file that cannot be opened, read or written. The text is the English message;
// textId (a lang/texts.h identifier, 0 when none) and argument let the window show it in
// its language: Translate(textId).arg(argument).
class StoreError : public IoError {
  public:
    StoreError(int32_t textId, const QString& argument);
    int32_t textId() const noexcept { return textId_; }
    const QString& argument() const noexcept { return argument_; }

  private:
    int32_t textId_;
    QString argument_;
};

// One measurement of the list and how the window shows it.
struct SessionItem {
    Measurement measurement;
    bool shown = false;   // drawn as an overlay
    uint32_t colour = 0;  // ARGB
    // Whether measurement.curves hold their points. A session with a file lists its
    // measurements without their points (number, unit, short text and axis of each curve
    // are there, points empty) and reads them on demand: see Session::load(). Shown items
    // and the reference are always loaded; a measurement added to a file is not (its
    // points go to the writer and are read back on demand), one added to a session
    // without a file is.
    bool loaded = true;
};

// The measurements of one session file (or of memory only) in the order they were added.
// Lives on one thread (its owner); a writer thread of its own commits every change to the
// file, one transaction per change, in the order made, so no call waits for the disk.
//
// What add() guarantees: on return the measurement is in items() and queued; the writer
// starts once the owner's thread is back in its event loop (or in sync(), flush()) and
// commits it (fully synced, WAL journal) within the time one transaction takes, a few
// milliseconds for a six-curve 17,000-point readout. After sync() has returned it survives
// a crash or SIGKILL of the program. A write that fails (disk full, file or folder not
// writable) keeps this and every later change in memory, emits writeFailed() once and is
// tried again by the next change or by flush(); saveAs() writes them elsewhere.
class Session : public QObject {
    Q_OBJECT

  public:
    // The session file at path: created with its folder when missing. Raises StoreError
    // when the file is not a session file, is damaged, is of a newer schema version or is
    // in use by another program (SQLite's exclusive lock); such a file is never changed.
    // A file or folder that cannot be created yet is no error: the session starts empty,
    // and its first write reports writeFailed().
    static std::unique_ptr<Session> Open(const QString& path);
    // A session without a file.
    static std::unique_ptr<Session> Memory();
    ~Session() override;  // waits for the queued writes (or gives up on a failing file)

    QString path() const;  // empty for Memory()
    const std::vector<SessionItem>& items() const { return items_; }
    const SessionItem* find(int64_t id) const;
    int rowOf(int64_t id) const;  // -1 when unknown
    // The id the next added measurement gets.
    int64_t nextId() const { return nextId_; }
    int64_t referenceId() const { return referenceId_; }

    // Makes sure the item's curves hold their points, reading them from the file (or from
    // a write still queued) on first use. They stay until the next add() or until the item
    // is neither shown nor the reference any more: a pointer from load() or find() is good
    // until then. nullptr for an unknown id; StoreError when the file cannot be read.
    const SessionItem* load(int64_t id);

    // A verdict still being made when the measurement is added (a limits check on the
    // other core): asked for as the measurement is written, so that it is stored in the
    // same transaction. It may be asked on any thread and more than once, gives the same
    // text each time, and does not throw.
    using Verdict = std::function<QString()>;
    // Appends m (its id is assigned here) and returns the id at once. With a file, the
    // points are moved to the writer, not copied; items() lists the measurement without
    // them. Points loaded for items neither shown nor the reference are dropped here. A
    // verdict given replaces m's: items() shows it once the writer has it, by sync() at the
    // latest (asked for there when a failing file holds the write up); without a file it is
    // asked for here.
    int64_t add(Measurement m, Verdict verdict = {});
    void rename(int64_t id, const QString& name);
    void setNotes(int64_t id, const QString& notes);
    void setVerdict(int64_t id, const QString& verdict);
    void setShown(int64_t id, bool shown);  // loads the curves when shown
    void setColour(int64_t id, uint32_t argb);
    void setReference(int64_t id);  // 0 clears; loads the reference's curves
    void remove(int64_t id);

    // Whether changes are not yet in the file (queued, or waiting after a failure).
    bool pendingWrites() const;
    // Tries the waiting writes again and waits for them; true when all are written.
    bool flush();
    // Waits until every queued write is done or has failed.
    void sync();
    // A consistent copy of the session, with every change made so far (also those the own
    // file could not take), at path; the session stays on its own file. Raises StoreError
    // when path cannot be written or is this session's own file.
    void saveAs(const QString& path) const;

  signals:
    // Rows change: for the list model (before and after, as Qt's models need them).
    void aboutToInsert(int row);
    void inserted(int row);
    void aboutToRemove(int row);
    void removed(int row);
    void changed(int row);  // name, notes, verdict, shown, colour or reference mark
    void referenceChanged(int64_t id);
    // After any change of items() or the reference.
    void itemsChanged();
    // The first failed write of a streak (the message names the file); on the owner's
    // thread.
    void writeFailed(const QString& message);

  private:
    struct Writer;
    using Write = std::function<void(SessionDb&)>;
    Session();
    SessionItem* item(int64_t id);
    void queue(Write write);
    void edit(int64_t id, const std::function<void(SessionItem&)>& change, Write write);
    void loadPoints(SessionItem& item);
    // A verdict the writer stored with the measurement, into items().
    void showVerdict(int64_t id, const QString& verdict);
    // Drops the points of items the file holds that are neither shown nor the reference.
    void dropUnused();

    std::vector<SessionItem> items_;
    // Measurements added to the file whose insert is still queued (or failed and waits):
    // the writer's copy is the only one of their points, read here until it is written.
    std::map<int64_t, std::weak_ptr<const SessionItem>> unwritten_;
    // Verdicts given to add() that items() does not show yet; setVerdict() drops one.
    std::map<int64_t, Verdict> unshownVerdicts_;
    int64_t referenceId_ = 0;
    int64_t nextId_ = 1;
    bool kickPending_ = false;  // the writer's wake-up is queued on the owner's thread
    std::unique_ptr<Writer> writer_;
};

// The default session: $XDG_DATA_HOME/OrvR/session.orvr; an XDG_DATA_HOME that is empty or
// relative counts as unset, then ~/.local/share.
QString DefaultSessionPath();
// "New session": folder/session-2026-12-10_14-03-27.orvr for the local date and time.
QString NewSessionPath(const QDateTime& local, const QString& folder);

}  // namespace orvr
