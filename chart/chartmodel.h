#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "analysis/calibration.h"
#include "analysis/smoothing.h"
#include "axis.h"
#include "envelope.h"

namespace orvr {

inline constexpr int kSeriesCount = 6;

struct SeriesData {
    QString name;                 // "Series1" .. "Series6"
    uint32_t argb = 0;            // the series colour, 0xAARRGGBB
    std::vector<QPointF> points;  // ascending X; equal X keep arrival order
    QString legendText = QStringLiteral("no data");
    bool visible = true;
    qreal lineWidth = 1;
};

// A stored measurement's curve drawn over the live ones: under them, thinner, in a colour
// of its measurement (OverlayColour). It belongs to a live channel: it is shown while that
// channel is, and in the difference view it is taken against the reference's curve of
// that channel.
struct OverlayCurve {
    int channel = 0;              // 0..5
    std::vector<QPointF> points;  // ascending X, as measured
    uint32_t argb = 0;
    QString label;  // names it in the readout and the marker panel, e.g. "M3 Ch1"
    QString unit;   // empty when none is known
};

// The measurement every shown curve is taken against in the difference view: one curve
// per channel (empty where it has none).
struct DifferenceReference {
    QString name;  // shown in the value axis' title
    std::array<std::vector<QPointF>, 6> curves;
};

// The colour of the overlay measurement `index` (0, 1, ...): apart from the six channel
// colours and from one another, legible on the chart's dark plot and, in the light look
// (lightLook), also on a light panel. Eight colours, then they repeat.
uint32_t OverlayColour(int index, bool lightLook);
inline constexpr int kOverlayColours = 8;

// One curve as it is shown, drawn and read: a live series or an overlay.
struct ShownCurve {
    const std::vector<QPointF>* points;  // what is drawn: as measured, or derived from it
    uint32_t argb;
    qreal width;
    int channel;    // 0..5
    bool overlay;   // false: the live series `channel`
    QString label;  // "Ch1" or the overlay's label
    QString unit;
    int valueAxis = 1;  // 1: drawn and read against left(), 2: against right()
};

// The chart without widgets: six series, two axes, the legend rules. Index 0..5 is
// channel 1..6. Every change emits changed() so a view can follow; setting a value to
// what it already is emits nothing.
class ChartModel : public QObject {
    Q_OBJECT
  public:
    explicit ChartModel(QObject* parent = nullptr);

    const SeriesData& series(int i) const { return series_[i]; }
    void clearPoints(int i);
    // Ordered insertion after the last point whose X is <= the new X.
    void addPoint(int i, QPointF p);
    // Appends a batch as if each point were added in order (stable by X).
    void addPoints(int i, const std::vector<QPointF>& points);
    void setLineWidth(int i, qreal width);
    void setVisible(int i, bool visible);
    void setLegendText(int i, const QString& text);

    Axis& bottom() { return bottom_; }
    Axis& left() { return left_; }
    const Axis& bottom() const { return bottom_; }
    const Axis& left() const { return left_; }
    // The second value axis, drawn on the right while rightAxisShown().
    Axis& right() { return right_; }
    const Axis& right() const { return right_; }
    // Whether the second value axis is in use, and the value axis (1 or 2) each channel
    // belongs to; any other number is the first. Only while the second axis is in use do
    // channels of axis 2 leave the first one.
    void setValueAxes(bool secondActive, const std::array<int, kSeriesCount>& axisOf);
    bool secondAxisActive() const { return secondActive_; }
    // 2 for a channel drawn against right(), else 1. Overlays follow their channel.
    int valueAxisOf(int i) const;
    // The second axis is in use and a shown curve with points belongs to it.
    bool rightAxisShown() const;
    // Re-reads the automatic ranges from the shown points ("each time it is drawn").
    // The left axis rounds its automatic minimum down to a label step. The model also
    // does this itself whenever the shown points change, so an automatic axis is always
    // current; this call matters after a limit was set on an automatic axis by hand. It
    // emits changed() only when a range actually moved.
    void updateAutoRanges();

    bool legendVisible() const { return legendVisible_; }
    void setLegendVisible(bool on);
    bool legendSymbolsVisible() const { return symbolsVisible_; }
    void setLegendSymbolsVisible(bool on);

    int shownCount() const;
    // The legend as listed: one entry per shown series (legend text, or the series name
    // when empty); with exactly one shown series one "X Y" entry per point; none: empty.
    QStringList legendEntries() const;
    // One point's legend entry: X and Y in their shortest exact form, a blank between.
    static QString pointEntry(QPointF p);
    // Only the shown series' indices, in order.
    std::vector<int> shownSeries() const;

    // Stored measurements drawn under the live curves; replaces those set before.
    void setOverlays(std::vector<OverlayCurve> overlays);
    const std::vector<OverlayCurve>& overlays() const { return overlays_; }
    // The difference view: on with a reference, off with nullopt. While on, every shown
    // curve, live and overlay, is drawn, read and ranged as its Difference() to the
    // reference's curve of its channel (only where the reference has values), and the
    // value axis is titled differenceCaption() with the reference's name.
    void setDifferenceReference(std::optional<DifferenceReference> reference);
    bool differenceView() const { return reference_.has_value(); }
    const std::optional<DifferenceReference>& differenceReference() const { return reference_; }
    // The title's pattern, "%1" standing for the reference's name (set in the user's
    // language).
    void setDifferenceCaption(const QString& pattern);
    // The value axis' title: empty, or in the difference view the caption.
    QString valueAxisTitle() const;
    // The right axis' title: the caption in the difference view, else the unit its shown
    // curves share (empty when they differ or none is known).
    QString rightAxisTitle() const;
    // What is drawn, read, ranged and exported of every curve is derived from its measured
    // points, which stay as they are: the correction of its channel subtracted (levels
    // only), then smoothed (as power for levels), then taken against the reference in the
    // difference view (whose curves go through the same correction and smoothing first).
    // Each derived curve is kept until its points or one of these settings change.
    void setSmoothing(Smoothing s);
    Smoothing smoothing() const { return smoothing_; }
    // The correction of channel i (0..5); nullopt for none.
    void setCorrection(int i, std::optional<Calibration> correction);
    const std::optional<Calibration>& correction(int i) const { return corrections_[i]; }
    // Whether the correction of channel i is subtracted from its curves of `unit`.
    bool corrects(int i, const QString& unit) const;
    // "Ch1 mic.txt; Ch3 probe.cal" for the corrections set, empty for none.
    QString correctionSummary() const;
    // A caption for the plot's corner saying what is done to the drawn curves (set in the
    // user's language); the view shows it while it is not empty.
    void setCornerNote(const QString& note);
    const QString& cornerNote() const { return cornerNote_; }
    // The unit of live series i: its legend text, empty while that says "no data".
    QString unit(int i) const;
    // What is drawn of a live series: its points, or what is derived from them.
    const std::vector<QPointF>& drawnPoints(int i) const;
    // Changes whenever drawnPoints(i) may have: tells a readout's curves from the last
    // without reading them.
    uint64_t drawnRevision(int i) const { return drawnRevision_[i]; }
    // Every shown curve: live series in order, then the overlays of shown channels in
    // order.
    std::vector<ShownCurve> shownCurves() const;
    // What drawing `points`, one of the vectors drawnPoints() and shownCurves() hand out,
    // column by column needs: made at the first call and kept until those points change.
    std::shared_ptr<const CurveEnvelope> envelope(const std::vector<QPointF>& points) const;

    // Announce a change made through bottom()/left() directly.
    void notify() { emit changed(); }

  signals:
    void changed();

  private:
    void pointsChanged(int i);
    bool computeAutoRanges();  // true when a range moved

    // The finite X and Y each series spans, kept as its points change so that the
    // automatic ranges never walk the points again.
    struct Extent {
        double xMin, xMax, yMin, yMax;
        void add(QPointF p);
    };
    static Extent emptyExtent();

    // Something is derived: a reference, a smoothing or a correction is set.
    bool deriving() const;
    std::vector<QPointF> derive(const std::vector<QPointF>& points, int channel,
                                const QString& unit) const;
    // The reference's curve of `channel` corrected and smoothed as a curve of `unit` is.
    const std::vector<QPointF>& referenceFor(int channel, const QString& unit) const;
    void updateDrawn(int i);
    // The overlays' drawn curves (and the live ones' with `live`) derived anew on both cores,
    // with their envelopes.
    void deriveCurves(bool live);
    // A setting of the derivation changed: everything is derived again.
    void deriveAll();

    std::array<SeriesData, kSeriesCount> series_;
    std::array<Extent, kSeriesCount> extents_;
    std::vector<OverlayCurve> overlays_;
    std::vector<Extent> overlayExtents_;
    std::optional<DifferenceReference> reference_;
    QString differenceCaption_ = QStringLiteral("Difference to %1");
    Smoothing smoothing_;
    std::array<std::optional<Calibration>, kSeriesCount> corrections_;
    QString cornerNote_;
    // While deriving(), what is drawn of each live series and overlay, with extents.
    std::array<std::vector<QPointF>, kSeriesCount> liveDrawn_;
    std::array<Extent, kSeriesCount> liveDrawnExtents_;
    std::array<uint64_t, kSeriesCount> drawnRevision_{};
    std::vector<std::vector<QPointF>> overlayDrawn_;
    std::vector<Extent> overlayDrawnExtents_;
    // The reference's curves as derived for a channel and unit, made when first asked for.
    mutable std::deque<std::tuple<int, QString, std::vector<QPointF>>> referenceDrawn_;
    Axis bottom_;
    Axis left_;
    Axis right_;
    bool secondActive_ = false;
    std::array<int, kSeriesCount> axisOf_{1, 1, 1, 1, 1, 1};
    bool legendVisible_ = true;
    bool symbolsVisible_ = true;
    mutable std::unordered_map<const std::vector<QPointF>*, std::shared_ptr<const CurveEnvelope>>
        envelopes_;
};

}  // namespace orvr
