#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <vector>

namespace orvr {

// A microphone or probe correction: frequency and correction in dB, ascending, and the
// sensitivity from a "Sens Factor" line (0 when there is none).
struct Calibration {
    std::vector<QPointF> points;
    double sensitivity = 0;
    QString name;  // the file's name, for notes and file comments
};

// The common text layout: comment or header lines (anything that does not start with a
// number), then lines of frequency and correction in dB, separated by blanks, tabs,
// semicolons or commas; "." is the decimal mark, and so is "," in columns apart by blanks,
// tabs or semicolons. A third column (phase) and more are ignored. A line such as "Sens Factor
// =-1.2dB" (quoted or not, anywhere before the data) gives the sensitivity. Raises AnalysisError
// naming the line for a data line whose correction is not a number or whose frequency is not above
// 0, and for a file without data lines.
Calibration ParseCalibration(const QByteArray& text);
// The same from a file; IoError "Unable to read " + path when it cannot be read.
Calibration ReadCalibration(const QString& path);

// The correction at f in dB: the file's value taken along log2(f), straight between its
// points, the nearest end's value outside its range, plus the sensitivity.
double CorrectionAt(const Calibration& cal, double f);

// The levels corrected: the correction at each point's frequency subtracted. Points with
// f <= 0 or a value that is not finite stay as they are.
std::vector<QPointF> ApplyCalibration(const std::vector<QPointF>& points, const Calibration& cal);

}  // namespace orvr
