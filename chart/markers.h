#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvr {

class ChartModel;

inline constexpr int kMarkerCount = 4;

// Up to four markers, M1 to M4, each pinned at an X that it keeps across readouts. A
// marker keeps its name while others come and go; a new one takes the lowest free name.
class MarkerSet {
  public:
    // The slot (0..3) the marker took; -1 when all four are pinned or x is not finite.
    int pin(double x);
    void remove(int slot);
    void clear();
    std::optional<double> at(int slot) const;
    int count() const;
    bool full() const { return count() == kMarkerCount; }
    static QString name(int slot);

  private:
    std::array<std::optional<double>, kMarkerCount> x_{};
};

// The marker panel as text: a column for X and one per shown curve with data; a row per
// marker, and below every marker but M1 a row of its differences to M1 (while M1 is
// pinned). Values without a number read "—".
struct MarkerTable {
    struct Column {
        QString header;
        uint32_t argb = 0;
    };
    struct Row {
        QString label;
        bool difference = false;
        QStringList cells;  // one per column
    };
    std::vector<Column> columns;
    std::vector<Row> rows;
};
MarkerTable TabulateMarkers(const ChartModel& model, const MarkerSet& markers,
                            const QLocale& locale = QLocale::c());

}  // namespace orvr
