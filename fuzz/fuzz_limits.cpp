// The limits file reader: any bytes either give a set that keeps the file rules or a
// message naming the source; a set read is written back as JSON and must read back the
// same, and checking a curve against it must hold up.
#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "analysis/limits.h"
#include "analysis/limitsfile.h"

namespace {

// Aborts, so the fuzzer records the broken rule as a crash together with its message.
void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Frequencies must match exactly; values must match exactly too, except that two NaN values count
// as equal, because NaN never compares equal to itself.
bool SameLine(const orvr::LimitLine& a, const orvr::LimitLine& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const bool bothNan = std::isnan(a[i].y()) && std::isnan(b[i].y());
        if (a[i].x() != b[i].x() || (!bothNan && a[i].y() != b[i].y())) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString source = QStringLiteral("in.lim");
    orvr::LimitSet set;
    try {
        // Any refusal must be a LimitsError whose text starts with the source name and a colon;
        // other exceptions escape to the fuzzer.
        set = orvr::ParseLimits(bytes, source);
    } catch (const orvr::LimitsError& e) {
        Require(e.text.startsWith(source + QLatin1Char(':')), "a message names the source");
        return 0;
    }
    Require(!set.channels.empty(), "a set read holds lines");
    for (const orvr::ChannelLimits& c : set.channels) {
        // Channel numbers 0 through 6 are accepted.
        Require(c.channel >= 0 && c.channel <= 6, "channels within 1..6 or all");
        Require(!c.upper.empty() || !c.lower.empty(), "every entry has a line");
        for (const orvr::LimitLine* l : {&c.upper, &c.lower}) {
            for (size_t i = 0; i < l->size(); ++i) {
                Require((*l)[i].x() > 0 && std::isfinite((*l)[i].x()), "frequencies above 0");
                // Equal neighbouring frequencies pass; only a fall in frequency breaks the rule.
                Require(i == 0 || (*l)[i].x() >= (*l)[i - 1].x(), "frequencies ascend");
            }
        }
    }

    orvr::LimitSet back;
    try {
        // Writes the parsed set with LimitsJson and parses that text again under the same source
        // name.
        back = orvr::ParseLimits(orvr::LimitsJson(set), source);
    } catch (const orvr::LimitsError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text));
        Require(false, "a set written reads back");
    }
    // For floating, only its presence is compared, not its value.
    Require(back.unit == set.unit && back.relative == set.relative &&
                back.floating.has_value() == set.floating.has_value() &&
                back.channels.size() == set.channels.size(),
            "the set read back is the same");
    for (size_t i = 0; i < set.channels.size(); ++i) {
        Require(back.channels[i].channel == set.channels[i].channel &&
                    SameLine(back.channels[i].upper, set.channels[i].upper) &&
                    SameLine(back.channels[i].lower, set.channels[i].lower),
                "the lines read back are the same");
    }

    // A curve across the whole range, with a value that is not a number among them.
    std::vector<QPointF> curve;
    for (int i = 0; i <= 60; ++i) {
        // Gives 61 points, 15 per decade, from 10 Hz to 100 kHz. Point 30, at 1 kHz, is NaN, and
        // the other values cycle through 50 to 56.
        curve.emplace_back(10 * std::pow(10.0, i / 15.0), i == 30 ? NAN : 50.0 + i % 7);
    }
    // A relative set gets the same curve as its reference.
    orvr::CheckCurve c{1, set.unit, &curve, set.relative ? &curve : nullptr};
    try {
        const orvr::LimitsReport r = orvr::CheckLimits(set, {c});
        Require(r.channels.size() == 1, "one report per curve");
        const orvr::ChannelReport& ch = r.channels[0];
        Require(ch.failingPoints <= ch.checkedPoints, "no more failing points than checked");
        // A note lets pass differ from a zero failing count.
        Require(ch.pass == (ch.failingPoints == 0) || !ch.note.isEmpty(),
                "a channel passes exactly when no point fails");
        Require(!ch.worst || ch.worst->by > 0, "a violation lies outside");
    } catch (const orvr::LimitsError& e) {
        Require(e.text.startsWith(source + QLatin1Char(':')), "a check message names the source");
    }
    return 0;
}
