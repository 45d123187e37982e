/*
 * Runs the main window of the remote control: widgets, settings, the TCP link to the instrument
 * and the curve readout into the chart. Every UI entry point wraps its body in guarded(), which
 * tracks how deeply handlers are nested, turns any exception into an error dialog, and lets the
 * limits desk judge once the outermost handler ends with no wait counted. Start-up runs in fixed
 * steps: the constructor builds the widgets and the desks, and Create() loads settings, language,
 * session, analysis and limits, then probes the instrument. TimerBusy then polls the busy state,
 * which drives the lamps and the mode line. When a run ends, Timer1 reads all channels into the
 * chart and the session records the readout.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QToolButton>

#include "app/analysisactions.h"
#include "app/curvemathactions.h"
#include "app/errorreport.h"
#include "app/inifile.h"
#include "app/limitsactions.h"
#include "app/sessiondesk.h"
#include "app/widgets.h"
#include "chart/chartview.h"
#include "chart/curve.h"
#include "lang/langfile.h"
#include "lang/texts.h"
#include "link/commands.h"
#include "link/errors.h"
#include "link/fields.h"
#include "link/switchtimer.h"
#include "link/version.h"
#include "link/worker.h"
#include "measure/presets.h"
#include "measure/savename.h"

namespace orvr {

namespace {

// Lamp colours. The busy lamp's fill colour also serves as the busy state that sbOrv_MessClick()
// tests.
const QColor kGreen = QColor::fromRgba(0xFF7CFC00);
const QColor kRed = QColor::fromRgba(0xFFFF0000);
const QColor kStatusGreen = QColor::fromRgba(0xFF00FF00);
const QColor kStatusYellow = QColor::fromRgba(0xFFFFFF00);

// Minimum outer size, frame included, that FormResize() enforces.
constexpr int kMinOuterWidth = 650;
constexpr int kMinOuterHeight = 350;
// The gesture id that mouseDoubleClickEvent() passes and FormGesture() answers; FormGesture()
// ignores any other id.
constexpr int kDoubleTap = 265;
// Kinds for inputBoxHandy(): each kind picks the default value shown and the command sent.
constexpr uint8_t kInputFmin = 3;
constexpr uint8_t kInputFmax = 4;

const QString kTitle = QStringLiteral("Rivezorud");

// Reads the dynamic "Tag" property; a null object or an unset property gives 0. Tags carry preset
// numbers, channel numbers 1..6, text ids above 100, and a once-flag on cbMesskanal.
int tagOf(const QObject* o) {
    return o ? o->property("Tag").toInt() : 0;
}

}  // namespace

// The worker is created in the initializer list. creating_ keeps resizeEvent() from running
// FormResize() while the layout is built. The desks take *this, so they are created last, once the
// widgets and actions exist; their settings are loaded later, in formCreate().
TForm1::TForm1(Environment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), worker_(std::make_unique<Worker>()) {
    IdTCPClientOrv.port = env_.port;
    IdTCPClientOrv.bounds = env_.bounds;
    creating_ = true;
    buildLayout();
    applyLook(Look::Light);
    wireHandlers();
    buildChartActions();
    desk_ = std::make_unique<SessionDesk>(*this);
    analysis_ = std::make_unique<AnalysisDesk>(*this);
    limits_ = std::make_unique<LimitsDesk>(*this);
    curveMath_ = std::make_unique<CurveMathDesk>(*this);
}

TForm1::~TForm1() = default;

// Every exception is caught, so handlerDepth_ goes back down even when body throws. handlerEnded()
// runs after every handler at any depth. The limits judgement runs only at depth 0 with waiting_
// at 0, so a handler nested inside another, or one running inside a wait, leaves the judgement to
// the outermost handler.
template <class F>
void TForm1::guarded(F&& body) {
    ++handlerDepth_;
    try {
        body();
    } catch (const Error& e) {
        env_.dialogs->error(this, ErrorReportText(e.text()));
    } catch (const std::exception& e) {
        env_.dialogs->error(this, ErrorReportText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        env_.dialogs->error(this, ErrorReportText(QStringLiteral("Unexpected error")));
    }
    --handlerDepth_;
    if (limits_ && handlerDepth_ == 0 && waiting_ == 0) {
        limits_->handlerDone();  // judged once a readout is whole, not inside its waits
    }
    handlerEnded();
}

// Non-template entry, so code outside this class can run a std::function under the same guard.
void TForm1::guardedCall(const std::function<void()>& body) {
    guarded(body);
}

// Each connection is made once. The lambdas for sbF and ChartCh capture their own widget, so the
// shared handler can read that widget's Tag.
void TForm1::wireHandlers() {
    auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, handler);
    };
    click(sbOrv_AMPLA, &TForm1::sbOrv_AMPLAClick);
    click(sbOrv_AMPLE, &TForm1::sbOrv_AMPLEClick);
    click(sbOrv_FFT, &TForm1::sbOrv_FFTClick);
    click(sbOrv_Z, &TForm1::sbOrv_ZClick);
    click(sbOrvLeseAlleKanaele, &TForm1::sbOrvLeseAlleKanaeleClick);
    click(sbOrv_xyviewFreq, &TForm1::sbOrv_xyviewFreqClick);
    click(sbOrv_xyviewZ, &TForm1::sbOrv_xyviewZClick);
    click(sbOrv_Mess, &TForm1::sbOrv_MessClick);
    click(spOrvSetFmin, &TForm1::spOrvSetFminClick);
    click(spOrvSetFmax, &TForm1::spOrvSetFmaxClick);
    click(sbSaveFile, &TForm1::sbSaveFileClick);
    click(sbSetIP, &TForm1::sbSetIPClick);
    connect(edipOrv, &QLineEdit::returnPressed, this, &TForm1::sbSetIPClick);
    click(sbViewAllOrNoneChannels, &TForm1::sbViewAllOrNoneChannelsClick);
    click(sbViewOnlySelectedChannel, &TForm1::sbViewOnlySelectedChannelClick);
    for (QPushButton* b : sbF) {
        connect(b, &QPushButton::clicked, this, [this, b] { sbF1Click(b); });
    }
    for (QCheckBox* c : ChartCh) {
        connect(c, &QCheckBox::toggled, this, [this, c] { ChartCh1Change(c); });
    }
    connect(cbChartLegendOnOff, &QCheckBox::toggled, this, &TForm1::cbChartLegendOnOffChange);
    connect(Chart1, &ChartView::doubleClicked, this, &TForm1::Chart1DblClick);
    connect(popStyle, &QAction::triggered, this, &TForm1::popStyleClick);
    connect(popCopy, &QAction::triggered, this, &TForm1::popCopyClick);
    connect(ShowShareSheetAction1, &QAction::triggered, this,
            &TForm1::ShowShareSheetAction1BeforeExecute);
    connect(TimerBusy, &SwitchTimer::tick, this, &TForm1::TimerBusyTimer);
    connect(Timer1, &SwitchTimer::tick, this, &TForm1::Timer1Timer);
}

// ---- Program entry, start-up, settings, shutdown --------------------------------------

void TForm1::Create() {
    // Keeps resizeEvent() quiet while loadSettings() resizes and moves the window. Once the
    // settings are in, a single FormResize() clamps the bounds and records them.
    creating_ = true;
    FormCreate();
    creating_ = false;
    FormResize();
    handlerEnded();  // a close asked for during start-up, now that the bounds are whole
}

void TForm1::FormCreate() {
    guarded([this] { formCreate(); });
}

// The ini file must exist before loadSettings() reads it. The desks load after the settings and
// the language, and the instrument is probed last. probeInstrument() returns false only when it is
// connected and the version is refused; the early return then leaves TimerBusy off.
void TForm1::formCreate() {
    ini_ = std::make_unique<IniFile>(env_.settingsFilePath());
    loadSettings();

    // Only a German system language loads the language file; in any other case the built-in texts
    // stay.
    if (SystemLanguage(env_.locale) == QLatin1String("DE")) {
        bool found = false;
        try {
            found = LoadLanguageFile(env_.languageFilePath(), translator_, env_.locale);
        } catch (const IoError& e) {
            // An unreadable file must not cost the user the window: report it and go on in
            // English, with no half-made list behind the messages.
            translator_ = Translator{};
            env_.dialogs->error(this, ErrorReportText(e.text()));
            found = true;
        }
        if (!found) {
            env_.dialogs->information(this, QStringLiteral("German language file not found!"));
        }
        // Does nothing when no translation was loaded, as in the IoError case above.
        ApplyLanguage();
    }
    desk_->openStartSession();
    analysis_->loadSettings();
    limits_->loadAtStart();

    if (!probeInstrument()) {
        return;
    }
    // Hidden until ChartCh1Change() finds exactly one channel shown.
    cbChartLegendOnOff->setVisible(false);
    versionSupported_ = checkVersion();
    // Once started, the poll turns itself off after any tick that ends without a connection.
    TimerBusy->setEnabled(true);
}

namespace {

// Outer size minus client size. Both helpers give 0 until the window manager has given the window
// a frame; for example, an outer width of 660 with a client width of 650 gives 10.
int frameExtraWidth(const QWidget* w) {
    return w->frameGeometry().width() - w->width();
}
int frameExtraHeight(const QWidget* w) {
    return w->frameGeometry().height() - w->height();
}

}  // namespace

// A failed read only shows a message, and the fields of settings_ then keep their values.
// appliedOuter_ keeps the stored outer size so that event() can apply it again once the frame is
// known.
void TForm1::loadSettings() {
    try {
        ReadSettings(*ini_, settings_);
    } catch (const Error&) {
        env_.dialogs->information(this, QStringLiteral("Can not write INI file"));
    }
    edipOrv->setText(settings_.stIPAdress);
    ApplyHostPort();
    applyLook(settings_.bStyle == 0 ? Look::Dark : Look::Light);
    // Outer bounds: the frame, once the window manager has given one, is part of them.
    resize(settings_.iscreenWidth - frameExtraWidth(this), height());
    resize(width(), settings_.iscreenHeight - frameExtraHeight(this));
    move(settings_.iscreenleft, y());
    move(x(), settings_.iscreentop);
    appliedOuter_ = QSize(settings_.iscreenWidth, settings_.iscreenHeight);
}

// The position is refreshed from the window before it is written. Width and height are the outer
// size last recorded by FormResize(). Style 0 means dark and 1 means light, as toggleStyle() sets
// it.
void TForm1::saveSettings() {
    using namespace settingskey;
    ini_->writeString(Section, Ip, settings_.stIPAdress);
    settings_.iscreenleft = x();
    settings_.iscreentop = y();
    ini_->writeInteger(Section, Left, settings_.iscreenleft);
    ini_->writeInteger(Section, Top, settings_.iscreentop);
    ini_->writeInteger(Section, Width, settings_.iscreenWidth);
    ini_->writeInteger(Section, Height, settings_.iscreenHeight);
    ini_->writeInteger(Section, Style, settings_.bStyle);
}

// Clamps to the minimum outer size by resizing the client area. For example, an outer width of 600
// with a frame extra of 10 becomes a client width of 640, giving an outer width of 650. The outer
// bounds and position are then stored in settings_.
void TForm1::FormResize() {
    guarded([this] {
        if (frameGeometry().width() < kMinOuterWidth) {
            resize(kMinOuterWidth - frameExtraWidth(this), height());
        }
        if (frameGeometry().height() < kMinOuterHeight) {
            resize(width(), kMinOuterHeight - frameExtraHeight(this));
        }
        settings_.iscreenWidth = frameGeometry().width();
        settings_.iscreenHeight = frameGeometry().height();
        settings_.iscreenleft = x();
        settings_.iscreentop = y();
    });
}

void TForm1::FormClose() {
    guarded([this] { saveSettings(); });
}

// Skipped during start-up; Create() calls FormResize() itself once the settings are applied.
void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!creating_) {
        FormResize();
    }
}

// The settings are saved before the session desk is told that the window closed.
void TForm1::closeEvent(QCloseEvent* event) {
    if (holdClose(event)) {
        return;  // closes once the running handler is done
    }
    // A settings file that cannot be written is reported, but never keeps the user from
    // quitting.
    FormClose();
    desk_->windowClosed();
    event->accept();
}

// The base class handles the event first. The frame check below runs until a frame is first seen
// while the window is visible, and then never again. For example, a stored outer size of 800x600
// with frame extras of 2 and 30 gives a client size of 798x570. A default QSize is invalid, so
// nothing is resized when no bounds were loaded.
bool TForm1::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
        // A window manager gives the frame with a move or resize after the show; a
        // platform that draws its own frame knows it at the show, or by the first paint.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::UpdateRequest:
            if (!frameKnown_ && isVisible() &&
                (frameExtraWidth(this) > 0 || frameExtraHeight(this) > 0)) {
                // The stored bounds are outer bounds; before the first show the frame was
                // unknown.
                frameKnown_ = true;
                if (appliedOuter_.isValid()) {
                    resize(appliedOuter_.width() - frameExtraWidth(this),
                           appliedOuter_.height() - frameExtraHeight(this));
                }
            }
            break;
        default:
            break;
    }
    return handled;
}

// Only left-button double clicks that reach the window itself get here; other buttons go to the
// base class.
void TForm1::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A double tap that no control took, on the window itself.
        FormGesture(kDoubleTap);
        event->accept();
        return;
    }
    QMainWindow::mouseDoubleClickEvent(event);
}

// ---- Looks ------------------------------------------------------------------------------

void TForm1::applyLook(Look look) {
    // look_ records which look is shown, for toggleStyle().
    look_ = look;
    ApplyLook(this, look);
}

void TForm1::ToggleStyle() {
    guarded([this] { toggleStyle(); });
}

// Switches to the other look and writes all settings at once, so the choice is kept even if the
// program is not closed normally.
void TForm1::toggleStyle() {
    if (look_ == Look::Dark) {
        applyLook(Look::Light);
        settings_.bStyle = 1;
    } else {
        applyLook(Look::Dark);
        settings_.bStyle = 0;
    }
    saveSettings();
}

void TForm1::FormGesture(int gestureId) {
    guarded([this, gestureId] {
        if (gestureId == kDoubleTap) {
            toggleStyle();
        }
    });
}

void TForm1::popStyleClick() {
    guarded([this] { toggleStyle(); });
}

// ---- Status and lock --------------------------------------------------------------------

void TForm1::SetStatus(uint8_t state, QWidget* control) {
    switch (static_cast<Status>(state)) {
        case Status::Ok:
            lbstatus->setText(QStringLiteral("Ok"));
            rectstatus->setFillColor(kStatusGreen);
            control->setCursor(Qt::ArrowCursor);
            break;
        case Status::Wait:
            lbstatus->setText(translator_.Translate(text::Wait));
            rectstatus->setFillColor(kStatusYellow);
            control->setCursor(Qt::BusyCursor);
            break;
        case Status::NoAccess:
            lbstatus->setText(translator_.Translate(text::NoAccess));
            rectstatus->setFillColor(kRed);
            break;
    }
    setWindowTitle(kTitle + QStringLiteral(" <") + lbstatus->text() + QLatin1Char('>'));
    QCoreApplication::processEvents();
    QThread::msleep(10);
}

// isEnabledTo(this) combines the channel panel's own state with that of its ancestors below the
// window. The other panels follow that combined result, so they stay disabled while any such
// ancestor is disabled.
void TForm1::LockControls(bool lock) {
    paChartKanalAnAus->setEnabled(!lock);
    const bool enabled = paChartKanalAnAus->isEnabledTo(this);
    for (QWidget* panel :
         {paMessmode, paMessenStart, paFreqPreset, paChartZeigeTasten, paChartLesen, paFileSave}) {
        panel->setEnabled(enabled);
    }
}

// ---- Link -------------------------------------------------------------------------------

void TForm1::SendCommand(const QString& command, bool& connected, QString& reply,
                         bool pausePolling) {
    // The public form has no reply hook.
    sendCommand(command, connected, reply, pausePolling, {});
}

// onReply is captured by reference, so the hook is used only during this call. At depth 0 the
// ticks that were kept back during the exchange are delivered here, because no handler end will
// deliver them.
void TForm1::sendCommand(const QString& command, bool& connected, QString& reply, bool pausePolling,
                         const ReplyHook& onReply) {
    orvr::SendCommand(IdTCPClientOrv, command, connected, reply, pausePolling, TimerBusy,
                      [this, &onReply](const TcpClient& client, const QString& line) {
                          return runExchange(client, line, onReply);
                      });
    if (handlerDepth_ == 0) {
        deliverKeptTicks();  // called from outside any handler
    }
}

// The reply is discarded and polling is paused, but connected_ is still updated by the exchange.
void TForm1::sendIgnored(const QString& command) {
    QString reply;
    SendCommand(command, connected_, reply, true);
}

void TForm1::ApplyHostPort() {
    // Blanks around an address are never part of it.
    IdTCPClientOrv.host = edipOrv->text().trimmed();
    // The port always comes from the environment; only the host can be edited.
    IdTCPClientOrv.port = env_.port;
}

// firmware_ is the text before the first ';', which is empty for an empty reply.
// VersionSupported() judges the whole reply.
bool TForm1::checkVersion() {
    QString reply;
    SendCommand(cmd::Ver(), connected_, reply, true);
    firmware_ = reply.section(QLatin1Char(';'), 0, 0);
    return VersionSupported(reply);
}

// readPresets() may clear connected_. Without a connection this returns true so the caller goes
// on. A refused version stops the poll, locks the controls and returns false.
bool TForm1::probeInstrument() {
    readPresets();
    if (!connected_) {
        return true;
    }
    versionSupported_ = checkVersion();
    if (!versionSupported_) {
        TimerBusy->setEnabled(false);
        LockControls(true);
        env_.dialogs->information(this, translator_.Translate(text::VersionRefused));
        return false;
    }
    return true;
}

void TForm1::sbSetIPClick() {
    guarded([this] {
        // The field shows the trimmed address, so the address saved and the one used are the same.
        edipOrv->setText(edipOrv->text().trimmed());
        settings_.stIPAdress = edipOrv->text();
        saveSettings();
        ApplyHostPort();
        if (!probeInstrument()) {
            return;
        }
        SetStatus(static_cast<uint8_t>(Status::Ok), sbOrv_Mess);
        LockControls(false);
        TimerBusy->setEnabled(true);
    });
}

// ---- Busy poll and run ------------------------------------------------------------------

void TForm1::TimerBusyTimer() {
    // The timer is off during the exchange, because SetStatus() and the wait can process events
    // and would otherwise let a nested tick run. A reply of "0" is idle, "1" is busy, an empty
    // reply means the link is lost, and any other text leaves the busy lamp as it is. The poll is
    // re-enabled only while connected, so a lost link stops polling until sbSetIPClick() starts it
    // again.
    guarded([this] {
        TimerBusy->setEnabled(false);
        QString reply;
        SendCommand(cmd::Busy(), connected_, reply, false);
        if (reply == QLatin1String("0")) {
            rectOrvBusy->setFillColor(kGreen);
            if (run_.onIdle()) {
                LockControls(false);
                SetStatus(static_cast<uint8_t>(Status::Ok), sbOrv_Mess);
                env_.dialogs->information(this, translator_.Translate(text::NoMeasurement));
            }
        }
        if (reply == QLatin1String("1")) {
            run_.onBusy();
            rectOrvBusy->setFillColor(kRed);
        }
        if (reply.isEmpty()) {
            connected_ = false;
        }
        if (connected_) {
            rectOrvConnected->setFillColor(kGreen);
            readMode();
        } else {
            rectOrvConnected->setFillColor(kRed);
            LockControls(true);
            lbMessmode->setText(translator_.Translate(text::StartOrv));
            showActiveButtons(false);
            SetStatus(static_cast<uint8_t>(Status::NoAccess), sbOrvLeseAlleKanaele);
        }
        // An ended run starts Timer1, which reads the curves in its own handler after this tick.
        if (run_.takeEnded()) {
            Timer1->setEnabled(true);
        }
        TimerBusy->setEnabled(connected_);
    });
}

void TForm1::sbOrv_MessClick() {
    guarded([this] {
        // The busy lamp's colour is the busy state kept from the last poll.
        if (rectOrvBusy->fillColor() == kRed) {
            env_.dialogs->information(this, translator_.Translate(text::OrvBusy));
            return;
        }
        TimerBusy->setEnabled(false);
        LockControls(true);
        viewAll();
        SetStatus(static_cast<uint8_t>(Status::Wait), sbOrv_Mess);
        QString reply;
        // Combo index 0 selects channel 1.
        SendCommand(cmd::Channel(cbMesskanal->currentIndex() + 1), connected_, reply, false);
        SendCommand(cmd::Measure(), connected_, reply, true);
        run_.start();
        TimerBusy->setEnabled(true);
    });
}

void TForm1::Timer1Timer() {
    guarded([this] {
        // Timer1 works as a one-shot timer: it turns itself off at the start of each tick.
        Timer1->setEnabled(false);
        SetStatus(static_cast<uint8_t>(Status::Ok), sbOrv_Mess);
        readAllChannels();
    });
}

// ---- Mode line and one-shot commands ----------------------------------------------------

void TForm1::readMode() {
    QString reply;
    SendCommand(cmd::Mode(), connected_, reply, false);
    // An unusable reply leaves mode_ and every caption as they were.
    if (!ApplyModeReply(reply, mode_)) {
        return;
    }
    lbfminfmax->setText(LimitsText(mode_));
    // The Tag works as a once-flag: the instrument's channel is taken only on the first valid mode
    // reply, and after that the user's choice stays.
    if (tagOf(cbMesskanal) == 0) {
        cbMesskanal->setCurrentIndex(ChannelSelectionIndex(mode_.modeChannel));
        cbMesskanal->setProperty("Tag", 1);
    }
    lbMessmode->setText(ModeName(mode_.modeNumber));
    sbOrv_xyviewFreq->setText(XyFreqCaption(mode_.xyFreqFlag));
    sbOrv_xyviewZ->setText(XyZCaption(mode_.xyZFlag));
    showActiveButtons(true);
}

void TForm1::sbOrv_AMPLAClick() {
    guarded([this] { sendIgnored(cmd::Ampla()); });
}
void TForm1::sbOrv_AMPLEClick() {
    guarded([this] { sendIgnored(cmd::Ample()); });
}
void TForm1::sbOrv_FFTClick() {
    guarded([this] { sendIgnored(cmd::Fft()); });
}
void TForm1::sbOrv_ZClick() {
    guarded([this] { sendIgnored(cmd::Z()); });
}

void TForm1::sbOrv_xyviewFreqClick() {
    guarded([this] {
        // Switching the view changes the curves, so all channels are read again.
        sendIgnored(cmd::XyModeA());
        readAllChannels();
    });
}

void TForm1::sbOrv_xyviewZClick() {
    guarded([this] {
        sendIgnored(cmd::XyModeI());
        readAllChannels();
    });
}

// The name is made from the edit field, the mode label, the clock and the locale; the same name is
// shown in the confirmation.
void TForm1::sbSaveFileClick() {
    guarded([this] {
        const QString name =
            SaveFileName(edFileSaveName->text(), lbMessmode->text(), env_.clock(), env_.locale);
        QString reply;
        SendCommand(cmd::FileSave(name), connected_, reply, true);
        // Without any answer nothing was stored; telling the user it was would lose the
        // measurement silently.
        env_.dialogs->information(this, reply.isEmpty()
                                            ? translator_.Translate(text::NoAccess)
                                            : translator_.Translate(text::FileSaved) + name);
    });
}

// ---- Presets and limits -----------------------------------------------------------------

void TForm1::readPresets() {
    // The current captions are passed in and written back, so a button the reply does not set
    // keeps its text. A result of 0 is treated as a lost connection.
    QString reply;
    SendCommand(cmd::FPreset(), connected_, reply, true);
    PresetCaptions captions;
    for (int i = 0; i < 6; ++i) {
        captions[i] = sbF[i]->text();
    }
    if (ApplyPresetReply(reply, captions) == 0) {
        connected_ = false;
    }
    for (int i = 0; i < 6; ++i) {
        sbF[i]->setText(captions[i]);
    }
}

void TForm1::sbF1Click(QObject* sender) {
    // The preset number sent is the clicked button's Tag.
    guarded([this, sender] { sendIgnored(cmd::Fpr(tagOf(sender))); });
}

void TForm1::spOrvSetFminClick() {
    guarded([this] { inputBoxHandy(QStringLiteral("fmin(Hz)"), kInputFmin); });
}

void TForm1::spOrvSetFmaxClick() {
    guarded([this] { inputBoxHandy(QStringLiteral("fmax(Hz)"), kInputFmax); });
}

// The dialog is asynchronous. QPointer drops the callback if the window is gone by the time the
// dialog closes, and the callback runs under its own guard, as a handler of its own. The default
// value is the current fmin or fmax from the last mode reply.
void TForm1::inputBoxHandy(const QString& caption, uint8_t kind) {
    QPointer<TForm1> self(this);
    auto done = [self, kind](int result, const QStringList& values) {
        if (self) {
            self->guarded([&] { self->onInputClosed(kind, result, values); });
        }
    };
    const QString value = Decimal(kind == kInputFmin ? mode_.fmin : mode_.fmax);
    env_.dialogs->inputAsync(this, caption, QString(), value, std::move(done));
}

void TForm1::onInputClosed(uint8_t kind, int result, const QStringList& values) {
    // Only a result of 1 goes on; any other result sends nothing.
    if (result != 1) {
        return;
    }
    // values.value(0) gives an empty string when no value came back, and that fails the conversion
    // below.
    const QString typed = values.value(0);
    int32_t n = 0;
    try {
        n = Integer(typed, IntegerMessage::Typed);
    } catch (const ConversionError&) {
        env_.dialogs->information(this, translator_.Translate(text::NumericInput) + typed);
        return;
    }
    sendIgnored(kind == kInputFmin ? cmd::Fmin(n) : cmd::Fmax(n));
}

// ---- Readout ----------------------------------------------------------------------------

namespace {

// Model changes during a readout mark the chart; it is rebuilt once, when the readout
// ends (however it ends).
class RebuildsHeld {
  public:
    // While an object of this class lives, model changes only mark the chart. The destructor
    // releases the hold even when the readout throws. Copying is deleted so that a copy cannot
    // release the hold twice.
    explicit RebuildsHeld(ChartView* view) : view_(view) { view_->holdRebuilds(true); }
    ~RebuildsHeld() { view_->holdRebuilds(false); }
    RebuildsHeld(const RebuildsHeld&) = delete;
    RebuildsHeld& operator=(const RebuildsHeld&) = delete;

  private:
    ChartView* view_;
};

}  // namespace

namespace {

// Parses a curve reply inside the wait after it, on whatever thread makes the exchange.
ReplyHook ParseInto(ParsedCurve& parsed, QChar point) {
    // parsed is captured by reference, so it must outlive every exchange that uses this hook.
    return [&parsed, point](const QString& line) { parsed.parse(UnwrapBusy(line), point); };
}

}  // namespace

void TForm1::readChannel(int channel, ParsedCurve& parsed) {
    // Channels are numbered from 1 and chart series from 0.
    const int index = channel - 1;
    chart_.clearPoints(index);
    const QChar point = CurveDecimalPoint(env_.locale.decimalPoint());
    QString reply;
    sendCommand(cmd::Meas(channel), connected_, reply, false, ParseInto(parsed, point));
    for (int i = 0; i < kSeriesCount; ++i) {
        chart_.setLineWidth(i, 2);
    }
    // An empty reply leaves the series empty and the count at 0 without raising an error.
    if (reply.isEmpty()) {
        chartData_.Messdata[index].ArrMessdatenVorhanden = 0;
        return;
    }
    // When the hook has not already parsed the reply during the wait, it is parsed here.
    if (!parsed.done) {
        parsed.parse(reply, point);
    }
    // The points before a bad value stay, as they would had they arrived one by one.
    chart_.addPoints(index, parsed.points);
    parsed.raiseError();
    // The count is stored only when raiseError() returns.
    chartData_.Messdata[index].ArrMessdatenVorhanden = parsed.count;
}

void TForm1::readChartDetails() {
    QString reply;
    SendCommand(cmd::ChartDetails(), connected_, reply, false);
    ApplyChartDetails(reply, chartData_, chart_);
}

void TForm1::readAllChannels() {
    // The steps are in a fixed order: hold the chart rebuilds, stop the poll, lock the controls,
    // then show Wait, which processes events. readoutMode_ fixes the mode for the whole readout.
    const RebuildsHeld once(Chart1);
    TimerBusy->setEnabled(false);
    LockControls(true);
    SetStatus(static_cast<uint8_t>(Status::Wait), sbOrvLeseAlleKanaele);
    readoutMode_ = mode_;  // no mode reply comes in during the readout
    {
        // The seven exchanges go back to back on the worker while the curves before are put
        // into the chart here; a curve that cannot be read ends them, as it ends the readout.
        std::array<ParsedCurve, kSeriesCount> parsed;
        const QChar point = CurveDecimalPoint(env_.locale.decimalPoint());
        std::vector<ReadAhead::Step> steps;
        for (int channel = 1; channel <= kSeriesCount; ++channel) {
            ParsedCurve& curve = parsed[static_cast<std::size_t>(channel - 1)];
            steps.push_back(
                {cmd::Meas(channel), ParseInto(curve, point), [&curve] { return !curve.failed; }});
        }
        // The chart details step has no hook and no condition to continue; it always runs last.
        steps.push_back({cmd::ChartDetails(), {}, {}});
        beginReadAhead(std::move(steps));
        // The scope guard ends the read-ahead even when readChannel() throws. The block closes
        // before recording, so the parsed curves and the read-ahead are gone by then.
        const auto ended = qScopeGuard([this] { endReadAhead(); });
        for (int channel = 1; channel <= kSeriesCount; ++channel) {
            readChannel(channel, parsed[static_cast<std::size_t>(channel - 1)]);
        }
        readChartDetails();
    }
    desk_->recordReadout();  // committed on the session's thread during the status pause
    TimerBusy->setEnabled(true);
    SetStatus(static_cast<uint8_t>(Status::Ok), sbOrvLeseAlleKanaele);
    LockControls(false);
    // Called after the controls are unlocked, when the readout is whole.
    desk_->recordingDone();
}

void TForm1::sbOrvLeseAlleKanaeleClick() {
    guarded([this] { readAllChannels(); });
}

// ---- View controls, copy, share ---------------------------------------------------------

void TForm1::ChartCh1Change(QObject* sender) {
    // Tags 1..6 map to series 0..5. The legend checkbox is shown only when exactly one channel is
    // checked, and it is checked when two or more are. For example, three checked boxes give a
    // hidden, checked box; one gives a shown, unchecked box; none gives a hidden, unchecked box.
    guarded([this, sender] {
        const int t = tagOf(sender);
        if (t >= 1 && t <= kSeriesCount) {
            chart_.setVisible(t - 1, ChartCh[t - 1]->isChecked());
        }
        int n = 0;
        for (const QCheckBox* c : ChartCh) {
            n += c->isChecked() ? 1 : 0;
        }
        cbChartLegendOnOff->setVisible(n == 1);
        cbChartLegendOnOff->setChecked(n >= 2);
    });
}

void TForm1::cbChartLegendOnOffChange() {
    guarded([this] { chart_.setLegendVisible(cbChartLegendOnOff->isChecked()); });
}

void TForm1::viewAll() {
    // Each box that changes emits toggled, which runs ChartCh1Change() as a nested guarded
    // handler.
    for (QCheckBox* c : ChartCh) {
        c->setChecked(true);
    }
    chart_.setLegendSymbolsVisible(true);
}

void TForm1::sbViewAllOrNoneChannelsClick() {
    guarded([this] { viewAll(); });
}

void TForm1::sbViewOnlySelectedChannelClick() {
    guarded([this] {
        for (QCheckBox* c : ChartCh) {
            c->setChecked(false);
        }
        // Combo index k stands for series k; an index outside 0..5 leaves every channel hidden.
        const int k = cbMesskanal->currentIndex();
        if (k >= 0 && k < kSeriesCount) {
            ChartCh[k]->setChecked(true);
        }
        chart_.setLegendSymbolsVisible(false);
    });
}

void TForm1::Chart1DblClick() {
    guarded([this] {
        // The rule judges the range as last drawn, which follows the points while automatic.
        chart_.updateAutoRanges();
        chart_.bottom().setMin(10);
        chart_.bottom().setMax(90000);
        chart_.notify();
    });
}

void TForm1::copyChart() {
    // Without a clipboard, nothing is copied and no message is shown.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    clipboard->setPixmap(Chart1->renderPicture());
    env_.dialogs->information(this, translator_.Translate(text::ChartCopied));
}

void TForm1::popCopyClick() {
    guarded([this] { copyChart(); });
}

void TForm1::ShowShareSheetAction1BeforeExecute() {
    guarded([this] { copyChart(); });
}

// ---- Language ---------------------------------------------------------------------------

void TForm1::ApplyLanguage() {
    // Searches all descendants, actions included. Only tags above 100 are text ids. An object of
    // any type other than a button, a label or an action keeps its text even when it has such a
    // tag.
    if (!translator_.loaded()) {
        return;
    }
    const auto components = findChildren<QObject*>();
    for (QObject* o : components) {
        const int tag = tagOf(o);
        if (tag <= 100) {
            continue;
        }
        const QString caption = translator_.LookupText(tag);
        if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            b->setText(caption);
        }
        if (auto* l = qobject_cast<QLabel*>(o)) {
            l->setText(caption);
        }
        if (auto* a = qobject_cast<QAction*>(o)) {
            a->setText(caption);
        }
    }
}

}  // namespace orvr
