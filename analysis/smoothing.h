#pragma once

#include <QPointF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace orvr {

// How wide a curve is smoothed: not at all, 1/N octave, or the variable width (narrow in
// the bass, wide in the treble).
struct Smoothing {
    enum class Kind { None, Fraction, Variable };
    Kind kind = Kind::None;
    int n = 0;  // N of 1/N octave

    static Smoothing None() { return {}; }
    static Smoothing Fraction(int n) { return {Kind::Fraction, n}; }
    static Smoothing Variable() { return {Kind::Variable, 0}; }
    bool isNone() const { return kind == Kind::None; }
    bool operator==(const Smoothing&) const = default;
};

// The N of the 1/N octave widths on offer, narrowest last.
inline constexpr std::array<int, 7> kSmoothingFractions{1, 2, 3, 6, 12, 24, 48};

// "1/6" (one of the fractions above), "variable" or "none", in any case; else nothing.
std::optional<Smoothing> ParseSmoothing(const QString& text);
// "1/6 octave", "variable", "none": for file comments.
QString SmoothingName(Smoothing s);
// "1/6 oct", "var oct", "": for column titles.
QString SmoothingTag(Smoothing s);

// The variable width in octaves at f: 1/48 at and below 100 Hz, 1/6 at 1 kHz, 1/3 at and
// above 10 kHz, log2 of the width straight in log10(f) between.
double VariableWidth(double f);
// The full width of the band around f in octaves; 0 for none.
double SmoothingWidth(Smoothing s, double f);

// The curve smoothed: the value at f_i becomes the mean over u = log2(f) in
// [u_i - h, u_i + h] (h half the width at f_i) of the curve taken as straight lines in u
// between its points, as power 10^(y/10) when level is set. Near the ends the band
// shrinks symmetrically to stay inside the curve, so the first and last points keep their
// values. Points with f <= 0 or a value that is not finite are kept as they are and are
// not used for the others. The frequencies stay as they are; O(n) per curve.
// Points are in ascending frequency; a curve whose usable points are not is returned
// as it is.
std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, bool level);
// The same with each point's log2 f already at hand (log2x[i] for points[i]; any value
// where the point is not usable), as a caller that keeps the logarithms has them.
std::vector<QPointF> Smooth(const std::vector<QPointF>& points, const double* log2x, Smoothing s,
                            bool level);
// The same with the unit rule: a unit starting with "dB" is a level.
std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, const QString& unit);

// The widest vector registers smoothing may use, in bits: 128 (what every x86-64 has), 256
// (AVX2 with FMA) or 512 (AVX-512), where the processor has them; 512 unless set. For tests
// and benchmarks, which compare the paths.
void SetSmoothingVectorLimit(int bits);
// The width the next smoothing uses on this machine.
int SmoothingVectorWidth();

}  // namespace orvr
