#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/curvemath.h"

class QAction;
class QMenu;

namespace orvr {

class TForm1;
struct Measurement;

// Puts entries for the selected measurements into the panel's menu, after the entries for
// the selection and before those for the session.
void AddSelectionEntries(QMenu* menu, const QAction* sessionEntry, const QList<QAction*>& entries);

// The measurement panel's curve math: averages, the difference of two, normalising and
// offsets of the selected measurements, each result a new measurement of the session
// (source Derived) named after what made it, its sources in its notes. The arithmetic is
// analysis/'s, channel by channel with each curve's unit rule.
class CurveMathDesk : public QObject {
    Q_OBJECT
  public:
    explicit CurveMathDesk(TForm1& form);

    // Handlers, on the panel's selection.
    void popAverageClick();
    void popAverageDbClick();
    void popCurveDifferenceClick();
    void popNormaliseClick();
    void popOffsetClick();

    // The operations themselves: the ids of the new measurements (one for an average or a
    // difference, one per source for normalising and offsets), none when the curves gave
    // nothing (a message says why).
    std::vector<int64_t> average(const QList<qint64>& ids, LevelAverage how);
    std::vector<int64_t> difference(qint64 first, qint64 second);
    std::vector<int64_t> normalise(const QList<qint64>& ids, double f, double level);
    std::vector<int64_t> offset(const QList<qint64>& ids, double delta);

    QAction* popAverage = nullptr;
    QAction* popAverageDb = nullptr;
    QAction* popCurveDifference = nullptr;
    QAction* popNormalise = nullptr;
    QAction* popOffset = nullptr;

  private:
    void guarded(const std::function<void()>& body);
    std::vector<const Measurement*> load(const QList<qint64>& ids);
    std::vector<int64_t> store(std::vector<Measurement> made);
    void noCommonRange();
    // Asks a number in the user's format; `then` gets it once the dialog was answered.
    void askNumber(const QString& title, const QString& prompt, const QString& value,
                   std::function<void(double)> then);

    TForm1& form_;
};

}  // namespace orvr
