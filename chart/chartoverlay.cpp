#include "chartoverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

#include "chartmodel.h"
#include "charttools.h"

namespace orvr {

namespace {

constexpr qreal kPad = 4;         // inside a box
constexpr qreal kGap = 12;        // between the cursor and its box
constexpr qreal kMargin = 6;      // between the panel and the plot's corner
constexpr qreal kColumnGap = 10;  // between the panel's columns
constexpr qreal kHitPixels = 4;   // how near a right-click must be to a marker line
constexpr qreal kOverlayZ = 20;   // above the curves and the legend
const QColor kCursorInk = QColor::fromRgba(0xC0FFFFFF);
const QColor kMarkerInk = QColor::fromRgba(0xFFFFFFFF);
const QColor kDifferenceInk = QColor::fromRgba(0xFFB0B0B0);
const QColor kBoxFill = QColor::fromRgba(0xE0181818);
const QColor kBoxEdge = QColor::fromRgba(0xFF808080);

QPen cosmetic(const QColor& colour, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, 1, style);
    pen.setCosmetic(true);
    return pen;
}

// What a repaint must cover of a box drawn with a 1-pixel outline.
QRectF withOutline(const QRectF& r) {
    return r.isNull() ? r : r.adjusted(-1, -1, 1, 1);
}

}  // namespace

ChartOverlay::ChartOverlay(ChartTools* tools, std::function<PlotScale()> scale,
                           QGraphicsItem* parent)
    : QGraphicsObject(parent), tools_(tools), scale_(std::move(scale)) {
    setZValue(kOverlayZ);
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    font_.setPointSizeF(9);
    if (tools != nullptr) {
        connect(tools, &ChartTools::markersChanged, this, &ChartOverlay::invalidate);
        if (tools->model() != nullptr) {
            connect(tools->model(), &ChartModel::changed, this, &ChartOverlay::invalidate);
        }
    }
}

void ChartOverlay::invalidate() {
    stale_ = true;
    update();
}

void ChartOverlay::setPlot(const QRectF& plot) {
    if (plot == plot_) {
        return;
    }
    prepareGeometryChange();
    plot_ = plot;
    if (cursor_ && !plot_.contains(*cursor_)) {
        cursor_.reset();
    }
    invalidate();
}

void ChartOverlay::setCursor(std::optional<QPointF> at) {
    if (at && !plot_.contains(*at)) {
        at.reset();
    }
    if (at == cursor_ && !stale_) {
        return;
    }
    const QRectF oldStrip = cursorStrip();
    const QRectF oldBox = readoutRect_;
    const QRectF oldPanel = panelRect_;
    cursor_ = at;
    if (stale_) {
        refresh();
        update();
        return;
    }
    updateCursorParts();
    for (const QRectF& r : {oldStrip, oldBox, cursorStrip(), readoutRect_}) {
        update(withOutline(r));
    }
    if (panelRect_ != oldPanel) {
        update(withOutline(oldPanel));
        update(withOutline(panelRect_));
    }
}

QRectF ChartOverlay::cursorStrip() const {
    return cursor_ ? QRectF(std::floor(cursor_->x()) - 1, plot_.top(), 3, plot_.height())
                   : QRectF();
}

void ChartOverlay::updateCursorParts() {
    readout_.clear();
    readoutPieces_.clear();
    readoutRect_ = QRectF();
    ChartModel* model = tools_ ? tools_->model() : nullptr;
    if (cursor_ && model != nullptr) {
        readout_ = ReadoutLines(*model, scale_().xAt(cursor_->x()), tools_->numberLocale());
        const QFontMetricsF metrics(font_);
        qreal width = 0;
        for (const ReadoutLine& line : readout_) {
            const std::array<TextPiece, 2>& pieces = readoutPieces_.emplace_back(laidOut(line));
            width = std::max(width, pieces[0].width + pieces[1].width);
        }
        readoutRect_ = placeReadout(
            QSizeF(width + 2 * kPad,
                   static_cast<qreal>(readout_.size()) * metrics.lineSpacing() + 2 * kPad));
    }
    if (!table_.rows.empty()) {
        panelRect_ = placePanel(panelRect_.size());
    }
}

const ChartOverlay::TextPiece& ChartOverlay::textPiece(const QString& text) {
    auto found = pieces_.constFind(text);
    if (found != pieces_.constEnd()) {
        return *found;
    }
    // Values at a tenth over a plot's range are a few thousand texts; past that they are
    // no longer worth keeping.
    constexpr qsizetype kKept = 8192;
    if (pieces_.size() >= kKept) {
        pieces_.clear();
    }
    TextPiece piece;
    piece.text = QStaticText(text);
    piece.text.setTextFormat(Qt::PlainText);
    piece.text.setPerformanceHint(QStaticText::AggressiveCaching);
    piece.text.prepare(QTransform(), font_);
    piece.width = QFontMetricsF(font_).horizontalAdvance(text);
    return *pieces_.insert(text, std::move(piece));
}

std::array<ChartOverlay::TextPiece, 2> ChartOverlay::laidOut(const ReadoutLine& line) {
    const qsizetype split = std::clamp<qsizetype>(line.valueFrom, 0, line.text.size());
    return {split > 0 ? textPiece(line.text.first(split)) : TextPiece{},
            textPiece(line.text.sliced(split))};
}

void ChartOverlay::refresh() {
    stale_ = false;
    table_ = tools_ ? tools_->markerTable() : MarkerTable{};
    columnWidths_.clear();
    panelRect_ = QRectF();
    if (!table_.rows.empty()) {
        const QFontMetricsF metrics(font_);
        qreal labels = 0;
        for (const MarkerTable::Row& row : table_.rows) {
            labels = std::max(labels, metrics.horizontalAdvance(row.label));
        }
        qreal width = 2 * kPad + labels;
        for (std::size_t c = 0; c < table_.columns.size(); ++c) {
            qreal w = metrics.horizontalAdvance(table_.columns[c].header);
            for (const MarkerTable::Row& row : table_.rows) {
                w = std::max(w, metrics.horizontalAdvance(row.cells.value(qsizetype(c))));
            }
            columnWidths_.push_back(w);
            width += kColumnGap + w;
        }
        const qreal height =
            static_cast<qreal>(table_.rows.size() + 1) * metrics.lineSpacing() + 2 * kPad;
        // Placed once its size is known; the cursor may move it to the other corner.
        panelRect_ = QRectF(QPointF(), QSizeF(width, height));
    }
    updateCursorParts();
}

QRectF ChartOverlay::placeReadout(QSizeF size) const {
    const QPointF c = *cursor_;
    qreal x = c.x() + kGap;
    if (x + size.width() > plot_.right()) {
        x = c.x() - kGap - size.width();
        if (x < plot_.left()) {
            // Room on neither side: the side with more of it, kept inside the plot.
            x = c.x() - plot_.left() > plot_.right() - c.x() ? plot_.left()
                                                             : plot_.right() - size.width();
        }
    }
    qreal y = c.y() + kGap;
    if (y + size.height() > plot_.bottom()) {
        y = c.y() - kGap - size.height();
    }
    x = std::max(plot_.left(), std::min(x, plot_.right() - size.width()));
    y = std::max(plot_.top(), std::min(y, plot_.bottom() - size.height()));
    return QRectF(QPointF(x, y), size);
}

QRectF ChartOverlay::placePanel(QSizeF size) const {
    const QRectF left(QPointF(plot_.left() + kMargin, plot_.top() + kMargin), size);
    // The panel steps aside to the other corner while the mouse is over it.
    if (cursor_ && left.adjusted(-kGap, -kGap, kGap, kGap).contains(*cursor_)) {
        return QRectF(QPointF(plot_.right() - kMargin - size.width(), left.top()), size);
    }
    return left;
}

int ChartOverlay::markerAt(QPointF at) const {
    if (!tools_ || !plot_.contains(at)) {
        return -1;
    }
    const PlotScale s = scale_();
    int nearest = -1;
    qreal distance = kHitPixels;
    for (int slot = 0; slot < kMarkerCount; ++slot) {
        const std::optional<double> x = tools_->markers().at(slot);
        if (!x || (s.x.log && !(*x > 0))) {
            continue;
        }
        const qreal d = std::abs(s.pixelOfX(*x) - at.x());
        if (d <= distance) {
            distance = d;
            nearest = slot;
        }
    }
    return nearest;
}

QStringList ChartOverlay::readoutLines() {
    if (stale_) {
        refresh();
    }
    QStringList lines;
    for (const ReadoutLine& line : readout_) {
        lines.push_back(line.text);
    }
    return lines;
}

QRectF ChartOverlay::readoutRect() {
    if (stale_) {
        refresh();
    }
    return readoutRect_;
}

const MarkerTable& ChartOverlay::markerTable() {
    if (stale_) {
        refresh();
    }
    return table_;
}

QRectF ChartOverlay::markerPanelRect() {
    if (stale_) {
        refresh();
    }
    return panelRect_;
}

void ChartOverlay::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    if (stale_) {
        refresh();
    }
    const QRectF exposed = option != nullptr ? option->exposedRect : plot_;
    painter->save();
    painter->setClipRect(plot_, Qt::IntersectClip);
    painter->setFont(font_);
    const QFontMetricsF metrics(font_);
    const qreal line = metrics.lineSpacing();

    // Marker lines, named at their foot.
    const PlotScale s = scale_();
    if (tools_) {
        for (int slot = 0; slot < kMarkerCount; ++slot) {
            const std::optional<double> x = tools_->markers().at(slot);
            if (!x || (s.x.log && !(*x > 0))) {
                continue;
            }
            const qreal px = s.pixelOfX(*x);
            if (px < plot_.left() - 1 || px > plot_.right() + 1) {
                continue;
            }
            painter->setPen(cosmetic(kMarkerInk, Qt::DashLine));
            painter->drawLine(QPointF(px, plot_.top()), QPointF(px, plot_.bottom()));
            const QString name = MarkerSet::name(slot);
            const QRectF label(px + 3, plot_.bottom() - line - 3,
                               metrics.horizontalAdvance(name) + 4, line);
            painter->fillRect(label, kBoxFill);
            painter->setPen(kMarkerInk);
            painter->drawText(label, Qt::AlignCenter, name);
        }
    }

    auto box = [painter](const QRectF& r) {
        painter->setPen(cosmetic(kBoxEdge));
        painter->setBrush(kBoxFill);
        painter->drawRect(r);
        painter->setBrush(Qt::NoBrush);
    };

    if (!table_.rows.empty() && exposed.intersects(withOutline(panelRect_))) {
        box(panelRect_);
        qreal labels = 0;
        for (const MarkerTable::Row& row : table_.rows) {
            labels = std::max(labels, metrics.horizontalAdvance(row.label));
        }
        auto drawRow = [&](qreal y, const QString& label, const QColor& labelInk,
                           const std::function<QString(std::size_t)>& cell, bool header) {
            painter->setPen(labelInk);
            painter->drawText(QRectF(panelRect_.left() + kPad, y, labels, line),
                              Qt::AlignLeft | Qt::AlignVCenter, label);
            qreal x = panelRect_.left() + kPad + labels;
            for (std::size_t c = 0; c < table_.columns.size(); ++c) {
                x += kColumnGap;
                const QColor ink =
                    header || c > 0 ? QColor::fromRgba(table_.columns[c].argb) : labelInk;
                painter->setPen(ink);
                painter->drawText(QRectF(x, y, columnWidths_[c], line),
                                  Qt::AlignRight | Qt::AlignVCenter, cell(c));
                x += columnWidths_[c];
            }
        };
        qreal y = panelRect_.top() + kPad;
        drawRow(
            y, QString(), kMarkerInk, [this](std::size_t c) { return table_.columns[c].header; },
            true);
        for (const MarkerTable::Row& row : table_.rows) {
            y += line;
            drawRow(
                y, row.label, row.difference ? kDifferenceInk : kMarkerInk,
                [&row](std::size_t c) { return row.cells.value(qsizetype(c)); }, false);
        }
    }

    if (cursor_) {
        painter->setPen(cosmetic(kCursorInk));
        const qreal x = std::floor(cursor_->x()) + 0.5;
        painter->drawLine(QPointF(x, plot_.top()), QPointF(x, plot_.bottom()));
        if (!readout_.empty() && exposed.intersects(withOutline(readoutRect_))) {
            box(readoutRect_);
            // Each line's text centred in its line, as one drawText() would place it.
            qreal y = readoutRect_.top() + kPad + (line - metrics.height()) / 2;
            const qreal left = readoutRect_.left() + kPad;
            for (std::size_t i = 0; i < readout_.size(); ++i) {
                painter->setPen(QColor::fromRgba(readout_[i].argb));
                const auto& [name, value] = readoutPieces_[i];
                if (name.width > 0) {
                    painter->drawStaticText(QPointF(left, y), name.text);
                }
                painter->drawStaticText(QPointF(left + name.width, y), value.text);
                y += line;
            }
        }
    }
    painter->restore();
}

}  // namespace orvr
