#pragma once

#include <QImage>
#include <QRgb>
#include <QString>

namespace orvr {

class ChartView;

// The screen look is the chart as "Copy" shows it; the print look is the same drawing on
// white paper, every colour turned by PrintColour.
enum class PictureLook { Screen, Print };

// The chart at `scale` times its size on screen (the same drawing, more pixels).
QImage ChartImage(ChartView& view, int scale, PictureLook look = PictureLook::Screen);

// The chart as an SVG drawing of its size on screen.
QByteArray ChartSvg(ChartView& view, PictureLook look = PictureLook::Screen);

// PNG bytes of an image.
QByteArray PngBytes(const QImage& image);

// The print look's colour for a colour of the dark screen look, alpha kept. Greys turn
// over, so that the screen's background becomes white and its white ink black; colours
// keep their hue and are darkened where needed, so that on white each stands out at
// least as well as it did on the screen's background, up to the contrast ratio of 4.5
// that text needs.
QRgb PrintColour(QRgb screen);

// The contrast ratio of two colours as the accessibility guidelines define it, from 1
// (the same luminance) to 21 (black on white); alpha is not looked at.
double ContrastRatio(QRgb a, QRgb b);

}  // namespace orvr
