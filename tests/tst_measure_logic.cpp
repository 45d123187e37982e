/*
 * Checks the measurement logic without any connection. It covers how a mode reply updates
 * ModeValues and when it throws ConversionError, mode names and channel selector indices, the Run
 * state machine driven by poll-tick events, preset caption parsing and the building of the save
 * file name. Each data-driven pair feeds its rows through one function or a freshly built object,
 * so rows do not depend on each other.
 */
#include <QDateTime>
#include <QLocale>
#include <QTest>

#include "link/errors.h"
#include "measure/mode.h"
#include "measure/presets.h"
#include "measure/runstate.h"
#include "measure/savename.h"

using namespace orvr;

namespace {

// What ApplyModeReply leaves behind, in one comparable line.
QString Describe(const ModeValues& v) {
    // Reads as mode name, limits, "ch" and channel, then the two flag captions; one string shows
    // which fields a reply changed and which it kept.
    return QStringLiteral("%1 %2 ch%3 %4 %5")
        .arg(ModeName(v.modeNumber), LimitsText(v))
        .arg(v.modeChannel)
        .arg(XyFreqCaption(v.xyFreqFlag), XyZCaption(v.xyZFlag));
}

// Values from an earlier reading, so that kept and changed fields can be told apart.
ModeValues Previous() {
    // Mode 9 prints as FFT with limits 100/200 and channel 6; the captions show the frequency flag
    // off as "Freq" and the Z flag on as "Z*".
    ModeValues v;
    v.modeNumber = 9;
    v.fmin = 100;
    v.fmax = 200;
    v.modeChannel = 6;
    v.xyFreqFlag = false;
    v.xyZFlag = true;
    return v;
}

// The ConversionError text expected when an integer field is empty.
const QString kTypedEmpty = QStringLiteral("'' is not a valid integer value for Integer type");

}  // namespace

class TestMeasureLogic : public QObject {
    Q_OBJECT

  private slots:
    void modeReply_data();
    void modeReply();
    void modeNamesAndChannels();
    void run_data();
    void run();
    void presets_data();
    void presets();
    void saveName_data();
    void saveName();
};

void TestMeasureLogic::modeReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after");

    const QString none;
    const QString before = QStringLiteral("FFT 100/200 ch6 Freq Z*");
    // Field order is mode;fmin;fmax;channel;frequency flag;Z flag, and at least six fields are
    // needed.
    QTest::newRow("complete") << "1;20;20000;3;0;0" << true << none
                              << "Acoustic 20/20000 ch3 Freq Z";
    // Mode and channel keep their low 8 bits, so 257 becomes 1 (Acoustic) and 259 becomes channel
    // 3; fmin -5 stays signed, and any nonzero flag, here 4, sets it.
    QTest::newRow("low 8 bits of 257")
        << "257;-5;20000;259;4;0" << true << none << "Acoustic -5/20000 ch3 Freq* Z";
    QTest::newRow("-1 is 255") << "-1;20;20000;1;0;0" << true << none
                               << "unknown 255 20/20000 ch1 Freq Z";
    // Empty limit fields leave fmin and fmax as they were while the other fields still change.
    QTest::newRow("empty limits kept")
        << "1;;;2;0;1" << true << none << "Acoustic 100/200 ch2 Freq Z*";
    QTest::newRow("seven fields") << "1;20;20000;1;0;0;" << true << none
                                  << "Acoustic 20/20000 ch1 Freq Z";
    // Fewer than six fields: ApplyModeReply returns false and nothing changes.
    QTest::newRow("five fields ignored") << "1;20;20000;1;0" << false << none << before;
    QTest::newRow("empty reply ignored") << "" << false << none << before;
    // Fields apply in order until one fails: mode, limits, channel and the frequency flag are set,
    // then the empty sixth field throws and the Z flag keeps its earlier true.
    QTest::newRow("empty field 5 after the rest")
        << "1;20;20000;1;7;" << true << kTypedEmpty << "Acoustic 20/20000 ch1 Freq* Z*";
    QTest::newRow("bad mode changes nothing")
        << "A;20;20000;1;0;0" << true << "'A' is not a valid integer value for Integer type"
        << before;
    // Only mode 3 is applied before "2k" throws, so the limits and channel stay as before.
    QTest::newRow("bad fmin after mode")
        << "3;2k;20000;1;0;0" << true << "'2k' is not a valid integer value for Integer type"
        << "Electric 100/200 ch6 Freq Z*";
    QTest::newRow("empty channel") << "5;1;2;;0;0" << true << kTypedEmpty << "Z 1/2 ch6 Freq Z*";
}

void TestMeasureLogic::modeReply() {
    QFETCH(QString, reply);
    QFETCH(bool, applied);
    QFETCH(QString, error);
    QFETCH(QString, after);

    ModeValues values = Previous();
    QString raised;
    bool result = false;
    try {
        result = ApplyModeReply(reply, values);
    } catch (const ConversionError& e) {
        raised = e.text();
        result = true;
    }
    QCOMPARE(raised, error);
    QCOMPARE(result, applied);
    QCOMPARE(Describe(values), after);
}

void TestMeasureLogic::modeNamesAndChannels() {
    const std::pair<int, const char*> names[] = {
        {1, "Acoustic"},     {3, "Electric"},  {5, "Z"},           {6, "T-S"},
        {9, "FFT"},          {11, "Extern"},   {12, "RLC"},        {0, "unknown 0"},
        {2, "unknown 2"},    {4, "unknown 4"}, {10, "unknown 10"}, {13, "unknown 13"},
        {255, "unknown 255"}};
    // Numbers without a name print as "unknown" followed by the number, up to 255.
    for (const auto& [number, name] : names) {
        QCOMPARE(ModeName(static_cast<uint8_t>(number)), QString::fromLatin1(name));
    }
    // The selector offers channels 1 to 6 only; anything else selects nothing.
    const std::pair<int, int> channels[] = {{0, -1}, {1, 0}, {3, 2}, {6, 5}, {7, -1}, {255, -1}};
    for (const auto& [channel, index] : channels) {
        // Channel n maps to selector index n-1.
        QCOMPARE(ChannelSelectionIndex(static_cast<uint8_t>(channel)), index);
    }
}

// Events as the poll tick feeds them: 'S' Start, '0' idle, '1' busy, '?' another reply;
// every reply ends the tick with takeEnded(). 'c' is an idle tick cut short before its end.
void TestMeasureLogic::run_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("countdown");
    QTest::addColumn<int>("givenUp");
    QTest::addColumn<int>("readouts");

    // Idle, busy and other replies do nothing before Start: state 0 and countdown 0.
    QTest::newRow("idle without run") << "0010?" << 0 << 0 << 0 << 0;
    // Start sets state 1 with a countdown of 5.
    QTest::newRow("start") << "S" << 1 << 5 << 0 << 0;
    QTest::newRow("five idle replies wait") << "S00000" << 1 << 0 << 0 << 0;
    // Each idle reply while waiting counts down; once it is at 0 the next idle gives up, onIdle
    // returns true once and the state drops to 0.
    QTest::newRow("sixth idle gives up") << "S000000" << 0 << 0 << 1 << 0;
    QTest::newRow("given up stays idle") << "S00000000" << 0 << 0 << 1 << 0;
    // Busy then idle ends the run and takeEnded reports it once; the countdown stays where it was,
    // 5 here.
    QTest::newRow("busy then idle reads out") << "S10" << 0 << 5 << 0 << 1;
    QTest::newRow("other replies do not count") << "S??1?10" << 0 << 5 << 0 << 1;
    // An idle that ends a busy run neither counts down nor gives up, even with the countdown at 0.
    QTest::newRow("ending idle does not count down") << "S0000010" << 0 << 0 << 0 << 1;
    QTest::newRow("busy after give-up ignored") << "S00000010" << 0 << 0 << 1 << 0;
    // Start while measuring resets to state 1 and countdown 5.
    QTest::newRow("restart while measuring") << "S1S" << 1 << 5 << 0 << 0;
    // Without takeEnded after the cut-short idle the ended state 3 stays, and the next tick of any
    // kind reads it out.
    QTest::newRow("cut-short end stays ended") << "S1c" << 3 << 5 << 0 << 0;
    QTest::newRow("left-over end read out on idle") << "S00000"
                                                       "1c0"
                                                    << 0 << 0 << 0 << 1;
    QTest::newRow("left-over end read out on busy") << "S1c1" << 0 << 5 << 0 << 1;
    QTest::newRow("left-over end read out on other") << "S1c?" << 0 << 5 << 0 << 1;
    // For "S10S0110": the first run is read out, the second Start resets to 5, one idle counts
    // down to 4, busy does not restore it, and the final idle gives the second readout.
    QTest::newRow("two runs") << "S10S0110" << 0 << 4 << 0 << 2;
}

void TestMeasureLogic::run() {
    QFETCH(QString, events);
    QFETCH(int, state);
    QFETCH(int, countdown);
    QFETCH(int, givenUp);
    QFETCH(int, readouts);

    Run r;
    int gaveUp = 0;
    int read = 0;
    for (QChar e : events) {
        switch (e.toLatin1()) {
            case 'S':
                r.start();
                // Start is not a reply, so it skips takeEnded.
                continue;
            case '0':
            case 'c':
                gaveUp += r.onIdle() ? 1 : 0;
                break;
            case '1':
                r.onBusy();
                break;
            default:
                break;
        }
        // The cut-short tick 'c' skips takeEnded, leaving any ended state for the next tick.
        if (e != QLatin1Char('c')) {
            read += r.takeEnded() ? 1 : 0;
        }
    }
    QCOMPARE(static_cast<int>(r.state), state);
    QCOMPARE(r.startCountdown, countdown);
    QCOMPARE(gaveUp, givenUp);
    QCOMPARE(read, readouts);
}

void TestMeasureLogic::presets_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("fields");

    const QStringList kept = {"p1", "p2", "p3", "p4", "p5", "p6"};
    // ApplyPresetReply writes the first six ';' fields into the captions, leaves later slots as
    // they were, and returns the field count including empty ones.
    QTest::newRow("three fields") << kept << "a;b;c" << QStringList{"a", "b", "c", "p4", "p5", "p6"}
                                  << 3;
    // A trailing separator adds an empty fourth field, which overwrites p4 with an empty caption.
    QTest::newRow("trailing separator")
        << kept << "a;b;c;" << QStringList{"a", "b", "c", "", "p5", "p6"} << 4;
    QTest::newRow("seven fields") << kept << "1;2;3;4;5;6;"
                                  << QStringList{"1", "2", "3", "4", "5", "6"} << 7;
    // Fields past the sixth are counted but not stored.
    QTest::newRow("beyond six ignored")
        << kept << "1;2;3;4;5;6;7;8" << QStringList{"1", "2", "3", "4", "5", "6"} << 8;
    // Captions such as "0 0", "20 0", "10 00" and "0 0 Hz" become F plus their position, while "x
    // 0" and an empty one stay as they are.
    QTest::newRow("zero ranges to defaults") << kept << "0 0;20 0;10 00;x 0;;0 0 Hz"
                                             << QStringList{"F1", "F2", "F3", "x 0", "", "F6"} << 6;
    // That replacement covers all six captions, not only those the reply wrote: the kept "20 0" in
    // the fifth slot becomes F5.
    QTest::newRow("kept caption checked too")
        << QStringList{"p1", "p2", "p3", "p4", "20 0", "p6"} << "a"
        << QStringList{"a", "p2", "p3", "p4", "F5", "p6"} << 1;
    // An empty reply counts as zero fields and changes nothing.
    QTest::newRow("empty reply") << kept << "" << kept << 0;
}

void TestMeasureLogic::presets() {
    QFETCH(QStringList, before);
    QFETCH(QString, reply);
    QFETCH(QStringList, after);
    QFETCH(int, fields);

    PresetCaptions captions;
    // PresetCaptions is filled like a six-element container; every data row gives six captions.
    std::copy(before.begin(), before.end(), captions.begin());
    QCOMPARE(ApplyPresetReply(reply, captions), fields);
    QCOMPARE(QStringList(captions.begin(), captions.end()), after);
}

void TestMeasureLogic::saveName_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("name");

    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QTime t(14, 3, 27);
    // The name is user, mode, then the locale's short date and time, joined by '_' and ending in
    // .tes; ':' in the time becomes '_'.
    QTest::newRow("de") << "test"
                        << "Acoustic" << t << de << "test_Acoustic_09.12.2025 14_03_27.tes";
    // The date's "/" would make the instrument store into a folder.
    QTest::newRow("en_US") << "test"
                           << "Acoustic" << t << us << "test_Acoustic_12_9_2025 2_03_27 PM.tes";
    // At exactly midnight the time part is left out.
    QTest::newRow("midnight") << "test"
                              << "Acoustic" << QTime(0, 0) << de << "test_Acoustic_09.12.2025.tes";
    QTest::newRow("just after midnight")
        << "test"
        << "Acoustic" << QTime(0, 0, 1) << de << "test_Acoustic_09.12.2025 00_00_01.tes";
    QTest::newRow("zone first in the format")
        << "m"
        << "FFT" << t << QLocale(QLocale::Chinese, QLocale::China)
        << "m_FFT_2025_12_9 14_03_27.tes";
    // Non-ASCII text that the locale's format inserts is replaced like any other character.
    QTest::newRow("quoted literals, not ASCII")
        << "m"
        << "FFT" << t << QLocale(QLocale::Bulgarian, QLocale::Bulgaria)
        << "m_FFT_9.12.2025 _. 14_03_27 _..tes";
    // In the user text ':' is kept but in the mode it becomes '_'; ';', CR, LF, tab, NUL and DEL
    // become '_' in both.
    QTest::newRow("typed colon stays, mode colon goes")
        << "a:b"
        << "x:y" << t << de << "a:b_x_y_09.12.2025 14_03_27.tes";
    QTest::newRow("separator and line breaks")
        << "a;b\r\n"
        << "Z" << t << de << "a_b___Z_09.12.2025 14_03_27.tes";
    QTest::newRow("tab, NUL and DEL") << QString("\tn") + QChar(0) + QChar(0x7F) << "Z;" << t << de
                                      << "_n___Z__09.12.2025 14_03_27.tes";
    // Each non-ASCII character, even one taking two UTF-16 units, becomes a single '_', and so
    // does a lone surrogate.
    QTest::newRow("umlaut") << QString::fromUtf8("Hochtöner") << "Z" << t << de
                            << "Hocht_ner_Z_09.12.2025 14_03_27.tes";
    // '/' and '\' become '_' so the user text cannot point into another folder; the dots stay.
    QTest::newRow("path separators") << "../up\\x"
                                     << "Z" << t << de << ".._up_x_Z_09.12.2025 14_03_27.tes";
    QTest::newRow("one character, two UTF-16 units")
        << QString::fromUtf8("a\U0001F50Ab") << "Z" << t << de << "a_b_Z_09.12.2025 14_03_27.tes";
    QTest::newRow("lone surrogate")
        << QString(QChar(0xD800)) << "Z" << t << de << "__Z_09.12.2025 14_03_27.tes";
    // An empty user still leaves the leading '_'.
    QTest::newRow("empty user") << ""
                                << "Mode" << t << de << "_Mode_09.12.2025 14_03_27.tes";
}

void TestMeasureLogic::saveName() {
    QFETCH(QString, user);
    QFETCH(QString, mode);
    QFETCH(QTime, time);
    QFETCH(QLocale, locale);
    QFETCH(QString, name);

    // A fixed day keeps the date part of every expected name the same, so only the time and the
    // locale vary.
    const QDateTime now(QDate(2025, 12, 9), time);
    QCOMPARE(SaveFileName(user, mode, now, locale), name);
}

QTEST_GUILESS_MAIN(TestMeasureLogic)
#include "tst_measure_logic.moc"
