/*
 * Builds, for one curve, what is needed to find its lowest and highest Y per pixel bin without
 * reading every point each frame. A constructor scans the points once, keeping each Y, the
 * extremes of every block of 16 points and of the whole curve, and whether X ascend and are all
 * positive; any point that is not finite sends it to takeDrawable(), which rebuilds everything
 * from a compacted copy. Log10 of X is kept in a process-wide cache and shared by curves with
 * bit-identical X. crossings() then places each bin edge between two points, and binExtremes()
 * folds each bin's points and the heights at its edges into the caller's arrays.
 */
#include "envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "vectorstate.h"

namespace orvr {

namespace {

// Points per block: a bin spanning fewer than two blocks reads its points directly.
constexpr std::size_t kBlock = 16;
// Comparing a magnitude against the largest finite double is false for both infinity and NaN, so
// it tests finiteness without a branch.
constexpr double kMaxFinite = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool Drawable(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The first index from `from` on whose X is not below `edge`, all before `from` being
// below it: a few steps straight on, as neighbouring bins mostly hold a few points, then
// in doubling strides and a binary search, as on a curve much denser than the pixels.
std::size_t FirstAtOrAbove(const QPointF* p, std::size_t from, std::size_t n, double edge) {
    // The first eight indices are tried one by one; hitting `n` or a point at or beyond `edge`
    // returns at once.
    std::size_t j = from;
    for (int step = 0; step < 8; ++step, ++j) {
        if (j >= n || !(p[j].x() < edge)) {
            return j;
        }
    }
    // Galloping search: `j` stays one past the last index known to be below `edge`, and `bound`
    // ends at the first index known not to be, or at or past `n`. Example: from 0, with points
    // below the edge up to index 30, the probes are 8, 16 and 32, and the binary search covers
    // [17, 32).
    std::size_t stride = 8;
    std::size_t bound = j;
    while (bound < n && p[bound].x() < edge) {
        j = bound + 1;
        bound += stride;
        stride *= 2;
    }
    // partition_point needs X ascending over the range searched, as serves() requires of the
    // envelope.
    return static_cast<std::size_t>(
        std::partition_point(p + j, p + std::min(bound, n),
                             [edge](const QPointF& q) { return q.x() < edge; }) -
        p);
}

}  // namespace

namespace {

// The first and last point as raw bytes. Together with the size, they tell whether a vector still
// seems to hold the points an envelope was made from. A bytewise compare treats a NaN as equal to
// the same NaN and tells 0 from -0.
std::array<unsigned char, 2 * sizeof(QPointF)> Ends(const std::vector<QPointF>& points) {
    std::array<unsigned char, 2 * sizeof(QPointF)> ends{};
    if (!points.empty()) {
        std::memcpy(ends.data(), &points.front(), sizeof(QPointF));
        std::memcpy(ends.data() + sizeof(QPointF), &points.back(), sizeof(QPointF));
    }
    return ends;
}

}  // namespace

namespace {

// The drawable X of curves and log10 of them, one for every X seen: the stored
// measurements of one instrument share their frequencies, and a frame then bins them
// once for all (CurveEnvelope::grid()).
struct Grid {
    // X kept as bit patterns, so that matching a grid is exact and never depends on floating-point
    // equality.
    std::vector<std::uint64_t> x;  // bits
    std::vector<double> logX;
};

// Mixes the count with the bits of every X. Equal hashes are only a hint: SharedLogX compares
// every X before sharing.
std::uint64_t HashX(const QPointF* p, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ std::bit_cast<std::uint64_t>(p[i].x())) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    return h;
}

// The cache holds weak pointers, so a grid lives only as long as some envelope holds its log
// values. The returned pointer aliases `logX` inside the shared Grid and keeps the whole Grid
// alive.
std::shared_ptr<const std::vector<double>> SharedLogX(const QPointF* p, std::size_t n) {
    static std::mutex guard;
    static std::unordered_multimap<std::uint64_t, std::weak_ptr<const Grid>> grids;
    static std::size_t sweepAt = 64;
    const std::uint64_t hash = HashX(p, n);
    auto sameX = [&](const Grid& g) {
        if (g.x.size() != n) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (g.x[i] != std::bit_cast<std::uint64_t>(p[i].x())) {
                return false;
            }
        }
        return true;
    };
    {
        const std::lock_guard<std::mutex> lock(guard);
        // The multimap can hold several grids with one hash, from collisions or from two callers
        // that built the same grid at once. The first live grid whose every X matches is taken.
        const auto [from, to] = grids.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            if (const std::shared_ptr<const Grid> grid = it->second.lock(); grid && sameX(*grid)) {
                return {grid, &grid->logX};
            }
        }
    }
    // The logarithms are worked out without the lock held, so other curves are not held up
    // meanwhile.
    auto grid = std::make_shared<Grid>();
    grid->x.resize(n);
    grid->logX.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        grid->x[i] = std::bit_cast<std::uint64_t>(p[i].x());
        // As AxisScale::scaled() takes them, so that a join's height comes out the same.
        grid->logX[i] = std::log10(p[i].x());
    }
    const std::lock_guard<std::mutex> lock(guard);
    // Expired entries are only swept once the map reaches `sweepAt`. The next threshold is then
    // twice the number of survivors, but never under 64, so the sweeping cost stays proportional
    // to the insertions.
    if (grids.size() >= sweepAt) {
        std::erase_if(grids, [](const auto& entry) { return entry.second.expired(); });
        sweepAt = std::max<std::size_t>(64, 2 * grids.size());
    }
    grids.emplace(hash, grid);
    return {grid, &grid->logX};
}

}  // namespace

CurveEnvelope::CurveEnvelope(const std::vector<QPointF>& points)
    : CurveEnvelope(points, nullptr, nullptr) {}

// The source envelope's log X is offered only if `source` still has that envelope's size and end
// points and every one of its points was drawable. The scan then also checks that this curve's X
// match `source` bit for bit before reusing it.
CurveEnvelope::CurveEnvelope(const std::vector<QPointF>& points, const std::vector<QPointF>& source,
                             const CurveEnvelope& sourceEnvelope)
    : CurveEnvelope(points,
                    source.size() == sourceEnvelope.sourceSize_ &&
                            Ends(source) == sourceEnvelope.sourceEnds_ &&
                            sourceEnvelope.count_ == source.size()
                        ? &source
                        : nullptr,
                    sourceEnvelope.logX_) {}

CurveEnvelope::CurveEnvelope(const std::vector<QPointF>& points, const std::vector<QPointF>* source,
                             std::shared_ptr<const std::vector<double>> sourceLogX)
    : sourceSize_(points.size()), sourceEnds_(Ends(points)) {
    ClearUpperVectorState();
    // Mostly every point is drawable: one pass then reads each point once for all there is
    // to know of it (a smoothed overlay's envelope is made for each of a hundred curves
    // whenever the smoothing changes).
    const std::size_t n = points.size();
    const QPointF* p = points.data();
    const QPointF* s = source != nullptr ? source->data() : nullptr;
    y_.resize(n);
    // Only whole blocks get extremes. Example: with n = 40, blocks 0 and 1 cover points 0..31, and
    // points 32..39 go straight into the curve's extremes.
    blockLow_.resize(n / kBlock);
    blockHigh_.resize(n / kBlock);
    std::int64_t undrawable = 0;
    std::int64_t descending = 0;
    std::int64_t notPositive = 0;
    std::int64_t otherX = 0;
    // Branch-free and in one pass; with a source, its X are compared on the way.
    const auto scan = [&]<bool Compare>() {
        double* y = y_.data();
        double previous = n > 0 ? p[0].x() : 0;
        const auto take = [&](std::size_t i, double& low, double& high) {
            const double x = p[i].x();
            const double v = p[i].y();
            // The first point is compared with itself, so it never counts as a drop. Equal
            // consecutive X still count as ascending.
            descending += x < previous ? 1 : 0;
            previous = x;
            // Bitwise `&` on the two tests avoids a short-circuit branch.
            undrawable += (std::fabs(x) <= kMaxFinite) & (std::fabs(v) <= kMaxFinite) ? 0 : 1;
            // Written so that a NaN X also counts as not positive.
            notPositive += x > 0 ? 0 : 1;
            if constexpr (Compare) {
                otherX += std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(s[i].x())
                              ? 1
                              : 0;
            }
            y[i] = v;
            low = std::min(low, v);
            high = std::max(high, v);
        };
        for (std::size_t b = 0; b < blockLow_.size(); ++b) {
            double low = kInfinity;
            double high = -kInfinity;
            for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
                take(i, low, high);
            }
            blockLow_[b] = low;
            blockHigh_[b] = high;
            yLow_ = std::min(yLow_, low);
            yHigh_ = std::max(yHigh_, high);
        }
        for (std::size_t i = blockLow_.size() * kBlock; i < n; ++i) {
            take(i, yLow_, yHigh_);
        }
    };
    if (s != nullptr) {
        scan.template operator()<true>();
    } else {
        scan.template operator()<false>();
    }
    // When all points are drawable, the scanned arrays stand as they are. Log X exists only when
    // every X is positive, and it is taken from the source only when this curve has the same X.
    if (undrawable == 0) {
        count_ = n;
        ascending_ = descending == 0;
        if (notPositive == 0) {
            logX_ = s != nullptr && otherX == 0 && sourceLogX && sourceLogX->size() == n
                        ? std::move(sourceLogX)
                        : SharedLogX(p, n);
        }
        return;
    }
    // Everything the scan filled is discarded and rebuilt from the drawable points alone.
    takeDrawable(points);
}

// Index i of `y_` and of the blocks then refers to drawable point i, not to `points[i]`. Blocks
// are seeded from their first point instead of infinity, and the curve's extremes are recomputed
// from `y_`.
void CurveEnvelope::takeDrawable(const std::vector<QPointF>& points) {
    count_ = static_cast<std::size_t>(std::count_if(points.begin(), points.end(), Drawable));
    compact_.reserve(count_);
    std::copy_if(points.begin(), points.end(), std::back_inserter(compact_), Drawable);
    const QPointF* p = compact_.data();
    bool positive = true;
    ascending_ = true;
    for (std::size_t i = 0; i < count_; ++i) {
        ascending_ = ascending_ && (i == 0 || !(p[i].x() < p[i - 1].x()));
        positive = positive && p[i].x() > 0;
    }
    logX_ = positive ? SharedLogX(p, count_) : nullptr;
    y_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        y_[i] = p[i].y();
    }
    const std::size_t blocks = count_ / kBlock;
    blockLow_.resize(blocks);
    blockHigh_.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        double low = p[b * kBlock].y();
        double high = low;
        for (std::size_t i = b * kBlock + 1; i < (b + 1) * kBlock; ++i) {
            low = std::min(low, p[i].y());
            high = std::max(high, p[i].y());
        }
        blockLow_[b] = low;
        blockHigh_[b] = high;
    }
    yLow_ = kInfinity;
    yHigh_ = -kInfinity;
    for (const double v : y_) {
        yLow_ = std::min(yLow_, v);
        yHigh_ = std::max(yHigh_, v);
    }
}

// Fails unless every point was drawable and X ascend. The X range then comes from the end points
// stored at construction.
bool CurveEnvelope::bounds(double& xLow, double& xHigh, double& yLow, double& yHigh) const {
    if (count_ == 0 || count_ != sourceSize_ || !ascending_) {
        return false;
    }
    QPointF first;
    QPointF last;
    std::memcpy(&first, sourceEnds_.data(), sizeof(QPointF));
    std::memcpy(&last, sourceEnds_.data() + sizeof(QPointF), sizeof(QPointF));
    xLow = first.x();
    xHigh = last.x();
    yLow = yLow_;
    yHigh = yHigh_;
    return true;
}

// Only the size and the two end points are compared, not the points between them. A log axis also
// needs a log X for every drawable point.
bool CurveEnvelope::serves(const std::vector<QPointF>& points, const AxisScale& x) const {
    return points.size() == sourceSize_ && ascending_ &&
           (!x.log || (logX_ && logX_->size() == count_)) && Ends(points) == sourceEnds_;
}

void CurveEnvelope::rangeExtremes(const double* p, std::size_t from, std::size_t to, double& low,
                                  double& high) const {
    if (to - from < 2 * kBlock) {
        // In locals (the bin's extremes could alias the points for all the compiler
        // knows) and in two chains, even and odd points: a bin mostly holds a handful.
        double low0 = low;
        double high0 = high;
        double low1 = low;
        double high1 = high;
        std::size_t i = from;
        for (; i + 1 < to; i += 2) {
            low0 = std::min(low0, p[i]);
            high0 = std::max(high0, p[i]);
            low1 = std::min(low1, p[i + 1]);
            high1 = std::max(high1, p[i + 1]);
        }
        if (i < to) {
            low0 = std::min(low0, p[i]);
            high0 = std::max(high0, p[i]);
        }
        low = std::min(low0, low1);
        high = std::max(high0, high1);
        return;
    }
    const std::size_t firstBlock = (from + kBlock - 1) / kBlock;
    const std::size_t endBlock = to / kBlock;
    for (std::size_t i = from; i < firstBlock * kBlock; ++i) {
        low = std::min(low, p[i]);
        high = std::max(high, p[i]);
    }
    for (std::size_t b = firstBlock; b < endBlock; ++b) {
        low = std::min(low, blockLow_[b]);
        high = std::max(high, blockHigh_[b]);
    }
    for (std::size_t i = endBlock * kBlock; i < to; ++i) {
        low = std::min(low, p[i]);
        high = std::max(high, p[i]);
    }
}

// Finds the crossings and folds them in one call. `edges` must hold bins + 1 values, and `lowest`
// and `highest` must hold `bins` values.
void CurveEnvelope::binExtremes(const std::vector<QPointF>& points, const AxisScale& x,
                                double plotLeft, double plotWidth, double shift, long long firstBin,
                                std::size_t bins, const double* edges, double* lowest,
                                double* highest) const {
    if (count_ == 0 || bins == 0) {
        return;
    }
    EdgeCrossings crossed;
    crossings(points, x, plotLeft, plotWidth, shift, firstBin, bins, edges, crossed);
    binExtremes(crossed, lowest, highest);
}

// For each edge e, `at[e]` is the first point at or beyond it, and `along[e]` is where the edge
// falls, in scaled X, on the segment from point at[e] - 1 to point at[e]. It is clamped to [0, 1]
// and is 0 before the first point, past the last, or on a segment with no width.
void CurveEnvelope::crossings(const std::vector<QPointF>& points, const AxisScale& x,
                              double plotLeft, double plotWidth, double shift, long long firstBin,
                              std::size_t bins, const double* edges, EdgeCrossings& out) const {
    ClearUpperVectorState();
    out.grid = grid();
    out.edges = edges;
    out.firstBin = firstBin;
    out.at.resize(bins + 1);
    out.along.resize(bins + 1);
    const std::size_t n = count_;
    const QPointF* p = drawable(points);
    const bool log = x.log;
    const double lo = x.scaled(x.lo);
    const double span = x.scaled(x.hi) - lo;
    const double* logX = logX_ ? logX_->data() : nullptr;
    auto scaledX = [&](std::size_t j) { return log ? logX[j] : p[j].x(); };
    std::size_t previous = 0;
    for (std::size_t e = 0; e <= bins; ++e) {
        // The search resumes from the last edge's index, which needs ascending edges.
        const std::size_t j = n == 0 ? 0 : FirstAtOrAbove(p, previous, n, edges[e]);
        out.at[e] = j;
        out.along[e] = 0;
        if (j > 0 && j < n) {
            // Worked out exactly as the plain scan does.
            const double from = scaledX(j - 1);
            const double to = scaledX(j);
            // Edge k lies at device pixel k - shift, as in BinWalker. Example: lo 0, span 100,
            // plotLeft 10, plotWidth 200, shift 0.5 and bin 60 give (60 - 0.5 - 10) / 200 * 100 =
            // 24.75.
            const double edgeScaled =
                lo +
                (static_cast<double>(firstBin + static_cast<long long>(e)) - shift - plotLeft) /
                    plotWidth * span;
            const double t = to != from ? (edgeScaled - from) / (to - from) : 0;
            out.along[e] = std::clamp(t, 0.0, 1.0);
        }
        previous = j;
    }
}

// `lowest` and `highest` are only lowered and raised, never reset, so the caller seeds them.
// Points before `at[0]` or from `at[bins]` on reach no bin except through the height at an edge.
// Example: with at = {3, 3, 7}, bin 0 holds no points and gets only its edge heights, while bin 1
// gets points 3..6.
void CurveEnvelope::binExtremes(const EdgeCrossings& crossings, double* lowest,
                                double* highest) const {
    ClearUpperVectorState();
    const std::size_t n = count_;
    if (n == 0 || crossings.at.empty()) {
        return;
    }
    const std::size_t bins = crossings.at.size() - 1;
    const double* y = y_.data();
    const std::size_t* at = crossings.at.data();
    const double* along = crossings.along.data();
    auto add = [&](std::size_t bin, double v) {
        lowest[bin] = std::min(lowest[bin], v);
        highest[bin] = std::max(highest[bin], v);
    };
    // Edge e begins bin firstBin + e; the points of bin e - 1 are those from the first at
    // or beyond edge e - 1 up to the first at or beyond edge e.
    std::size_t previous = 0;
    for (std::size_t e = 0; e <= bins; ++e) {
        const std::size_t j = at[e];
        if (e > 0 && j > previous) {
            rangeExtremes(y, previous, j, lowest[e - 1], highest[e - 1]);
        }
        if (j > 0 && j < n) {
            // The segment over the edge: its height there belongs to the bins on both
            // sides.
            const double previousY = y[j - 1];
            // The segment's height where it crosses the edge, so that a line passing between two
            // points still lights both bins it spans.
            const double v = previousY + (y[j] - previousY) * along[e];
            if (e > 0) {
                add(e - 1, v);
            }
            if (e < bins) {
                add(e, v);
            }
        }
        previous = j;
    }
}

}  // namespace orvr
