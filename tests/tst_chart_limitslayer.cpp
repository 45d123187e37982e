// What the limits layer paints, against the painter drawing the same shapes the plain way:
// the failing stretches set as pixel columns light the pixels a 3-pixel aliased pen lit
// (within a pixel), the band's dashed lines drawn through fewer points light those the
// lines through all points lit (within a pixel), and the kept pictures are drawn again
// after a zoom, a resize and new limits (the same as a fresh layer paints then) but not
// for a picture that draws the same; the badge's kept pixels are those it draws itself.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "chart/curvelayer.h"
#include "chart/limitsband.h"
#include "chart/limitslayer.h"
#include "chart/navigation.h"

using namespace orvr;

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 260;

PlotScale defaultScale() {
    PlotScale s;
    s.plot = QRectF(40.5, 20.25, 350, 200);
    s.x = {10, 90000, true};
    s.y = {40, 100, false};
    s.y2 = {0, 1, false};
    return s;
}

// The layer on a bare scene, as the chart holds it.
struct Rig {
    QGraphicsScene scene;
    QGraphicsRectItem* root = new QGraphicsRectItem(QRectF(0, 0, kWidth, kHeight));
    PlotScale scale = defaultScale();
    std::unique_ptr<LimitsLayer> layer;

    Rig() {
        root->setPen(Qt::NoPen);
        scene.addItem(root);
        scene.setSceneRect(0, 0, kWidth, kHeight);
        layer = std::make_unique<LimitsLayer>(root, [this] { return scale; });
    }
    // The scene on a picture of `ratio` pixels to the point. `replayed`: as the painter
    // draws it itself, recorded on a device that is not raster and played back on this
    // one; played back, the text's edges come out a little differently.
    QImage render(int ratio = 1, bool replayed = false) {
        const QRectF all(0, 0, kWidth, kHeight);
        QImage image(kWidth * ratio, kHeight * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        QPicture recorded;
        if (replayed) {
            QPainter p(&recorded);
            scene.render(&p, all, all);
        }
        QPainter painter(&image);
        if (replayed) {
            recorded.play(&painter);
        } else {
            scene.render(&painter, all, all);
        }
        return image;
    }
    void show(const LimitsPicture& picture) {
        layer->setPicture(std::make_shared<const LimitsPicture>(picture), LimitsLayer::Badge::None,
                          QString());
    }
};

QPointF toPixel(const PlotScale& s, const QPointF& p) {
    return {s.pixelOfX(p.x()), s.pixelOfY(p.y())};
}

using Mask = std::vector<std::vector<bool>>;

Mask maskOf(const QImage& image, const std::function<bool(QRgb)>& lit) {
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    Mask m(static_cast<size_t>(x.height()), std::vector<bool>(static_cast<size_t>(x.width())));
    for (int r = 0; r < x.height(); ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            m[static_cast<size_t>(r)][static_cast<size_t>(c)] = lit(line[c]);
        }
    }
    return m;
}

int count(const Mask& m) {
    int n = 0;
    for (const auto& row : m) {
        for (bool b : row) {
            n += b ? 1 : 0;
        }
    }
    return n;
}

// Pixels of `a` with no pixel of `b` within one pixel.
int unmatched(const Mask& a, const Mask& b) {
    int n = 0;
    const int rows = static_cast<int>(a.size());
    const int cols = static_cast<int>(a.front().size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (!a[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
                continue;
            }
            bool near = false;
            for (int dr = -1; dr <= 1 && !near; ++dr) {
                for (int dc = -1; dc <= 1 && !near; ++dc) {
                    const int rr = r + dr;
                    const int cc = c + dc;
                    near = rr >= 0 && rr < rows && cc >= 0 && cc < cols &&
                           b[static_cast<size_t>(rr)][static_cast<size_t>(cc)];
                }
            }
            n += near ? 0 : 1;
        }
    }
    return n;
}

// A stretch of `n` points from f0 to f1 rising and falling about one and a half times,
// with `noise` from point to point.
std::vector<QPointF> wavy(int n, double f0, double f1, double mid, double swing, double noise = 0) {
    std::vector<QPointF> points;
    for (int i = 0; i < n; ++i) {
        const double f = f0 * std::pow(f1 / f0, static_cast<double>(i) / (n - 1));
        points.emplace_back(f, mid + swing * std::sin(i * 9.0 / n) + noise * std::sin(i * 0.9));
    }
    return points;
}

// The stretches stroked as before, with a 3-pixel aliased pen through the lowest and
// highest point of each column.
Mask stroked(const PlotScale& scale, const LimitsPicture& picture) {
    QImage plain(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::black);
    {
        QPainter p(&plain);
        p.setClipRect(scale.plot);
        QPen pen(QColor::fromRgba(kFailColour), 3);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        for (const LimitsPicture::Stretch& s : picture.failing) {
            QPolygonF line;
            for (const QPointF& q :
                 ReducedCurve(s.points, scale.x, scale.plot.left(), scale.plot.width(), 3)) {
                line << toPixel(scale, q);
            }
            if (line.size() == 1) {
                p.drawPoint(line.front());
            } else {
                p.drawPolyline(line);
            }
        }
    }
    return maskOf(plain, [](QRgb p) { return p == kFailColour; });
}

LimitsPicture bandPicture(double offset) {
    LimitsPicture picture;
    LimitLine upper;
    LimitLine lower;
    for (int k = 0; k < 60; ++k) {
        const double f = 20 * std::pow(1000.0, k / 59.0);
        upper.emplace_back(f, 75 + offset + 12 * std::sin(k * 0.4));
        lower.emplace_back(f, 62 + offset + 10 * std::sin(k * 0.4 + 0.3));
    }
    picture.bands.push_back({1, false, DenseLine(upper), DenseLine(lower)});
    return picture;
}

}  // namespace

class ChartLimitsLayer : public QObject {
    Q_OBJECT
  private slots:
    void stretchesLightThePensPixels();
    void bandLinesLightTheirPixels();
    void keptPicturesFollowChanges();
    void keptBadgeAsDrawn();
    void keptPicturesOnASharperScreen();
};

void ChartLimitsLayer::stretchesLightThePensPixels() {
    Rig rig;
    LimitsPicture picture;
    // Dense and steep, sparse and flat, one point alone, one crossing the plot's top.
    picture.failing.push_back({1, false, wavy(3000, 40, 900, 70, 15)});
    picture.failing.push_back({2, false, wavy(12, 2000, 6000, 50, 2)});
    picture.failing.push_back({3, false, {{20000, 80}}});
    picture.failing.push_back({4, false, wavy(400, 25000, 80000, 95, 12)});
    rig.show(picture);
    const Mask fast = maskOf(rig.render(), [](QRgb p) { return p == kFailColour; });
    const Mask before = stroked(rig.scale, picture);
    QVERIFY2(count(fast) > 1000, qPrintable(QString::number(count(fast))));
    QCOMPARE(unmatched(fast, before), 0);
    QVERIFY(count(fast) > 0.9 * count(before));  // as wide as the pen
    // The pen's mitred tips at the sharp turns the lowest and highest point of each column
    // make, and its square caps along a steep end, reached a pixel or two further.
    QVERIFY2(
        unmatched(before, fast) <= count(before) / 25,
        qPrintable(QStringLiteral("%1 of %2").arg(unmatched(before, fast)).arg(count(before))));

    // Noise from point to point turns the line sharply in every column: the wide pen's
    // mitred tips stuck out up to three pixels past a peak, the columns do not, and light
    // nothing the pen did not.
    picture.failing = {{1, false, wavy(3000, 40, 900, 70, 15, 0.3)}};
    rig.show(picture);
    const Mask noisy = maskOf(rig.render(), [](QRgb p) { return p == kFailColour; });
    const Mask noisyBefore = stroked(rig.scale, picture);
    QCOMPARE(unmatched(noisy, noisyBefore), 0);
    QVERIFY2(count(noisy) > 0.7 * count(noisyBefore),
             qPrintable(QStringLiteral("%1 of %2").arg(count(noisy)).arg(count(noisyBefore))));
}

void ChartLimitsLayer::bandLinesLightTheirPixels() {
    Rig rig;
    const LimitsPicture picture = bandPicture(0);
    rig.show(picture);
    // Over black the dashed lines are far brighter than the light fill.
    const Mask fast = maskOf(rig.render(), [](QRgb p) { return qBlue(p) > 150; });

    // The lines through all their points, dashed as before and solid.
    auto plain = [&](Qt::PenStyle style) {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setClipRect(rig.scale.plot);
        QPen pen(Qt::white, 1, style);
        pen.setCosmetic(true);
        p.setPen(pen);
        for (const auto* line : {&picture.bands[0].upper, &picture.bands[0].lower}) {
            QPolygonF all;
            for (const QPointF& q : *line) {
                all << toPixel(rig.scale, q);
            }
            p.drawPolyline(all);
        }
        p.end();
        return maskOf(image, [](QRgb c) { return qBlue(c) > 150; });
    };
    const Mask all = plain(Qt::DashLine);
    QVERIFY2(count(all) > 300, qPrintable(QString::number(count(all))));
    QVERIFY(count(fast) < 0.8 * count(plain(Qt::SolidLine)));  // dashes, not whole lines
    const int off = unmatched(fast, all) + unmatched(all, fast);
    QVERIFY2(off <= count(all) / 50, qPrintable(QString::number(off)));
}

void ChartLimitsLayer::keptPicturesFollowChanges() {
    Rig rig;
    LimitsPicture picture = bandPicture(0);
    picture.failing.push_back({1, false, wavy(500, 100, 700, 70, 10)});
    rig.show(picture);
    const QImage first = rig.render();
    QCOMPARE(rig.render(), first);  // kept: painted again the same

    // A picture that draws the same (a readout judged again) keeps what was drawn.
    rig.show(picture);
    QCOMPARE(rig.render(), first);

    // Each change against a fresh layer's painting of the same state.
    auto fresh = [&] {
        Rig other;
        other.scale = rig.scale;
        other.layer->setPlot(rig.scale.plot);
        other.show(picture);
        return other.render();
    };
    rig.scale.x = {100, 20000, true};  // a zoom
    const QImage zoomed = rig.render();
    QVERIFY(zoomed != first);
    QCOMPARE(zoomed, fresh());

    rig.scale.plot = QRectF(60, 30, 300, 150);  // the plot resized
    rig.layer->setPlot(rig.scale.plot);
    const QImage resized = rig.render();
    QVERIFY(resized != zoomed);
    QCOMPARE(resized, fresh());

    picture = bandPicture(6);  // new limits, no failing stretch
    rig.show(picture);
    const QImage moved = rig.render();
    QVERIFY(moved != resized);
    QCOMPARE(moved, fresh());
    QCOMPARE(count(maskOf(moved, [](QRgb p) { return p == kFailColour; })), 0);
}

void ChartLimitsLayer::keptBadgeAsDrawn() {
    Rig rig;
    // The window's backing store: the chart painted at an offset into a larger picture.
    auto offset = [&rig] {
        QImage image(kWidth + 37, kHeight + 23, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.translate(37, 23);
        rig.scene.render(&p, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
        p.end();
        return image.copy(37, 23, kWidth, kHeight);
    };
    auto coloured = [](const QImage& image, QRgb colour) {
        return count(maskOf(image, [colour](QRgb p) { return p == colour; }));
    };
    const auto drawn = [&rig] { return rig.render(1, true); };
    // The box's and the text's pixels, each within a pixel of the other picture's.
    auto alike = [](const QImage& a, const QImage& b) {
        for (const auto& lit : std::vector<std::function<bool(QRgb)>>{
                 [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 60; },
                 [](QRgb p) { return qGreen(p) > 150 && qRed(p) < 60; },
                 [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }}) {
            const Mask m = maskOf(a, lit);
            const Mask n = maskOf(b, lit);
            if (unmatched(m, n) != 0 || unmatched(n, m) != 0) {
                return false;
            }
        }
        return true;
    };
    constexpr QRgb kFail = 0xFFB0141E;
    constexpr QRgb kPass = 0xFF1B7F3B;
    rig.layer->setPicture(std::make_shared<const LimitsPicture>(), LimitsLayer::Badge::Fail,
                          QStringLiteral("FAIL Ch1 4.2 kHz +1.3 dB"));
    const QImage fail = rig.render();
    QVERIFY(coloured(fail, kFail) > 200);
    QVERIFY(alike(fail, drawn()));
    QCOMPARE(rig.render(), fail);
    QCOMPARE(offset(), fail);
    QVERIFY(alike(rig.render(2), rig.render(2, true)));  // two pixels to the point

    // A new verdict (of the same width too) and a moved plot are drawn anew, not the pixels
    // kept before.
    rig.layer->setPicture(std::make_shared<const LimitsPicture>(), LimitsLayer::Badge::Fail,
                          QStringLiteral("FAIL Ch2 4.2 kHz +1.3 dB"));
    const QImage second = rig.render();
    QVERIFY(second != fail);
    QVERIFY(alike(second, drawn()));
    rig.layer->setPicture(std::make_shared<const LimitsPicture>(), LimitsLayer::Badge::Pass,
                          QStringLiteral("PASS"));
    const QImage pass = rig.render();
    QCOMPARE(coloured(pass, kFail), 0);
    QVERIFY(coloured(pass, kPass) > 100);
    QVERIFY(alike(pass, drawn()));
    rig.scale.plot = QRectF(20, 40, 300, 150);
    rig.layer->setPlot(rig.scale.plot);
    const QImage moved = rig.render();
    QVERIFY(moved != pass);
    QVERIFY(alike(moved, drawn()));
}

// A screen of two pixels to the point: band and stretches within a pixel of the painter's
// own drawing, not scaled twice.
void ChartLimitsLayer::keptPicturesOnASharperScreen() {
    Rig rig;
    LimitsPicture picture = bandPicture(0);
    picture.failing.push_back({1, false, wavy(500, 100, 700, 70, 10)});
    rig.show(picture);
    const QImage kept = rig.render(2);
    const QImage drawn = rig.render(2, true);
    const auto failing = [](QRgb p) { return p == kFailColour; };
    const auto band = [](QRgb p) { return qBlue(p) > 30 && qRed(p) < qBlue(p); };
    for (const auto& lit : {std::function<bool(QRgb)>(failing), std::function<bool(QRgb)>(band)}) {
        const Mask a = maskOf(kept, lit);
        const Mask b = maskOf(drawn, lit);
        QVERIFY(count(b) > 1000);
        QCOMPARE(unmatched(a, b), 0);
        QCOMPARE(unmatched(b, a), 0);
    }
}

QTEST_MAIN(ChartLimitsLayer)
#include "tst_chart_limitslayer.moc"
