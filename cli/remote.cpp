#include "cli/remote.h"

#include <algorithm>

#include "chart/chartdetails.h"
#include "chart/chartmodel.h"
#include "chart/curve.h"
#include "export/writers.h"
#include "lang/texts.h"
#include "link/commands.h"
#include "link/errors.h"
#include "link/fields.h"
#include "link/version.h"
#include "measure/mode.h"
#include "measure/runstate.h"
#include "measure/savename.h"

namespace orvr::cli {

namespace {

constexpr int kPollMs = 1000;

QChar decimalPoint(const QLocale& locale) {
    return CurveDecimalPoint(locale.decimalPoint());
}

QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// The mode the window would show: the name once a complete MODE reply came.
std::optional<ModeValues> readMode(Remote& s) {
    ModeValues mode;
    if (!ApplyModeReply(s.ask(cmd::Mode(), true), mode)) {
        return std::nullopt;
    }
    return mode;
}

}  // namespace

Remote::Remote(const Environment& env, QString host, uint16_t port, Bounds bounds, bool quiet)
    : env_(env), host_(std::move(host)), port_(port), bounds_(bounds), quiet_(quiet) {}

QString Remote::where() const {
    return host_ + QLatin1Char(':') + QString::number(port_);
}

void Remote::progress(const QString& line) const {
    if (!quiet_) {
        env_.err(line.toUtf8() + '\n');
    }
}

QString Remote::raw(const QString& command, const ReplyHook& onReply) {
    const ExchangeResult r = Exchange(host_, port_, command, bounds_, onReply);
    if (r.failure != Failure::None) {
        throw Stop{NoInstrument, QStringLiteral("no instrument at ") + where() +
                                     QStringLiteral(": ") + oneLine(r.message)};
    }
    return r.reply;
}

QString Remote::ask(const QString& command, bool emptyAllowed, const ReplyHook& onReply) {
    const QString reply = UnwrapBusy(raw(command, onReply));
    if (reply.isEmpty() && !emptyAllowed) {
        throw Stop{NoInstrument,
                   QStringLiteral("no reply to ") + command + QStringLiteral(" from ") + where()};
    }
    return reply;
}

void Remote::command(const QString& command) {
    const QString reply = ask(command);
    if (SplitFields(reply, QLatin1Char(';')).value(0) == QLatin1String("ERR")) {
        throw Stop{Refused, QStringLiteral("the instrument refused ") + command};
    }
}

void Remote::checkFirmware() {
    if (!VersionSupported(ask(cmd::Ver()))) {
        throw Stop{Refused, text::English(text::VersionRefused)};
    }
}

void Remote::measure(std::optional<int> channel, std::optional<double> timeoutS) {
    checkFirmware();
    // Start refuses while the instrument reports busy, as the window does by its lamp.
    if (ask(cmd::Busy()) == QLatin1String("1")) {
        throw Stop{Refused, text::English(text::OrvBusy)};
    }
    if (channel) {
        command(cmd::Channel(*channel));
    }
    command(cmd::Measure());
    const int64_t start = env_.steadyMs();
    const int64_t deadline =
        timeoutS ? start + static_cast<int64_t>(*timeoutS * 1000.0) : INT64_MAX;
    orvr::Run run;
    run.start();
    progress(QStringLiteral("measuring"));
    for (;;) {
        const int64_t left = deadline - env_.steadyMs();
        env_.sleep(static_cast<int>(std::clamp<int64_t>(left, 0, kPollMs)));
        if (env_.steadyMs() >= deadline) {
            throw Stop{GivenUp, QStringLiteral("the measurement did not end within ") +
                                    QString::number(*timeoutS) + QStringLiteral(" s")};
        }
        const QString reply = ask(cmd::Busy());
        if (reply == QLatin1String("0") && run.onIdle()) {
            throw Stop{GivenUp, text::English(text::NoMeasurement)};
        }
        if (reply == QLatin1String("1")) {
            run.onBusy();
        }
        progress(reply == QLatin1String("1")   ? QStringLiteral("busy")
                 : reply == QLatin1String("0") ? QStringLiteral("idle")
                                               : QStringLiteral("busy reply: ") + reply);
        if (run.takeEnded()) {
            progress(QStringLiteral("done"));
            return;
        }
    }
}

ReadResult Remote::read(const std::vector<int>& channels, bool mode, bool csvRows) {
    // Each curve is parsed inside the wait after its reply, and the CSV rows are written
    // inside the chart details' wait: the 50 ms waits hide that work, and a bad value
    // still ends the read before the next request, as in the window.
    const QChar point = decimalPoint(env_.locale);
    std::vector<std::vector<QPointF>> points(channels.size());
    std::vector<int32_t> counts(channels.size(), 0);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        // The window keeps a curve in ascending frequency, whatever order the pairs came in;
        // the rows written below must already be in that order.
        ParsedCurve parsed;
        const QString reply =
            ask(cmd::Meas(channels[k]), true, [&parsed, point](const QString& line) {
                parsed.parse(UnwrapBusy(line), point);
                SortLikeChart(parsed.points);
            });
        if (!reply.isEmpty() && !parsed.done) {
            parsed.parse(reply, point);
            SortLikeChart(parsed.points);
        }
        parsed.raiseError();
        points[k] = std::move(parsed.points);
        counts[k] = parsed.count;
    }
    std::optional<QByteArray> rows;
    const auto writeRows = [&] {
        std::vector<const std::vector<QPointF>*> held;
        for (const auto& p : points) {
            if (!p.empty()) {
                held.push_back(&p);
            }
        }
        rows = CsvRows(held);
    };
    const QString detailsReply = ask(cmd::ChartDetails(), true, [&](const QString&) {
        if (csvRows) {
            writeRows();
        }
    });
    if (csvRows && !rows) {
        writeRows();  // no details came, so there was no wait to hide it in
    }

    ReadResult result;
    result.csvRows = rows.value_or(QByteArray());
    // The chart details need no curves: the counts give the "no data" rule, and the
    // units and ranges are stored before any axis step.
    ChartModel noCurves;
    TChartData details;
    std::vector<std::pair<int, std::vector<QPointF>>> curves;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        details.Messdata[static_cast<std::size_t>(channels[k] - 1)].ArrMessdatenVorhanden =
            counts[k];
        curves.emplace_back(channels[k], std::move(points[k]));
    }
    try {
        ApplyChartDetails(detailsReply, details, noCurves);
    } catch (const AxisError&) {
        // The window's axes refused a range; the data of the details is all stored.
    }
    result.data = CollectCurves(details, std::move(curves));
    if (mode) {
        if (const auto m = readMode(*this)) {
            result.data.modeLine = ModeLine(*m);
        }
    }
    result.data.when = env_.clock();
    result.data.program = ProgramName();
    return result;
}

QStringList Remote::status() {
    QStringList lines;
    const QString ver = ask(cmd::Ver());
    const QString version = SplitFields(ver, QLatin1Char(';')).value(0);
    QString judged;
    try {
        judged =
            VersionSupported(ver) ? QStringLiteral("supported") : QStringLiteral("not supported");
    } catch (const ConversionError&) {
        judged = QStringLiteral("not readable");
    }
    lines << QStringLiteral("firmware: ") + version + QStringLiteral(" (") + judged +
                 QLatin1Char(')');
    if (const auto m = readMode(*this)) {
        lines << QStringLiteral("mode: ") + ModeLine(*m);
        lines << QStringLiteral("channel: ") + QString::number(m->modeChannel);
    } else {
        lines << QStringLiteral("mode: unknown");
    }
    const QString busy = ask(cmd::Busy());
    lines << QStringLiteral("busy: ") + (busy == QLatin1String("1")   ? QStringLiteral("yes")
                                         : busy == QLatin1String("0") ? QStringLiteral("no")
                                                                      : busy);
    QStringList held;
    for (int channel = 1; channel <= kSeriesCount; ++channel) {
        const QString reply = ask(cmd::Meas(channel), true);
        std::vector<QPointF> points;
        int32_t count = 0;
        if (!reply.isEmpty()) {
            ParseCurve(reply, decimalPoint(env_.locale), points, count);
        }
        if (count > 0) {
            held << QString::number(channel);
        }
    }
    lines << QStringLiteral("data: ") +
                 (held.isEmpty() ? QStringLiteral("none") : held.join(QLatin1Char(' ')));
    return lines;
}

QString Remote::save(const QString& name) {
    checkFirmware();
    // The mode text is what the window's status bar would show: "Mode" until a complete
    // mode reply came.
    const auto mode = readMode(*this);
    const QString modeText = mode ? ModeName(mode->modeNumber) : QStringLiteral("Mode");
    const QString fileName = SaveFileName(name, modeText, env_.clock(), env_.locale);
    command(cmd::FileSave(fileName));
    return fileName;
}

}  // namespace orvr::cli
