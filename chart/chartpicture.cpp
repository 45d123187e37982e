#include "chart/chartpicture.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include "chart/chartview.h"

namespace orvr {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF212121);

}  // namespace

QImage ChartImage(ChartView& view, int scale) {
    // Lays the view out and brings the drawn series up to date, as for "Copy".
    QPixmap base = view.renderPicture();
    if (scale <= 1) {
        return base.toImage();
    }
    QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(kBackground);
    QPainter painter(&image);
    view.QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    image.setDevicePixelRatio(1);
    return image;
}

QByteArray ChartSvg(ChartView& view) {
    view.renderPicture();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(view.size());
    svg.setViewBox(QRect(QPoint(), view.size()));
    // The size is written in millimetres: at the 96 dpi of CSS, which browsers and drawing
    // programs take, it is the chart's size in pixels.
    svg.setResolution(96);
    svg.setTitle(QStringLiteral("Rivezorud"));
    QPainter painter(&svg);
    painter.fillRect(QRect(QPoint(), view.size()), kBackground);
    view.QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return buffer.data();
}

QByteArray PngBytes(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

}  // namespace orvr
