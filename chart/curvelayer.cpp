#include "curvelayer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVR_GATHER 1
#endif

#include "vectorstate.h"

namespace orvr {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Far enough outside any picture that rounding to int is safe.
constexpr double kFarPixels = 1e7;

// x * a / 255 on each of the four channels, rounded as the raster engine rounds.
uint ByteMul(uint x, uint a) {
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

int PixelRow(double edge) {
    // ceil() of a value this small, without a call into the maths library per column.
    const double v = std::clamp(edge, -kFarPixels, kFarPixels) - 0.5;
    const auto whole = static_cast<int>(v);
    return whole + (static_cast<double>(whole) < v ? 1 : 0);
}

// Whether a drawn series is long enough to be worth reducing to pixel columns.
bool worthReducing(std::size_t points, qreal plotWidth) {
    return plotWidth >= 1 && static_cast<double>(points) > 4 * plotWidth;
}

}  // namespace

// A long series keeps, for every run of consecutive points within one bin a pixel wide,
// its lowest and highest point where they were. An aliased pen of width w lights a pixel
// column from everything within w/2 of the column's centre, which for whole widths is a
// whole number of bins when the bins are placed to match the width: every pixel column
// then shows the same vertical extent as with all points, from about two points per
// column. Runs next to the edges of the visible X range also keep their first and last
// point, and runs beside it only those, so the line enters and leaves the plot as before.
QList<QPointF> ReducedCurve(const std::vector<QPointF>& points, const AxisScale& x, qreal plotLeft,
                            qreal plotWidth, qreal penWidth) {
    ClearUpperVectorState();
    QList<QPointF> out;
    const bool reduce = worthReducing(points.size(), plotWidth);
    out.reserve(reduce ? static_cast<qsizetype>(4 * plotWidth) + 16
                       : static_cast<qsizetype>(points.size()));

    auto place = [&x](QPointF p) {
        if (x.log && p.x() <= 0) {
            p.setX(x.lo);
        }
        return p;
    };
    auto drawable = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    if (!reduce) {
        for (const QPointF& p : points) {
            if (drawable(p)) {
                out.append(place(p));
            }
        }
        return out;
    }

    constexpr long long kLeftSide = std::numeric_limits<long long>::min();
    constexpr long long kRightSide = std::numeric_limits<long long>::max();
    auto outside = [](long long bin) { return bin == kLeftSide || bin == kRightSide; };
    // A pen of odd width lights pixel column c from [c - (w-1)/2, c + 1 + (w-1)/2), an
    // even one from half a pixel further left: the bins are pixel columns, shifted so.
    const double shift = std::lround(std::max<qreal>(1, penWidth)) % 2 == 0 ? 0.5 : 0.0;
    const long long firstBin = static_cast<long long>(std::floor(plotLeft + shift));
    const long long lastBin = static_cast<long long>(std::floor(plotLeft + plotWidth + shift));
    // The points come in ascending X, so their bins are found walking along the edges.
    BinWalker walker(x, plotLeft, plotWidth, shift, firstBin, lastBin);
    auto binOf = [&](const QPointF& p) {
        if (p.x() < x.lo) {
            return kLeftSide;
        }
        if (p.x() > x.hi) {
            return kRightSide;
        }
        return std::clamp(walker.binOf(p.x()), firstBin, lastBin);
    };

    struct Run {
        long long bin = 0;
        std::size_t firstAt = 0, lowestAt = 0, highestAt = 0, lastAt = 0;
        QPointF first, lowest, highest, last;
    };
    Run run;
    bool inRun = false;
    bool previousOutside = true;
    auto flush = [&](long long nextBin, bool atEnd) {
        if (!inRun) {
            return;
        }
        const bool side = outside(run.bin);
        const bool keepFirst = side || previousOutside;
        const bool keepLast = side || atEnd || outside(nextBin);
        std::array<std::pair<std::size_t, QPointF>, 4> kept{};
        std::size_t n = 0;
        if (keepFirst) {
            kept[n++] = {run.firstAt, run.first};
        }
        if (!side) {
            kept[n++] = {run.lowestAt, run.lowest};
            kept[n++] = {run.highestAt, run.highest};
        }
        if (keepLast) {
            kept[n++] = {run.lastAt, run.last};
        }
        if (keepFirst || keepLast) {
            std::sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        } else if (!out.isEmpty() && std::abs(out.back().y() - kept[0].second.y()) <
                                         std::abs(out.back().y() - kept[1].second.y())) {
            // Entering a bin at the extreme farther from where the line is keeps the lines
            // between bins steep, as between the dense points they replace; a flat one would
            // stick its square cap out over the neighbouring column.
            std::swap(kept[0], kept[1]);
        }
        std::size_t previous = std::numeric_limits<std::size_t>::max();
        for (std::size_t k = 0; k < n; ++k) {
            if (kept[k].first != previous) {
                out.append(kept[k].second);
                previous = kept[k].first;
            }
        }
        previousOutside = side;
    };

    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!drawable(points[i])) {
            continue;
        }
        const QPointF p = place(points[i]);
        const long long bin = binOf(p);
        if (!inRun || bin != run.bin) {
            flush(bin, false);
            inRun = true;
            run.bin = bin;
            run.first = run.lowest = run.highest = p;
            run.firstAt = run.lowestAt = run.highestAt = i;
        } else {
            if (p.y() < run.lowest.y()) {
                run.lowest = p;
                run.lowestAt = i;
            }
            if (p.y() > run.highest.y()) {
                run.highest = p;
                run.highestAt = i;
            }
        }
        run.last = p;
        run.lastAt = i;
    }
    flush(0, true);
    return out;
}

BinWalker::BinWalker(const AxisScale& x, double plotLeft, double plotWidth, double shift,
                     long long firstBin, long long lastBin, const double* edges)
    : x_(x),
      plotLeft_(plotLeft),
      plotWidth_(plotWidth),
      shift_(shift),
      lo_(x.scaled(x.lo)),
      span_(x.scaled(x.hi) - x.scaled(x.lo)),
      first_(firstBin),
      last_(lastBin),
      bin_(firstBin - 1),
      nextEdge_(edges != nullptr ? edges[0] : edgeValue(firstBin)),
      edges_(edges) {}

double BinWalker::edgeScaled(long long k) const {
    return lo_ + (static_cast<double>(k) - shift_ - plotLeft_) / plotWidth_ * span_;
}

double BinWalker::edgeValue(long long k) const {
    return x_.unscaled(edgeScaled(k));
}

long long BinWalker::binOf(double v) {
    while (bin_ <= last_ && !(v < nextEdge_)) {
        ++bin_;
        nextEdge_ = bin_ <= last_ ? edgeAt(bin_ + 1) : kInf;
    }
    return bin_;
}

namespace {

// Bins one pixel wide, placed so that a column's reach (its centre +- half the pen) is
// exactly w whole bins: odd pens from the column's edge, even ones half a pixel left.
struct ColumnBins {
    double shift;
    long long first;
    long long last;
    ColumnBins(int w, int firstColumn, int columns)
        : shift(w % 2 == 0 ? 0.5 : 0.0),
          // The first bin of a column's reach, counted from the column.
          first(static_cast<long long>(firstColumn) + (w % 2 == 0 ? 1 - w / 2 : (1 - w) / 2)),
          last(first + columns - 1 + (w - 1)) {}
};

}  // namespace

std::vector<double> ColumnEdges(const AxisScale& x, const QRectF& plot, int penWidth,
                                int firstColumn, int columns) {
    ClearUpperVectorState();
    std::vector<double> edges;
    if (columns <= 0 || !(plot.width() > 0)) {
        return edges;
    }
    const ColumnBins bins(std::max(1, penWidth), firstColumn, columns);
    const double lo = x.scaled(x.lo);
    const double span = x.scaled(x.hi) - lo;
    edges.reserve(static_cast<std::size_t>(bins.last - bins.first + 2));
    for (long long k = bins.first; k <= bins.last + 1; ++k) {
        // As BinWalker::edgeValue() works it out, so that shared edges bin alike.
        edges.push_back(x.unscaled(lo + (static_cast<double>(k) - bins.shift - plot.left()) /
                                            plot.width() * span));
    }
    return edges;
}

namespace {

// Every drawable point of a curve, and the heights of its segments at the bin edges they
// cross, handed to `add(bin, value)`.
template <typename Add>
void ScanBins(const std::vector<QPointF>& points, const AxisScale& x, const QRectF& plot,
              double shift, long long kFirst, long long kLast, const double* edges, Add&& add) {
    BinWalker walker(x, plot.left(), plot.width(), shift, kFirst, kLast, edges);
    bool havePrevious = false;
    long long previousBin = 0;
    double previousX = 0;
    double previousY = 0;
    for (const QPointF& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
            continue;
        }
        const double px = x.log && p.x() <= 0 ? x.lo : p.x();
        const long long bin = walker.binOf(px);
        if (havePrevious && bin > previousBin) {
            // The segment crosses the edges between: its height there belongs to both
            // neighbours, so a column the line only passes through is lit as well.
            const double from = x.scaled(previousX);
            const double to = x.scaled(px);
            const long long lastEdge = std::min(bin, kLast + 1);
            for (long long k = std::max(previousBin + 1, kFirst); k <= lastEdge; ++k) {
                const double t = to != from ? (walker.edgeScaled(k) - from) / (to - from) : 0;
                const double v = previousY + (p.y() - previousY) * std::clamp(t, 0.0, 1.0);
                add(k - 1, v);
                add(k, v);
            }
        }
        add(bin, p.y());
        havePrevious = true;
        previousBin = bin;
        previousX = px;
        previousY = p.y();
    }
}

}  // namespace

std::unique_ptr<EdgeCrossings> ColumnCrossings(const std::vector<QPointF>& points,
                                               const AxisScale& x, const QRectF& plot, int penWidth,
                                               int firstColumn, int columns,
                                               const std::vector<double>& edges,
                                               const CurveEnvelope& envelope) {
    const int w = std::max(1, penWidth);
    const ColumnBins columnBins(w, firstColumn, columns);
    const auto bins = static_cast<std::size_t>(columnBins.last - columnBins.first + 1);
    if (columns <= 0 || !(plot.width() > 0) || !(plot.height() > 0) || edges.size() != bins + 1 ||
        !envelope.serves(points, x)) {
        return nullptr;
    }
    auto crossings = std::make_unique<EdgeCrossings>();
    envelope.crossings(points, x, plot.left(), plot.width(), columnBins.shift, columnBins.first,
                       bins, edges.data(), *crossings);
    return crossings;
}

std::vector<ColumnSpan> CurveColumns(const std::vector<QPointF>& points, const AxisScale& x,
                                     const AxisScale& y, const QRectF& plot, int penWidth,
                                     int firstColumn, int columns, const std::vector<double>* edges,
                                     const CurveEnvelope* envelope,
                                     const EdgeCrossings* crossings) {
    ClearUpperVectorState();
    std::vector<ColumnSpan> spans(static_cast<std::size_t>(std::max(0, columns)));
    if (columns <= 0 || !(plot.width() > 0) || !(plot.height() > 0)) {
        return spans;
    }
    const int w = std::max(1, penWidth);
    const double half = w / 2.0;
    const ColumnBins columnBins(w, firstColumn, columns);
    const double shift = columnBins.shift;
    const long long kFirst = columnBins.first;
    const long long kLast = columnBins.last;
    const std::size_t bins = static_cast<std::size_t>(kLast - kFirst + 1);
    std::vector<double> lowest(bins, kInf);
    std::vector<double> highest(bins, -kInf);
    auto add = [&](long long k, double v) {
        if (k >= kFirst && k <= kLast) {
            const auto i = static_cast<std::size_t>(k - kFirst);
            lowest[i] = std::min(lowest[i], v);
            highest[i] = std::max(highest[i], v);
        }
    };

    const bool shared =
        edges != nullptr && edges->size() == static_cast<std::size_t>(kLast - kFirst + 2);
    if (envelope != nullptr && envelope->serves(points, x)) {
        if (shared && crossings != nullptr && crossings->grid != nullptr &&
            crossings->grid == envelope->grid() && crossings->edges == edges->data() &&
            crossings->firstBin == kFirst && crossings->at.size() == bins + 1) {
            envelope->binExtremes(*crossings, lowest.data(), highest.data());
        } else {
            std::vector<double> own;
            if (!shared) {
                own = ColumnEdges(x, plot, w, firstColumn, columns);
            }
            envelope->binExtremes(points, x, plot.left(), plot.width(), shift, kFirst, bins,
                                  shared ? edges->data() : own.data(), lowest.data(),
                                  highest.data());
        }
    } else {
        ScanBins(points, x, plot, shift, kFirst, kLast, shared ? edges->data() : nullptr, add);
    }

    const double ySpan = y.hi - y.lo;
    for (int c = 0; c < columns; ++c) {
        double low = kInf;
        double high = -kInf;
        for (int j = 0; j < w; ++j) {
            const auto i = static_cast<std::size_t>(c + j);
            low = std::min(low, lowest[i]);
            high = std::max(high, highest[i]);
        }
        if (low > high) {
            continue;
        }
        const double top = plot.bottom() - (high - y.lo) / ySpan * plot.height() - half;
        const double bottom = plot.bottom() - (low - y.lo) / ySpan * plot.height() + half;
        spans[static_cast<std::size_t>(c)] = {PixelRow(top), PixelRow(bottom) - 1};
    }
    return spans;
}

void PaintColumns(QImage& image, QPoint origin, const std::vector<ColumnSpan>& spans,
                  int firstColumn, QRgb colour, const QRect& clip) {
    const QRect area = clip & image.rect();
    if (area.isEmpty() || image.depth() != 32) {
        return;
    }
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    const QRgb pixel = colour | 0xFF000000u;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const ColumnSpan& s = spans[i];
        const int column = firstColumn + static_cast<int>(i) - origin.x();
        if (s.empty() || column < area.left() || column > area.right()) {
            continue;
        }
        const int from = std::max(area.top(), s.top - origin.y());
        const int to = std::min(area.bottom(), s.bottom - origin.y());
        uchar* at =
            bits + static_cast<qsizetype>(from) * stride + static_cast<qsizetype>(column) * 4;
        for (int r = from; r <= to; ++r, at += stride) {
            *reinterpret_cast<QRgb*>(at) = pixel;
        }
    }
}

namespace {

// Runs work(0) on a second thread and work(1) on this one, when there is a second core.
template <typename Work>
void OnTwoCores(Work&& work) {
    static const bool twoCores = std::thread::hardware_concurrency() > 1;
    if (!twoCores) {
        work(0);
        work(1);
        return;
    }
    std::exception_ptr failed;
    std::thread helper([&] {
        try {
            work(0);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    try {
        work(1);
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    if (failed) {
        std::rethrow_exception(failed);
    }
}

constexpr int kBand = 16;

// PaintCurveColumns() for the picture's columns from `fromColumn` (a band's first) up to
// `toColumn`.
// The picture is handed in as its pixels, which both halves write apart.
void PaintBands(uchar* bits, qsizetype stride, int height, int top,
                const std::vector<std::vector<ColumnSpan>>& spans, const std::vector<QRgb>& colours,
                int fromColumn, int toColumn) {
    // The curves of a band of 16 columns, one cache line of every row, go in one after the
    // other, so that the lines they write stay in the cache; every pixel is written once,
    // by the topmost curve lighting it.
    const auto rows = static_cast<std::size_t>(height);
    const std::size_t words = (rows + 63) / 64;
    std::vector<std::uint64_t> lit(words * kBand);  // rows a curve above already lit
    for (int left = fromColumn; left < toColumn; left += kBand) {
        const int columns = std::min(kBand, toColumn - left);
        std::fill(lit.begin(), lit.end(), 0);
        for (std::size_t k = spans.size(); k-- > 0;) {
            const std::vector<ColumnSpan>& curve = spans[k];
            const QRgb pixel = colours[k] | 0xFF000000u;
            const int end = std::min(columns, static_cast<int>(curve.size()) - left);
            for (int c = 0; c < end; ++c) {
                const ColumnSpan& s = curve[static_cast<std::size_t>(left + c)];
                const int from = std::max(0, s.top - top);
                const int to = std::min(height - 1, s.bottom - top);
                if (from > to) {
                    continue;
                }
                std::uint64_t* column = lit.data() + static_cast<std::size_t>(c) * words;
                uchar* out = bits + static_cast<qsizetype>(left + c) * 4;
                const auto firstWord = static_cast<std::size_t>(from / 64);
                const auto lastWord = static_cast<std::size_t>(to / 64);
                for (std::size_t wd = firstWord; wd <= lastWord; ++wd) {
                    const int lowBit = wd == firstWord ? from % 64 : 0;
                    const int highBit = wd == lastWord ? to % 64 : 63;
                    const std::uint64_t mask =
                        (~std::uint64_t{0} << lowBit) & (~std::uint64_t{0} >> (63 - highBit));
                    std::uint64_t open = mask & ~column[wd];
                    column[wd] |= mask;
                    while (open != 0) {
                        // One run of rows not yet lit.
                        const int first = std::countr_zero(open);
                        const int run = std::countr_one(open >> first);
                        uchar* at = out + static_cast<qsizetype>(wd * 64 +
                                                                 static_cast<std::size_t>(first)) *
                                              stride;
                        for (int r = 0; r < run; ++r, at += stride) {
                            *reinterpret_cast<QRgb*>(at) = pixel;
                        }
                        open = first + run >= 64 ? 0 : open & (~std::uint64_t{0} << (first + run));
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

#if defined(ORVR_GATHER)
// Sixteen marks to their colours in two gathers, on processors that have them: one by one
// it was a load and a store per pixel. Marks 0 keep the pixel when `keepUnlit`.
__attribute__((target("avx2"))) void ExpandMarks(const std::uint8_t* line, const QRgb* palette,
                                                 QRgb* out, bool keepUnlit) {
    for (int h = 0; h < 2; ++h) {
        const __m256i index =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 8 * h)));
        __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), index, 4);
        auto* at = reinterpret_cast<__m256i*>(out + 8 * h);
        if (keepUnlit) {
            const __m256i unlit = _mm256_cmpeq_epi32(index, _mm256_setzero_si256());
            pixels = _mm256_blendv_epi8(pixels, _mm256_loadu_si256(at), unlit);
        }
        _mm256_storeu_si256(at, pixels);
    }
}
#endif

// Sets the pixels of rows [from, to) whose mark in `marks` (column c's rows side by side
// from marks[c * rows]) is not 0 to the mark's colour.
void TurnBack(uchar* bits, qsizetype stride, const std::uint8_t* marks, std::size_t rows, int width,
              int from, int to, const std::array<QRgb, 256>& palette, bool keepUnlit) {
    const auto put = [&](int r, int c, std::uint8_t v) {
        if (v != 0 || !keepUnlit) {
            reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(r) * stride)[c] = palette[v];
        }
    };
    int r = from;
#if defined(__SSE2__)
#if defined(ORVR_GATHER)
    static const bool gather = __builtin_cpu_supports("avx2");
#endif
    // A picture drawn anew is written past the cache: it is read back only when copied to
    // the screen, and reading each line in before writing it cost as much again.
    const bool stream =
        !keepUnlit && reinterpret_cast<std::uintptr_t>(bits) % 16 == 0 && stride % 16 == 0;
    for (; r + 16 <= to; r += 16) {
        int c = 0;
        for (; c + 16 <= width; c += 16) {
            __m128i first[16];
            __m128i second[16];
            __m128i* v = first;
            __m128i* w = second;
            __m128i any = _mm_setzero_si128();
            for (int k = 0; k < 16; ++k) {
                v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    marks + static_cast<std::size_t>(c + k) * rows + static_cast<std::size_t>(r)));
                any = _mm_or_si128(any, v[k]);
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
                if (!keepUnlit) {
                    for (int k = 0; k < 16; ++k) {
                        auto* out = reinterpret_cast<__m128i*>(
                            bits + static_cast<qsizetype>(r + k) * stride +
                            static_cast<qsizetype>(c) * 4);
                        for (int q = 0; q < 4; ++q) {
                            if (stream) {
                                _mm_stream_si128(out + q, _mm_setzero_si128());
                            } else {
                                _mm_storeu_si128(out + q, _mm_setzero_si128());
                            }
                        }
                    }
                }
                continue;
            }
            // Four rounds of interleaving turn the 16 columns of 16 rows into 16 rows.
            for (int round = 0; round < 4; ++round) {
                for (int k = 0; k < 8; ++k) {
                    const __m128i a = v[2 * k];
                    const __m128i b = v[2 * k + 1];
                    switch (round) {
                        case 0:
                            w[k] = _mm_unpacklo_epi8(a, b);
                            w[k + 8] = _mm_unpackhi_epi8(a, b);
                            break;
                        case 1:
                            w[k] = _mm_unpacklo_epi16(a, b);
                            w[k + 8] = _mm_unpackhi_epi16(a, b);
                            break;
                        case 2:
                            w[k] = _mm_unpacklo_epi32(a, b);
                            w[k + 8] = _mm_unpackhi_epi32(a, b);
                            break;
                        default:
                            w[k] = _mm_unpacklo_epi64(a, b);
                            w[k + 8] = _mm_unpackhi_epi64(a, b);
                            break;
                    }
                }
                std::swap(v, w);
            }
            // The rounds leave row k in v[] at k with its four bits reversed.
            constexpr std::array<int, 16> kRow{0, 8, 4, 12, 2, 10, 6, 14,
                                               1, 9, 5, 13, 3, 11, 7, 15};
            for (int k = 0; k < 16; ++k) {
                alignas(16) std::array<std::uint8_t, 16> line;
                _mm_store_si128(reinterpret_cast<__m128i*>(line.data()), v[k]);
                auto* out =
                    reinterpret_cast<QRgb*>(
                        bits +
                        static_cast<qsizetype>(r + kRow[static_cast<std::size_t>(k)]) * stride) +
                    c;
                // Sixteen pixels of one curve (or of none), as inside a thick band of
                // curves or beside it: one colour, four stores.
                __m128i first = _mm_unpacklo_epi8(v[k], v[k]);
                first = _mm_shuffle_epi32(_mm_unpacklo_epi16(first, first), 0);
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], first)) == 0xFFFF) {
                    if (line[0] != 0 || !keepUnlit) {
                        const __m128i pixel = _mm_set1_epi32(static_cast<int>(palette[line[0]]));
                        for (int q = 0; q < 4; ++q) {
                            if (stream) {
                                _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * q), pixel);
                            } else {
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * q), pixel);
                            }
                        }
                    }
                    continue;
                }
#if defined(ORVR_GATHER)
                if (gather) {
                    ExpandMarks(line.data(), palette.data(), out, keepUnlit);
                    continue;
                }
#endif
                if (keepUnlit) {
                    for (std::size_t i = 0; i < 16; ++i) {
                        const std::uint8_t m = line[i];
                        const QRgb old = out[i];
                        out[i] = m != 0 ? palette[m] : old;
                    }
                } else {
                    for (std::size_t i = 0; i < 16; ++i) {
                        out[i] = palette[line[i]];
                    }
                }
            }
        }
        for (; c < width; ++c) {
            for (int k = 0; k < 16; ++k) {
                put(r + k, c,
                    marks[static_cast<std::size_t>(c) * rows + static_cast<std::size_t>(r + k)]);
            }
        }
    }
    if (stream) {
        // Streamed stores are seen by others only after a fence.
        _mm_sfence();
    }
#endif
    for (; r < to; ++r) {
        for (int c = 0; c < width; ++c) {
            put(r, c, marks[static_cast<std::size_t>(c) * rows + static_cast<std::size_t>(r)]);
        }
    }
}

constexpr int kStrip = 64;

// Marks which curve lights a pixel, one byte each (0: none, k + 1: spans[k]), a column's
// rows side by side, so that a span is a run of memory and the curve on top is simply
// written last; then turns the marks back into the picture's rows (TurnBack()). A strip
// of kStrip columns at a time, whose marks stay in the cache: the marks of the whole
// picture, cleared, written and read back, cost a trip to memory each. `done(marks,
// firstColumn, columns)` is called on each strip's marks after it is turned back.
template <typename Done>
void MarkAndTurnBack(uchar* bits, qsizetype stride, int width, int height, int top,
                     const std::vector<std::vector<ColumnSpan>>& spans,
                     const std::array<QRgb, 256>& palette, bool keepUnlit, Done&& done) {
    const auto rows = static_cast<std::size_t>(height);
    const int strips = (width + kStrip - 1) / kStrip;
    const int middleColumn = std::min(width, (strips + 1) / 2 * kStrip);
    OnTwoCores([&](int half) {
        // Kept between frames: new memory costs a page fault per 4 kB.
        static thread_local std::vector<std::uint8_t> index;
        index.resize(static_cast<std::size_t>(kStrip) * rows);
        std::uint8_t* marks = index.data();
        const int from = half == 0 ? 0 : middleColumn;
        const int to = half == 0 ? middleColumn : width;
        for (int left = from; left < to; left += kStrip) {
            const int columns = std::min(kStrip, to - left);
            std::memset(marks, 0, static_cast<std::size_t>(columns) * rows);
            for (std::size_t k = 0; k < spans.size(); ++k) {
                const std::vector<ColumnSpan>& curve = spans[k];
                const auto mark = static_cast<std::uint8_t>(k + 1);
                const int end = std::min(columns, static_cast<int>(curve.size()) - left);
                for (int c = 0; c < end; ++c) {
                    const ColumnSpan& span = curve[static_cast<std::size_t>(left + c)];
                    const int first = std::max(0, span.top - top);
                    const int last = std::min(height - 1, span.bottom - top);
                    if (first <= last) {
                        std::memset(marks + static_cast<std::size_t>(c) * rows + first, mark,
                                    static_cast<std::size_t>(last - first + 1));
                    }
                }
            }
            TurnBack(bits + static_cast<qsizetype>(left) * 4, stride, marks, rows, columns, 0,
                     height, palette, keepUnlit);
            done(static_cast<const std::uint8_t*>(marks), left, columns);
        }
    });
}

std::array<QRgb, 256> Palette(const std::vector<QRgb>& colours) {
    std::array<QRgb, 256> palette{};
    for (std::size_t k = 0; k < colours.size() && k < 255; ++k) {
        palette[k + 1] = colours[k] | 0xFF000000u;
    }
    return palette;
}

}  // namespace

void PaintCurveColumns(QImage& image, int top, const std::vector<std::vector<ColumnSpan>>& spans,
                       const std::vector<QRgb>& colours) {
    if (image.isNull() || image.depth() != 32 || spans.empty()) {
        return;
    }
    const int width = image.width();
    const int height = image.height();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    if (spans.size() > 255) {
        // Two halves of the picture, each a whole number of bands, on both cores.
        const int bands = (width + kBand - 1) / kBand;
        const int middle = std::min(width, (bands + 1) / 2 * kBand);
        OnTwoCores([&](int half) {
            PaintBands(bits, stride, height, top, spans, colours, half == 0 ? 0 : middle,
                       half == 0 ? middle : width);
        });
        return;
    }
    MarkAndTurnBack(bits, stride, width, height, top, spans, Palette(colours), true,
                    [](const std::uint8_t*, int, int) {});
}

CurveLayer::CurveLayer(QGraphicsItem* parent) : QGraphicsItem(parent) {
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    setAcceptedMouseButtons(Qt::NoButton);
}

void CurveLayer::setCurves(std::vector<Curve> curves, const PlotScale& scale) {
    if (scale.plot != scale_.plot) {
        prepareGeometryChange();
    }
    curves_ = std::move(curves);
    scale_ = scale;
    invalidate();
}

void CurveLayer::setRules(std::vector<Rule> rules) {
    rules_ = std::move(rules);
    invalidate();
}

void CurveLayer::invalidate() {
    stale_ = true;
    update();
}

QImage CurveLayer::render(const QTransform& toDevice, QPoint& origin, QImage reuse) const {
    // Every pixel the plot touches, as the line series' clip lets them through.
    const QRect plot = toDevice.mapRect(scale_.plot).toAlignedRect();
    origin = plot.topLeft();
    if (plot.isEmpty() || (curves_.empty() && rules_.empty())) {
        return {};
    }
    // The last picture's memory, when it fits: new memory is cleared page by page first.
    QImage image =
        reuse.size() == plot.size() && reuse.format() == QImage::Format_ARGB32_Premultiplied
            ? std::move(reuse)
            : QImage(plot.size(), QImage::Format_ARGB32_Premultiplied);
    const QRectF devicePlot = toDevice.mapRect(scale_.plot);
    const qreal factor = toDevice.m11();
    const auto rows = static_cast<std::size_t>(image.height());
    // Once here: both cores lay rules in strips of their own, and bits() detaches.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // As an aliased pen one pixel wide lights them: the pixels holding the line's ends and
    // those between, blended as the raster engine blends a solid colour; beneath the
    // curves, so only where `marks` (see MarkAndTurnBack()), when given, lie no curve:
    // they then hold the columns from `firstColumn` on, and only those are drawn.
    const auto drawRules = [&](const std::uint8_t* marks, int firstColumn, int columns) {
        const int lineWidth = std::max(1, static_cast<int>(std::lround(factor)));
        for (const Rule& rule : rules_) {
            const QLineF l = toDevice.map(rule.line);
            const int left = static_cast<int>(std::floor(std::min(l.x1(), l.x2())));
            const int top = static_cast<int>(std::floor(std::min(l.y1(), l.y2())));
            int right = static_cast<int>(std::floor(std::max(l.x1(), l.x2())));
            int bottom = static_cast<int>(std::floor(std::max(l.y1(), l.y2())));
            (l.x1() == l.x2() ? right : bottom) += lineWidth - 1;
            const QRect inside =
                QRect(QPoint(left, top), QPoint(right, bottom)).translated(-origin) &
                QRect(firstColumn, 0, columns, image.height());
            const QRgb source = qPremultiply(rule.colour);
            const uint keep = 255 - qAlpha(source);
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride);
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    if (marks != nullptr && marks[static_cast<std::size_t>(x - firstColumn) * rows +
                                                  static_cast<std::size_t>(y)] != 0) {
                        continue;
                    }
                    row[x] = keep == 0 ? source : source + ByteMul(row[x], keep);
                }
            }
        }
    };
    // Many curves share a pen width (the stored ones are all thin): their bin edges once.
    std::vector<std::pair<int, std::vector<double>>> edges;
    std::vector<std::size_t> edgesOf;
    std::vector<int> widths;
    std::vector<QRgb> colours;
    for (const Curve& curve : curves_) {
        const int width = static_cast<int>(std::lround(std::max<qreal>(1, curve.width * factor)));
        auto shared = std::find_if(edges.begin(), edges.end(),
                                   [width](const auto& e) { return e.first == width; });
        if (shared == edges.end()) {
            edges.emplace_back(width,
                               ColumnEdges(scale_.x, devicePlot, width, plot.left(), plot.width()));
            shared = edges.end() - 1;
        }
        edgesOf.push_back(static_cast<std::size_t>(shared - edges.begin()));
        widths.push_back(width);
        colours.push_back(curve.colour);
    }
    // Curves with the same X over the same edges (the stored measurements of one
    // instrument) find where the edges fall among their points once.
    struct Crossed {
        const void* grid;
        std::size_t edges;
        std::size_t first;  // the curve that finds them
        std::unique_ptr<EdgeCrossings> crossings;
    };
    std::vector<Crossed> crossed;
    std::vector<std::size_t> crossedOf(curves_.size(), std::numeric_limits<std::size_t>::max());
    for (std::size_t k = 0; k < curves_.size(); ++k) {
        const CurveEnvelope* envelope = curves_[k].envelope.get();
        if (envelope == nullptr || envelope->grid() == nullptr) {
            continue;
        }
        auto same = std::find_if(crossed.begin(), crossed.end(), [&](const Crossed& c) {
            return c.grid == envelope->grid() && c.edges == edgesOf[k];
        });
        if (same == crossed.end()) {
            crossed.push_back({envelope->grid(), edgesOf[k], k, nullptr});
            same = crossed.end() - 1;
        }
        crossedOf[k] = static_cast<std::size_t>(same - crossed.begin());
    }
    auto cross = [&](std::size_t i) {
        Crossed& c = crossed[i];
        const Curve& curve = curves_[c.first];
        c.crossings =
            ColumnCrossings(*curve.points, scale_.x, devicePlot, widths[c.first], plot.left(),
                            plot.width(), edges[c.edges].second, *curve.envelope);
    };
    if (crossed.size() > 1) {
        OnTwoCores([&](int half) {
            for (std::size_t i = static_cast<std::size_t>(half); i < crossed.size(); i += 2) {
                cross(i);
            }
        });
    } else if (!crossed.empty()) {
        cross(0);
    }
    std::vector<std::vector<ColumnSpan>> spans(curves_.size());
    auto columnsOf = [&](std::size_t k) {
        const Curve& curve = curves_[k];
        spans[k] = CurveColumns(
            *curve.points, scale_.x, curve.secondAxis ? scale_.y2 : scale_.y, devicePlot, widths[k],
            plot.left(), plot.width(), &edges[edgesOf[k]].second, curve.envelope.get(),
            crossedOf[k] < crossed.size() ? crossed[crossedOf[k]].crossings.get() : nullptr);
    };
    if (curves_.size() > 1) {
        // Every other curve on each core, so both get as many long ones.
        OnTwoCores([&](int half) {
            for (std::size_t k = static_cast<std::size_t>(half); k < curves_.size(); k += 2) {
                columnsOf(k);
            }
        });
    } else if (!curves_.empty()) {
        columnsOf(0);
    }
    if (!curves_.empty() && curves_.size() <= 255) {
        // Every pixel written once, the rules after the curves where they left the plot
        // empty: filling the picture first and reading it back cost as much again.
        MarkAndTurnBack(bits, stride, image.width(), image.height(), origin.y(), spans,
                        Palette(colours), false, drawRules);
        return image;
    }
    image.fill(Qt::transparent);
    drawRules(nullptr, 0, image.width());
    PaintCurveColumns(image, origin.y(), spans, colours);
    return image;
}

void CurveLayer::drawPolylines(QPainter* painter) const {
    painter->save();
    for (const Rule& rule : rules_) {
        painter->setPen(QPen(QColor::fromRgba(rule.colour), 1));
        painter->drawLine(rule.line);
    }
    painter->setClipRect(scale_.plot, Qt::IntersectClip);
    const QRectF& plot = scale_.plot;
    for (const Curve& curve : curves_) {
        QList<QPointF> line =
            ReducedCurve(*curve.points, scale_.x, plot.left(), plot.width(), curve.width);
        const AxisScale& y = curve.secondAxis ? scale_.y2 : scale_.y;
        for (QPointF& p : line) {
            p = QPointF(scale_.pixelOfX(p.x()), plot.bottom() - y.fraction(p.y()) * plot.height());
        }
        painter->setPen(QPen(QColor::fromRgba(curve.colour), curve.width));
        painter->drawPolyline(line.constData(), static_cast<int>(line.size()));
    }
    painter->restore();
}

void CurveLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    if (curves_.empty() && rules_.empty()) {
        return;
    }
    const QTransform device = painter->deviceTransform();
    const QPaintEngine* engine = painter->paintEngine();
    const bool raster = engine != nullptr && engine->type() == QPaintEngine::Raster;
    const bool upright =
        device.type() <= QTransform::TxScale && device.m11() > 0 && device.m11() == device.m22();
    if (!raster || !upright) {
        // Vectors for a drawing (SVG), as the line series would draw them.
        drawPolylines(painter);
        return;
    }
    const bool wholePixels = device.m11() == 1 && device.dx() == std::floor(device.dx()) &&
                             device.dy() == std::floor(device.dy());
    if (wholePixels) {
        if (stale_) {
            cache_ = render(QTransform(), cacheOrigin_, std::move(cache_));
            stale_ = false;
        }
        const QRectF exposed = option != nullptr ? option->exposedRect : boundingRect();
        const QRect part = exposed.toAlignedRect() & QRect(cacheOrigin_, cache_.size());
        if (!part.isEmpty()) {
            painter->drawImage(part.topLeft(), cache_, part.translated(-cacheOrigin_));
        }
        return;
    }
    // A picture at another scale is drawn at its own pixels, not scaled from the screen's.
    QPoint origin;
    QImage image = render(device, origin);
    if (image.isNull()) {
        return;
    }
    image.setDevicePixelRatio(device.m11());
    painter->drawImage(device.inverted().map(QPointF(origin)), image);
}

}  // namespace orvr
