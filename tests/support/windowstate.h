#pragma once

// What the window shows, as lines of "name=value", in groups that one kind of step
// decides; and the process's resources, for tests that run the window for a long time.
#include <malloc.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <chrono>
#include <thread>

#include "app/mainwindow.h"
#include "app/widgets.h"
#include "link/switchtimer.h"
#include "sim/server.h"

namespace orvr::test {

inline int OpenFds() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

// Resident memory once the heaps have handed their free pages back: what is still held,
// without the pages that many threads' allocators keep for later.
inline long ResidentKb() {
    ::malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Lets the simulator close what the window's exchanges left open on its side (it closes a
// connection once the client has closed its own), and runs what the event loop would run
// between two handlers.
inline bool Settle(sim::Server& server) {
    for (int i = 0; i < 2000 && server.openConnections() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return server.openConnections() == 0;
}

inline QString Colour(const Lamp* lamp) {
    return lamp->fillColor().name(QColor::HexArgb);
}

// Decided by a poll tick that reached the instrument.
inline QStringList PollState(const TForm1& f) {
    QStringList s;
    s << QStringLiteral("link=") + Colour(f.rectOrvConnected)
      << QStringLiteral("busy=") + Colour(f.rectOrvBusy)
      << QStringLiteral("mode=") + f.lbMessmode->text()
      << QStringLiteral("limits=") + f.lbfminfmax->text()
      << QStringLiteral("channel=") + QString::number(f.cbMesskanal->currentIndex())
      << QStringLiteral("xyFreq=") + f.sbOrv_xyviewFreq->text()
      << QStringLiteral("xyZ=") + f.sbOrv_xyviewZ->text();
    for (const QPushButton* b : {f.sbOrv_AMPLA, f.sbOrv_AMPLE, f.sbOrv_FFT, f.sbOrv_Z,
                                 f.sbOrv_xyviewFreq, f.sbOrv_xyviewZ}) {
        s << b->objectName() + QStringLiteral(".active=") + QString::number(IsActive(b));
    }
    return s;
}

// Decided by a tick that found the instrument gone: the link, the status, the lock.
inline QStringList AccessState(const TForm1& f) {
    QStringList s;
    s << QStringLiteral("link=") + Colour(f.rectOrvConnected)
      << QStringLiteral("status=") + f.lbstatus->text()
      << QStringLiteral("statusLamp=") + Colour(f.rectstatus)
      << QStringLiteral("title=") + f.windowTitle()
      << QStringLiteral("mode=") + f.lbMessmode->text();
    for (const QPushButton* b : {f.sbOrv_AMPLA, f.sbOrv_AMPLE, f.sbOrv_FFT, f.sbOrv_Z}) {
        s << b->objectName() + QStringLiteral(".active=") + QString::number(IsActive(b));
    }
    return s;
}

// The status field, the title and the lock of the seven panels.
inline QStringList StatusState(const TForm1& f) {
    QStringList s;
    s << QStringLiteral("status=") + f.lbstatus->text()
      << QStringLiteral("statusLamp=") + Colour(f.rectstatus)
      << QStringLiteral("title=") + f.windowTitle();
    for (const QWidget* w : {f.paChartKanalAnAus, f.paMessmode, f.paMessenStart, f.paFreqPreset,
                             f.paChartZeigeTasten, f.paChartLesen, f.paFileSave}) {
        s << w->objectName() + QStringLiteral(".enabled=") + QString::number(w->isEnabled());
    }
    return s;
}

// Decided by a readout: every series, the legend and both axes.
inline QStringList ChartState(TForm1& f) {
    QStringList s;
    ChartModel& c = f.chart();
    for (int i = 0; i < kSeriesCount; ++i) {
        const SeriesData& d = c.series(i);
        QString line = QStringLiteral("series%1=%2 points").arg(i + 1).arg(d.points.size());
        if (!d.points.empty()) {
            line += QStringLiteral(" %1,%2 .. %3,%4")
                        .arg(d.points.front().x())
                        .arg(d.points.front().y())
                        .arg(d.points.back().x())
                        .arg(d.points.back().y());
        }
        s << line << QStringLiteral("legend%1=").arg(i + 1) + d.legendText
          << QStringLiteral("count%1=%2")
                 .arg(i + 1)
                 .arg(f.chartData().Messdata[i].ArrMessdatenVorhanden);
    }
    for (const auto& [name, axis] : {std::pair{"bottom", &c.bottom()}, {"left", &c.left()}}) {
        s << QStringLiteral("%1=%2 .. %3 log %4 auto %5")
                 .arg(QLatin1String(name))
                 .arg(axis->min())
                 .arg(axis->max())
                 .arg(axis->logarithmic())
                 .arg(axis->automatic());
    }
    return s;
}

inline QStringList TimerState(const TForm1& f) {
    QStringList s;
    for (const auto& [name, t] : {std::pair{"TimerBusy", f.TimerBusy}, {"Timer1", f.Timer1}}) {
        s << QStringLiteral("%1=enabled %2 held %3 kept %4")
                 .arg(QLatin1String(name))
                 .arg(t->enabled())
                 .arg(t->held())
                 .arg(t->tickKept());
    }
    return s;
}

}  // namespace orvr::test
