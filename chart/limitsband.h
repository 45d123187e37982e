#pragma once

#include <QPointF>
#include <QString>
#include <vector>

#include "analysis/limits.h"

namespace orvr {

// One drawn curve as the limits see it: a live channel's drawn points.
struct JudgedCurve {
    int channel = 0;  // 1..6
    QString unit;
    const std::vector<QPointF>* points = nullptr;     // ascending X
    const std::vector<QPointF>* reference = nullptr;  // relative sets: the reference's curve
    bool secondAxis = false;                          // drawn against the right value axis
};

// What the chart shows of a limit set over the drawn curves, worked out once when the
// curves, the set or the reference change, so that painting only maps it to pixels.
struct LimitsPicture {
    // The tolerance band of one channel in data coordinates; a value that is not a number
    // breaks a line. Relative and floating bands are placed as the curve was judged: on the
    // reference, and moved by the float shift (so the curve is seen where the check saw it).
    struct Band {
        int channel = 0;
        bool secondAxis = false;
        std::vector<QPointF> upper;
        std::vector<QPointF> lower;
    };
    // A run of consecutive failing points of a drawn curve (a single point stands alone).
    struct Stretch {
        int channel = 0;
        bool secondAxis = false;
        std::vector<QPointF> points;
    };
    std::vector<Band> bands;
    std::vector<Stretch> failing;
    LimitsReport report;
    int checkedChannels = 0;  // channels with lines and a curve
    int failingPoints = 0;    // summed over the stretches, as the report counts them
    QString error;            // the set does not fit the curves: nothing judged
    // "PASS", "FAIL Ch1 4.22 kHz +1.3 dB", or empty when nothing was judged.
    QString verdict;
};

// Judges the curves against the set with the check of analysis/ and lays out what the
// chart draws of it.
LimitsPicture JudgeCurves(const LimitSet& set, const std::vector<JudgedCurve>& curves);

// The line's value along log2(f) at every point and at enough points between them that a
// linear frequency axis shows its course; breaks (values that are not numbers) kept.
std::vector<QPointF> DenseLine(const LimitLine& line);

}  // namespace orvr
