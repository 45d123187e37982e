#pragma once

#include <QFont>
#include <QGraphicsObject>
#include <QHash>
#include <QPointer>
#include <QStaticText>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "markers.h"
#include "navigation.h"
#include "readout.h"

namespace orvr {

class ChartTools;

// Drawn over the plot, above the curves: the cursor line with its readout box, the
// marker lines and the marker panel. A mouse move repaints only the strips the cursor
// and its box leave and enter; the chart itself is not rebuilt.
class ChartOverlay : public QGraphicsObject {
    Q_OBJECT
  public:
    // `scale` gives the plot and the ranges as currently drawn.
    ChartOverlay(ChartTools* tools, std::function<PlotScale()> scale,
                 QGraphicsItem* parent = nullptr);

    // The mouse at `at` (chart coordinates), or away from the plot.
    void setCursor(std::optional<QPointF> at);
    std::optional<QPointF> cursor() const { return cursor_; }
    // The plot moved or resized.
    void setPlot(const QRectF& plot);
    // Model or markers changed: readings and panel are read again before the next paint.
    void invalidate();

    // The marker whose line lies within a few pixels of `at`, or -1.
    int markerAt(QPointF at) const;

    // As drawn now (read again first if stale); empty when there is no cursor.
    QStringList readoutLines();
    QRectF readoutRect();
    const MarkerTable& markerTable();
    QRectF markerPanelRect();

    QRectF boundingRect() const override { return plot_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  private:
    void refresh();
    QRectF placeReadout(QSizeF size) const;
    QRectF placePanel(QSizeF size) const;
    QRectF cursorStrip() const;
    void updateCursorParts();
    // A piece of the readout box's text, laid out once: from one mouse move to the next
    // the names stay and most values recur, while laying out a hundred lines anew would
    // cost more than the rest of the move.
    struct TextPiece {
        QStaticText text;
        qreal width = 0;
    };
    const TextPiece& textPiece(const QString& text);
    // A readout line's name and value, each laid out (the name empty for the X line).
    std::array<TextPiece, 2> laidOut(const ReadoutLine& line);

    QPointer<ChartTools> tools_;
    std::function<PlotScale()> scale_;
    QRectF plot_;
    QFont font_;
    std::optional<QPointF> cursor_;
    bool stale_ = true;
    std::vector<ReadoutLine> readout_;
    QHash<QString, TextPiece> pieces_;
    std::vector<std::array<TextPiece, 2>> readoutPieces_;  // readout_'s lines laid out
    QRectF readoutRect_;
    MarkerTable table_;
    std::vector<qreal> columnWidths_;
    QRectF panelRect_;
};

}  // namespace orvr
