/*
 * Maps axis values to 0..1 positions and back, linearly or in log10 space, and derives zoomed and
 * panned ranges from that. TryZoomAxis checks a requested range and applies it to a copy of the
 * axis, so a rejected range leaves the axis unchanged. CaptureRanges and RestoreRanges snapshot
 * and restore the three axes' ranges and automatic flags. ZoomHistory stacks those snapshots and
 * merges runs of wheel steps or pan moves into one entry.
 */
#include "navigation.h"

#include <algorithm>
#include <cmath>

#include "chartmodel.h"
#include "link/errors.h"

namespace orvr {

namespace {

// Older steps than this are dropped; nobody undoes a hundred zooms.
constexpr std::size_t kHistoryDepth = 100;
// A range narrower than this share of its magnitude cannot be told apart in a double,
// nor labelled.
constexpr double kNarrowest = 1e-9;

}  // namespace

double AxisScale::scaled(double v) const {
    return log ? std::log10(v) : v;
}

double AxisScale::unscaled(double s) const {
    return log ? std::pow(10.0, s) : s;
}

double AxisScale::fraction(double v) const {
    // Example on a log axis with lo=10, hi=1000 and v=100: (2-1)/(3-1) = 0.5.
    return (scaled(v) - scaled(lo)) / (scaled(hi) - scaled(lo));
}

double AxisScale::value(double f) const {
    return unscaled(scaled(lo) + f * (scaled(hi) - scaled(lo)));
}

AxisScale ZoomedScale(const AxisScale& s, double anchor, double factor) {
    const double lo = s.scaled(s.lo);
    const double hi = s.scaled(s.hi);
    // The anchor's scaled position; both sides shrink by factor towards it. Example with lo=0,
    // hi=10, anchor 0.5, factor 2: at=5, new range 2.5..7.5.
    const double at = lo + anchor * (hi - lo);
    return {s.unscaled(at - (at - lo) / factor), s.unscaled(at + (hi - at) / factor), s.log};
}

AxisScale PannedScale(const AxisScale& s, double shift) {
    const double lo = s.scaled(s.lo);
    const double hi = s.scaled(s.hi);
    // Example with a log scale 10..1000 and shift 0.1: by=0.2, new range 10^1.2..10^3.2.
    const double by = shift * (hi - lo);
    return {s.unscaled(lo + by), s.unscaled(hi + by), s.log};
}

bool TryZoomAxis(Axis& axis, double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) {
        return false;
    }
    if (axis.logarithmic() && !(lo > 0)) {
        return false;
    }
    const double a = axis.logarithmic() ? std::log10(lo) : lo;
    const double b = axis.logarithmic() ? std::log10(hi) : hi;
    // The width is measured in scaled space against a relative threshold, with a floor of 1 so
    // ranges near zero need an absolute width above 1e-9.
    if (!(b - a > kNarrowest * std::max({std::abs(a), std::abs(b), 1.0}))) {
        return false;
    }
    // Edits go to a copy, so a thrown AxisError leaves the caller's axis untouched.
    Axis changed = axis;
    try {
        // In the order the rule lets through from wherever the axis stands.
        if (lo > changed.max()) {
            changed.setMax(hi);
            changed.setMin(lo);
        } else {
            changed.setMin(lo);
            changed.setMax(hi);
        }
    } catch (const AxisError&) {
        return false;
    }
    // Turning automatic scaling off keeps auto-ranging from overwriting the zoom.
    changed.setAutomatic(false);
    axis = changed;
    return true;
}

ViewRanges CaptureRanges(const ChartModel& model) {
    const Axis& x = model.bottom();
    const Axis& y = model.left();
    const Axis& y2 = model.right();
    return {x.min(),       x.max(),  y.min(),  y.max(),       x.automatic(),
            y.automatic(), y2.min(), y2.max(), y2.automatic()};
}

void RestoreRanges(ChartModel& model, const ViewRanges& r) {
    auto restore = [](Axis& axis, double min, double max, bool automatic) {
        axis.zoom(min, max);
        axis.setAutomatic(automatic);
    };
    restore(model.bottom(), r.xMin, r.xMax, r.xAutomatic);
    restore(model.left(), r.yMin, r.yMax, r.yAutomatic);
    restore(model.right(), r.y2Min, r.y2Max, r.y2Automatic);
    // Runs once after all three axes are set, followed by a single notification.
    model.updateAutoRanges();
    model.notify();
}

void ZoomHistory::record(const ViewRanges& before, const ViewRanges& after, Gesture gesture) {
    // Example: for two wheel steps in a row, the second's before equals the first's after, so only
    // the first's before is stored and one pop undoes both.
    const bool continued = gesture != Gesture::Single && continues_ &&
                           continues_->gesture == gesture && continues_->after == before;
    if (!continued) {
        steps_.push_back(before);
        if (steps_.size() > kHistoryDepth) {
            // The oldest entry is dropped once the depth is exceeded.
            steps_.erase(steps_.begin());
        }
    }
    continues_ = Continues{gesture, after};
}

std::optional<ViewRanges> ZoomHistory::pop() {
    // After an undo, the next gesture starts an entry of its own.
    continues_.reset();
    if (steps_.empty()) {
        return std::nullopt;
    }
    ViewRanges last = steps_.back();
    steps_.pop_back();
    return last;
}

void ZoomHistory::clear() {
    steps_.clear();
    continues_.reset();
}

}  // namespace orvr
