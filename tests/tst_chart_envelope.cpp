// The envelope path of the curve layer against the plain walk over every point, and the
// painting of many curves at once against painting them one after the other.
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

#include "chart/chartmodel.h"
#include "chart/curvelayer.h"
#include "chart/envelope.h"

using namespace orvr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// `count` points from `from` to `to` (log spaced), noisy, with uneven gaps.
std::vector<QPointF> Ragged(int count, double from, double to, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> xs;
    double s = 0;
    for (int i = 0; i < count; ++i) {
        // Mostly even steps, now and then a long gap or a repeated X.
        const double u = unit(random);
        s += u < 0.05 ? 40 * unit(random) : u < 0.1 ? 0 : unit(random);
        xs.push_back(s);
    }
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double f = xs.back() > 0 ? xs[static_cast<std::size_t>(i)] / xs.back() : 0;
        points.emplace_back(from * std::pow(to / from, f),
                            40 * std::sin(i * 0.37) + 30 * (unit(random) - 0.5));
    }
    return points;
}

std::vector<QPointF> WithHoles(std::vector<QPointF> points) {
    for (std::size_t i = 3; i < points.size(); i += 17) {
        points[i].setY(i % 2 == 0 ? kNaN : kInf);
    }
    points.emplace_back(kNaN, 3);  // the model sorts NaN X last
    return points;
}

}  // namespace

class ChartEnvelopeTest : public QObject {
    Q_OBJECT
  private slots:
    void sameColumnsAsScan_data();
    void sameColumnsAsScan();
    void followsModelChanges();
    void paintingAtOnceMatchesInTurn();
    void layerLaysRulesBeneathCurves();
};

void ChartEnvelopeTest::sameColumnsAsScan_data() {
    QTest::addColumn<std::vector<QPointF>>("points");
    QTest::addColumn<bool>("logX");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");

    const auto dense = Ragged(20000, 10, 100000, 1);
    const auto sparse = Ragged(40, 10, 100000, 2);
    const auto holes = WithHoles(Ragged(3000, 10, 100000, 3));
    QTest::newRow("dense, whole range") << dense << true << 10.0 << 100000.0;
    QTest::newRow("dense, zoomed in") << dense << true << 1000.0 << 1030.0;
    QTest::newRow("dense, zoomed out") << dense << true << 0.01 << 1e9;
    QTest::newRow("dense, half off the left") << dense << true << 1.0 << 300.0;
    QTest::newRow("sparse, whole range") << sparse << true << 10.0 << 100000.0;
    QTest::newRow("sparse, between two points") << sparse << true << 2000.0 << 2100.0;
    QTest::newRow("holes, whole range") << holes << true << 10.0 << 100000.0;
    QTest::newRow("holes, zoomed in") << holes << true << 500.0 << 700.0;
    QTest::newRow("linear, whole") << holes << false << 0.0 << 100000.0;
    QTest::newRow("linear, zoomed in") << dense << false << 50000.0 << 50500.0;
    QTest::newRow("one point") << std::vector<QPointF>{{100, 5}} << true << 10.0 << 1000.0;
    QTest::newRow("only NaN") << std::vector<QPointF>{{100, kNaN}, {200, kNaN}} << true << 10.0
                              << 1000.0;
    // At or below 0 on a log axis the points go to the axis start: the plain walk does it.
    QTest::newRow("X at 0 on a log axis")
        << std::vector<QPointF>{{-1, 20}, {0, -20}, {5, 10}, {50, 0}, {500, 30}} << true << 1.0
        << 1000.0;
}

void ChartEnvelopeTest::sameColumnsAsScan() {
    QFETCH(std::vector<QPointF>, points);
    QFETCH(bool, logX);
    QFETCH(double, lo);
    QFETCH(double, hi);
    const CurveEnvelope envelope(points);
    // Made beside a curve with the same X (as smoothing leaves them) it shares that one's
    // log10 of X; beside one an octave up it must work out its own.
    std::vector<QPointF> sameX = points;
    std::vector<QPointF> otherX = points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        sameX[i].setY(std::isfinite(points[i].y()) ? 0.5 * points[i].y() + 3 : points[i].y());
        otherX[i].setX(2 * points[i].x());
    }
    const CurveEnvelope sameXEnvelope(sameX);
    const CurveEnvelope otherXEnvelope(otherX);
    const CurveEnvelope sharing(points, sameX, sameXEnvelope);
    const CurveEnvelope notSharing(points, otherX, otherXEnvelope);
    const AxisScale x{lo, hi, logX};
    const AxisScale y{-60, 60, false};
    // A plot on fractional pixels, as the chart lays it out, and one drawn at 2x.
    for (const QRectF& plot : {QRectF(40.5, 8.25, 613.75, 301.5), QRectF(81, 16.5, 1227.5, 603)}) {
        for (int pen = 1; pen <= 3; ++pen) {
            const int first = static_cast<int>(plot.left()) - 1;
            const int columns = static_cast<int>(plot.width()) + 3;
            const std::vector<double> edges = ColumnEdges(x, plot, pen, first, columns);
            const auto plain = CurveColumns(points, x, y, plot, pen, first, columns, &edges);
            for (const auto& [shared, made] :
                 {std::pair(&edges, &envelope), std::pair(&edges, &sharing),
                  std::pair(&edges, &notSharing),
                  std::pair(static_cast<decltype(&edges)>(nullptr), &envelope)}) {
                const auto fast =
                    CurveColumns(points, x, y, plot, pen, first, columns, shared, made);
                for (int c = 0; c < columns; ++c) {
                    const ColumnSpan a = plain[static_cast<std::size_t>(c)];
                    const ColumnSpan b = fast[static_cast<std::size_t>(c)];
                    if (a.top != b.top || a.bottom != b.bottom) {
                        QFAIL(qPrintable(QStringLiteral("pen %1, column %2: %3..%4 walked, %5..%6 "
                                                        "from the envelope")
                                             .arg(pen)
                                             .arg(first + c)
                                             .arg(a.top)
                                             .arg(a.bottom)
                                             .arg(b.top)
                                             .arg(b.bottom)));
                    }
                }
            }
        }
    }
}

// The model hands out an envelope per drawn vector: one kept over a change of points would
// draw the old curve. A new curve of the same length at the same place is the hard case.
void ChartEnvelopeTest::followsModelChanges() {
    ChartModel model;
    const AxisScale x{10, 100000, true};
    const AxisScale y{-60, 60, false};
    const QRectF plot(0, 0, 500, 300);
    auto columnsOf = [&](const std::vector<QPointF>& points) {
        const std::shared_ptr<const CurveEnvelope> envelope = model.envelope(points);
        return std::pair(CurveColumns(points, x, y, plot, 1, 0, 500),
                         CurveColumns(points, x, y, plot, 1, 0, 500, nullptr, envelope.get()));
    };
    auto same = [](const std::vector<ColumnSpan>& a, const std::vector<ColumnSpan>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](ColumnSpan p, ColumnSpan q) {
            return p.top == q.top && p.bottom == q.bottom;
        });
    };

    model.addPoints(0, Ragged(2000, 10, 100000, 5));
    auto [plain, fast] = columnsOf(model.drawnPoints(0));
    QVERIFY(same(plain, fast));
    model.clearPoints(0);
    model.addPoints(0, Ragged(2000, 10, 100000, 6));
    std::tie(plain, fast) = columnsOf(model.drawnPoints(0));
    QVERIFY(same(plain, fast));

    model.setOverlays({{1, Ragged(1500, 10, 100000, 7), 0xFF00FF00, QStringLiteral("M1"), {}}});
    const ShownCurve overlay = model.shownCurves().back();
    std::tie(plain, fast) = columnsOf(*overlay.points);
    QVERIFY(same(plain, fast));
    model.setOverlays({{1, Ragged(1500, 10, 100000, 8), 0xFF00FF00, QStringLiteral("M1"), {}}});
    std::tie(plain, fast) = columnsOf(*model.shownCurves().back().points);
    QVERIFY(same(plain, fast));

    // The difference view draws other vectors; switching it replaces them.
    DifferenceReference reference{QStringLiteral("ref"), {}};
    reference.curves[1] = Ragged(300, 10, 100000, 9);
    model.setDifferenceReference(reference);
    std::tie(plain, fast) = columnsOf(*model.shownCurves().back().points);
    QVERIFY(same(plain, fast));
    reference.curves[1] = Ragged(300, 10, 100000, 10);
    model.setDifferenceReference(reference);
    std::tie(plain, fast) = columnsOf(*model.shownCurves().back().points);
    QVERIFY(same(plain, fast));
}

void ChartEnvelopeTest::paintingAtOnceMatchesInTurn() {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> row(-40, 340);
    const int width = 203;  // not a whole number of bands
    const int top = 7;      // the picture's first row in device pixels
    std::vector<std::vector<ColumnSpan>> spans;
    std::vector<QRgb> colours;
    for (int k = 0; k < 9; ++k) {
        // The last is shorter than the picture is wide.
        std::vector<ColumnSpan> curve(static_cast<std::size_t>(k == 8 ? 150 : width));
        for (ColumnSpan& s : curve) {
            const int a = row(random);
            const int b = row(random);
            // Some empty, some a single row, some reaching past the picture's rows.
            s = (a % 7 == 0) ? ColumnSpan{} : ColumnSpan{std::min(a, b), std::max(a, b)};
        }
        spans.push_back(std::move(curve));
        colours.push_back(qRgb(20 * k, 255 - 20 * k, 100 + k));
    }
    QImage before(width, 300, QImage::Format_ARGB32_Premultiplied);
    before.fill(Qt::transparent);
    for (int y = 0; y < before.height(); y += 10) {
        for (int x = 0; x < width; ++x) {
            before.setPixel(x, y, 0x80404040);  // a grid beneath
        }
    }
    QImage inTurn = before;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        PaintColumns(inTurn, QPoint(0, top), spans[k], 0, colours[k], inTurn.rect());
    }
    QImage atOnce = before;
    PaintCurveColumns(atOnce, top, spans, colours);
    QCOMPARE(atOnce, inTurn);
    QVERIFY(atOnce != before);
}

// The layer writes every pixel once and lays the rules only where no curve lies; with
// more curves than a byte can tell apart it fills, lays the rules and paints the curves
// over them. Both must give the same picture: empty curves beneath make the difference.
void ChartEnvelopeTest::layerLaysRulesBeneathCurves() {
    const PlotScale scale{QRectF(10, 5, 300, 200), {10, 100000, true}, {-20, 20, false}, {}};
    const std::vector<std::vector<QPointF>> points{
        Ragged(3000, 10, 100000, 4), Ragged(50, 20, 20000, 5), {{10, 30}, {1e5, -30}}};
    const std::vector<QPointF> none;
    const std::vector<CurveLayer::Rule> rules{
        {QLineF(10, 100, 310, 100), 0x80808080u},  // half covered, crossing the next
        {QLineF(160, 5, 160, 205), 0xFF203040u},
        {QLineF(10, 6, 310, 6), 0x40FFFFFFu}};
    auto picture = [&](std::size_t emptyBeneath) {
        std::vector<CurveLayer::Curve> curves;
        for (std::size_t k = 0; k < emptyBeneath; ++k) {
            curves.push_back({&none, 0xFF00FF00u, 1});
        }
        const std::array<QRgb, 3> colours{0xFFE04020u, 0xFF2040E0u, 0xFF20C040u};
        for (std::size_t k = 0; k < points.size(); ++k) {
            curves.push_back({&points[k], colours[k], k == 0 ? 2.0 : 1.0});
        }
        CurveLayer layer;
        layer.setCurves(std::move(curves), scale);
        layer.setRules(rules);
        QImage image(320, 210, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(30, 30, 30));
        QPainter painter(&image);
        layer.paint(&painter, nullptr, nullptr);
        return image;
    };
    const QImage fast = picture(0);
    const QImage slow = picture(300);
    QCOMPARE(fast, slow);
    // Both hold the curves and the rules.
    QCOMPARE(fast.pixel(160, 204), qRgb(0x20, 0x30, 0x40));
    QVERIFY(fast.pixel(12, scale.plot.top() + 1) != qRgb(30, 30, 30));
}

QTEST_GUILESS_MAIN(ChartEnvelopeTest)
#include "tst_chart_envelope.moc"
