#pragma once

#include <QLocale>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvr {

class Axis;
class ChartModel;

// Shown for a value that is not a number, or where there is none.
inline const QString kNoValue = QStringLiteral("\u2014");

// The Y of a curve (ascending X) at x, joined linearly between the two neighbouring
// points, along log10 X when logX. Points that cannot be placed on the scale (X not
// finite, or at or below 0 on a log scale) are not read. Empty when x lies outside the
// curve's readable X range; NaN where the curve has no value (a NaN or infinite
// neighbour). Where several points share x, the last of them gives the value.
std::optional<double> CurveValueAt(const std::vector<QPointF>& points, double x, bool logX);

// The highest finite point of a curve among those that can be placed on the scale; the
// first of equal ones.
std::optional<QPointF> CurvePeak(const std::vector<QPointF>& points, bool logX);

// How many decimals tell values `resolution` apart (0 to 12).
int DecimalsFor(double resolution);
// The value difference worth showing at v on an axis: a five-hundredth of the range
// drawn, on a log axis as a ratio taken at v.
double ResolutionAt(const Axis& axis, double v);
// Numbers are written in `locale`'s format ("89,4" in German), to the resolution given
// and never to fewer than three significant digits.
// A frequency with a k or M prefix from 1000 Hz on: "1.00 kHz"; "—" for NaN.
QString FormatFrequency(double hz, double resolution, bool signedValue = false,
                        const QLocale& locale = QLocale::c());
// A value with its unit (none when empty): "87.3 dB SPL"; "—" for NaN. A level (a unit
// beginning "dB", or none known) shows a tenth at least, any other value at least three
// significant digits. `unitShown` false leaves the unit out of the text (a table's
// column names it).
QString FormatValue(double v, double resolution, const QString& unit = QString(),
                    bool signedValue = false, const QLocale& locale = QLocale::c(),
                    bool unitShown = true);

// A shown curve's line in the readout or a marker table.
struct CurveReading {
    int series = 0;     // the channel, 0..5
    uint32_t argb = 0;  // the curve's colour
    QString unit;       // the curve's unit, empty when none is known
    double value = 0;   // NaN where the curve has no value
    QString label;      // "Ch1", or an overlay's label
    bool overlay = false;
    int valueAxis = 1;  // the value axis it is read against (ShownCurve::valueAxis)
};
// The readings of every shown curve with data at x, as ChartModel::shownCurves() lists
// them (live series, then overlays); curves whose readable range does not cover x are
// left out. In the difference view the values are the differences.
std::vector<CurveReading> ReadingsAt(const ChartModel& model, double x);
// A curve's unit as its legend shows it, or empty ("no data" is none).
QString CurveUnit(const ChartModel& model, int series);
// The value axis a curve of ShownCurve::valueAxis `valueAxis` is drawn and read against.
const Axis& ValueAxis(const ChartModel& model, int valueAxis);

// The readout box: the X line, then one line per reading.
struct ReadoutLine {
    QString text;
    uint32_t argb = 0;
    // Where the value begins in the text: a curve's name stays from move to move, so a
    // view can lay the two parts out apart. 0 for the X line.
    qsizetype valueFrom = 0;
};
std::vector<ReadoutLine> ReadoutLines(const ChartModel& model, double x,
                                      const QLocale& locale = QLocale::c());

// The readout box's lines at one cursor position after another. What stays from move to
// move (the shown curves, their names, units and readable points) is taken once per set
// of curves, and each curve's place is walked on from where the last position found it:
// with a hundred curves a search over each one's points would touch a few thousand
// uncached lines of memory per move.
class CursorReader {
  public:
    struct Line {
        QString name;   // "Ch1" or an overlay's label; empty for the X line
        QString value;  // the value's number, or the X line's frequency; "—" for none
        // What follows it: a blank and its unit, empty for none. Apart from the number, so
        // that a view can keep the few units' layouts and the numbers' apart, each shared
        // by all curves of a range.
        QString unit;
        uint32_t argb = 0;
        int curve = -1;  // which shown curve (ChartModel::shownCurves()), -1 for the X line
        // The line as ReadoutLines() writes it.
        QString text() const;
    };
    // The model's shown curves as they are now; again after every change of the model
    // (the curves' points are read through pointers into it).
    void setCurves(const ChartModel& model);
    // The X line, then one line per curve with data at x, as ReadoutLines() lists them.
    const std::vector<Line>& readAt(const ChartModel& model, double x,
                                    const QLocale& locale = QLocale::c());
    const std::vector<Line>& lines() const { return lines_; }

  private:
    struct Curve {
        const std::vector<QPointF>* points = nullptr;
        std::size_t first = 0;  // the readable points (see CurveValueAt)
        std::size_t last = 0;
        std::size_t above = 0;  // where the last position found the curve
        uint32_t argb = 0;
        QString label;
        QString unit;
        QString unitAfter;  // a blank and the unit, or empty
        int valueAxis = 1;
    };
    void findReadable();

    std::vector<Curve> curves_;
    bool logX_ = true;
    std::vector<Line> lines_;
};

}  // namespace orvr
