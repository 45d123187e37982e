// Curves with the same X find where a frame's bin edges fall among their points once for
// all: against the plain walk over every point of each curve.
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

#include "chart/curvelayer.h"
#include "chart/envelope.h"

using namespace orvr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `count` log-spaced X from 10 to 100000 with uneven gaps and repeats, and for each seed
// its own noisy Y on them.
std::vector<double> Frequencies(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> steps;
    double s = 0;
    for (int i = 0; i < count; ++i) {
        const double u = unit(random);
        s += u < 0.05 ? 30 * unit(random) : u < 0.1 ? 0 : unit(random);
        steps.push_back(s);
    }
    std::vector<double> xs;
    for (double step : steps) {
        xs.push_back(10 * std::pow(10000.0, step / steps.back()));
    }
    return xs;
}

std::vector<QPointF> On(const std::vector<double>& xs, unsigned seed, double level) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        points.emplace_back(xs[i],
                            level + 25 * std::sin(0.01 * double(i) * seed) + 15 * unit(random));
    }
    return points;
}

bool SameSpans(const std::vector<ColumnSpan>& a, const std::vector<ColumnSpan>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](ColumnSpan p, ColumnSpan q) {
        return p.top == q.top && p.bottom == q.bottom;
    });
}

}  // namespace

class ChartCrossingsTest : public QObject {
    Q_OBJECT
  private slots:
    void sameXSameGrid();
    void sharedCrossingsMatchScan();
    void layerWithSharedXMatchesPlainWalk();
};

// Only the drawable X, bit for bit, make a grid: a Y that is not finite drops its point.
void ChartCrossingsTest::sameXSameGrid() {
    const std::vector<double> xs = Frequencies(3000, 1);
    const std::vector<QPointF> a = On(xs, 2, 0);
    const std::vector<QPointF> b = On(xs, 3, 10);
    std::vector<QPointF> nudged = b;
    nudged[1500].setX(std::nextafter(nudged[1500].x(), 1e9));
    std::vector<QPointF> holed = b;
    holed[700].setY(kNaN);
    std::vector<QPointF> holedToo = a;
    holedToo[700].setY(kNaN);

    const CurveEnvelope ea(a), eb(b), enudged(nudged), eholed(holed), eholedToo(holedToo);
    QVERIFY(ea.grid() != nullptr);
    QCOMPARE(eb.grid(), ea.grid());
    QVERIFY(enudged.grid() != ea.grid());
    QVERIFY(eholed.grid() != ea.grid());
    QCOMPARE(eholedToo.grid(), eholed.grid());
    // X at or below 0: no grid to share.
    std::vector<QPointF> atZero = a;
    atZero[0].setX(0);
    QCOMPARE(CurveEnvelope(atZero).grid(), nullptr);
}

// Crossings found by one curve serve every curve of its grid; those of another grid or
// other edges are not taken.
void ChartCrossingsTest::sharedCrossingsMatchScan() {
    const std::vector<double> xs = Frequencies(20000, 4);
    std::vector<std::vector<QPointF>> curves;
    for (unsigned k = 0; k < 4; ++k) {
        curves.push_back(On(xs, 10 + k, -30 + 20.0 * k));
    }
    for (std::size_t i = 5; i < xs.size(); i += 97) {
        curves[3][i].setY(kNaN);  // a grid of its own
    }
    std::vector<std::unique_ptr<CurveEnvelope>> envelopes;
    for (const auto& c : curves) {
        envelopes.push_back(std::make_unique<CurveEnvelope>(c));
    }
    const AxisScale y{-60, 60, false};
    struct Case {
        AxisScale x;
        QRectF plot;
    };
    const std::vector<Case> cases{
        {{10, 100000, true}, QRectF(40.5, 8.25, 613.75, 301.5)},
        {{300, 3000, true}, QRectF(81, 16.5, 1227.5, 603)},
        {{1000, 1010, true}, QRectF(0, 0, 500, 300)},  // a few points in the plot
        {{1, 1e7, true}, QRectF(10, 10, 2000, 500)},   // the curves within few columns
        {{0, 50000, false}, QRectF(40.5, 8.25, 613.75, 301.5)},
    };
    for (const Case& c : cases) {
        for (int pen = 1; pen <= 2; ++pen) {
            const int first = static_cast<int>(c.plot.left()) - 1;
            const int columns = static_cast<int>(c.plot.width()) + 3;
            const std::vector<double> edges = ColumnEdges(c.x, c.plot, pen, first, columns);
            // Another range over the same columns: as many edges, elsewhere.
            const AxisScale shifted{c.x.lo * 1.5 + 1, c.x.hi * 1.5, c.x.log};
            const std::vector<double> otherEdges =
                ColumnEdges(shifted, c.plot, pen, first, columns);
            ColumnEdges(c.x, c.plot, 3 - pen, first, columns);
            const auto crossings =
                ColumnCrossings(curves[0], c.x, c.plot, pen, first, columns, edges, *envelopes[0]);
            QVERIFY(crossings != nullptr);
            for (std::size_t k = 0; k < curves.size(); ++k) {
                const auto plain = CurveColumns(curves[k], c.x, y, c.plot, pen, first, columns);
                const auto shared = CurveColumns(curves[k], c.x, y, c.plot, pen, first, columns,
                                                 &edges, envelopes[k].get(), crossings.get());
                QVERIFY2(SameSpans(plain, shared),
                         qPrintable(QStringLiteral("curve %1, pen %2, %3..%4")
                                        .arg(k)
                                        .arg(pen)
                                        .arg(c.x.lo)
                                        .arg(c.x.hi)));
                // Handed with edges they were not made for, they are found anew.
                const auto mismatched =
                    CurveColumns(curves[k], shifted, y, c.plot, pen, first, columns, &otherEdges,
                                 envelopes[k].get(), crossings.get());
                QVERIFY(SameSpans(CurveColumns(curves[k], shifted, y, c.plot, pen, first, columns),
                                  mismatched));
            }
        }
    }
}

// The layer groups curves by grid and pen: thick and thin ones on the same X, curves of
// other X between them and one on the second axis, against the same curves walked point
// by point (no envelopes), in strips not a whole number wide.
void ChartCrossingsTest::layerWithSharedXMatchesPlainWalk() {
    const std::vector<double> xs = Frequencies(6000, 5);
    const std::vector<double> others = Frequencies(5000, 6);
    std::vector<std::vector<QPointF>> points;
    for (unsigned k = 0; k < 10; ++k) {
        points.push_back(On(k % 3 == 2 ? others : xs, 20 + k, -40 + 9.0 * k));
    }
    const PlotScale scale{
        QRectF(10.5, 5, 1001.25, 400), {20, 50000, true}, {-60, 60, false}, {-30, 90, false}};
    const std::vector<CurveLayer::Rule> rules{{QLineF(10.5, 200, 1011, 200), 0x80808080u},
                                              {QLineF(500, 5, 500, 405), 0xFF203040u}};
    auto picture = [&](bool envelopes) {
        std::vector<CurveLayer::Curve> curves;
        for (std::size_t k = 0; k < points.size(); ++k) {
            curves.push_back(
                {&points[k], qRgb(25 * int(k), 200 - 15 * int(k), 90), k % 4 == 0 ? 2.0 : 1.0,
                 k == 5, envelopes ? std::make_shared<const CurveEnvelope>(points[k]) : nullptr});
        }
        CurveLayer layer;
        layer.setCurves(std::move(curves), scale);
        layer.setRules(rules);
        QImage image(1030, 420, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(30, 30, 30));
        QPainter painter(&image);
        layer.paint(&painter, nullptr, nullptr);
        return image;
    };
    const QImage fast = picture(true);
    const QImage plain = picture(false);
    QCOMPARE(fast, plain);
    QVERIFY(fast != QImage(fast.size(), fast.format()));
}

QTEST_GUILESS_MAIN(ChartCrossingsTest)
#include "tst_chart_crossings.moc"
