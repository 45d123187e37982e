// orvctl's session commands against a real session file: read --session records what the
// simulator sent, session list and export give it back, and bad input is told apart.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "sim/server.h"
#include "store/importers.h"
#include "store/session.h"
#include "support/orvctlrun.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// A simulator with 60 points and no busy time, with its own store, home and working folders. run()
// puts the simulator's host and port in front of every command.
struct Instrument {
    Instrument() {
        sim::Options options;
        options.busyMs = 0;
        options.points = 60;
        options.storeDir = store.path().toStdString();
        server = std::make_unique<sim::Server>(options);
        // Port 0 lets the system choose the port, and server->port() reports the one it chose.
        server->listen("127.0.0.1", 0);
    }
    Ran run(const QStringList& args) {
        QStringList all{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QString::number(server->port())};
        all << args;
        // The working folder is the command's current folder, so relative names such as
        // "nothing.orvr" and "text.orvr" resolve inside it.
        return runProgram(besideTest(QStringLiteral("orvctl")), all, isolated(home.path()),
                          work.path());
    }
    QString file(const QString& name) const { return work.filePath(name); }
    QTemporaryDir store;
    QTemporaryDir home;
    QTemporaryDir work;
    // Declared after the folders, so the server is destroyed before the temporary folders are
    // removed.
    std::unique_ptr<sim::Server> server;
};

// Compares the raw bytes of the points, so 0.0 against -0.0 or two NaNs with different bits count
// as different. Empty vectors skip memcmp, whose pointers may then be null.
bool sameBits(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(QPointF)) == 0);
}

}  // namespace

class CliSession : public QObject {
    Q_OBJECT

  private slots:
    void readRecordsAndSessionGivesItBack() {
        Instrument orv;
        // The folders "new/folder" do not exist yet, so this read only exits with 0 if it creates
        // them.
        const QString session = orv.file(QStringLiteral("new/folder/s.orvr"));
        const Ran read = orv.run({"read", "--format", "json", "--session", session});
        QCOMPARE(read.exit, 0);
        QVERIFY2(read.err.contains("recorded as measurement 1"), read.err.constData());
        // The "--session=FILE" spelling is checked too. This second read takes only channel 2, so
        // it becomes item 2 with a single curve.
        QCOMPARE(orv.run({"read", "--channels", "2", QStringLiteral("--session=") + session}).exit,
                 0);

        // The file holds exactly what was written to standard output.
        const QJsonObject json = QJsonDocument::fromJson(read.out).object();
        const QJsonArray channels = json.value(QStringLiteral("channels")).toArray();
        QVERIFY(!channels.isEmpty());
        {
            auto s = Session::Open(session);
            // Two reads into the same file give two items, numbered 1 and 2.
            QCOMPARE(s->items().size(), std::size_t(2));
            const Measurement& m = s->load(1)->measurement;
            QCOMPARE(m.source, MeasurementSource::Instrument);
            QCOMPARE(m.modeLine, json.value(QStringLiteral("mode")).toString());
            QCOMPARE(m.curves.size(), std::size_t(channels.size()));
            for (std::size_t c = 0; c < m.curves.size(); ++c) {
                const QJsonObject ch = channels[qsizetype(c)].toObject();
                QCOMPARE(m.curves[c].number, ch.value(QStringLiteral("channel")).toInt());
                const QJsonArray xs = ch.value(QStringLiteral("x")).toArray();
                QCOMPARE(qsizetype(m.curves[c].points.size()), xs.size());
                for (qsizetype i = 0; i < xs.size(); ++i) {
                    // X values must be equal exactly, not just close, to the numbers printed as
                    // JSON.
                    QCOMPARE(m.curves[c].points[std::size_t(i)].x(), xs[i].toDouble());
                }
            }
            QCOMPARE(s->items()[1].measurement.curves.size(), std::size_t(1));
            QCOMPARE(s->items()[1].measurement.curves[0].number, 2);
        }

        const Ran list = orv.run({"session", "list", session});
        QCOMPARE(list.exit, 0);
        // One row for each of the two measurements. The second row describes measurement 2: its
        // id, a time ending in Z in the third column, the mode line, and "2" in the fifth column.
        const QList<QByteArray> rows = list.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 2);
        const QList<QByteArray> cells = rows[1].split('\t');
        QCOMPARE(cells.size(), 5);
        QCOMPARE(cells[0], QByteArray("2"));
        QVERIFY(cells[2].endsWith('Z'));
        QCOMPARE(cells[3], json.value(QStringLiteral("mode")).toString().toUtf8());
        QCOMPARE(cells[4], QByteArray("2"));

        const Ran listJson = orv.run({"session", "list", session, "--json"});
        QCOMPARE(listJson.exit, 0);
        const QJsonArray items = QJsonDocument::fromJson(listJson.out).array();
        QCOMPARE(items.size(), 2);
        // With --json the same list comes back as an array whose first item is measurement 1, from
        // the instrument.
        QCOMPARE(items[0].toObject().value(QStringLiteral("id")).toInteger(), 1);
        QCOMPARE(items[0].toObject().value(QStringLiteral("source")).toString(),
                 QStringLiteral("instrument"));

        // Exported and imported again: the same points, bit for bit.
        const Ran csv = orv.run({"session", "export", session, "1"});
        QCOMPARE(csv.exit, 0);
        // The exported bytes are parsed again as a CSV file and compared with the stored curves
        // using sameBits.
        const ImportResult back = ImportBytes(csv.out, QStringLiteral("x.csv"));
        auto s = Session::Open(session);
        const Measurement& m = s->load(1)->measurement;
        QCOMPARE(back.measurement.curves.size(), m.curves.size());
        for (std::size_t c = 0; c < m.curves.size(); ++c) {
            QVERIFY(sameBits(back.measurement.curves[c].points, m.curves[c].points));
        }
        // The open session is released before orvctl opens the same file again.
        s.reset();
        const Ran frd = orv.run({"session", "export", session, "2", "--format", "frd", "-o",
                                 orv.file(QStringLiteral("out.frd"))});
        QCOMPARE(frd.exit, 0);
        // For FRD, "-o out.frd" becomes one file per channel: the stem, then "_Ch" and the channel
        // number. Measurement 2 holds only channel 2, so out_Ch2.frd is written.
        QVERIFY(QFile::exists(orv.file(QStringLiteral("out_Ch2.frd"))));
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no subcommand")
            << QStringList{"session"} << 2 << QByteArray("list or export");
        QTest::newRow("unknown subcommand") << QStringList{"session", "drop", "S"} << 2
                                            << QByteArray("unknown session command 'drop'");
        QTest::newRow("missing file") << QStringList{"session", "list", "nothing.orvr"} << 1
                                      << QByteArray("No session file at nothing.orvr");
        QTest::newRow("not a session") << QStringList{"session", "list", "text.orvr"} << 1
                                       << QByteArray("is not an OrvR session file");
        QTest::newRow("unknown id")
            << QStringList{"session", "export", "S", "9"} << 1 << QByteArray("No measurement 9 in");
        QTest::newRow("bad id") << QStringList{"session", "export", "S", "x"} << 2
                                << QByteArray("ID must be");
        QTest::newRow("bad format") << QStringList{"session", "export", "S", "1", "--format", "png"}
                                    << 2 << QByteArray("--format must be");
        QTest::newRow("frd without -o")
            << QStringList{"session", "export", "S", "1", "--format", "frd"} << 2
            << QByteArray("needs -o FILE");
        QTest::newRow("read --session without a file")
            << QStringList{"read", "--session"} << 2 << QByteArray("'--session' needs a value");
    }
    void badInput() {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QByteArray, message);
        Instrument orv;
        const QString session = orv.file(QStringLiteral("s.orvr"));
        // Each row starts from a real session with one measurement, so "S" names an existing file
        // and id 9 is absent.
        QCOMPARE(orv.run({"read", "--session", session}).exit, 0);
        QFile text(orv.file(QStringLiteral("text.orvr")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // 200 'x' bytes: a file that exists but is not a session.
        text.write(QByteArray(200, 'x'));
        text.close();
        // The pattern matches only a whole argument equal to "S", so "--session" and other
        // arguments are left as they are.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^S$")), session);
        const Ran r = orv.run(args);
        QCOMPARE(r.exit, exit);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // On every error the message goes to standard error only.
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CliSession)
#include "tst_cli_session.moc"
