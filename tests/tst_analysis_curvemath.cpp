// Averages, differences, normalising and offsets: the check numbers, the common range, the
// values of the other curves taken along log2 f, and what happens to unusable points.
#include <QtTest>
#include <cmath>
#include <limits>

#include "analysis/analysiserror.h"
#include "analysis/curvemath.h"

using namespace orvr;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Points = std::vector<QPointF>;

bool same(const Points& a, const Points& b, double tolerance = 1e-12) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool bothNan = std::isnan(a[i].y()) && std::isnan(b[i].y());
        if (a[i].x() != b[i].x() ||
            !(bothNan || a[i].y() == b[i].y() || std::fabs(a[i].y() - b[i].y()) <= tolerance)) {
            qWarning() << "point" << i << a[i] << b[i];
            return false;
        }
    }
    return true;
}

}  // namespace

class AnalysisCurveMath : public QObject {
    Q_OBJECT
  private slots:
    void checkNumbers();
    void average_data();
    void average();
    void averageRefusals_data();
    void averageRefusals();
    void difference();
    void normaliseAndOffset();
};

// +20 dB and -20 dB: as power 10 log10((100 + 0.01) / 2) = 16.990 dB, plainly 0 dB.
void AnalysisCurveMath::checkNumbers() {
    const Points plus{{100, 20}, {1000, 20}};
    const Points minus{{100, -20}, {1000, -20}};
    const Points power = Average({plus, minus}, true);
    QCOMPARE(power.size(), std::size_t(2));
    QCOMPARE(QString::number(power[0].y(), 'f', 3), QStringLiteral("16.990"));
    QVERIFY(std::fabs(power[1].y() - 10 * std::log10(50.005)) < 1e-12);
    const Points plain = Average({plus, minus}, true, LevelAverage::Plain);
    QCOMPARE(QString::number(plain[0].y(), 'f', 3), QStringLiteral("0.000"));
    // A unit that is not a level is averaged plainly whatever is asked.
    QCOMPARE(Average({plus, minus}, false, LevelAverage::Power)[0].y(), 0.0);
    // Far beyond double's range as power: still the loudest minus 3.01 dB.
    const Points loud =
        Average({{{100, 5000}}, {{100, 5000}}, {{100, -5000}}, {{100, -5000}}}, true);
    QVERIFY(std::fabs(loud[0].y() - (5000 - 10 * std::log10(2.0))) < 1e-9);
}

void AnalysisCurveMath::average_data() {
    QTest::addColumn<std::vector<Points>>("curves");
    QTest::addColumn<bool>("level");
    QTest::addColumn<Points>("want");
    // The second curve's value at 200 Hz lies halfway between 100 and 400 Hz along u.
    QTest::newRow("along log2 f") << std::vector<Points>{{{100, 0}, {200, 0}, {400, 0}},
                                                         {{100, 0}, {400, 10}}}
                                  << false << Points{{100, 0}, {200, 2.5}, {400, 5}};
    // The first curve's frequencies, within the range every curve covers.
    QTest::newRow("common range")
        << std::vector<Points>{{{50, 1}, {100, 1}, {200, 1}, {400, 1}, {800, 1}},
                               {{100, 3}, {1000, 3}},
                               {{20, 5}, {400, 5}}}
        << false << Points{{100, 3}, {200, 3}, {400, 3}};
    // A nan in the first curve stays; in another one it is stepped over.
    QTest::newRow("nan") << std::vector<Points>{{{100, 10}, {200, kNan}, {400, 10}},
                                                {{100, 10}, {200, kInf}, {400, 30}}}
                         << true << Points{{100, 10}, {200, kNan}, {400, 10 * std::log10(505.0)}};
    // Points at f <= 0 lie outside every range.
    QTest::newRow("f <= 0") << std::vector<Points>{{{0, 7}, {100, 7}, {200, 7}},
                                                   {{-100, 1}, {100, 1}, {200, 1}}}
                            << false << Points{{100, 4}, {200, 4}};
    QTest::newRow("one curve") << std::vector<Points>{{{100, 7}, {200, 9}}} << true
                               << Points{{100, 7}, {200, 9}};
    // Ranges that touch at one frequency.
    QTest::newRow("one common point")
        << std::vector<Points>{{{100, 2}, {200, 2}}, {{200, 4}, {400, 4}}} << false
        << Points{{200, 3}};
    // Frequencies a few units of rounding apart share one log2(f); the value between
    // them is still straight between their values.
    const double ulp = std::nextafter(1000.0, 2000.0) - 1000;
    QTest::newRow("frequencies closer than log2 resolves")
        << std::vector<Points>{{{1000 + 2 * ulp, 1}}, {{1000, 2}, {1000 + 4 * ulp, 4}}} << false
        << Points{{1000 + 2 * ulp, 2}};
    // A rise from -1e308 to 1e308 is beyond double's range; halfway along u it is 0.
    QTest::newRow("both signs near double's limit")
        << std::vector<Points>{{{128, 0}, {256, 0}, {512, 0}}, {{128, -1e308}, {512, 1e308}}}
        << false << Points{{128, -0.5e308}, {256, 0}, {512, 0.5e308}};
}

void AnalysisCurveMath::average() {
    QFETCH(std::vector<Points>, curves);
    QFETCH(bool, level);
    QFETCH(Points, want);
    QVERIFY(same(Average(curves, level), want));
}

void AnalysisCurveMath::averageRefusals_data() {
    QTest::addColumn<std::vector<Points>>("curves");
    QTest::newRow("none") << std::vector<Points>{};
    QTest::newRow("apart") << std::vector<Points>{{{100, 1}, {200, 1}}, {{300, 1}, {400, 1}}};
    QTest::newRow("one without usable points")
        << std::vector<Points>{{{100, 1}, {200, 1}}, {{100, kNan}, {0, 1}}};
}

void AnalysisCurveMath::averageRefusals() {
    QFETCH(std::vector<Points>, curves);
    QVERIFY_THROWS_EXCEPTION(AnalysisError, Average(curves, true));
}

void AnalysisCurveMath::difference() {
    const Points a{{50, 1}, {100, 10}, {200, kNan}, {300, 12}, {400, 14}, {800, 1}};
    const Points b{{100, 4}, {400, 8}};
    // B at 300 Hz: log4(3) of the way from 100 to 400 Hz along u.
    QVERIFY(same(
        Difference(a, b),
        Points{
            {100, 6}, {200, kNan}, {300, 12 - (4 + 4 * std::log(3.0) / std::log(4.0))}, {400, 6}}));
    QVERIFY(Difference(a, Points{{1000, 1}, {2000, 1}}).empty());
}

void AnalysisCurveMath::normaliseAndOffset() {
    const Points curve{{-1, 3}, {0, 3}, {100, 80}, {200, kNan}, {400, 90}, {800, kInf}};
    // 200 Hz is halfway to 400 along u: the value there is 85.
    QVERIFY(same(Normalise(curve, 200),
                 Points{{-1, 3}, {0, 3}, {100, -5}, {200, kNan}, {400, 5}, {800, kInf}}));
    QVERIFY(same(Normalise(curve, 400, 75),
                 Points{{-1, 3}, {0, 3}, {100, 65}, {200, kNan}, {400, 75}, {800, kInf}}));
    QVERIFY(same(Offset(curve, -1.5),
                 Points{{-1, 3}, {0, 3}, {100, 78.5}, {200, kNan}, {400, 88.5}, {800, kInf}}));
    for (const double f : {50.0, 401.0, 0.0, -100.0, kNan}) {
        QVERIFY_THROWS_EXCEPTION(AnalysisError, Normalise(curve, f));
    }
}

QTEST_GUILESS_MAIN(AnalysisCurveMath)
#include "tst_analysis_curvemath.moc"
