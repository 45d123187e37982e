/*
 * Ties the window to one measurement session at a time: the constructor builds a memory session,
 * the list model, the hidden dock panel, the actions and the event filters, and openStartSession()
 * then swaps in the configured session file. Every itemsChanged of the current session runs
 * refresh(), which gives newly shown measurements a palette colour and rebuilds the chart's
 * overlays and difference reference only when what they are built from changed. Readouts become
 * measurements through recordReadout() once recording_ is set. Commands run through the window's
 * guarded call, and batch_ holds refresh() while several session changes are made, followed by one
 * refresh().
 */
#include "app/sessiondesk.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/errorreport.h"
#include "app/inifile.h"
#include "app/mainwindow.h"
#include "app/measurementpanel.h"
#include "app/taggedaction.h"
#include "chart/chartmodel.h"
#include "chart/charttools.h"
#include "chart/chartview.h"
#include "export/filechoice.h"
#include "export/writers.h"
#include "lang/texts.h"
#include "store/convert.h"
#include "store/importers.h"
#include "store/measurementmodel.h"
#include "store/session.h"

namespace orvr {

namespace {

// The session's own section of OrvR.ini, written only once the panel or a session
// command was used, so a fresh installation's file stays as it was.
const QString kSection = QStringLiteral("Session");
// Panel holds 1 when the panel was left shown, else 0; Width is the docked width in pixels; Folder
// is the folder of the last opened file or saved session.
const QString kPanelKey = QStringLiteral("Panel");
const QString kWidthKey = QStringLiteral("Width");
const QString kFolderKey = QStringLiteral("Folder");

// Used when OrvR.ini is missing or has no Width; showPanel() never sizes the dock below 100
// pixels.
constexpr int kDefaultPanelWidth = 420;
// Beside a session that cannot be opened: session-2.orvr .. session-9.orvr.
constexpr int kBesideAttempts = 8;

const QString kSessionEnding = QStringLiteral(".orvr");

// Numbers a sibling of path in the same folder: besidePath("/data/run.orvr", 3) gives
// "/data/run-3.orvr", and "run.v2.orvr" becomes "run.v2-3.orvr" because completeBaseName stops at
// the last dot.
QString besidePath(const QString& path, int n) {
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('-') + QString::number(n) +
                               QLatin1Char('.') + info.suffix());
}

// Decides by the ending alone, in any case: "A.ORVR" opens as a session, and every other file goes
// to the importers.
bool isSessionFile(const QString& path) {
    return path.endsWith(kSessionEnding, Qt::CaseInsensitive);
}

// A name for the readout and the measurement panel: long names are cut so the cursor
// readout stays narrow.
QString overlayLabel(const QString& name, int channel) {
    // A name of 25 characters keeps its first 19 plus an ellipsis, 20 in all, then " Ch2" for
    // channel 2; a name of exactly 20 is left whole.
    constexpr int kLongest = 20;
    const QString shortName =
        name.size() > kLongest ? name.left(kLongest - 1) + QChar(0x2026) : name;
    return shortName + QStringLiteral(" Ch") + QString::number(channel);
}

// The palette index of a stored overlay colour, -1 for a colour of its own.
int paletteIndex(uint32_t argb) {
    // Stored palette colours are the dark-look variants, so the search compares with
    // OverlayColour(i, false); a colour matching none is a custom one that colourForLook() passes
    // through unchanged.
    for (int i = 0; i < kOverlayColours; ++i) {
        if (OverlayColour(i, false) == argb) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// The memory session exists before the model, so the model never starts without one; ownership
// passes to session_ only in setSession() at the end, once the panel and actions it touches are
// built.
SessionDesk::SessionDesk(TForm1& form) : QObject(nullptr), form_(form) {
    std::unique_ptr<Session> memory = Session::Memory();
    model_ = new MeasurementListModel(memory.get(), form_.env_.locale, this);

    // The panel starts hidden; openStartSession() shows it when OrvR.ini says it was left open.
    panel_ = new MeasurementPanel(&form_);
    panel_->setModel(model_);
    panel_->setColourForLook([this](uint32_t stored) { return colourForLook(stored); });
    panel_->hide();
    form_.addDockWidget(Qt::RightDockWidgetArea, panel_);

    popMeasurements = TaggedAction(&form_, "popMeasurements", text::Measurements,
                                   QKeySequence(Qt::CTRL | Qt::Key_M));
    popMeasurements->setCheckable(true);
    popDifference = TaggedAction(&form_, "popDifference", text::DifferenceToReference,
                                 QKeySequence(Qt::CTRL | Qt::Key_D));
    popDifference->setCheckable(true);
    popOpen = TaggedAction(&form_, "popOpen", text::OpenFiles, QKeySequence::Open);
    popNewSession = TaggedAction(&form_, "popNewSession", text::NewSession);
    popSaveSessionAs = TaggedAction(&form_, "popSaveSessionAs", text::SaveSessionAs);
    // Rename, reference, export and remove are parented to the panel and work on its selected
    // rows.
    popRenameMeasurement = TaggedAction(panel_, "popRenameMeasurement", text::RenameMeasurement,
                                        QKeySequence(Qt::Key_F2));
    popSetReference = TaggedAction(panel_, "popSetReference", text::SetReference);
    popExportMeasurement = TaggedAction(panel_, "popExportMeasurement", text::ExportMeasurement);
    popRemoveMeasurements = TaggedAction(panel_, "popRemoveMeasurements", text::RemoveMeasurements,
                                         QKeySequence::Delete);
    // The list's own keys act only where the list has the focus.
    for (QAction* a : {popRenameMeasurement, popRemoveMeasurements}) {
        // The actions must be added to the view for this context to take effect; they are not
        // added to the window.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        panel_->view()->addAction(a);
    }
    // The same five entries follow a separator in both the popup menu and the chart menu.
    const QList<QAction*> sessionActions{popMeasurements, popDifference, popOpen, popNewSession,
                                         popSaveSessionAs};
    form_.PopupMenu1->addSeparator();
    form_.PopupMenu1->addActions(sessionActions);
    form_.ChartMenu->addSeparator();
    form_.ChartMenu->addActions(sessionActions);
    // Only these three carry shortcuts, and adding them to the window lets Ctrl+M, Ctrl+D and
    // Ctrl+O work wherever the focus is in it.
    form_.addActions({popMeasurements, popDifference, popOpen});

    // Connects triggered to a handler without arguments, dropping the checked flag; handlers read
    // isChecked() themselves where they need it.
    auto on = [this](QAction* a, void (SessionDesk::*handler)()) {
        connect(a, &QAction::triggered, this, handler);
    };
    on(popMeasurements, &SessionDesk::popMeasurementsClick);
    on(popDifference, &SessionDesk::popDifferenceClick);
    on(popOpen, &SessionDesk::popOpenClick);
    on(popNewSession, &SessionDesk::popNewSessionClick);
    on(popSaveSessionAs, &SessionDesk::popSaveSessionAsClick);
    on(popRenameMeasurement, &SessionDesk::popRenameMeasurementClick);
    on(popSetReference, &SessionDesk::popSetReferenceClick);
    on(popExportMeasurement, &SessionDesk::popExportMeasurementClick);
    on(popRemoveMeasurements, &SessionDesk::popRemoveMeasurementsClick);

    // The menu is rebuilt each time it is asked for, so its entries match the selection at that
    // moment.
    connect(panel_, &MeasurementPanel::menuRequested, this, [this] { fillPanelMenu(); });
    // A double-click shows that row's measurement alone, through the guarded call like any
    // command.
    connect(panel_, &MeasurementPanel::rowActivated, this,
            [this](qint64 id) { guarded([this, id] { showAlone(id); }); });
    // The panel's own close button.
    connect(panel_, &QDockWidget::visibilityChanged, this,
            [this](bool) { popMeasurements->setChecked(!panel_->isHidden()); });
    // Catches the panel's Close event, so closing it by its button is stored like Ctrl+M.
    panel_->installEventFilter(this);

    // Files dropped anywhere on the window, the chart included (its view takes drops for
    // itself).
    form_.setAcceptDrops(true);
    // The same filter sees the window's StyleChange, which re-colours the overlays.
    form_.installEventFilter(this);
    form_.Chart1->viewport()->installEventFilter(this);
    // Last, because setSession() runs refresh(), and syncDifference() uses popDifference, which
    // must exist by then.
    setSession(std::move(memory));
}

SessionDesk::~SessionDesk() {
    // The view goes with the window, after this; it must not keep a model that is gone.
    panel_->setModel(nullptr);
}

void SessionDesk::guarded(const std::function<void()>& body) {
    form_.guardedCall(body);
}

// ---- Start and end ----------------------------------------------------------------------

void SessionDesk::openStartSession() {
    // Run again here because the title text comes from the language file, which is now loaded.
    updateTitle();
    // By now the language file is read: the headers follow it as the captions do.
    QStringList headers;
    // Header ids are consecutive from PanelShow in column order: column 2 takes PanelShow + 2.
    for (int column = 0; column < MeasurementListModel::ColumnCount; ++column) {
        headers << form_.translator_.Translate(text::PanelShow + column);
    }
    model_->setHeaderTexts(headers);

    const QString path = form_.env_.sessionPath;
    // With no session path the memory session from the constructor stays, and readouts are not
    // recorded.
    if (!path.isEmpty()) {
        QStringList messages;
        std::unique_ptr<Session> opened;
        try {
            // Open reports failure by throwing StoreError; its text goes first in the message.
            opened = Session::Open(path);
        } catch (const StoreError& e) {
            messages << storeText(e.textId(), e.text(), e.argument());
            // A session of its own beside the one that cannot be used; that one stays as
            // it is.
            for (int n = 2; !opened && n < 2 + kBesideAttempts; ++n) {
                const QString beside = besidePath(path, n);
                try {
                    opened = Session::Open(beside);
                    messages << form_.translator_.Translate(text::GoingOnWithSession)
                                    .arg(QDir::toNativeSeparators(beside));
                } catch (const StoreError&) {
                }
            }
            // All eight failed: the memory session has no path, so setSession() would leave
            // recording off; recording_ is set by hand so readouts still gather in memory.
            if (!opened) {
                opened = Session::Memory();
                recording_ = true;
                messages << form_.translator_.Translate(text::GoingOnInMemory);
            }
        }
        // The messages come after the switch, so the panel already shows the session they talk
        // about; they are separated by blank lines.
        setSession(std::move(opened));
        if (!messages.isEmpty()) {
            form_.env_.dialogs->information(&form_, messages.join(QStringLiteral("\n\n")));
        }
    }
    // A nonzero Panel value shows the panel without writing OrvR.ini; used_ makes windowClosed()
    // write its state back.
    if (form_.ini_ && form_.ini_->readInteger(kSection, kPanelKey, 0) != 0) {
        used_ = true;
        showPanel(true, false);
    }
}

void SessionDesk::windowClosed() {
    guarded([this] {
        // Save As is offered only when writes are pending and flush() fails; sync() runs in every
        // case before the settings are written.
        if (session_->pendingWrites() && !session_->flush() &&
            form_.env_.dialogs->question(&form_,
                                         form_.translator_.Translate(text::AskSaveUnwritten))) {
            saveSessionAs();
        }
        session_->sync();
        if (used_ && form_.ini_) {
            form_.ini_->writeInteger(kSection, kPanelKey, panel_->isHidden() ? 0 : 1);
            // The width is kept only for a shown, docked panel, so a floating size never replaces
            // the docked one.
            if (!panel_->isHidden() && !panel_->isFloating()) {
                form_.ini_->writeInteger(kSection, kWidthKey, panel_->width());
            }
        }
    });
}

void SessionDesk::markUsed() {
    used_ = true;
}

// ---- Recording --------------------------------------------------------------------------

void SessionDesk::recordReadout() {
    // Until a session file or the memory fallback is in use, readouts are shown but not stored.
    if (!recording_) {
        return;
    }
    // Channels 1 to 6 come from the chart; a readout that filled none adds nothing.
    ExportData data = CollectChannels(form_.chart_, form_.chartData_, {1, 2, 3, 4, 5, 6});
    if (data.channels.empty()) {
        return;
    }
    const ModeValues& mode = form_.mode_;
    // Mode number 0 gives an empty mode line.
    data.modeLine = mode.modeNumber == 0 ? QString() : ModeLine(mode);
    data.impedance = IsImpedanceMode(mode);
    const QDateTime local = form_.env_.clock();
    // The measurement's time is stored in UTC, together with the instrument's host and the
    // firmware.
    Measurement m =
        FromExportData(std::move(data), local.toUTC(), form_.IdTCPClientOrv.host, form_.firmware_);
    // The save-name field, trimmed, names the measurement; when it is empty the name is M plus the
    // next id, for example "M7".
    const QString typed = form_.edFileSaveName->text().trimmed();
    // The time has a column of its own: an unnamed readout is numbered as the panel counts.
    m.name = typed.isEmpty() ? QStringLiteral("M%1").arg(session_->nextId()) : typed;
    // The points stay as read; the chart may show them corrected.
    if (const QString c = form_.chart_.correctionSummary(); !c.isEmpty()) {
        // Notes are set only while the chart applies a correction; otherwise they stay as the
        // measurement came.
        m.notes = QStringLiteral("Shown with correction: ") + c;
    }
    // Without a verdict source a default Verdict is stored.
    session_->add(std::move(m), verdictSource_ ? verdictSource_() : Session::Verdict());
}

void SessionDesk::recordingDone() {
    // Nothing happens when recording is off; the signal must come before sync(), which waits for
    // the write.
    if (recording_) {
        emit recordingEnds();
        session_->sync();
    }
}

void SessionDesk::showWriteFailure(const QString& message) {
    // Shown once the running handler is done: a box inside a readout's wait would hold
    // the readout up.
    pendingFailures_ << message;
    // Only the first message of a batch schedules the timer; later ones join it, so three failures
    // in one handler end in one box with three lines.
    if (pendingFailures_.size() == 1) {
        QTimer::singleShot(0, this, &SessionDesk::reportFailures);
    }
}

void SessionDesk::reportFailures() {
    // While a handler runs or a readout waits, it looks again every 100 ms.
    if (form_.handlerDepth_ > 0 || form_.waiting_ > 0) {
        QTimer::singleShot(100, this, &SessionDesk::reportFailures);
        return;
    }
    // Emptying the list lets the next failure schedule a new timer.
    const QStringList messages = std::exchange(pendingFailures_, {});
    if (!messages.isEmpty()) {
        form_.env_.dialogs->error(&form_, ErrorReportText(messages.join(QStringLiteral("\n"))));
    }
}

// ---- The session and the chart ----------------------------------------------------------

void SessionDesk::setSession(std::unique_ptr<Session> session) {
    Session* s = session.get();
    // The model takes the new session before the old one is destroyed by the move below, so the
    // view never points at a freed session.
    model_->setSession(s);
    // Signals from the previous session to this object are cut; the same object handed in again
    // keeps its connections.
    if (session_ && session_.get() != s) {
        session_->disconnect(this);
    }
    // The earlier session finishes its writes as it goes.
    session_ = std::move(session);
    // Recording never turns off here: a session with a file turns it on, and the memory fallback
    // set it beforehand.
    recording_ = recording_ || !s->path().isEmpty();
    connect(s, &Session::itemsChanged, this, [this] { refresh(); });
    connect(s, &Session::writeFailed, this, [this](const QString& english) {
        showWriteFailure(storeText(text::SessionWriteFailed, english,
                                   QDir::toNativeSeparators(session_->path())));
    });
    // Whatever the earlier session drew is rebuilt from this one.
    overlayKey_ = {{-1, 0, QString()}};
    // The key entry with id -1 and differenceKey_ -1 match nothing a session can produce, so the
    // next sync rebuilds both even for an empty session, clearing what the previous one drew; -1
    // also counts as difference view off.
    differenceKey_ = -1;
    updateTitle();
    refresh();
}

void SessionDesk::refresh() {
    // Callers that batch changes call refresh() themselves once batch_ is back to 0.
    if (batch_ > 0) {
        return;
    }
    // Colours come first, since the overlays are built from them.
    assignColours();
    syncOverlays();
    syncDifference();
}

void SessionDesk::assignColours() {
    // A measurement shown for the first time takes the first palette colour no other
    // shown measurement has, and keeps it.
    std::vector<int64_t> wanting;
    // Palette slots held by shown measurements; custom colours hold no slot, and colour 0 means
    // none has been assigned yet.
    std::vector<bool> taken(kOverlayColours, false);
    for (const SessionItem& item : session_->items()) {
        if (!item.shown) {
            continue;
        }
        if (item.colour == 0) {
            wanting.push_back(item.measurement.id);
        } else if (const int i = paletteIndex(item.colour); i >= 0) {
            taken[static_cast<std::size_t>(i)] = true;
        }
    }
    if (wanting.empty()) {
        return;
    }
    // Held so setColour() changes cannot re-enter refresh() mid-loop; the caller goes on to
    // syncOverlays() anyway.
    ++batch_;
    for (const int64_t id : wanting) {
        const auto free = std::find(taken.begin(), taken.end(), false);
        // When every slot is taken, the id modulo the palette size is used: with 8 colours, id 13
        // gets index 5.
        const int index = free == taken.end() ? static_cast<int>(id % kOverlayColours)
                                              : static_cast<int>(free - taken.begin());
        taken[static_cast<std::size_t>(index)] = true;
        session_->setColour(id, OverlayColour(index, false));
    }
    --batch_;
}

uint32_t SessionDesk::colourForLook(uint32_t stored) const {
    // Palette colours are shown in their light variant in the Light look; a custom colour is shown
    // as stored.
    const int i = paletteIndex(stored);
    return i < 0 ? stored : OverlayColour(i, form_.look_ == Look::Light);
}

void SessionDesk::syncOverlays() {
    // Id, colour and name of each shown item in session order: the name appears in the curve
    // labels, so a rename rebuilds too.
    std::vector<std::tuple<int64_t, uint32_t, QString>> key;
    for (const SessionItem& item : session_->items()) {
        if (item.shown) {
            key.emplace_back(item.measurement.id, item.colour, item.measurement.name);
        }
    }
    const bool light = form_.look_ == Look::Light;
    // Rebuilt only when that list or the look changed.
    if (key == overlayKey_ && light == lightKey_) {
        return;
    }
    overlayKey_ = std::move(key);
    lightKey_ = light;
    std::vector<OverlayCurve> curves;
    for (const SessionItem& item : session_->items()) {
        if (!item.shown) {
            continue;
        }
        const uint32_t argb = colourForLook(item.colour);
        for (const ExportChannel& c : item.measurement.curves) {
            // Only channels 1 to kSeriesCount that have points are drawn; the overlay's series
            // index is the channel number minus 1.
            if (c.number >= 1 && c.number <= kSeriesCount && !c.points.empty()) {
                curves.push_back(OverlayCurve{c.number - 1, c.points, argb,
                                              overlayLabel(item.measurement.name, c.number),
                                              c.yUnit});
            }
        }
    }
    form_.chart_.setOverlays(std::move(curves));
    // Repaints the list, whose colours also depend on the look through colourForLook().
    panel_->view()->viewport()->update();
}

void SessionDesk::syncDifference() {
    // Reference id 0 means none; an id that find() no longer knows is treated the same.
    const SessionItem* reference =
        session_->referenceId() == 0 ? nullptr : session_->find(session_->referenceId());
    if (!reference) {
        // Without a reference there is nothing to take differences to.
        popDifference->setChecked(false);
    }
    const bool on = popDifference->isChecked() && reference;
    // The reference's name belongs in the axis title; its curves never change.
    const int64_t key = on ? reference->measurement.id : 0;
    const QString name = on ? reference->measurement.name : QString();
    // An unchanged reference is skipped unless its name changed, so a rename updates the axis
    // title.
    if (key == differenceKey_ && (!on || form_.chart_.differenceReference()->name == name)) {
        return;
    }
    // Differences lie around 0, far from the range the instrument set for the levels: the
    // value axis follows what is drawn whenever the view comes or goes (Backspace undoes).
    const bool switched = (differenceKey_ > 0) != on;
    differenceKey_ = key;
    if (!on) {
        form_.chart_.setDifferenceReference(std::nullopt);
        if (switched) {
            form_.Chart1->tools()->fitToData();
        }
        return;
    }
    DifferenceReference r;
    r.name = name;
    for (const ExportChannel& c : reference->measurement.curves) {
        if (c.number >= 1 && c.number <= kSeriesCount) {
            // The series index is the channel number minus 1; out-of-range channels are skipped,
            // empty ones kept.
            r.curves[static_cast<std::size_t>(c.number - 1)] = c.points;
        }
    }
    // The caption is taken from the language file each time the view is built.
    form_.chart_.setDifferenceCaption(form_.translator_.Translate(text::DifferenceCaption));
    form_.chart_.setDifferenceReference(std::move(r));
    if (switched) {
        form_.Chart1->tools()->fitToData();
    }
}

ExportData SessionDesk::shownForExport() const {
    // The difference view here follows the chart's reference, not the action's check mark.
    ExportData data = CollectShown(form_.chart_, form_.chartData_);
    const auto& reference = form_.chart_.differenceReference();
    if (!reference) {
        return data;
    }
    for (ExportChannel& c : data.channels) {
        // drawnPoints are what the chart draws for that series, here the differences.
        c.points = form_.chart_.drawnPoints(c.number - 1);
        // The files say what they hold: the header cells and the comments carry the unit.
        c.yUnit = (c.yUnit.isEmpty() ? QString() : c.yUnit + QLatin1Char(' ')) +
                  QStringLiteral("difference to reference ") + reference->name;
    }
    // A unit "dB" becomes "dB difference to reference M3"; channels with nothing drawn are then
    // dropped.
    std::erase_if(data.channels, [](const ExportChannel& c) { return c.points.empty(); });
    return data;
}

void SessionDesk::showAlone(int64_t id) {
    // By id: setShown() may read or drop points, which a copy of the list would carry too.
    std::vector<int64_t> ids;
    for (const SessionItem& item : session_->items()) {
        ids.push_back(item.measurement.id);
    }
    // One refresh() for all the changes instead of one per item.
    ++batch_;
    for (const int64_t each : ids) {
        session_->setShown(each, each == id);
    }
    --batch_;
    refresh();
}

// ---- The panel --------------------------------------------------------------------------

void SessionDesk::updateTitle() {
    // For a session at /data/run.orvr the title is "Measurements - run.orvr" (translated) with the
    // native path as tooltip; the memory session has an empty path, so no suffix and no tooltip.
    const QString path = session_->path();
    QString title = form_.translator_.Translate(text::Measurements);
    if (!path.isEmpty()) {
        title += QStringLiteral(" - ") + QFileInfo(path).fileName();
    }
    panel_->setWindowTitle(title);
    panel_->setToolTip(QDir::toNativeSeparators(path));
}

void SessionDesk::showPanel(bool shown, bool byUser) {
    if (shown) {
        panel_->show();
        // Width from OrvR.ini, or 420 without a file or entry; never below 100.
        const int width = form_.ini_
                              ? form_.ini_->readInteger(kSection, kWidthKey, kDefaultPanelWidth)
                              : kDefaultPanelWidth;
        form_.resizeDocks({panel_}, {std::max(width, 100)}, Qt::Horizontal);
    } else {
        panel_->hide();
    }
    popMeasurements->setChecked(shown);
    // Only a user's choice marks the settings used and writes Panel at once; start-up calls this
    // with byUser false.
    if (byUser) {
        markUsed();
        if (form_.ini_) {
            form_.ini_->writeInteger(kSection, kPanelKey, shown ? 1 : 0);
        }
    }
}

void SessionDesk::fillPanelMenu() {
    QMenu* menu = panel_->menu();
    // Cleared and filled each time the panel asks.
    menu->clear();
    const QList<qint64> ids = panel_->selectedIds();
    const Translator& t = form_.translator_;
    // Rename, reference and export work on exactly one measurement; the reference entry reads
    // Clear reference when that one already is the reference.
    if (ids.size() == 1) {
        const bool isReference = ids.front() == session_->referenceId();
        popSetReference->setText(
            t.Translate(isReference ? text::ClearReference : text::SetReference));
        menu->addAction(popRenameMeasurement);
        menu->addAction(popSetReference);
        menu->addAction(popExportMeasurement);
    }
    // Remove takes any non-empty selection.
    if (!ids.isEmpty()) {
        menu->addAction(popRemoveMeasurements);
    }
    // With two or more selected, receivers of selectionMenu add their entries.
    if (ids.size() >= 2) {
        emit selectionMenu(menu, ids);
    }
    // A separator only when something stands above the session entries.
    if (!menu->isEmpty()) {
        menu->addSeparator();
    }
    menu->addActions({popDifference, popOpen, popNewSession, popSaveSessionAs});
}

bool SessionDesk::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Close) {
        // The panel's own close button: remembered like Ctrl+M.
        guarded([this] { showPanel(false, true); });
        // Returns false so the close still happens after showPanel() has hidden the panel and
        // stored the choice.
        return false;
    }
    // Everything else is looked at only on the window and the chart's viewport.
    if (watched != &form_ && watched != form_.Chart1->viewport()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            // Accepted when any URL is a local file; returning true keeps the chart view from
            // handling it.
            const QList<QUrl> urls = drag->mimeData() ? drag->mimeData()->urls() : QList<QUrl>{};
            if (std::any_of(urls.begin(), urls.end(),
                            [](const QUrl& u) { return u.isLocalFile(); })) {
                drag->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            if (drop->mimeData()) {
                for (const QUrl& url : drop->mimeData()->urls()) {
                    // Non-local URLs are skipped; a drop with none local is left to the target.
                    if (url.isLocalFile()) {
                        paths << url.toLocalFile();
                    }
                }
            }
            if (paths.isEmpty()) {
                return false;
            }
            drop->acceptProposedAction();
            // A copy of paths goes into the guarded call.
            guarded([this, paths] { openPaths(paths); });
            return true;
        }
        case QEvent::StyleChange:
            // The look changed: overlay colours follow it.
            if (watched == &form_) {
                syncOverlays();
            }
            return false;
        default:
            return false;
    }
}

// ---- Handlers ---------------------------------------------------------------------------

void SessionDesk::popMeasurementsClick() {
    // Toggles: a hidden panel is shown and a shown one hidden, and the choice is stored in both
    // cases.
    guarded([this] { showPanel(panel_->isHidden(), true); });
}

void SessionDesk::popDifferenceClick() {
    guarded([this] {
        markUsed();
        // The action has already toggled its check; turning it on with no reference undoes that
        // and says why.
        if (popDifference->isChecked() && session_->referenceId() == 0) {
            popDifference->setChecked(false);
            form_.env_.dialogs->information(&form_,
                                            form_.translator_.Translate(text::NoReferenceChosen));
            return;
        }
        syncDifference();
    });
}

void SessionDesk::popOpenClick() {
    guarded([this] {
        const Translator& t = form_.translator_;
        // The first filter lists session and importable endings; the dialog opens in lastFolder().
        const QStringList filters{
            t.Translate(text::FilterMeasurementFiles) +
                QStringLiteral(" (*.orvr *.csv *.frd *.zma *.txt *.dat *.json)"),
            t.Translate(text::FilterAllFiles) + QStringLiteral(" (*)")};
        const QStringList paths = form_.env_.dialogs->openFiles(
            &form_, t.Translate(text::OpenFilesTitle), lastFolder(), filters);
        if (!paths.isEmpty()) {
            openPaths(paths);
        }
    });
}

void SessionDesk::openPaths(const QStringList& paths) {
    markUsed();
    QStringList messages;
    // In order, so files after a session file go into that session: dropping a.orvr then b.csv
    // imports b into a.
    for (const QString& path : paths) {
        if (isSessionFile(path)) {
            openSession(path, messages);
        } else {
            importFile(path, messages);
        }
    }
    // The folder of the last path is remembered, whether it opened or not.
    if (!paths.isEmpty()) {
        rememberFolder(paths.back());
    }
    if (!messages.isEmpty()) {
        form_.env_.dialogs->information(&form_, messages.join(QStringLiteral("\n")));
    }
}

void SessionDesk::openSession(const QString& path, QStringList& messages) {
    // The open session itself is not reopened; the comparison is by absolute path.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(session_->path()).absoluteFilePath()) {
        return;
    }
    try {
        setSession(Session::Open(path));
    } catch (const StoreError& e) {
        // On failure the current session stays.
        messages << storeText(e.textId(), e.text(), e.argument());
    }
}

void SessionDesk::importFile(const QString& path, QStringList& messages) {
    try {
        ImportResult imported = ImportFile(path);
        // Added, then shown at once.
        const int64_t id = session_->add(std::move(imported.measurement));
        // What was opened is looked at: drawn over the live curves at once.
        session_->setShown(id, true);
        for (const QString& note : imported.notes) {
            // Import notes are prefixed with the file name.
            messages << QFileInfo(path).fileName() + QStringLiteral(": ") + note;
        }
    } catch (const ImportError& e) {
        messages << storeText(e.textId(), e.text(), e.argument());
    }
}

void SessionDesk::popNewSessionClick() {
    guarded([this] {
        markUsed();
        QString current = session_->path();
        // A memory session takes its folder from the start-up session path or, without one, from
        // DefaultSessionPath().
        if (current.isEmpty()) {
            current =
                form_.env_.sessionPath.isEmpty() ? DefaultSessionPath() : form_.env_.sessionPath;
        }
        // The new file's name comes from NewSessionPath() with the clock, in that folder;
        // openSession() reports failures.
        const QString path = NewSessionPath(form_.env_.clock(), QFileInfo(current).absolutePath());
        QStringList messages;
        openSession(path, messages);
        if (!messages.isEmpty()) {
            form_.env_.dialogs->information(&form_, messages.join(QStringLiteral("\n")));
        }
    });
}

void SessionDesk::popSaveSessionAsClick() {
    guarded([this] {
        markUsed();
        saveSessionAs();
    });
}

void SessionDesk::saveSessionAs() {
    QString filter = form_.translator_.Translate(text::FilterSession) + QStringLiteral(" (*") +
                     kSessionEnding + QLatin1Char(')');
    // For run.orvr this proposes run-copy.orvr in lastFolder(); the memory session gets a
    // time-stamped session- name instead.
    QString name = QFileInfo(session_->path()).completeBaseName();
    if (name.isEmpty()) {
        name = form_.env_.clock().toString(QStringLiteral("'session-'yyyy-MM-dd_HH-mm-ss"));
    }
    const QString proposed =
        QDir(lastFolder()).filePath(name + QStringLiteral("-copy") + kSessionEnding);
    // The dialog title drops the menu text's "...".
    const QString chosen = form_.env_.dialogs->saveFile(
        &form_, form_.translator_.Translate(text::SaveSessionAs).remove(QStringLiteral("...")),
        proposed, {filter}, filter);
    // Cancel writes nothing.
    if (chosen.isEmpty()) {
        return;
    }
    // The chosen name passes through ChooseFile() with .orvr as its only ending before it is
    // written.
    const QString path = ChooseFile(chosen, {kSessionEnding}, 0).path;
    try {
        session_->saveAs(path);
    } catch (const StoreError& e) {
        form_.env_.dialogs->information(&form_, storeText(e.textId(), e.text(), e.argument()));
        // A failed save leaves the remembered folder as it was.
        return;
    }
    rememberFolder(path);
}

void SessionDesk::popRenameMeasurementClick() {
    guarded([this] {
        const QList<qint64> ids = panel_->selectedIds();
        if (ids.size() != 1) {
            return;
        }
        // Edits the Name cell of the row, moving the current index without changing the selection.
        const int row = session_->rowOf(ids.front());
        if (row >= 0) {
            QTableView* view = panel_->view();
            const QModelIndex name = model_->index(row, MeasurementListModel::Name);
            view->selectionModel()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
            view->edit(name);
        }
    });
}

void SessionDesk::popSetReferenceClick() {
    guarded([this] {
        const QList<qint64> ids = panel_->selectedIds();
        if (ids.size() != 1) {
            return;
        }
        markUsed();
        // Choosing the current reference again clears it to 0.
        session_->setReference(ids.front() == session_->referenceId() ? 0 : ids.front());
    });
}

void SessionDesk::popExportMeasurementClick() {
    guarded([this] {
        const QList<qint64> ids = panel_->selectedIds();
        if (ids.size() != 1) {
            return;
        }
        // When load() returns null, nothing happens.
        const SessionItem* item = session_->load(ids.front());
        if (!item) {
            return;
        }
        // Exported with the clock's time and this program's name.
        ExportData data = ToExportData(item->measurement, form_.env_.clock());
        data.program = ProgramName();
        if (data.channels.empty()) {
            form_.env_.dialogs->information(&form_,
                                            form_.translator_.Translate(text::NothingToExport));
            return;
        }
        // The dialog and the formats of "Export data...".
        const auto file = form_.askDataFile();
        if (!file) {
            return;
        }
        WriteExport(data, file->first, file->second);
        form_.rememberExportFolder(file->second);
    });
}

void SessionDesk::popRemoveMeasurementsClick() {
    guarded([this] {
        const QList<qint64> ids = panel_->selectedIds();
        // Asks once, with the count of selected measurements.
        if (ids.isEmpty() ||
            !form_.env_.dialogs->question(
                &form_, form_.translator_.Translate(text::AskRemoveMeasurements).arg(ids.size()))) {
            return;
        }
        // One refresh() after all the removals.
        ++batch_;
        for (const qint64 id : ids) {
            session_->remove(id);
        }
        --batch_;
        refresh();
    });
}

// ---- Settings and texts -----------------------------------------------------------------

QString SessionDesk::lastFolder() const {
    // The stored folder while it is still a directory, else Documents, else the home folder.
    QString folder =
        form_.ini_ ? form_.ini_->readString(kSection, kFolderKey, QString()) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return folder;
}

void SessionDesk::rememberFolder(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    // Written only when the folder differs, so OrvR.ini is not touched otherwise.
    if (form_.ini_ && form_.ini_->readString(kSection, kFolderKey, QString()) != folder) {
        form_.ini_->writeString(kSection, kFolderKey, folder);
    }
}

QString SessionDesk::storeText(int32_t textId, const QString& english,
                               const QString& argument) const {
    const Translator& t = form_.translator_;
    // English without a text id or a loaded language file.
    if (textId <= 0 || !t.loaded()) {
        return english;
    }
    const QString translated = t.LookupText(textId);
    // LookupText gives the number itself when the id is missing, so id 512 returning "512" falls
    // back to English; otherwise %1 is filled with argument.
    return translated == QString::number(textId) ? english : translated.arg(argument);
}

}  // namespace orvr
