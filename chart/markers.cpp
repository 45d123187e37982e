/*
 * Keeps up to kMarkerCount pinned X positions in fixed slots and turns them into the marker
 * panel's text table. Because pin fills the lowest empty slot, a marker keeps its slot, and so its
 * name, while others are removed. TabulateMarkers takes the model's shown curves and drops those
 * without points. It builds one column for X and one per remaining curve, then a row per pinned
 * slot with each curve's value at that X. After each slot other than 0 it adds a difference row
 * against slot 0, but only while slot 0 is pinned.
 */
#include "markers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chartmodel.h"
#include "readout.h"

namespace orvr {

namespace {

// Colour of the X column, which has no curve of its own.
constexpr uint32_t kTableInk = 0xFFFFFFFF;

}  // namespace

int MarkerSet::pin(double x) {
    // Rejected before the slot search, so NaN or infinity never occupies a slot.
    if (!std::isfinite(x)) {
        return -1;
    }
    // Scans from slot 0 and takes the lowest free slot: with M1 and M3 pinned, the next pin takes
    // slot 1 (M2).
    for (int slot = 0; slot < kMarkerCount; ++slot) {
        if (!x_[slot]) {
            x_[slot] = x;
            return slot;
        }
    }
    return -1;
}

void MarkerSet::remove(int slot) {
    // Out-of-range slots are ignored rather than asserted.
    if (slot >= 0 && slot < kMarkerCount) {
        x_[slot].reset();
    }
}

void MarkerSet::clear() {
    x_.fill(std::nullopt);
}

std::optional<double> MarkerSet::at(int slot) const {
    return slot >= 0 && slot < kMarkerCount ? x_[slot] : std::nullopt;
}

int MarkerSet::count() const {
    return static_cast<int>(
        std::count_if(x_.begin(), x_.end(), [](const auto& x) { return x.has_value(); }));
}

QString MarkerSet::name(int slot) {
    // Slot 0 reads "M1", slot 3 reads "M4".
    return QStringLiteral("M%1").arg(slot + 1);
}

MarkerTable TabulateMarkers(const ChartModel& model, const MarkerSet& markers,
                            const QLocale& locale) {
    MarkerTable table;
    std::vector<ShownCurve> curves = model.shownCurves();
    // Dropping empty curves before the columns are built keeps column c+1, values[c] and curves[c]
    // referring to the same curve.
    std::erase_if(curves, [](const ShownCurve& c) { return c.points->empty(); });
    table.columns.push_back({QString(), kTableInk});
    for (const ShownCurve& c : curves) {
        table.columns.push_back(
            {c.label + (c.unit.isEmpty() ? QString() : QLatin1Char(' ') + c.unit), c.argb});
    }
    const bool logX = model.bottom().logarithmic();
    const Axis& x = model.bottom();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    // Per marker, its X and each curve's value there (NaN for none).
    auto valuesAt = [&](double at) {
        std::vector<double> values;
        for (const ShownCurve& c : curves) {
            values.push_back(CurveValueAt(*c.points, at, logX).value_or(nan));
        }
        return values;
    };
    // M1's values are computed once and reused by every difference row.
    const std::optional<double> m1 = markers.at(0);
    const std::vector<double> m1Values = m1 ? valuesAt(*m1) : std::vector<double>();

    for (int slot = 0; slot < kMarkerCount; ++slot) {
        const std::optional<double> at = markers.at(slot);
        if (!at) {
            continue;
        }
        const std::vector<double> values = valuesAt(*at);
        MarkerTable::Row row{MarkerSet::name(slot), false, {}};
        row.cells.push_back(FormatFrequency(*at, ResolutionAt(x, *at), false, locale));
        for (std::size_t c = 0; c < values.size(); ++c) {
            const Axis& y = ValueAxis(model, curves[c].valueAxis);
            row.cells.push_back(FormatValue(values[c], ResolutionAt(y, values[c]), curves[c].unit,
                                            false, locale, false));
        }
        table.rows.push_back(row);
        // Slot 0 gets no difference row, and no slot gets one while M1 is unpinned.
        if (!m1 || slot == 0) {
            continue;
        }
        MarkerTable::Row difference{QStringLiteral("\u0394"), true, {}};
        // The coarser of the two markers' X resolutions, so the difference is not printed finer
        // than either end.
        const double xStep = std::max(ResolutionAt(x, *at), ResolutionAt(x, *m1));
        difference.cells.push_back(FormatFrequency(*at - *m1, xStep, true, locale));
        for (std::size_t c = 0; c < values.size(); ++c) {
            // A NaN on either side yields NaN for the difference.
            const double d = values[c] - m1Values[c];
            const Axis& y = ValueAxis(model, curves[c].valueAxis);
            difference.cells.push_back(
                FormatValue(d, ResolutionAt(y, d), curves[c].unit, true, locale, false));
        }
        table.rows.push_back(difference);
    }
    return table;
}

}  // namespace orvr
