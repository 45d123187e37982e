/*
 * Gives the measurement panel its curve math. Each time the panel asks for its menu, the entries
 * that fit the size of the selection are put in. The handlers read the selection and, for
 * normalising and offsets, ask for numbers through chained asynchronous dialogs, all inside the
 * form's guardedCall. The operations load their sources into the session and build one new
 * Measurement channel by channel from analysis/'s Average, Difference, Normalise or Offset. They
 * store the results through store(), which marks them Derived, stamps them and shows them; a
 * failure shows a message and returns no ids.
 */
#include "app/curvemathactions.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "analysis/analysiserror.h"
#include "analysis/units.h"
#include "app/mainwindow.h"
#include "app/measurementpanel.h"
#include "app/sessiondesk.h"
#include "app/taggedaction.h"
#include "lang/texts.h"
#include "store/session.h"

namespace orvr {

namespace {

// Takes the first curve whose channel number matches, or null when the measurement has no such
// channel, so callers can skip or reject that channel.
const ExportChannel* channelOf(const Measurement& m, int number) {
    const auto it = std::find_if(m.curves.begin(), m.curves.end(),
                                 [number](const ExportChannel& c) { return c.number == number; });
    return it == m.curves.end() ? nullptr : &*it;
}

// Builds the result channel with c's number, unit, short text and axis but the computed points;
// any other member keeps its default-constructed value.
ExportChannel like(const ExportChannel& c, std::vector<QPointF> points) {
    ExportChannel out;
    out.number = c.number;
    out.yUnit = c.yUnit;
    out.shortText = c.shortText;
    out.yAxis = c.yAxis;
    out.points = std::move(points);
    return out;
}

// "#3 M3; #1 M1": the sources a result was made from, for its notes.
QString sourcesOf(const std::vector<const Measurement*>& sources) {
    QStringList names;
    for (const Measurement* m : sources) {
        // Follows the order of sources, which is the order of the selected ids that could be
        // loaded.
        names << QLatin1Char('#') + QString::number(m->id) + QLatin1Char(' ') + m->name;
    }
    return names.join(QStringLiteral("; "));
}

}  // namespace

// Finds where to insert the new entries. If the session entry sits after a separator, they go
// before that separator; if it has none before it, or is first, they go before the entry itself.
// If the entry is not in the menu, before is null and insertActions appends them at the end.
void AddSelectionEntries(QMenu* menu, const QAction* sessionEntry, const QList<QAction*>& entries) {
    const QList<QAction*> actions = menu->actions();
    const qsizetype at = actions.indexOf(const_cast<QAction*>(sessionEntry));
    // The separator before the session's entries, when there is one.
    QAction* before = at > 0 && actions[at - 1]->isSeparator() ? actions[at - 1]
                      : at >= 0                                ? actions[at]
                                                               : nullptr;
    menu->insertActions(before, entries);
}

// The five entries are only connected here; they join the panel's menu anew on each menuRequested,
// according to the selection.
CurveMathDesk::CurveMathDesk(TForm1& form) : QObject(nullptr), form_(form) {
    QWidget* panel = form_.sessionDesk().panel();
    popAverage = TaggedAction(panel, "popAverage", text::CurveAverage);
    popAverageDb = TaggedAction(panel, "popAverageDb", text::CurveAverageDb);
    popCurveDifference = TaggedAction(panel, "popCurveDifference", text::CurveDifference);
    popNormalise = TaggedAction(panel, "popNormalise", text::CurveNormalise);
    popOffset = TaggedAction(panel, "popOffset", text::CurveOffset);
    connect(popAverage, &QAction::triggered, this, &CurveMathDesk::popAverageClick);
    connect(popAverageDb, &QAction::triggered, this, &CurveMathDesk::popAverageDbClick);
    connect(popCurveDifference, &QAction::triggered, this, &CurveMathDesk::popCurveDifferenceClick);
    connect(popNormalise, &QAction::triggered, this, &CurveMathDesk::popNormaliseClick);
    connect(popOffset, &QAction::triggered, this, &CurveMathDesk::popOffsetClick);

    SessionDesk& desk = form_.sessionDesk();
    // desk refers to the form's SessionDesk, not to a local, so capturing it by reference stays
    // valid. With 3 selected the entries are average, average dB, normalise and offset; with
    // exactly 2 difference is added; with 1 only normalise and offset.
    connect(desk.panel(), &MeasurementPanel::menuRequested, this, [this, &desk] {
        const int n = static_cast<int>(desk.panel()->selectedIds().size());
        if (n == 0) {
            return;
        }
        QList<QAction*> entries;
        if (n >= 2) {
            entries << popAverage << popAverageDb;
        }
        if (n == 2) {
            entries << popCurveDifference;
        }
        entries << popNormalise << popOffset;
        AddSelectionEntries(desk.panel()->menu(), desk.popDifference, entries);
    });
}

// All handler bodies and dialog callbacks go through the form's guardedCall.
void CurveMathDesk::guarded(const std::function<void()>& body) {
    form_.guardedCall(body);
}

// Ids the session cannot find after loading are skipped, so the result may be shorter than ids;
// callers check the count they need.
std::vector<const Measurement*> CurveMathDesk::load(const QList<qint64>& ids) {
    std::vector<const Measurement*> out;
    Session& session = form_.sessionDesk().session();
    for (const qint64 id : ids) {
        session.load(id);
    }
    // Pointers only once every load is done: items() does not move while nothing is added.
    for (const qint64 id : ids) {
        if (const SessionItem* item = session.find(id)) {
            out.push_back(&item->measurement);
        }
    }
    return out;
}

// Each result is stamped with the environment's clock converted to UTC, and the ids come back in
// the order of made.
std::vector<int64_t> CurveMathDesk::store(std::vector<Measurement> made) {
    Session& session = form_.sessionDesk().session();
    std::vector<int64_t> ids;
    for (Measurement& m : made) {
        m.source = MeasurementSource::Derived;
        m.taken = form_.env_.clock().toUTC();
        ids.push_back(session.add(std::move(m)));
    }
    // What was made is looked at: drawn over the live curves at once.
    for (const int64_t id : ids) {
        session.setShown(id, true);
    }
    return ids;
}

// The one message for curves that gave nothing usable in common.
void CurveMathDesk::noCommonRange() {
    form_.env_.dialogs->information(&form_, form_.translator_.Translate(text::NoCommonRange));
}

// ---- The operations ---------------------------------------------------------------------

std::vector<int64_t> CurveMathDesk::average(const QList<qint64>& ids, LevelAverage how) {
    // Fewer than two loaded sources give no average and no message.
    const std::vector<const Measurement*> sources = load(ids);
    if (sources.size() < 2) {
        return {};
    }
    // The result takes its details and mode line from the first source; its channels are those of
    // the first source that every source has.
    const Measurement& first = *sources.front();
    Measurement m;
    m.details = first.details;
    m.modeLine = first.modeLine;
    try {
        for (const ExportChannel& c : first.curves) {
            std::vector<std::vector<QPointF>> curves;
            for (const Measurement* s : sources) {
                // A source without this channel number, or with it in another unit, stops the
                // gathering. The short list then drops the channel: with A having channels 1 and 2
                // and B only 1, only channel 1 is averaged.
                const ExportChannel* other = channelOf(*s, c.number);
                if (other == nullptr || other->yUnit != c.yUnit) {
                    break;
                }
                curves.push_back(other->points);
            }
            if (curves.size() != sources.size()) {
                continue;  // a channel not every measurement has
            }
            // Whether the unit is a level decides, together with how, which averaging rule
            // analysis/ applies.
            std::vector<QPointF> points = Average(curves, IsLevelUnit(c.yUnit), how);
            if (points.empty()) {
                // An empty average is sent to the same catch as an AnalysisError, so one channel
                // without a common range abandons the whole average, even if others succeeded.
                throw AnalysisError(QString());
            }
            m.curves.push_back(like(c, std::move(points)));
        }
    } catch (const AnalysisError&) {
        noCommonRange();
        return {};
    }
    if (m.curves.empty()) {
        noCommonRange();
        return {};
    }
    const Translator& t = form_.translator_;
    // The count is that of the loaded sources; only the plain (dB) average gets " (dB)" appended,
    // so the two kinds of average can be told apart.
    m.name = t.Translate(text::AverageOf).arg(sources.size());
    const int menuText = how == LevelAverage::Power ? text::CurveAverage : text::CurveAverageDb;
    if (how == LevelAverage::Plain) {
        m.name += QStringLiteral(" (dB)");
    }
    // The notes name the menu entry that matches how, followed by the sources.
    m.notes = WithoutDots(t.Translate(menuText)) + QStringLiteral(": ") + sourcesOf(sources);
    std::vector<Measurement> made;
    made.push_back(std::move(m));
    return store(std::move(made));
}

std::vector<int64_t> CurveMathDesk::difference(qint64 first, qint64 second) {
    // Either id failing to load leaves fewer than two sources, and nothing is done.
    const std::vector<const Measurement*> sources = load({first, second});
    if (sources.size() != 2) {
        return {};
    }
    const Measurement& a = *sources[0];
    const Measurement& b = *sources[1];
    Measurement m;
    m.details = a.details;
    m.modeLine = a.modeLine;
    // The order matters: each channel of a is taken minus b's channel of the same number, and the
    // name reads "a - b".
    for (const ExportChannel& c : a.curves) {
        const ExportChannel* other = channelOf(b, c.number);
        // Channels missing in b or in another unit are skipped silently; only a paired channel
        // with an empty difference aborts everything.
        if (other == nullptr || other->yUnit != c.yUnit) {
            continue;
        }
        std::vector<QPointF> points = Difference(c.points, other->points);
        if (points.empty()) {
            noCommonRange();
            return {};
        }
        m.curves.push_back(like(c, std::move(points)));
    }
    if (m.curves.empty()) {
        noCommonRange();
        return {};
    }
    m.name = a.name + QStringLiteral(" - ") + b.name;
    m.notes = WithoutDots(form_.translator_.Translate(text::CurveDifference)) +
              QStringLiteral(": ") + sourcesOf(sources);
    std::vector<Measurement> made;
    made.push_back(std::move(m));
    return store(std::move(made));
}

// The label is formatted once in the user's locale with up to six significant digits, e.g. level 3
// at 500 gives "3 @ 500 Hz"; it goes into every result's name and notes.
std::vector<int64_t> CurveMathDesk::normalise(const QList<qint64>& ids, double f, double level) {
    const QLocale& locale = form_.env_.locale;
    const QString at = locale.toString(level, 'g', 6) + QStringLiteral(" @ ") +
                       locale.toString(f, 'g', 6) + QStringLiteral(" Hz");
    std::vector<Measurement> made;
    // One result per loaded source, each with all of its channels normalised.
    for (const Measurement* s : load(ids)) {
        Measurement m;
        m.details = s->details;
        m.modeLine = s->modeLine;
        try {
            for (const ExportChannel& c : s->curves) {
                m.curves.push_back(like(c, Normalise(c.points, f, level)));
            }
        } catch (const AnalysisError& e) {
            form_.env_.dialogs->information(&form_, s->name + QStringLiteral(": ") + e.text());
            return {};
        }
        m.name = s->name + QStringLiteral(" (") + at + QLatin1Char(')');
        m.notes = WithoutDots(form_.translator_.Translate(text::CurveNormalise)) +
                  QLatin1Char(' ') + at + QStringLiteral(": ") + sourcesOf({s});
        made.push_back(std::move(m));
    }
    return store(std::move(made));
}

std::vector<int64_t> CurveMathDesk::offset(const QList<qint64>& ids, double delta) {
    // A "+" is added for zero and positive deltas only, since a negative number already brings its
    // own sign: 2.5 gives "+2.5".
    const QString by =
        (delta >= 0 ? QStringLiteral("+") : QString()) + form_.env_.locale.toString(delta, 'g', 6);
    std::vector<Measurement> made;
    for (const Measurement* s : load(ids)) {
        Measurement m;
        m.details = s->details;
        m.modeLine = s->modeLine;
        // Offset has no catch here, so anything it throws goes to the caller's guard.
        for (const ExportChannel& c : s->curves) {
            m.curves.push_back(like(c, Offset(c.points, delta)));
        }
        m.name = s->name + QLatin1Char(' ') + by;
        m.notes = WithoutDots(form_.translator_.Translate(text::CurveOffset)) + QLatin1Char(' ') +
                  by + QStringLiteral(": ") + sourcesOf({s});
        made.push_back(std::move(m));
    }
    return store(std::move(made));
}

// ---- Handlers ---------------------------------------------------------------------------

void CurveMathDesk::askNumber(const QString& title, const QString& prompt, const QString& value,
                              std::function<void(double)> then) {
    // Returns at once; the callback runs once the dialog is closed, and its body runs inside
    // guarded.
    form_.env_.dialogs->inputAsync(
        &form_, title, prompt, value,
        [this, then = std::move(then)](int result, const QStringList& values) {
            guarded([&] {
                // Only an accepted dialog (result 1 in QtDialogs::inputAsync) with a value goes
                // on; cancelling ends the chain silently.
                if (result != 1 || values.isEmpty()) {
                    return;
                }
                const QString typed = values.front().trimmed();
                bool ok = false;
                // Reads the number in the user's locale first, then in the C locale, so "2.5" is
                // taken in a locale that writes "2,5".
                double v = form_.env_.locale.toDouble(typed, &ok);
                if (!ok) {
                    v = QLocale::c().toDouble(typed, &ok);
                }
                // Text that is not a number, infinities and NaN are refused with a message ending
                // in the typed text.
                if (!ok || !std::isfinite(v)) {
                    form_.env_.dialogs->information(
                        &form_, form_.translator_.Translate(text::NumericInput) + typed);
                    return;
                }
                then(v);
            });
        });
}

void CurveMathDesk::popAverageClick() {
    // Power averaging; popAverageDbClick below is the same with Plain.
    guarded([this] { average(form_.sessionDesk().panel()->selectedIds(), LevelAverage::Power); });
}

void CurveMathDesk::popAverageDbClick() {
    guarded([this] { average(form_.sessionDesk().panel()->selectedIds(), LevelAverage::Plain); });
}

void CurveMathDesk::popCurveDifferenceClick() {
    guarded([this] {
        const QList<qint64> ids = form_.sessionDesk().panel()->selectedIds();
        // The panel's id order decides which measurement is subtracted from which.
        if (ids.size() == 2) {
            difference(ids[0], ids[1]);
        }
    });
}

void CurveMathDesk::popNormaliseClick() {
    guarded([this] {
        const QList<qint64> ids = form_.sessionDesk().panel()->selectedIds();
        if (ids.isEmpty()) {
            return;
        }
        const Translator& t = form_.translator_;
        const QString title = WithoutDots(t.Translate(text::CurveNormalise));
        const QLocale& locale = form_.env_.locale;
        // Asks the frequency first (proposed 1000) and then the level (proposed 0). The ids are
        // captured by value, so a selection changed while the dialogs are open does not matter,
        // and cancelling the first dialog means the second is never asked.
        askNumber(title, t.Translate(text::AskNormaliseAt), locale.toString(1000),
                  [this, ids, title](double f) {
                      askNumber(title, form_.translator_.Translate(text::AskNormaliseLevel),
                                form_.env_.locale.toString(0),
                                [this, ids, f](double level) { normalise(ids, f, level); });
                  });
    });
}

void CurveMathDesk::popOffsetClick() {
    guarded([this] {
        const QList<qint64> ids = form_.sessionDesk().panel()->selectedIds();
        if (ids.isEmpty()) {
            return;
        }
        const Translator& t = form_.translator_;
        // A single number, proposed as 0, applied to every selected measurement.
        askNumber(WithoutDots(t.Translate(text::CurveOffset)), t.Translate(text::AskOffset),
                  form_.env_.locale.toString(0), [this, ids](double delta) { offset(ids, delta); });
    });
}

}  // namespace orvr
