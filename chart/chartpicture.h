#pragma once

#include <QImage>
#include <QString>

namespace orvr {

class ChartView;

// The chart as the "Copy" picture shows it, at `scale` times its size on screen (the
// same drawing, more pixels).
QImage ChartImage(ChartView& view, int scale);

// The chart as the "Copy" picture shows it, as an SVG drawing of its size on screen.
QByteArray ChartSvg(ChartView& view);

// PNG bytes of an image.
QByteArray PngBytes(const QImage& image);

}  // namespace orvr
