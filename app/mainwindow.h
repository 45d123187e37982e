#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/environment.h"
#include "app/looks.h"
#include "app/settings.h"
#include "chart/chartdetails.h"
#include "chart/chartmodel.h"
#include "chart/curve.h"
#include "export/filechoice.h"
#include "lang/languagelist.h"
#include "link/bell.h"
#include "link/exchange.h"
#include "link/readahead.h"
#include "measure/mode.h"
#include "measure/runstate.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace orvr {

class ChartView;
class Frame;
class IniFile;
enum class DataFormat;
class Lamp;
class SwitchTimer;
class SessionDesk;
class AnalysisDesk;
class CurveMathDesk;
class LimitsDesk;
class Worker;

enum class Status : uint8_t { Ok = 0, Wait = 1, NoAccess = 2 };

// The one window. Handlers are public so tests can call them the way the event loop
// does; each is a guarded entry: an error ends it and shows the general error report.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(Environment env, QWidget* parent = nullptr);
    ~TForm1() override;

    // Program entry's steps after construction: FormCreate, then FormResize once.
    void Create();

    // Handlers.
    void FormCreate();
    void FormResize();
    void FormClose();
    void FormGesture(int gestureId);
    void popStyleClick();
    void popCopyClick();
    void ShowShareSheetAction1BeforeExecute();
    void Chart1DblClick();
    void ChartCh1Change(QObject* sender);
    void cbChartLegendOnOffChange();
    void sbViewAllOrNoneChannelsClick();
    void sbViewOnlySelectedChannelClick();
    void sbOrvLeseAlleKanaeleClick();
    void sbF1Click(QObject* sender);
    void spOrvSetFminClick();
    void spOrvSetFmaxClick();
    void sbOrv_AMPLAClick();
    void sbOrv_AMPLEClick();
    void sbOrv_FFTClick();
    void sbOrv_ZClick();
    void sbOrv_xyviewFreqClick();
    void sbOrv_xyviewZClick();
    void sbSaveFileClick();
    void sbOrv_MessClick();
    void TimerBusyTimer();
    void Timer1Timer();
    void sbSetIPClick();
    void popExportDataClick();
    void popSavePictureClick();

    // Operations.
    void ToggleStyle();
    void SetStatus(uint8_t state, QWidget* control);
    void LockControls(bool lock);
    void SendCommand(const QString& command, bool& connected, QString& reply, bool pausePolling);
    void ApplyHostPort();
    void ApplyLanguage();
    Look currentLook() const { return look_; }

    // State, readable by tests.
    const tinisetting& settings() const { return settings_; }
    const TChartData& chartData() const { return chartData_; }
    ChartModel& chart() { return chart_; }
    bool connected() const { return connected_; }
    const Run& run() const { return run_; }
    const ModeValues& mode() const { return mode_; }
    const ModeValues& readoutMode() const { return readoutMode_; }
    bool versionSupported() const { return versionSupported_; }
    const Translator& translator() const { return translator_; }
    const TcpClient& client() const { return IdTCPClientOrv; }
    const Environment& environment() const { return env_; }
    // The measurement panel, the session and its actions (sessiondesk.cpp).
    SessionDesk& sessionDesk() const { return *desk_; }
    // The smoothing and correction of the drawn curves (analysisactions.cpp).
    AnalysisDesk& analysisDesk() const { return *analysis_; }
    // Limits on the chart (limitsactions.cpp) and the panel's curve math (curvemathactions.cpp).
    LimitsDesk& limitsDesk() const { return *limits_; }
    CurveMathDesk& curveMathDesk() const { return *curveMath_; }

    // Reading values off the chart (app/chartactions.cpp): the chart menu's entries and
    // the keys, each available exactly while its control is.
    void popUndoZoomClick();
    void popPeakClick();
    void popRemoveMarkersClick();
    // The menu's texts and states, and the tooltips naming the keys, in the current
    // language.
    void updateChartActions();
    QAction* popUndoZoom = nullptr;  // also Backspace
    QAction* popPeak = nullptr;
    QAction* popRemoveMarkers = nullptr;
    QAction* popChartCopy = nullptr;       // "Copy", also Ctrl+C on the chart
    QAction* keyFullRange = nullptr;       // Home, Escape: as a double-click
    QAction* keyReadAll = nullptr;         // F5
    QAction* keyStart = nullptr;           // Ctrl+Return
    std::array<QAction*, 6> keyChannel{};  // Ctrl+1 .. Ctrl+6
    QAction* keyLegend = nullptr;          // Ctrl+L

    // Components, named as their object names (sbOrvLeseAlleKanäle as ...Kanaele).
    QWidget* paMain = nullptr;
    Frame* paMessmode1 = nullptr;
    QWidget* paMessmode = nullptr;
    QPushButton* sbOrv_AMPLA = nullptr;
    QPushButton* sbOrv_AMPLE = nullptr;
    QPushButton* sbOrv_FFT = nullptr;
    QPushButton* sbOrv_Z = nullptr;
    Frame* paChartLesen1 = nullptr;
    QWidget* paChartLesen = nullptr;
    QPushButton* sbOrvLeseAlleKanaele = nullptr;
    QPushButton* sbOrv_xyviewFreq = nullptr;
    QPushButton* sbOrv_xyviewZ = nullptr;
    Frame* paMessenStart1 = nullptr;
    QWidget* paMessenStart = nullptr;
    QComboBox* cbMesskanal = nullptr;
    Lamp* rectOrvBusy = nullptr;
    QPushButton* sbOrv_Mess = nullptr;
    QWidget* pafminfmax = nullptr;
    QPushButton* spOrvSetFmin = nullptr;
    QPushButton* spOrvSetFmax = nullptr;
    Frame* paFileSave1 = nullptr;
    QWidget* paFileSave = nullptr;
    QLineEdit* edFileSaveName = nullptr;
    QPushButton* sbSaveFile = nullptr;
    Frame* paNetzwerk = nullptr;
    QWidget* paNetzwerk1 = nullptr;
    QLabel* Label1 = nullptr;
    Lamp* rectOrvConnected = nullptr;
    QLineEdit* edipOrv = nullptr;
    QPushButton* sbSetIP = nullptr;
    QWidget* paFreqPreset = nullptr;
    std::array<QPushButton*, 6> sbF{};  // sbF1 .. sbF6
    QCheckBox* cbChartLegendOnOff = nullptr;
    QWidget* paChartZeigeTasten = nullptr;
    QPushButton* sbViewAllOrNoneChannels = nullptr;
    QPushButton* sbViewOnlySelectedChannel = nullptr;
    ChartView* Chart1 = nullptr;
    QWidget* paChartKanalAnAus = nullptr;
    QWidget* GridPanelLayout2 = nullptr;
    std::array<QCheckBox*, 6> ChartCh{};  // ChartCh1 .. ChartCh6
    QToolButton* SpeedButton1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* lbfminfmax = nullptr;
    QLabel* lbMessmode = nullptr;
    Lamp* rectstatus = nullptr;
    QLabel* lbstatus = nullptr;
    SwitchTimer* TimerBusy = nullptr;
    SwitchTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* popStyle = nullptr;
    QAction* popCopy = nullptr;
    QAction* ShowShareSheetAction1 = nullptr;
    QMenu* ChartMenu = nullptr;  // right-click on the plot
    QAction* popExportData = nullptr;
    QAction* popSavePicture = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // A double tap that no control took, on the window itself.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // Builds every component in its design state (light look) and wires the handlers.
    void buildLayout();
    void wireHandlers();
    void buildChartActions();  // chartactions.cpp

    template <class F>
    void guarded(F&& body);
    // guarded() for handlers defined outside mainwindow.cpp.
    void guardedCall(const std::function<void()>& body);

    // Handler bodies; errors propagate to the entry that called them.
    void formCreate();
    void loadSettings();
    void saveSettings();
    void toggleStyle();
    void applyLook(Look look);
    bool probeInstrument();
    bool checkVersion();
    void readPresets();
    void readMode();
    // The mode and XY view buttons pressed as the mode line reports them; none when it
    // reports no mode.
    void showActiveButtons(bool reported);
    void readChannel(int channel, ParsedCurve& parsed);
    void readAllChannels();
    void readChartDetails();
    void viewAll();
    void copyChart();
    void inputBoxHandy(const QString& caption, uint8_t kind);
    void onInputClosed(uint8_t kind, int result, const QStringList& values);
    void sendIgnored(const QString& command);
    // Data and picture export (exportactions.cpp).
    void buildExportActions();
    void exportData();
    void savePicture();
    QString exportProposal(const QString& ending) const;
    // The save dialog with the given types (text, ending), the first proposed; nullopt when
    // it was cancelled.
    std::optional<FileChoice> askExportFile(int titleId,
                                            const std::vector<std::pair<QString, QString>>& types);
    // The data-export dialog: CSV, FRD/ZMA or a workbook, and the path to write.
    std::optional<std::pair<DataFormat, QString>> askDataFile();
    void rememberExportFolder(const QString& writtenFile);

    Environment env_;
    std::unique_ptr<IniFile> ini_;
    tinisetting settings_;
    TChartData chartData_;
    ChartModel chart_;
    TcpClient IdTCPClientOrv;
    bool connected_ = false;
    Run run_;
    ModeValues mode_;
    ModeValues readoutMode_;  // mode_ when the curves were read: their exports' mode line
    bool versionSupported_ = false;
    Translator translator_;
    Look look_ = Look::Light;
    bool creating_ = false;  // size changes during creation do not run FormResize
    // The outer size start-up applied, kept until the window manager's frame is known so
    // the frame can be taken out of the client size once.
    QSize appliedOuter_;
    bool frameKnown_ = false;

    // Exchanges run on the worker while the window keeps painting (exchangewait.cpp).
    // onReply looks at the reply line on the worker, inside the wait after it.
    void sendCommand(const QString& command, bool& connected, QString& reply, bool pausePolling,
                     const ReplyHook& onReply);
    ExchangeResult runExchange(const TcpClient& client, const QString& command,
                               const ReplyHook& onReply);
    // Runs the local event loop until settled() holds, woken by the bell.
    void waitUntil(const Bell& bell, const std::function<bool()>& settled);
    // A readout's exchanges made back to back on the worker; runExchange takes their
    // results in order while they match what is asked, and ends them on anything else.
    struct ReadAheadRun {
        ReadAheadRun(TcpClient client, std::vector<ReadAhead::Step> steps)
            : ahead(std::move(client), std::move(steps)) {}
        ReadAhead ahead;
        Bell bell;
    };
    void beginReadAhead(std::vector<ReadAhead::Step> steps);
    void endReadAhead();
    std::unique_ptr<ReadAheadRun> readAhead_;
    std::array<SwitchTimer*, 2> handlerTimers() const;
    void noteKeptTicks();
    void deliverKeptTicks();
    void handlerEnded();  // after every guarded handler: kept ticks, a held close
    bool holdClose(QCloseEvent* event);
    struct KeptTick {
        uint64_t order = 0;  // the timer's keptOrder(); 0: none
        int depth = 0;       // handlers running when it was kept
    };
    std::unique_ptr<Worker> worker_;
    int handlerDepth_ = 0;
    int waiting_ = 0;
    bool closePending_ = false;
    std::array<KeptTick, 2> kept_{};

    // The session's window code works with the window's state and its guarded entry.
    friend class SessionDesk;
    friend class AnalysisDesk;
    std::unique_ptr<AnalysisDesk> analysis_;
    QString firmware_;  // field 0 of the last VER reply, for the measurements recorded
    std::unique_ptr<SessionDesk> desk_;  // last: gone before the chart it draws on
    friend class LimitsDesk;
    friend class CurveMathDesk;
    std::unique_ptr<LimitsDesk> limits_;  // after the session desk: they follow its signals
    std::unique_ptr<CurveMathDesk> curveMath_;
};

}  // namespace orvr
