#include "charttools.h"

#include <cmath>

#include "chartmodel.h"
#include "readout.h"

namespace orvr {

namespace {

// One wheel notch narrows the range to 80 %.
constexpr double kNotchFactor = 1.25;

}  // namespace

ChartTools::ChartTools(ChartModel* model, QObject* parent) : QObject(parent), model_(model) {}

int ChartTools::pin(double x) {
    const int slot = markers_.pin(x);
    if (slot >= 0) {
        emit markersChanged();
    }
    return slot;
}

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
    return model_ ? TabulateMarkers(*model_, markers_) : MarkerTable{};
}

double ChartTools::wheelFactor(double notches) {
    return std::pow(kNotchFactor, notches);
}

bool ChartTools::applyRanges(const AxisScale* x, const AxisScale* y, ZoomHistory::Gesture gesture) {
    if (!model_ || (x == nullptr && y == nullptr)) {
        return false;
    }
    Axis bottom = model_->bottom();
    Axis left = model_->left();
    if ((x != nullptr && !TryZoomAxis(bottom, x->lo, x->hi)) ||
        (y != nullptr && !TryZoomAxis(left, y->lo, y->hi))) {
        return false;
    }
    const ViewRanges before = CaptureRanges(*model_);
    model_->bottom() = bottom;
    model_->left() = left;
    history_.record(before, CaptureRanges(*model_), gesture);
    model_->notify();
    emit historyChanged();
    return true;
}

bool ChartTools::wheelZoom(const AxisScale& x, const AxisScale& y, QPointF anchor, double notches,
                           bool zoomX, bool zoomY) {
    const double factor = wheelFactor(notches);
    const AxisScale zx = ZoomedScale(x, anchor.x(), factor);
    const AxisScale zy = ZoomedScale(y, anchor.y(), factor);
    return applyRanges(zoomX ? &zx : nullptr, zoomY ? &zy : nullptr, ZoomHistory::Gesture::Wheel);
}

void ChartTools::beginPan() {
    history_.cut();
    panX_ = panY_ = false;
}

bool ChartTools::pan(const AxisScale& x, const AxisScale& y, QPointF shift) {
    // An axis the drag has not moved yet keeps its automatic scaling.
    const bool moveX = panX_ || shift.x() != 0;
    const bool moveY = panY_ || shift.y() != 0;
    const AxisScale px = PannedScale(x, shift.x());
    const AxisScale py = PannedScale(y, shift.y());
    if (!applyRanges(moveX ? &px : nullptr, moveY ? &py : nullptr, ZoomHistory::Gesture::Pan)) {
        return false;
    }
    panX_ = moveX;
    panY_ = moveY;
    return true;
}

void ChartTools::recordStep(const ViewRanges& before) {
    if (model_ && CaptureRanges(*model_) != before) {
        history_.record(before, CaptureRanges(*model_), ZoomHistory::Gesture::Single);
        emit historyChanged();
    }
}

bool ChartTools::undo() {
    if (!model_) {
        return false;
    }
    const std::optional<ViewRanges> previous = history_.pop();
    if (!previous) {
        return false;
    }
    RestoreRanges(*model_, *previous);
    emit historyChanged();
    return true;
}

}  // namespace orvr
