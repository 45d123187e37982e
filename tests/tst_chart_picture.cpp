// The chart's pictures for print: the colour rule and the pictures drawn with it.
#include <QColor>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtTest>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "chart/chartmodel.h"
#include "chart/chartpicture.h"
#include "chart/charttools.h"
#include "chart/chartview.h"

using namespace orvr;

namespace {

constexpr QRgb kScreenBackground = 0xFF212121;
constexpr QRgb kWhite = 0xFFFFFFFF;
// The channels' colours on screen, channel 1 to 6.
constexpr QRgb kChannelColours[] = {0xFFFEAEAA, 0xFFBBFFA4, 0xFF067BEE,
                                    0xFF09FC6E, 0xFFFC6262, 0xFFE7F79B};
// What a line needs to stand out on white.
constexpr double kLineContrast = 3;

double Chroma(QRgb c) {
    return (std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)})) /
           255.0;
}

// An SVG drawing rendered at `size`.
QImage Drawn(const QByteArray& svg, QSize size) {
    QSvgRenderer renderer(svg);
    QImage drawn(size, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    QPainter painter(&drawn);
    renderer.render(&painter);
    return drawn;
}

// Mean difference per colour channel, 0..255, of two pictures of one size, each taken
// down to a quarter first: the curves' pixel columns against smoothed polylines differ
// pixel by pixel, a missing or wrongly coloured curve or caption does not.
double MeanDifference(const QImage& a, const QImage& b) {
    const QSize quarter = a.size() / 4;
    const QImage x = a.scaled(quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < quarter.height(); ++row) {
        for (int col = 0; col < quarter.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * quarter.width() * quarter.height());
}

// Six noisy curves over 10 Hz .. 100 kHz, 15 dB apart, in a shown 900 x 500 view.
struct Rig {
    ChartModel model;
    std::unique_ptr<ChartView> view;
    Rig() {
        QRandomGenerator random(7);
        for (int ch = 0; ch < kSeriesCount; ++ch) {
            std::vector<QPointF> points;
            for (int i = 0; i < 2000; ++i) {
                points.emplace_back(std::pow(10.0, 1 + 4.0 * i / 1999),
                                    40 + 15 * ch + random.bounded(6.0));
            }
            model.addPoints(ch, points);
        }
        view = std::make_unique<ChartView>(&model);
        view->resize(900, 500);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->sync();
    }
};

}  // namespace

class TstChartPicture : public QObject {
    Q_OBJECT
  private slots:
    void printColourRule_data();
    void printColourRule();
    void everyColourAsLegibleOnWhiteAsOnScreen();
    void printPictureOfSixCurves();
    void printSvg();
};

void TstChartPicture::printColourRule_data() {
    QTest::addColumn<QRgb>("screen");
    QTest::addColumn<double>("lowestContrast");  // of the print colour on white
    QTest::addColumn<bool>("keepsHue");
    QTest::newRow("background") << kScreenBackground << 1.0 << false;
    QTest::newRow("white text") << QRgb(0xFFF9F9F9) << 15.0 << false;
    QTest::newRow("grey grid") << QRgb(0xFFC0C0C0) << 4.5 << false;
    // The channels' colours: the pale ones darkened as far as text needs, the blue as far
    // as it stood out on the screen.
    QTest::newRow("channel 1 pink") << kChannelColours[0] << 4.5 << true;
    QTest::newRow("channel 2 pale green") << kChannelColours[1] << 4.5 << true;
    QTest::newRow("channel 3 blue") << kChannelColours[2] << 3.9 << true;
    QTest::newRow("channel 4 green") << kChannelColours[3] << 4.5 << true;
    QTest::newRow("channel 5 red") << kChannelColours[4] << 4.5 << true;
    QTest::newRow("channel 6 pale yellow") << kChannelColours[5] << 4.5 << true;
    QTest::newRow("half-transparent white") << QRgb(0x80FFFFFF) << 15.0 << false;
}

void TstChartPicture::printColourRule() {
    QFETCH(QRgb, screen);
    QFETCH(double, lowestContrast);
    QFETCH(bool, keepsHue);
    const QRgb print = PrintColour(screen);
    QCOMPARE(qAlpha(print), qAlpha(screen));
    QVERIFY2(ContrastRatio(print, kWhite) >= lowestContrast,
             qPrintable(QColor::fromRgb(print).name()));
    if (screen == kScreenBackground) {
        QCOMPARE(print, kWhite);
    }
    if (keepsHue) {
        const double hueShift =
            std::abs(QColor::fromRgb(print).hueF() - QColor::fromRgb(screen).hueF()) * 360;
        QVERIFY2(std::min(hueShift, 360 - hueShift) < 4, qPrintable(QString::number(hueShift)));
    }
}

void TstChartPicture::everyColourAsLegibleOnWhiteAsOnScreen() {
    // Every colour stands out on white at least as well as it did on the screen's
    // background (up to what text needs), and a colour keeps its hue within a few degrees.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                const QRgb screen = qRgb(r, g, b);
                const QRgb print = PrintColour(screen);
                const double need = std::min(4.5, ContrastRatio(screen, kScreenBackground));
                QVERIFY2(ContrastRatio(print, kWhite) >= need,
                         qPrintable(QColor::fromRgb(screen).name() + QStringLiteral(" -> ") +
                                    QColor::fromRgb(print).name()));
                // Colours one could see on the screen; a faint one is a trace of a hue.
                if (Chroma(screen) >= 0.16 && need >= kLineContrast) {
                    const double shift =
                        std::abs(QColor::fromRgb(print).hueF() - QColor::fromRgb(screen).hueF()) *
                        360;
                    QVERIFY2(std::min(shift, 360 - shift) < 12,
                             qPrintable(QColor::fromRgb(screen).name() + QStringLiteral(" -> ") +
                                        QColor::fromRgb(print).name()));
                }
            }
        }
    }
}

void TstChartPicture::printPictureOfSixCurves() {
    Rig rig;
    rig.view->tools()->pin(1000);
    const QImage screen = ChartImage(*rig.view, 1).convertToFormat(QImage::Format_RGB32);
    const QImage print =
        ChartImage(*rig.view, 1, PictureLook::Print).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(print.size(), screen.size());

    int white = 0;
    for (int y = 0; y < print.height(); ++y) {
        for (int x = 0; x < print.width(); ++x) {
            white += print.pixel(x, y) == kWhite ? 1 : 0;
        }
    }
    QCOMPARE(print.pixel(0, 0), kWhite);
    QCOMPARE(print.pixel(print.width() - 1, print.height() - 1), kWhite);
    QVERIFY2(white > print.width() * print.height() / 2, qPrintable(QString::number(white)));

    // Each curve lies in a band of its own: its commonest colour there is the curve's.
    const PlotScale scale = rig.view->plotScale();
    std::set<QRgb> curveColours;
    for (int ch = 0; ch < kSeriesCount; ++ch) {
        std::map<QRgb, int> count;
        const int top = static_cast<int>(scale.pixelOfY(40 + 15 * ch + 6));
        const int bottom = static_cast<int>(scale.pixelOfY(40 + 15 * ch));
        for (int y = top; y <= bottom; ++y) {
            for (int x = static_cast<int>(scale.plot.left()) + 2; x < scale.plot.right() - 2; ++x) {
                const QRgb p = print.pixel(x, y);
                if (Chroma(p) >= 0.1) {
                    ++count[p];
                }
            }
        }
        const auto commonest =
            std::max_element(count.begin(), count.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        QVERIFY(commonest != count.end());
        const QRgb curve = commonest->first;
        QVERIFY2(commonest->second > 200, qPrintable(QString::number(commonest->second)));
        QVERIFY2(ContrastRatio(curve, kWhite) >= kLineContrast,
                 qPrintable(QColor::fromRgb(curve).name()));
        const double hueShift =
            std::abs(QColor::fromRgb(curve).hueF() - QColor::fromRgb(kChannelColours[ch]).hueF()) *
            360;
        QVERIFY2(std::min(hueShift, 360 - hueShift) < 6, qPrintable(QString::number(hueShift)));
        curveColours.insert(curve);
    }
    QCOMPARE(curveColours.size(), std::size_t(6));

    // The texts, axes, grid and the marker's line: where the screen has light grey ink, the
    // print has dark ink, give or take the pixel by which the two drawings may place it.
    int ink = 0;
    int dark = 0;
    for (int y = 1; y < screen.height() - 1; ++y) {
        for (int x = 1; x < screen.width() - 1; ++x) {
            const QRgb s = screen.pixel(x, y);
            if (Chroma(s) < 0.06 && qGray(s) > 0xE0) {
                ++ink;
                double best = 1;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        best = std::max(best, ContrastRatio(print.pixel(x + dx, y + dy), kWhite));
                    }
                }
                dark += best >= 7 ? 1 : 0;
            }
        }
    }
    QVERIFY2(ink > 2000 && dark > ink * 0.98,
             qPrintable(QStringLiteral("%1 of %2").arg(dark).arg(ink)));

    // The screen picture ("Copy") keeps its look.
    QCOMPARE(ChartImage(*rig.view, 1).convertToFormat(QImage::Format_RGB32), screen);
}

void TstChartPicture::printSvg() {
    Rig rig;
    rig.view->tools()->pin(1000);
    rig.view->tools()->pin(20000);
    const QByteArray svg = ChartSvg(*rig.view, PictureLook::Print);
    const QString text = QString::fromUtf8(svg);
    // Every colour written: none of the screen's background or its pale channel colours.
    static const QRegularExpression colour(QStringLiteral("(fill|stroke)=\"(#[0-9a-f]{6})\""));
    std::set<QString> colours;
    for (auto it = colour.globalMatch(text); it.hasNext();) {
        colours.insert(it.next().captured(2));
    }
    QVERIFY(colours.count(QStringLiteral("#ffffff")) == 1);
    QVERIFY(colours.count(QStringLiteral("#212121")) == 0);
    for (QRgb pale : {kChannelColours[0], kChannelColours[1], kChannelColours[5]}) {
        QVERIFY(colours.count(QColor::fromRgb(pale).name()) == 0);
    }
    // The curves are polylines, each in a colour that stands out on white.
    static const QRegularExpression polyline(
        QStringLiteral("<g [^>]*stroke=\"(#[0-9a-f]{6})\"[^>]*>\\s*<polyline"));
    std::set<QString> curveColours;
    for (auto it = polyline.globalMatch(text); it.hasNext();) {
        const QString c = it.next().captured(1);
        // Grid and ticks are polylines too, in greys.
        if (Chroma(QColor(c).rgb()) >= 0.06) {
            curveColours.insert(c);
        }
    }
    QCOMPARE(curveColours.size(), std::size_t(6));
    for (const QString& c : curveColours) {
        QVERIFY2(ContrastRatio(QColor(c).rgb(), kWhite) >= kLineContrast, qPrintable(c));
    }
    // Drawn, it is the print PNG, as the screen's SVG is the screen's PNG.
    const QImage print = ChartImage(*rig.view, 1, PictureLook::Print);
    const double printDifference = MeanDifference(Drawn(svg, print.size()), print);
    const double screenDifference =
        MeanDifference(Drawn(ChartSvg(*rig.view), print.size()), ChartImage(*rig.view, 1));
    QVERIFY2(printDifference < screenDifference * 1.5 + 0.5,
             qPrintable(QStringLiteral("%1 %2").arg(printDifference).arg(screenDifference)));
}

QTEST_MAIN(TstChartPicture)
#include "tst_chart_picture.moc"
