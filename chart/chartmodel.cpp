/*
 * Holds the six live channel series and any overlay curves, keeps each series' points sorted by X,
 * and tracks per-curve extents from which the axes' automatic ranges are computed. While a
 * difference reference, smoothing or a calibration is set, every curve also gets a derived copy
 * (correction, then smoothing, then difference), built in derive() and kept in the liveDrawn_ and
 * overlayDrawn_ members, and drawing reads that copy. Envelopes are cached in envelopes_ keyed by
 * the address of the point vector they describe, so each change to a vector's contents must erase
 * its entry. Every setter that alters what is drawn ends by emitting changed(), and most return
 * early when nothing differs.
 */
#include "chartmodel.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "analysis/curvemath.h"
#include "analysis/units.h"
#include "vectorstate.h"

namespace orvr {

namespace {

// Indexed by channel in the constructor; each entry is a packed ARGB value.
constexpr std::array<uint32_t, kSeriesCount> kSeriesColors = {
    0xFFFEAEAA, 0xFFBBFFA4, 0xFF067BEE, 0xFF09FC6E, 0xFFFC6262, 0xFFE7F79B,
};

// Ascending X with NaN after every number, so that a curve holding NaN X values stays a
// sorted sequence for the binary searches below. Points equal under this order keep
// their arrival order.
bool XLess(const QPointF& a, const QPointF& b) {
    const double ax = a.x();
    const double bx = b.x();
    // Traced: a = NaN, b = 5 gives false; a = 5, b = NaN gives true; two NaNs are neither less, so
    // they count as equal.
    return ax < bx || (!std::isnan(ax) && std::isnan(bx));
}

// Starts with min above max, so it reads as empty until the first finite value; a single value
// gives min == max, which is not empty.
struct Range {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    bool empty() const { return min > max; }
    void add(double v) {
        // A NaN or an infinity cannot be shown on a scale, so it does not stretch one.
        if (std::isfinite(v)) {
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
};

// Hues the channels leave free (orange, cyan, violet, magenta, grey, tan, pink, teal); the
// light look's are darker, so that they read on a light panel and still on the plot.
constexpr std::array<uint32_t, kOverlayColours> kOverlayDark = {
    0xFFFF9800, 0xFF00E5FF, 0xFFB388FF, 0xFFF048FF, 0xFFE0E0E0, 0xFFC8A060, 0xFFFF80C0, 0xFF4DB6AC,
};
constexpr std::array<uint32_t, kOverlayColours> kOverlayLight = {
    0xFFC05800, 0xFF00838F, 0xFF8860D0, 0xFFB82CD0, 0xFF707070, 0xFF8D6E30, 0xFFD81B60, 0xFF2E7D32,
};

}  // namespace

uint32_t OverlayColour(int index, bool lightLook) {
    // The double modulo keeps negative indexes in range: with 8 colours, index -1 gives (-1 + 8) %
    // 8 = 7, the last colour, and index 9 gives 1.
    const auto i =
        static_cast<std::size_t>(((index % kOverlayColours) + kOverlayColours) % kOverlayColours);
    return lightLook ? kOverlayLight[i] : kOverlayDark[i];
}

ChartModel::Extent ChartModel::emptyExtent() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Inverted infinities, as in Range, so that the first finite coordinate sets both ends of its
    // axis.
    return {inf, -inf, inf, -inf};
}

// The axes are stretched separately: a point with a finite X and a NaN Y widens only the X span.
void ChartModel::Extent::add(QPointF p) {
    // A NaN or an infinity cannot be shown on a scale, so it does not stretch one.
    if (std::isfinite(p.x())) {
        xMin = std::min(xMin, p.x());
        xMax = std::max(xMax, p.x());
    }
    if (std::isfinite(p.y())) {
        yMin = std::min(yMin, p.y());
        yMax = std::max(yMax, p.y());
    }
}

ChartModel::ChartModel(QObject* parent) : QObject(parent) {
    extents_.fill(emptyExtent());
    for (int i = 0; i < kSeriesCount; ++i) {
        series_[i].name = QStringLiteral("Series%1").arg(i + 1);
        series_[i].argb = kSeriesColors[i];
    }
    // The frequency axis starts logarithmic; ApplyChartDetails sets it from the instrument's flag
    // later.
    bottom_.setLogarithmic(true);
}

void ChartModel::clearPoints(int i) {
    // An already empty series emits nothing and keeps its derived curve as it is.
    if (series_[i].points.empty()) {
        return;
    }
    series_[i].points.clear();
    extents_[i] = emptyExtent();
    pointsChanged(i);
}

void ChartModel::addPoint(int i, QPointF p) {
    auto& points = series_[i].points;
    // upper_bound places the new point after every point of equal X, so equal X values keep
    // arrival order.
    points.insert(std::upper_bound(points.begin(), points.end(), p, XLess), p);
    extents_[i].add(p);
    pointsChanged(i);
}

// Appends the batch, sorts only the new tail when it is out of order, and merges it with the old
// points only when its first point belongs before the last old one.
void ChartModel::addPoints(int i, const std::vector<QPointF>& batch) {
    if (batch.empty()) {
        return;
    }
    auto& points = series_[i].points;
    const auto old = static_cast<std::ptrdiff_t>(points.size());
    points.insert(points.end(), batch.begin(), batch.end());
    for (const QPointF& p : batch) {
        extents_[i].add(p);
    }
    const auto mid = points.begin() + old;
    // A curve usually arrives in order: then appending is all there is to do.
    if (!std::is_sorted(mid, points.end(), XLess)) {
        std::stable_sort(mid, points.end(), XLess);
    }
    // Merging keeps the earlier points ahead of equal new ones, as single insertions would.
    if (old > 0 && XLess(*mid, *(mid - 1))) {
        std::inplace_merge(points.begin(), mid, points.end(), XLess);
    }
    pointsChanged(i);
}

void ChartModel::setLineWidth(int i, qreal width) {
    // Width affects only the drawing, so no range or derived curve is touched.
    if (series_[i].lineWidth == width) {
        return;
    }
    series_[i].lineWidth = width;
    emit changed();
}

void ChartModel::setVisible(int i, bool visible) {
    if (series_[i].visible == visible) {
        return;
    }
    series_[i].visible = visible;
    // Hidden series do not count towards the automatic ranges, so they are worked out again.
    computeAutoRanges();
    emit changed();
}

void ChartModel::setLegendText(int i, const QString& text) {
    if (series_[i].legendText == text) {
        return;
    }
    series_[i].legendText = text;
    // The unit decides whether the correction applies and how the curve is smoothed.
    if (deriving() && (!smoothing_.isNone() || corrections_[i])) {
        // The cache is keyed by the vector's address, which stays the same while its contents are
        // rebuilt, so the stale envelope is dropped first.
        envelopes_.erase(&liveDrawn_[i]);
        updateDrawn(i);
        computeAutoRanges();
    }
    emit changed();
}

// Drops both envelopes of the series, rebuilds its derived curve and recomputes ranges only when
// it is visible, since a hidden series adds nothing to them.
void ChartModel::pointsChanged(int i) {
    envelopes_.erase(&series_[i].points);
    envelopes_.erase(&liveDrawn_[i]);
    updateDrawn(i);
    if (series_[i].visible) {
        computeAutoRanges();
    }
    emit changed();
}

// Gathers the extents of visible series and of overlays whose channel is visible, using the
// derived extents while deriving, and splits the values by value axis. Returns whether any of the
// six axis limits moved.
bool ChartModel::computeAutoRanges() {
    Range x;
    Range y;
    Range y2;
    auto add = [&](const Extent& e, int channel) {
        x.add(e.xMin);
        x.add(e.xMax);
        Range& values = valueAxisOf(channel) == 2 ? y2 : y;
        values.add(e.yMin);
        values.add(e.yMax);
    };
    const bool derived = deriving();
    for (int i = 0; i < kSeriesCount; ++i) {
        if (series_[i].visible) {
            // An empty extent holds only infinities, which Range::add ignores, so an empty curve
            // widens nothing.
            add(derived ? liveDrawnExtents_[i] : extents_[i], i);
        }
    }
    for (std::size_t k = 0; k < overlays_.size(); ++k) {
        if (series_[overlays_[k].channel].visible) {
            add(derived ? overlayDrawnExtents_[k] : overlayExtents_[k], overlays_[k].channel);
        }
    }
    for (Range* r : {&x, &y, &y2}) {
        if (r->empty()) {
            // With nothing to show, an axis gets the range 0..0.
            r->min = r->max = 0;
        }
    }
    // Only the value minimums are rounded down to a label step; the maxima and the X range are
    // passed unchanged.
    const double yMin = RoundDownToStep(y.min, LabelStep(y.min, y.max));
    const double y2Min = RoundDownToStep(y2.min, LabelStep(y2.min, y2.max));

    const double before[] = {bottom_.min(), bottom_.max(), left_.min(),
                             left_.max(),   right_.min(),  right_.max()};
    bottom_.setAutoRange(x.min, x.max);
    left_.setAutoRange(yMin, y.max);
    right_.setAutoRange(y2Min, y2.max);
    const double after[] = {bottom_.min(), bottom_.max(), left_.min(),
                            left_.max(),   right_.min(),  right_.max()};
    return !std::equal(std::begin(before), std::end(before), std::begin(after));
}

void ChartModel::setValueAxes(bool secondActive, const std::array<int, kSeriesCount>& axisOf) {
    std::array<int, kSeriesCount> normal{};
    for (int i = 0; i < kSeriesCount; ++i) {
        // Any axis number other than 2 becomes 1: {2, 0, 5, ...} is stored as {2, 1, 1, ...}, and
        // comparing the normalised form keeps an unchanged setting from emitting.
        normal[i] = axisOf[i] == 2 ? 2 : 1;
    }
    if (secondActive == secondActive_ && normal == axisOf_) {
        return;
    }
    secondActive_ = secondActive;
    axisOf_ = normal;
    computeAutoRanges();
    emit changed();
}

int ChartModel::valueAxisOf(int i) const {
    // Every curve is on the first axis while the second is inactive; out-of-range channels also
    // get axis 1.
    return secondActive_ && i >= 0 && i < kSeriesCount ? axisOf_[i] : 1;
}

bool ChartModel::rightAxisShown() const {
    if (!secondActive_) {
        return false;
    }
    // Only a curve with points on the second axis makes it shown.
    for (const ShownCurve& c : shownCurves()) {
        if (c.valueAxis == 2 && !c.points->empty()) {
            return true;
        }
    }
    return false;
}

// In the difference view the title is the caption; otherwise it is the unit shared by all
// non-empty curves on the second axis, and empty when one has no unit or two differ ("dBV" with
// "dBu" gives empty).
QString ChartModel::rightAxisTitle() const {
    if (reference_) {
        return valueAxisTitle();
    }
    QString unit;
    for (const ShownCurve& c : shownCurves()) {
        if (c.valueAxis != 2 || c.points->empty()) {
            continue;
        }
        if (c.unit.isEmpty() || (!unit.isEmpty() && unit != c.unit)) {
            return QString();
        }
        unit = c.unit;
    }
    return unit;
}

namespace {

// Templated so any type with add(QPointF) can be filled; the start value is taken by value and
// returned extended.
template <typename Extent>
Extent ExtentOf(const std::vector<QPointF>& points, Extent e) {
    for (const QPointF& p : points) {
        e.add(p);
    }
    return e;
}

}  // namespace

void ChartModel::setOverlays(std::vector<OverlayCurve> overlays) {
    for (OverlayCurve& o : overlays) {
        // An out-of-range channel is pulled to the nearest one: 9 becomes 5, -1 becomes 0.
        o.channel = std::clamp(o.channel, 0, kSeriesCount - 1);
    }
    overlays_ = std::move(overlays);
    // The whole envelope cache is cleared, as the overlay vectors are replaced and their addresses
    // may be reused.
    envelopes_.clear();
    overlayExtents_.clear();
    for (const OverlayCurve& o : overlays_) {
        overlayExtents_.push_back(ExtentOf(o.points, emptyExtent()));
    }
    // false: only the overlays are derived here; the live series' derived curves stay as they are.
    deriveCurves(false);
    computeAutoRanges();
    emit changed();
}

void ChartModel::setDifferenceReference(std::optional<DifferenceReference> reference) {
    // Clearing an absent reference is a no-op; any set reference, even an equal one, derives
    // everything anew.
    if (!reference && !reference_) {
        return;
    }
    reference_ = std::move(reference);
    deriveAll();
}

void ChartModel::setDifferenceCaption(const QString& pattern) {
    if (differenceCaption_ == pattern) {
        return;
    }
    differenceCaption_ = pattern;
    // The caption is only drawn in the difference view, so elsewhere a change emits nothing.
    if (differenceView()) {
        emit changed();
    }
}

QString ChartModel::valueAxisTitle() const {
    // The reference's name replaces the caption's placeholder through QString::arg.
    return reference_ ? differenceCaption_.arg(reference_->name) : QString();
}

void ChartModel::setSmoothing(Smoothing s) {
    if (s.kind != Smoothing::Kind::Fraction) {
        // The count only means something for Fraction; zeroing it otherwise lets two settings that
        // differ only in an unused count compare equal and skip the derivation.
        s.n = 0;
    }
    if (s == smoothing_) {
        return;
    }
    smoothing_ = s;
    deriveAll();
}

void ChartModel::setCorrection(int i, std::optional<Calibration> correction) {
    // An index outside the channels is ignored, as is clearing a correction that is not set.
    if (i < 0 || i >= kSeriesCount || (!correction && !corrections_[i])) {
        return;
    }
    corrections_[i] = std::move(correction);
    deriveAll();
}

bool ChartModel::corrects(int i, const QString& unit) const {
    // A correction in dB means nothing to Ohm or volts.
    return i >= 0 && i < kSeriesCount && corrections_[i].has_value() && IsLevelUnit(unit);
}

QString ChartModel::correctionSummary() const {
    QStringList parts;
    for (int i = 0; i < kSeriesCount; ++i) {
        if (corrections_[i]) {
            // Yields for example "Ch1 <name>; Ch3 <name>", channels counted from one.
            parts << QStringLiteral("Ch%1 ").arg(i + 1) + corrections_[i]->name;
        }
    }
    return parts.join(QStringLiteral("; "));
}

void ChartModel::setCornerNote(const QString& note) {
    if (cornerNote_ == note) {
        return;
    }
    cornerNote_ = note;
    emit changed();
}

QString ChartModel::unit(int i) const {
    const QString& text = series_[i].legendText;
    // The "no data" placeholder that ApplyChartDetails writes reads as no unit.
    return text == QLatin1String("no data") ? QString() : text;
}

// Any one of reference, smoothing or a calibration on any channel makes every curve be drawn from
// a derived copy.
bool ChartModel::deriving() const {
    if (reference_ || !smoothing_.isNone()) {
        return true;
    }
    return std::any_of(corrections_.begin(), corrections_.end(),
                       [](const std::optional<Calibration>& c) { return c.has_value(); });
}

std::vector<QPointF> ChartModel::derive(const std::vector<QPointF>& points, int channel,
                                        const QString& unit) const {
    // Smoothing is log2 and pow at every point: slow as treacle after drawing code.
    ClearUpperVectorState();
    // The raw points are copied only when nothing else makes a new curve of them.
    const bool corrected = corrects(channel, unit);
    std::vector<QPointF> out = corrected ? ApplyCalibration(points, *corrections_[channel])
                               : smoothing_.isNone() ? points
                                                     : std::vector<QPointF>{};
    if (!smoothing_.isNone()) {
        // Smoothing reads the calibrated curve when there is one, else the raw points directly, so
        // no copy is made for it.
        out = Smooth(corrected ? out : points, smoothing_, unit);
    }
    if (reference_) {
        out = Difference(out, referenceFor(channel, unit));
    }
    return out;
}

// Requires reference_ to be set. Without smoothing or a correction that applies, the raw reference
// curve is used; otherwise one transformed copy per (channel, unit) pair is built once and kept in
// referenceDrawn_ until deriveAll clears it.
const std::vector<QPointF>& ChartModel::referenceFor(int channel, const QString& unit) const {
    const std::vector<QPointF>& raw = reference_->curves[channel];
    if (smoothing_.isNone() && !corrects(channel, unit)) {
        return raw;
    }
    for (const auto& [c, u, points] : referenceDrawn_) {
        if (c == channel && u == unit) {
            return points;
        }
    }
    std::vector<QPointF> points =
        corrects(channel, unit) ? ApplyCalibration(raw, *corrections_[channel]) : raw;
    if (!smoothing_.isNone()) {
        points = Smooth(points, smoothing_, unit);
    }
    return std::get<2>(referenceDrawn_.emplace_back(channel, unit, std::move(points)));
}

void ChartModel::updateDrawn(int i) {
    // Incremented on every call, also when the derived curve is cleared.
    ++drawnRevision_[i];
    if (!deriving()) {
        liveDrawn_[i] = {};
        liveDrawnExtents_[i] = emptyExtent();
        return;
    }
    liveDrawn_[i] = derive(series_[i].points, i, unit(i));
    liveDrawnExtents_[i] = ExtentOf(liveDrawn_[i], emptyExtent());
}

// Rebuilds the overlays' derived curves always and the live series' only when live is set; when
// nothing derives, the overlays' stay empty and the live ones are cleared through updateDrawn.
void ChartModel::deriveCurves(bool live) {
    overlayDrawn_.clear();
    overlayDrawnExtents_.clear();
    if (!deriving()) {
        for (int i = 0; live && i < kSeriesCount; ++i) {
            updateDrawn(i);
        }
        return;
    }
    const std::size_t n = overlays_.size();
    overlayDrawn_.resize(n);
    overlayDrawnExtents_.assign(n, emptyExtent());
    // One job a curve: the overlays', and the live ones' when they are derived anew too.
    struct Job {
        const std::vector<QPointF>* points;
        int channel;
        QString unit;
        std::vector<QPointF>* drawn;
        Extent* extent;
        std::shared_ptr<const CurveEnvelope> measuredEnvelope;
        std::shared_ptr<const CurveEnvelope> drawnEnvelope;
    };
    std::vector<Job> jobs;
    for (int i = 0; live && i < kSeriesCount; ++i) {
        ++drawnRevision_[i];
        jobs.push_back({&series_[i].points, i, unit(i), &liveDrawn_[i], &liveDrawnExtents_[i],
                        nullptr, nullptr});
    }
    for (std::size_t k = 0; k < n; ++k) {
        const OverlayCurve& o = overlays_[k];
        jobs.push_back({&o.points, o.channel, o.unit, &overlayDrawn_[k], &overlayDrawnExtents_[k],
                        nullptr, nullptr});
    }
    // The reference's curves are made first, so that the two halves below only read them.
    if (reference_) {
        // Each job's (channel, unit) pair is built here, so referenceFor in the workers only finds
        // kept curves and never adds to referenceDrawn_.
        for (const Job& job : jobs) {
            referenceFor(job.channel, job.unit);
        }
    }
    // Their envelopes are made here too, on both cores, sharing log10 of X with the
    // measured curves' envelopes (kept across changes of the derivation).
    for (Job& job : jobs) {
        // A measured curve's envelope is reused when it is still cached; only derived envelopes
        // are built anew then.
        const auto kept = envelopes_.find(job.points);
        if (kept != envelopes_.end()) {
            job.measuredEnvelope = kept->second;
        }
    }
    // Jobs are split by stride, one thread taking the even ones and the other the odd; each job
    // writes only its own curve, extent and envelope pointers, and envelopes_ is written only in
    // keep after both halves are done.
    auto work = [&, this](std::size_t first, std::size_t step) {
        for (std::size_t k = first; k < jobs.size(); k += step) {
            Job& job = jobs[k];
            *job.drawn = derive(*job.points, job.channel, job.unit);
            // A job without measured points gets no envelope, so keep skips it and its extent
            // comes from scanning the derived curve.
            if (job.points->empty()) {
                *job.extent = ExtentOf(*job.drawn, emptyExtent());
                continue;
            }
            if (!job.measuredEnvelope) {
                job.measuredEnvelope = std::make_shared<const CurveEnvelope>(*job.points);
            }
            job.drawnEnvelope = std::make_shared<const CurveEnvelope>(*job.drawn, *job.points,
                                                                      *job.measuredEnvelope);
            // The envelope has ranged the drawn points already, when they all can be drawn.
            Extent& e = *job.extent;
            // When the envelope cannot give the bounds, the derived points are scanned instead.
            if (!job.drawnEnvelope->bounds(e.xMin, e.xMax, e.yMin, e.yMax)) {
                e = ExtentOf(*job.drawn, emptyExtent());
            }
        }
    };
    const auto keep = [&] {
        for (const Job& job : jobs) {
            if (job.measuredEnvelope) {
                envelopes_[job.points] = job.measuredEnvelope;
                envelopes_[job.drawn] = job.drawnEnvelope;
            }
        }
    };
    // Twenty measurements of six long curves take a while to smooth: both cores share them.
    static const bool twoCores = std::thread::hardware_concurrency() > 1;
    // Fewer than four jobs are not worth a second thread.
    if (!twoCores || jobs.size() < 4) {
        work(0, 1);
        keep();
        return;
    }
    std::exception_ptr failed;
    std::thread helper([&] {
        try {
            work(1, 2);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    try {
        work(0, 2);
    } catch (...) {
        // The helper is joined before rethrowing, since destroying a joinable std::thread calls
        // std::terminate.
        helper.join();
        throw;
    }
    helper.join();
    if (failed) {
        // A failure of the helper is rethrown here, after the join; on any failure keep is skipped
        // and no envelope is stored.
        std::rethrow_exception(failed);
    }
    keep();
}

void ChartModel::deriveAll() {
    // Every transformed reference curve may be different now, so all are built again on demand.
    referenceDrawn_.clear();
    // The measured curves' envelopes stay: the derived ones share their log10 of X.
    for (const std::vector<QPointF>& points : liveDrawn_) {
        envelopes_.erase(&points);
    }
    for (const std::vector<QPointF>& points : overlayDrawn_) {
        envelopes_.erase(&points);
    }
    deriveCurves(true);
    computeAutoRanges();
    emit changed();
}

const std::vector<QPointF>& ChartModel::drawnPoints(int i) const {
    return deriving() ? liveDrawn_[i] : series_[i].points;
}

// Visible live series first, each labelled "Ch1".."Ch6" with its legend text as unit, then
// overlays whose channel is visible, drawn at width 1; the point pointers refer to the model's own
// vectors.
std::vector<ShownCurve> ChartModel::shownCurves() const {
    std::vector<ShownCurve> curves;
    for (int i = 0; i < kSeriesCount; ++i) {
        const SeriesData& s = series_[i];
        if (s.visible) {
            const QString unit =
                s.legendText == QLatin1String("no data") ? QString() : s.legendText;
            curves.push_back({&drawnPoints(i), s.argb, s.lineWidth, i, false,
                              QStringLiteral("Ch%1").arg(i + 1), unit, valueAxisOf(i)});
        }
    }
    for (std::size_t k = 0; k < overlays_.size(); ++k) {
        const OverlayCurve& o = overlays_[k];
        if (series_[o.channel].visible) {
            curves.push_back({deriving() ? &overlayDrawn_[k] : &o.points, o.argb, 1, o.channel,
                              true, o.label, o.unit, valueAxisOf(o.channel)});
        }
    }
    return curves;
}

std::shared_ptr<const CurveEnvelope> ChartModel::envelope(
    const std::vector<QPointF>& points) const {
    // operator[] inserts an empty entry on a miss, and kept is then filled in place so the cache
    // holds the new envelope.
    std::shared_ptr<const CurveEnvelope>& kept = envelopes_[&points];
    if (kept) {
        return kept;
    }
    // A live series' derived curve shares log10 of X with its measured points' envelope.
    for (int i = 0; i < kSeriesCount; ++i) {
        // The measured points' envelope is fetched, and built and cached if needed, through the
        // same function.
        if (&points == &liveDrawn_[i] && !series_[i].points.empty()) {
            const std::shared_ptr<const CurveEnvelope> measured = envelope(series_[i].points);
            kept = std::make_shared<const CurveEnvelope>(points, series_[i].points, *measured);
            return kept;
        }
    }
    kept = std::make_shared<const CurveEnvelope>(points);
    return kept;
}

void ChartModel::updateAutoRanges() {
    // Emits only when a limit actually moved.
    if (computeAutoRanges()) {
        emit changed();
    }
}

void ChartModel::setLegendVisible(bool on) {
    if (legendVisible_ == on) {
        return;
    }
    legendVisible_ = on;
    emit changed();
}

void ChartModel::setLegendSymbolsVisible(bool on) {
    if (symbolsVisible_ == on) {
        return;
    }
    symbolsVisible_ = on;
    emit changed();
}

int ChartModel::shownCount() const {
    return static_cast<int>(std::count_if(series_.begin(), series_.end(),
                                          [](const SeriesData& s) { return s.visible; }));
}

std::vector<int> ChartModel::shownSeries() const {
    std::vector<int> shown;
    for (int i = 0; i < kSeriesCount; ++i) {
        if (series_[i].visible) {
            shown.push_back(i);
        }
    }
    return shown;
}

QString ChartModel::pointEntry(QPointF p) {
    // Shortest round-trip form in the C locale, X then Y: QPointF(1000, -3.5) gives "1000 -3.5".
    return QString::number(p.x(), 'g', QLocale::FloatingPointShortest) + QLatin1Char(' ') +
           QString::number(p.y(), 'g', QLocale::FloatingPointShortest);
}

QStringList ChartModel::legendEntries() const {
    const std::vector<int> shown = shownSeries();
    QStringList entries;
    // With one shown series the legend lists its measured points, not the derived ones; with none
    // shown the list is empty.
    if (shown.size() == 1) {
        const SeriesData& s = series_[shown.front()];
        entries.reserve(static_cast<qsizetype>(s.points.size()));
        for (const QPointF& p : s.points) {
            entries.push_back(pointEntry(p));
        }
        return entries;
    }
    for (const int i : shown) {
        const SeriesData& s = series_[i];
        // The legend text wins; the constructor's "Series1".."Series6" names stand in while it is
        // empty.
        entries.push_back(s.legendText.isEmpty() ? s.name : s.legendText);
    }
    return entries;
}

}  // namespace orvr
