#pragma once

#include <QFont>
#include <QGraphicsObject>
#include <QImage>
#include <QPointer>
#include <QStaticText>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <unordered_map>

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
    // The curves changed: as invalidate(), but repainted only while something is drawn.
    void curvesChanged();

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
    // A line's name with the gap after it, laid out once per set of curves.
    const TextPiece& namePiece(const CursorReader::Line& line);
    // What follows a curve's number, laid out once per set of curves.
    const TextPiece& unitPiece(const CursorReader::Line& line);
    // The readout box's fill and texts as last drawn for a raster device. From move to
    // move the names stay and only the values that changed are drawn again; a paint copies
    // it in one piece. Filling a translucent box of a hundred lines, which the raster
    // engine hands row by row to its thread pool, and drawing every text again cost more
    // than the rest of the move.
    struct BoxPicture {
        QImage image;  // device pixels, wider than the box for values to come
        qreal scale = 0;
        QRectF box;               // the box it draws, on whole device pixels
        int width = 0;            // device columns of the box now
        int height = 0;           // device rows of the box drawn: the part inside the plot
        std::vector<int> curves;  // per line, the curve whose name it shows
        std::vector<QString> values;
        std::vector<QString> units;
        bool valid = false;
    };
    // The marker panel as drawn for a raster device, laid out again when what it lists
    // changes: drawing a hundred rows of texts at each move it is touched by the
    // cursor's repaint cost several milliseconds.
    struct PanelPicture {
        QImage image;  // the part inside the plot
        qreal scale = 0;
        QRectF box;  // on whole device pixels
        bool valid = false;
    };
    bool preparePanelPicture(const QTransform& device);
    // The panel's rows, the panel's corner at `corner`.
    void drawPanel(QPainter& painter, QPointF corner) const;
    // Brings the picture up to the current readout; false where it cannot stand for the
    // box (a device transform other than an upright scale).
    bool preparePicture(const QTransform& device);
    void layPicture(qreal scale, int width, int height);
    // A line's device rows in the picture, from where its value begins (or whole).
    QRect slotPixels(std::size_t line, bool whole = false) const;
    qreal slotTop(std::size_t line) const;
    // Line `i` of the box whose corner is at `corner`.
    void drawLine(QPainter& painter, QPointF corner, std::size_t i, bool nameToo = true);

    QPointer<ChartTools> tools_;
    std::function<PlotScale()> scale_;
    QRectF plot_;
    QFont font_;
    std::optional<QPointF> cursor_;
    bool stale_ = true;
    CursorReader reader_;
    bool readoutShown_ = false;  // reader_'s lines are the box's: there is a cursor
    struct TextHash {
        std::size_t operator()(const QString& text) const;
    };
    std::unordered_map<QString, TextPiece, TextHash> pieces_;
    std::vector<std::optional<TextPiece>> names_;  // per shown curve
    std::vector<std::optional<TextPiece>> units_;  // per shown curve
    std::vector<qreal> nameWidths_;                // per line, the name with its gap
    std::vector<TextPiece> valuePieces_;           // per line, its number
    std::vector<TextPiece> unitPieces_;            // per line, what follows it
    qreal lineSpacing_ = 0;
    qreal textHeight_ = 0;
    QRectF readoutRect_;
    BoxPicture picture_;
    PanelPicture panelPicture_;
    MarkerTable table_;
    std::vector<qreal> columnWidths_;
    QRectF panelRect_;
};

}  // namespace orvr
