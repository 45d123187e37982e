#include "chart/limitslayer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "curvelayer.h"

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

bool sameScale(const PlotScale& a, const PlotScale& b) {
    auto same = [](const AxisScale& p, const AxisScale& q) {
        return p.lo == q.lo && p.hi == q.hi && p.log == q.log;
    };
    return a.plot == b.plot && same(a.x, b.x) && same(a.y, b.y) && same(a.y2, b.y2);
}

// A data point in device pixels; not a number where it cannot be drawn.
QPointF toPixel(const PlotScale& s, const QPointF& p, bool second) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || (s.x.log && !(p.x() > 0))) {
        return {kNan, kNan};
    }
    const double x = s.pixelOfX(p.x());
    const double y =
        second ? s.plot.bottom() - s.y2.fraction(p.y()) * s.plot.height() : s.pixelOfY(p.y());
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return {kNan, kNan};
    }
    return {std::clamp(x, -kFar, kFar), std::clamp(y, -kFar, kFar)};
}

std::vector<QPointF> mapLine(const PlotScale& s, const std::vector<QPointF>& line, bool second) {
    std::vector<QPointF> out;
    out.reserve(line.size());
    for (const QPointF& p : line) {
        out.push_back(toPixel(s, p, second));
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

}  // namespace

// Common to the two plot items: the picture, the scale and the plot.
class LimitsItem : public QGraphicsItem {
  public:
    LimitsItem(QGraphicsItem* parent, std::function<PlotScale()> scale)
        : QGraphicsItem(parent), scale_(std::move(scale)) {}
    void setPicture(std::shared_ptr<const LimitsPicture> picture) {
        picture_ = std::move(picture);
        stale_ = true;
        update();
    }
    void setPlot(const QRectF& plot) {
        prepareGeometryChange();
        plot_ = plot;
        stale_ = true;
    }
    QRectF boundingRect() const override { return plot_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        if (!picture_) {
            return;
        }
        const PlotScale s = scale_();
        if (stale_ || !sameScale(s, drawnFor_)) {
            layOut(s);
            drawnFor_ = s;
            stale_ = false;
        }
        painter->save();
        painter->setClipRect(s.plot);
        painter->setRenderHint(QPainter::Antialiasing, false);
        draw(*painter);
        painter->restore();
    }

  protected:
    virtual void layOut(const PlotScale& s) = 0;
    virtual void draw(QPainter& painter) const = 0;
    const LimitsPicture& picture() const { return *picture_; }

  private:
    std::function<PlotScale()> scale_;
    std::shared_ptr<const LimitsPicture> picture_;
    QRectF plot_;
    PlotScale drawnFor_;
    bool stale_ = true;
};

class LimitsLayer::Under : public LimitsItem {
  public:
    using LimitsItem::LimitsItem;

  protected:
    void layOut(const PlotScale& s) override {
        fills_.clear();
        lines_.clear();
        for (const LimitsPicture::Band& band : picture().bands) {
            const std::vector<QPointF> upper = mapLine(s, band.upper, band.secondAxis);
            const std::vector<QPointF> lower = mapLine(s, band.lower, band.secondAxis);
            for (QPolygonF& shape : fillBetween(upper, lower, s.plot)) {
                fills_.push_back(std::move(shape));
            }
            for (const auto* line : {&upper, &lower}) {
                for (QPolygonF& run : runsOf(*line)) {
                    lines_.push_back(std::move(run));
                }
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
};

class LimitsLayer::Over : public LimitsItem {
  public:
    using LimitsItem::LimitsItem;

  protected:
    void layOut(const PlotScale& s) override {
        stretches_.clear();
        for (const LimitsPicture::Stretch& stretch : picture().failing) {
            // A long stretch keeps the lowest and highest point of each pixel column.
            const QList<QPointF> reduced =
                ReducedCurve(stretch.points, s.x, s.plot.left(), s.plot.width(), kFailWidth);
            std::vector<QPointF> points(reduced.begin(), reduced.end());
            QPolygonF mapped;
            for (const QPointF& p : mapLine(s, points, stretch.secondAxis)) {
                if (!std::isnan(p.y())) {
                    mapped << p;
                }
            }
            if (!mapped.isEmpty()) {
                stretches_.push_back(std::move(mapped));
            }
        }
    }
    void draw(QPainter& painter) const override {
        QPen pen(QColor::fromRgba(kFailColour), kFailWidth);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        for (const QPolygonF& stretch : stretches_) {
            if (stretch.size() == 1) {
                painter.drawPoint(stretch.front());
            } else {
                painter.drawPolyline(stretch);
            }
        }
    }

  private:
    std::vector<QPolygonF> stretches_;
};

class LimitsLayer::BadgeItem : public QGraphicsItem {
  public:
    explicit BadgeItem(QGraphicsItem* parent) : QGraphicsItem(parent) {
        font_.setPointSizeF(9);
        font_.setBold(true);
    }
    void set(Badge kind, const QString& text) {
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
        const QRgb fill = kind_ == Badge::Pass   ? kPassBadge
                          : kind_ == Badge::Fail ? kFailBadge
                                                 : kNoteBadge;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(fill));
        painter->drawRoundedRect(box_, 3, 3);
        painter->setPen(Qt::white);
        painter->setFont(font_);
        painter->drawText(box_, Qt::AlignCenter, text_);
        painter->restore();
    }

  private:
    void place() {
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
