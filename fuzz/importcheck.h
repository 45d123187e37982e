#pragma once

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "store/importers.h"

namespace orvr::fuzz {

inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// An import either refuses with ImportError or gives curves that keep the rules: channels
// 1..6, points in strictly ascending frequency above 0 Hz, a phase per point or none, no
// more than the limit.
inline void CheckImport(const uint8_t* data, size_t size, const char* name) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ImportResult r = ImportBytes(bytes, QString::fromLatin1(name));
        Require(!r.measurement.curves.empty(), "a measurement without curves");
        qsizetype total = 0;
        for (const ExportChannel& ch : r.measurement.curves) {
            Require(ch.number >= 1 && ch.number <= 6, "channel out of range");
            Require(!ch.points.empty(), "an empty curve");
            Require(ch.phase.empty() || ch.phase.size() == ch.points.size(), "phase count");
            for (std::size_t i = 0; i < ch.points.size(); ++i) {
                const double x = ch.points[i].x();
                Require(std::isfinite(x) && x > 0, "a frequency the axis cannot show");
                Require(i == 0 || x > ch.points[i - 1].x(), "frequencies not ascending");
            }
            total += qsizetype(ch.points.size());
        }
        Require(total <= kMaxImportPoints, "more points than allowed");
    } catch (const ImportError&) {
    }
}

}  // namespace orvr::fuzz
