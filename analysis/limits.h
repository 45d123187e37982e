#pragma once

#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

namespace orvr {

// A limit line: (frequency, value) points in ascending frequency, straight between
// neighbours along log2(f). A value that is not a number breaks the line: no limit between
// it and its neighbours. Two points at one frequency make a step; at that frequency the
// stricter value holds.
using LimitLine = std::vector<QPointF>;

// The lines of one channel, or of every channel (channel 0). An empty line: no limit.
struct ChannelLimits {
    int channel = 0;  // 1..6, 0 for every channel without lines of its own
    LimitLine upper;
    LimitLine lower;
    int fileLine = 0;  // where the entry starts in its file, for messages
};

// The curve is shifted by a constant before the check so that its value at `from` (or
// its mean level over from..to, power-averaged for levels) equals the middle of the band
// there.
struct Floating {
    double from = 0;
    double to = 0;  // equal to from: at a single frequency
};

struct LimitSet {
    QString unit;           // the curves' unit; empty: any
    bool relative = false;  // the lines are offsets to the reference curve of each channel
    std::optional<Floating> floating;
    std::vector<ChannelLimits> channels;  // at most one entry per channel (and one for all)

    // Where it came from, for messages about using it: the file and the lines that state
    // the unit and whether it is relative.
    QString source;
    int unitLine = 0;
    int kindLine = 0;

    // The channel's own lines, else those for every channel, else none.
    const ChannelLimits* forChannel(int channel) const;
};

// A limits file or a curve that does not fit it. The text names the file and line when it
// comes from one ("limits.json:12: ..."): shown as it is.
struct LimitsError {
    QString text;
};

// The worst point outside a line.
struct Violation {
    double frequency = 0;
    double value = 0;  // after the float shift; not a number for a point without a value
    double limit = 0;
    double by = 0;  // how far outside, > 0; infinite for a point without a value
    bool upper = true;
};

// The point closest to a line among those inside.
struct Margin {
    double frequency = 0;
    double by = 0;  // >= 0
    bool upper = true;
};

struct ChannelReport {
    int channel = 0;
    QString unit;
    bool hasLimits = true;  // false: the set has no lines for the channel, nothing checked
    bool hasCurve = true;
    bool pass = true;
    int checkedPoints = 0;  // points within the range of a line
    int failingPoints = 0;
    std::optional<Violation> worst;        // a fail
    std::optional<Margin> smallestMargin;  // a pass with points checked
    std::optional<double> shift;           // floating: what was added to the curve
    QString note;                          // why nothing was checked, or why it failed
};

struct LimitsReport {
    bool pass = true;
    std::vector<ChannelReport> channels;
};

// One channel's curve as the check sees it.
struct CheckCurve {
    int channel = 0;
    QString unit;
    const std::vector<QPointF>* points = nullptr;     // ascending X; null: no curve
    const std::vector<QPointF>* reference = nullptr;  // for relative sets
    // When given: the indices of the points that fail are appended, ascending, so a chart
    // draws exactly what the check judged.
    std::vector<size_t>* failing = nullptr;
};

// A line's value at f: straight along log2(f) between its neighbours, the stricter of a
// step's values (upper: the lowest, else the highest); none outside its range or in a break.
std::optional<double> LimitAt(const LimitLine& line, double f, bool upper);
// The same for frequencies read in ascending order: `from` keeps where the last read
// ended (start with 0), so reading a whole curve costs one pass over the line. A lower f
// than the last is found afresh.
std::optional<double> LimitAt(const LimitLine& line, double f, bool upper, size_t& from);

// Checks one curve against lines already resolved for it; shift is applied to every
// value first. level: the unit is a level (power means). failing: as CheckCurve's.
ChannelReport CheckLines(const ChannelLimits& lines, const std::vector<QPointF>& curve,
                         const std::vector<QPointF>* reference, bool relative,
                         const std::optional<Floating>& floating, bool level,
                         std::vector<size_t>* failing = nullptr);

// Checks every given curve whose channel has lines in the set; a curve without lines is
// reported as not checked, a missing curve (points null) fails. Throws LimitsError when a
// curve's unit differs from the set's or a relative set meets a curve without reference.
LimitsReport CheckLimits(const LimitSet& set, const std::vector<CheckCurve>& curves);

// The mean of values: arithmetic, or for levels the power mean (10 log10 of the mean of
// 10^(v/10)).
double MeanOf(const std::vector<double>& values, bool level);

struct LearnOptions {
    double k = 3;  // standard deviations
    double m = 1;  // the least half-width, in the curves' unit
};

// Lines learned from several good curves of one channel: on the first's usable points
// within the range all curves share, mean +- max(k * std, m); the sample standard
// deviation of the values as read. With a reference, the lines are offsets to it (points
// where it has no value left out). Throws LimitsError for no curves or no common range.
ChannelLimits LearnLimits(const std::vector<const std::vector<QPointF>*>& curves, bool level,
                          const LearnOptions& options,
                          const std::vector<QPointF>* reference = nullptr);

}  // namespace orvr
