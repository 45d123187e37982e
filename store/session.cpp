#include "store/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "lang/texts.h"
#include "store/blob.h"

namespace orvr {

namespace {

// "OrvR" in the database header, so another program's SQLite file is not taken for ours.
constexpr int64_t kApplicationId = 0x4F727652;
constexpr int kSchemaVersion = 1;

const char* const kSchema[] = {
    "CREATE TABLE measurement ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL DEFAULT '',"
    " taken TEXT NOT NULL DEFAULT '',"
    " source TEXT NOT NULL DEFAULT 'instrument',"
    " address TEXT NOT NULL DEFAULT '',"
    " firmware TEXT NOT NULL DEFAULT '',"
    " mode_line TEXT NOT NULL DEFAULT '',"
    " file_path TEXT NOT NULL DEFAULT '',"
    " file_format TEXT NOT NULL DEFAULT '',"
    " details TEXT NOT NULL DEFAULT '{}',"
    " notes TEXT NOT NULL DEFAULT '',"
    " verdict TEXT NOT NULL DEFAULT '',"
    " shown INTEGER NOT NULL DEFAULT 0,"
    " colour INTEGER NOT NULL DEFAULT 0)",
    // The points come last in the row: listing the curves then never reads them.
    "CREATE TABLE curve ("
    " measurement_id INTEGER NOT NULL REFERENCES measurement(id),"
    " channel INTEGER NOT NULL,"
    " y_unit TEXT NOT NULL DEFAULT '',"
    " short_text TEXT NOT NULL DEFAULT '',"
    " y_axis INTEGER NOT NULL DEFAULT 0,"
    " point_count INTEGER NOT NULL,"
    " points BLOB NOT NULL,"
    " phase BLOB,"
    " PRIMARY KEY (measurement_id, channel))",
    "CREATE TABLE session (key TEXT PRIMARY KEY, value TEXT)",
};

std::atomic<int> connectionCount{0};

// Everything of m but the points and phases of its curves.
Measurement withoutPoints(Measurement& m) {
    std::vector<ExportChannel> curves = std::move(m.curves);
    Measurement listed = m;
    for (ExportChannel& ch : curves) {
        std::vector<QPointF> points = std::exchange(ch.points, {});
        std::vector<double> phase = std::exchange(ch.phase, {});
        listed.curves.push_back(ch);
        ch.points = std::move(points);
        ch.phase = std::move(phase);
    }
    m.curves = std::move(curves);
    return listed;
}

struct Listing {
    std::vector<SessionItem> items;
    int64_t reference = 0;
};

// A null QString binds as NULL; the text columns hold "" for nothing.
QString notNull(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

QVariant nullBlob() {
    return QVariant(QMetaType::fromType<QByteArray>());
}

}  // namespace

StoreError::StoreError(int32_t textId, const QString& argument)
    : IoError(text::English(textId).arg(argument)), textId_(textId), argument_(argument) {}

// One connection to a session file, used only on the thread that made it.
class SessionDb {
  public:
    explicit SessionDb(QString path)
        : path_(std::move(path)),
          name_(QStringLiteral("orvr-session-%1").arg(connectionCount.fetch_add(1))) {}
    ~SessionDb() { close(); }
    SessionDb(const SessionDb&) = delete;
    SessionDb& operator=(const SessionDb&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return open_; }

    // Opens and checks the file before anything is written to it, then creates the schema
    // when the file is new. False when a missing file cannot be created; StoreError for a
    // file that is not ours, damaged, newer or in use.
    bool open(Listing* listing);
    // For a write: the file opened (and made) now if that could not be done before.
    void ensureOpen() {
        if (!open_) {
            Listing ignored;
            if (!open(&ignored)) {
                throw StoreError(text::SessionWriteFailed, path_);
            }
        }
    }
    void close() {
        if (!QSqlDatabase::contains(name_)) {
            return;
        }
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
        open_ = false;
    }

    // Copies the journal's pages into the file as far as no reader holds them; a failure
    // leaves them in the journal, which is as safe, for the next try.
    void checkpoint() {
        if (open_) {
            QSqlQuery q(db());
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }
    }

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    QSqlQuery prepare(const QString& sql) const {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            throw StoreError(text::SessionReadFailed, path_);
        }
        return q;
    }
    // One transaction; any failure rolls it back and raises StoreError(failure).
    void transaction(const std::function<void()>& body,
                     int32_t failure = text::SessionWriteFailed) {
        QSqlDatabase d = db();
        if (!d.transaction()) {
            throw StoreError(failure, path_);
        }
        try {
            body();
        } catch (...) {
            d.rollback();
            throw;
        }
        if (!d.commit()) {
            d.rollback();
            throw StoreError(failure, path_);
        }
    }
    void exec(QSqlQuery& q, int32_t failure = text::SessionWriteFailed) const {
        if (!q.exec()) {
            throw StoreError(failure, path_);
        }
    }
    void exec(const QString& sql, int32_t failure = text::SessionWriteFailed) const {
        QSqlQuery q(db());
        if (!q.exec(sql)) {
            throw StoreError(failure, path_);
        }
    }

    void insert(const SessionItem& item) { insert(item, item.measurement.verdict); }
    void insert(const SessionItem& item, const QString& verdict);
    void loadPoints(Measurement& m);

  private:
    static constexpr int32_t kCannotCreate = -1;
    int32_t check(bool existed, Listing* listing, int64_t* tables);
    void list(Listing* listing);

    QString path_;
    QString name_;
    bool open_ = false;
};

bool SessionDb::open(Listing* listing) {
    const QFileInfo info(path_);
    bool existed = info.exists();
    // Only SQLite itself opens the file: closing another descriptor of it would drop the
    // locks this process holds on it.
    if (existed) {
        if (!info.isFile()) {
            throw StoreError(text::SessionNotSession, path_);
        }
        existed = info.size() > 0;  // an empty file is a new session
    } else if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }

    close();
    bool opened = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        d.setDatabaseName(path_);
        // Another program's lock is an answer, not something to wait for.
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        opened = d.open();
    }
    if (!opened) {
        close();
        if (existed) {
            throw StoreError(text::SessionReadFailed, path_);
        }
        return false;
    }
    open_ = true;
    int64_t tables = 0;
    const int32_t refusal = check(existed, listing, &tables);
    if (refusal != 0) {
        close();
        if (refusal == kCannotCreate) {
            return false;
        }
        throw StoreError(refusal, path_);
    }

    try {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // Every commit on disk before it counts: a measurement survives a power cut too.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // The writer moves the journal into the file when idle (checkpoint()), not inside
        // whichever commit crosses SQLite's threshold: that commit would take four times as
        // long, and a readout waits for its commit.
        exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        if (tables == 0) {
            transaction([&] {
                for (const char* sql : kSchema) {
                    exec(QString::fromLatin1(sql));
                }
                exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
                exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
            });
        }
    } catch (const StoreError&) {
        close();
        if (!existed) {
            return false;
        }
        throw;
    }
    return true;
}

// The lock is taken here and kept until the session closes: a second program opening
// the file is told it is in use. Nothing is written while the file is checked. Returns
// the text of a refusal, kCannotCreate, or 0 when the file is a session (or new).
int32_t SessionDb::check(bool existed, Listing* listing, int64_t* tables) {
    QSqlDatabase d = db();
    QSqlQuery q(d);
    auto inUseOr = [&](int32_t id) {
        const QString code = q.lastError().nativeErrorCode();
        if (code == QLatin1String("5") || code == QLatin1String("6")) {
            return int32_t(text::SessionInUse);
        }
        return code == QLatin1String("26") ? int32_t(text::SessionNotSession)
                                           : id;  // not a database
    };
    if (!q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) ||
        !q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        return existed ? inUseOr(text::SessionDamaged) : kCannotCreate;
    }
    int64_t applicationId = 0;
    int64_t version = 0;
    const std::pair<const char*, int64_t*> reads[] = {
        {"PRAGMA application_id", &applicationId},
        {"PRAGMA user_version", &version},
        {"SELECT count(*) FROM sqlite_master", tables},
    };
    int32_t refusal = 0;
    for (const auto& [sql, value] : reads) {
        if (!q.exec(QString::fromLatin1(sql)) || !q.next()) {
            refusal = inUseOr(text::SessionDamaged);
            break;
        }
        *value = q.value(0).toLongLong();
    }
    q.finish();
    if (refusal == 0 && *tables == 0 && existed) {
        // A database without tables becomes a session only when it is nobody's and whole:
        // ours without its tables has lost its schema page.
        if (applicationId == kApplicationId) {
            refusal = text::SessionDamaged;
        } else if (applicationId != 0 || version != 0) {
            refusal = text::SessionNotSession;
        } else if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
                   q.value(0).toString() != QLatin1String("ok")) {
            refusal = text::SessionDamaged;
        }
        q.finish();
    }
    if (refusal == 0 && *tables > 0 && applicationId != kApplicationId) {
        refusal = text::SessionNotSession;
    } else if (refusal == 0 && version > kSchemaVersion) {
        refusal = text::SessionNewer;
    } else if (refusal == 0 && *tables > 0) {
        try {
            list(listing);
            // What is drawn at once is read now, while a damaged file can still be refused
            // untouched.
            for (SessionItem& item : listing->items) {
                if (item.shown || item.measurement.id == listing->reference) {
                    loadPoints(item.measurement);
                    item.loaded = true;
                }
            }
        } catch (const StoreError&) {
            refusal = text::SessionDamaged;
        }
    }
    q.exec(QStringLiteral("ROLLBACK"));
    return refusal;
}

void SessionDb::list(Listing* listing) {
    constexpr int32_t kFail = text::SessionDamaged;
    QSqlQuery q = prepare(
        QStringLiteral("SELECT id, name, taken, source, address, firmware, mode_line, file_path, "
                       "file_format, details, notes, verdict, shown, colour FROM measurement "
                       "ORDER BY id"));
    exec(q, kFail);
    std::vector<SessionItem>& items = listing->items;
    while (q.next()) {
        SessionItem item;
        Measurement& m = item.measurement;
        m.id = q.value(0).toLongLong();
        // The list is found by id in order; a damaged table can give them in any order.
        if (m.id <= 0 || (!items.empty() && m.id <= items.back().measurement.id)) {
            throw StoreError(kFail, path_);
        }
        m.name = q.value(1).toString();
        m.taken = QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs);
        m.source = SourceFromName(q.value(3).toString()).value_or(MeasurementSource::Instrument);
        m.address = q.value(4).toString();
        m.firmware = q.value(5).toString();
        m.modeLine = q.value(6).toString();
        m.filePath = q.value(7).toString();
        m.fileFormat = q.value(8).toString();
        m.details = DetailsFromJson(q.value(9).toString());
        m.notes = q.value(10).toString();
        m.verdict = q.value(11).toString();
        item.shown = q.value(12).toLongLong() != 0;
        item.colour = static_cast<uint32_t>(q.value(13).toLongLong());
        item.loaded = false;
        items.push_back(std::move(item));
    }
    if (q.lastError().isValid()) {
        throw StoreError(kFail, path_);
    }
    QSqlQuery c = prepare(
        QStringLiteral("SELECT measurement_id, channel, y_unit, short_text, y_axis FROM curve "
                       "ORDER BY measurement_id, channel"));
    exec(c, kFail);
    std::size_t at = 0;
    while (c.next()) {
        const int64_t id = c.value(0).toLongLong();
        while (at < items.size() && items[at].measurement.id < id) {
            ++at;
        }
        if (at == items.size() || items[at].measurement.id != id) {
            continue;  // a curve without its measurement
        }
        ExportChannel ch;
        ch.number = c.value(1).toInt();
        ch.yUnit = c.value(2).toString();
        ch.shortText = c.value(3).toString();
        ch.yAxis = c.value(4).toInt();
        items[at].measurement.curves.push_back(std::move(ch));
    }
    QSqlQuery r = prepare(QStringLiteral("SELECT value FROM session WHERE key = 'reference'"));
    exec(r, kFail);
    if (r.next()) {
        listing->reference = r.value(0).toLongLong();
    }
}

void SessionDb::insert(const SessionItem& item, const QString& verdict) {
    const Measurement& m = item.measurement;
    QSqlQuery q = prepare(
        QStringLiteral("INSERT INTO measurement (id, name, taken, source, address, firmware, "
                       "mode_line, file_path, file_format, details, notes, verdict, shown, colour) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(QVariant(qint64(m.id)));
    q.addBindValue(notNull(m.name));
    q.addBindValue(
        notNull(m.taken.isValid() ? m.taken.toUTC().toString(Qt::ISODateWithMs) : QString()));
    q.addBindValue(SourceName(m.source));
    for (const QString* field :
         {&m.address, &m.firmware, &m.modeLine, &m.filePath, &m.fileFormat}) {
        q.addBindValue(notNull(*field));
    }
    q.addBindValue(DetailsJson(m.details));
    q.addBindValue(notNull(m.notes));
    q.addBindValue(notNull(verdict));
    q.addBindValue(item.shown ? 1 : 0);
    q.addBindValue(QVariant::fromValue(qint64(item.colour)));
    exec(q);
    QSqlQuery c = prepare(
        QStringLiteral("INSERT INTO curve (measurement_id, channel, y_unit, short_text, y_axis, "
                       "point_count, points, phase) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const ExportChannel& ch : m.curves) {
        c.addBindValue(QVariant(qint64(m.id)));
        c.addBindValue(ch.number);
        c.addBindValue(notNull(ch.yUnit));
        c.addBindValue(notNull(ch.shortText));
        c.addBindValue(ch.yAxis);
        c.addBindValue(QVariant::fromValue(qint64(ch.points.size())));
        c.addBindValue(PointsBlob(ch.points));
        c.addBindValue(ch.phase.empty() ? nullBlob() : QVariant(DoublesBlob(ch.phase)));
        exec(c);
    }
}

void SessionDb::loadPoints(Measurement& m) {
    if (!open_) {
        throw StoreError(text::SessionReadFailed, path_);
    }
    QSqlQuery q =
        prepare(QStringLiteral("SELECT channel, points, phase FROM curve WHERE measurement_id = ? "
                               "ORDER BY channel"));
    q.addBindValue(QVariant(qint64(m.id)));
    exec(q, text::SessionReadFailed);
    while (q.next()) {
        const int number = q.value(0).toInt();
        auto points = PointsFromBlob(q.value(1).toByteArray());
        auto phase = DoublesFromBlob(q.value(2).toByteArray());
        if (!points || !phase) {
            throw StoreError(text::SessionDamaged, path_);
        }
        for (ExportChannel& ch : m.curves) {
            if (ch.number == number) {
                ch.points = std::move(*points);
                ch.phase =
                    phase->size() == ch.points.size() ? std::move(*phase) : std::vector<double>();
                break;
            }
        }
    }
    if (q.lastError().isValid()) {
        throw StoreError(text::SessionReadFailed, path_);
    }
}

// The thread that owns the session file's connection. Writes run in order, one
// transaction each; a write that fails stays first in line and the queue waits until the
// next change or flush() tries again. Jobs (reading points, saving a copy) go ahead of
// the writes and also run while they wait.
struct Session::Writer {
    struct Job {
        std::function<void(SessionDb&)> run;
        bool done = false;
        std::exception_ptr error;
    };

    Writer(QString filePath, Session* session) : path(std::move(filePath)), owner(session) {
        thread = std::thread([this] {
            yieldOnWake();
            loop();
        });
    }
    ~Writer() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            stalled = false;  // one last try
        }
        wake.notify_all();
        thread.join();
    }

    // Queued, not started: see Session::queue().
    void post(Write write) {
        std::lock_guard lock(mutex);
        writes.push_back(std::move(write));
        stalled = false;
    }

    void run(std::function<void(SessionDb&)> f) {
        Job job{std::move(f), false, nullptr};
        std::unique_lock lock(mutex);
        jobs.push_back(&job);
        wake.notify_all();
        idle.wait(lock, [&] { return job.done; });
        if (job.error) {
            std::rethrow_exception(job.error);
        }
    }

    // Until every write is done or one has failed.
    bool wait(bool retry) {
        std::unique_lock lock(mutex);
        if (retry) {
            stalled = false;
        }
        wake.notify_all();
        idle.wait(lock, [&] { return writes.empty() || stalled; });
        return writes.empty();
    }

    // Woken by a readout's status pause, the writer would take the window's core at once
    // and leave it waiting for milliseconds, the other core idle, on a busy two-core
    // machine. As a batch thread it runs on a free core or once the window sleeps; it
    // keeps its share of the processor all the same.
    static void yieldOnWake() {
#if defined(__linux__)
        sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
#endif
    }

    void loop() {
        SessionDb db(path);
        std::unique_lock lock(mutex);
        int unchecked = 0;  // commits since the last checkpoint
        const auto due = [&] { return stopping || !jobs.empty() || (!writes.empty() && !stalled); };
        const auto checkpoint = [&] {
            lock.unlock();
            db.checkpoint();
            lock.lock();
            unchecked = 0;
        };
        for (;;) {
            // Once the commits have paused for a moment, and not inside the next readout.
            if (unchecked > 0 && !wake.wait_for(lock, kCheckpointWhenIdle, due)) {
                checkpoint();
                continue;
            }
            wake.wait(lock, due);
            if (!jobs.empty()) {
                Job* job = jobs.front();
                jobs.pop_front();
                lock.unlock();
                try {
                    job->run(db);
                } catch (...) {
                    job->error = std::current_exception();
                }
                lock.lock();
                job->done = true;
                idle.notify_all();
                continue;
            }
            if (writes.empty() || stalled) {
                break;  // stopping
            }
            // Run in place, not copied: the write holds the measurement's points. The element
            // stays put while others are queued behind it, and only this thread pops it.
            Write& write = writes.front();
            lock.unlock();
            QString failure;
            try {
                db.ensureOpen();
                db.transaction([&] { write(db); });
            } catch (const Error& e) {
                failure = e.text();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            lock.lock();
            if (failure.isEmpty()) {
                writes.pop_front();
                reported = false;
                ++unchecked;
            } else {
                stalled = true;
                if (!reported) {
                    reported = true;
                    QMetaObject::invokeMethod(
                        owner, [o = owner, failure] { emit o->writeFailed(failure); },
                        Qt::QueuedConnection);
                }
            }
            idle.notify_all();
            if (unchecked >= kCheckpointAfterCommits) {
                checkpoint();  // commits without a pause: the journal stays bounded
            }
        }
    }

    // The journal grows by about 400 pages (1.6 MB) with each long readout. Readouts
    // clicked one after another come about 400 ms apart: the checkpoint waits for a pause
    // longer than that, so it does not slow the next readout down.
    static constexpr auto kCheckpointWhenIdle = std::chrono::milliseconds(1000);
    static constexpr int kCheckpointAfterCommits = 16;

    const QString path;
    Session* const owner;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Write> writes;
    std::deque<Job*> jobs;
    bool stalled = false;
    bool stopping = false;
    bool reported = false;  // the current streak of failures was told
    std::thread thread;
};

Session::Session() = default;

Session::~Session() {
    writer_.reset();
}

std::unique_ptr<Session> Session::Open(const QString& path) {
    std::unique_ptr<Session> s(new Session);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    s->writer_ = std::make_unique<Writer>(absolute, s.get());
    Listing listing;
    s->writer_->run([&](SessionDb& db) { db.open(&listing); });
    s->items_ = std::move(listing.items);
    for (const SessionItem& item : s->items_) {
        s->nextId_ = std::max(s->nextId_, item.measurement.id + 1);
        if (item.measurement.id == listing.reference) {
            s->referenceId_ = listing.reference;
        }
    }
    return s;
}

std::unique_ptr<Session> Session::Memory() {
    std::unique_ptr<Session> s(new Session);
    s->writer_ = std::make_unique<Writer>(QString(), s.get());
    return s;
}

QString Session::path() const {
    return writer_->path;
}

SessionItem* Session::item(int64_t id) {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &items_[static_cast<std::size_t>(row)];
}

const SessionItem* Session::find(int64_t id) const {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &items_[static_cast<std::size_t>(row)];
}

int Session::rowOf(int64_t id) const {
    // Ids ascend with the rows.
    const auto it = std::lower_bound(
        items_.begin(), items_.end(), id,
        [](const SessionItem& item, int64_t value) { return item.measurement.id < value; });
    return it != items_.end() && it->measurement.id == id ? int(it - items_.begin()) : -1;
}

void Session::loadPoints(SessionItem& item) {
    if (item.loaded) {
        return;
    }
    Measurement& m = item.measurement;
    const auto queued = unwritten_.find(m.id);
    if (queued != unwritten_.end()) {
        // Not in the file yet: the writer's copy, which neither side changes, is read.
        if (const std::shared_ptr<const SessionItem> w = queued->second.lock()) {
            for (ExportChannel& ch : m.curves) {
                for (const ExportChannel& from : w->measurement.curves) {
                    if (from.number == ch.number) {
                        ch.points = from.points;
                        ch.phase = from.phase;
                    }
                }
            }
            item.loaded = true;
            return;
        }
        unwritten_.erase(queued);  // written: the writer let go of it
    }
    writer_->run([&](SessionDb& db) { db.loadPoints(m); });
    item.loaded = true;
}

void Session::dropUnused() {
    if (writer_->path.isEmpty()) {
        return;  // without a file the list holds the only copy
    }
    std::erase_if(unwritten_, [](const auto& entry) { return entry.second.expired(); });
    for (SessionItem& item : items_) {
        if (!item.loaded || item.shown || item.measurement.id == referenceId_) {
            continue;
        }
        // Read again from the file, or from the writer's copy while it waits to be written.
        for (ExportChannel& ch : item.measurement.curves) {
            std::vector<QPointF>().swap(ch.points);
            std::vector<double>().swap(ch.phase);
        }
        item.loaded = false;
    }
}

const SessionItem* Session::load(int64_t id) {
    SessionItem* found = item(id);
    if (found) {
        loadPoints(*found);
    }
    return found;
}

void Session::queue(Write write) {
    if (writer_->path.isEmpty()) {
        return;
    }
    writer_->post(std::move(write));
    // The writer is woken once the caller's thread returns to its event loop (a readout's
    // status pause processes events, then sleeps), not here: woken at once, it takes the
    // core from the caller in the middle of the readout on a busy two-core machine.
    // sync(), flush() and the destructor wake it themselves.
    if (!kickPending_) {
        kickPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                kickPending_ = false;
                writer_->wake.notify_all();
            },
            Qt::QueuedConnection);
    }
}

int64_t Session::add(Measurement m, Verdict verdict) {
    dropUnused();
    m.id = nextId_++;
    const int64_t id = m.id;
    const int row = int(items_.size());
    emit aboutToInsert(row);
    if (writer_->path.isEmpty()) {
        if (verdict) {
            m.verdict = verdict();
        }
        items_.push_back(SessionItem{std::move(m), false, 0, true});
    } else {
        // The points move to the writer, which frees them once they are in the file; the
        // list keeps the rest and reads them on demand, as for a session opened from a file.
        SessionItem listed{withoutPoints(m), false, 0, false};
        auto written =
            std::make_shared<const SessionItem>(SessionItem{std::move(m), false, 0, true});
        unwritten_[id] = written;
        items_.push_back(std::move(listed));
        if (verdict) {
            unshownVerdicts_[id] = verdict;
        }
        // A verdict is asked for here, not on the owner's thread: the check runs meanwhile,
        // and the verdict is written with the measurement, not in a transaction of its own.
        queue(
            [written = std::move(written), verdict = std::move(verdict), this, id](SessionDb& db) {
                if (!verdict) {
                    db.insert(*written);
                    return;
                }
                const QString made = verdict();
                db.insert(*written, made);
                QMetaObject::invokeMethod(
                    this, [this, id, made] { showVerdict(id, made); }, Qt::QueuedConnection);
            });
    }
    emit inserted(row);
    emit itemsChanged();
    return id;
}

void Session::edit(int64_t id, const std::function<void(SessionItem&)>& change, Write write) {
    SessionItem* found = item(id);
    if (!found) {
        return;
    }
    change(*found);
    queue(std::move(write));
    emit changed(rowOf(id));
    emit itemsChanged();
}

namespace {

std::function<void(SessionDb&)> updateColumn(int64_t id, const char* column, QVariant value) {
    return [id, column, value](SessionDb& db) {
        QSqlQuery q = db.prepare(QStringLiteral("UPDATE measurement SET %1 = ? WHERE id = ?")
                                     .arg(QLatin1String(column)));
        q.addBindValue(value);
        q.addBindValue(QVariant(qint64(id)));
        db.exec(q);
    };
}

std::function<void(SessionDb&)> setReferenceRow(int64_t id) {
    return [id](SessionDb& db) {
        QSqlQuery q = db.prepare(
            QStringLiteral("INSERT OR REPLACE INTO session (key, value) VALUES ('reference', ?)"));
        q.addBindValue(QString::number(id));
        db.exec(q);
    };
}

}  // namespace

void Session::rename(int64_t id, const QString& name) {
    edit(
        id, [&](SessionItem& i) { i.measurement.name = name; },
        updateColumn(id, "name", notNull(name)));
}

void Session::setNotes(int64_t id, const QString& notes) {
    edit(
        id, [&](SessionItem& i) { i.measurement.notes = notes; },
        updateColumn(id, "notes", notNull(notes)));
}

void Session::setVerdict(int64_t id, const QString& verdict) {
    unshownVerdicts_.erase(id);  // a verdict still being made no longer counts
    edit(
        id, [&](SessionItem& i) { i.measurement.verdict = verdict; },
        updateColumn(id, "verdict", notNull(verdict)));
}

void Session::showVerdict(int64_t id, const QString& verdict) {
    // Only while it is awaited: shown already, or replaced by setVerdict().
    if (unshownVerdicts_.erase(id) == 0) {
        return;
    }
    SessionItem* found = item(id);
    if (found && found->measurement.verdict != verdict) {
        found->measurement.verdict = verdict;
        emit changed(rowOf(id));
        emit itemsChanged();
    }
}

void Session::setShown(int64_t id, bool shown) {
    SessionItem* found = item(id);
    if (!found || found->shown == shown) {
        return;
    }
    if (shown) {
        loadPoints(*found);
    }
    edit(
        id, [&](SessionItem& i) { i.shown = shown; }, updateColumn(id, "shown", shown ? 1 : 0));
    if (!shown) {
        dropUnused();
    }
}

void Session::setColour(int64_t id, uint32_t argb) {
    edit(
        id, [&](SessionItem& i) { i.colour = argb; },
        updateColumn(id, "colour", QVariant::fromValue(qint64(argb))));
}

void Session::setReference(int64_t id) {
    SessionItem* found = id == 0 ? nullptr : item(id);
    if ((id != 0 && !found) || id == referenceId_) {
        return;
    }
    if (found) {
        loadPoints(*found);
    }
    const int oldRow = rowOf(referenceId_);
    referenceId_ = id;
    queue(setReferenceRow(id));
    dropUnused();
    if (oldRow >= 0) {
        emit changed(oldRow);
    }
    if (found) {
        emit changed(rowOf(id));
    }
    emit referenceChanged(id);
    emit itemsChanged();
}

void Session::remove(int64_t id) {
    const int row = rowOf(id);
    if (row < 0) {
        return;
    }
    const bool wasReference = id == referenceId_;
    emit aboutToRemove(row);
    items_.erase(items_.begin() + row);
    unwritten_.erase(id);
    unshownVerdicts_.erase(id);
    if (wasReference) {
        referenceId_ = 0;
    }
    queue([id, wasReference](SessionDb& db) {
        for (const char* sql : {"DELETE FROM curve WHERE measurement_id = ?",
                                "DELETE FROM measurement WHERE id = ?"}) {
            QSqlQuery q = db.prepare(QString::fromLatin1(sql));
            q.addBindValue(QVariant(qint64(id)));
            db.exec(q);
        }
        if (wasReference) {
            setReferenceRow(0)(db);
        }
    });
    emit removed(row);
    if (wasReference) {
        emit referenceChanged(0);
    }
    emit itemsChanged();
}

bool Session::pendingWrites() const {
    std::lock_guard lock(writer_->mutex);
    return !writer_->writes.empty();
}

bool Session::flush() {
    const bool written = writer_->wait(true);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return written;
}

void Session::sync() {
    writer_->wait(false);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Writes held up by a failing file: the list shows the verdict all the same.
    while (!unshownVerdicts_.empty()) {
        const auto& [id, verdict] = *unshownVerdicts_.begin();
        showVerdict(id, verdict());
    }
}

void Session::saveAs(const QString& target) const {
    const QFileInfo to(target);
    if (!path().isEmpty() &&
        (to.absoluteFilePath() == path() ||
         (to.exists() && to.canonicalFilePath() == QFileInfo(path()).canonicalFilePath()))) {
        throw StoreError(text::SessionSaveAsSelf, target);
    }
    const QString part = to.absoluteFilePath() + QStringLiteral(".part");
    auto removePart = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            QFile::remove(part + QLatin1String(suffix));
        }
    };
    removePart();
    if (!QDir().mkpath(to.absolutePath())) {
        throw StoreError(text::SessionSaveAsFailed, target);
    }
    try {
        writer_->run([&](SessionDb& db) {
            std::vector<Write> replay;
            if (db.isOpen()) {
                QSqlQuery q(db.db());
                q.prepare(QStringLiteral("VACUUM INTO ?"));
                q.addBindValue(part);
                if (!q.exec()) {
                    throw StoreError(text::SessionSaveAsFailed, target);
                }
                // What the own file could not take yet.
                std::lock_guard lock(writer_->mutex);
                replay.assign(writer_->writes.begin(), writer_->writes.end());
            } else if (!writer_->path.isEmpty()) {
                // The file could never be opened: every change made is still queued.
                std::lock_guard lock(writer_->mutex);
                replay.assign(writer_->writes.begin(), writer_->writes.end());
            } else {
                // Nothing came from a file: the list in memory is the whole session.
                for (const SessionItem& i : items_) {
                    replay.push_back([copy = i](SessionDb& d) { d.insert(copy); });
                }
                if (referenceId_ != 0) {
                    replay.push_back(setReferenceRow(referenceId_));
                }
            }
            SessionDb copy(part);
            Listing ignored;
            if (!copy.open(&ignored)) {
                throw StoreError(text::SessionSaveAsFailed, target);
            }
            for (const Write& write : replay) {
                copy.transaction([&] { write(copy); }, text::SessionSaveAsFailed);
            }
            copy.close();
        });
    } catch (const StoreError&) {
        removePart();
        throw StoreError(text::SessionSaveAsFailed, target);
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) !=
        0) {
        removePart();
        throw StoreError(text::SessionSaveAsFailed, target);
    }
}

QString DefaultSessionPath() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/OrvR/session.orvr");
}

QString NewSessionPath(const QDateTime& local, const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("session-") +
                                 local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                                 QStringLiteral(".orvr"));
}

}  // namespace orvr
