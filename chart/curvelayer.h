#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <memory>
#include <vector>

#include "envelope.h"
#include "navigation.h"

namespace orvr {

// Walks points in ascending X through unit-wide pixel bins, with one conversion per bin
// boundary instead of one per point. Bin k covers device pixels [k - shift, k + 1 - shift)
// of the X axis drawn over `plotWidth` pixels from `plotLeft`.
class BinWalker {
  public:
    // `edges`, when given, holds the X value where each bin firstBin .. lastBin + 1
    // begins, worked out once for many curves over the same bins.
    BinWalker(const AxisScale& x, double plotLeft, double plotWidth, double shift,
              long long firstBin, long long lastBin, const double* edges = nullptr);
    // The bin of X value `v`, which is never below the last one asked for: firstBin - 1
    // left of the first bin, lastBin + 1 right of the last.
    long long binOf(double v);
    // The scaled X (log10 on a log axis) of bin k's left edge.
    double edgeScaled(long long k) const;

  private:
    double edgeValue(long long k) const;
    double edgeAt(long long k) const { return edges_ ? edges_[k - first_] : edgeValue(k); }

    AxisScale x_;
    double plotLeft_;
    double plotWidth_;
    double shift_;
    double lo_;    // scaled lo
    double span_;  // scaled hi - scaled lo
    long long first_;
    long long last_;
    long long bin_;
    double nextEdge_;  // value where bin_ + 1 begins
    const double* edges_;
};

// The rows one pixel column of a curve lights; empty while top > bottom.
struct ColumnSpan {
    int top = 1;
    int bottom = 0;
    bool empty() const { return top > bottom; }
};

// The device pixel columns `firstColumn` .. `firstColumn + columns - 1` of a curve as an
// aliased pen of whole width `penWidth` strokes it: every column lights the rows within
// half the pen's width above and below the polyline's extent over the pixels within half
// the pen's width of the column's centre. `plot` is in device pixels; the points are in
// ascending X, those that are not finite are skipped and on a logarithmic axis X <= 0 is
// drawn at the axis start. Rows are not clipped.
// `edges`, when given, is what ColumnEdges() gives for the same arguments; `envelope`,
// when given and made from `points`, reads the same columns without walking every point;
// `crossings`, when given and made by an envelope of the same grid over `edges`, spares it
// finding them again.
std::vector<ColumnSpan> CurveColumns(const std::vector<QPointF>& points, const AxisScale& x,
                                     const AxisScale& y, const QRectF& plot, int penWidth,
                                     int firstColumn, int columns,
                                     const std::vector<double>* edges = nullptr,
                                     const CurveEnvelope* envelope = nullptr,
                                     const EdgeCrossings* crossings = nullptr);
// The crossings CurveColumns() would find for `envelope` (made from `points`), or none
// where it would not use them; `edges` as there.
std::unique_ptr<EdgeCrossings> ColumnCrossings(const std::vector<QPointF>& points,
                                               const AxisScale& x, const QRectF& plot, int penWidth,
                                               int firstColumn, int columns,
                                               const std::vector<double>& edges,
                                               const CurveEnvelope& envelope);
// The X values where the bins of CurveColumns() begin: one conversion per pixel column,
// shared by every curve drawn with the same pen width.
std::vector<double> ColumnEdges(const AxisScale& x, const QRectF& plot, int penWidth,
                                int firstColumn, int columns);

// Sets the pixels of the spans in `colour` (opaque), within `clip` (image pixels); span
// column i is image column `firstColumn + i - origin.x()`, rows shifted by origin.y().
void PaintColumns(QImage& image, QPoint origin, const std::vector<ColumnSpan>& spans,
                  int firstColumn, QRgb colour, const QRect& clip);
// The spans of many curves (the last on top), each vector's first span in image column 0,
// rows shifted by `top`, in their colours (opaque): the same pixels as PaintColumns() for
// each curve in turn, but every pixel is written once, by the topmost curve lighting it:
// the curves are marked in a picture turned over (a span is a run of memory there) and
// then copied row by row, which the processor streams.
void PaintCurveColumns(QImage& image, int top, const std::vector<std::vector<ColumnSpan>>& spans,
                       const std::vector<QRgb>& colours);

// The points of a curve worth handing to a line drawn over `plotWidth` device pixels: a
// long curve keeps, for every run of consecutive points within one pixel column, its
// lowest and highest point, so that a pen of `penWidth` lights every column as with all
// points. Points that are not finite are left out; on a log axis X <= 0 goes to its start.
QList<QPointF> ReducedCurve(const std::vector<QPointF>& points, const AxisScale& x, qreal plotLeft,
                            qreal plotWidth, qreal penWidth);

// The curves of the chart, drawn over the plot in place of the line series: on a raster
// device column by column straight into a picture of the plot (kept until the curves or
// the ranges change, so a repaint of any part of the chart only copies its share), on any
// other device as polylines.
class CurveLayer : public QGraphicsItem {
  public:
    struct Curve {
        const std::vector<QPointF>* points;  // owned by the chart model; ascending X
        QRgb colour;
        qreal width;
        bool secondAxis = false;  // mapped against the scale's y2, not its y
        // Made from `points` (ChartModel::envelope()), or none: then every point is read.
        std::shared_ptr<const CurveEnvelope> envelope = nullptr;
    };
    explicit CurveLayer(QGraphicsItem* parent = nullptr);

    // A level or upright line one pixel wide, drawn beneath the curves; ARGB colour.
    struct Rule {
        QLineF line;
        QRgb colour;
    };
    // What is drawn from now on, in series order (the last on top), over `scale`'s plot.
    void setCurves(std::vector<Curve> curves, const PlotScale& scale);
    // Lines of the chart's grid and axes drawn here in their place (see ChartView), in
    // the order they are drawn.
    void setRules(std::vector<Rule> rules);
    // The points changed in place: drawn anew at the next paint.
    void invalidate();

    QRectF boundingRect() const override { return scale_.plot; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  private:
    // The curves in device pixels of `toDevice` (a scale and a translation); `origin`
    // receives the device pixel of the picture's top left. Drawn into `reuse` when it
    // has the size.
    QImage render(const QTransform& toDevice, QPoint& origin, QImage reuse = {}) const;
    void drawPolylines(QPainter* painter) const;

    std::vector<Curve> curves_;
    std::vector<Rule> rules_;
    PlotScale scale_;
    QImage cache_;  // at the item's own pixels
    QPoint cacheOrigin_;
    bool stale_ = true;
};

}  // namespace orvr
