// The whole window for a long time against the simulator: busy polls, full readouts of six
// maximum-length curves, measurement runs and the instrument going away and coming back,
// handlers called as the event loop would call them. After every step the file
// descriptors, the window's objects and the timers are as they were, and now and then the
// window is held against a fresh one that made the same last step. ORVR_SOAK=full runs the
// long form (scripts/soak.sh); the short one runs in the test command.
#include <QApplication>
#include <QtTest>
#include <array>

#include "app/sessiondesk.h"
#include "store/session.h"
#include "support/formrig.h"
#include "support/windowstate.h"

using namespace orvr;
using namespace orvr::test;

namespace {

struct Scale {
    const char* name;
    int polls;
    int readouts;
    int runs;
    int cycles;
    int compareEvery;  // one step in this many of each kind is held against a fresh window
};

constexpr Scale kShort{"short", 1000, 25, 15, 12, 20};
constexpr Scale kFull{"full", 20000, 500, 300, 200, 25};

// The instrument going away, in turn: switched off, gone from the network, restarting,
// stuck.
constexpr std::array<sim::Fault, 4> kGone{sim::Fault::Refuse, sim::Fault::Silent, sim::Fault::Reset,
                                          sim::Fault::Hang};

// Memory the long form may gain after its warm-up.
constexpr long kGrowthTargetKb = 2048;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasurable = false;  // the sanitizers keep freed memory and shadows
#else
constexpr bool kMemoryMeasurable = true;
#endif

const QString kGreen = kLampGreen.name(QColor::HexArgb);
const QString kRed = kLampRed.name(QColor::HexArgb);

// A step's checks end the test at the first failure.
#define STEP(call)                        \
    do {                                  \
        call;                             \
        if (QTest::currentTestFailed()) { \
            return;                       \
        }                                 \
    } while (false)

}  // namespace

class WindowSoak : public QObject {
    Q_OBJECT
  private slots:
    void soak();

  private:
    void poll();
    void readout();
    void run();
    void goneAndBack(sim::Fault fault);
    void warmUp();
    void checkResources();
    std::unique_ptr<TForm1> fresh();
    void countExchanges() { exchanges_ += long(rig_->takeLog().size()); }
    void dropFreshExchanges() { rig_->takeLog(); }
    bool compareNow(int& counter) { return counter++ % scale_.compareEvery == 0; }

    Scale scale_ = kShort;
    std::unique_ptr<Rig> rig_;
    std::unique_ptr<TForm1> form_;
    int fds_ = 0;
    qsizetype objects_ = 0;
    qsizetype topLevels_ = 0;
    long exchanges_ = 0;
    int polls_ = 0, readouts_ = 0, runs_ = 0, cycles_ = 0, faults_ = 0, compared_ = 0;
    int pollTurn_ = 0, readoutTurn_ = 0, runTurn_ = 0, cycleTurn_ = 0;
};

std::unique_ptr<TForm1> WindowSoak::fresh() {
    auto f = makeForm(*rig_);
    f->Create();
    ++compared_;
    return f;
}

void WindowSoak::checkResources() {
    QVERIFY2(Settle(*rig_->server), "the simulator still holds a connection of the window");
    QCOMPARE(OpenFds(), fds_);
    QCOMPARE(form_->findChildren<QObject*>().size(), objects_);
    QCOMPARE(QApplication::topLevelWidgets().size(), topLevels_);
    for (const SwitchTimer* t : {form_->TimerBusy, form_->Timer1}) {
        QVERIFY(!t->held());
        QVERIFY(!t->tickKept());
    }
    QCOMPARE(rig_->dialogs->infos, QStringList{});
    QCOMPARE(rig_->dialogs->errors, QStringList{});
}

void WindowSoak::poll() {
    form_->TimerBusyTimer();
    countExchanges();
    ++polls_;
    QCOMPARE(Colour(form_->rectOrvConnected), kGreen);
    QVERIFY(form_->TimerBusy->enabled());
    QVERIFY(!form_->Timer1->enabled());
    if (compareNow(pollTurn_)) {
        auto f = fresh();
        f->TimerBusyTimer();
        dropFreshExchanges();
        QCOMPARE(PollState(*form_), PollState(*f));
    }
}

void WindowSoak::readout() {
    form_->sbOrvLeseAlleKanaeleClick();
    countExchanges();
    ++readouts_;
    for (int i = 0; i < kSeriesCount; ++i) {
        QCOMPARE(int(form_->chart().series(i).points.size()), sim::Model::kMaxPoints);
    }
    QCOMPARE(form_->lbstatus->text(), QStringLiteral("Ok"));
    QVERIFY(noneLocked(*form_));
    QVERIFY(form_->TimerBusy->enabled());
    if (compareNow(readoutTurn_)) {
        auto f = fresh();
        f->sbOrvLeseAlleKanaeleClick();
        dropFreshExchanges();
        QCOMPARE(ChartState(*form_), ChartState(*f));
        QCOMPARE(StatusState(*form_), StatusState(*f));
        QCOMPARE(TimerState(*form_), TimerState(*f));
    }
}

void WindowSoak::run() {
    // The channels in turn, so every slot of the instrument is measured anew.
    form_->cbMesskanal->setCurrentIndex(runs_ % kSeriesCount);
    form_->sbOrv_MessClick();
    QCOMPARE(form_->lbstatus->text(), QStringLiteral("Wait..."));
    rig_->server->queueReplies("BUSY?;", {"BUSY;1;\r\n"});
    form_->TimerBusyTimer();
    QCOMPARE(Colour(form_->rectOrvBusy), kRed);
    form_->TimerBusyTimer();
    QCOMPARE(Colour(form_->rectOrvBusy), kGreen);
    QVERIFY(form_->Timer1->enabled());  // the readout is due
    form_->Timer1Timer();
    countExchanges();
    ++runs_;
    QVERIFY(!form_->Timer1->enabled());
    QVERIFY(form_->TimerBusy->enabled());
    QCOMPARE(form_->lbstatus->text(), QStringLiteral("Ok"));
    QVERIFY(noneLocked(*form_));
    if (compareNow(runTurn_)) {
        auto f = fresh();
        f->sbOrvLeseAlleKanaeleClick();
        dropFreshExchanges();
        QCOMPARE(ChartState(*form_), ChartState(*f));
        QCOMPARE(StatusState(*form_), StatusState(*f));
    }
}

void WindowSoak::goneAndBack(sim::Fault fault) {
    const bool compare = compareNow(cycleTurn_);
    rig_->server->setFault(fault);
    form_->TimerBusyTimer();
    countExchanges();
    ++faults_;
    QCOMPARE(Colour(form_->rectOrvConnected), kRed);
    QCOMPARE(form_->lbstatus->text(), QStringLiteral("No Orv access!"));
    QVERIFY(allLocked(*form_));
    QVERIFY(!form_->TimerBusy->enabled());  // only Set IP / Connect starts it again
    QVERIFY(!form_->Timer1->enabled());
    if (compare) {
        rig_->server->clearFaults();
        auto f = fresh();
        rig_->server->setFault(fault);
        f->TimerBusyTimer();
        dropFreshExchanges();
        QCOMPARE(AccessState(*form_), AccessState(*f));
        QCOMPARE(StatusState(*form_), StatusState(*f));
        QCOMPARE(TimerState(*form_), TimerState(*f));
    }

    rig_->server->clearFaults();
    form_->sbSetIPClick();
    countExchanges();
    QCOMPARE(form_->lbstatus->text(), QStringLiteral("Ok"));
    QVERIFY(noneLocked(*form_));
    QVERIFY(form_->TimerBusy->enabled());
    if (compare) {
        auto f = fresh();
        f->sbSetIPClick();
        dropFreshExchanges();
        QCOMPARE(StatusState(*form_), StatusState(*f));
        QCOMPARE(TimerState(*form_), TimerState(*f));
    }
    STEP(poll());
    ++cycles_;
}

void WindowSoak::warmUp() {
    // Every kind of step, each held against a fresh window, so what Qt makes on first use is
    // made; and enough of them for the heaps of the window's and the simulator's threads to
    // reach the size they keep.
    for (int i = 0; i < 200; ++i) {
        STEP(poll());
        if (i % 40 == 0) {
            STEP(readout());
        }
    }
    for (int i = 0; i < 2; ++i) {
        STEP(run());
    }
    for (sim::Fault f : kGone) {
        STEP(goneAndBack(f));
    }
    pollTurn_ = readoutTurn_ = runTurn_ = cycleTurn_ = 0;
}

void WindowSoak::soak() {
    scale_ = qEnvironmentVariable("ORVR_SOAK") == QLatin1String("full") ? kFull : kShort;
    sim::Options options = Rig::quickOptions();
    options.points = sim::Model::kMaxPoints;
    rig_ = std::make_unique<Rig>(options);
    // The wait after each reply cut to 1 ms; the bounds cut short enough that a silent or
    // stuck instrument costs little time, and long enough that a loaded machine never
    // makes an answering one look gone.
    rig_->bounds = Bounds{300, 1000, 1, 256000};
    // Every readout is recorded into a session file, so recording is soaked too; the fresh
    // windows compared against keep none (the file is this window's alone).
    Environment env = rig_->environment();
    env.sessionPath = rig_->filePath(QStringLiteral("soak.orvr"));
    form_ = std::make_unique<TForm1>(env);
    form_->TimerBusy->setInterval(3600 * 1000);
    form_->Timer1->setInterval(3600 * 1000);
    form_->Create();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // All six channels hold a curve of the longest length a reply line carries.
    for (int c = 3; c <= kSeriesCount; ++c) {
        rig_->server->model().respond("CHANNEL;" + std::to_string(c) + ";");
        rig_->server->model().respond("MEASURE;");
    }
    rig_->server->model().respond("CHANNEL;1;");
    rig_->takeLog();
    QVERIFY(Settle(*rig_->server));
    const int fdsAtStart = OpenFds();
    const long rssAtStart = ResidentKb();

    STEP(warmUp());
    QVERIFY(Settle(*rig_->server));
    fds_ = OpenFds();
    objects_ = form_->findChildren<QObject*>().size();
    topLevels_ = QApplication::topLevelWidgets().size();
    const long rssWarm = ResidentKb();
    long rssPeak = rssWarm;
    QString trail;  // growth over the warm-up level at each tenth of the run, kB

    QElapsedTimer clock;
    clock.start();
    const auto due = [this](int p, int n) {
        return (int64_t(p) * n) / scale_.polls != (int64_t(p + 1) * n) / scale_.polls;
    };
    for (int p = 0; p < scale_.polls; ++p) {
        STEP(poll());
        STEP(checkResources());
        if (due(p, scale_.readouts)) {
            STEP(readout());
            STEP(checkResources());
        }
        if (due(p, scale_.runs)) {
            STEP(run());
            STEP(checkResources());
        }
        if (due(p, scale_.cycles)) {
            STEP(goneAndBack(kGone[cycles_ % kGone.size()]));
            STEP(checkResources());
        }
        if ((p + 1) % (scale_.polls / 10) == 0) {
            const long now = ResidentKb();
            rssPeak = std::max(rssPeak, now);
            trail += QStringLiteral(" %1").arg(now - rssWarm);
        }
    }
    const long rssEnd = ResidentKb();
    rssPeak = std::max(rssPeak, rssEnd);

    qInfo(
        "soak %s (warm-up included): %d polls, %d readouts, %d runs (each with its own "
        "readout), %d away-and-back cycles, %ld exchanges, %d failed on purpose, %d steps held "
        "against a fresh window; %.1f s after the warm-up",
        scale_.name, polls_, readouts_, runs_, cycles_, exchanges_, faults_, compared_,
        clock.elapsed() / 1000.0);
    qInfo("soak %s: open files %d at start, %d after warm-up, %d at the end; window objects %lld",
          scale_.name, fdsAtStart, fds_, OpenFds(), static_cast<long long>(objects_));
    qInfo(
        "soak %s: resident memory %ld kB at start, %ld kB after warm-up, %ld kB at the end "
        "(%+ld kB), peak %ld kB",
        scale_.name, rssAtStart, rssWarm, rssEnd, rssEnd - rssWarm, rssPeak);
    qInfo("soak %s: growth over the warm-up at each tenth of the run, kB:%s", scale_.name,
          qPrintable(trail));
    QCOMPARE(OpenFds(), fds_);
    Session& session = form_->sessionDesk().session();
    session.sync();
    qInfo("soak %s: %zu measurements recorded", scale_.name, session.items().size());
    QVERIFY(!session.pendingWrites());
    QCOMPARE(int(session.items().size()), readouts_ + runs_);
    // Written and not shown: their points are in the file, not in memory.
    for (const SessionItem& item : session.items()) {
        QVERIFY(!item.loaded);
    }
    if (kMemoryMeasurable) {
        QVERIFY2(rssEnd - rssWarm < kGrowthTargetKb,
                 qPrintable(QStringLiteral("grew %1 kB").arg(rssEnd - rssWarm)));
    }
    form_.reset();
    rig_.reset();
}

QTEST_MAIN(WindowSoak)
#include "tst_window_soak.moc"
