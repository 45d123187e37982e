/*
 * Keeps an optional set of limits and judges the shown, drawn curves against it, putting the
 * result on a layer over the chart with a pass, fail or note badge. Any change to the chart or the
 * session's list only marks a judgement as wanted; it runs once no handler or wait is open, and is
 * skipped when the key built by currentInputs matches the last one judged. For a recording, the
 * session is handed a callable that judges copies of the curves once, on whichever thread calls
 * first; finishPending later puts that result on screen. Limits come from a file or are learned
 * from selected measurements, and the file and folder used are kept in the ini's Limits section.
 */
#include "app/limitsactions.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QStandardPaths>
#include <algorithm>
#include <mutex>

#include "analysis/calibration.h"
#include "analysis/limitsfile.h"
#include "analysis/smoothing.h"
#include "analysis/units.h"
#include "app/curvemathactions.h"
#include "app/inifile.h"
#include "app/mainwindow.h"
#include "app/measurementpanel.h"
#include "app/sessiondesk.h"
#include "app/taggedaction.h"
#include "chart/chartview.h"
#include "chart/limitslayer.h"
#include "export/filechoice.h"
#include "lang/texts.h"
#include "store/measurementmodel.h"
#include "store/session.h"

namespace orvr {

namespace {

// The limits' own section of OrvR.ini, written only once limits were loaded, so a fresh
// installation's file stays as it was.
const QString kSection = QStringLiteral("Limits");
// The File key holds the absolute path of the loaded limits and is emptied on clearing; the Folder
// key holds the folder a learned file was written to.
const QString kFileKey = QStringLiteral("File");
const QString kFolderKey = QStringLiteral("Folder");
const QString kLimitsEnding = QStringLiteral(".json");

}  // namespace

// What a picture was made from: the drawn curves (by the chart's revision of each, so a
// readout's six new curves are told from the last without reading 1.6 MB of points), how
// they are derived and the reference.
struct LimitsDesk::Inputs {
    // Flat list of values filled by currentInputs in a fixed order; two pictures count as made
    // from the same inputs only when every value matches, position by position.
    std::vector<uint64_t> key;
    bool operator==(const Inputs&) const = default;
};

// A recorded readout, judged on copies of its curves by whoever asks first: the session's
// writer as it stores the measurement (on the other core, while the window shows its
// status), or the window when the recording ends, should the writer be held up.
struct LimitsDesk::Pending {
    // Moved into judged_ by finishPending, so the recorded curves then count as judged.
    std::unique_ptr<Inputs> inputs;
    LimitSet set;
    std::vector<JudgedCurve> curves;
    // call_once runs the judging at most once, whichever thread calls first; a second caller waits
    // until it is done. The body catches everything, so the once completes even on failure and the
    // exception is kept in failed for the window's thread to rethrow.
    std::once_flag once;
    std::shared_ptr<const LimitsPicture> picture;
    std::exception_ptr failed;

    void make() {
        std::call_once(once, [this] {
            try {
                picture = std::make_shared<const LimitsPicture>(JudgeCurves(set, curves));
            } catch (...) {
                failed = std::current_exception();
            }
        });
    }
};

// retry_ fires once, 10 ms after each start, to try a deferred judgement again while a wait
// outside any handler is still open. The layer reads the plot scale through the lambda, and
// plotAreaChanged keeps its plot rectangle current.
LimitsDesk::LimitsDesk(TForm1& form) : QObject(nullptr), form_(form) {
    retry_.setSingleShot(true);
    retry_.setInterval(10);
    connect(&retry_, &QTimer::timeout, this, &LimitsDesk::runScheduled);
    ChartView* view = form_.Chart1;
    layer_ = std::make_unique<LimitsLayer>(view->chart(), [view] { return view->plotScale(); });
    connect(view->chart(), &QChart::plotAreaChanged, this,
            [this](const QRectF& plot) { layer_->setPlot(plot); });

    // The same submenu goes into both ChartMenu and PopupMenu1; putting it into ChartMenu is what
    // lets the chart's context menu open at all. The menu action carries the text id as its Tag.
    popLimits = new QMenu(text::English(text::Limits), &form_);
    popLimits->setObjectName(QStringLiteral("popLimits"));
    popLimits->menuAction()->setObjectName(QStringLiteral("popLimitsMenu"));
    popLimits->menuAction()->setProperty("Tag", static_cast<int>(text::Limits));
    popLoadLimits = TaggedAction(&form_, "popLoadLimits", text::LoadLimits);
    popLearnLimits = TaggedAction(&form_, "popLearnLimits", text::LearnLimits);
    popClearLimits = TaggedAction(&form_, "popClearLimits", text::ClearLimits);
    popLimits->addActions({popLoadLimits, popLearnLimits, popClearLimits});
    form_.ChartMenu->addMenu(popLimits);
    form_.PopupMenu1->addMenu(popLimits);
    // Refreshed each time the menu opens, so Clear is enabled only while a set is loaded.
    connect(popLimits, &QMenu::aboutToShow, this,
            [this] { popClearLimits->setEnabled(limits_.has_value()); });
    connect(popLoadLimits, &QAction::triggered, this, &LimitsDesk::popLoadLimitsClick);
    connect(popLearnLimits, &QAction::triggered, this, &LimitsDesk::popLearnLimitsClick);
    connect(popClearLimits, &QAction::triggered, this, &LimitsDesk::popClearLimitsClick);

    SessionDesk& desk = form_.sessionDesk();
    // In the panel's menu too, for the measurements selected there.
    connect(desk.panel(), &MeasurementPanel::menuRequested, this, [this, &desk] {
        // Entries are added only while at least one measurement is selected.
        if (!desk.panel()->selectedIds().isEmpty()) {
            AddSelectionEntries(desk.panel()->menu(), desk.popDifference, {popLearnLimits});
        }
    });
    // The session asks for its verdict through readoutVerdict.
    desk.setVerdictSource([this] { return readoutVerdict(); });
    connect(&desk, &SessionDesk::recordingEnds, this, [this] {
        // The verdict goes up with the curves it judged, in one repaint: the chart, held
        // back for the readout, is rebuilt now rather than once the handler is done.
        if (pending_) {
            form_.Chart1->rebuildPending();
        }
        finishPending();
    });
    // What is drawn, the smoothing, the shown channels and the reference: judged again
    // once the change is done, and only when it touches what is judged.
    connect(&form_.chart(), &ChartModel::changed, this, &LimitsDesk::scheduleJudge);
    // Changes to the session's list can change the reference, so they also ask for a new
    // judgement.
    QAbstractItemModel* list = &desk.model();
    connect(list, &QAbstractItemModel::dataChanged, this, &LimitsDesk::scheduleJudge);
    connect(list, &QAbstractItemModel::modelReset, this, &LimitsDesk::scheduleJudge);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &LimitsDesk::scheduleJudge);
}

// Pending curves point into copies_, a member of this object, so the judging is done here before
// they go; a caller holding the verdict callable after this only reads the finished picture.
LimitsDesk::~LimitsDesk() {
    if (pending_) {
        pending_->make();  // the session's writer may still ask; the copies go with this
    }
}

// Every handler body in this file runs through the form's guardedCall.
void LimitsDesk::guarded(const std::function<void()>& body) {
    form_.guardedCall(body);
}

QString LimitsDesk::badgeText() const {
    return layer_->badgeText();
}

// ---- Judging ----------------------------------------------------------------------------

std::vector<QPointF> LimitsDesk::asDrawn(const std::vector<QPointF>& points, int i,
                                         const QString& unit) const {
    const ChartModel& chart = form_.chart_;
    std::vector<QPointF> out =
        chart.corrects(i, unit) ? ApplyCalibration(points, *chart.correction(i)) : points;
    if (!chart.smoothing().isNone()) {
        out = Smooth(out, chart.smoothing(), unit);
    }
    return out;
}

// The key holds the reference id, the session's address, the smoothing as kind × 100 + n (kind 2
// with n 5 gives 205), a hash of the correction summary and the difference-view flag. After that
// come four values for each visible series: index, value axis, unit hash and drawn revision.
// Hidden series add nothing, so hiding or showing a channel changes the key's length. The limit
// set itself is not in the key.
LimitsDesk::Inputs LimitsDesk::currentInputs() const {
    const ChartModel& chart = form_.chart_;
    Inputs in;
    const Session& session = form_.sessionDesk().session();
    in.key.push_back(static_cast<size_t>(session.referenceId()));
    in.key.push_back(reinterpret_cast<size_t>(&session));
    in.key.push_back(static_cast<size_t>(chart.smoothing().kind) * 100 +
                     static_cast<size_t>(chart.smoothing().n));
    in.key.push_back(qHash(chart.correctionSummary()));
    in.key.push_back(chart.differenceView() ? 1 : 0);
    for (int i = 0; i < kSeriesCount; ++i) {
        if (!chart.series(i).visible) {
            continue;
        }
        in.key.push_back(static_cast<size_t>(i));
        in.key.push_back(static_cast<size_t>(chart.valueAxisOf(i)));
        in.key.push_back(qHash(chart.unit(i)));
        in.key.push_back(chart.drawnRevision(i));
    }
    return in;
}

namespace {

// The shown live curves as drawn, with the reference's curves for relative sets.
std::vector<JudgedCurve> drawnCurves(const ChartModel& chart,
                                     const std::vector<std::vector<QPointF>>& references) {
    // Hidden series and series with no drawn points are left out; channel numbers start at 1. The
    // points are pointers into the chart's own storage, valid only while the chart stays
    // unchanged. A curve's reference is null when its slot in references is empty, and the last
    // field is true for series on value axis 2.
    std::vector<JudgedCurve> curves;
    for (int i = 0; i < kSeriesCount; ++i) {
        const std::vector<QPointF>& points = chart.drawnPoints(i);
        if (!chart.series(i).visible || points.empty()) {
            continue;
        }
        const auto& ref = references[static_cast<size_t>(i)];
        curves.push_back({i + 1, chart.unit(i), &points, ref.empty() ? nullptr : &ref,
                          chart.valueAxisOf(i) == 2});
    }
    return curves;
}

}  // namespace

// Returns one slot per series, all empty unless the set is relative and the session's reference
// measurement is found. Reference curves numbered outside 1 to kSeriesCount are ignored.
std::vector<std::vector<QPointF>> LimitsDesk::references(const LimitSet& set) const {
    std::vector<std::vector<QPointF>> references(kSeriesCount);
    const Session& session = form_.sessionDesk().session();
    if (set.relative && session.referenceId() != 0) {
        if (const SessionItem* ref = session.find(session.referenceId())) {
            for (const ExportChannel& c : ref->measurement.curves) {
                if (c.number >= 1 && c.number <= kSeriesCount) {
                    references[static_cast<size_t>(c.number - 1)] =
                        asDrawn(c.points, c.number - 1, c.yUnit);
                }
            }
        }
    }
    return references;
}

QString LimitsDesk::judge(bool force) {
    // Finishing a pending recording first makes judged_ and the shown picture current before they
    // are compared.
    finishPending();
    Inputs in = currentInputs();
    // force is needed after the set changes, because the key does not include the limits.
    if (!force && judged_ && *judged_ == in) {
        return picture_ ? picture_->verdict : QString();
    }
    // Stored even when no limits are loaded, so an unchanged state is not cleared again.
    judged_ = std::make_unique<Inputs>(std::move(in));
    if (!limits_) {
        picture_.reset();
        layer_->setPicture(nullptr, LimitsLayer::Badge::None, QString());
        return {};
    }
    show(std::make_shared<LimitsPicture>(
        JudgeCurves(*limits_, drawnCurves(form_.chart_, references(*limits_)))));
    return picture_->verdict;
}

// An error replaces the verdict text and keeps the Note badge; an empty verdict gets no badge;
// text starting with PASS or FAIL gets that badge; any other text gets Note. For example, "FAIL
// ch3" shows the Fail badge.
void LimitsDesk::show(std::shared_ptr<const LimitsPicture> picture) {
    LimitsLayer::Badge kind = LimitsLayer::Badge::Note;
    QString text = picture->verdict;
    if (!picture->error.isEmpty()) {
        text = picture->error;
    } else if (text.isEmpty()) {
        kind = LimitsLayer::Badge::None;
    } else if (text.startsWith(QStringLiteral("PASS"))) {
        kind = LimitsLayer::Badge::Pass;
    } else if (text.startsWith(QStringLiteral("FAIL"))) {
        kind = LimitsLayer::Badge::Fail;
    }
    layer_->setPicture(picture, kind, text);
    picture_ = std::move(picture);
}

Session::Verdict LimitsDesk::readoutVerdict() {
    if (!limits_) {
        return {};
    }
    // Judged from here, so the verdict is stored with the measurement; a judgement still
    // asked for from the readout's waits has nothing left to do.
    finishPending();
    // Any judgement that was scheduled is dropped, since this call covers it.
    scheduled_ = false;
    retry_.stop();
    Inputs in = currentInputs();
    if (judged_ && *judged_ == in) {
        // Inputs unchanged: the callable returns the verdict already shown, captured by value.
        return [verdict = picture_ ? picture_->verdict : QString()] { return verdict; };
    }
    // Into the same memory every time: fresh pages for 1.6 MB would cost more than the copy.
    std::vector<std::vector<QPointF>> refs = references(*limits_);
    auto pending = std::make_shared<Pending>();
    pending->curves = drawnCurves(form_.chart_, refs);
    copies_.resize(2 * pending->curves.size());
    for (size_t k = 0; k < pending->curves.size(); ++k) {
        JudgedCurve& c = pending->curves[k];
        copies_[2 * k].assign(c.points->begin(), c.points->end());
        c.points = &copies_[2 * k];
        if (c.reference) {
            copies_[2 * k + 1].assign(c.reference->begin(), c.reference->end());
            c.reference = &copies_[2 * k + 1];
        }
    }
    pending->inputs = std::make_unique<Inputs>(std::move(in));
    pending->set = *limits_;
    // Both pending_ and the returned callable hold the Pending; whichever side calls make first
    // does the judging.
    pending_ = pending;
    return [pending] {
        pending->make();
        return pending->picture ? pending->picture->verdict : QString();
    };
}

void LimitsDesk::finishPending() {
    if (!pending_) {
        return;
    }
    // Moved out before make, so even a rethrow leaves nothing pending. make blocks while the
    // writer's thread is still judging. On failure, judged_ and the picture stay as they were.
    const std::shared_ptr<Pending> done = std::move(pending_);
    done->make();
    if (done->failed) {
        std::rethrow_exception(done->failed);
    }
    judged_ = std::move(done->inputs);
    show(done->picture);
}

void LimitsDesk::scheduleJudge() {
    // Coalesces change signals: however many arrive before the queued call runs, one judgement
    // results. Nothing is scheduled without limits.
    if (scheduled_ || !limits_) {
        return;
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &LimitsDesk::runScheduled, Qt::QueuedConnection);
}

void LimitsDesk::runScheduled() {
    // Inside a handler (a readout putting its curves in one by one, its exchanges' waits)
    // judged once, when the handler is done (handlerDone()), not for every half-read state
    // nor on a timer polling for the end.
    if (!scheduled_ || form_.handlerDepth_ > 0) {
        return;  // judged meanwhile, or left to the handler's end
    }
    if (form_.waiting_ > 0) {
        retry_.start();  // a wait outside any handler: no end to be told of
        return;
    }
    // Cleared before judging, so a change raised during the judgement can schedule another.
    scheduled_ = false;
    guarded([this] { judge(false); });
}

// At a handler's end, a recording's verdict is shown, then a judgement deferred by runScheduled
// runs if no handler or wait is still open.
void LimitsDesk::handlerDone() {
    if (pending_) {
        guarded([this] { finishPending(); });
    }
    if (scheduled_ && form_.handlerDepth_ == 0 && form_.waiting_ == 0) {
        scheduled_ = false;
        retry_.stop();
        guarded([this] { judge(false); });
    }
}

// ---- Loading ----------------------------------------------------------------------------

void LimitsDesk::setLimits(std::optional<LimitSet> set, const QString& path) {
    // The path is kept only together with a set; the forced judgement clears the layer when set is
    // empty.
    limits_ = std::move(set);
    file_ = limits_ ? path : QString();
    judge(true);
}

// A file that cannot be read, or a relative set with no reference measurement, is reported and
// changes nothing. The message names source and line, for example "source:12: relative limits need
// a reference measurement". A trial judgement of the shown curves then refuses any set whose
// picture has an error.
void LimitsDesk::loadFile(const QString& path) {
    const Translator& t = form_.translator_;
    LimitSet set;
    try {
        set = ReadLimitsFile(path);
        const Session& session = form_.sessionDesk().session();
        if (set.relative && session.referenceId() == 0) {
            throw LimitsError{set.source + QLatin1Char(':') + QString::number(set.kindLine) +
                              QStringLiteral(": relative limits need a reference measurement")};
        }
    } catch (const LimitsError& e) {
        form_.env_.dialogs->information(&form_, t.Translate(text::LimitsNotLoaded).arg(e.text));
        return;
    }
    // Limits that do not fit the curves shown are refused before they replace the others.
    const LimitsPicture trial = JudgeCurves(set, drawnCurves(form_.chart_, references(set)));
    if (!trial.error.isEmpty()) {
        form_.env_.dialogs->information(&form_,
                                        t.Translate(text::LimitsNotLoaded).arg(trial.error));
        return;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    setLimits(std::move(set), absolute);
    // Written only when the stored path differs, so an unchanged ini is not rewritten.
    if (form_.ini_ && form_.ini_->readString(kSection, kFileKey, QString()) != absolute) {
        form_.ini_->writeString(kSection, kFileKey, absolute);
    }
}

// Without an ini or a stored path nothing is loaded; a stored file that fails is reported by
// loadFile like any other.
void LimitsDesk::loadAtStart() {
    if (!form_.ini_) {
        return;
    }
    const QString path = form_.ini_->readString(kSection, kFileKey, QString());
    if (!path.isEmpty()) {
        loadFile(path);
    }
}

// ---- Handlers ---------------------------------------------------------------------------

void LimitsDesk::popLoadLimitsClick() {
    guarded([this] {
        const Translator& t = form_.translator_;
        // Start folder: the stored Folder, else the folder of the loaded file, else Documents when
        // the result is empty or not a directory. Only the first chosen file is loaded.
        QString folder =
            form_.ini_ ? form_.ini_->readString(kSection, kFolderKey, QString()) : QString();
        if (folder.isEmpty() && !file_.isEmpty()) {
            folder = QFileInfo(file_).absolutePath();
        }
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        }
        const QStringList paths = form_.env_.dialogs->openFiles(
            &form_, WithoutDots(t.Translate(text::LoadLimits)), folder,
            {t.Translate(text::FilterLimits) + QStringLiteral(" (*.json *.csv)"),
             t.Translate(text::FilterAllFiles) + QStringLiteral(" (*)")});
        if (!paths.isEmpty()) {
            loadFile(paths.front());
        }
    });
}

void LimitsDesk::popClearLimitsClick() {
    guarded([this] {
        setLimits(std::nullopt, QString());
        // The key is emptied only when it holds something, so an ini that never had limits is not
        // written.
        if (form_.ini_ && !form_.ini_->readString(kSection, kFileKey, QString()).isEmpty()) {
            form_.ini_->writeString(kSection, kFileKey, QString());
        }
    });
}

void LimitsDesk::popLearnLimitsClick() {
    guarded([this] { learnFrom(form_.sessionDesk().panel()->selectedIds()); });
}

// Asks for k and then m in two chained prompts; m is asked only after a valid k, and learning
// starts only after a valid m. A prompt counts only with result 1 and a value given.
void LimitsDesk::learnFrom(const QList<qint64>& ids) {
    const Translator& t = form_.translator_;
    Dialogs& dialogs = *form_.env_.dialogs;
    if (ids.isEmpty()) {
        dialogs.information(&form_, t.Translate(text::LearnNeedsSelection));
        return;
    }
    const QString title = WithoutDots(t.Translate(text::LearnLimits));
    // A number typed in the user's format or with a point.
    auto number = [this](const QString& typed, double& out) {
        bool ok = false;
        out = form_.env_.locale.toDouble(typed.trimmed(), &ok);
        if (!ok) {
            out = QLocale::c().toDouble(typed.trimmed(), &ok);
        }
        if (!ok || out < 0) {
            form_.env_.dialogs->information(
                &form_, form_.translator_.Translate(text::NumericInput) + typed);
            return false;
        }
        return true;
    };
    const LearnOptions defaults;
    dialogs.inputAsync(
        &form_, title, t.Translate(text::AskLearnK), form_.env_.locale.toString(defaults.k),
        [this, ids, title, number, defaults](int result, const QStringList& values) {
            guarded([&] {
                double k = 0;
                if (result != 1 || values.isEmpty() || !number(values.front(), k)) {
                    return;
                }
                form_.env_.dialogs->inputAsync(
                    &form_, title, form_.translator_.Translate(text::AskLearnM),
                    form_.env_.locale.toString(defaults.m),
                    [this, ids, k, number](int result2, const QStringList& values2) {
                        guarded([&] {
                            double m = 0;
                            if (result2 == 1 && !values2.isEmpty() && number(values2.front(), m)) {
                                learn(ids, k, m);
                            }
                        });
                    });
            });
        });
}

// Measurements whose ids do not load are skipped, and nothing happens when none load. Channels
// come from the first measurement; each is learned only when every measurement has that channel
// number in the same unit, with the curves passed through asDrawn as the chart would draw them.
void LimitsDesk::learn(const QList<qint64>& ids, double k, double m) {
    const Translator& t = form_.translator_;
    Session& session = form_.sessionDesk().session();
    std::vector<const Measurement*> measurements;
    for (const qint64 id : ids) {
        if (const SessionItem* item = session.load(id)) {
            measurements.push_back(&item->measurement);
        }
    }
    if (measurements.empty()) {
        return;
    }
    LimitSet set;
    QStringList units;
    try {
        for (const ExportChannel& first : measurements.front()->curves) {
            const int i = first.number - 1;
            if (i < 0 || i >= kSeriesCount) {
                continue;
            }
            std::vector<std::vector<QPointF>> curves;
            for (const Measurement* mm : measurements) {
                const auto c = std::find_if(
                    mm->curves.begin(), mm->curves.end(),
                    [&first](const ExportChannel& e) { return e.number == first.number; });
                if (c == mm->curves.end() || c->yUnit != first.yUnit) {
                    // The first measurement without the channel, or with another unit, ends the
                    // search, so curves comes out shorter than measurements.
                    break;
                }
                curves.push_back(asDrawn(c->points, i, c->yUnit));
            }
            if (curves.size() != measurements.size()) {
                continue;  // not a channel every measurement has
            }
            // curves is complete at this point, so these pointers into it stay valid during
            // LearnLimits.
            std::vector<const std::vector<QPointF>*> pointers;
            for (const auto& c : curves) {
                pointers.push_back(&c);
            }
            ChannelLimits lines = LearnLimits(pointers, IsLevelUnit(first.yUnit), {k, m});
            lines.channel = first.number;
            set.channels.push_back(std::move(lines));
            units << first.yUnit;
        }
    } catch (const LimitsError& e) {
        form_.env_.dialogs->information(&form_, t.Translate(text::LimitsNotLoaded).arg(e.text));
        return;
    }
    if (set.channels.empty()) {
        form_.env_.dialogs->information(&form_, t.Translate(text::NoCommonRange));
        return;
    }
    units.removeDuplicates();
    // The set gets a unit only when all learned channels share one.
    if (units.size() == 1) {
        set.unit = units.front();
    }
    QString folder =
        form_.ini_ ? form_.ini_->readString(kSection, kFolderKey, QString()) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    // The save dialog offers only the .json filter and proposes limits.json in the stored folder
    // or in Documents.
    QString filter =
        t.Translate(text::FilterLimits) + QStringLiteral(" (*") + kLimitsEnding + QLatin1Char(')');
    const QString chosen = form_.env_.dialogs->saveFile(
        &form_, WithoutDots(t.Translate(text::LearnLimits)),
        QDir(folder).filePath(QStringLiteral("limits") + kLimitsEnding), {filter}, filter);
    if (chosen.isEmpty()) {
        return;
    }
    const QString path = ChooseFile(chosen, {kLimitsEnding}, 0).path;
    try {
        WriteLimitsFile(set, path);
    } catch (const LimitsError& e) {
        form_.env_.dialogs->information(&form_, t.Translate(text::LimitsNotLoaded).arg(e.text));
        return;
    }
    // The folder is remembered only after a successful write; loadFile then checks the new set
    // like any other file and records its path.
    if (form_.ini_) {
        form_.ini_->writeString(kSection, kFolderKey, QFileInfo(path).absolutePath());
    }
    loadFile(path);
}

}  // namespace orvr
