#pragma once

#include <QPointF>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "navigation.h"

namespace orvr {

// Where one frame's bin edges fall among the drawable points of a curve, which is the same
// for every curve with the same drawable X (CurveEnvelope::grid()): measurements of one
// instrument share their frequencies, so a frame works it out once for all of them.
struct EdgeCrossings {
    const void* grid = nullptr;     // of the envelopes it serves
    const double* edges = nullptr;  // the edges it was made for
    long long firstBin = 0;
    // Per edge: the first drawable point at or beyond it, and where the edge lies along the
    // segment ending there (clamped to 0..1; read only where that point has one before it).
    std::vector<std::size_t> at;
    std::vector<double> along;
};

// What drawing a curve column by column needs of its points, worked out once when they
// change, so that a frame costs about one step per pixel bin instead of one per point:
// the drawable points (finite X and Y) in order, log10 of their X, their Y alone, and the lowest
// and highest Y of every block of them.
class CurveEnvelope {
  public:
    explicit CurveEnvelope(const std::vector<QPointF>& points);
    // The same for points with the X of `source` (from which `sourceEnvelope` was made)
    // point for point, as a smoothing or a correction leaves them: log10 of X is then
    // shared with it instead of looked up, when every point of both is drawable and the X
    // are indeed the same.
    CurveEnvelope(const std::vector<QPointF>& points, const std::vector<QPointF>& source,
                  const CurveEnvelope& sourceEnvelope);

    // Whether it was made from a vector of this many points and can bin them on `x`: the
    // drawable X ascend and, on a log axis, lie above 0 (points at or below 0 are drawn
    // at the axis start, out of order with the rest: the plain scan does that).
    bool serves(const std::vector<QPointF>& points, const AxisScale& x) const;

    // For the bins firstBin .. firstBin + bins - 1, where bin k covers X from edges[k -
    // firstBin] up to edges[k - firstBin + 1] and its left edge lies at scaled X
    // `lo + (k - shift - plotLeft) / plotWidth * span` (lo and span of x's scaled range):
    // lowers lowest[] and raises highest[] to every Y the polyline takes in the bin, its
    // points and its heights at the bin's two edges. `points` are those it was made from.
    void binExtremes(const std::vector<QPointF>& points, const AxisScale& x, double plotLeft,
                     double plotWidth, double shift, long long firstBin, std::size_t bins,
                     const double* edges, double* lowest, double* highest) const;

    // binExtremes() in two steps: the first depends on X only, so curves with the same
    // grid() (not null) share it; the second reads the curve's own Y.
    void crossings(const std::vector<QPointF>& points, const AxisScale& x, double plotLeft,
                   double plotWidth, double shift, long long firstBin, std::size_t bins,
                   const double* edges, EdgeCrossings& out) const;
    void binExtremes(const EdgeCrossings& crossings, double* lowest, double* highest) const;
    // The same for every envelope made from points with the same drawable X, bit for bit;
    // null where X are not all above 0.
    const void* grid() const { return logX_.get(); }

    std::size_t drawableCount() const { return count_; }
    // The lowest and highest X and Y of the points it was made from, when all of them are
    // drawable and their X ascend; else false.
    bool bounds(double& xLow, double& xHigh, double& yLow, double& yHigh) const;

  private:
    // source: points with the same X, as far as its envelope knows (sourceLogX its log10 of
    // X), or null.
    CurveEnvelope(const std::vector<QPointF>& points, const std::vector<QPointF>* source,
                  std::shared_ptr<const std::vector<double>> sourceLogX);
    // The slow way, for points of which some are not drawable.
    void takeDrawable(const std::vector<QPointF>& points);
    const QPointF* drawable(const std::vector<QPointF>& points) const {
        return compact_.empty() ? points.data() : compact_.data();
    }
    void rangeExtremes(const double* p, std::size_t from, std::size_t to, double& low,
                       double& high) const;

    std::size_t sourceSize_ = 0;
    // The source's ends, bit for bit: a cheap guard against being handed other points of
    // the same length.
    std::array<unsigned char, 2 * sizeof(QPointF)> sourceEnds_{};
    std::size_t count_ = 0;
    std::vector<QPointF> compact_;  // the drawable points, unless every point is
    // When every drawable X is above 0; shared by curves with the same X (they find each
    // other when made, see grid()).
    std::shared_ptr<const std::vector<double>> logX_;
    std::vector<double> y_;  // of the drawable points: half the memory to read per frame
    std::vector<double> blockLow_;
    std::vector<double> blockHigh_;
    bool ascending_ = true;
    // The lowest and highest Y of the drawable points.
    double yLow_ = std::numeric_limits<double>::infinity();
    double yHigh_ = -std::numeric_limits<double>::infinity();
};

}  // namespace orvr
