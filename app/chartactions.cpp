// Reading values off the chart: the chart menu's entries and the keyboard. The work is
// done by the chart's tools and by the controls' own handlers; this only wires them.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>

#include "app/mainwindow.h"
#include "chart/charttools.h"
#include "chart/chartview.h"
#include "lang/texts.h"

namespace orvr {

namespace {

// Keeps a key available exactly while the control it stands for is: enabled and, for a
// control that comes and goes, shown. Before a tooltip shows, the texts are brought up
// to date, so they follow the language loaded at start-up.
class KeyFollowsControl : public QObject {
  public:
    KeyFollowsControl(QWidget* control, QAction* key, bool whileShown,
                      std::function<void()> beforeTip)
        : QObject(control),
          control_(control),
          key_(key),
          whileShown_(whileShown),
          beforeTip_(std::move(beforeTip)) {
        control->installEventFilter(this);
        sync();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::EnabledChange:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                sync();
                break;
            case QEvent::ToolTip:
                beforeTip_();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void sync() {
        key_->setEnabled(control_->isEnabled() && (!whileShown_ || !control_->isHidden()));
    }

    QWidget* control_;
    QAction* key_;
    bool whileShown_;
    std::function<void()> beforeTip_;
};

QAction* makeAction(QObject* owner, const char* name, QList<QKeySequence> keys,
                    Qt::ShortcutContext context) {
    auto* action = new QAction(owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    action->setShortcutContext(context);
    return action;
}

}  // namespace

void TForm1::buildChartActions() {
    ChartTools* tools = Chart1->tools();

    // The chart's menu entries. Backspace, Home and Escape act in the whole window (text
    // fields keep their own Backspace and Home); Ctrl+C copies the chart only where the
    // chart has the focus, as everywhere else it copies text.
    popUndoZoom =
        makeAction(this, "popUndoZoom", {QKeySequence(Qt::Key_Backspace)}, Qt::WindowShortcut);
    popPeak = makeAction(this, "popPeak", {}, Qt::WidgetShortcut);
    popRemoveMarkers = makeAction(this, "popRemoveMarkers", {}, Qt::WidgetShortcut);
    // The chart's copy under the text every language keeps for it.
    popChartCopy = makeAction(this, "popChartCopy", {QKeySequence::Copy}, Qt::WidgetShortcut);
    popChartCopy->setText(QStringLiteral("Copy"));
    keyFullRange =
        makeAction(this, "keyFullRange", {QKeySequence(Qt::Key_Home), QKeySequence(Qt::Key_Escape)},
                   Qt::WindowShortcut);
    auto* popFitToData =
        makeAction(this, "popFitToData", {QKeySequence(Qt::CTRL | Qt::Key_0)}, Qt::WindowShortcut);
    ChartMenu->addAction(popUndoZoom);
    ChartMenu->addAction(popFitToData);
    ChartMenu->addSeparator();
    ChartMenu->addAction(popPeak);
    ChartMenu->addAction(popRemoveMarkers);
    ChartMenu->addSeparator();
    ChartMenu->addAction(popChartCopy);
    addActions({popUndoZoom, popFitToData, keyFullRange});
    connect(popFitToData, &QAction::triggered, this,
            [this] { guardedCall([this] { Chart1->tools()->fitToData(); }); });
    // A click past the fourth marker says why nothing was pinned, where the mouse is.
    connect(tools, &ChartTools::markersFull, this, [this] {
        QToolTip::showText(QCursor::pos(), translator_.Translate(text::MarkersFull), Chart1);
    });
    Chart1->addAction(popChartCopy);
    connect(popUndoZoom, &QAction::triggered, this, &TForm1::popUndoZoomClick);
    connect(popPeak, &QAction::triggered, this, &TForm1::popPeakClick);
    connect(popRemoveMarkers, &QAction::triggered, this, &TForm1::popRemoveMarkersClick);
    connect(popChartCopy, &QAction::triggered, this, &TForm1::popCopyClick);
    connect(keyFullRange, &QAction::triggered, Chart1, &ChartView::resetRange);
    connect(ChartMenu, &QMenu::aboutToShow, this, &TForm1::updateChartActions);
    connect(tools, &ChartTools::historyChanged, this,
            [this, tools] { popUndoZoom->setEnabled(tools->canUndo()); });

    // In the whole window: the keys of buttons and boxes, which do what a click does.
    const auto refresh = [this] { updateChartActions(); };
    auto key = [this, &refresh](const char* name, QList<QKeySequence> keys,
                                QAbstractButton* control, bool whileShown = false) {
        QAction* action = makeAction(this, name, std::move(keys), Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, control, &QAbstractButton::click);
        new KeyFollowsControl(control, action, whileShown, refresh);
        return action;
    };
    keyReadAll = key("keyReadAll", {QKeySequence(Qt::Key_F5)}, sbOrvLeseAlleKanaele);
    keyStart =
        key("keyStart",
            {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
            sbOrv_Mess);
    for (int i = 0; i < kSeriesCount; ++i) {
        const QByteArray name = "keyChannel" + QByteArray::number(i + 1);
        keyChannel[i] =
            key(name.constData(), {QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i))},
                ChartCh[i]);
    }
    keyLegend = key("keyLegend", {QKeySequence(Qt::CTRL | Qt::Key_L)}, cbChartLegendOnOff, true);
    updateChartActions();
}

void TForm1::updateChartActions() {
    const ChartTools* tools = Chart1->tools();
    popUndoZoom->setText(translator_.Translate(text::UndoZoom));
    popUndoZoom->setEnabled(tools->canUndo());
    if (auto* fit = findChild<QAction*>(QStringLiteral("popFitToData"))) {
        fit->setText(translator_.Translate(text::FitToData));
    }
    popPeak->setText(translator_.Translate(text::Peak));
    popPeak->setEnabled(tools->canPlacePeak(cbMesskanal->currentIndex()));
    popRemoveMarkers->setText(translator_.Translate(text::RemoveMarkers));
    popRemoveMarkers->setEnabled(tools->markers().count() > 0);

    auto tip = [this](QWidget* control, text::Id id, const QAction* key) {
        control->setToolTip(translator_.Translate(id) + QStringLiteral(" (") +
                            key->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    };
    tip(sbOrvLeseAlleKanaele, text::TipReadAll, keyReadAll);
    tip(sbOrv_Mess, text::TipStart, keyStart);
    for (int i = 0; i < kSeriesCount; ++i) {
        tip(ChartCh[i], text::TipChannel, keyChannel[i]);
    }
    tip(cbChartLegendOnOff, text::TipLegend, keyLegend);
}

void TForm1::popUndoZoomClick() {
    guardedCall([this] { Chart1->tools()->undo(); });
}

void TForm1::popPeakClick() {
    guardedCall([this] { Chart1->tools()->placePeak(cbMesskanal->currentIndex()); });
}

void TForm1::popRemoveMarkersClick() {
    guardedCall([this] { Chart1->tools()->clearMarkers(); });
}

}  // namespace orvr
