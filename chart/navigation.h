#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

#include "axis.h"

namespace orvr {

class ChartModel;

// One axis as drawn: lo..hi, on a log scale in log10 space.
struct AxisScale {
    double lo = 0;
    double hi = 1;
    bool log = false;

    double scaled(double v) const;
    double unscaled(double s) const;
    // 0 at lo, 1 at hi.
    double fraction(double v) const;
    double value(double fraction) const;
};

// The plot area in chart coordinates and the ranges drawn on it. Y grows upwards; y2 is
// the second value axis, on the right.
struct PlotScale {
    QRectF plot;
    AxisScale x;
    AxisScale y;
    AxisScale y2;

    double xAt(qreal px) const { return x.value((px - plot.left()) / plot.width()); }
    double yAt(qreal py) const { return y.value((plot.bottom() - py) / plot.height()); }
    qreal pixelOfX(double v) const { return plot.left() + x.fraction(v) * plot.width(); }
    qreal pixelOfY(double v) const { return plot.bottom() - y.fraction(v) * plot.height(); }
};

// The range a zoom by `factor` (> 1 zooms in) around the point at `anchor` (0..1 of the
// axis) leaves; the anchor's value stays where it is.
AxisScale ZoomedScale(const AxisScale& s, double anchor, double factor);
// The range a drag by `shift` (fraction of the axis; positive moves the view towards hi)
// leaves.
AxisScale PannedScale(const AxisScale& s, double shift);

// Gives the axis lo..hi through the axis rule, as a zoom does: automatic scaling off.
// A range the rule or the scale cannot hold (not finite, not ascending, too narrow to be
// told apart in a double, at or below 0 on a log axis) is not taken: false, the axis
// unchanged.
bool TryZoomAxis(Axis& axis, double lo, double hi);

// The axes' ranges and scaling modes, as a history step holds them (y2: the second value
// axis).
struct ViewRanges {
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool xAutomatic = true, yAutomatic = true;
    double y2Min = 0, y2Max = 0;
    bool y2Automatic = true;
    bool operator==(const ViewRanges&) const = default;
};
ViewRanges CaptureRanges(const ChartModel& model);
// Puts the ranges back, automatic scaling included; emits the model's changed().
void RestoreRanges(ChartModel& model, const ViewRanges& ranges);

// The ranges before each zoom step, newest last. Consecutive wheel steps, and the moves
// of one pan, make one step: a record continues the last entry while the axes still hold
// what the same kind of gesture left there.
class ZoomHistory {
  public:
    enum class Gesture { Single, Wheel, Pan };
    // A change from `before` to `after` was taken.
    void record(const ViewRanges& before, const ViewRanges& after, Gesture gesture);
    // The next record starts an entry of its own (a new pan begins).
    void cut() { continues_.reset(); }
    std::optional<ViewRanges> pop();
    bool empty() const { return steps_.empty(); }
    std::size_t size() const { return steps_.size(); }
    void clear();

  private:
    struct Continues {
        Gesture gesture;
        ViewRanges after;
    };
    std::vector<ViewRanges> steps_;
    std::optional<Continues> continues_;
};

}  // namespace orvr
