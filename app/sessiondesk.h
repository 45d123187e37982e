#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "export/exportdata.h"
#include "store/session.h"

class QAction;
class QMenu;

namespace orvr {

class MeasurementListModel;
class MeasurementPanel;
class TForm1;

// The window's side of the measurement session: the panel paMeasurements, recording each
// readout, the overlays and the difference view on the chart model, opening files and
// sessions. The work is done by the store and the chart model; this wires them to the
// window's actions, each through the window's guarded entry.
class SessionDesk : public QObject {
    Q_OBJECT
  public:
    explicit SessionDesk(TForm1& form);
    ~SessionDesk() override;

    // Start-up, once the language is loaded: opens the session, shows the panel when it was
    // left shown.
    void openStartSession();
    // The channels the last readout filled, as one new measurement, and at the readout's
    // end the wait for its commit (mostly done by then), so a readout the window has shown
    // survives a crash.
    void recordReadout();
    void recordingDone();
    // Closing: what could not be written, the panel's settings once it was used.
    void windowClosed();
    // What "Export data..." writes: the shown channels as drawn, in the difference view
    // their differences, with units that name the reference.
    ExportData shownForExport() const;

    Session& session() const { return *session_; }
    MeasurementListModel& model() const { return *model_; }
    MeasurementPanel* panel() const { return panel_; }
    // Opens sessions (.orvr) and imports every other file into the current session, as Open
    // and a drop do.
    void openPaths(const QStringList& paths);
    // Double-click: only this measurement as an overlay.
    void showAlone(int64_t id);

    // Handlers.
    void popMeasurementsClick();
    void popDifferenceClick();
    void popOpenClick();
    void popNewSessionClick();
    void popSaveSessionAsClick();
    void popRenameMeasurementClick();
    void popSetReferenceClick();
    void popExportMeasurementClick();
    void popRemoveMeasurementsClick();

    // Asked as each readout is recorded, its curves in the chart: a verdict to keep with
    // the measurement (the limits' check), or none.
    void setVerdictSource(std::function<Session::Verdict()> source) {
        verdictSource_ = std::move(source);
    }

    QAction* popMeasurements = nullptr;  // Ctrl+M, checkable: the panel shown
    QAction* popDifference = nullptr;    // Ctrl+D, checkable
    QAction* popOpen = nullptr;          // Ctrl+O
    QAction* popNewSession = nullptr;
    QAction* popSaveSessionAs = nullptr;
    // The panel's menu.
    QAction* popRenameMeasurement = nullptr;
    QAction* popSetReference = nullptr;  // "Clear reference" on the reference
    QAction* popExportMeasurement = nullptr;
    QAction* popRemoveMeasurements = nullptr;  // also Delete in the list

  signals:
    // The panel's menu is about to open with two or more measurements selected: entries
    // that work on several measurements are added to menu here.
    void selectionMenu(QMenu* menu, const QList<qint64>& ids);
    // The readout that was recorded is about to wait for its commit: what is still to be
    // kept with the measurement is set now, so it goes into the file with it.
    void recordingEnds();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void guarded(const std::function<void()>& body);
    void setSession(std::unique_ptr<Session> session);
    void refresh();  // overlays and difference view after a change of the session
    void syncOverlays();
    void syncDifference();
    void assignColours();
    uint32_t colourForLook(uint32_t stored) const;
    void updateTitle();
    void fillPanelMenu();
    void showPanel(bool shown, bool byUser);
    void openSession(const QString& path, QStringList& messages);
    void importFile(const QString& path, QStringList& messages);
    void saveSessionAs();
    void showWriteFailure(const QString& message);
    void reportFailures();
    void markUsed();
    QString lastFolder() const;
    void rememberFolder(const QString& file);
    QString storeText(int32_t textId, const QString& english, const QString& argument) const;

    TForm1& form_;
    std::unique_ptr<Session> session_;
    MeasurementListModel* model_ = nullptr;
    MeasurementPanel* panel_ = nullptr;
    std::function<Session::Verdict()> verdictSource_;
    bool used_ = false;  // the panel or a session command was used: its settings are kept
    // Readouts are recorded once a session file was handed in or opened, or into the memory
    // session that stands in for one that cannot be used.
    bool recording_ = false;
    int batch_ = 0;  // refresh() held while several changes are made
    // What the overlays and the difference view were last built from.
    std::vector<std::tuple<int64_t, uint32_t, QString>> overlayKey_;
    bool lightKey_ = false;
    int64_t differenceKey_ = -1;
    QStringList pendingFailures_;
};

}  // namespace orvr
