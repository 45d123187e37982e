// Smoothing against a slow reference of the test's own: each band integrated by adaptive
// Simpson over the curve interpolated point by point (power for levels), with no running
// integrals and no closed forms. Every width on ragged log- and linear-spaced curves, in dB
// and in Ohm; then the edges where a fast method goes wrong.
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/smoothing.h"
#include "analysis/units.h"

using namespace orvr;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Points = std::vector<QPointF>;

// A fixed sequence in [0, 1), the same on every machine.
struct Noise {
    uint64_t state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53);
    }
};

// The width by the definition's three anchor points, written out independently.
double referenceWidth(Smoothing s, double f) {
    if (s.kind == Smoothing::Kind::Fraction) {
        return 1.0 / s.n;
    }
    const double lf = std::log10(f);
    if (lf <= 2) {
        return 1.0 / 48;
    }
    if (lf >= 4) {
        return 1.0 / 3;
    }
    const double at100 = std::log2(1.0 / 48), at1k = std::log2(1.0 / 6), at10k = std::log2(1.0 / 3);
    return std::pow(2.0,
                    lf < 3 ? at100 + (lf - 2) * (at1k - at100) : at1k + (lf - 3) * (at10k - at1k));
}

class Reference {
  public:
    Reference(const Points& points, bool level) : level_(level) {
        for (const QPointF& p : points) {
            if (p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y())) {
                u_.push_back(std::log2(p.x()));
                y_.push_back(p.y());
            }
        }
    }

    // The smoothed value at a usable point's u, or nothing to change.
    double smoothed(double u, double y, Smoothing s) const {
        const double h =
            std::min({referenceWidth(s, std::exp2(u)) / 2, u - u_.front(), u_.back() - u});
        if (!(h > 0)) {
            return y;
        }
        const double mean = integral(u - h, u + h) / (2 * h);
        return level_ ? 10 * std::log10(mean) : mean;
    }

  private:
    double curve(double x) const {
        std::size_t k = std::size_t(std::upper_bound(u_.begin(), u_.end(), x) - u_.begin());
        k = std::clamp<std::size_t>(k, 1, u_.size() - 1) - 1;
        const double w = u_[k + 1] - u_[k];
        const double y = w > 0 ? y_[k] + (x - u_[k]) / w * (y_[k + 1] - y_[k]) : y_[k];
        return level_ ? std::pow(10.0, y / 10) : y;
    }

    double simpson(double a, double b, double fa, double fm, double fb, double whole,
                   double tolerance, int depth) const {
        const double m = (a + b) / 2, lm = (a + m) / 2, rm = (m + b) / 2;
        const double flm = curve(lm), frm = curve(rm);
        const double left = (m - a) / 6 * (fa + 4 * flm + fm);
        const double right = (b - m) / 6 * (fm + 4 * frm + fb);
        if (depth <= 0 || std::fabs(left + right - whole) <= 15 * tolerance) {
            return left + right + (left + right - whole) / 15;
        }
        return simpson(a, m, fa, flm, fm, left, tolerance / 2, depth - 1) +
               simpson(m, b, fm, frm, fb, right, tolerance / 2, depth - 1);
    }

    // Piece by piece, so that no kink sits inside a Simpson panel.
    double integral(double a, double b) const {
        std::vector<double> cuts{a};
        for (double u : u_) {
            if (u > a && u < b) {
                cuts.push_back(u);
            }
        }
        cuts.push_back(b);
        double sum = 0;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const double x0 = cuts[k], x1 = cuts[k + 1];
            // Evaluated just inside the piece, so a jump at equal frequencies is taken from
            // the right side.
            const double inset = (x1 - x0) * 1e-12;
            const double f0 = curve(x0 + inset), f1 = curve(x1 - inset), fm = curve((x0 + x1) / 2);
            const double whole = (x1 - x0) / 6 * (f0 + 4 * fm + f1);
            sum += simpson(x0, x1, f0, fm, f1, whole, 1e-11 * std::fabs(whole) + 1e-300, 40);
        }
        return sum;
    }

    std::vector<double> u_;
    std::vector<double> y_;
    bool level_;
};

std::vector<double> logSpaced(int n, double f0, double f1, Noise& noise) {
    std::vector<double> f;
    for (int i = 0; i < n; ++i) {
        // Jittered, so neighbouring gaps differ.
        const double t = (i + 0.8 * noise.next()) / n;
        f.push_back(f0 * std::pow(f1 / f0, t));
    }
    return f;
}

std::vector<double> linearSpaced(int n, double f0, double f1) {
    std::vector<double> f;
    for (int i = 0; i < n; ++i) {
        f.push_back(f0 + (f1 - f0) * i / (n - 1));
    }
    return f;
}

// A response with a slope, a resonance and point-to-point raggedness.
Points ragged(const std::vector<double>& f, bool level, Noise& noise) {
    Points p;
    for (double x : f) {
        const double u = std::log2(x);
        const double y =
            level ? 85 + 8 * std::sin(u * 1.7) - 12 / (1 + std::pow((x - 3000) / 400, 2)) +
                        10 * (noise.next() - 0.5)
                  : 6 + 30 / (1 + std::pow((x - 60) / 15, 2)) + 0.01 * x / 100 + 1.5 * noise.next();
        p.emplace_back(x, y);
    }
    return p;
}

// The vector widths this processor runs smoothing with (128 is every x86-64's).
std::vector<int> vectorWidths() {
    std::vector<int> widths;
    for (const int bits : {128, 256, 512}) {
        SetSmoothingVectorLimit(bits);
        if (SmoothingVectorWidth() == bits) {
            widths.push_back(bits);
        }
    }
    SetSmoothingVectorLimit(512);
    return widths;
}

std::vector<Smoothing> allWidths() {
    std::vector<Smoothing> all;
    for (int n : kSmoothingFractions) {
        all.push_back(Smoothing::Fraction(n));
    }
    all.push_back(Smoothing::Variable());
    return all;
}

void compareWithReference(const Points& in, bool level) {
    const Reference reference(in, level);
    for (const Smoothing s : allWidths()) {
        const Points out = Smooth(in, s, level);
        QCOMPARE(out.size(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            QCOMPARE(out[i].x(), in[i].x());
            const double y = in[i].y();
            if (!(in[i].x() > 0) || !std::isfinite(y)) {
                QVERIFY2(std::isnan(y) ? std::isnan(out[i].y()) : out[i].y() == y,
                         "an unusable point stays as it is");
                continue;
            }
            const double want = reference.smoothed(std::log2(in[i].x()), y, s);
            const double got = out[i].y();
            const double tolerance = level ? 0.001 : 1e-9 * std::max(1.0, std::fabs(want));
            if (!(std::fabs(got - want) <= tolerance)) {
                QFAIL(qPrintable(QStringLiteral("%1 at point %2 (%3 Hz): %4, reference %5")
                                     .arg(SmoothingName(s))
                                     .arg(i)
                                     .arg(in[i].x())
                                     .arg(got, 0, 'g', 12)
                                     .arg(want, 0, 'g', 12)));
            }
        }
    }
}

}  // namespace

class AnalysisSmoothing : public QObject {
    Q_OBJECT
  private slots:
    void againstReference_data();
    void againstReference();
    void constantStaysExactly();
    void edges_data();
    void edges();
    void unusablePointsAreNotNeighbours();
    void quietValuesBesideAHugeOne();
    void precomputedLogarithms();
    void cleanup();
    void unitRule();
    void widths();
    void parse_data();
    void parse();
};

void AnalysisSmoothing::cleanup() {
    SetSmoothingVectorLimit(512);
}

// Each row on every vector width the processor has, so that the path every x86-64 takes is
// checked here as well.
void AnalysisSmoothing::againstReference_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("level");
    QTest::addColumn<int>("bits");
    const std::vector<int> bits = vectorWidths();
    const auto newRow = [&](const char* name, const Points& points, bool level) {
        for (const int b : bits) {
            QTest::addRow("%s, %d bits", name, b) << points << level << b;
        }
    };
    Noise noise{24};
    const std::vector<double> logF = logSpaced(400, 20, 20000, noise);
    const std::vector<double> linF = linearSpaced(300, 10, 24000);
    newRow("log-spaced dB", ragged(logF, true, noise), true);
    newRow("log-spaced Ohm", ragged(logF, false, noise), false);
    newRow("linear-spaced dB", ragged(linF, true, noise), true);
    newRow("linear-spaced Ohm", ragged(linF, false, noise), false);

    // A quiet stretch 150 dB below a loud one: a narrow quiet band is a tiny difference of
    // two large running integrals.
    Points wide;
    for (double f : logSpaced(300, 10, 40000, noise)) {
        wide.emplace_back(f, (f < 2000 ? 100 : -50) + 3 * noise.next());
    }
    newRow("150 dB apart", wide, true);
    // Values of both signs in a plain unit, and tiny ones beside large ones.
    Points signedPlain;
    for (double f : logSpaced(200, 20, 20000, noise)) {
        signedPlain.emplace_back(f, f < 500 ? 1e6 * std::sin(f) : 1e-4 * (noise.next() - 0.5));
    }
    newRow("V, both signs, 1e10 apart", signedPlain, false);
    // A few points only, far apart, with repeated frequencies (a jump) inside.
    newRow("sparse with a jump",
           Points{{20, 60},
                  {31, 75},
                  {31, 65},
                  {200, 90},
                  {200, 80},
                  {1500, 70},
                  {9000, 95},
                  {20000, 50}},
           true);
    // Unusable points scattered through: the reference never sees them.
    Points holes = ragged(logSpaced(150, 20, 20000, noise), true, noise);
    holes[3].setY(kNan);
    holes[40].setY(kInf);
    holes[41].setY(-kInf);
    holes[90].setY(kNan);
    holes.insert(holes.begin(), {QPointF(-5, 70), QPointF(0, 80)});
    newRow("nan, inf and f <= 0 among them", holes, true);
}

void AnalysisSmoothing::againstReference() {
    QFETCH(Points, points);
    QFETCH(bool, level);
    QFETCH(int, bits);
    SetSmoothingVectorLimit(bits);
    QCOMPARE(SmoothingVectorWidth(), bits);
    compareWithReference(points, level);
}

void AnalysisSmoothing::constantStaysExactly() {
    Noise noise{7};
    const std::vector<double> f = logSpaced(500, 5, 90000, noise);
    for (const double value : {94.0, -3.25, 0.0, 1e-7, -1e9}) {
        Points curve;
        for (double x : f) {
            curve.emplace_back(x, value);
        }
        for (const bool level : {true, false}) {
            for (const Smoothing s : allWidths()) {
                const Points out = Smooth(curve, s, level);
                for (const QPointF& p : out) {
                    if (p.y() != value) {
                        QFAIL(qPrintable(QStringLiteral("%1 %2: %3 became %4")
                                             .arg(SmoothingName(s), level ? "dB" : "plain")
                                             .arg(value)
                                             .arg(p.y(), 0, 'g', 17)));
                    }
                }
            }
        }
    }
}

void AnalysisSmoothing::edges_data() {
    QTest::addColumn<Points>("points");
    QTest::newRow("empty") << Points{};
    QTest::newRow("one point") << Points{{1000, 80}};
    QTest::newRow("two points") << Points{{100, 80}, {200, 60}};
    QTest::newRow("all at one frequency") << Points{{1000, 80}, {1000, 60}, {1000, 70}, {1000, 90}};
    QTest::newRow("only unusable") << Points{{0, 80}, {-1, 60}, {100, kNan}, {200, kInf}};
    QTest::newRow("descending") << Points{{4000, 80}, {2000, 60}, {1000, 70}, {500, 90}};
    QTest::newRow("values beyond double's span") << Points{{100, 1e308}, {200, -1e308}, {400, 0}};
}

// Curves that give nothing to smooth come back as they went in.
void AnalysisSmoothing::edges() {
    QFETCH(Points, points);
    for (const bool level : {true, false}) {
        for (const Smoothing s : allWidths()) {
            const Points out = Smooth(points, s, level);
            QCOMPARE(out.size(), points.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                QCOMPARE(out[i].x(), points[i].x());
                QVERIFY(out[i].y() == points[i].y() ||
                        (std::isnan(out[i].y()) && std::isnan(points[i].y())));
            }
        }
    }
}

// A nan among the points changes nothing else: the curve smooths as if it were not there,
// and the first and last usable points keep their values even behind unusable ones.
void AnalysisSmoothing::unusablePointsAreNotNeighbours() {
    Noise noise{3};
    const Points clean = ragged(logSpaced(120, 20, 20000, noise), true, noise);
    Points dirty = clean;
    dirty.insert(dirty.begin() + 60, QPointF(dirty[59].x(), kNan));
    dirty.insert(dirty.begin(), QPointF(0, 1e9));
    dirty.push_back(QPointF(30000, kInf));
    const Points a = Smooth(clean, Smoothing::Fraction(3), true);
    const Points b = Smooth(dirty, Smoothing::Fraction(3), true);
    QCOMPARE(b.front(), dirty.front());
    QVERIFY(std::isnan(b[61].y()));
    QCOMPARE(b.back().y(), kInf);
    Points rest = b;
    rest.erase(rest.end() - 1);
    rest.erase(rest.begin() + 61);
    rest.erase(rest.begin());
    QCOMPARE(rest.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        QCOMPARE(rest[i], a[i]);
    }
    QCOMPARE(a.front(), clean.front());
    QCOMPARE(a.back(), clean.back());
}

// Levels are powers against the loudest one; taking that off the levels themselves lost
// the quiet ones to rounding (4.5 - 4.5e21 + 4.5e21 is 0).
void AnalysisSmoothing::quietValuesBesideAHugeOne() {
    for (const int bits : vectorWidths()) {
        SetSmoothingVectorLimit(bits);
        Points curve;
        for (int k = 0; k < 40; ++k) {
            curve.emplace_back(100 * std::exp2(k / 24.0), 4.5);
        }
        curve.emplace_back(20000, 4.5e21);
        for (const Smoothing s : allWidths()) {
            const Points out = Smooth(curve, s, true);
            // Points whose band ends before the last piece, which rises to the loud one.
            for (std::size_t i = 0; i < 20; ++i) {
                QCOMPARE(out[i].y(), 4.5);
            }
            QCOMPARE(out.back().y(), 4.5e21);
        }
        // The same in a plain unit: tiny values divided by a huge one underflowed to 0.
        for (QPointF& p : curve) {
            p.setY(p.y() == 4.5 ? 1.5e-284 : -1e246);
        }
        for (const Smoothing s : allWidths()) {
            const Points out = Smooth(curve, s, false);
            for (std::size_t i = 0; i < 20; ++i) {
                QCOMPARE(out[i].y(), 1.5e-284);
            }
        }
    }
}

// A caller that keeps log2 f of its points gives them instead of having them taken again:
// the same values where they are the same, points whose log2 is garbage because they are
// unusable left alone, and the given ones are what the bands are laid along (log2 of
// f squared is twice log2 f).
void AnalysisSmoothing::precomputedLogarithms() {
    Noise noise{11};
    Points curve = ragged(logSpaced(600, 15, 22000, noise), true, noise);
    curve[5].setY(kNan);
    curve[300].setX(-1);
    curve[301].setY(kInf);
    std::vector<double> u;
    std::vector<double> twice;
    Points squared = curve;
    for (QPointF& p : squared) {
        p.setX(p.x() * p.x());
    }
    for (const QPointF& p : curve) {
        const bool usable = p.x() > 0 && std::isfinite(p.y());
        u.push_back(usable ? std::log2(p.x()) : kNan);
        twice.push_back(usable ? 2 * std::log2(p.x()) : -1e300);
    }
    squared[300].setX(-1);
    for (const int bits : vectorWidths()) {
        SetSmoothingVectorLimit(bits);
        for (const bool level : {true, false}) {
            for (const Smoothing s : allWidths()) {
                const Points plain = Smooth(curve, s, level);
                const Points given = Smooth(curve, u.data(), s, level);
                const Points along = Smooth(curve, twice.data(), s, level);
                const Points wider = Smooth(squared, s, level);
                for (std::size_t i = 0; i < curve.size(); ++i) {
                    const double scale = level ? 1 : std::max(1.0, std::fabs(plain[i].y()));
                    QCOMPARE(given[i].x(), curve[i].x());
                    if (!std::isfinite(curve[i].y()) || curve[i].x() <= 0) {
                        QVERIFY(given[i].y() == curve[i].y() ||
                                (std::isnan(given[i].y()) && std::isnan(curve[i].y())));
                        continue;
                    }
                    if (!(std::fabs(given[i].y() - plain[i].y()) <= 1e-12 * scale) ||
                        !(std::fabs(along[i].y() - wider[i].y()) <= 1e-9 * scale)) {
                        QFAIL(qPrintable(QStringLiteral("%1 %2 bits %3 at point %4: %5 and %6, "
                                                        "along 2 log2 f %7 and %8")
                                             .arg(SmoothingName(s), level ? "dB" : "plain")
                                             .arg(bits)
                                             .arg(i)
                                             .arg(plain[i].y(), 0, 'g', 17)
                                             .arg(given[i].y(), 0, 'g', 17)
                                             .arg(wider[i].y(), 0, 'g', 17)
                                             .arg(along[i].y(), 0, 'g', 17)));
                    }
                }
                // Twice the span in u means narrower bands over the same points.
                QVERIFY(along != plain);
            }
        }
    }
}

// Levels are smoothed as power: the mean over a band of 0 and 20 dB lies well above the
// plain 10 dB, and a unit decides which.
void AnalysisSmoothing::unitRule() {
    const struct {
        const char* unit;
        bool level;
    } units[] = {{"dB SPL", true}, {"dBV", true},  {"DBu", true}, {" db", true}, {"Ohm", false},
                 {"V", false},     {"deg", false}, {"", false},   {"Pa", false}, {"mdB", false}};
    for (const auto& u : units) {
        QCOMPARE(IsLevelUnit(QString::fromUtf8(u.unit)), u.level);
    }
    // Alternating 0 and 20 dB, a point each 1/48 octave: a 1/1 octave band averages them.
    Points steps;
    for (int k = 0; k <= 48 * 4; ++k) {
        steps.emplace_back(1000 * std::exp2(k / 48.0), k % 2 ? 20 : 0);
    }
    const std::size_t mid = 96;
    const double asLevel = Smooth(steps, Smoothing::Fraction(1), QStringLiteral("dB SPL"))[mid].y();
    const double asPlain = Smooth(steps, Smoothing::Fraction(1), QStringLiteral("Ohm"))[mid].y();
    // Triangles between 0 and 20 dB: the plain mean is 10; as power, 10 log10 of the mean
    // of 10^(y/10) over a straight rise from 0 to 20 dB, 99 / ln(100).
    QVERIFY(std::fabs(asPlain - 10) < 1e-9);
    QVERIFY(std::fabs(asLevel - 10 * std::log10(99 / std::log(100.0))) < 1e-9);
}

void AnalysisSmoothing::widths() {
    QCOMPARE(VariableWidth(20), 1.0 / 48);
    QCOMPARE(VariableWidth(100), 1.0 / 48);
    QVERIFY(std::fabs(VariableWidth(1000) - 1.0 / 6) < 1e-15);
    QCOMPARE(VariableWidth(10000), 1.0 / 3);
    QCOMPARE(VariableWidth(90000), 1.0 / 3);
    // Halfway in log10 f, halfway in log2 of the width.
    QVERIFY(std::fabs(VariableWidth(std::sqrt(10.0) * 100) - 1 / std::sqrt(48.0 * 6)) < 1e-15);
    QVERIFY(std::fabs(VariableWidth(std::sqrt(10.0) * 1000) - 1 / std::sqrt(6.0 * 3)) < 1e-15);
    QCOMPARE(SmoothingWidth(Smoothing::Fraction(6), 50), 1.0 / 6);
    QCOMPARE(SmoothingWidth(Smoothing::None(), 50), 0.0);
}

void AnalysisSmoothing::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");
    QTest::newRow("1/6") << "1/6" << true << "1/6 octave"
                         << "1/6 oct";
    QTest::newRow("1/1") << "1/1" << true << "1/1 octave"
                         << "1/1 oct";
    QTest::newRow("1/48 blanks") << " 1/48 " << true << "1/48 octave"
                                 << "1/48 oct";
    QTest::newRow("Variable") << "Variable" << true << "variable"
                              << "var oct";
    QTest::newRow("none") << "none" << true << "none"
                          << "";
    QTest::newRow("1/5") << "1/5" << false << ""
                         << "";
    QTest::newRow("1/0") << "1/0" << false << ""
                         << "";
    QTest::newRow("0") << "0" << false << ""
                       << "";
    QTest::newRow("6") << "6" << false << ""
                       << "";
    QTest::newRow("abc") << "abc" << false << ""
                         << "";
    QTest::newRow("1/6x") << "1/6x" << false << ""
                          << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
}

void AnalysisSmoothing::parse() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(QString, tag);
    const auto s = ParseSmoothing(text);
    QCOMPARE(s.has_value(), ok);
    if (ok) {
        QCOMPARE(SmoothingName(*s), name);
        QCOMPARE(SmoothingTag(*s), tag);
    }
}

QTEST_GUILESS_MAIN(AnalysisSmoothing)
#include "tst_analysis_smoothing.moc"
