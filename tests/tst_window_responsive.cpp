// The window while an exchange is under way: it paints and follows the window manager,
// while user input, timer ticks and a close request wait until the running handler ends.
#include <qpa/qwindowsysteminterface.h>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>

#include "app/widgets.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

constexpr int kDelayMs = 400;

// Counts paint events of one widget and what it showed at the time.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(Lamp* lamp) : lamp_(lamp) { lamp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == lamp_ && e->type() == QEvent::Paint) {
            colours.push_back(lamp_->fillColor());
            during.push_back(inHandler);
        }
        return false;
    }
    std::vector<QColor> colours;
    std::vector<bool> during;
    bool inHandler = false;

  private:
    Lamp* lamp_;
};

// A press and release at the centre of a widget, queued as the platform queues them.
void queueClick(QWidget* w) {
    QWindow* window = w->window()->windowHandle();
    const QPointF local = w->mapTo(w->window(), w->rect().center());
    const QPointF global = w->mapToGlobal(w->rect().center());
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

std::unique_ptr<TForm1> shownForm(Rig& rig) {
    auto form = makeForm(rig);
    form->Create();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        return nullptr;
    }
    rig.takeLog();
    return form;
}

}  // namespace

class WindowResponsive : public QObject {
    Q_OBJECT
  private slots:
    void paintsAndResizesWhileWaiting();
    void inputWaitsForTheHandlerInOrder();
    void dueTickRunsOnceAfterTheHandler();
    void closeDuringReadoutSavesAfterIt();
    void busyPointerAfterAWhile();
};

void WindowResponsive::paintsAndResizesWhileWaiting() {
    Rig rig;
    auto form = shownForm(rig);
    QVERIFY(form);
    PaintRecorder paints(form->rectOrvBusy);
    // The busy lamp turns green between the BUSY and the MODE exchange; the MODE reply
    // is late, so the new colour must reach the screen while it is awaited.
    rig.server->setFault(sim::Fault::Delay, "MODE?;", kDelayMs);
    const auto resizeByPlatform = [&](QSize size) {
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::AsynchronousDelivery>(
            form->windowHandle(), QRect(form->windowHandle()->geometry().topLeft(), size));
    };
    // The first size change after showing lets the window learn its frame.
    resizeByPlatform(form->size() + QSize(10, 10));
    QCoreApplication::processEvents();
    const QSize wanted = form->size() + QSize(40, 30);
    QSize seenWaiting;
    QTimer::singleShot(kDelayMs / 4, [&] { resizeByPlatform(wanted); });
    QTimer::singleShot(kDelayMs / 2, [&] { seenWaiting = form->size(); });
    paints.inHandler = true;
    form->TimerBusyTimer();
    paints.inHandler = false;
    QCOMPARE(rig.takeLog(), lines({"BUSY?;", "MODE?;"}));

    bool greenWhileWaiting = false;
    for (std::size_t i = 0; i < paints.colours.size(); ++i) {
        greenWhileWaiting |= paints.during[i] && paints.colours[i] == kLampGreen;
    }
    QVERIFY(greenWhileWaiting);
    // The resize reached the window, and its handler, while the reply was awaited.
    QCOMPARE(seenWaiting, wanted);
    QCOMPARE(form->settings().iscreenWidth, form->frameGeometry().width());
}

void WindowResponsive::inputWaitsForTheHandlerInOrder() {
    Rig rig;
    auto form = shownForm(rig);
    QVERIFY(form);
    QStringList clicks;
    bool inHandler = false;
    connect(form->sbViewOnlySelectedChannel, &QPushButton::clicked, this, [&] {
        clicks << (inHandler ? QStringLiteral("only, early") : QStringLiteral("only"));
    });
    connect(form->sbViewAllOrNoneChannels, &QPushButton::clicked, this,
            [&] { clicks << (inHandler ? QStringLiteral("all, early") : QStringLiteral("all")); });
    rig.server->setFault(sim::Fault::Delay, "BUSY?;", kDelayMs);
    QTimer::singleShot(kDelayMs / 4, [&] {
        queueClick(form->sbViewOnlySelectedChannel);
        queueClick(form->sbViewAllOrNoneChannels);
    });
    inHandler = true;
    form->TimerBusyTimer();
    inHandler = false;
    QVERIFY(clicks.isEmpty());
    QCOMPARE(rig.takeLog(), lines({"BUSY?;", "MODE?;"}));
    QTRY_COMPARE(clicks, (QStringList{QStringLiteral("only"), QStringLiteral("all")}));
    // "All" came last, so every channel box is checked again.
    for (QCheckBox* c : form->ChartCh) {
        QVERIFY(c->isChecked());
    }
}

void WindowResponsive::dueTickRunsOnceAfterTheHandler() {
    Rig rig;
    auto form = shownForm(rig);
    QVERIFY(form);
    // The readout timer falls due many times over while the BUSY reply is late.
    form->Timer1->setInterval(kDelayMs / 8);
    form->Timer1->setEnabled(true);
    QSignalSpy ticks(form->Timer1, &SwitchTimer::tick);
    rig.server->setFault(sim::Fault::Delay, "BUSY?;", kDelayMs);
    form->TimerBusyTimer();
    // The readout ran once, after the poll tick's own MODE exchange, never inside it.
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(rig.takeLog(), lines({"BUSY?;", "MODE?;", "MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;",
                                   "MEAS;5;", "MEAS;6;", "CHARTDETAILS?;"}));
    QVERIFY(!form->Timer1->enabled());
    QTest::qWait(kDelayMs / 4);
    QCOMPARE(ticks.count(), 1);
}

void WindowResponsive::closeDuringReadoutSavesAfterIt() {
    Rig rig;
    auto form = shownForm(rig);
    QVERIFY(form);
    const QString ini = rig.filePath(QStringLiteral("OrvR.ini"));
    QFile::remove(ini);
    struct Seen {
        bool unlocked;
        bool saved;
    };
    std::vector<Seen> closes;
    class CloseFilter : public QObject {
      public:
        std::function<void()> onClose;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close) {
                onClose();
            }
            return false;
        }
    } filter;
    filter.onClose = [&] { closes.push_back({noneLocked(*form), QFile::exists(ini)}); };
    form->installEventFilter(&filter);

    // The window manager's close arrives while channel 1 is read; the readout's final
    // status update dispatches it, before the panels are unlocked.
    rig.server->setFault(sim::Fault::Delay, "MEAS;1;", kDelayMs);
    QTimer::singleShot(kDelayMs / 4, [&] {
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            form->windowHandle());
    });
    form->sbOrvLeseAlleKanaeleClick();
    QCOMPARE(rig.takeLog(), lines({"MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;", "MEAS;5;", "MEAS;6;",
                                   "CHARTDETAILS?;"}));
    QVERIFY(form->isHidden());
    QVERIFY(QFile::exists(ini));
    QVERIFY(!closes.empty());
    // Held while the handler ran; the close that took effect came after its last step.
    QVERIFY(!closes.front().unlocked && !closes.front().saved);
    QVERIFY(closes.back().unlocked && !closes.back().saved);
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowResponsive::busyPointerAfterAWhile() {
    Rig rig;
    auto form = shownForm(rig);
    QVERIFY(form);
    rig.server->setFault(sim::Fault::Delay, "BUSY?;", kDelayMs);
    bool earlyOverride = true;
    int lateShape = -1;
    QTimer::singleShot(kDelayMs / 8, [&] { earlyOverride = QGuiApplication::overrideCursor(); });
    QTimer::singleShot(kDelayMs * 3 / 4, [&] {
        if (const QCursor* c = QGuiApplication::overrideCursor()) {
            lateShape = c->shape();
        }
    });
    form->TimerBusyTimer();
    QVERIFY(!earlyOverride);
    QCOMPARE(lateShape, static_cast<int>(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(WindowResponsive)
#include "tst_window_responsive.moc"
