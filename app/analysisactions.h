#pragma once

#include <QObject>
#include <QString>
#include <array>

#include "analysis/smoothing.h"

class QAction;
class QActionGroup;
class QMenu;

namespace orvr {

class ChartModel;
class TForm1;
struct ExportData;

// The exports take what is drawn: each channel's drawn points in place of the measured
// ones, with the smoothing and the correction they went through, for the files to say so.
void TakeDrawnPoints(const ChartModel& chart, ExportData& data);

// The text OrvR.ini keeps for a smoothing: "none", "1/6", "variable".
QString SmoothingSetting(Smoothing s);

// The smoothing and correction of what the chart draws: the "Smoothing" and "Calibration"
// submenus, their sections of OrvR.ini (each written only once it was changed) and the
// caption in the plot's corner. The chart model does the work; this wires it.
class AnalysisDesk : public QObject {
    Q_OBJECT
  public:
    explicit AnalysisDesk(TForm1& form);

    // From OrvR.ini, once the window has it; a correction file that cannot be read any
    // more is reported and left out.
    void loadSettings();

    // What the menu entries do.
    void chooseSmoothing(Smoothing s);
    // Asks for channel's (0..5) correction file and sets it.
    void chooseCorrection(int channel);
    // Reads and sets a correction file for channel (0..5) and keeps it in OrvR.ini.
    void setCorrectionFile(int channel, const QString& path);
    void clearCorrections();

    QMenu* popSmoothing = nullptr;
    QMenu* popCalibration = nullptr;

  private:
    void updateTexts();
    void updateNote();
    void applySmoothing(Smoothing s);

    TForm1& form_;
    QActionGroup* smoothingGroup_ = nullptr;
    std::array<QAction*, 6> channelEntries_{};
    QAction* noCorrection_ = nullptr;
    std::array<QString, 6> correctionPaths_;
};

}  // namespace orvr
