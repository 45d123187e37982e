// An installed copy: settings in the user's configuration folder, German texts from the
// data folder, nothing written beside the executable; and the stop signals, which close the
// window as its close button does.
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <csignal>

#include "app/errorreport.h"
#include "app/paths.h"
#include "app/stopsignals.h"
#include "support/formrig.h"
#include "support/readonlydir.h"

using namespace orvr;
using namespace orvr::test;

namespace {

QStringList keysOf(const QByteArray& ini) {
    QStringList keys;
    for (const QByteArray& line : ini.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) {
            keys << QString::fromLatin1(line.left(eq));
        }
    }
    return keys;
}

// The keys of a saved settings file, in the order they must appear.
const QStringList kSixKeys{QStringLiteral("IP"),     QStringLiteral("left"),
                           QStringLiteral("top"),    QStringLiteral("width"),
                           QStringLiteral("height"), QStringLiteral("Style")};

// Everything in the executable's folder except "." and "..". An empty list shows that nothing was
// written beside the executable.
QStringList besideExecutable(const Rig& rig) {
    return QDir(rig.dirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The window of an installed copy over rig: its folder read-only while the window lives.
struct InstalledForm {
    // Builds the window with the settings and language files that FindFileLocations picks for the
    // given configuration and data folders. The folder is made read-only first, so any write
    // beside the executable would fail.
    InstalledForm(Rig& rig, const QString& configHome, const QString& dataDir)
        : readOnly(rig.dirPath()) {
        Environment env = rig.environment();
        const FileLocations files = FindFileLocations(env.exeDir, configHome, dataDir);
        env.settingsFile = files.settingsFile;
        env.languageFile = files.languageFile;
        form = std::make_unique<TForm1>(env);
        // An hour between ticks keeps both timers from firing and talking to the instrument while
        // a test runs.
        form->TimerBusy->setInterval(3600 * 1000);
        form->Timer1->setInterval(3600 * 1000);
    }
    // Declared before form, so it is built first and destroyed last: the folder stays read-only
    // until the window is gone.
    ReadOnlyDir readOnly;
    std::unique_ptr<TForm1> form;
};

}  // namespace

class WindowInstall : public QObject {
    Q_OBJECT
  private slots:
    void installedCopyKeepsItsFilesApart();
    void configFolderThatCannotBeMade();
    void stopSignalClosesAndSaves_data();
    void stopSignalClosesAndSaves();
    void secondSignalEndsAtOnce_data();
    void secondSignalEndsAtOnce();
};

void WindowInstall::installedCopyKeepsItsFilesApart() {
    Rig rig;
    rig.locale = QLocale(QLocale::German, QLocale::Germany);
    QTemporaryDir config;
    QTemporaryDir data;
    // A one-line German file in the data folder that relabels tag 106.
    writeFile(data.filePath(QStringLiteral("DE_orvr.txt")), "106_IP / Verbinden\n");
    const QString ini = config.filePath(QStringLiteral("OrvR/OrvR.ini"));
    {
        InstalledForm installed(rig, config.path(), data.path());
        // Without a read-only folder a write beside the executable would not show, so the test is
        // skipped rather than passed.
        if (!installed.readOnly.set()) {
            QSKIP(qPrintable(QStringLiteral("no read-only folder here: ") +
                             installed.readOnly.why()));
        }
        TForm1& form = *installed.form;
        form.Create();
        form.show();
        QCOMPARE(form.sbSetIP->text(), QStringLiteral("IP / Verbinden"));
        QCOMPARE(rig.dialogs->infos, QStringList{});
        // The configuration folder does not exist yet; only the first save makes it.
        QVERIFY(!QFileInfo::exists(config.filePath(QStringLiteral("OrvR"))));  // made by saving
        form.close();
        QCOMPARE(rig.dialogs->errors, QStringList{});
    }
    // Checked after the block ends, once the window and the read-only guard are gone.
    QCOMPARE(besideExecutable(rig), QStringList{});
    const QByteArray saved = readFile(ini);
    QCOMPARE(keysOf(saved), kSixKeys);
    QVERIFY2(saved.startsWith("[System]\r\nIP=127.0.0.1\r\nleft=1\r\ntop=1\r\n"),
             saved.constData());

    // A second start reads the file back.
    writeFile(
        ini,
        "[System]\r\nIP=127.0.0.9\r\nleft=1\r\ntop=1\r\nwidth=650\r\nheight=350\r\nStyle=1\r\n");
    {
        InstalledForm installed(rig, config.path(), data.path());
        QVERIFY(installed.readOnly.set());
        TForm1& form = *installed.form;
        form.Create();
        QCOMPARE(form.settings().stIPAdress, QStringLiteral("127.0.0.9"));
        QCOMPARE(form.edipOrv->text(), QStringLiteral("127.0.0.9"));
        // Style=1 in the file reads back as the light look.
        QCOMPARE(form.currentLook(), Look::Light);
        form.close();
    }
    const QByteArray again = readFile(ini);
    QCOMPARE(keysOf(again), kSixKeys);
    QVERIFY2(again.contains("IP=127.0.0.9\r\n") && again.contains("Style=1\r\n"),
             again.constData());
    QCOMPARE(besideExecutable(rig), QStringList{});
}

// A file that stands where the configuration folder belongs, so the settings can be neither read
// nor saved there.
void WindowInstall::configFolderThatCannotBeMade() {
    Rig rig;
    QTemporaryDir config;
    writeFile(config.filePath(QStringLiteral("OrvR")), "a file where the folder belongs");
    InstalledForm installed(rig, config.path(), QString());
    if (!installed.readOnly.set()) {
        QSKIP(qPrintable(QStringLiteral("no read-only folder here: ") + installed.readOnly.why()));
    }
    TForm1& form = *installed.form;
    form.Create();
    form.show();
    // Unreadable means the defaults, silently.
    QCOMPARE(form.settings().stIPAdress, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.dialogs->infos, QStringList{});
    form.close();
    // The only error is one report naming the settings path that could not be written, and the
    // window still closes.
    QCOMPARE(rig.dialogs->errors,
             QStringList{ErrorReportText(QStringLiteral("Unable to write to ") +
                                         config.filePath(QStringLiteral("OrvR/OrvR.ini")))});
    QVERIFY(!form.isVisible());
    installed.readOnly.lift();
    QCOMPARE(besideExecutable(rig), QStringList{});
}

void WindowInstall::stopSignalClosesAndSaves_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void WindowInstall::stopSignalClosesAndSaves() {
    QFETCH(int, signo);
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->show();
    form->move(40, 30);
    int stops = 0;
    StopSignals stop([&] {
        ++stops;
        form->close();
    });
    QVERIFY(!StopSignals::received());
    // raise delivers the signal at once to this thread. The handler only records it; the callback
    // waits for the event loop.
    QCOMPARE(::raise(signo), 0);
    QVERIFY(StopSignals::received());
    QCOMPARE(stops, 0);  // nothing runs inside the signal handler
    // QTRY_VERIFY spins the event loop, and the callback then runs once and closes the window.
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(stops, 1);
    const QByteArray saved = readFile(rig.filePath(QStringLiteral("OrvR.ini")));
    QCOMPARE(keysOf(saved), kSixKeys);
    // The position set by move is what gets saved.
    QVERIFY2(saved.contains("left=40\r\ntop=30\r\n"), saved.constData());
}

void WindowInstall::secondSignalEndsAtOnce_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");  // 0: none
    QTest::newRow("one SIGTERM") << SIGTERM << 0;
    QTest::newRow("SIGTERM twice") << SIGTERM << SIGTERM;
    QTest::newRow("SIGINT, then SIGHUP") << SIGINT << SIGHUP;
    QTest::newRow("SIGHUP, then SIGINT") << SIGHUP << SIGINT;
}

void WindowInstall::secondSignalEndsAtOnce() {
    QFETCH(int, first);
    QFETCH(int, second);
#if defined(__SANITIZE_THREAD__)
    QSKIP(
        "the thread sanitizer runs signals through its own handler; in a forked child the "
        "re-raised one does not end it");
#endif
    // Installed before fork, so the child runs with the same handlers.
    StopSignals stop([] {});
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // In the child, a single signal is only recorded and _exit(7) follows. A second signal ends
    // the process at once, killed by that second signal.
    if (child == 0) {
        // Only what is safe after a fork: the handlers come from the parent.
        ::raise(first);
        if (second != 0) {
            ::raise(second);
        }
        ::_exit(7);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // One signal: a normal exit with 7. Two: death by the second signal, whichever of the stop
    // signals it is.
    if (second == 0) {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 7);
    } else {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), second);
    }
}

QTEST_MAIN(WindowInstall)
#include "tst_window_install.moc"
