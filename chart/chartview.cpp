#include "chartview.h"

#include <QChart>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

#include "chartmodel.h"
#include "chartoverlay.h"
#include "charttools.h"
#include "curvelayer.h"

namespace orvr {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF212121);
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kAxisInk = QColor::fromRgba(0xFFF9F9F9);
const QColor kBottomGrid = QColor::fromRgba(0xFFC0C0C0);
const QColor kLeftMinorGrid = QColor::fromRgba(0x53959292);
const QColor kLeftTitle = QColor::fromRgba(0xFFFDFDFD);
const QColor kLegendInk = QColor::fromRgba(0xFFF7F7F7);
const QColor kRubberBand = QColor::fromRgba(0xFFC0C0C0);
constexpr qreal kLegendFontSize = 11.73;
constexpr qreal kSymbolWidth = 13;
constexpr qreal kLegendGap = 6;
// Qt Charts formats localized labels only from a format with a precision.
const QString kLabelFormat = QStringLiteral("%.6g");
// A drag smaller than this on either side is a click, not a zoom.
constexpr qreal kMinZoomPixels = 3;

// The X or Y range as drawn, with the mapping between values and plot pixels.
struct Range {
    double lo = 0;
    double hi = 1;
    bool log = false;

    // Qt Charts cannot draw an empty interval, so one value is widened for drawing only.
    static Range drawable(double lo, double hi, bool log) {
        Range r{lo, hi, log};
        if (!std::isfinite(r.lo) || !std::isfinite(r.hi)) {
            r.lo = log ? 1 : 0;
            r.hi = log ? 10 : 1;
        }
        if (log && !(r.lo > 0)) {
            r.lo = 1;
        }
        if (!(r.hi > r.lo)) {
            r.hi = log ? r.lo * 10 : r.lo + 1;
        }
        return r;
    }
    double scaled(double v) const { return log ? std::log10(v) : v; }
    // 0 at lo, 1 at hi.
    double fraction(double v) const { return (scaled(v) - scaled(lo)) / (scaled(hi) - scaled(lo)); }
    double value(double fraction) const {
        const double s = scaled(lo) + fraction * (scaled(hi) - scaled(lo));
        return log ? std::pow(10.0, s) : s;
    }
};

// The legend below the plot: a flow of entries, each with an optional colour symbol.
// Only the entries that fit are laid out, so a one-series legend of many thousand points
// costs no more than the rows it shows.
class LegendItem : public QGraphicsItem {
  public:
    LegendItem() { font_.setPointSizeF(kLegendFontSize); }

    void setContent(QStringList entries, std::vector<QColor> colours, bool symbols) {
        entries_ = std::move(entries);
        colours_ = std::move(colours);
        symbols_ = symbols;
    }
    const QStringList& entries() const { return entries_; }

    // Lays the entries out over `width`, in at most `maxHeight`; returns the height used.
    qreal layout(qreal width, qreal maxHeight) {
        prepareGeometryChange();
        placed_.clear();
        width_ = width;
        height_ = 0;
        if (entries_.isEmpty() || width <= 0) {
            return 0;
        }
        const QFontMetricsF metrics(font_);
        const qreal rowHeight = metrics.height() + 2;
        const qreal spacing = metrics.averageCharWidth() * 2;
        const qreal symbolSpace = symbols_ ? kSymbolWidth + 4 : 0;
        std::vector<Placed> row;
        qreal rowWidth = 0;
        qreal y = 0;
        auto closeRow = [&]() {
            // Rows are centred like the rest of the chart's captions.
            const qreal shift = std::max<qreal>(0, (width - rowWidth) / 2);
            for (Placed& p : row) {
                p.x += shift;
                placed_.push_back(p);
            }
            row.clear();
            rowWidth = 0;
            y += rowHeight;
        };
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const qreal w = symbolSpace + metrics.horizontalAdvance(entries_[i]);
            const qreal needed = row.empty() ? w : rowWidth + spacing + w;
            if (!row.empty() && needed > width) {
                if (y + 2 * rowHeight > maxHeight) {
                    break;
                }
                closeRow();
            }
            if (row.empty() && y + rowHeight > maxHeight) {
                break;
            }
            const qreal x = row.empty() ? 0 : rowWidth + spacing;
            row.push_back(Placed{i, x, y});
            rowWidth = x + w;
        }
        if (!row.empty()) {
            closeRow();
        }
        height_ = y;
        rowHeight_ = rowHeight;
        return height_;
    }

    QRectF boundingRect() const override { return QRectF(0, 0, width_, height_); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setFont(font_);
        const QFontMetricsF metrics(font_);
        const qreal symbolHeight = std::max<qreal>(4, metrics.ascent() * 0.6);
        for (const Placed& p : placed_) {
            qreal x = p.x;
            if (symbols_) {
                const QColor colour =
                    colours_.empty() ? kLegendInk
                                     : colours_[std::min<std::size_t>(
                                           static_cast<std::size_t>(p.index), colours_.size() - 1)];
                painter->fillRect(
                    QRectF(x, p.y + (rowHeight_ - symbolHeight) / 2, kSymbolWidth, symbolHeight),
                    colour);
                x += kSymbolWidth + 4;
            }
            painter->setPen(kLegendInk);
            painter->drawText(QPointF(x, p.y + 1 + metrics.ascent()), entries_[p.index]);
        }
    }

  private:
    struct Placed {
        qsizetype index;
        qreal x;
        qreal y;
    };
    QFont font_;
    QStringList entries_;
    // One colour per entry; a one-series legend gives one colour for all its points.
    std::vector<QColor> colours_;
    bool symbols_ = true;
    std::vector<Placed> placed_;
    qreal width_ = 0;
    qreal height_ = 0;
    qreal rowHeight_ = 0;
};

void styleBottom(QAbstractAxis* axis) {
    axis->setTitleText(QStringLiteral("Hz"));
    axis->setTitleBrush(kWhite);
    axis->setLinePen(QPen(kAxisInk, 1));
    axis->setLabelsColor(kAxisInk);
    axis->setGridLineVisible(true);
    axis->setGridLinePen(QPen(kBottomGrid, 1));
    axis->setMinorGridLineVisible(false);
    axis->setTruncateLabels(false);
    if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
        log->setBase(10);
        log->setLabelFormat(kLabelFormat);
        log->setMinorTickCount(8);
    } else if (auto* linear = qobject_cast<QValueAxis*>(axis)) {
        linear->setLabelFormat(kLabelFormat);
        linear->setMinorTickCount(8);
    }
}

// Our layer draws the curves; the series hold no points and serve those who map through
// their axes. Qt Charts' own line item would still rebuild its path from every change of
// them, so it is told of none: hidden, and cut off from the series' signals.
void quietLineItems(QChart* chart, const std::array<QLineSeries*, kSeriesCount>& series) {
    std::vector<QGraphicsItem*> pending{chart};
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        for (QGraphicsItem* child : item->childItems()) {
            QGraphicsObject* object = child->toGraphicsObject();
            if (object != nullptr && object->inherits("XYChart")) {
                for (QLineSeries* s : series) {
                    QObject::disconnect(s, nullptr, object, nullptr);
                }
            }
            pending.push_back(child);
        }
    }
}

// Qt Charts draws its long grid and axis lines through the raster engine's span splitting,
// which hands every few dozen pixels of such a line to its thread pool and waits for them:
// at 2560 x 1440 that was most of a repaint. The curve layer draws them in their place
// (same pixels, same order), into the picture it keeps; the short ticks stay Qt's.
constexpr qreal kLongRule = 64;

void takeOverRules(QChart* chart, QGraphicsItem* item, std::vector<CurveLayer::Rule>& out) {
    // Children come in the order they are drawn.
    for (QGraphicsItem* child : item->childItems()) {
        auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(child);
        if (line != nullptr && line->isVisible()) {
            const QLineF l(line->mapToItem(chart, line->line().p1()),
                           line->mapToItem(chart, line->line().p2()));
            const QPen pen = line->pen();
            const bool level = l.y1() == l.y2();
            const bool upright = l.x1() == l.x2();
            if ((level || upright) && std::abs(level ? l.dx() : l.dy()) > kLongRule &&
                pen.style() == Qt::SolidLine && pen.widthF() <= 1 &&
                pen.brush().style() == Qt::SolidPattern && line->opacity() < 1 + 1e-9) {
                line->setOpacity(0);
                out.push_back({l, pen.color().rgba()});
            }
        }
        takeOverRules(chart, child, out);
    }
}

void collectGraphicsObjects(QGraphicsItem* item, std::vector<QPointer<QObject>>& out) {
    for (QGraphicsItem* child : item->childItems()) {
        if (QGraphicsObject* object = child->toGraphicsObject()) {
            out.emplace_back(object);
        }
        collectGraphicsObjects(child, out);
    }
}

// Sets the range with labels at round values, on the steps the model rounds an automatic
// minimum to; a fixed count of ticks would label an odd range with odd numbers. Qt lays
// the labels out on every setting, so the step never meets a range it does not fit.
void setValueRange(QValueAxis* axis, const Range& range) {
    const double step = LabelStep(range.lo, range.hi);
    const double ticks = (range.hi - range.lo) / step;
    const bool dynamic = step > 0 && std::isfinite(ticks) && ticks <= 50;
    const double anchor = dynamic ? std::ceil(range.lo / step) * step : 0;
    if (axis->min() == range.lo && axis->max() == range.hi &&
        (dynamic ? axis->tickType() == QValueAxis::TicksDynamic && axis->tickInterval() == step &&
                       axis->tickAnchor() == anchor
                 : axis->tickType() == QValueAxis::TicksFixed)) {
        return;
    }
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setRange(range.lo, range.hi);
    // Qt adds the step to the anchor label by label, so a 0 reached from -0.3 in steps of
    // 0.1 is -5.55e-17 by then: the labels get the step's own decimals, not %g.
    const int decimals =
        dynamic && step < 1 ? static_cast<int>(std::ceil(-std::log10(step) - 1e-9)) : 0;
    axis->setLabelFormat(dynamic
                             ? QStringLiteral("%.") + QString::number(decimals) + QLatin1Char('f')
                             : kLabelFormat);
    if (dynamic) {
        axis->setTickAnchor(anchor);
        axis->setTickInterval(step);
        axis->setTickType(QValueAxis::TicksDynamic);
    }
}

void styleLeft(QValueAxis* axis) {
    axis->setTitleText(QString());
    axis->setTitleBrush(kLeftTitle);
    axis->setLinePen(QPen(kWhite, 1));
    axis->setLabelsColor(kAxisInk);
    axis->setGridLinePen(QPen(kAxisInk, 1));
    axis->setMinorGridLineVisible(true);
    axis->setMinorGridLinePen(QPen(kLeftMinorGrid, 1));
    axis->setMinorTickCount(4);
    axis->setLabelFormat(kLabelFormat);
    // The plot leaves the labels too little room before the first drawing; a cut label
    // ("...") tells the user nothing.
    axis->setTruncateLabels(false);
}

// The second value axis: the left one's look, without a grid of its own, which would
// cross the left one's lines at other heights.
void styleRight(QValueAxis* axis) {
    styleLeft(axis);
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
}

}  // namespace

struct ChartView::Impl {
    QPointer<ChartModel> model;
    std::array<QLineSeries*, kSeriesCount> series{};
    QAbstractAxis* bottom = nullptr;
    QValueAxis* left = nullptr;
    QValueAxis* right = nullptr;
    LegendItem* legend = nullptr;
    QGraphicsSimpleTextItem* note = nullptr;
    CurveLayer* curves = nullptr;
    QGraphicsRectItem* band = nullptr;
    QMargins baseMargins;
    Range x;
    Range y;
    Range y2;
    bool dirty = true;
    bool scheduled = false;
    int holds = 0;
    bool rebuilding = false;
    bool dragging = false;
    QPointF dragOrigin;
};

ChartView::ChartView(ChartModel* model, QWidget* parent)
    : QChartView(new QChart, parent), d_(new Impl) {
    d_->model = model;
    setObjectName(QStringLiteral("Chart1"));
    setFrameShape(QFrame::NoFrame);
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
    setBackgroundBrush(kBackground);
    // The background brush covers every pixel the view paints: the viewport's own fill
    // before it was a third pass over the whole picture.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    QChart* c = chart();
    c->setBackgroundBrush(kBackground);
    c->setBackgroundPen(Qt::NoPen);
    c->setBackgroundRoundness(0);
    // Its rectangle covers the view exactly and in the view's colour: a second fill of
    // every pixel on each repaint.
    c->setBackgroundVisible(false);
    c->setDropShadowEnabled(false);
    c->setPlotAreaBackgroundVisible(false);
    c->setTitle(QStringLiteral("Rivezorud"));
    c->setTitleBrush(kWhite);
    c->setAnimationOptions(QChart::NoAnimation);
    // The legend of Qt Charts lists series only; ours also lists a lone series' points.
    c->legend()->hide();
    d_->baseMargins = c->margins();

    d_->left = new QValueAxis;
    styleLeft(d_->left);
    c->addAxis(d_->left, Qt::AlignLeft);
    d_->bottom = new QLogValueAxis;
    styleBottom(d_->bottom);
    c->addAxis(d_->bottom, Qt::AlignBottom);
    // Shown only while a curve is drawn against it; hidden it takes no room.
    d_->right = new QValueAxis;
    styleRight(d_->right);
    d_->right->setVisible(false);
    c->addAxis(d_->right, Qt::AlignRight);

    for (int i = 0; i < kSeriesCount; ++i) {
        auto* s = new QLineSeries;
        c->addSeries(s);
        s->attachAxis(d_->bottom);
        s->attachAxis(d_->left);
        s->setVisible(false);
        d_->series[static_cast<std::size_t>(i)] = s;
    }
    quietLineItems(c, d_->series);

    // Above the grid and the axes, as the series were; below the legend and the overlay.
    d_->curves = new CurveLayer(c);
    d_->curves->setZValue(5);

    d_->legend = new LegendItem;
    d_->legend->setParentItem(c);
    d_->legend->setZValue(10);

    d_->note = new QGraphicsSimpleTextItem(c);
    d_->note->setBrush(kAxisInk);
    QFont noteFont = d_->note->font();
    noteFont.setPointSizeF(8);
    d_->note->setFont(noteFont);
    d_->note->setZValue(10);
    d_->note->hide();

    d_->band = new QGraphicsRectItem;
    QPen bandPen(kRubberBand, 1);
    bandPen.setCosmetic(true);
    d_->band->setPen(bandPen);
    d_->band->setBrush(Qt::NoBrush);
    d_->band->setZValue(100);
    d_->band->hide();
    scene()->addItem(d_->band);

    if (model != nullptr) {
        connect(model, &ChartModel::changed, this, [this] {
            // The model may announce the automatic ranges it works out while we draw.
            if (d_->rebuilding) {
                return;
            }
            if (d_->holds > 0) {
                d_->dirty = true;
                return;
            }
            scheduleRebuild();
        });
        connect(model, &QObject::destroyed, this,
                [this] { d_->curves->setCurves({}, plotScale()); });
    }
    rebuild();

    // Reading values off the chart: drawn over the plot, without rebuilding it.
    tools_ = new ChartTools(model, this);
    overlay_ = new ChartOverlay(
        tools_, [this] { return plotScale(); }, c);
    overlay_->setPlot(c->plotArea());
    connect(c, &QChart::plotAreaChanged, overlay_, &ChartOverlay::setPlot);
    // A layout of Qt Charts' own after ours moves the grid the layer draws.
    connect(c, &QChart::plotAreaChanged, this, [this] {
        if (!d_->rebuilding) {
            scheduleRebuild();
        }
    });
    viewport()->setMouseTracking(true);
    // A click or a wheel step on the chart gives it the keys that act on it.
    setFocusPolicy(Qt::WheelFocus);
}

ChartView::~ChartView() {
    delete d_;
}

void ChartView::scheduleRebuild() {
    d_->dirty = true;
    if (d_->scheduled) {
        return;
    }
    d_->scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            d_->scheduled = false;
            if (d_->dirty) {
                rebuild();
            }
        },
        Qt::QueuedConnection);
}

void ChartView::holdRebuilds(bool on) {
    d_->holds += on ? 1 : -1;
    if (d_->holds == 0 && d_->dirty) {
        scheduleRebuild();
    }
}

void ChartView::rebuildPending() {
    if (d_->dirty) {
        rebuild();
    }
}

void ChartView::sync() {
    rebuild();
}

void ChartView::setNumberLocale(const QLocale& locale) {
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    chart()->setLocale(numbers);
    chart()->setLocalizeNumbers(true);
    tools_->setNumberLocale(numbers);
}

QStringList ChartView::legendLines() const {
    return d_->legend->isVisible() ? d_->legend->entries() : QStringList();
}

QString ChartView::cornerNote() const {
    return d_->note->isVisible() ? d_->note->text() : QString();
}

void ChartView::rebuild() {
    d_->dirty = false;
    ChartModel* model = d_->model.data();
    if (model == nullptr) {
        return;
    }
    d_->rebuilding = true;
    QChart* c = chart();
    try {
        if (model->bottom().automatic() || model->left().automatic() ||
            model->right().automatic()) {
            model->updateAutoRanges();
        }
    } catch (const std::exception&) {
        // Drawing goes on with the ranges the axes hold; nothing may escape a repaint.
    }

    // A resize still pending on a hidden view would change the plot the curves are laid on.
    if (c->size().toSize() != size()) {
        QResizeEvent event(size(), size());
        QChartView::resizeEvent(&event);
    }

    const Axis& bx = model->bottom();
    const Axis& ly = model->left();
    const bool log = bx.logarithmic();
    if (log != (qobject_cast<QLogValueAxis*>(d_->bottom) != nullptr)) {
        QAbstractAxis* replacement = log ? static_cast<QAbstractAxis*>(new QLogValueAxis)
                                         : static_cast<QAbstractAxis*>(new QValueAxis);
        styleBottom(replacement);
        // The drawing of a removed axis is only scheduled for deletion and would still show
        // in a picture taken before the event loop turns: delete it now, and nothing else.
        std::vector<QPointer<QObject>> drawn;
        collectGraphicsObjects(c, drawn);
        c->removeAxis(d_->bottom);
        delete d_->bottom;
        for (const QPointer<QObject>& object : drawn) {
            if (!object.isNull()) {
                QCoreApplication::sendPostedEvents(object.data(), QEvent::DeferredDelete);
            }
        }
        d_->bottom = replacement;
        c->addAxis(replacement, Qt::AlignBottom);
        for (QLineSeries* s : d_->series) {
            s->attachAxis(replacement);
        }
        quietLineItems(c, d_->series);
    }
    d_->x = Range::drawable(bx.drawnMin(), bx.drawnMax(), log);
    d_->y = Range::drawable(ly.drawnMin(), ly.drawnMax(), false);
    d_->y2 = Range::drawable(model->right().drawnMin(), model->right().drawnMax(), false);
    const bool rightShown = model->rightAxisShown();
    auto applyRanges = [this, rightShown] {
        if (auto* linear = qobject_cast<QValueAxis*>(d_->bottom)) {
            setValueRange(linear, d_->x);
        } else {
            d_->bottom->setRange(d_->x.lo, d_->x.hi);
        }
        setValueRange(d_->left, d_->y);
        if (rightShown) {
            setValueRange(d_->right, d_->y2);
        }
    };
    applyRanges();
    const QString valueTitle = model->valueAxisTitle();
    if (d_->left->titleText() != valueTitle) {
        d_->left->setTitleText(valueTitle);
    }
    if (d_->right->isVisible() != rightShown) {
        d_->right->setVisible(rightShown);
    }
    const QString rightTitle = rightShown ? model->rightAxisTitle() : QString();
    if (d_->right->titleText() != rightTitle) {
        d_->right->setTitleText(rightTitle);
    }

    // The legend takes its rows from the bottom of the chart before the plot is laid out.
    const std::vector<int> shown = model->shownSeries();
    qreal legendHeight = 0;
    if (model->legendVisible()) {
        std::vector<QColor> colours;
        for (int i : shown) {
            colours.push_back(QColor::fromRgba(model->series(i).argb));
        }
        d_->legend->setContent(model->legendEntries(), std::move(colours),
                               model->legendSymbolsVisible());
        legendHeight = d_->legend->layout(c->size().width() - 2 * kLegendGap,
                                          std::max<qreal>(0, c->size().height() * 0.4));
        d_->legend->setVisible(true);
    } else {
        d_->legend->setContent({}, {}, false);
        d_->legend->layout(0, 0);
        d_->legend->setVisible(false);
    }
    QMargins margins = d_->baseMargins;
    if (legendHeight > 0) {
        margins.setBottom(margins.bottom() + static_cast<int>(std::ceil(legendHeight)) +
                          static_cast<int>(kLegendGap));
    }
    if (margins != c->margins()) {
        c->setMargins(margins);
    }
    d_->legend->setPos(kLegendGap, c->size().height() - kLegendGap - legendHeight);
    if (c->layout() != nullptr) {
        c->layout()->activate();
    }

    const QRectF plot = c->plotArea();
    std::vector<CurveLayer::Curve> curves;
    // Stored measurements beneath the live curves.
    for (const ShownCurve& overlay : model->shownCurves()) {
        if (overlay.overlay) {
            curves.push_back({overlay.points, overlay.argb, overlay.width, overlay.valueAxis == 2,
                              model->envelope(*overlay.points)});
        }
    }
    for (int i = 0; i < kSeriesCount; ++i) {
        const SeriesData& data = model->series(i);
        QLineSeries* s = d_->series[static_cast<std::size_t>(i)];
        s->setName(data.name);
        QPen pen(QColor::fromRgba(data.argb), data.lineWidth);
        if (s->pen() != pen) {
            s->setPen(pen);
        }
        if (data.visible) {
            const std::vector<QPointF>& points = model->drawnPoints(i);
            curves.push_back({&points, data.argb, data.lineWidth, model->valueAxisOf(i) == 2,
                              model->envelope(points)});
        }
    }
    applyRanges();
    d_->curves->setCurves(std::move(curves), plotScale());
    std::vector<CurveLayer::Rule> rules;
    takeOverRules(c, c, rules);
    d_->curves->setRules(std::move(rules));
    // What is done to the drawn curves, small in the plot's lower right corner.
    const QString note = model->cornerNote();
    if (d_->note->text() != note) {
        d_->note->setText(note);
    }
    d_->note->setVisible(!note.isEmpty());
    const QRectF noteBox = d_->note->boundingRect();
    d_->note->setPos(plot.right() - noteBox.width() - 4, plot.bottom() - noteBox.height() - 2);
    d_->rebuilding = false;
    if (overlay_ != nullptr) {
        // The overlay is placed by the ranges just drawn.
        overlay_->invalidate();
    }
    emit rebuilt();
}

QPixmap ChartView::renderPicture() {
    if (!isVisible()) {
        // Rendering a hidden widget first lays out its window, which may resize this view:
        // let that happen on a single pixel, so the picture is taken at the final size.
        QPixmap probe(1, 1);
        QWidget::render(&probe, QPoint(), QRegion(0, 0, 1, 1), QWidget::DrawChildren);
    }
    if (d_->dirty) {
        rebuild();
    }
    QPixmap picture(size());
    picture.fill(kBackground);
    QPainter painter(&picture);
    QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

PlotScale ChartView::plotScale() const {
    return {chart()->plotArea(),
            {d_->x.lo, d_->x.hi, d_->x.log},
            {d_->y.lo, d_->y.hi, false},
            {d_->y2.lo, d_->y2.hi, false}};
}

void ChartView::resetRange() {
    ChartModel* model = d_->model.data();
    const ViewRanges before = model != nullptr ? CaptureRanges(*model) : ViewRanges{};
    emit doubleClicked();
    if (model != nullptr) {
        tools_->recordStep(before);
    }
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) {
        // The first click of a double-click pinned a marker nobody asked for, and the
        // second press began a rubber band that must not end in another.
        tools_->unpin(lastPinned_);
        lastPinned_ = -1;
        d_->dragging = false;
        d_->band->hide();
    }
    resetRange();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    if (event->button() == Qt::RightButton) {
        const int slot = overlay_->markerAt(at);
        menuTaken_ = slot >= 0;
        if (menuTaken_) {
            tools_->unpin(slot);
        }
        return;
    }
    if (event->button() == Qt::MiddleButton && chart()->plotArea().contains(at) && !d_->dragging) {
        panning_ = true;
        panOrigin_ = at;
        panStart_ = plotScale();
        tools_->beginPan();
        return;
    }
    if (event->button() != Qt::LeftButton || panning_) {
        return;
    }
    if (!chart()->plotArea().contains(at)) {
        return;
    }
    d_->dragging = true;
    d_->dragOrigin = at;
    d_->band->setRect(QRectF(at, at));
    d_->band->show();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    if (panning_) {
        const QRectF plot = panStart_.plot;
        tools_->pan(panStart_.x, panStart_.y,
                    QPointF((panOrigin_.x() - at.x()) / plot.width(),
                            (at.y() - panOrigin_.y()) / plot.height()),
                    panStart_.y2);
    }
    overlay_->setCursor(at);
    if (!d_->dragging) {
        return;
    }
    const QRectF rect = QRectF(d_->dragOrigin, at).normalized() & chart()->plotArea();
    d_->band->setRect(chart()->mapRectToScene(rect));
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::MiddleButton) {
        panning_ = false;
        return;
    }
    if (event->button() == Qt::LeftButton) {
        lastPinned_ = -1;
    }
    if (!d_->dragging || event->button() != Qt::LeftButton) {
        return;
    }
    d_->dragging = false;
    d_->band->hide();
    const QRectF plot = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    const QRectF rect = QRectF(d_->dragOrigin, at).normalized() & plot;
    ChartModel* model = d_->model.data();
    if (model != nullptr && rect.width() < kMinZoomPixels && rect.height() < kMinZoomPixels) {
        // A click without drag pins a marker where it was pressed.
        lastPinned_ = tools_->pin(plotScale().xAt(d_->dragOrigin.x()));
        return;
    }
    if (model == nullptr || rect.width() < kMinZoomPixels || rect.height() < kMinZoomPixels) {
        return;
    }
    const double x0 = d_->x.value((rect.left() - plot.left()) / plot.width());
    const double x1 = d_->x.value((rect.right() - plot.left()) / plot.width());
    const double y0 = d_->y.value((plot.bottom() - rect.bottom()) / plot.height());
    const double y1 = d_->y.value((plot.bottom() - rect.top()) / plot.height());
    const ViewRanges before = CaptureRanges(*model);
    try {
        model->bottom().zoom(x0, x1);
        model->left().zoom(y0, y1);
        if (model->secondAxisActive()) {
            // The second value axis takes the same share of its range as the first.
            model->right().zoom(d_->y2.value((plot.bottom() - rect.bottom()) / plot.height()),
                                d_->y2.value((plot.bottom() - rect.top()) / plot.height()));
        }
        tools_->recordStep(before);
        model->notify();
    } catch (const std::exception&) {
        // A zoom the axes refuse leaves the view as it was; nothing may reach the event loop.
    }
}

void ChartView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    scheduleRebuild();
}

void ChartView::wheelEvent(QWheelEvent* event) {
    event->accept();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    const PlotScale scale = plotScale();
    if (!scale.plot.contains(at)) {
        return;
    }
    // Some platforms turn Shift+wheel into a sideways wheel.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta == 0) {
        return;
    }
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const bool zoomX = mods != Qt::ControlModifier;
    const bool zoomY = mods != Qt::ShiftModifier;
    const QPointF anchor((at.x() - scale.plot.left()) / scale.plot.width(),
                         (scale.plot.bottom() - at.y()) / scale.plot.height());
    tools_->wheelZoom(scale.x, scale.y, anchor, delta / 120.0, zoomX, zoomY, scale.y2);
}

bool ChartView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Leave:
            overlay_->setCursor(std::nullopt);
            break;
        case QEvent::ContextMenu:
            if (menuTaken_) {
                // The right-click that removed a marker opens no menu.
                menuTaken_ = false;
                event->accept();
                return true;
            }
            // The readout makes way for the menu and stays out of a copy made from it.
            overlay_->setCursor(std::nullopt);
            break;
        default:
            break;
    }
    return QChartView::viewportEvent(event);
}

}  // namespace orvr
