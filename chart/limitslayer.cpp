#include "chart/limitslayer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "curvelayer.h"
#include "vectorstate.h"

namespace orvr {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
const QColor kBandFill = QColor(140, 180, 255, 46);
const QColor kBandLine = QColor(170, 200, 255, 210);
constexpr int kFailWidth = 3;
constexpr QRgb kPassBadge = 0xFF1B7F3B;
constexpr QRgb kFailBadge = 0xFFB0141E;
constexpr QRgb kNoteBadge = 0xFF5A5A5A;
// A curve far outside the plot would ask the painter for lines millions of pixels long.
constexpr double kFar = 1e5;
// How far (in pixels) a band line may be drawn from its points: none of its pixels moves.
constexpr double kStraightTolerance = 0.25;
// How far beside its shapes' outlines a drawing may set pixels (rounding, the pen).
constexpr int kReach = 2;

bool sameScale(const PlotScale& a, const PlotScale& b) {
    auto same = [](const AxisScale& p, const AxisScale& q) {
        return p.lo == q.lo && p.hi == q.hi && p.log == q.log;
    };
    return a.plot == b.plot && same(a.x, b.x) && same(a.y, b.y) && same(a.y2, b.y2);
}

// One axis's fraction as AxisScale::fraction() gives it, with the ends' logarithms taken
// once instead of for every point.
class Fraction {
  public:
    explicit Fraction(const AxisScale& a)
        : log_(a.log), lo_(a.scaled(a.lo)), span_(a.scaled(a.hi) - a.scaled(a.lo)) {}
    double operator()(double v) const { return ((log_ ? std::log10(v) : v) - lo_) / span_; }

  private:
    bool log_;
    double lo_;
    double span_;
};

// Data points to device pixels; not a number where a point cannot be drawn.
class Mapper {
  public:
    explicit Mapper(const PlotScale& s) : s_(s), x_(s.x), y_(s.y), y2_(s.y2) {}
    QPointF operator()(const QPointF& p, bool second) const {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || (s_.x.log && !(p.x() > 0))) {
            return {kNan, kNan};
        }
        const double x = s_.plot.left() + x_(p.x()) * s_.plot.width();
        const double y = s_.plot.bottom() - (second ? y2_ : y_)(p.y()) * s_.plot.height();
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return {kNan, kNan};
        }
        return {std::clamp(x, -kFar, kFar), std::clamp(y, -kFar, kFar)};
    }

  private:
    const PlotScale& s_;
    Fraction x_;
    Fraction y_;
    Fraction y2_;
};

std::vector<QPointF> mapLine(const Mapper& map, const std::vector<QPointF>& line, bool second) {
    std::vector<QPointF> out;
    out.reserve(line.size());
    for (const QPointF& p : line) {
        out.push_back(map(p, second));
    }
    return out;
}

bool sameBytes(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(QPointF)) == 0);
}

// A run of a mapped line without the points that lie within `tolerance` pixels of the
// straight line between the points kept around them: a band line is straight along log f,
// cut into many pieces only so that a linear frequency axis shows its bend, and every
// piece costs the dashed pen as much as a long one. One pass: the slopes from the last
// kept point that keep every point since within the tolerance narrow to a sleeve, and a
// point outside it keeps the one before.
QPolygonF straightened(const QPolygonF& run, double tolerance) {
    if (run.size() < 3) {
        return run;
    }
    QPolygonF out;
    out.reserve(run.size());
    out << run.front();
    QPointF anchor = run.front();
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    for (qsizetype i = 1; i < run.size(); ++i) {
        const QPointF& p = run[i];
        const double dx = p.x() - anchor.x();
        const double slope = (p.y() - anchor.y()) / dx;
        if (!(dx > 0) || slope < low || slope > high) {
            // Not on a course every point since allows: the point before ends the piece.
            if (run[i - 1] != anchor) {
                out << run[i - 1];
                anchor = run[i - 1];
            }
            low = -std::numeric_limits<double>::infinity();
            high = std::numeric_limits<double>::infinity();
            const double dx2 = p.x() - anchor.x();
            if (!(dx2 > 0)) {
                // Upright steps (and backward ones) are kept as they are.
                out << p;
                anchor = p;
                continue;
            }
        }
        const double d = p.x() - anchor.x();
        low = std::max(low, (p.y() - tolerance - anchor.y()) / d);
        high = std::min(high, (p.y() + tolerance - anchor.y()) / d);
    }
    if (out.back() != run.back()) {
        out << run.back();
    }
    return out;
}

// The runs of drawable points of a mapped line.
std::vector<QPolygonF> runsOf(const std::vector<QPointF>& mapped) {
    std::vector<QPolygonF> runs;
    QPolygonF run;
    for (const QPointF& p : mapped) {
        if (std::isnan(p.y())) {
            if (run.size() > 1) {
                runs.push_back(run);
            }
            run.clear();
        } else {
            run << p;
        }
    }
    if (run.size() > 1) {
        runs.push_back(run);
    }
    return runs;
}

// The mapped line's height at device x, read left to right; not a number in a break or
// outside the line.
class Sampler {
  public:
    explicit Sampler(const std::vector<QPointF>& line) : line_(line) {}
    double at(double x) {
        while (i_ + 1 < line_.size() && line_[i_ + 1].x() < x) {
            ++i_;
        }
        if (i_ + 1 >= line_.size()) {
            return kNan;
        }
        const QPointF& a = line_[i_];
        const QPointF& b = line_[i_ + 1];
        if (std::isnan(a.y()) || std::isnan(b.y()) || x < a.x() || x > b.x()) {
            return kNan;
        }
        return b.x() > a.x() ? a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()) : a.y();
    }

  private:
    const std::vector<QPointF>& line_;
    size_t i_ = 0;
};

// The fill between two mapped lines, column by column where both have a value.
std::vector<QPolygonF> fillBetween(const std::vector<QPointF>& upper,
                                   const std::vector<QPointF>& lower, const QRectF& plot) {
    std::vector<QPolygonF> out;
    if (upper.empty() || lower.empty()) {
        return out;
    }
    Sampler top(upper);
    Sampler bottom(lower);
    QPolygonF tops;
    QPolygonF bottoms;
    auto flush = [&] {
        if (tops.size() > 1) {
            QPolygonF shape = tops;
            for (auto it = bottoms.crbegin(); it != bottoms.crend(); ++it) {
                shape << *it;
            }
            out.push_back(shape);
        }
        tops.clear();
        bottoms.clear();
    };
    const int first = static_cast<int>(std::floor(plot.left()));
    const int last = static_cast<int>(std::ceil(plot.right()));
    for (int c = first; c <= last; ++c) {
        const double x = c + 0.5;
        const double a = top.at(x);
        const double b = bottom.at(x);
        if (std::isnan(a) || std::isnan(b)) {
            flush();
            continue;
        }
        tops << QPointF(x, std::min(a, b));
        bottoms << QPointF(x, std::max(a, b));
    }
    flush();
    return out;
}

// The device pixels to each pixel a painter counts once its transform is reset: two on a
// screen of two pixels to the point.
qreal DeviceRatio(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    return device != nullptr && device->devicePixelRatio() > 0 ? device->devicePixelRatio() : 1.0;
}

// Whether what `painter` draws may be kept as pixels and copied: a raster device, upright
// and unmirrored. Other devices (SVG, print) and turned or sheared drawings get the lines
// and texts themselves.
bool KeepsPixels(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QTransform t = painter.combinedTransform();
    return engine && engine->type() == QPaintEngine::Raster && painter.device() != nullptr &&
           t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
}

// Copies `part` of kept pixels whose top left lies at device pixel `at`, at their own
// pixels. Device pixels as the painter counts them once its transform is reset: a widget
// painted into its window's backing store is offset further, and the offset applies
// again; a screen of two pixels to the point scales them again.
void DrawKeptPixels(QPainter& painter, QPoint at, const QImage& pixels, QRect part) {
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(at + part.topLeft()) / DeviceRatio(painter), pixels, QRectF(part));
    painter.restore();
}

// Makes the pixels of `rect` in a premultiplied image clear.
void ClearPixels(QImage& image, QRect rect) {
    rect &= image.rect();
    if (rect.isEmpty()) {
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(rect.width()) * sizeof(QRgb);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        std::memset(reinterpret_cast<QRgb*>(image.scanLine(y)) + rect.left(), 0, bytes);
    }
}

}  // namespace

// Common to the two plot items: the picture, the scale and the plot.
class LimitsItem : public QGraphicsItem {
  public:
    LimitsItem(QGraphicsItem* parent, std::function<PlotScale()> scale)
        : QGraphicsItem(parent), scale_(std::move(scale)) {
        // A repaint of part of the chart (a readout's legend, the badge) copies that part.
        setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    }
    void setPicture(std::shared_ptr<const LimitsPicture> picture) {
        // A readout judged anew mostly keeps its band: laid out again only when it changed.
        const bool same = picture && picture_ && drawsSame(*picture_, *picture);
        picture_ = std::move(picture);
        if (!same) {
            stale_ = true;
            forget();
            update();
        }
    }
    void setPlot(const QRectF& plot) {
        // The chart reports its plot area after every rebuild; only a real change lays out
        // (and draws) again.
        if (plot == plot_) {
            return;
        }
        prepareGeometryChange();
        plot_ = plot;
        stale_ = true;
    }
    QRectF boundingRect() const override { return plot_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
        if (!picture_) {
            return;
        }
        const PlotScale s = scale_();
        if (stale_ || !sameScale(s, drawnFor_)) {
            // The toolkit's drawing came first; the logarithms would pay for the switch.
            ClearUpperVectorState();
            layOut(s);
            drawnFor_ = s;
            stale_ = false;
            forget();
        }
        // On a raster device the item's pixels are kept and copied: the window repaints
        // many times (during a readout's waits too) for every change of the limits, and
        // stroking dashed and wide lines is the dear part. Two kept: the window's and that
        // of a picture taken of the chart (copy, save, a test) do not evict each other.
        const QTransform t = painter->combinedTransform();
        if (KeepsPixels(*painter)) {
            const QRect device = t.mapRect(s.plot).toAlignedRect();
            if (caches_[0].image.isNull() || caches_[0].rect != device ||
                caches_[0].transform != t) {
                std::swap(caches_[0], caches_[1]);
            }
            Cache& cache = caches_[0];
            if (!cache.valid || cache.rect != device || cache.transform != t) {
                cache.image.setDevicePixelRatio(1);  // drawn into at its pixels
                if (cache.image.size() == device.size()) {
                    // Each readout lays out new stretches: the memory is used again, cleared
                    // where it was drawn, not allocated and cleared whole.
                    ClearPixels(cache.image, cache.used);
                } else {
                    cache.image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
                    cache.image.fill(Qt::transparent);
                }
                const QTransform toImage =
                    t * QTransform::fromTranslate(-device.left(), -device.top());
                cache.used = QRect();
                if (!drawPixels(cache.image, toImage, s, cache.used)) {
                    QPainter into(&cache.image);
                    into.setTransform(toImage);
                    into.setClipRect(s.plot);
                    into.setRenderHint(QPainter::Antialiasing, false);
                    draw(into);
                    const QRectF drawn = extent();
                    cache.used = drawn.isNull() ? cache.image.rect()
                                                : toImage.mapRect(drawn).toAlignedRect().adjusted(
                                                      -kReach, -kReach, kReach, kReach);
                }
                cache.used &= cache.image.rect();
                cache.image.setDevicePixelRatio(DeviceRatio(*painter));  // copied at its pixels
                cache.rect = device;
                cache.transform = t;
                cache.valid = true;
            }
            // Only what holds pixels of the item and needs painting: most of the picture
            // is clear, and blending all of it is the dear part of a repaint.
            QRect part = cache.used;
            if (option != nullptr) {
                part &= t.mapRect(option->exposedRect)
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1)
                            .translated(-device.topLeft());
            }
            if (!part.isEmpty()) {
                DrawKeptPixels(*painter, device.topLeft(), cache.image, part);
            }
            return;
        }
        painter->save();
        painter->setClipRect(s.plot);
        painter->setRenderHint(QPainter::Antialiasing, false);
        draw(*painter);
        painter->restore();
    }

  protected:
    // Whether the item draws the same of both pictures.
    virtual bool drawsSame(const LimitsPicture& a, const LimitsPicture& b) const = 0;
    virtual void layOut(const PlotScale& s) = 0;
    virtual void draw(QPainter& painter) const = 0;
    // Sets the item's pixels in `image` (device pixels mapped by `toImage`, a scale and a
    // translation) itself, without a painter; false leaves them to draw().
    // `used` receives the pixels set (in the image), or stays null for all of it.
    virtual bool drawPixels(QImage& /*image*/, const QTransform& /*toImage*/,
                            const PlotScale& /*s*/, QRect& /*used*/) const {
        return false;
    }
    // What draw() covers, in the item's coordinates, once laid out; null: unknown.
    virtual QRectF extent() const { return {}; }
    const LimitsPicture& picture() const { return *picture_; }

  private:
    std::function<PlotScale()> scale_;
    std::shared_ptr<const LimitsPicture> picture_;
    QRectF plot_;
    PlotScale drawnFor_;
    bool stale_ = true;
    // The drawn item in device pixels over `rect`, for one device transform.
    struct Cache {
        QImage image;
        QRect rect;
        QRect used;  // the image's pixels that may be set; all others are clear
        QTransform transform;
        bool valid = false;  // the image shows the picture as laid out now
    };
    void forget() {
        for (Cache& c : caches_) {
            c.valid = false;
        }
    }
    std::array<Cache, 2> caches_;  // the last used first
};

class LimitsLayer::Under : public LimitsItem {
  public:
    using LimitsItem::LimitsItem;

  protected:
    bool drawsSame(const LimitsPicture& a, const LimitsPicture& b) const override {
        return std::equal(a.bands.begin(), a.bands.end(), b.bands.begin(), b.bands.end(),
                          [](const LimitsPicture::Band& p, const LimitsPicture::Band& q) {
                              return p.secondAxis == q.secondAxis && sameBytes(p.upper, q.upper) &&
                                     sameBytes(p.lower, q.lower);
                          });
    }
    QRectF extent() const override { return extent_; }
    void layOut(const PlotScale& s) override {
        fills_.clear();
        lines_.clear();
        extent_ = QRectF();
        const Mapper map(s);
        for (const LimitsPicture::Band& band : picture().bands) {
            const std::vector<QPointF> upper = mapLine(map, band.upper, band.secondAxis);
            const std::vector<QPointF> lower = mapLine(map, band.lower, band.secondAxis);
            for (QPolygonF& shape : fillBetween(upper, lower, s.plot)) {
                fills_.push_back(std::move(shape));
            }
            for (const auto* line : {&upper, &lower}) {
                for (const QPolygonF& run : runsOf(*line)) {
                    lines_.push_back(straightened(run, kStraightTolerance));
                }
            }
        }
        for (const auto* shapes : {&fills_, &lines_}) {
            for (const QPolygonF& shape : *shapes) {
                extent_ |= shape.boundingRect();
            }
        }
    }
    void draw(QPainter& painter) const override {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBandFill);
        for (const QPolygonF& shape : fills_) {
            painter.drawPolygon(shape);
        }
        QPen pen(kBandLine, 1, Qt::DashLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const QPolygonF& line : lines_) {
            painter.drawPolyline(line);
        }
    }

  private:
    std::vector<QPolygonF> fills_;
    std::vector<QPolygonF> lines_;
    QRectF extent_;
};

class LimitsLayer::Over : public LimitsItem {
  public:
    using LimitsItem::LimitsItem;

  protected:
    bool drawsSame(const LimitsPicture& a, const LimitsPicture& b) const override {
        return std::equal(a.failing.begin(), a.failing.end(), b.failing.begin(), b.failing.end(),
                          [](const LimitsPicture::Stretch& p, const LimitsPicture::Stretch& q) {
                              return p.secondAxis == q.secondAxis && sameBytes(p.points, q.points);
                          });
    }
    void layOut(const PlotScale& s) override { scale_ = s; }
    // On a raster picture as the curve layer draws the curves: the pixel columns a wide
    // aliased pen lights, set straight; the path stroker a wide pen goes through costs
    // milliseconds for a few stretches.
    bool drawPixels(QImage& image, const QTransform& toImage, const PlotScale& s,
                    QRect& used) const override {
        if (s.y.log || s.y2.log || image.depth() != 32) {
            return false;
        }
        const QRectF plot = toImage.mapRect(s.plot);
        const QRect clip = plot.toAlignedRect() & image.rect();
        const int width = std::max(1, static_cast<int>(std::lround(kFailWidth * toImage.m11())));
        const Fraction x(s.x);
        for (const LimitsPicture::Stretch& stretch : picture().failing) {
            // The stretch's columns (its points ascend) and as far beside them as the pen
            // reaches.
            auto drawable = [&s](const QPointF& p) {
                return std::isfinite(p.x()) && std::isfinite(p.y()) && (!s.x.log || p.x() > 0);
            };
            const auto first = std::find_if(stretch.points.begin(), stretch.points.end(), drawable);
            const auto last =
                std::find_if(stretch.points.rbegin(), stretch.points.rend(), drawable);
            if (first == stretch.points.end()) {
                continue;
            }
            const double from = plot.left() + x(first->x()) * plot.width();
            const double to = plot.left() + x(last->x()) * plot.width();
            if (!(from <= to)) {
                continue;
            }
            const double left = std::max(from - width, static_cast<double>(clip.left()));
            const double right = std::min(to + width, static_cast<double>(clip.right()));
            if (left > right) {
                continue;
            }
            const int column = static_cast<int>(std::floor(left));
            const int columns = static_cast<int>(std::ceil(right)) - column + 1;
            const std::vector<ColumnSpan> spans = CurveColumns(
                stretch.points, s.x, stretch.secondAxis ? s.y2 : s.y, plot, width, column, columns);
            PaintColumns(image, QPoint(0, 0), spans, column, kFailColour, clip);
            for (std::size_t i = 0; i < spans.size(); ++i) {
                if (!spans[i].empty()) {
                    used |= QRect(column + static_cast<int>(i), spans[i].top, 1,
                                  spans[i].bottom - spans[i].top + 1);
                }
            }
        }
        return true;
    }
    void draw(QPainter& painter) const override {
        QPen pen(QColor::fromRgba(kFailColour), kFailWidth);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const Mapper map(scale_);
        for (const LimitsPicture::Stretch& stretch : picture().failing) {
            // A long stretch keeps the lowest and highest point of each pixel column.
            const QList<QPointF> reduced = ReducedCurve(
                stretch.points, scale_.x, scale_.plot.left(), scale_.plot.width(), kFailWidth);
            QPolygonF mapped;
            for (const QPointF& p : reduced) {
                const QPointF q = map(p, stretch.secondAxis);
                if (!std::isnan(q.y())) {
                    mapped << q;
                }
            }
            if (mapped.size() == 1) {
                painter.drawPoint(mapped.front());
            } else if (!mapped.isEmpty()) {
                painter.drawPolyline(mapped);
            }
        }
    }

  private:
    PlotScale scale_;
};

class LimitsLayer::BadgeItem : public QGraphicsItem {
  public:
    explicit BadgeItem(QGraphicsItem* parent) : QGraphicsItem(parent) {
        font_.setPointSizeF(9);
        font_.setBold(true);
    }
    void set(Badge kind, const QString& text) {
        if (kind == kind_ && (kind == Badge::None ? text_.isEmpty() : text == text_)) {
            return;  // a readout judged as the one before repaints nothing here
        }
        prepareGeometryChange();
        kind_ = kind;
        text_ = kind == Badge::None ? QString() : text;
        place();
    }
    void setPlot(const QRectF& plot) {
        prepareGeometryChange();
        plot_ = plot;
        place();
    }
    const QString& text() const { return text_; }
    QRectF boundingRect() const override { return box_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        if (text_.isEmpty()) {
            return;
        }
        // On a raster device its pixels are kept: shaping the text and an antialiased box
        // cost a tenth of a millisecond, and the window repaints the corner with every
        // readout. Kept for one transform, whose fraction of a pixel they are drawn at, in
        // device pixels as the limits' pictures.
        const QTransform t = painter->combinedTransform();
        if (KeepsPixels(*painter)) {
            const QPaintDevice* target = painter->device();
            const QRect device = t.mapRect(box_).toAlignedRect().adjusted(-1, -1, 1, 1);
            const QTransform toImage = t * QTransform::fromTranslate(-device.left(), -device.top());
            if (pixels_.isNull() || pixelsFor_ != toImage || pixels_.size() != device.size()) {
                pixels_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
                pixels_.fill(Qt::transparent);
                // The text in points as the device sizes it (a screen need not have 96 dpi).
                pixels_.setDotsPerMeterX(qRound(target->logicalDpiX() / 0.0254));
                pixels_.setDotsPerMeterY(qRound(target->logicalDpiY() / 0.0254));
                {
                    QPainter into(&pixels_);
                    into.setTransform(toImage);
                    draw(into);
                }
                pixels_.setDevicePixelRatio(DeviceRatio(*painter));
                pixelsFor_ = toImage;
            }
            DrawKeptPixels(*painter, device.topLeft(), pixels_, pixels_.rect());
            return;
        }
        painter->save();
        draw(*painter);
        painter->restore();
    }

  private:
    void draw(QPainter& painter) const {
        const QRgb fill = kind_ == Badge::Pass   ? kPassBadge
                          : kind_ == Badge::Fail ? kFailBadge
                                                 : kNoteBadge;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(fill));
        painter.drawRoundedRect(box_, 3, 3);
        painter.setPen(Qt::white);
        painter.setFont(font_);
        painter.drawText(box_, Qt::AlignCenter, text_);
    }
    void place() {
        pixels_ = QImage();
        if (text_.isEmpty()) {
            box_ = QRectF();
            return;
        }
        const QFontMetricsF metrics(font_);
        const QSizeF size(metrics.horizontalAdvance(text_) + 12, metrics.height() + 6);
        box_ = QRectF(QPointF(plot_.right() - 6 - size.width(), plot_.top() + 6), size);
        update();
    }

    QFont font_;
    Badge kind_ = Badge::None;
    QString text_;
    QRectF plot_;
    QRectF box_;
    QImage pixels_;  // the badge as last drawn on a raster device
    QTransform pixelsFor_;
};

LimitsLayer::LimitsLayer(QGraphicsItem* chart, std::function<PlotScale()> scale)
    : under_(new Under(chart, scale)), over_(new Over(chart, scale)), badge_(new BadgeItem(chart)) {
    // The band beneath the curve layer (z 5), the failing stretches above it, the badge with
    // the legend and the corner note.
    under_->setZValue(4);
    over_->setZValue(6);
    badge_->setZValue(10);
    setPlot(scale().plot);
}

LimitsLayer::~LimitsLayer() = default;  // the items belong to the chart

void LimitsLayer::setPicture(std::shared_ptr<const LimitsPicture> picture, Badge badge,
                             const QString& badgeText) {
    under_->setPicture(picture);
    over_->setPicture(std::move(picture));
    badge_->set(badge, badgeText);
}

void LimitsLayer::setPlot(const QRectF& plot) {
    under_->setPlot(plot);
    over_->setPlot(plot);
    badge_->setPlot(plot);
}

QString LimitsLayer::badgeText() const {
    return badge_->text();
}

}  // namespace orvr
