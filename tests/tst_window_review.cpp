// Mends from a first-use review, through the whole window against the simulator: Enter in
// the address field, blanks around an address, the channel swatches, the pressed mode and
// view buttons, the axis numbers in the user's format.
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "app/qttranslations.h"

#include "link/switchtimer.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

class WindowReview : public QObject {
    Q_OBJECT
  private slots:
    void enterInTheAddressFieldConnects_data();
    void enterInTheAddressFieldConnects();
    void storedAddressWithBlanks();
    void qtTextsFollowTheSystemLanguage();
};

void WindowReview::enterInTheAddressFieldConnects_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("reached");
    QTest::newRow("blanks around")
        << QStringLiteral("  127.0.0.1 \t") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString() << false;
}

void WindowReview::enterInTheAddressFieldConnects() {
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(bool, reached);
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->show();
    form->TimerBusy->setEnabled(false);
    rig.takeLog();

    form->edipOrv->setText(typed);
    QTest::keyClick(form->edipOrv, Qt::Key_Return);

    QCOMPARE(form->edipOrv->text(), address);
    QCOMPARE(form->settings().stIPAdress, address);
    QCOMPARE(form->client().host, address);
    QVERIFY(readFile(rig.filePath(QStringLiteral("OrvR.ini")))
                .contains("IP=" + address.toLatin1() + "\r\n"));
    QCOMPARE(rig.takeLog(), reached ? lines({"FPRESET?;", "VER?;"}) : lines({}));
    QCOMPARE(form->connected(), reached);
    // The rest of Set IP / Connect: the poll runs again.
    QVERIFY(form->TimerBusy->enabled());
    QCOMPARE(rig.dialogs->errors, QStringList{});
}

void WindowReview::storedAddressWithBlanks() {
    Rig rig;
    writeFile(rig.filePath(QStringLiteral("OrvR.ini")), "[System]\r\nIP=\" 127.0.0.1 \"\r\n");
    auto form = makeForm(rig);
    form->Create();
    QCOMPARE(form->client().host, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.takeLog(), lines({"FPRESET?;", "VER?;", "VER?;"}));
}

void WindowReview::qtTextsFollowTheSystemLanguage() {
    Rig rig;
    Environment env = rig.environment();
    env.dialogs = std::make_shared<QtDialogs>();  // the real input dialog
    TForm1 form(env);
    QTranslator german;
    QVERIFY2(InstallQtTranslations(german, QLocale(QLocale::German, QLocale::Germany)),
             "no qtbase_de.qm in Qt's translations folder (package qt6-translations-l10n)");
    form.spOrvSetFminClick();
    auto* dialog = form.findChild<QInputDialog*>();
    QVERIFY(dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QCoreApplication::removeTranslator(&german);
    dialog->reject();
}

QTEST_MAIN(WindowReview)
#include "tst_window_review.moc"
