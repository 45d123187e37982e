#pragma once

#include <QChartView>
#include <QLocale>
#include <QPixmap>
#include <QStringList>

#include "navigation.h"

namespace orvr {

class ChartModel;
class ChartOverlay;
class ChartTools;

// Chart1: draws a ChartModel with Qt Charts in its fixed dark appearance. Follows the
// model's changed() signal; rubber-band zoom with the left button writes the axes back
// into the model (automatic scaling off).
class ChartView : public QChartView {
    Q_OBJECT
  public:
    explicit ChartView(ChartModel* model, QWidget* parent = nullptr);
    ~ChartView() override;

    // The chart drawn into a new bitmap of its current size, with the full data.
    QPixmap renderPicture();
    // Rebuild the drawn series and axes from the model now.
    void sync();
    // The entries the legend below the plot lists; empty while the legend is hidden.
    QStringList legendLines() const;
    // The caption shown in the plot's corner (ChartModel::cornerNote); empty while none.
    QString cornerNote() const;
    // While held, model changes only mark the chart; it is rebuilt once on release.
    // Holds nest.
    void holdRebuilds(bool on);
    // A rebuild held back or scheduled is made now.
    void rebuildPending();
    // Axis numbers in this locale's decimal format ("0,9"), without group separators.
    void setNumberLocale(const QLocale& locale);

    // Reading values off the chart: markers, wheel and pan steps, zoom history.
    ChartTools* tools() const { return tools_; }
    ChartOverlay* overlay() const { return overlay_; }
    // The plot area in chart coordinates and the ranges drawn on it.
    PlotScale plotScale() const;
    // What a double-click does (doubleClicked()), with the ranges before it kept for undo.
    void resetRange();

  signals:
    void doubleClicked();
    // The drawn curves and axes were made anew from the model.
    void rebuilt();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    struct Impl;
    Impl* d_;
    ChartTools* tools_ = nullptr;
    ChartOverlay* overlay_ = nullptr;
    bool panning_ = false;
    QPointF panOrigin_;
    PlotScale panStart_;
    int lastPinned_ = -1;     // the marker the last click pinned, undone by a double-click
    bool menuTaken_ = false;  // a right-click removed a marker: no menu for it

    void scheduleRebuild();
    void rebuild();
};

}  // namespace orvr
