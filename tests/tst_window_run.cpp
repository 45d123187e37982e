// The busy poll, a measurement run, the mode line, presets, limits and saving, through the
// whole window against the in-process simulator.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/widgets.h"
#include "lang/texts.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

// Each slot drives the window's timer handlers and clicks by hand and reads the commands the
// simulator logged.
class WindowRun : public QObject {
    Q_OBJECT
  private slots:
    void wholeMeasurement();
    void runGivenUpOnSixthIdleReply();
    void startRefusedWhileBusy();
    void startBeforeAnyChannelSendsZero();
    void instrumentLostMidRunAndRecovered();
    void otherBusyReplyOnlyProvesReachability();
    void modeLine_data();
    void modeLine();
    void modeConversionErrorEndsTick();
    void channelSelectedOnce();
    void modeButtonsAndXyViews();
    void presets();
    void limitsDialog_data();
    void limitsDialog();
    void limitsDialogCancelAndDefault();
    void limitsWithoutDialogService();
    void saveFileName();
};

void WindowRun::wholeMeasurement() {
    Rig rig;
    // A negative busy time keeps the simulated instrument busy until finishMeasurement is called,
    // so each run state can be observed in turn.
    rig.server->model().setBusyMs(-1);  // busy until the test ends the measurement
    auto form = makeForm(rig);
    form->Create();
    form->TimerBusyTimer();  // reads the mode: selects the instrument's channel
    const int channel = rig.server->model().channel();
    // The combo box index is the channel minus one: channel 1 sits at index 0.
    QCOMPARE(form->cbMesskanal->currentIndex(), channel - 1);
    rig.takeLog();

    form->sbOrv_MessClick();
    QCOMPARE(rig.takeLog(),
             lines({("CHANNEL;" + std::to_string(channel) + ";").c_str(), "MEASURE;"}));
    QCOMPARE(form->run().state, RunState::Started);
    QVERIFY(allLocked(*form));
    QCOMPARE(form->lbstatus->text(), QStringLiteral("Wait..."));
    QVERIFY(form->TimerBusy->enabled());

    // The first busy tick after the start moves the run from Started to Measuring and turns the
    // busy lamp red.
    form->TimerBusyTimer();
    QCOMPARE(form->rectOrvBusy->fillColor(), kLampRed);
    QCOMPARE(form->run().state, RunState::Measuring);

    rig.server->model().finishMeasurement();
    form->TimerBusyTimer();
    QCOMPARE(form->rectOrvBusy->fillColor(), kLampGreen);
    QCOMPARE(form->run().state, RunState::Idle);
    QVERIFY(form->Timer1->enabled());
    // One hour keeps the readout timer from firing on its own during the test, so Timer1Timer is
    // called directly below.
    QCOMPARE(form->Timer1->interval(), 3600 * 1000);  // the test's; the program's is 1000
    QVERIFY(allLocked(*form));                        // locked until the readout ends
    rig.takeLog();

    // The readout asks for the six channels in order and then for the chart details; Timer1
    // switches itself off so the readout runs only once.
    form->Timer1Timer();
    QVERIFY(!form->Timer1->enabled());
    QCOMPARE(rig.takeLog(), lines({"MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;", "MEAS;5;", "MEAS;6;",
                                   "CHARTDETAILS?;"}));
    QCOMPARE(form->lbstatus->text(), QStringLiteral("Ok"));
    QVERIFY(noneLocked(*form));
    QVERIFY(form->TimerBusy->enabled());
    // The curve of the measured channel sits at index channel minus one.
    QVERIFY(!form->chart().series(channel - 1).points.empty());
    QVERIFY(rig.dialogs->infos.isEmpty());
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowRun::runGivenUpOnSixthIdleReply() {
    Rig rig;
    // Every busy reply says idle, so the instrument never reports that the run began.
    rig.server->setOverride("BUSY?;", "BUSY;0;\r\n");
    auto form = makeForm(rig);
    form->Create();
    form->sbOrv_MessClick();
    for (int tick = 1; tick <= 5; ++tick) {
        form->TimerBusyTimer();
        // startCountdown starts at 5 and drops by one on each idle tick (tick 1 leaves 4, tick 5
        // leaves 0) while the run stays Started and the controls stay locked.
        QCOMPARE(form->run().startCountdown, 5 - tick);
        QCOMPARE(form->run().state, RunState::Started);
    }
    QVERIFY(rig.dialogs->infos.isEmpty());
    QVERIFY(allLocked(*form));
    // The sixth idle tick finds the countdown at 0 and gives the run up: one NoMeasurement notice,
    // controls unlocked, and no readout armed.
    form->TimerBusyTimer();
    QCOMPARE(rig.dialogs->infos, QStringList{text::English(text::NoMeasurement)});
    QCOMPARE(form->run().state, RunState::Idle);
    QVERIFY(noneLocked(*form));
    QCOMPARE(form->lbstatus->text(), QStringLiteral("Ok"));
    QVERIFY(!form->Timer1->enabled());
}

void WindowRun::startRefusedWhileBusy() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    // The queued reply answers only the next BUSY? request; later ticks get the simulator's own
    // answer again.
    rig.server->queueReplies("BUSY?;", {"BUSY;1;\r\n"});
    form->TimerBusyTimer();
    QCOMPARE(form->rectOrvBusy->fillColor(), kLampRed);
    QCOMPARE(form->run().state, RunState::Idle);  // busy on its own: no run
    rig.takeLog();
    form->sbOrv_MessClick();
    // A busy instrument refuses the start: one OrvBusy notice, no command sent, and no control
    // locked.
    QCOMPARE(rig.dialogs->infos, QStringList{text::English(text::OrvBusy)});
    QVERIFY(rig.takeLog().empty());
    QVERIFY(noneLocked(*form));
    // Idle again: no readout follows a run that was never started.
    form->TimerBusyTimer();
    QVERIFY(!form->Timer1->enabled());
}

void WindowRun::startBeforeAnyChannelSendsZero() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.takeLog();
    // No MODE reply has been read yet, so no channel is selected and the index is -1.
    QCOMPARE(form->cbMesskanal->currentIndex(), -1);
    form->sbOrv_MessClick();  // the grey lamp of a fresh start allows it
    // Index -1 plus one sends channel 0.
    QCOMPARE(rig.takeLog(), lines({"CHANNEL;0;", "MEASURE;"}));
}

void WindowRun::instrumentLostMidRunAndRecovered() {
    Rig rig;
    rig.server->model().setBusyMs(-1);
    auto form = makeForm(rig);
    form->Create();
    form->sbOrv_MessClick();
    form->TimerBusyTimer();
    QCOMPARE(form->run().state, RunState::Measuring);

    // The instrument stops answering in the middle of a run.
    rig.server->setFault(sim::Fault::Refuse);
    form->TimerBusyTimer();
    QCOMPARE(form->rectOrvConnected->fillColor(), kLampRed);
    QCOMPARE(form->lbstatus->text(), QStringLiteral("No Orv access!"));
    QVERIFY(!form->TimerBusy->enabled());
    // The run keeps its Measuring state and every control stays locked, except sbSetIP, which
    // remains usable so the user can connect again.
    QCOMPARE(form->run().state, RunState::Measuring);
    QVERIFY(allLocked(*form));
    QVERIFY(form->sbSetIP->isEnabled());

    rig.server->clearFaults();
    rig.server->model().finishMeasurement();
    // Reconnecting restores the status, unlocks the controls and restarts the poll; the next tick
    // then sees the finished measurement and arms the readout.
    form->sbSetIPClick();
    QCOMPARE(form->lbstatus->text(), QStringLiteral("Ok"));
    QVERIFY(noneLocked(*form));
    QVERIFY(form->TimerBusy->enabled());
    form->TimerBusyTimer();
    QVERIFY(form->Timer1->enabled());
}

void WindowRun::otherBusyReplyOnlyProvesReachability() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.takeLog();
    // A reply of "2" is neither busy nor idle.
    rig.server->queueReplies("BUSY?;", {"2\r\n"});
    form->TimerBusyTimer();
    // The busy lamp stays grey, yet any reply proves the link, so the connected lamp is green and
    // the tick goes on to ask for the mode.
    QCOMPARE(form->rectOrvBusy->fillColor(), kLampGrey);
    QCOMPARE(form->rectOrvConnected->fillColor(), kLampGreen);
    QCOMPARE(rig.takeLog(), lines({"BUSY?;", "MODE?;"}));
    QVERIFY(form->TimerBusy->enabled());
}

void WindowRun::modeLine_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("limits");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("freq");
    QTest::addColumn<QString>("z");
    // Reply fields are mode, fmin, fmax, channel, Freq flag and Z flag; a set flag adds "*" to
    // that view button's caption.
    QTest::newRow("acoustic") << "1;20;20000;1;0;0;"
                              << "20/20000"
                              << "Acoustic"
                              << "Freq"
                              << "Z";
    // 257 is 256 + 1, so its low 8 bits give mode 1, Acoustic.
    QTest::newRow("low 8 bits") << "257;20;20000;1;1;0"
                                << "20/20000"
                                << "Acoustic"
                                << "Freq*"
                                << "Z";
    // -1 in its low 8 bits is 255, which has no name and shows as "unknown 255".
    QTest::newRow("minus one") << "-1;-5;7;1;0;0"
                               << "-5/7"
                               << "unknown 255"
                               << "Freq"
                               << "Z";
    // Empty limit fields show as 0/0.
    QTest::newRow("empty limits") << "1;;;2;0;1"
                                  << "0/0"
                                  << "Acoustic"
                                  << "Freq"
                                  << "Z*";
    // With only five fields, both labels keep their captions "fmin/fmax" and "Mode".
    QTest::newRow("five fields") << "1;20;20000;1;0"
                                 << "fmin/fmax"
                                 << "Mode"
                                 << "Freq"
                                 << "Z";
    QTest::newRow("rlc") << "12;1;2;3;0;0"
                         << "1/2"
                         << "RLC"
                         << "Freq"
                         << "Z";
}

void WindowRun::modeLine() {
    QFETCH(QString, reply);
    QFETCH(QString, limits);
    QFETCH(QString, mode);
    QFETCH(QString, freq);
    QFETCH(QString, z);
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.server->setOverride("MODE?;", reply.toStdString() + "\r\n");
    form->TimerBusyTimer();
    QCOMPARE(form->lbfminfmax->text(), limits);
    QCOMPARE(form->lbMessmode->text(), mode);
    QCOMPARE(form->sbOrv_xyviewFreq->text(), freq);
    QCOMPARE(form->sbOrv_xyviewZ->text(), z);
    // No row may raise an error dialog, including the short and the empty ones.
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowRun::modeConversionErrorEndsTick() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.server->model().setBusyMs(-1);
    form->sbOrv_MessClick();
    // The run reaches Measuring before the bad reply arrives.
    form->TimerBusyTimer();
    rig.server->model().finishMeasurement();
    // Five values and a trailing ";": the empty sixth field is no number.
    rig.server->setOverride("MODE?;", "1;33;44;4;1;\r\n");
    // Splitting "1;33;44;4;1;" gives six fields, the last one empty; the fields before it are
    // already stored when the empty one fails to convert.
    form->TimerBusyTimer();
    QCOMPARE(rig.dialogs->errors,
             QStringList{QStringLiteral("'' is not a valid integer value for Integer type.")});
    QCOMPARE(form->mode().modeChannel, uint8_t(4));
    QVERIFY(form->mode().xyFreqFlag);
    QCOMPARE(form->mode().fmin, 33);
    // The label is not written, the poll stops, and the run stays Ended instead of becoming Idle,
    // because the rest of the tick never ran.
    QVERIFY(form->lbfminfmax->text() != QStringLiteral("33/44"));  // steps after it did not run
    QVERIFY(!form->TimerBusy->enabled());
    QCOMPARE(form->run().state, RunState::Ended);  // the readout waits for a whole tick
    QVERIFY(!form->Timer1->enabled());

    rig.server->clearOverrides();
    // With the overrides cleared, a whole tick finishes the run and arms the readout.
    form->TimerBusyTimer();
    QCOMPARE(form->run().state, RunState::Idle);
    QVERIFY(form->Timer1->enabled());
}

void WindowRun::channelSelectedOnce() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    // The channel field of the first MODE reply (3) selects the combo box entry; a later reply
    // with 5 does not change it.
    rig.server->setOverride("MODE?;", "1;20;20000;3;0;0;\r\n");
    form->TimerBusyTimer();
    QCOMPARE(form->cbMesskanal->currentText(), QStringLiteral("3"));
    rig.server->setOverride("MODE?;", "1;20;20000;5;0;0;\r\n");
    form->TimerBusyTimer();
    QCOMPARE(form->cbMesskanal->currentText(), QStringLiteral("3"));

    Rig other;
    auto second = makeForm(other);
    second->Create();
    // A second form gets the same single chance: channel 9 is not in the list, so nothing is
    // chosen, and a later valid 2 is ignored as well.
    other.server->setOverride("MODE?;", "1;20;20000;9;0;0;\r\n");
    second->TimerBusyTimer();
    QCOMPARE(second->cbMesskanal->currentIndex(), -1);  // no such channel: nothing chosen
    other.server->setOverride("MODE?;", "1;20;20000;2;0;0;\r\n");
    second->TimerBusyTimer();
    QCOMPARE(second->cbMesskanal->currentIndex(), -1);  // the one chance was taken
}

void WindowRun::modeButtonsAndXyViews() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.takeLog();
    // The poll is switched off first, so the check below shows that a mode click turns it back on.
    form->TimerBusy->setEnabled(false);
    form->sbOrv_AMPLAClick();
    QVERIFY(form->TimerBusy->enabled());  // a paused exchange leaves the poll running
    form->sbOrv_AMPLEClick();
    form->sbOrv_FFTClick();
    form->sbOrv_ZClick();
    QCOMPARE(rig.takeLog(), lines({"AMPLA;", "AMPLE;", "FFT;", "Z;"}));
    // After the Z button, the simulator's mode number is 5, the same value that the Z row of the
    // MODE replies uses.
    QCOMPARE(rig.server->model().modeNumber(), 5);
    form->sbOrv_xyviewFreqClick();
    const auto log = rig.takeLog();
    QCOMPARE(log.front(), std::string("XY_MODE;A;"));
    // The Freq view sends eight commands: XY_MODE first and CHARTDETAILS? last; only those two
    // ends are checked here.
    QCOMPARE(log.size(), size_t(8));
    QCOMPARE(log.back(), std::string("CHARTDETAILS?;"));
    form->sbOrv_xyviewZClick();
    QCOMPARE(rig.takeLog().front(), std::string("XY_MODE;I;"));
}

void WindowRun::presets() {
    Rig rig;
    // The reply is split on ";" onto the six buttons in sbF; fields that are missing leave the
    // default captions F4 to F6.
    rig.server->setOverride("FPRESET?;", "a;b;c\r\n");
    auto form = makeForm(rig);
    form->Create();
    QStringList captions;
    for (QPushButton* b : form->sbF) {
        captions << b->text();
    }
    QCOMPARE(captions, (QStringList{"a", "b", "c", "F4", "F5", "F6"}));

    // "0 0" and "20 0" show as F1 and F2, the empty third field leaves an empty caption, and the
    // seventh field "extra" is dropped.
    rig.server->setOverride("FPRESET?;", "0 0;20 0;;x;y;z;extra;\r\n");
    // Connecting again reads the presets anew.
    form->sbSetIPClick();
    captions.clear();
    for (QPushButton* b : form->sbF) {
        captions << b->text();
    }
    QCOMPARE(captions, (QStringList{"F1", "F2", "", "x", "y", "z"}));

    rig.takeLog();
    // The fourth button, at index 3, sends preset number 4: the numbers sent start at one.
    form->sbF[3]->click();
    QCOMPARE(rig.takeLog(), lines({"FPR;4;"}));
}

void WindowRun::limitsDialog_data() {
    QTest::addColumn<bool>("fmax");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("message");
    QTest::newRow("number") << true << "250"
                            << "FMAX;250;"
                            << "";
    QTest::newRow("plus sign") << true << "+250"
                               << "FMAX;250;"
                               << "";
    // "$10" is read as hex, 16; "+250" and "-3" are accepted; "2.5k" and an empty entry are
    // refused, with a notice that repeats the input.
    QTest::newRow("hex is a number too") << false << "$10"
                                         << "FMIN;16;"
                                         << "";
    QTest::newRow("negative") << false << "-3"
                              << "FMIN;-3;"
                              << "";
    QTest::newRow("2.5k") << true << "2.5k"
                          << ""
                          << "Numeric input required. Your input: 2.5k";
    QTest::newRow("empty") << false << ""
                           << ""
                           << "Numeric input required. Your input: ";
}

void WindowRun::limitsDialog() {
    QFETCH(bool, fmax);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, message);
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.takeLog();
    // The recorded input dialog stays open; nothing is sent until done is called on it.
    fmax ? form->spOrvSetFmaxClick() : form->spOrvSetFminClick();
    QCOMPARE(rig.dialogs->inputs.size(), size_t(1));
    QCOMPARE(rig.dialogs->inputs[0].title,
             fmax ? QStringLiteral("fmax(Hz)") : QStringLiteral("fmin(Hz)"));
    QVERIFY(rig.takeLog().empty());  // nothing until the dialog closes
    // Result 1 accepts the dialog with the given text.
    rig.dialogs->inputs[0].done(1, {typed});
    const auto log = rig.takeLog();
    if (sent.isEmpty()) {
        QVERIFY(log.empty());
        QCOMPARE(rig.dialogs->infos, QStringList{message});
    } else {
        QCOMPARE(log, std::vector<std::string>{sent.toStdString()});
        QVERIFY(rig.dialogs->infos.isEmpty());
    }
}

void WindowRun::limitsDialogCancelAndDefault() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->spOrvSetFminClick();
    // The value offered is the current limit: 0 before any MODE reply, and 18000 once a reply has
    // set fmax.
    QCOMPARE(rig.dialogs->inputs.back().value, QStringLiteral("0"));  // before any MODE
    rig.takeLog();
    // Result 0 cancels: no command is sent and no notice appears, even with text entered.
    rig.dialogs->inputs.back().done(0, {QStringLiteral("123")});
    QVERIFY(rig.takeLog().empty());
    QVERIFY(rig.dialogs->infos.isEmpty());

    rig.server->setOverride("MODE?;", "1;25;18000;1;0;0;\r\n");
    form->TimerBusyTimer();
    form->spOrvSetFmaxClick();
    QCOMPARE(rig.dialogs->inputs.back().value, QStringLiteral("18000"));
}

void WindowRun::limitsWithoutDialogService() {
    Rig rig;
    // Without an input service, the click neither sends anything nor shows a notice or an error.
    rig.dialogs->inputService = false;
    auto form = makeForm(rig);
    form->Create();
    rig.takeLog();
    form->spOrvSetFminClick();
    QVERIFY(rig.takeLog().empty());
    QVERIFY(rig.dialogs->infos.isEmpty());
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowRun::saveFileName() {
    Rig rig;
    // A German locale with no German language file produces one notice, which is cleared before
    // the save checks.
    rig.locale = QLocale(QLocale::German, QLocale::Germany);
    auto form = makeForm(rig);
    form->Create();  // no language file beside it: the English texts stay
    QCOMPARE(rig.dialogs->infos, QStringList{QStringLiteral("German language file not found!")});
    rig.dialogs->infos.clear();
    rig.server->setOverride("MODE?;", "1;20;20000;1;0;0;\r\n");
    form->TimerBusyTimer();
    rig.takeLog();
    // The typed ":" stays; a ";" would cut the request, so it cannot reach the wire.
    form->edFileSaveName->setText(QStringLiteral("te:st;x"));
    form->sbSaveFileClick();
    // The file name is built from the typed name with ";" turned into "_", then "_Acoustic_" from
    // the mode line, then the rig's fixed clock, then ".tes".
    const QString name = QStringLiteral("te:st_x_Acoustic_09.12.2025 14_03_27.tes");
    QCOMPARE(rig.takeLog(), std::vector<std::string>{"FILESAVE;" + name.toStdString() + ";"});
    QCOMPARE(rig.dialogs->infos, QStringList{text::English(text::FileSaved) + name});

    // Nothing but printable ASCII reaches the wire, and no folder: the confirmation names
    // what the instrument got.
    rig.dialogs->infos.clear();
    form->edFileSaveName->setText(QString::fromUtf8("Hochtöner/../up\\x"));
    form->sbSaveFileClick();
    // "ö", "/" and "\" each become "_", so "Hochtöner/../up\x" is sent as "Hocht_ner_.._up_x".
    const QString sent = QStringLiteral("Hocht_ner_.._up_x_Acoustic_09.12.2025 14_03_27.tes");
    QCOMPARE(rig.takeLog(), std::vector<std::string>{"FILESAVE;" + sent.toStdString() + ";"});
    QCOMPARE(rig.dialogs->infos, QStringList{text::English(text::FileSaved) + sent});

    // With no answer at all nothing was stored, and the user is not told otherwise.
    rig.dialogs->infos.clear();
    rig.server->setFault(sim::Fault::Refuse);
    form->sbSaveFileClick();
    // With no answer, the only notice is NoAccess; no saved message appears.
    QCOMPARE(rig.dialogs->infos, QStringList{text::English(text::NoAccess)});
}

QTEST_MAIN(WindowRun)
#include "tst_window_run.moc"
