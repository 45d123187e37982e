#include "chart/chartpicture.h"

#include <QBuffer>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cmath>

#include "chart/chartview.h"

namespace orvr {

namespace {

constexpr QRgb kScreenBackground = 0xFF212121;
constexpr QRgb kPaper = 0xFFFFFFFF;
const QColor kBackground = QColor::fromRgba(kScreenBackground);
// What text needs against its background; lines stand out at less, but the marker
// panel writes its headings in the curves' colours.
constexpr double kTextContrast = 4.5;
// Chroma (highest minus lowest channel, 0..1) up to the first is grey ink, which turns
// over; from the second on a colour, which keeps its hue; a smooth step in between, so
// that smoothed edges do not jump.
constexpr double kGreyChroma = 0.06;
constexpr double kColourChroma = 0.16;

// A colour as encoded values, 0..1.
using Rgb = std::array<double, 3>;

Rgb Components(QRgb c) {
    return {qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0};
}

double Linear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double Encoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

QRgb Rounded(const Rgb& c) {
    auto byte = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); };
    return qRgb(byte(c[0]), byte(c[1]), byte(c[2]));
}

double Luminance(const Rgb& c) {
    return 0.2126 * Linear(c[0]) + 0.7152 * Linear(c[1]) + 0.0722 * Linear(c[2]);
}

double Contrast(double luminanceA, double luminanceB) {
    return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

// Scaling the linear light keeps hue and saturation and scales the luminance.
Rgb Darkened(const Rgb& c, double factor) {
    return {Encoded(Linear(c[0]) * factor), Encoded(Linear(c[1]) * factor),
            Encoded(Linear(c[2]) * factor)};
}

// Darkened as far as needed to stand out on white by `need`.
Rgb Legible(const Rgb& c, double need) {
    const double most = 1.05 / need - 0.05;
    const double y = Luminance(c);
    return y > most ? Darkened(c, most / y) : c;
}

// An ink at full strength: white ink turns black, a colour keeps its hue and is darkened
// as far as it stood out on the screen's background, at most to what text needs.
Rgb PrintInk(const Rgb& ink) {
    const auto [lo, hi] = std::minmax_element(ink.begin(), ink.end());
    const double lightness = (*lo + *hi) / 2;
    const double t =
        std::clamp((*hi - *lo - kGreyChroma) / (kColourChroma - kGreyChroma), 0.0, 1.0);
    const double colourWeight = t * t * (3 - 2 * t);
    Rgb out{};
    for (std::size_t i = 0; i < ink.size(); ++i) {
        const double grey = std::clamp(1 - lightness + ink[i] - lightness, 0.0, 1.0);
        out[i] = (1 - colourWeight) * grey + colourWeight * ink[i];
    }
    const double onScreen = Contrast(Luminance(ink), Luminance(Components(kScreenBackground)));
    return Legible(out, std::min(kTextContrast, onScreen));
}

QImage OnPaper(const QImage& screen) {
    QImage image = screen.convertToFormat(QImage::Format_RGB32);
    // A chart has few colours but many pixels of each.
    QHash<QRgb, QRgb> turned;
    for (int row = 0; row < image.height(); ++row) {
        auto* p = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < image.width(); ++col) {
            auto it = turned.constFind(p[col]);
            if (it == turned.constEnd()) {
                it = turned.insert(p[col], PrintColour(p[col]));
            }
            p[col] = *it;
        }
    }
    return image;
}

// The generator writes every colour as a fill or stroke attribute "#rrggbb", its alpha
// as a separate opacity, which stays.
QByteArray OnPaperSvg(const QByteArray& svg) {
    static const QRegularExpression colour(
        QStringLiteral("\\b(fill|stroke|stop-color)=\"#([0-9a-fA-F]{6})\""));
    const QString text = QString::fromUtf8(svg);
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (auto it = colour.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(done, m.capturedStart() - done);
        const QRgb turned = PrintColour(0xFF000000u | m.captured(2).toUInt(nullptr, 16));
        out += m.captured(1) + QStringLiteral("=\"") +
               QColor::fromRgb(turned).name(QColor::HexRgb) + QLatin1Char('"');
        done = m.capturedEnd();
    }
    out += QStringView(text).mid(done);
    return out.toUtf8();
}

}  // namespace

QImage ChartImage(ChartView& view, int scale, PictureLook look) {
    // Lays the view out and brings the drawn series up to date, as for "Copy".
    QPixmap base = view.renderPicture();
    QImage image;
    if (scale <= 1) {
        image = base.toImage();
    } else {
        image = QImage(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(kBackground);
        QPainter painter(&image);
        view.QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        image.setDevicePixelRatio(1);
    }
    // The screen's pixels recoloured, so the lines stay where and as sharp as they are.
    return look == PictureLook::Print ? OnPaper(image) : image;
}

QByteArray ChartSvg(ChartView& view, PictureLook look) {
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
    return look == PictureLook::Print ? OnPaperSvg(buffer.data()) : buffer.data();
}

QByteArray PngBytes(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

double ContrastRatio(QRgb a, QRgb b) {
    return Contrast(Luminance(Components(a)), Luminance(Components(b)));
}

QRgb PrintColour(QRgb screen) {
    // Read as an ink laid over the screen's background with some coverage, the most that
    // ink could be (one channel at full strength), and laid over white with the same: a
    // smoothed edge of a coloured text then fades into the paper as it faded into the
    // background, instead of darkening around it. A grey is white ink: it turns over.
    const Rgb c = Components(screen);
    const double background = qRed(kScreenBackground) / 255.0;
    const double coverage = (*std::max_element(c.begin(), c.end()) - background) / (1 - background);
    Rgb out{1, 1, 1};
    if (coverage > 0) {
        Rgb ink{};
        for (std::size_t i = 0; i < c.size(); ++i) {
            ink[i] = std::clamp(background + (c[i] - background) / coverage, 0.0, 1.0);
        }
        const Rgb printed = PrintInk(ink);
        for (std::size_t i = 0; i < c.size(); ++i) {
            out[i] = coverage * printed[i] + (1 - coverage);
        }
    }
    // At least as legible on white as it was on the background, up to what text needs;
    // checked on the bytes written, which rounding may have made lighter.
    const double need = std::min(kTextContrast, ContrastRatio(screen, kScreenBackground));
    out = Legible(out, need);
    QRgb result = Rounded(out);
    for (double k = 0.99; ContrastRatio(result, kPaper) < need && k > 0.5; k -= 0.01) {
        result = Rounded(Darkened(out, k));
    }
    return (result & 0x00FFFFFFu) | (screen & 0xFF000000u);
}

}  // namespace orvr
