#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/limits.h"
#include "chart/limitsband.h"
#include "store/session.h"

class QAction;
class QMenu;

namespace orvr {

class LimitsLayer;
class TForm1;

// The window's side of the limits: the "Limits" submenu, the band, the failing stretches
// and the badge on the chart, the verdict kept with each recorded measurement, and the
// last limits file in OrvR.ini. The check is analysis/'s, laid out for the chart by
// JudgeCurves(); it runs when what is drawn, the limits or the reference change, never
// while painting.
class LimitsDesk : public QObject {
    Q_OBJECT
  public:
    explicit LimitsDesk(TForm1& form);
    ~LimitsDesk() override;

    // Start-up, after the session: the limits file used last, if any. A file that is gone
    // or cannot be used is named in a message; nothing is loaded then.
    void loadAtStart();

    // The outermost handler has ended: a judgement asked for while it ran is made now.
    void handlerDone();

    // Handlers.
    void popLoadLimitsClick();
    void popLearnLimitsClick();
    void popClearLimitsClick();

    // Loads a limits file as "Load limits..." does once its dialog was answered. A file
    // that cannot be read or does not fit the curves shown: a message, the limits before
    // stay. Errors propagate to the calling handler's guard.
    void loadFile(const QString& path);
    // Asks k, m and where to save, then learns from the measurements, writes and loads.
    void learnFrom(const QList<qint64>& ids);

    const std::optional<LimitSet>& limits() const { return limits_; }
    const QString& limitsFile() const { return file_; }
    // As the chart shows them; nullptr while no limits are loaded.
    const LimitsPicture* picture() const { return picture_.get(); }
    // The badge's text, empty when none is shown.
    QString badgeText() const;

    QMenu* popLimits = nullptr;
    QAction* popLoadLimits = nullptr;
    QAction* popLearnLimits = nullptr;  // also in the measurement panel's menu
    QAction* popClearLimits = nullptr;

  private:
    struct Inputs;
    struct Pending;
    // Judges what is drawn again when it differs from what was judged last (force: in any
    // case); returns the verdict.
    QString judge(bool force);
    void scheduleJudge();
    void runScheduled();
    // A readout being recorded: its verdict, made on copies of the curves by the session's
    // writer as it stores the measurement; finishPending() shows it (when the recording
    // ends, the handler ends, or anything else judges first).
    Session::Verdict readoutVerdict();
    void finishPending();
    void show(std::shared_ptr<const LimitsPicture> picture);
    // The reference's curves as drawn, by channel, when `set` is relative; else empty.
    std::vector<std::vector<QPointF>> references(const LimitSet& set) const;
    Inputs currentInputs() const;
    // A curve of channel i (0..5) as the chart derives its drawn curves: corrected, then
    // smoothed.
    std::vector<QPointF> asDrawn(const std::vector<QPointF>& points, int i,
                                 const QString& unit) const;
    void setLimits(std::optional<LimitSet> set, const QString& path);
    void learn(const QList<qint64>& ids, double k, double m);
    void guarded(const std::function<void()>& body);

    TForm1& form_;
    std::unique_ptr<LimitsLayer> layer_;
    std::optional<LimitSet> limits_;
    QString file_;
    std::shared_ptr<const LimitsPicture> picture_;
    std::unique_ptr<Inputs> judged_;  // what the picture was made from
    std::shared_ptr<Pending> pending_;
    std::vector<std::vector<QPointF>> copies_;  // the curves pending_ judges
    bool scheduled_ = false;
    QTimer retry_;  // a judgement asked for inside a wait outside any handler, tried again
};

}  // namespace orvr
