/*
 * Turns a limits check's per-channel results into three outputs: a line of text per channel, a
 * short verdict for a whole report, and an indented JSON document. ReportLine and ReportJson both
 * take each channel's verdict from ChannelVerdict, and ReportJson also embeds ShortVerdict's text.
 * Non-finite numbers print as "no value" in text and become null in JSON.
 */
#include "analysis/limitsreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace orvr {

namespace {

QString num(double v) {
    // Six significant digits, so 4216.974 prints as "4216.97"; NaN and infinities print as "no
    // value".
    return std::isfinite(v) ? QString::number(v, 'g', 6) : QStringLiteral("no value");
}

// Only positive values gain a "+"; negatives already carry "-", and zero prints as "0".
QString signedNum(double v) {
    return (v > 0 ? QStringLiteral("+") : QString()) + QString::number(v, 'g', 6);
}

QString withUnit(const QString& text, const QString& unit) {
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

QString shortFrequency(double f) {
    // Three significant digits: 4216.97 Hz becomes 4.21697, printed as "4.22 kHz", while 950
    // prints as "950 Hz".
    return f >= 1000 ? QString::number(f / 1000, 'g', 3) + QStringLiteral(" kHz")
                     : QString::number(f, 'g', 3) + QStringLiteral(" Hz");
}

QJsonValue jsonNumber(double v) {
    // JSON cannot hold NaN or infinity, so these become null (a default QJsonValue).
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

}  // namespace

QString ChannelVerdict(const ChannelReport& report) {
    // The failure is checked first, so FAIL wins whether or not the channel has limits.
    if (!report.pass) {
        return QStringLiteral("FAIL");
    }
    return report.hasLimits ? QStringLiteral("PASS") : QStringLiteral("NOT CHECKED");
}

QString ReportLine(const ChannelReport& r) {
    QString line = QStringLiteral("Ch") + QString::number(r.channel) + QLatin1Char(' ') +
                   ChannelVerdict(r) + QStringLiteral(": ");
    // A worst violation takes precedence over the smallest margin, and the note is shown only when
    // a channel has neither.
    if (r.worst) {
        const Violation& w = *r.worst;
        line += QString::number(r.failingPoints) + QStringLiteral(" of ") +
                QString::number(r.checkedPoints) + QStringLiteral(" points outside, worst at ") +
                num(w.frequency) + QStringLiteral(" Hz: ");
        const QString which = w.upper ? QStringLiteral("upper") : QStringLiteral("lower");
        // A non-finite value means no measurement at that point, so no distance to the limit is
        // printed.
        if (std::isfinite(w.value)) {
            line += withUnit(num(w.value), r.unit) + QStringLiteral(", ") + num(w.by) +
                    (w.upper ? QStringLiteral(" above the ") : QStringLiteral(" below the ")) +
                    which + QStringLiteral(" limit ") + num(w.limit);
        } else {
            line += QStringLiteral("no value (") + which + QStringLiteral(" limit ") +
                    num(w.limit) + QLatin1Char(')');
        }
    } else if (r.smallestMargin) {
        line += QString::number(r.checkedPoints) +
                QStringLiteral(" points checked, smallest margin ") +
                withUnit(num(r.smallestMargin->by), r.unit) + QStringLiteral(" at ") +
                num(r.smallestMargin->frequency) + QStringLiteral(" Hz");
    } else {
        line += r.note;
    }
    if (r.shift) {
        line += QStringLiteral(", float shift ") + withUnit(signedNum(*r.shift), r.unit);
    }
    return line;
}

QString ShortVerdict(const LimitsReport& report) {
    // The first failing channel in report order decides the text; later failures are not
    // mentioned.
    for (const ChannelReport& r : report.channels) {
        if (r.pass) {
            continue;
        }
        QString text = QStringLiteral("FAIL Ch") + QString::number(r.channel);
        if (r.worst) {
            text += QLatin1Char(' ') + shortFrequency(r.worst->frequency) + QLatin1Char(' ');
            // The distance is signed by the side of the limit: a lower violation by 2.34 prints
            // "-2.3", and an upper one by 1.3 prints "+1.3". Only the unit's first word is kept,
            // so "dB SPL" becomes "dB".
            text +=
                std::isfinite(r.worst->value)
                    ? withUnit(QString::number(r.worst->upper ? r.worst->by : -r.worst->by, 'f', 1)
                                   .prepend(r.worst->upper ? QStringLiteral("+") : QString()),
                               r.unit.section(QLatin1Char(' '), 0, 0))
                    : QStringLiteral("no value");
        } else {
            text += QLatin1Char(' ') + r.note;
        }
        return text;
    }
    return QStringLiteral("PASS");
}

QByteArray ReportJson(const LimitsReport& report, const QString& limitsFile) {
    QJsonArray channels;
    for (const ChannelReport& r : report.channels) {
        // "worst" and "smallestMargin" start as null so that both keys are always present; they
        // are filled in below when the report has them.
        QJsonObject c{{QStringLiteral("channel"), r.channel},
                      {QStringLiteral("verdict"), ChannelVerdict(r)},
                      {QStringLiteral("unit"), r.unit},
                      {QStringLiteral("checkedPoints"), r.checkedPoints},
                      {QStringLiteral("failingPoints"), r.failingPoints},
                      {QStringLiteral("worst"), QJsonValue()},
                      {QStringLiteral("smallestMargin"), QJsonValue()},
                      {QStringLiteral("floatShift"), r.shift ? jsonNumber(*r.shift) : QJsonValue()},
                      {QStringLiteral("note"), r.note}};
        if (r.worst) {
            c[QStringLiteral("worst")] =
                QJsonObject{{QStringLiteral("frequency"), jsonNumber(r.worst->frequency)},
                            {QStringLiteral("value"), jsonNumber(r.worst->value)},
                            {QStringLiteral("limit"), jsonNumber(r.worst->limit)},
                            {QStringLiteral("by"), jsonNumber(r.worst->by)},
                            {QStringLiteral("line"),
                             r.worst->upper ? QStringLiteral("upper") : QStringLiteral("lower")}};
        }
        if (r.smallestMargin) {
            c[QStringLiteral("smallestMargin")] = QJsonObject{
                {QStringLiteral("frequency"), jsonNumber(r.smallestMargin->frequency)},
                {QStringLiteral("by"), jsonNumber(r.smallestMargin->by)},
                {QStringLiteral("line"),
                 r.smallestMargin->upper ? QStringLiteral("upper") : QStringLiteral("lower")}};
        }
        channels.append(c);
    }
    // "pass" is copied from the report as it stands, not worked out again from the channels.
    const QJsonObject root{{QStringLiteral("pass"), report.pass},
                           {QStringLiteral("verdict"), ShortVerdict(report)},
                           {QStringLiteral("limits"), limitsFile},
                           {QStringLiteral("channels"), channels}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace orvr
