#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <optional>

#include "markers.h"
#include "navigation.h"

namespace orvr {

class ChartModel;

// What the user does to read values off the chart, on the model side: the markers, the
// zoom steps of wheel and pan through the axis rule, and the history of the ranges that
// every zoom step leaves behind. The view turns mouse input into these calls; the window
// calls them from its menu and keys.
class ChartTools : public QObject {
    Q_OBJECT
  public:
    explicit ChartTools(ChartModel* model, QObject* parent = nullptr);

    ChartModel* model() const { return model_.data(); }

    const MarkerSet& markers() const { return markers_; }
    // The slot taken, or -1 (all four pinned, or no number).
    int pin(double x);
    void unpin(int slot);
    void clearMarkers();
    // A marker at the highest point of a series' curve: the slot, or -1 when the curve
    // has no such point or all four markers are pinned.
    int placePeak(int series);
    bool canPlacePeak(int series) const;
    MarkerTable markerTable() const;
    // The number format of the readout box and the marker panel.
    void setNumberLocale(const QLocale& locale);
    const QLocale& numberLocale() const { return locale_; }

    // One wheel step of `notches` (angle delta / 120; positive zooms in) around the point at
    // `anchor` (fractions of the plot from its bottom left), on the ranges as drawn. False when the
    // axis rule or the scale refuses either range: then nothing changes. While the second
    // value axis is in use it zooms with the first, in proportion, from `y2` (the right
    // axis as drawn; without it, its range in the model).
    bool wheelZoom(const AxisScale& x, const AxisScale& y, QPointF anchor, double notches,
                   bool zoomX, bool zoomY, std::optional<AxisScale> y2 = std::nullopt);
    // A pan to `shift` (fractions of the plot, positive moving the view towards higher
    // values) from the ranges a drag began with; the second value axis moves with the first.
    void beginPan();
    bool pan(const AxisScale& x, const AxisScale& y, QPointF shift,
             std::optional<AxisScale> y2 = std::nullopt);
    // The axes to the range of what is drawn of the shown curves, as one zoom step: the
    // frequency axis from the first to the last frequency, each value axis over the values
    // of its curves with a small margin, out to the next label steps (a value axis without
    // curves stays). False when nothing shown has data.
    bool fitToData();
    // A change the caller made itself (rubber band, full range) from `before`.
    void recordStep(const ViewRanges& before);
    bool canUndo() const { return !history_.empty(); }
    // Back to the ranges before the last step; false when there is none.
    bool undo();

    static double wheelFactor(double notches);

  signals:
    void markersChanged();
    // A marker was asked for while all four were pinned.
    void markersFull();
    // A step was recorded or undone: canUndo() may have changed.
    void historyChanged();

  private:
    bool applyRanges(const AxisScale* x, const AxisScale* y, const AxisScale* y2,
                     ZoomHistory::Gesture gesture);
    // The second value axis as a zoom or pan starts from: `given`, or the model's range.
    std::optional<AxisScale> secondScale(const std::optional<AxisScale>& given) const;

    QPointer<ChartModel> model_;
    MarkerSet markers_;
    QLocale locale_ = QLocale::c();
    ZoomHistory history_;
    bool panX_ = false;  // the current pan has moved this axis
    bool panY_ = false;
};

}  // namespace orvr
