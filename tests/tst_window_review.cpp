// Mends from a first-use review, through the whole window against the simulator: Enter in
// the address field, blanks around an address, the channel swatches, the pressed mode and
// view buttons, the axis numbers in the user's format.
#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "app/qttranslations.h"
#include "app/widgets.h"
#include "chart/chartview.h"

#include "link/switchtimer.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

// Each slot with a _data twin runs once per row that the twin adds, reading the row's columns with
// QFETCH; the other slots run once.
class WindowReview : public QObject {
    Q_OBJECT
  private slots:
    void enterInTheAddressFieldConnects_data();
    void enterInTheAddressFieldConnects();
    void storedAddressWithBlanks();
    void qtTextsFollowTheSystemLanguage();
    void channelSwatches_data();
    void channelSwatches();
    void activeModeAndView_data();
    void activeModeAndView();
    void activeButtonClickSendsOnlyItsCommand();
    void axisNumbersInTheUsersFormat_data();
    void axisNumbersInTheUsersFormat();
};

namespace {

// Renders the whole widget into a fresh image on every call and reads a single pixel, so each
// pixel a caller checks costs one full grab.
QColor pixel(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

}  // namespace

// With blanks around it, the address is trimmed and reaches the simulator; with blanks only, it
// trims to an empty address and nothing goes out on the wire.
void WindowReview::enterInTheAddressFieldConnects_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("reached");
    QTest::newRow("blanks around")
        << QStringLiteral("  127.0.0.1 \t") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString() << false;
}

// The poll is switched off before Return is pressed, so the check that it is on again afterwards
// shows that Return restarted it.
void WindowReview::enterInTheAddressFieldConnects() {
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(bool, reached);
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->show();
    form->TimerBusy->setEnabled(false);
    // Drops the commands sent while the form was created, so the comparison below sees only what
    // Return caused.
    rig.takeLog();

    form->edipOrv->setText(typed);
    QTest::keyClick(form->edipOrv, Qt::Key_Return);

    QCOMPARE(form->edipOrv->text(), address);
    QCOMPARE(form->settings().stIPAdress, address);
    QCOMPARE(form->client().host, address);
    // The settings file uses CRLF line ends, and the trimmed address must directly follow the IP
    // key; in the blanks-only row that line is "IP=" followed straight by CRLF.
    QVERIFY(readFile(rig.filePath(QStringLiteral("OrvR.ini")))
                .contains("IP=" + address.toLatin1() + "\r\n"));
    // A reached instrument is asked for its presets first, then its version; an empty address
    // sends no line at all and leaves the form unconnected.
    QCOMPARE(rig.takeLog(), reached ? lines({"FPRESET?;", "VER?;"}) : lines({}));
    QCOMPARE(form->connected(), reached);
    // The rest of Set IP / Connect: the poll runs again.
    QVERIFY(form->TimerBusy->enabled());
    // Neither row may raise an error dialog, including the one whose address is empty.
    QCOMPARE(rig.dialogs->errors, QStringList{});
}

void WindowReview::storedAddressWithBlanks() {
    Rig rig;
    // Written before makeForm, so Create reads the quoted address with its blanks from the file.
    writeFile(rig.filePath(QStringLiteral("OrvR.ini")), "[System]\r\nIP=\" 127.0.0.1 \"\r\n");
    auto form = makeForm(rig);
    form->Create();
    QCOMPARE(form->client().host, QStringLiteral("127.0.0.1"));
    // Three requests in the log show that the trimmed address reached the simulator; with the
    // blanks kept, no exchange would have been logged.
    QCOMPARE(rig.takeLog(), lines({"FPRESET?;", "VER?;", "VER?;"}));
}

void WindowReview::qtTextsFollowTheSystemLanguage() {
    Rig rig;
    Environment env = rig.environment();
    // Swapping in the real dialogs builds a real QInputDialog, so its standard button texts come
    // from Qt's own catalogue and not from the recording dialogs.
    env.dialogs = std::make_shared<QtDialogs>();  // the real input dialog
    TForm1 form(env);
    QTranslator german;
    QVERIFY2(InstallQtTranslations(german, QLocale(QLocale::German, QLocale::Germany)),
             "no qtbase_de.qm in Qt's translations folder (package qt6-translations-l10n)");
    // The dialog stays open after this call; findChild can reach it only because it has the form
    // as its parent.
    form.spOrvSetFminClick();
    auto* dialog = form.findChild<QInputDialog*>();
    QVERIFY(dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    // The translator is removed before the dialog is rejected, so the German texts do not carry
    // over into the rest of the process.
    QCoreApplication::removeTranslator(&german);
    dialog->reject();
}

// One row per look, so the swatches are checked against both sets of curve colours.
void WindowReview::channelSwatches_data() {
    QTest::addColumn<Look>("look");
    QTest::newRow("dark") << Look::Dark;
    QTest::newRow("light") << Look::Light;
}

void WindowReview::channelSwatches() {
    QFETCH(Look, look);
    Rig rig;
    // Style=0 gives the dark look and Style=1 the light one; the currentLook check below confirms
    // that this mapping was read.
    writeFile(rig.filePath(QStringLiteral("OrvR.ini")),
              look == Look::Dark ? "[System]\r\nStyle=0\r\n" : "[System]\r\nStyle=1\r\n");
    auto form = makeForm(rig);
    form->Create();
    form->show();
    QCOMPARE(form->currentLook(), look);
    // Checks each of the six channel boxes against the chart series with the same index, so box i
    // must carry the colour of curve i.
    for (int i = 0; i < 6; ++i) {
        auto* box = qobject_cast<ChannelBox*>(form->ChartCh[i]);
        QVERIFY(box);
        const QColor curve = QColor::fromRgba(form->chart().series(i).argb);
        QCOMPARE(box->swatchColor(), curve);
        // Drawn beside the text, inside the box's own cell, in the curve's colour.
        const QRect swatch = box->swatchRect();
        QVERIFY2(!swatch.isEmpty(), qPrintable(box->objectName()));
        QVERIFY(box->rect().contains(swatch));
        // The swatch must begin to the right of the full text advance: if the text is 20 pixels
        // wide, the swatch's left edge must be at 21 or more, so it never covers the label.
        QVERIFY(swatch.left() > box->fontMetrics().horizontalAdvance(box->text()));
        // An exact match at the centre rules out blending, borders or a style colour painted over
        // the swatch.
        QCOMPARE(pixel(box, swatch.center()), curve);
    }
}

void WindowReview::activeModeAndView_data() {
    QTest::addColumn<QByteArray>("mode");
    // Object names are split on blanks with SkipEmptyParts, so the empty string of the last two
    // rows gives an empty list.
    QTest::addColumn<QString>("pressed");  // object names, blank-separated
    // A MODE reply's first field picks the mode and its last two fields the views: "3;…;1;0"
    // presses Electric and Freq, "5;…;0;1" presses Z and the Z view, "9;…;1;1" presses FFT and
    // both views.
    QTest::newRow("Acoustic") << QByteArray("1;20;20000;1;0;0;") << "sbOrv_AMPLA";
    QTest::newRow("Electric, Freq view")
        << QByteArray("3;20;20000;1;1;0;") << "sbOrv_AMPLE sbOrv_xyviewFreq";
    QTest::newRow("Z, Z view") << QByteArray("5;20;20000;1;0;1;") << "sbOrv_Z sbOrv_xyviewZ";
    QTest::newRow("FFT, both views")
        << QByteArray("9;20;20000;1;1;1;") << "sbOrv_FFT sbOrv_xyviewFreq sbOrv_xyviewZ";
    // Modes no button selects leave every mode button up.
    QTest::newRow("T-S") << QByteArray("6;20;20000;1;0;0;") << "";
    QTest::newRow("unknown 2") << QByteArray("2;20;20000;1;0;0;") << "";
}

void WindowReview::activeModeAndView() {
    QFETCH(QByteArray, mode);
    QFETCH(QString, pressed);
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->show();
    const std::vector<QPushButton*> buttons{form->sbOrv_AMPLA,      form->sbOrv_AMPLE,
                                            form->sbOrv_FFT,        form->sbOrv_Z,
                                            form->sbOrv_xyviewFreq, form->sbOrv_xyviewZ};
    for (QPushButton* b : buttons) {
        // Before any MODE reply has been read, no button may look pressed.
        QVERIFY(!IsActive(b));  // nothing reported yet
    }
    // A pressed button is drawn apart from an idle one in both looks.
    for (int round = 0; round < 2; ++round) {
        // The override is set again in each round, and the tick is driven by hand; the style is
        // toggled at the end of the first round, so the second round repeats every check in the
        // other look.
        rig.server->setOverride("MODE?;", mode.toStdString() + "\r\n");
        form->TimerBusyTimer();
        const QStringList want = pressed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QColor idleFace;
        QColor activeFace;
        for (QPushButton* b : buttons) {
            QCOMPARE(IsActive(b), want.contains(b->objectName()));
            (IsActive(b) ? activeFace : idleFace) = pixel(b, {4, b->height() / 2});
        }
        // The face colour is sampled 4 pixels in from the left at half height, keeping the last
        // idle and the last pressed sample; rows with no pressed button leave activeFace invalid
        // and skip the comparison.
        if (activeFace.isValid() && idleFace.isValid()) {
            QVERIFY2(activeFace != idleFace, qPrintable(activeFace.name()));
        }
        form->ToggleStyle();
    }
    // An instrument that stops answering reports no mode.
    rig.server->setFault(sim::Fault::Refuse);
    // Once the fault makes the instrument refuse, one tick is enough to release every button.
    form->TimerBusyTimer();
    for (QPushButton* b : buttons) {
        QVERIFY(!IsActive(b));
    }
}

// The reported mode is 1, so AMPLA is pressed; clicks on FFT and then AMPLA each send exactly
// their own command and nothing more.
void WindowReview::activeButtonClickSendsOnlyItsCommand() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->show();
    rig.server->setOverride("MODE?;", "1;20;20000;1;0;0;\r\n");
    form->TimerBusyTimer();
    rig.takeLog();
    QTest::mouseClick(form->sbOrv_FFT, Qt::LeftButton);
    QTest::mouseClick(form->sbOrv_AMPLA, Qt::LeftButton);
    QCOMPARE(rig.takeLog(), lines({"FFT;", "AMPLA;"}));
    // Until the instrument says otherwise, the reported mode stays the pressed one.
    QVERIFY(IsActive(form->sbOrv_AMPLA));
    // The pressed state follows the reported mode rather than the click, and the button is not
    // checkable, so Qt cannot flip it on its own.
    QVERIFY(!IsActive(form->sbOrv_FFT));
    QVERIFY(!form->sbOrv_AMPLA->isCheckable());
}

void WindowReview::axisNumbersInTheUsersFormat_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("tenth");
    QTest::addColumn<QString>("thousand");
    // The decimal separator follows the locale (0,9 against 0.9), and a thousand stays "1000" in
    // both locales.
    QTest::newRow("de") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("0,9")
                        << QStringLiteral("1000");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << QStringLiteral("0.9") << QStringLiteral("1000");
}

void WindowReview::axisNumbersInTheUsersFormat() {
    QFETCH(QLocale, locale);
    QFETCH(QString, tenth);
    QFETCH(QString, thousand);
    Rig rig;
    // Set before makeForm, so the form is built with this locale.
    rig.locale = locale;
    auto form = makeForm(rig);
    form->Create();
    form->resize(900, 500);
    form->show();
    // The empty chart's left axis runs 0 .. 1; the bottom one gets a decade at 1000.
    form->chart().bottom().setAutomatic(false);
    // Automatic scaling is turned off before the zoom; notify and sync then carry the model change
    // through to the drawn chart.
    form->chart().bottom().zoom(10, 90000);
    form->chart().notify();
    form->Chart1->sync();
    // Collects the text of every text item in the scene; axis labels are only part of them, so the
    // checks use contains and never an exact list.
    const auto drawnLabels = [&form] {
        QStringList texts;
        for (QGraphicsItem* item : form->Chart1->scene()->items()) {
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
                texts << text->toPlainText();
            }
        }
        return texts;
    };
    // Qt Charts writes the labels when it next lays the chart out; for a label format it
    // cannot localize it writes empty ones.
    QTRY_VERIFY(drawnLabels().contains(tenth));
    // QTRY_VERIFY processes events while it waits, which gives Qt Charts its layout pass; a single
    // snapshot then serves both the check and the failure message.
    const QStringList labels = drawnLabels();
    // Group separators would widen the labels and read as decimals in German.
    QVERIFY2(labels.contains(thousand), qPrintable(labels.join(QLatin1Char('|'))));
}

QTEST_MAIN(WindowReview)
#include "tst_window_review.moc"
