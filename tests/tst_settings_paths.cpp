// Where the settings file and the language file are: beside the executable for a copy that
// can write its folder or already holds OrvR.ini there, the user's configuration folder and
// the data folder for an installed one.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/inifile.h"
#include "app/paths.h"
#include "link/errors.h"
#include "support/readonlydir.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// Creates or empties the file and writes one line into it. A failed open is recorded as a test
// failure, but QVERIFY2 only returns from this helper, so the caller carries on.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write("101_Akustisch\n");
}

}  // namespace

// Each private slot runs as one test; a slot ending in _data fills the rows that QFETCH reads in
// the slot of the same name.
class TestPaths : public QObject {
    Q_OBJECT
  private slots:
    void configHome_data();
    void configHome();
    void locations_data();
    void locations();
    void firstSaveMakesTheFolder();
    void folderThatCannotBeMadeFailsTheWrite();
};

// An unset value falls back to the home folder plus /.config. An absolute one is used with its
// trailing slash dropped, so /srv/cfg/ gives /srv/cfg.
void TestPaths::configHome_data() {
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QString() << QStringLiteral("/home/u/.config");
    QTest::newRow("absolute") << QStringLiteral("/srv/cfg/") << QStringLiteral("/srv/cfg");
    // The base directory rules ignore a relative value.
    QTest::newRow("relative") << QStringLiteral("cfg") << QStringLiteral("/home/u/.config");
}

void TestPaths::configHome() {
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    QCOMPARE(ConfigHome(xdg, QStringLiteral("/home/u")), expected);
}

// Where DE_orvr.txt is put: nowhere, beside the executable, in the data folder, or both. DirBeside
// puts a folder of that name beside the executable and the real file in the data folder.
// Q_DECLARE_METATYPE lets the enum be a test data column.
enum Lang { Nowhere, Beside, InData, Both, DirBeside };
Q_DECLARE_METATYPE(Lang)

void TestPaths::locations_data() {
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("iniBeside");
    QTest::addColumn<Lang>("lang");
    QTest::addColumn<bool>("expectXdg");
    QTest::addColumn<bool>("expectDataLanguage");
    // A build or portable copy keeps exactly the files beside itself, even when an installed
    // language file could be found.
    QTest::newRow("writable") << true << false << InData << false << false;
    QTest::newRow("writable, ini") << true << true << Both << false << false;
    // The file beside the executable wins over everything.
    QTest::newRow("read-only, ini") << false << true << InData << false << false;
    QTest::newRow("installed") << false << false << InData << true << true;
    QTest::newRow("installed, language beside") << false << false << Both << true << false;
    // With no language file found, the path beside the executable is still given.
    QTest::newRow("installed, no language") << false << false << Nowhere << true << false;
    // A folder named like the language file beside the executable does not count, so the data
    // folder's file is taken.
    QTest::newRow("installed, folder named like it") << false << false << DirBeside << true << true;
}

void TestPaths::locations() {
    QFETCH(bool, writable);
    QFETCH(bool, iniBeside);
    QFETCH(Lang, lang);
    QFETCH(bool, expectXdg);
    QFETCH(bool, expectDataLanguage);

    QTemporaryDir exe;
    QTemporaryDir data;
    // This folder is never made; only the returned path is compared.
    const QString config = QStringLiteral("/nonexistent/config");
    if (iniBeside) {
        touch(exe.filePath(QStringLiteral("OrvR.ini")));
    }
    if (lang == Beside || lang == Both) {
        touch(exe.filePath(QStringLiteral("DE_orvr.txt")));
    }
    if (lang == DirBeside) {
        QVERIFY(QDir(exe.path()).mkdir(QStringLiteral("DE_orvr.txt")));
    }
    if (lang == InData || lang == Both || lang == DirBeside) {
        touch(data.filePath(QStringLiteral("DE_orvr.txt")));
    }
    // Listed before the folder is made read-only, so the last check catches anything the lookup
    // creates there.
    const QStringList before = QDir(exe.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Writable rows lift any read-only state. The others need set() to succeed; where the folder
    // cannot be made read-only here, the row is skipped with why() as the reason.
    ReadOnlyDir readOnly(exe.path());
    if (writable) {
        readOnly.lift();
    } else if (!readOnly.set()) {
        QSKIP(qPrintable(QStringLiteral("no read-only folder here: ") + readOnly.why()));
    }
    const FileLocations files = FindFileLocations(exe.path(), config, data.path());
    // Lifted right after the lookup, before any comparison can end the test early.
    readOnly.lift();

    QCOMPARE(files.settingsFile, expectXdg ? config + QStringLiteral("/OrvR/OrvR.ini")
                                           : exe.filePath(QStringLiteral("OrvR.ini")));
    QCOMPARE(files.languageFile, expectDataLanguage ? data.filePath(QStringLiteral("DE_orvr.txt"))
                                                    : exe.filePath(QStringLiteral("DE_orvr.txt")));
    // Deciding writes nothing anywhere.
    QCOMPARE(QDir(exe.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// Reading a missing file gives the default and creates nothing. The first write makes the missing
// .config/OrvR folders and the file.
void TestPaths::firstSaveMakesTheFolder() {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral(".config/OrvR/OrvR.ini"));
    IniFile ini(path);
    QCOMPARE(ini.readInteger(QStringLiteral("System"), QStringLiteral("width"), 650), 650);
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config"))));  // reading makes none
    ini.writeInteger(QStringLiteral("System"), QStringLiteral("width"), 700);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The whole file is one section header and one key, each ended by CR LF.
    QCOMPARE(f.readAll(), QByteArray("[System]\r\nwidth=700\r\n"));
}

void TestPaths::folderThatCannotBeMadeFailsTheWrite() {
    QTemporaryDir home;
    // A file in the folder's place stops even root.
    touch(home.filePath(QStringLiteral("OrvR")));
    const QString path = home.filePath(QStringLiteral("OrvR/OrvR.ini"));
    IniFile ini(path);
    try {
        ini.writeString(QStringLiteral("System"), QStringLiteral("IP"), QStringLiteral("10.0.0.5"));
        QFAIL("the write reported no error");
    } catch (const IoError& e) {
        // The error names the full path that could not be written.
        QCOMPARE(e.text(), QStringLiteral("Unable to write to ") + path);
    }
    // Only the blocking file remains, so the failed write left no folder or file behind.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("OrvR")});
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_settings_paths.moc"
