// The session file: what is recorded comes back bit for bit, a file that is not ours is
// never touched, a second program is told the file is in use, a failing write keeps the
// measurements and writes them later, and a recorded measurement survives SIGKILL.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "lang/texts.h"
#include "store/measurementmodel.h"
#include "store/session.h"

using namespace orvr;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every awkward double: signed zero, a denormal, the extremes, nan with a payload, inf.
Measurement awkwardMeasurement(int points = 50) {
    // At least eight points are needed because indices 1 through 6 and the last one are each
    // overwritten below; with eight, index 7 is the last and stays separate from index 6, so
    // awkwardMeasurement(3) still yields eight points per channel.
    points = std::max(points, 8);
    Measurement m;
    // Quotes, a semicolon, a comma and a non-ASCII letter in one name, so any quoting or encoding
    // of text on the way to the file and back is exercised.
    m.name = QStringLiteral("Left \"driver\"; 2nd, é");
    m.taken = QDateTime(QDate(2026, 12, 10), QTime(13, 4, 5, 678), Qt::UTC);
    m.address = QStringLiteral("192.168.1.20");
    m.firmware = QStringLiteral("3.14");
    m.modeLine = QStringLiteral("Acoustic 20/20000 Hz");
    m.details.stxEinheit = QStringLiteral("Hz");
    m.details.siMinY1 = -12.5f;
    m.details.siMaxY1 = std::numeric_limits<float>::quiet_NaN();
    m.details.boXLogSkalierung = true;
    // Only entries 0 and 4 of Messdata get values; the others keep their defaults, and
    // compareMeasurements checks the first six entries.
    m.details.Messdata[0].stDataEnheit = QStringLiteral("dB SPL");
    m.details.Messdata[0].stKurztext = QStringLiteral("Mic");
    m.details.Messdata[4].byYAchse = 2;
    // A line break inside the notes must survive as it is.
    m.notes = QStringLiteral("line 1\nline 2");
    m.verdict = QStringLiteral("PASS");
    // Channel numbers 1, 2 and 5 are not contiguous, so the store cannot rebuild them from
    // positions; channel 5 alone uses the second y axis and its own unit.
    for (int number : {1, 2, 5}) {
        ExportChannel ch;
        ch.number = number;
        ch.yUnit = number == 5 ? QStringLiteral("Ohm") : QStringLiteral("dB SPL");
        ch.shortText = QStringLiteral("Ch%1").arg(number);
        ch.yAxis = number == 5 ? 1 : 0;
        for (int i = 0; i < points; ++i) {
            // Frequencies grow by a factor of 1.1 per point, shifted by the channel number so each
            // channel's x values differ; y follows a sine scaled to plus or minus 10.
            ch.points.emplace_back(10.0 * std::pow(1.1, i) + number, std::sin(i * 0.37) * 10);
        }
        ch.points[1] = QPointF(ch.points[1].x(), -0.0);
        ch.points[2] = QPointF(ch.points[2].x(), std::numeric_limits<double>::denorm_min());
        ch.points[3] = QPointF(ch.points[3].x(), kNan);
        ch.points[4] = QPointF(ch.points[4].x(), -kInf);
        ch.points[5] = QPointF(ch.points[4].x(), kInf);  // a repeated frequency
        // A quiet NaN that is not the default bit pattern, so only a byte-exact round trip keeps
        // it.
        ch.points[6] = QPointF(ch.points[6].x(), std::bit_cast<double>(0x7ff8dead0000beefULL));
        ch.points.back() = QPointF(ch.points.back().x(), std::numeric_limits<double>::max());
        // Only channel 2 gets phase values, one per point, with a NaN at index 3; the other
        // channels keep an empty phase vector, and that emptiness must also come back.
        if (number == 2) {
            for (int i = 0; i < points; ++i) {
                ch.phase.push_back(i == 3 ? kNan : -179.5 + i);
            }
        }
        m.curves.push_back(std::move(ch));
    }
    return m;
}

// Compares the raw bytes of both vectors, not values: operator== would reject every NaN and would
// accept -0.0 as equal to +0.0, while memcmp needs the exact payload and sign. Two empty vectors
// are equal without calling memcmp on their possibly null data.
bool sameBits(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(QPointF)) == 0);
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Checks every field the session should keep, but not the id, so expected values built from the
// generator can be compared with what came back. QCOMPARE returns from this helper on the first
// mismatch, and the calling test then fails.
void compareMeasurements(const Measurement& got, const Measurement& want) {
    QCOMPARE(got.name, want.name);
    QCOMPARE(got.taken, want.taken);
    QCOMPARE(got.source, want.source);
    QCOMPARE(got.address, want.address);
    QCOMPARE(got.firmware, want.firmware);
    QCOMPARE(got.modeLine, want.modeLine);
    QCOMPARE(got.filePath, want.filePath);
    QCOMPARE(got.fileFormat, want.fileFormat);
    QCOMPARE(got.notes, want.notes);
    QCOMPARE(got.verdict, want.verdict);
    QCOMPARE(got.details.stxEinheit, want.details.stxEinheit);
    QCOMPARE(got.details.boXLogSkalierung, want.details.boXLogSkalierung);
    // The floats are compared as their bit patterns, because siMaxY1 holds a NaN that a plain
    // float comparison would never call equal.
    QCOMPARE(std::bit_cast<uint32_t>(got.details.siMinY1),
             std::bit_cast<uint32_t>(want.details.siMinY1));
    QCOMPARE(std::bit_cast<uint32_t>(got.details.siMaxY1),
             std::bit_cast<uint32_t>(want.details.siMaxY1));
    for (std::size_t i = 0; i < 6; ++i) {
        QCOMPARE(got.details.Messdata[i].stDataEnheit, want.details.Messdata[i].stDataEnheit);
        QCOMPARE(got.details.Messdata[i].stKurztext, want.details.Messdata[i].stKurztext);
        QCOMPARE(got.details.Messdata[i].byYAchse, want.details.Messdata[i].byYAchse);
    }
    QCOMPARE(got.curves.size(), want.curves.size());
    for (std::size_t i = 0; i < got.curves.size(); ++i) {
        QCOMPARE(got.curves[i].number, want.curves[i].number);
        QCOMPARE(got.curves[i].yUnit, want.curves[i].yUnit);
        QCOMPARE(got.curves[i].shortText, want.curves[i].shortText);
        QCOMPARE(got.curves[i].yAxis, want.curves[i].yAxis);
        QVERIFY(sameBits(got.curves[i].points, want.curves[i].points));
        QVERIFY(sameBits(got.curves[i].phase, want.curves[i].phase));
    }
}

// A path that cannot be opened hashes to an empty array, before and after alike, so the comparison
// in refusedFilesStayUntouched then only shows that it still cannot be opened.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A plain SQLite file made by hand: another program's database, or one of ours from a
// newer version.
void makeSqliteFile(const QString& path, const QStringList& statements) {
    {
        // The database handle lives in the inner scope so that it is destroyed before
        // removeDatabase runs; Qt warns when a connection is removed while a handle still uses it.
        // The fixed connection name allows only one such fixture at a time.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString& s : statements) {
            QVERIFY2(q.exec(s), qPrintable(s));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

// Returns the text id of the StoreError that Session::Open throws, or 0 when the open succeeds;
// the session opened in that case is a temporary and is released at the end of the statement.
int32_t openError(const QString& path) {
    try {
        Session::Open(path);
    } catch (const StoreError& e) {
        return e.textId();
    }
    return 0;
}

}  // namespace

class StoreSession : public QObject {
    Q_OBJECT

  private slots:
    // Each field set through the session API must be read back exactly after the file is closed
    // and opened again, and so must the reference, the shown flag and the colour.
    void roundTripBitForBit() {
        QTemporaryDir dir;
        // The subfolders do not exist yet, so opening here also shows that Open creates them.
        const QString path = dir.filePath(QStringLiteral("sub/folder/s.orvr"));
        const Measurement want = awkwardMeasurement();
        Measurement fromFile = awkwardMeasurement(8);
        fromFile.source = MeasurementSource::File;
        fromFile.filePath = QStringLiteral("/tmp/x.frd");
        fromFile.fileFormat = QStringLiteral("frd");
        int64_t first = 0;
        int64_t second = 0;
        int64_t third = 0;
        {
            auto s = Session::Open(path);
            first = s->add(want);
            second = s->add(fromFile);
            // Ten points per channel; this measurement exists only so that it can be removed.
            third = s->add(awkwardMeasurement(3 + 7));
            QVERIFY(first > 0 && second > first && third > second);
            s->rename(second, QStringLiteral("renamed"));
            s->setNotes(second, QStringLiteral("n"));
            s->setVerdict(second, QStringLiteral("FAIL 3"));
            s->setShown(second, true);
            s->setColour(second, 0x80ff0010u);
            s->setReference(first);
            s->remove(third);
            // After sync() nothing may be left waiting, so everything above is in the file before
            // it is closed.
            s->sync();
            QVERIFY(!s->pendingWrites());
        }
        auto s = Session::Open(path);
        QCOMPARE(s->items().size(), std::size_t(2));
        QCOMPARE(s->referenceId(), first);
        // The shown one and the reference are loaded at open, so they can be drawn.
        QVERIFY(s->find(first)->loaded);
        QVERIFY(s->find(second)->loaded && s->find(second)->shown);
        QCOMPARE(s->find(second)->colour, 0x80ff0010u);
        compareMeasurements(s->find(first)->measurement, [&] {
            Measurement m = want;
            m.id = first;
            return m;
        }());
        // The expected value for the second measurement is the file-sourced input with the three
        // edits applied; the shown flag and colour are checked on the SessionItem instead.
        Measurement changed = fromFile;
        changed.name = QStringLiteral("renamed");
        changed.notes = QStringLiteral("n");
        changed.verdict = QStringLiteral("FAIL 3");
        compareMeasurements(s->find(second)->measurement, changed);
        QVERIFY(!s->find(third));
        // New ids follow the highest ever given, so a removed id is not reused by the list.
        QVERIFY(s->add(Measurement{}) > second);
    }

    // After a reopen, measurements that are neither shown nor the reference are listed with their
    // curve headers but without points, and load() reads the points on demand.
    void pointsReadOnDemand() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.orvr"));
        const Measurement want = awkwardMeasurement();
        int64_t id = 0;
        {
            auto s = Session::Open(path);
            id = s->add(want);
        }
        auto s = Session::Open(path);
        const SessionItem* listed = s->find(id);
        // Three curves with their channel numbers are present even though no points were read.
        QVERIFY(listed && !listed->loaded);
        QCOMPARE(listed->measurement.curves.size(), std::size_t(3));
        QVERIFY(listed->measurement.curves[0].points.empty());
        QCOMPARE(listed->measurement.curves[2].number, 5);
        const SessionItem* loaded = s->load(id);
        QVERIFY(loaded->loaded);
        compareMeasurements(loaded->measurement, want);
        // Only one id was ever given in this file, so id + 100 names nothing and load() returns
        // null.
        QVERIFY(!s->load(id + 100));
    }

    // A verdict still being made when the measurement is added is asked for by the writer
    // and stored with it; the list shows it by sync(). Without a file it is asked at once.
    void verdictGoesInWithTheMeasurement() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.orvr"));
        Measurement m = awkwardMeasurement(20);
        m.verdict = QStringLiteral("stale");
        // asked counts the calls of the verdict callback, and onOwner records whether any call ran
        // on the test's own thread; both are atomics because with a file the callback runs on
        // another thread.
        std::atomic<int> asked{0};
        std::atomic<bool> onOwner{false};
        const QThread* owner = QThread::currentThread();
        const Session::Verdict verdict = [&] {
            ++asked;
            onOwner = onOwner || QThread::currentThread() == owner;
            return QStringLiteral("FAIL Ch1 4.2 kHz +1.3 dB");
        };
        int64_t id = 0;
        int64_t overruled = 0;
        {
            auto s = Session::Open(path);
            // The stale verdict set on m must be replaced by the callback's result.
            id = s->add(m, verdict);
            // A verdict set before the writer's arrives is not undone by it.
            overruled = s->add(m, verdict);
            s->setVerdict(overruled, QStringLiteral("PASS by hand"));
            s->sync();
            QCOMPARE(s->find(id)->measurement.verdict, QStringLiteral("FAIL Ch1 4.2 kHz +1.3 dB"));
            QCOMPARE(s->find(overruled)->measurement.verdict, QStringLiteral("PASS by hand"));
            // At least one call, and none on the owner thread: with a file, the verdict is
            // computed by the writer, not inside add().
            QVERIFY(asked >= 1 && !onOwner);
        }
        auto reopened = Session::Open(path);
        Measurement want = m;
        want.id = id;
        want.verdict = QStringLiteral("FAIL Ch1 4.2 kHz +1.3 dB");
        compareMeasurements(reopened->load(id)->measurement, want);
        QCOMPARE(reopened->find(overruled)->measurement.verdict, QStringLiteral("PASS by hand"));

        // Without a file there is no writer, so add() calls the verdict exactly once before it
        // returns and the result is visible at once.
        auto memory = Session::Memory();
        asked = 0;
        const int64_t kept = memory->add(m, verdict);
        QCOMPARE(asked.load(), 1);
        QCOMPARE(memory->find(kept)->measurement.verdict,
                 QStringLiteral("FAIL Ch1 4.2 kHz +1.3 dB"));
    }

    // Each row names a kind of file that Open must refuse and the text id it must report for it.
    void refusedFilesStayUntouched_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("textId");
        QTest::newRow("text") << QByteArray("text") << int(text::SessionNotSession);
        QTest::newRow("short") << QByteArray("short") << int(text::SessionNotSession);
        QTest::newRow("other database") << QByteArray("other") << int(text::SessionNotSession);
        QTest::newRow("newer") << QByteArray("newer") << int(text::SessionNewer);
        QTest::newRow("damaged") << QByteArray("damaged") << int(text::SessionDamaged);
        QTest::newRow("folder") << QByteArray("folder") << int(text::SessionNotSession);
        // The list reads well, but the points of a shown measurement do not.
        QTest::newRow("shown points damaged")
            << QByteArray("shown damaged") << int(text::SessionDamaged);
    }
    void refusedFilesStayUntouched() {
        QFETCH(QByteArray, kind);
        QFETCH(int, textId);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.orvr"));
        // "text" is 4096 bytes of 'x'; "short" is only the 16-byte SQLite header string with
        // nothing after it.
        if (kind == "text" || kind == "short") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kind == "text" ? QByteArray(4096, 'x') : QByteArray("SQLite format 3\0", 16));
        } else if (kind == "other") {
            makeSqliteFile(path, {QStringLiteral("CREATE TABLE t (a)"),
                                  QStringLiteral("INSERT INTO t VALUES (1)")});
        } else if (kind == "newer") {
            {
                auto s = Session::Open(path);
                s->add(awkwardMeasurement(5));
            }
            // A real session whose user_version is then raised, so the file looks like one written
            // by a newer schema.
            makeSqliteFile(path, {QStringLiteral("PRAGMA user_version=2")});
        } else if (kind == "damaged") {
            {
                // Three measurements of 2000 points each make the file larger than 8192 bytes, so
                // bytes remain past the first 4096 to overwrite.
                auto s = Session::Open(path);
                for (int i = 0; i < 3; ++i) {
                    s->add(awkwardMeasurement(2000));
                }
            }
            // The header kept, the pages after the first overwritten.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // If the file were smaller, overwriting from 4096 on would damage too little for the
            // test to mean anything.
            QVERIFY(f.size() > 8192);
            f.seek(4096);
            f.write(QByteArray(int(f.size() - 4096), char(0xA5)));
        } else if (kind == "shown damaged") {
            {
                auto s = Session::Open(path);
                // A large measurement marked as shown; its points are read at open, so damage to
                // them must be found by Open itself and not by a later load.
                s->setShown(s->add(awkwardMeasurement(4000)), true);
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 5 * 4096);
            // Only the last three 4096-byte blocks are overwritten, so the list near the start of
            // the file still reads while the points of the shown measurement do not.
            f.seek(f.size() - 3 * 4096);
            f.write(QByteArray(3 * 4096, char(0xA5)));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        }
        // The file's hash and the folder's file list are taken before the refused open, so neither
        // a changed byte nor a file left beside it, such as a journal, goes unnoticed.
        const QByteArray before = fileHash(path);
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(openError(path), textId);
        QCOMPARE(fileHash(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
    }

    void olderSchemaIsRead() {
        // Version 1 is the first: an empty database (version 0, no tables) becomes a session.
        QTemporaryDir dir;
        // A valid SQLite file with version 0 and no tables must be taken up as a new session, not
        // refused as another program's database.
        const QString path = dir.filePath(QStringLiteral("empty.orvr"));
        makeSqliteFile(path, {QStringLiteral("PRAGMA user_version=0")});
        auto s = Session::Open(path);
        QVERIFY(s->items().empty());
        s->add(awkwardMeasurement(4));
        s->sync();
        QVERIFY(!s->pendingWrites());
    }

    // While one session holds the file, both a second open in this process and an open from a
    // child process are refused with SessionInUse.
    void secondOpenerIsToldInUse() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.orvr"));
        auto first = Session::Open(path);
        first->add(awkwardMeasurement(4));
        first->sync();
        QCOMPARE(openError(path), int(text::SessionInUse));
        // In another program, too.
        QProcess child;
        child.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ORVR_STORE_CHILD"), QStringLiteral("open"));
            return env;
        }());
        // The child is this same test binary; main() sees ORVR_STORE_CHILD=open and prints only
        // the text id that openError returns.
        child.start(QCoreApplication::applicationFilePath(), {path});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray::number(text::SessionInUse));
        // Once the first session is released, the file can be opened again and still holds the one
        // measurement.
        first.reset();
        auto second = Session::Open(path);
        QCOMPARE(second->items().size(), std::size_t(1));
    }

    // While the file cannot be written, measurements stay in memory, failure is reported once per
    // streak, and everything is written when writing works again.
    void failedWritesWaitAndFlushLater() {
        QTemporaryDir dir;
        // A file where the session's folder should be: nothing can be created there.
        const QString blocker = dir.filePath(QStringLiteral("blocked"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        const QString path = blocker + QStringLiteral("/OrvR/session.orvr");
        // Open does not throw although the folder cannot be created; the failure only shows when
        // the writes are tried.
        auto s = Session::Open(path);
        QSignalSpy failed(s.get(), &Session::writeFailed);
        const int64_t first = s->add(awkwardMeasurement(30));
        s->sync();
        QCOMPARE(failed.count(), 1);
        // The signal's first argument is a message, and it must name the session's path.
        QVERIFY(failed.at(0).at(0).toString().contains(path));
        // Not written: its points stay in memory, and still after the next add drops the
        // loaded ones.
        compareMeasurements(s->load(first)->measurement, awkwardMeasurement(30));
        // Its verdict is shown all the same, and written with it later.
        const int64_t second =
            s->add(awkwardMeasurement(40), [] { return QStringLiteral("PASS Ch1"); });
        s->rename(first, QStringLiteral("first"));
        s->sync();
        QCOMPARE(s->find(second)->measurement.verdict, QStringLiteral("PASS Ch1"));
        // The second add, the rename and the second sync all fail too, but they belong to the same
        // streak of failures, so no second signal is sent.
        QCOMPARE(failed.count(), 1);  // once per streak
        QVERIFY(s->pendingWrites());
        QCOMPARE(s->items().size(), std::size_t(2));
        // flush() reports false while the blocker is still there, and adds no signal of its own.
        QVERIFY(!s->flush());
        QCOMPARE(failed.count(), 1);

        // Saved elsewhere while the own file cannot be written: everything is in the copy.
        const QString copy = dir.filePath(QStringLiteral("copy.orvr"));
        // saveAs must copy the measurements that are still waiting in memory, including the rename
        // and the verdict from the callback.
        s->saveAs(copy);
        {
            auto c = Session::Open(copy);
            QCOMPARE(c->items().size(), std::size_t(2));
            QCOMPARE(c->find(first)->measurement.name, QStringLiteral("first"));
            Measurement judged = awkwardMeasurement(40);
            judged.verdict = QStringLiteral("PASS Ch1");
            compareMeasurements(c->load(second)->measurement, judged);
        }

        // With the blocker gone, the folder can be created, so the waiting writes go through on
        // the next flush().
        QVERIFY(QFile::remove(blocker));
        QVERIFY(s->flush());
        QVERIFY(!s->pendingWrites());
        s->add(awkwardMeasurement(5));
        s->sync();
        // A successful flush ends the streak; later writes that succeed send no signal.
        QCOMPARE(failed.count(), 1);
        s.reset();
        auto reopened = Session::Open(path);
        QCOMPARE(reopened->items().size(), std::size_t(3));
        QCOMPARE(reopened->find(first)->measurement.name, QStringLiteral("first"));
        QCOMPARE(reopened->find(second)->measurement.verdict, QStringLiteral("PASS Ch1"));
    }

    // With a file, points are kept in memory only for measurements that are shown, are the
    // reference, or are not written yet; every other measurement is listed without points and read
    // again by load().
    void pointsStayOnlyWhereDrawnOrUnwritten() {
        QTemporaryDir dir;
        auto s = Session::Open(dir.filePath(QStringLiteral("s.orvr")));
        const Measurement want = awkwardMeasurement(40);
        const int64_t a = s->add(want);
        // Listed at once without its points; read before the write is done, and after.
        QVERIFY(!s->find(a)->loaded);
        QCOMPARE(s->find(a)->measurement.curves.size(), want.curves.size());
        QVERIFY(s->find(a)->measurement.curves[1].points.empty());
        // The write may not be finished here, so load() must also serve points that are only
        // waiting to be written.
        compareMeasurements(s->load(a)->measurement, want);
        s->sync();
        // The next add drops points that earlier loads kept, so a's points and phase are gone
        // again but can still be read back.
        const int64_t b = s->add(want);
        QVERIFY(!s->find(a)->loaded);
        QVERIFY(s->find(a)->measurement.curves[1].points.empty());
        QVERIFY(s->find(a)->measurement.curves[1].phase.empty());
        compareMeasurements(s->load(a)->measurement, want);

        // What is drawn keeps its points; what stops being drawn lets them go.
        s->setShown(a, true);
        s->setReference(b);
        s->sync();
        s->add(want);
        QVERIFY(s->find(a)->loaded && s->find(b)->loaded);
        compareMeasurements(s->find(a)->measurement, want);
        compareMeasurements(s->find(b)->measurement, want);
        // Taking a measurement off the display drops its points at once, without waiting for
        // another add.
        s->setShown(a, false);
        QVERIFY(!s->find(a)->loaded);
        s->setShown(b, true);
        // Reference 0 clears the reference; b still keeps its points because it is shown, and
        // loses them only when it is hidden too.
        s->setReference(0);
        QVERIFY(s->find(b)->loaded);
        s->setShown(b, false);
        QVERIFY(!s->find(b)->loaded);
        compareMeasurements(s->load(b)->measurement, want);

        // Without a file the list holds the only copy.
        auto m = Session::Memory();
        const int64_t id = m->add(want);
        m->add(want);
        m->setShown(id, true);
        m->setShown(id, false);
        QVERIFY(m->find(id)->loaded);
        compareMeasurements(m->find(id)->measurement, want);
    }

    // saveAs writes a full copy under a new path while the session keeps working on its own file,
    // and saving over the session's own file is refused.
    void saveAsCopiesAndStaysOnItsFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.orvr"));
        const QString copy = dir.filePath(QStringLiteral("other/copy.orvr"));
        int64_t unloadedId = 0;
        {
            auto s = Session::Open(path);
            // Added in an earlier open and neither shown nor the reference, so its points exist
            // only in the file when saveAs runs.
            unloadedId = s->add(awkwardMeasurement(100));
        }
        auto s = Session::Open(path);
        const int64_t reference = s->add(awkwardMeasurement(20));
        s->setReference(reference);
        s->saveAs(copy);
        // Added after the copy, so it is in the session's file only, and the copy holds two items.
        s->add(awkwardMeasurement(5));  // after the copy: only in the current file
        try {
            s->saveAs(path);
            QFAIL("saved over itself");
        } catch (const StoreError& e) {
            QCOMPARE(e.textId(), int32_t(text::SessionSaveAsSelf));
        }
        // The refused saveAs leaves the session on its original file, reported as an absolute
        // path.
        QCOMPARE(s->path(), QFileInfo(path).absoluteFilePath());
        s->sync();
        // The original session is still open here; the copy is a different file, so opening it is
        // not refused as in use.
        auto c = Session::Open(copy);
        QCOMPARE(c->items().size(), std::size_t(2));
        QCOMPARE(c->referenceId(), reference);
        compareMeasurements(c->load(unloadedId)->measurement, awkwardMeasurement(100));

        // A memory session has nothing but the list to copy.
        auto m = Session::Memory();
        const int64_t id = m->add(awkwardMeasurement(9));
        m->setReference(id);
        const QString memCopy = dir.filePath(QStringLiteral("mem.orvr"));
        m->saveAs(memCopy);
        auto mc = Session::Open(memCopy);
        QCOMPARE(mc->referenceId(), id);
        // find() suffices here without load(), because the reference's points are read when the
        // copy is opened.
        compareMeasurements(mc->find(id)->measurement, awkwardMeasurement(9));
    }

    // A measurement whose add() and sync() have returned must be in the file even if the process
    // is killed before it closes the session.
    void survivesSigkillAfterAdd() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.orvr"));
        QProcess child;
        child.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // In main(), ORVR_STORE_CHILD=add makes the child add awkwardMeasurement(), sync,
            // print "added" and sleep forever.
            env.insert(QStringLiteral("ORVR_STORE_CHILD"), QStringLiteral("add"));
            return env;
        }());
        child.start(QCoreApplication::applicationFilePath(), {path});
        QVERIFY(child.waitForStarted());
        // The child says "added" once add() and sync() returned, then sleeps.
        while (!child.readAllStandardOutput().contains("added")) {
            QVERIFY(child.waitForReadyRead(30000));
        }
        child.kill();  // SIGKILL
        QVERIFY(child.waitForFinished());
        // CrashExit shows that the child was killed and did not exit on its own, so it never
        // closed the session.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        auto s = Session::Open(path);
        QCOMPARE(s->items().size(), std::size_t(1));
        compareMeasurements(s->load(s->items()[0].measurement.id)->measurement,
                            awkwardMeasurement());
    }

    // An absolute XDG_DATA_HOME is used as the data folder; an empty or relative value falls back
    // to .local/share under the home folder.
    void defaultAndNewPaths_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath() + QStringLiteral("/.local/share/OrvR/session.orvr");
        QTest::newRow("absolute") << QByteArray("/data/x")
                                  << QStringLiteral("/data/x/OrvR/session.orvr");
        QTest::newRow("empty") << QByteArray("") << home;
        QTest::newRow("relative") << QByteArray("rel/dir") << home;
    }
    void defaultAndNewPaths() {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", xdg);
        // XDG_DATA_HOME is restored before the QCOMPAREs, so a failing row does not leave it
        // changed for the rows after it.
        const QString got = DefaultSessionPath();
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(got, expected);
        // The new path is the given folder plus "session-", the date and time as
        // year-month-day_hour-minute-second, and ".orvr".
        QCOMPARE(NewSessionPath(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), QStringLiteral("/f")),
                 QStringLiteral("/f/session-2026-03-04_05-06-07.orvr"));
    }

    // The list model tracks the session's adds, edits, reference and removals, and writes edits
    // made through it back to the session.
    void listModelFollowsTheSession() {
        auto s = Session::Memory();
        MeasurementListModel model(s.get(), QLocale::c());
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        Measurement m = awkwardMeasurement(3);
        const int64_t a = s->add(m);
        const int64_t b = s->add(m);
        // The model is created before the adds and sees one rowsInserted per add; rows follow the
        // order of adding, so row 1 is b.
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1, MeasurementListModel::Channels)).toString(),
                 QStringLiteral("1, 2, 5"));
        QCOMPARE(model.data(model.index(1, 0), MeasurementListModel::IdRole).toLongLong(), b);
        QVERIFY(model.flags(model.index(0, MeasurementListModel::Name)) & Qt::ItemIsEditable);
        // Checking the Show column through CheckStateRole sets the shown flag on the session item.
        QVERIFY(model.setData(model.index(0, MeasurementListModel::Show), Qt::Checked,
                              Qt::CheckStateRole));
        QVERIFY(s->find(a)->shown);
        QVERIFY(model.setData(model.index(0, MeasurementListModel::Notes), QStringLiteral("x")));
        QCOMPARE(s->find(a)->measurement.notes, QStringLiteral("x"));
        s->setReference(b);
        // ReferenceRole is true on b's row only, after the reference was set on the session and
        // not through the model.
        QVERIFY(model.data(model.index(1, 0), MeasurementListModel::ReferenceRole).toBool());
        QVERIFY(!model.data(model.index(0, 0), MeasurementListModel::ReferenceRole).toBool());
        // Removing a from the session removes its row, and b moves up to row 0.
        s->remove(a);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 0), MeasurementListModel::IdRole).toLongLong(), b);
    }
};

// The child processes of the tests: one that records and waits to be killed, one that
// tries a file another program holds.
int main(int argc, char** argv) {
    // With ORVR_STORE_CHILD set, this binary acts as one of the child processes and never runs the
    // tests; the session path comes as its first argument.
    QCoreApplication app(argc, argv);
    const QByteArray child = qgetenv("ORVR_STORE_CHILD");
    if (!child.isEmpty()) {
        const QString path = app.arguments().value(1);
        QTextStream out(stdout);
        if (child == "open") {
            // The "open" child prints the text id and exits; 0 would mean the file was opened.
            out << openError(path) << Qt::endl;
            return 0;
        }
        auto s = Session::Open(path);
        s->add(awkwardMeasurement());
        s->sync();
        out << "added" << Qt::endl;
        // The "add" child never returns; the parent test ends it with SIGKILL.
        for (;;) {
            QThread::sleep(10);
        }
    }
    // Without ORVR_STORE_CHILD, the test slots run in order through QTest.
    StoreSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_session.moc"
