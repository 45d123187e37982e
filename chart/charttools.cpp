/*
 * Holds the markers, the zoom history and the pan state for one model, and turns wheel, pan and
 * fit requests into axis ranges. Wheel, pan and fit each build candidate scales and hand them to
 * applyRanges. applyRanges tries all of them on copies of the axes and writes them to the model
 * only if each one is accepted. It then records the before and after ranges, notifies the model
 * and emits historyChanged. A drag must call beginPan once before its pan() calls.
 */
#include "charttools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chartmodel.h"
#include "readout.h"

namespace orvr {

namespace {

// One wheel notch narrows the range to 80 %.
constexpr double kNotchFactor = 1.25;
// Fit to data leaves this share of the values' span free above and below them.
constexpr double kFitMargin = 0.05;

}  // namespace

ChartTools::ChartTools(ChartModel* model, QObject* parent) : QObject(parent), model_(model) {}

// A refused pin emits markersFull only when the set is full; any other refusal emits nothing.
int ChartTools::pin(double x) {
    const int slot = markers_.pin(x);
    if (slot >= 0) {
        emit markersChanged();
    } else if (markers_.full()) {
        emit markersFull();
    }
    return slot;
}

// Emits markersChanged although no marker moved, so the table is read again in the new number
// format.
void ChartTools::setNumberLocale(const QLocale& locale) {
    locale_ = locale;
    emit markersChanged();
}

// Nothing happens and nothing is signalled unless at(slot) reports a marker in that slot.
void ChartTools::unpin(int slot) {
    if (markers_.at(slot)) {
        markers_.remove(slot);
        emit markersChanged();
    }
}

void ChartTools::clearMarkers() {
    if (markers_.count() > 0) {
        markers_.clear();
        emit markersChanged();
    }
}

// The series bounds and the full set are checked before drawnPoints and CurvePeak are reached.
bool ChartTools::canPlacePeak(int series) const {
    return model_ && series >= 0 && series < kSeriesCount && !markers_.full() &&
           CurvePeak(model_->drawnPoints(series), model_->bottom().logarithmic()).has_value();
}

int ChartTools::placePeak(int series) {
    if (!canPlacePeak(series)) {
        return -1;
    }
    return pin(CurvePeak(model_->drawnPoints(series), model_->bottom().logarithmic())->x());
}

MarkerTable ChartTools::markerTable() const {
    return model_ ? TabulateMarkers(*model_, markers_, locale_) : MarkerTable{};
}

// 1.25 to the power of notches: one notch gives 1.25, two give 1.5625 and minus one gives 0.8.
double ChartTools::wheelFactor(double notches) {
    return std::pow(kNotchFactor, notches);
}

bool ChartTools::applyRanges(const AxisScale* x, const AxisScale* y, const AxisScale* y2,
                             ZoomHistory::Gesture gesture) {
    // A null scale leaves its axis as it is; a call with all three null is refused.
    if (!model_ || (x == nullptr && y == nullptr && y2 == nullptr)) {
        return false;
    }
    Axis bottom = model_->bottom();
    Axis left = model_->left();
    Axis right = model_->right();
    // Only copies are zoomed here, so if any axis refuses, the model keeps all of its ranges.
    if ((x != nullptr && !TryZoomAxis(bottom, x->lo, x->hi)) ||
        (y != nullptr && !TryZoomAxis(left, y->lo, y->hi)) ||
        (y2 != nullptr && !TryZoomAxis(right, y2->lo, y2->hi))) {
        return false;
    }
    const ViewRanges before = CaptureRanges(*model_);
    model_->bottom() = bottom;
    model_->left() = left;
    model_->right() = right;
    history_.record(before, CaptureRanges(*model_), gesture);
    model_->notify();
    emit historyChanged();
    return true;
}

std::optional<AxisScale> ChartTools::secondScale(const std::optional<AxisScale>& given) const {
    if (!model_ || !model_->secondAxisActive()) {
        return std::nullopt;
    }
    if (given) {
        return given;
    }
    const Axis& right = model_->right();
    // An empty range is widened to one unit: lo = hi = 3 becomes 3..4.
    const double lo = right.drawnMin();
    // An empty range is drawn one unit high; so it zooms and moves.
    return AxisScale{lo, right.drawnMax() > lo ? right.drawnMax() : lo + 1, false};
}

bool ChartTools::wheelZoom(const AxisScale& x, const AxisScale& y, QPointF anchor, double notches,
                           bool zoomX, bool zoomY, std::optional<AxisScale> y2) {
    const double factor = wheelFactor(notches);
    const AxisScale zx = ZoomedScale(x, anchor.x(), factor);
    const AxisScale zy = ZoomedScale(y, anchor.y(), factor);
    // The second value axis keeps its place beside the first: the same share of each.
    const std::optional<AxisScale> from2 = zoomY ? secondScale(y2) : std::nullopt;
    const std::optional<AxisScale> zy2 =
        from2 ? std::optional(ZoomedScale(*from2, anchor.y(), factor)) : std::nullopt;
    return applyRanges(zoomX ? &zx : nullptr, zoomY ? &zy : nullptr, zy2 ? &*zy2 : nullptr,
                       ZoomHistory::Gesture::Wheel);
}

void ChartTools::beginPan() {
    // Must come before a drag's pan() calls: it calls history_.cut() and forgets which axes the
    // drag has moved.
    history_.cut();
    panX_ = panY_ = false;
}

bool ChartTools::pan(const AxisScale& x, const AxisScale& y, QPointF shift,
                     std::optional<AxisScale> y2) {
    // An axis the drag has not moved yet keeps its automatic scaling.
    const bool moveX = panX_ || shift.x() != 0;
    // Once the drag has moved an axis, that axis keeps being set even at zero shift, so it returns
    // to its start range rather than to automatic scaling.
    const bool moveY = panY_ || shift.y() != 0;
    const AxisScale px = PannedScale(x, shift.x());
    const AxisScale py = PannedScale(y, shift.y());
    const std::optional<AxisScale> from2 = moveY ? secondScale(y2) : std::nullopt;
    const std::optional<AxisScale> py2 =
        from2 ? std::optional(PannedScale(*from2, shift.y())) : std::nullopt;
    if (!applyRanges(moveX ? &px : nullptr, moveY ? &py : nullptr, py2 ? &*py2 : nullptr,
                     ZoomHistory::Gesture::Pan)) {
        return false;
    }
    // These are set only after a pan is applied, so a refused pan does not mark an axis as moved.
    panX_ = moveX;
    panY_ = moveY;
    return true;
}

namespace {

// The values of a value axis' curves, and the range Fit to data gives it.
struct ValueSpan {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    // Starts with lo at infinity and hi at minus infinity, so the span stays empty until the first
    // add.
    bool empty() const { return !(lo <= hi); }
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    AxisScale fitted() const {
        // For values 10..30 the margin is 1. A single value of 20 gets max(1, 0.5) = 1, and a
        // single 0 gets 0.5. Both ends are then pushed out to multiples of LabelStep.
        const double margin = hi > lo ? (hi - lo) * kFitMargin : std::max(std::abs(lo) * 0.05, 0.5);
        const double step = LabelStep(lo - margin, hi + margin);
        return {std::floor((lo - margin) / step) * step, std::ceil((hi + margin) / step) * step,
                false};
    }
};

}  // namespace

bool ChartTools::fitToData() {
    if (!model_) {
        return false;
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    const bool logX = model_->bottom().logarithmic();
    double x0 = inf, x1 = -inf;
    ValueSpan values[2];
    for (const ShownCurve& c : model_->shownCurves()) {
        // A valueAxis of 2 goes to the second span; every other value goes to the first.
        ValueSpan& v = values[c.valueAxis == 2 ? 1 : 0];
        for (const QPointF& p : *c.points) {
            // Only what can be drawn: a point off the scale or without a value fits nothing.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || (logX && !(p.x() > 0))) {
                continue;
            }
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            v.add(p.y());
        }
    }
    // True when no point was drawable.
    if (!(x0 <= x1)) {
        return false;
    }
    if (x0 == x1) {
        // One frequency: a decade (or a unit) around it.
        x0 = logX ? x0 / std::sqrt(10.0) : x0 - 0.5;
        x1 = logX ? x1 * std::sqrt(10.0) : x1 + 0.5;
    }
    const AxisScale x{x0, x1, logX};
    const std::optional<AxisScale> y =
        values[0].empty() ? std::nullopt : std::optional(values[0].fitted());
    const std::optional<AxisScale> y2 =
        values[1].empty() ? std::nullopt : std::optional(values[1].fitted());
    // A value axis whose span stayed empty is passed as null, so its range is kept.
    return applyRanges(&x, y ? &*y : nullptr, y2 ? &*y2 : nullptr, ZoomHistory::Gesture::Single);
}

void ChartTools::recordStep(const ViewRanges& before) {
    // A step is recorded only when the ranges really differ from `before`.
    if (model_ && CaptureRanges(*model_) != before) {
        history_.record(before, CaptureRanges(*model_), ZoomHistory::Gesture::Single);
        emit historyChanged();
    }
}

bool ChartTools::undo() {
    if (!model_) {
        return false;
    }
    // An empty history yields nullopt, and nothing is restored or signalled.
    const std::optional<ViewRanges> previous = history_.pop();
    if (!previous) {
        return false;
    }
    RestoreRanges(*model_, *previous);
    emit historyChanged();
    return true;
}

}  // namespace orvr
