#include "analysis/smoothing.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/units.h"

namespace orvr {

namespace {

constexpr double kLog2PerDb = 0.33219280948873623;  // log2(10) / 10: 10^(v/10) = 2^(v * this)
constexpr double kDbPerLog2 = 3.0102999566398120;   // 10 log10(2)
constexpr double kLnPerDb = 0.23025850929940457;    // ln(10) / 10
constexpr double kLog10Of2 = 0.30102999566398120;
constexpr double kLn2 = 0.69314718055994531;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

#define ORVR_INLINE inline __attribute__((always_inline))

// exp2 and log2 as straight-line code without tables or branches, so that the loops over
// all points run them in vector registers. Both are within about two units of rounding of
// the library's, and exact at 0 and 1 respectively.
ORVR_INLINE double Exp2(double x) {
    const double c = std::min(std::max(x, -1100.0), 1100.0);
    constexpr double kRound = 0x1.8p52;  // adding it rounds to an integer in the low bits
    const double t = c + kRound;
    const double k = t - kRound;
    const double y = (c - k) * kLn2;  // |y| <= ln(2) / 2
    // e^y to degree 12: the first term left out is below 2e-16 of the sum.
    double q = 1.0 / 479001600;
    q = q * y + 1.0 / 39916800;
    q = q * y + 1.0 / 3628800;
    q = q * y + 1.0 / 362880;
    q = q * y + 1.0 / 40320;
    q = q * y + 1.0 / 5040;
    q = q * y + 1.0 / 720;
    q = q * y + 1.0 / 120;
    q = q * y + 1.0 / 24;
    q = q * y + 1.0 / 6;
    q = q * y + 0.5;
    q = q * y + 1;
    q = q * y + 1;
    // 2^k from the integer in t's low bits; below 2^-1022 the result is taken as 0.
    const double scale = std::bit_cast<double>((std::bit_cast<std::uint64_t>(t) + 1023) << 52);
    const double r = q * scale;
    return c < -1022 ? 0.0 : r;
}

// 2 atanh(s), for |s| <= 0.172: eleven terms of its series.
ORVR_INLINE double TwoAtanh(double s) {
    const double s2 = s * s;
    double q = 1.0 / 21;
    q = q * s2 + 1.0 / 19;
    q = q * s2 + 1.0 / 17;
    q = q * s2 + 1.0 / 15;
    q = q * s2 + 1.0 / 13;
    q = q * s2 + 1.0 / 11;
    q = q * s2 + 1.0 / 9;
    q = q * s2 + 1.0 / 7;
    q = q * s2 + 1.0 / 5;
    q = q * s2 + 1.0 / 3;
    q = q * s2 + 1;
    return 2 * s * q;
}

// For positive finite x, subnormal ones too.
ORVR_INLINE double Log2(double x) {
    // Every value is worked out and then chosen, so that the compiler need not branch.
    const bool tiny = x < 0x1p-1022;
    const double scaled = x * 0x1p54;
    const auto bits = std::bit_cast<std::uint64_t>(tiny ? scaled : x);
    // The exponent as a double without an integer conversion, which needs AVX-512.
    double e = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull) - (0x1p52 + 1023);
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const bool high = m > 1.4142135623730951;
    const double half = m * 0.5;
    const double next = e + 1;
    m = high ? half : m;
    e = (high ? next : e) - (tiny ? 54.0 : 0.0);
    // ln m = 2 atanh(s) with |s| <= 0.172.
    const double s = (m - 1) / (m + 1);
    return e + TwoAtanh(s) * kInvLn2;
}

// log2(x / w) for positive finite x and positive normal w, with one division where
// Log2(x / w) takes two: the ratio of their significands, brought within a factor of
// sqrt(2) of 1, is what the series sees.
ORVR_INLINE double Log2Ratio(double x, double w) {
    const bool tiny = x < 0x1p-1022;
    const double scaled = x * 0x1p54;
    const auto bits = std::bit_cast<std::uint64_t>(tiny ? scaled : x);
    const auto wbits = std::bit_cast<std::uint64_t>(w);
    const double ex = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull);
    const double ew = std::bit_cast<double>((wbits >> 52) | 0x4330000000000000ull);
    double e = (ex - ew) - (tiny ? 54.0 : 0.0);
    double mx = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const double mw =
        std::bit_cast<double>((wbits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const bool high = mx > mw * 1.4142135623730951;
    const bool low = mx * 1.4142135623730951 < mw;
    const double half = mx * 0.5;
    const double twice = mx * 2;
    const double up = e + 1;
    const double down = e - 1;
    mx = high ? half : low ? twice : mx;
    e = high ? up : low ? down : e;
    // Within a factor of 2 of each other, so their difference is exact.
    const double s = (mx - mw) / (mx + mw);
    return e + TwoAtanh(s) * kInvLn2;
}

// expm1(z) / z for |z| < 1e-3, where the difference of two powers would lose its digits.
ORVR_INLINE double Expm1Ratio(double z) {
    return 1 + z * (0.5 + z * (1.0 / 6 + z * (1.0 / 24)));
}

constexpr double kBass = -5.584962500721156;     // log2(1/48)
constexpr double kMid = -2.584962500721156;      // log2(1/6)
constexpr double kTreble = -1.5849625007211563;  // log2(1/3)

// The variable width at lf = log10(f), without a branch.
ORVR_INLINE double VariableWidthAt(double lf) {
    const double c = std::min(std::max(lf, 2.0), 4.0);
    const double x = c <= 3 ? kBass + (c - 2) * (kMid - kBass) : kMid + (c - 3) * (kTreble - kMid);
    const double w = Exp2(x);
    return lf <= 2 ? 1.0 / 48 : lf >= 4 ? 1.0 / 3 : w;
}

// One curve's usable points and the work arrays of its passes, all of the same length.
struct Work {
    std::size_t m;
    double* u;  // log2 f, ascending; the frequencies themselves when takeLog is set
    bool takeLog;
    double* v;   // the values
    double ref;  // levels: the loudest; else the largest magnitude
    bool variable;
    double half;  // half the fixed width
    // Per point, and per piece from it to the next one:
    double* e;      // levels: log2 of the power against ref; else the value in parts of ref
    double* p;      // levels: the power against ref; else the running integral of the magnitude
    double* slope;  // the change of e along u on the piece
    double* invW;   // 1 / the piece's width along u; 0 for a piece of no width
    double* invG;   // levels: the piece's width / its change of ln(power)
    double* rs;     // the running integral to the point (of the power for levels), and its
    double* rc;     // Neumaier compensation
    // Per point's band [a, b] and the pieces holding its ends:
    double* a;
    double* b;
    std::int32_t* ka;
    std::int32_t* kb;
    std::uint8_t* row;  // per block of points: whether both ends move on by one piece
    // The smoothed value; nan where the band is to be summed on its own, infinite where a
    // point keeps its value.
    double* y;
    // The result, where it has the points in the same order; else null.
    QPointF* out;
};

// The change of ln(power) along a piece under which it counts as flat.
constexpr double kFlat = 1e-3;

// The passes over all points, each a function of its own so that the compiler knows its
// arrays apart. Written out once and compiled for plain x86-64, for AVX2 with FMA and for
// AVX-512; the vector passes have no branch and no call, so that they run several points
// at a time.

// Whether every point is usable and in ascending order, from their frequencies and values.
ORVR_INLINE bool CheckPass(std::size_t n, const double* __restrict x, const double* __restrict y) {
    // Counted in an integer: the vectoriser takes no reduction over bool.
    std::int64_t bad = !((x[0] > 0) & (x[0] <= DBL_MAX) & (std::fabs(y[0]) <= DBL_MAX));
    for (std::size_t i = 1; i < n; ++i) {
        const bool fine = (x[i] >= x[i - 1]) & (x[i] <= DBL_MAX) & (std::fabs(y[i]) <= DBL_MAX);
        bad += fine ? 0 : 1;
    }
    return bad == 0;
}

// The lowest and highest of finite values, in four runs side by side so that each waits
// on a quarter of the comparisons only.
ORVR_INLINE void RangePass(std::size_t n, const double* __restrict v, double& lo, double& hi) {
    double low[4] = {v[0], v[0], v[0], v[0]};
    double high[4] = {v[0], v[0], v[0], v[0]};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t l = 0; l < 4; ++l) {
            low[l] = std::min(low[l], v[i + l]);
            high[l] = std::max(high[l], v[i + l]);
        }
    }
    for (; i < n; ++i) {
        low[0] = std::min(low[0], v[i]);
        high[0] = std::max(high[0], v[i]);
    }
    lo = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
    hi = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
}

// The frequencies to x, the values to v.
ORVR_INLINE void CopyPass(std::size_t n, const QPointF* __restrict points, double* __restrict x,
                          double* __restrict v) {
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = points[i].x();
        v[i] = points[i].y();
    }
}

ORVR_INLINE void LogPass(std::size_t m, double* __restrict u) {
    for (std::size_t k = 0; k < m; ++k) {
        u[k] = Log2(u[k]);
    }
}

// An inline log2, or the caller's, may step back by a unit of rounding.
ORVR_INLINE void AscendPass(std::size_t m, double* __restrict u) {
    std::int64_t back = 0;
    for (std::size_t k = 1; k < m; ++k) {
        back += u[k] < u[k - 1] ? 1 : 0;
    }
    if (back > 0) {
        for (std::size_t k = 1; k < m; ++k) {
            u[k] = std::max(u[k], u[k - 1]);
        }
    }
}

// The points' powers (so that neither a power nor a sum can overflow, against the
// loudest), or the values in parts of the largest magnitude.
template <bool Level>
ORVR_INLINE void NodePass(std::size_t m, const double* __restrict v, double ref,
                          double* __restrict e, double* __restrict p) {
    for (std::size_t k = 0; k < m; ++k) {
        if constexpr (Level) {
            e[k] = (v[k] - ref) * kLog2PerDb;
            p[k] = Exp2(e[k]);
        } else {
            e[k] = v[k] / ref;
        }
    }
}

// Each piece's integral into piece (and for other units its magnitude into size).
template <bool Level>
ORVR_INLINE void PiecePass(std::size_t m, const double* __restrict u, const double* __restrict e,
                           const double* __restrict p, double* __restrict slope,
                           double* __restrict invW, double* __restrict invG,
                           double* __restrict piece, double* __restrict size) {
    for (std::size_t k = 0; k + 1 < m; ++k) {
        const double width = u[k + 1] - u[k];
        const double change = e[k + 1] - e[k];
        const double inverse = 1 / width;
        const double iw = ((width > 0) & (inverse <= DBL_MAX)) ? inverse : 0;
        invW[k] = iw;
        slope[k] = change * iw;
        if constexpr (Level) {
            const double d = kLn2 * change;
            const double g = width / d;
            // Both worked out, then one chosen.
            const double series = width * p[k] * Expm1Ratio(d);
            const double exact = (p[k + 1] - p[k]) * g;
            invG[k] = g;
            piece[k] = std::fabs(d) < kFlat ? series : exact;
        } else {
            piece[k] = width * (0.5 * (e[k] + e[k + 1]));
            size[k] = width * (0.5 * (std::fabs(e[k]) + std::fabs(e[k + 1])));
        }
    }
    slope[m - 1] = 0;
    invW[m - 1] = 0;
    invG[m - 1] = 0;
}

// The running integrals as Neumaier sums: the difference of two of them far along a
// curve keeps the digits of a quiet, narrow band that a plain sum would lose to the loud
// rest of the curve. Returns the curve's total (of the magnitude for other units).
template <bool Level>
ORVR_INLINE double RunPass(std::size_t m, const double* __restrict piece,
                           const double* __restrict size, double* __restrict rs,
                           double* __restrict rc, double* __restrict rm) {
    double s = 0;
    double c = 0;
    double mag = 0;
    for (std::size_t k = 0; k + 1 < m; ++k) {
        rs[k] = s;
        rc[k] = c;
        const double x = piece[k];
        const double t = s + x;
        const double bb = t - s;
        c += (s - (t - bb)) + (x - bb);
        s = t;
        if constexpr (!Level) {
            rm[k] = mag;
            mag += size[k];
        }
    }
    rs[m - 1] = s;
    rc[m - 1] = c;
    if constexpr (!Level) {
        rm[m - 1] = mag;
    }
    return Level ? s : mag;
}

// Each point's band, shrunk symmetrically near the ends.
ORVR_INLINE void BandPass(std::size_t m, const double* __restrict u, bool variable, double half,
                          double* __restrict a, double* __restrict b) {
    const double first = u[0];
    const double last = u[m - 1];
    // The half widths go to a first.
    if (variable) {
        for (std::size_t j = 0; j < m; ++j) {
            a[j] = 0.5 * VariableWidthAt(u[j] * kLog10Of2);
        }
    } else {
        std::fill(a, a + m, half);
    }
    for (std::size_t j = 0; j < m; ++j) {
        const double uj = u[j];
        const double h = std::min(std::min(a[j], uj - first), last - uj);
        a[j] = std::max(uj - h, first);
        b[j] = std::min(uj + h, last);
    }
}

// Points are taken in blocks of this many by the band ends' search, which first tries a
// stretch of several.
constexpr std::size_t kBlock = 8;
constexpr std::size_t kStretch = 64;

// How many of count points miss the guess that a's piece is ua's and b's ub's, one on from
// point to point.
ORVR_INLINE std::int64_t GuessMisses(std::size_t count, const double* __restrict ua,
                                     const double* __restrict ub, const double* __restrict a,
                                     const double* __restrict b) {
    std::int64_t misses = 0;
    for (std::size_t l = 0; l < count; ++l) {
        const bool fine =
            (ua[l] <= a[l]) & (a[l] < ua[l + 1]) & (ub[l] < b[l]) & (b[l] <= ub[l + 1]);
        misses += fine ? 0 : 1;
    }
    return misses;
}

// The pieces holding the band's ends: a's is the last piece starting at or before it, b's
// the last starting before it. Both move forward with the point, mostly by one piece: that
// is tried first, and a walk, O(n) in all, finds them otherwise. row is set for each block
// whose both ends move on by one piece from the point before it through the block.
ORVR_INLINE void LocatePass(std::size_t m, const double* __restrict u, const double* __restrict a,
                            const double* __restrict b, std::int32_t* __restrict ka,
                            std::int32_t* __restrict kb, std::uint8_t* __restrict row) {
    const std::int32_t top = std::int32_t(m) - 2;
    std::int32_t i = 0;
    std::int32_t k = 0;
    // One point's walk from the previous point's pieces.
    const auto walk = [&](std::size_t j) {
        const double x0 = a[j];
        const double x1 = b[j];
        const std::int32_t gi = std::min(i + 1, top);
        if (u[gi] <= x0 && x0 < u[gi + 1]) {
            i = gi;
        } else {
            while (i < top && u[i + 1] <= x0) {
                ++i;
            }
            while (i > 0 && u[i] > x0) {
                --i;
            }
        }
        const std::int32_t gk = std::min(k + 1, top);
        if (u[gk] < x1 && x1 <= u[gk + 1]) {
            k = gk;
        } else {
            while (k < top && u[k + 1] < x1) {
                ++k;
            }
            while (k > 0 && u[k] >= x1) {
                --k;
            }
        }
        ka[j] = i;
        kb[j] = std::max(k, i);
    };
    // Both ends guessed one piece on from point to point, for a stretch of blocks at once
    // and else for one block, the guess checked in vector registers; where it fails, the
    // walk.
    // The stretch tried halves where it failed and doubles where it held, so that curves whose
    // guess fails often (linear spacing, the variable width) try short ones.
    std::size_t stretch = kStretch;
    std::size_t j = 0;
    while (j + kBlock <= m) {
        const std::int32_t gi = i + 1;
        const std::int32_t gk = k + 1;
        // The points whose guessed pieces are still pieces of the curve.
        const std::int32_t room = top + 1 - std::max(gi, gk);
        std::size_t span = room > 0 ? std::min({stretch, m - j, std::size_t(room)}) : 0;
        span -= span % kBlock;
        bool held = span > 0 && GuessMisses(span, u + gi, u + gk, a + j, b + j) == 0;
        if (!held && span > kBlock) {
            stretch = std::max(stretch / 2, kBlock);
            span = kBlock;
            held = GuessMisses(span, u + gi, u + gk, a + j, b + j) == 0;
        }
        if (held) {
            stretch = span == stretch ? std::min(2 * stretch, kStretch) : stretch;
            const std::int32_t kk = std::max(gk, gi);
            for (std::size_t l = 0; l < span; ++l) {
                ka[j + l] = gi + std::int32_t(l);
                kb[j + l] = kk + std::int32_t(l);
            }
            std::fill(row + j / kBlock, row + (j + span) / kBlock, 1);
            i = gi + std::int32_t(span) - 1;
            k = gk + std::int32_t(span) - 1;
            j += span;
            continue;
        }
        row[j / kBlock] = 0;
        for (std::size_t l = j; l < j + kBlock; ++l) {
            walk(l);
        }
        j += kBlock;
    }
    for (; j < m; ++j) {
        walk(j);
    }
}

// Each band's mean from the running integrals from the end of a's piece to the start of
// b's, the part of a's piece from a to its end and the part of b's piece from its start to
// b (each from where a steep piece is quiet). A band within one piece, or far below the
// rest of the curve (about 200 dB for levels, a billionth of the magnitude otherwise) is
// left for summing on its own (nan): the running integrals keep too few of its digits.
// (For other units p holds the running integral of the magnitude.)
// Mostly both ends of the band move on by one piece from point to point, and a stretch of
// such points (Row) reads each array in a row from a's piece i and b's piece last on.
// Elsewhere the pieces are gathered from ka and kb.
template <bool Level, bool Row>
ORVR_INLINE void MeanLoop(std::size_t count, std::ptrdiff_t i0, std::ptrdiff_t last0,
                          const std::int32_t* __restrict ka, const std::int32_t* __restrict kb,
                          const double* __restrict a, const double* __restrict b,
                          const double* __restrict u, const double* __restrict e,
                          const double* __restrict p, const double* __restrict slope,
                          const double* __restrict invG, const double* __restrict rs,
                          const double* __restrict rc, double ref, double quiet,
                          double* __restrict y) {
    for (std::size_t t = 0; t < count; ++t) {
        const std::ptrdiff_t i = Row ? i0 + std::ptrdiff_t(t) : ka[t];
        const std::ptrdiff_t last = Row ? last0 + std::ptrdiff_t(t) : kb[t];
        const double x0 = a[t];
        const double x1 = b[t];
        const std::ptrdiff_t end = i + 1;  // the end of a's piece; last is b's piece
        // Every load unconditional, so that the loop has no branch.
        const double slope0 = slope[i];
        const double slope1 = slope[last];
        const double endE = e[end];
        const double lastE = e[last];
        const double s = u[end] - x0;
        const double q = x1 - u[last];
        // The values at the band's ends, taken back from the end of a's piece and on from
        // the start of b's.
        const double e0 = endE - s * slope0;
        const double e1 = lastE + q * slope1;
        const double between = (rs[last] - rs[end]) + (rc[last] - rc[end]);
        const double runs = i == last ? kNan : between;
        if constexpr (Level) {
            // Along a piece the power is exponential in u, its integral the change of power
            // times the piece's width / its change of ln(power); flat parts by the series,
            // where the difference of their powers would lose its digits.
            const double g0 = invG[i];
            const double g1 = invG[last];
            const double endP = p[end];
            const double lastP = p[last];
            const double z0 = kLn2 * slope0 * s;
            const double z1 = kLn2 * slope1 * q;
            const bool flat0 = std::fabs(z0) < kFlat;
            const bool flat1 = std::fabs(z1) < kFlat;
            const double m0 = flat0 ? s * Expm1Ratio(z0) : -g0;
            const double n1 = flat1 ? 0 : g1;
            const double c0 = flat0 ? 0 : endP * g0;
            const double d1 = flat1 ? lastP * q * Expm1Ratio(z1) : -lastP * g1;
            const double sum = ((c0 + runs) + d1) + m0 * Exp2(e0) + n1 * Exp2(e1);
            const double width = x1 - x0;
            const double mean = ref + kDbPerLog2 * Log2Ratio(sum, width);
            y[t] = !(width > 0) ? HUGE_VAL : sum > quiet ? mean : kNan;
        } else {
            const double* rm = p;
            const double tail = s * (0.5 * (e0 + endE));
            const double head = q * (0.5 * (lastE + e1));
            const double size = s * (0.5 * (std::fabs(e0) + std::fabs(endE))) +
                                (rm[last] - rm[end]) +
                                q * (0.5 * (std::fabs(lastE) + std::fabs(e1)));
            const double sum = tail + runs + head;
            const double mean = ref * (sum / (x1 - x0));
            y[t] = !(x0 < x1) ? HUGE_VAL : ((size > quiet) & (sum == sum)) ? mean : kNan;
        }
    }
}

template <bool Level>
ORVR_INLINE void MeanPass(const Work& w, double quiet) {
    const std::size_t m = w.m;
    const std::int32_t* ka = w.ka;
    const std::int32_t* kb = w.kb;
    const std::size_t blocks = m / kBlock;
    std::size_t done = 0;
    std::size_t block = 0;
    while (block < blocks) {
        if (!w.row[block]) {
            ++block;
            continue;
        }
        std::size_t end = block + 1;
        while (end < blocks && w.row[end]) {
            ++end;
        }
        const std::size_t from = block * kBlock;
        const std::size_t to = end * kBlock;
        if (from > done) {
            MeanLoop<Level, false>(from - done, 0, 0, ka + done, kb + done, w.a + done, w.b + done,
                                   w.u, w.e, w.p, w.slope, w.invG, w.rs, w.rc, w.ref, quiet,
                                   w.y + done);
        }
        MeanLoop<Level, true>(to - from, ka[from], kb[from], ka, kb, w.a + from, w.b + from, w.u,
                              w.e, w.p, w.slope, w.invG, w.rs, w.rc, w.ref, quiet, w.y + from);
        done = to;
        block = end;
    }
    if (m > done) {
        MeanLoop<Level, false>(m - done, 0, 0, ka + done, kb + done, w.a + done, w.b + done, w.u,
                               w.e, w.p, w.slope, w.invG, w.rs, w.rc, w.ref, quiet, w.y + done);
    }
}

// The smoothed values into the curve's copy where every point is usable; returns how many
// bands are left for summing on their own.
ORVR_INLINE std::int64_t PlacePass(std::size_t m, const double* __restrict y,
                                   QPointF* __restrict out) {
    std::int64_t left = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double v = y[j];
        const double kept = out[j].y();
        out[j].ry() = std::fabs(v) <= DBL_MAX ? v : kept;
        left += v == v ? 0 : 1;
    }
    return left;
}

// Returns how many bands are left for summing on their own, or -1 when the values are
// still to be placed.
template <bool Level>
ORVR_INLINE std::int64_t SmoothPasses(const Work& w) {
    const std::size_t m = w.m;
    if (w.takeLog) {
        LogPass(m, w.u);
    }
    AscendPass(m, w.u);
    NodePass<Level>(m, w.v, w.ref, w.e, w.p);
    // The pieces' integrals go to y and their magnitudes to a for now.
    PiecePass<Level>(m, w.u, w.e, w.p, w.slope, w.invW, w.invG, w.y, w.a);
    const double quiet = RunPass<Level>(m, w.y, w.a, w.rs, w.rc, w.p) * (Level ? 1e-20 : 1e-9);
    BandPass(m, w.u, w.variable, w.half, w.a, w.b);
    LocatePass(m, w.u, w.a, w.b, w.ka, w.kb, w.row);
    MeanPass<Level>(w, quiet);
    return w.out ? PlacePass(m, w.y, w.out) : -1;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) std::int64_t SmoothAvx2(const Work& w, bool level) {
    return level ? SmoothPasses<true>(w) : SmoothPasses<false>(w);
}
// GCC takes 256 bits at a time unless told otherwise, clang by an attribute of its own.
#if defined(__clang__)
#define ORVR_TARGET_512 \
    __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"), min_vector_width(512)))
#else
#define ORVR_TARGET_512 \
    __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma,prefer-vector-width=512")))
#endif
ORVR_TARGET_512 std::int64_t SmoothAvx512(const Work& w, bool level) {
    return level ? SmoothPasses<true>(w) : SmoothPasses<false>(w);
}
__attribute__((target("avx2,fma"))) bool TakeAvx2(std::size_t n, const QPointF* points, double* x,
                                                  double* v) {
    CopyPass(n, points, x, v);
    return CheckPass(n, x, v);
}
// 0 plain, 1 AVX2 with FMA, 2 AVX-512 as well.
int Wideness() {
    static const int wideness = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
            return 0;
        }
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                       __builtin_cpu_supports("avx512vl")
                   ? 2
                   : 1;
    }();
    return wideness;
}
#else
std::int64_t SmoothAvx2(const Work&, bool) {
    return -1;
}
std::int64_t SmoothAvx512(const Work&, bool) {
    return -1;
}
bool TakeAvx2(std::size_t, const QPointF*, double*, double*) {
    return false;
}
int Wideness() {
    return 0;
}
#endif
std::atomic<int> gLimit{512};

int WidenessAllowed() {
    const int limit = gLimit.load(std::memory_order_relaxed);
    return std::min(Wideness(), limit >= 512 ? 2 : limit >= 256 ? 1 : 0);
}

double variableWidthAtLog10(double lf) {
    if (lf <= 2) {
        return 1.0 / 48;
    }
    if (lf >= 4) {
        return 1.0 / 3;
    }
    return Exp2(lf <= 3 ? kBass + (lf - 2) * (kMid - kBass) : kMid + (lf - 3) * (kTreble - kMid));
}

double powerIntegral(double w, double v0, double p0, double v1, double p1) {
    const double d = kLnPerDb * (v1 - v0);
    if (std::fabs(d) < kFlat) {
        return w * p0 * Expm1Ratio(d);
    }
    return w * ((p1 - p0) / d);
}

// A band within one piece, or far below the rest of the curve: its pieces summed one by
// one against the band's own loudest value (largest magnitude).
double Direct(const Work& w, std::size_t ka, std::size_t kb, double a, double b, bool level) {
    const double* u = w.u;
    const double* v = w.v;
    const auto at = [&](std::size_t k, double x) {
        return v[k] + ((x - u[k]) * w.invW[k]) * (v[k + 1] - v[k]);
    };
    const double va = at(ka, a);
    const double vb = at(kb, b);
    double scale = level ? std::max(va, vb) : std::max(std::fabs(va), std::fabs(vb));
    for (std::size_t k = ka + 1; k <= kb; ++k) {
        scale = std::max(scale, level ? v[k] : std::fabs(v[k]));
    }
    if (!level && scale == 0) {
        return 0;
    }
    double s = 0;
    double l = 0;
    double x0 = a;
    double y0 = va;
    const auto step = [&](double x1, double y1) {
        const double width = x1 - x0;
        if (level) {
            const double v0 = y0 - scale;
            const double v1 = y1 - scale;
            s += powerIntegral(width, v0, Exp2(v0 * kLog2PerDb), v1, Exp2(v1 * kLog2PerDb));
        } else {
            s += width * (0.5 * (y0 / scale + y1 / scale));
        }
        l += width;
        x0 = x1;
        y0 = y1;
    };
    for (std::size_t k = ka + 1; k <= kb; ++k) {
        step(u[k], v[k]);
    }
    step(b, vb);
    return level ? scale + kDbPerLog2 * Log2(s / l) : scale * (s / l);
}

// Kept per thread between calls, so that smoothing allocates nothing but its result;
// given back after a curve longer than any the instrument sends.
struct Scratch {
    static constexpr std::size_t kArrays = 12;
    std::vector<double> pool;
    std::vector<std::int32_t> index;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint32_t> at;

    Work take(std::size_t n) {
        if (at.size() < n) {
            pool.resize(kArrays * n);
            index.resize(2 * n);
            rows.resize(n / kBlock + 1);
            at.resize(n);
        }
        double* next = pool.data();
        const auto array = [&] {
            double* const start = next;
            next += n;
            return start;
        };
        Work w{};
        for (double** field :
             {&w.u, &w.v, &w.e, &w.p, &w.slope, &w.invW, &w.invG, &w.rs, &w.rc, &w.a, &w.b, &w.y}) {
            *field = array();
        }
        w.ka = index.data();
        w.kb = index.data() + n;
        w.row = rows.data();
        return w;
    }

    void release() {
        if (at.size() > (std::size_t(1) << 16)) {
            pool = {};
            index = {};
            rows = {};
            at = {};
        }
    }
};

thread_local Scratch tScratch;

bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

// log2x: each point's log2 f, or null to take it here.
std::vector<QPointF> SmoothAlong(const std::vector<QPointF>& points, const double* log2x,
                                 Smoothing s, bool level) {
    std::vector<QPointF> out = points;
    // The walks count in 32 bits, far beyond any curve the program meets.
    if (s.isNone() || points.empty() || points.size() > std::size_t(INT32_MAX)) {
        return out;
    }
    const int wideness = WidenessAllowed();
    Scratch& scratch = tScratch;
    Work w = scratch.take(points.size());
    std::uint32_t* at = scratch.at.data();
    const std::size_t n = points.size();
    double lo = HUGE_VAL;
    double hi = -HUGE_VAL;
    bool sorted = true;
    // Mostly every point is usable and each is where it is: the points are taken as they
    // are, with their frequencies where the logarithms go unless the caller has them.
    double* const x = log2x ? w.e : w.u;
    const bool whole = wideness > 0 ? TakeAvx2(n, points.data(), x, w.v)
                                    : (CopyPass(n, points.data(), x, w.v), CheckPass(n, x, w.v));
    std::size_t m = 0;
    if (whole) {
        m = n;
        if (log2x) {
            std::copy(log2x, log2x + n, w.u);
        }
        RangePass(n, w.v, lo, hi);
    } else {
        double previous = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF& p = points[i];
            if (usable(p)) {
                sorted = sorted && p.x() >= previous;
                previous = p.x();
                at[m] = std::uint32_t(i);
                w.u[m] = log2x ? log2x[i] : p.x();
                w.v[m] = p.y();
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
                ++m;
            }
        }
    }
    // Levels relative to the loudest, other units in parts of the largest magnitude.
    const double ref = level ? hi : std::max(std::fabs(lo), std::fabs(hi));
    // Too few points, not ascending, a span beyond double's range, all zero, or one value
    // throughout (whose mean is exactly itself).
    if (m >= 3 && sorted && std::isfinite(hi - lo) && ref != 0 && lo != hi) {
        w.m = m;
        w.takeLog = log2x == nullptr;
        w.ref = ref;
        w.variable = s.kind == Smoothing::Kind::Variable;
        w.half = s.kind == Smoothing::Kind::Fraction && s.n > 0 ? 0.5 / s.n : 0;
        w.out = whole ? out.data() : nullptr;
        std::int64_t left = -1;
        switch (wideness) {
            case 2:
                left = SmoothAvx512(w, level);
                break;
            case 1:
                left = SmoothAvx2(w, level);
                break;
            default:
                left = level ? SmoothPasses<true>(w) : SmoothPasses<false>(w);
        }
        for (std::size_t j = 0; j < m && left != 0; ++j) {
            double y = w.y[j];
            if (std::isnan(y)) {
                y = Direct(w, std::size_t(w.ka[j]), std::size_t(w.kb[j]), w.a[j], w.b[j], level);
                --left;
            } else if (w.out) {
                continue;
            }
            if (std::isfinite(y)) {
                out[whole ? j : at[j]].setY(y);
            }
        }
    }
    scratch.release();
    return out;
}

}  // namespace

std::optional<Smoothing> ParseSmoothing(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("variable")) {
        return Smoothing::Variable();
    }
    if (t == QLatin1String("none")) {
        return Smoothing::None();
    }
    if (!t.startsWith(QLatin1String("1/"))) {
        return std::nullopt;
    }
    bool ok = false;
    const int n = t.mid(2).toInt(&ok, 10);
    if (!ok || std::find(kSmoothingFractions.begin(), kSmoothingFractions.end(), n) ==
                   kSmoothingFractions.end()) {
        return std::nullopt;
    }
    return Smoothing::Fraction(n);
}

QString SmoothingName(Smoothing s) {
    switch (s.kind) {
        case Smoothing::Kind::None:
            return QStringLiteral("none");
        case Smoothing::Kind::Fraction:
            return QStringLiteral("1/%1 octave").arg(s.n);
        case Smoothing::Kind::Variable:
            return QStringLiteral("variable");
    }
    return {};
}

QString SmoothingTag(Smoothing s) {
    switch (s.kind) {
        case Smoothing::Kind::None:
            return {};
        case Smoothing::Kind::Fraction:
            return QStringLiteral("1/%1 oct").arg(s.n);
        case Smoothing::Kind::Variable:
            return QStringLiteral("var oct");
    }
    return {};
}

double VariableWidth(double f) {
    return variableWidthAtLog10(std::log10(f));
}

double SmoothingWidth(Smoothing s, double f) {
    switch (s.kind) {
        case Smoothing::Kind::None:
            return 0;
        case Smoothing::Kind::Fraction:
            return s.n > 0 ? 1.0 / s.n : 0;
        case Smoothing::Kind::Variable:
            return VariableWidth(f);
    }
    return 0;
}

std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, bool level) {
    return SmoothAlong(points, nullptr, s, level);
}

std::vector<QPointF> Smooth(const std::vector<QPointF>& points, const double* log2x, Smoothing s,
                            bool level) {
    return SmoothAlong(points, log2x, s, level);
}

std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, const QString& unit) {
    return Smooth(points, s, IsLevelUnit(unit));
}

void SetSmoothingVectorLimit(int bits) {
    gLimit.store(bits, std::memory_order_relaxed);
}

int SmoothingVectorWidth() {
    return 128 << WidenessAllowed();
}

}  // namespace orvr
