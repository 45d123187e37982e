/*
 * Turns correction text into points sorted by frequency plus a sensitivity, and subtracts the
 * resulting correction from curve levels. ParseCalibration reads the text line by line, and
 * ReadCalibration wraps it for a file, adding the file's name and the path to errors. CorrectionAt
 * holds the end values outside the points' range and reads along log2(f) between them through
 * ValueAlongLog. ApplyCalibration calls CorrectionAt once per usable curve point.
 */
#include "analysis/calibration.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "analysis/analysiserror.h"
#include "analysis/interpolate.h"
#include "link/errors.h"

namespace orvr {

namespace {

bool number(const QString& field, double& value) {
    bool ok = false;
    value = field.toDouble(&ok);  // QString::toDouble is the C locale's: "." only
    return ok;
}

}  // namespace

Calibration ParseCalibration(const QByteArray& bytes) {
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    static const QRegularExpression commas(QStringLiteral("[\\s;,]+"));
    static const QRegularExpression sens(
        QStringLiteral(
            "sens(?:itivity)?\\s*factor\\s*[=:]\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    Calibration cal;
    QString text = QString::fromUtf8(bytes);
    // A UTF-8 byte order mark is removed so that the first line's number still parses.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Columns apart by blanks, tabs or semicolons leave the comma to be a decimal mark;
        // otherwise the comma separates them.
        QStringList fields = line.split(separators, Qt::SkipEmptyParts);
        // For example, "1000,5 -0,3" splits into "1000,5" and "-0,3", which become 1000.5 and
        // -0.3; a lone field such as "1000,-0.3" is split again on commas instead.
        if (fields.size() >= 2) {
            for (QString& field : fields) {
                // A comma right after a field, as in "20, -1", is a separator and not a decimal
                // mark.
                if (field.endsWith(QLatin1Char(','))) {
                    field.chop(1);
                }
                field.replace(QLatin1Char(','), QLatin1Char('.'));
            }
        } else {
            fields = line.split(commas, Qt::SkipEmptyParts);
        }
        double f = 0;
        // Any line whose first field is not a number counts as a comment; a later "Sens Factor"
        // match overwrites an earlier one.
        if (fields.isEmpty() || !number(fields[0], f)) {
            if (const auto m = sens.match(line); m.hasMatch()) {
                cal.sensitivity = m.captured(1).toDouble();
            }
            continue;
        }
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        double c = 0;
        // The correction is checked before the frequency, so a line failing both reports the
        // missing correction.
        if (fields.size() < 2 || !number(fields[1], c) || !std::isfinite(c)) {
            throw AnalysisError(where + QStringLiteral("no correction in dB after the frequency"));
        }
        // The negated comparison also rejects a frequency that is not a number.
        if (!(f > 0) || !std::isfinite(f)) {
            throw AnalysisError(where + QStringLiteral("the frequency must be above 0 Hz"));
        }
        cal.points.emplace_back(f, c);
    }
    if (cal.points.empty()) {
        throw AnalysisError(QStringLiteral("no frequency and correction lines"));
    }
    // A stable sort keeps file order among equal frequencies, so the first of them stays first for
    // ValueAlongLog.
    std::stable_sort(cal.points.begin(), cal.points.end(),
                     [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return cal;
}

Calibration ReadCalibration(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(QStringLiteral("Unable to read ") + path);
    }
    try {
        Calibration cal = ParseCalibration(file.readAll());
        cal.name = QFileInfo(path).fileName();
        return cal;
    } catch (const AnalysisError& e) {
        throw AnalysisError(path + QStringLiteral(": ") + e.text());
    }
}

double CorrectionAt(const Calibration& cal, double f) {
    if (cal.points.empty()) {
        return cal.sensitivity;
    }
    // For example, with points (20 Hz, 1 dB) and (20000 Hz, -2 dB) and sensitivity 0.5, f = 10 Hz
    // gives 1.5.
    if (!(f > cal.points.front().x())) {
        return cal.points.front().y() + cal.sensitivity;
    }
    if (!(f < cal.points.back().x())) {
        return cal.points.back().y() + cal.sensitivity;
    }
    return ValueAlongLog(cal.points, f).value_or(0) + cal.sensitivity;
}

std::vector<QPointF> ApplyCalibration(const std::vector<QPointF>& points, const Calibration& cal) {
    std::vector<QPointF> out = points;
    for (QPointF& p : out) {
        // Each point's correction is looked up on its own, so the cost grows with the number of
        // points times a search of the calibration.
        if (p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y())) {
            p.setY(p.y() - CorrectionAt(cal, p.x()));
        }
    }
    return out;
}

}  // namespace orvr
