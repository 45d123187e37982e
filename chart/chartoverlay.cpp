#include "chartoverlay.h"

#include <QFontMetricsF>
#include <QPaintEngine>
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
    const QFontMetricsF metrics(font_);
    lineSpacing_ = metrics.lineSpacing();
    textHeight_ = metrics.height();
    if (tools != nullptr) {
        connect(tools, &ChartTools::markersChanged, this, &ChartOverlay::invalidate);
        if (tools->model() != nullptr) {
            connect(tools->model(), &ChartModel::changed, this, &ChartOverlay::curvesChanged);
        }
    }
}

void ChartOverlay::invalidate() {
    stale_ = true;
    update();
}

void ChartOverlay::curvesChanged() {
    stale_ = true;
    // A readout changes the curves a hundred times while nothing here is drawn: each
    // repaint of the plot for it cost the window's thread a copy of every layer.
    const bool marked = tools_ != nullptr && tools_->markers().count() > 0;
    if (cursor_ || marked || !table_.rows.empty()) {
        update();
    }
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
    // One rectangle where the pieces lie close together, as the box beside its line does:
    // a paint clipped to several is drawn span by span, partly on the thread pool, which
    // costs more than the few pixels between them.
    const QRectF pieces[] = {withOutline(oldStrip), withOutline(oldBox), withOutline(cursorStrip()),
                             withOutline(readoutRect_)};
    QRectF around;
    qreal area = 0;
    for (const QRectF& r : pieces) {
        around |= r;
        area += r.width() * r.height();
    }
    if (around.width() * around.height() <= 1.25 * area) {
        update(around);
    } else {
        for (const QRectF& r : pieces) {
            update(r);
        }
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
    readoutShown_ = false;
    readoutRect_ = QRectF();
    ChartModel* model = tools_ ? tools_->model() : nullptr;
    if (cursor_ && model != nullptr) {
        const std::vector<CursorReader::Line>& lines =
            reader_.readAt(*model, scale_().xAt(cursor_->x()), tools_->numberLocale());
        readoutShown_ = true;
        nameWidths_.resize(lines.size());
        valuePieces_.resize(lines.size());
        unitPieces_.resize(lines.size());
        qreal width = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A name with the gap after it, as the line's text has it.
            nameWidths_[i] = lines[i].curve < 0 ? 0 : namePiece(lines[i]).width;
            // Numbers and units laid out apart: the numbers of a range recur on every
            // curve, where whole values of a hundred curves would not fit what is kept.
            valuePieces_[i] = textPiece(lines[i].value);
            unitPieces_[i] = lines[i].unit.isEmpty() ? TextPiece{}
                             : lines[i].curve < 0    ? textPiece(lines[i].unit)
                                                     : unitPiece(lines[i]);
            width = std::max(width, nameWidths_[i] + valuePieces_[i].width + unitPieces_[i].width);
        }
        readoutRect_ = placeReadout(
            QSizeF(width + 2 * kPad, static_cast<qreal>(lines.size()) * lineSpacing_ + 2 * kPad));
    }
    if (!table_.rows.empty()) {
        panelRect_ = placePanel(panelRect_.size());
    }
}

const ChartOverlay::TextPiece& ChartOverlay::textPiece(const QString& text) {
    const auto found = pieces_.find(text);
    if (found != pieces_.end()) {
        return found->second;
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
    return pieces_.emplace(text, std::move(piece)).first->second;
}

const ChartOverlay::TextPiece& ChartOverlay::namePiece(const CursorReader::Line& line) {
    const auto curve = static_cast<std::size_t>(line.curve);
    if (curve >= names_.size()) {
        names_.resize(curve + 1);
    }
    std::optional<TextPiece>& piece = names_[curve];
    if (!piece) {
        // Laid out with the gap after it, as one text, so the value starts where it did
        // when the line was drawn whole.
        piece = textPiece(line.name + QStringLiteral("  "));
    }
    return *piece;
}

const ChartOverlay::TextPiece& ChartOverlay::unitPiece(const CursorReader::Line& line) {
    const auto curve = static_cast<std::size_t>(line.curve);
    if (curve >= units_.size()) {
        units_.resize(curve + 1);
    }
    std::optional<TextPiece>& piece = units_[curve];
    if (!piece) {
        piece = textPiece(line.unit);
    }
    return *piece;
}

std::size_t ChartOverlay::TextHash::operator()(const QString& text) const {
    // FNV-1a over the UTF-16 units: a readout's texts are a few characters long, for which
    // QHash's seeded hash cost more than the rest of a lookup.
    std::size_t h = 14695981039346656037ULL;
    for (const QChar c : text) {
        h = (h ^ c.unicode()) * 1099511628211ULL;
    }
    return h;
}

void ChartOverlay::refresh() {
    stale_ = false;
    picture_.valid = false;
    panelPicture_.valid = false;
    names_.clear();
    units_.clear();
    if (ChartModel* model = tools_ ? tools_->model() : nullptr) {
        reader_.setCurves(*model);
    }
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
    if (readoutShown_) {
        for (const CursorReader::Line& line : reader_.lines()) {
            lines.push_back(line.text());
        }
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
        const QPaintEngine* engine = painter->paintEngine();
        const QTransform device = painter->deviceTransform();
        if (engine != nullptr && engine->type() == QPaintEngine::Raster &&
            preparePanelPicture(device)) {
            const QRectF source(0, 0, panelPicture_.image.width(), panelPicture_.image.height());
            painter->drawImage(
                QRectF(panelPicture_.box.topLeft(), source.size() / panelPicture_.scale),
                panelPicture_.image, source);
            painter->setPen(cosmetic(kBoxEdge));
            painter->drawRect(panelPicture_.box);
        } else {
            box(panelRect_);
            drawPanel(*painter, panelRect_.topLeft());
        }
    }

    if (cursor_) {
        painter->setPen(cosmetic(kCursorInk));
        const qreal x = std::floor(cursor_->x()) + 0.5;
        painter->drawLine(QPointF(x, plot_.top()), QPointF(x, plot_.bottom()));
        if (readoutShown_ && exposed.intersects(withOutline(readoutRect_))) {
            const QPaintEngine* engine = painter->paintEngine();
            const QTransform device = painter->deviceTransform();
            if (engine != nullptr && engine->type() == QPaintEngine::Raster &&
                preparePicture(device)) {
                const QRectF source(0, 0, picture_.width, picture_.height);
                painter->drawImage(QRectF(picture_.box.topLeft(), source.size() / picture_.scale),
                                   picture_.image, source);
                painter->setPen(cosmetic(kBoxEdge));
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(picture_.box);
            } else {
                box(readoutRect_);
                const std::size_t lines = reader_.lines().size();
                for (std::size_t i = 0; i < lines && slotTop(i) < plot_.bottom(); ++i) {
                    drawLine(*painter, readoutRect_.topLeft(), i);
                }
            }
        }
    }
    painter->restore();
}

void ChartOverlay::drawPanel(QPainter& painter, QPointF corner) const {
    const QFontMetricsF metrics(font_);
    const qreal line = lineSpacing_;
    qreal labels = 0;
    for (const MarkerTable::Row& row : table_.rows) {
        labels = std::max(labels, metrics.horizontalAdvance(row.label));
    }
    // Rows below the plot are never seen.
    const qreal bottom = corner.y() + (plot_.bottom() - panelRect_.top());
    auto drawRow = [&](qreal y, const QString& label, const QColor& labelInk,
                       const std::function<QString(std::size_t)>& cell, bool header) {
        painter.setPen(labelInk);
        painter.drawText(QRectF(corner.x() + kPad, y, labels, line),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
        qreal x = corner.x() + kPad + labels;
        for (std::size_t c = 0; c < table_.columns.size(); ++c) {
            x += kColumnGap;
            const QColor ink =
                header || c > 0 ? QColor::fromRgba(table_.columns[c].argb) : labelInk;
            painter.setPen(ink);
            painter.drawText(QRectF(x, y, columnWidths_[c], line),
                             Qt::AlignRight | Qt::AlignVCenter, cell(c));
            x += columnWidths_[c];
        }
    };
    qreal y = corner.y() + kPad;
    drawRow(
        y, QString(), kMarkerInk, [this](std::size_t c) { return table_.columns[c].header; }, true);
    for (const MarkerTable::Row& row : table_.rows) {
        y += line;
        if (y >= bottom) {
            break;
        }
        drawRow(
            y, row.label, row.difference ? kDifferenceInk : kMarkerInk,
            [&row](std::size_t c) { return row.cells.value(qsizetype(c)); }, false);
    }
}

bool ChartOverlay::preparePanelPicture(const QTransform& device) {
    if (device.type() > QTransform::TxScale || !(device.m11() > 0) ||
        device.m11() != device.m22()) {
        return false;
    }
    const qreal scale = device.m11();
    // On whole device pixels, as the readout box's picture.
    const QPointF corner = device.map(panelRect_.topLeft());
    const QPoint origin(qRound(corner.x()), qRound(corner.y()));
    const qreal shown = std::min(panelRect_.bottom(), plot_.bottom()) - panelRect_.top();
    const QSize size(qRound(corner.x() + panelRect_.width() * scale) - origin.x(),
                     std::max(1, qRound(corner.y() + shown * scale) - origin.y()));
    panelPicture_.box =
        QRectF(device.inverted().map(QPointF(origin)),
               QSizeF(size.width(), qRound(corner.y() + panelRect_.height() * scale) - origin.y()) /
                   scale);
    // What the panel lists changes with the markers and the curves, not with the cursor,
    // which only moves it from one corner to the other.
    if (panelPicture_.valid && panelPicture_.scale == scale && panelPicture_.image.size() == size) {
        return true;
    }
    panelPicture_.scale = scale;
    panelPicture_.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    panelPicture_.image.fill(kBoxFill);
    QPainter painter(&panelPicture_.image);
    painter.setFont(font_);
    painter.setTransform(QTransform::fromScale(scale, scale));
    drawPanel(painter, QPointF());
    panelPicture_.valid = true;
    return true;
}

qreal ChartOverlay::slotTop(std::size_t line) const {
    return readoutRect_.top() + kPad + static_cast<qreal>(line) * lineSpacing_;
}

void ChartOverlay::drawLine(QPainter& painter, QPointF corner, std::size_t i, bool nameToo) {
    const CursorReader::Line& line = reader_.lines()[i];
    // Each line's text centred in its line, as one drawText() would place it.
    const QPointF at(corner.x() + kPad, corner.y() + kPad + (lineSpacing_ - textHeight_) / 2 +
                                            static_cast<qreal>(i) * lineSpacing_);
    painter.setPen(QColor::fromRgba(line.argb));
    if (nameToo && line.curve >= 0) {
        painter.drawStaticText(at, namePiece(line).text);
    }
    painter.drawStaticText(at + QPointF(nameWidths_[i], 0), valuePieces_[i].text);
    if (unitPieces_[i].width > 0) {
        painter.drawStaticText(at + QPointF(nameWidths_[i] + valuePieces_[i].width, 0),
                               unitPieces_[i].text);
    }
}

bool ChartOverlay::preparePicture(const QTransform& device) {
    if (device.type() > QTransform::TxScale || !(device.m11() > 0) ||
        device.m11() != device.m22()) {
        return false;
    }
    const qreal scale = device.m11();
    // The picture starts on a whole device pixel, its texts at the same places within it
    // wherever the box goes (a box left of the cursor has a fractional corner that moves
    // with its width): laid out again for a fraction of a pixel at every move, it would
    // save nothing.
    const QPointF corner = device.map(readoutRect_.topLeft());
    const QPoint origin(qRound(corner.x()), qRound(corner.y()));
    const qreal shown = std::min(readoutRect_.bottom(), plot_.bottom()) - readoutRect_.top();
    const int width = qRound(corner.x() + readoutRect_.width() * scale) - origin.x();
    const int height = std::max(0, qRound(corner.y() + shown * scale) - origin.y());
    const std::vector<CursorReader::Line>& lines = reader_.lines();
    bool same = picture_.valid && picture_.scale == scale && picture_.height == height &&
                width <= picture_.image.width() && picture_.curves.size() == lines.size();
    for (std::size_t i = 0; same && i < lines.size(); ++i) {
        same = picture_.curves[i] == lines[i].curve;
    }
    picture_.width = width;
    picture_.box = QRectF(
        device.inverted().map(QPointF(origin)),
        QSizeF(width, qRound(corner.y() + readoutRect_.height() * scale) - origin.y()) / scale);
    if (!same) {
        layPicture(scale, width, height);
        return true;
    }
    QPainter painter;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (picture_.values[i] == lines[i].value && picture_.units[i] == lines[i].unit) {
            continue;
        }
        const QRect slot = slotPixels(i);
        if (slot.isEmpty()) {
            break;
        }
        if (!painter.isActive()) {
            painter.begin(&picture_.image);
            painter.setFont(font_);
        }
        painter.setClipping(false);
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(slot, kBoxFill);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipRect(slot);
        painter.setTransform(QTransform::fromScale(scale, scale));
        drawLine(painter, QPointF(), i, false);
        picture_.values[i] = lines[i].value;
        picture_.units[i] = lines[i].unit;
    }
    return true;
}

QRect ChartOverlay::slotPixels(std::size_t i, bool whole) const {
    const qreal scale = picture_.scale;
    const qreal top = kPad + static_cast<qreal>(i) * lineSpacing_;
    const int first = qRound(top * scale);
    const int end = std::min(picture_.height, qRound((top + lineSpacing_) * scale));
    // A value is cleared from just before it (its first glyph may reach back a little into
    // the gap after the name).
    const bool xLine = reader_.lines()[i].curve < 0;
    const int left =
        whole || xLine
            ? 0
            : std::max(0, static_cast<int>(std::floor((kPad + nameWidths_[i]) * scale)) - 2);
    return first < end ? QRect(left, first, picture_.image.width() - left, end - first) : QRect();
}

void ChartOverlay::layPicture(qreal scale, int width, int height) {
    const std::vector<CursorReader::Line>& lines = reader_.lines();
    picture_.scale = scale;
    picture_.height = height;
    // Room for values wider than these, so a wider one is drawn in place.
    const int room = width + qRound(4 * lineSpacing_ * scale);
    if (picture_.image.width() < room || picture_.image.height() != height) {
        picture_.image = QImage(room, std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    }
    picture_.image.fill(kBoxFill);
    picture_.curves.clear();
    picture_.values.clear();
    picture_.units.clear();
    QPainter painter(&picture_.image);
    painter.setFont(font_);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        picture_.curves.push_back(lines[i].curve);
        picture_.values.push_back(lines[i].value);
        picture_.units.push_back(lines[i].unit);
        const QRect slot = slotPixels(i, true);
        if (slot.isEmpty()) {
            continue;
        }
        // Each line kept to its own rows, so that drawing one again leaves the others be.
        painter.setClipRect(slot);
        painter.setTransform(QTransform::fromScale(scale, scale));
        drawLine(painter, QPointF(), i, true);
        painter.resetTransform();
    }
    picture_.valid = true;
}

}  // namespace orvr
