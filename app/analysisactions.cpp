/*
 * Builds the smoothing and calibration submenus, hangs them on the form's chart menus and keeps
 * their texts, check marks and the chart's corner note in step with the chart model. A menu click
 * runs through form_.guardedCall into chooseSmoothing, chooseCorrection or clearCorrections. These
 * set the chart, then refresh the corner note and the menus, and then write the choice to the ini
 * file when there is one. loadSettings restores both choices from that file without writing them
 * back. TakeDrawnPoints copies what the chart draws into export data.
 */
#include "app/analysisactions.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>

#include "app/errorreport.h"
#include "app/inifile.h"
#include "app/mainwindow.h"
#include "app/settings.h"
#include "chart/chartmodel.h"
#include "export/exportdata.h"
#include "lang/texts.h"
#include "link/errors.h"

namespace orvr {

namespace {

// The entries of the smoothing menu in the order shown: none, narrow to wide, variable.
constexpr std::array<int, 7> kMenuFractions{48, 24, 12, 6, 3, 2, 1};

// Maps a 0-based channel to its 1-based key, e.g. 0 gives "Ch1". It serves both as the ini key and
// as the label in error texts.
QString channelKey(int channel) {
    return QStringLiteral("Ch%1").arg(channel + 1);
}

}  // namespace

// Channel numbers are 1-based, so chart series i is number - 1. The correction name is recorded
// only when the chart applies it to that unit. Channels left with no drawn points are dropped
// afterwards, so the export holds only drawn curves.
void TakeDrawnPoints(const ChartModel& chart, ExportData& data) {
    for (ExportChannel& c : data.channels) {
        const int i = c.number - 1;
        c.points = chart.drawnPoints(i);
        c.smoothing = chart.smoothing();
        const QString unit = chart.unit(i);
        c.correction = chart.corrects(i, unit) ? chart.correction(i)->name : QString();
    }
    std::erase_if(data.channels, [](const ExportChannel& c) { return c.points.empty(); });
}

// Gives the text kept in the ini file and in each menu action's data, which ParseSmoothing reads
// back, e.g. Fraction(6) gives "1/6". The menu offers the same fractions as kSmoothingFractions,
// so every entry survives that round trip.
QString SmoothingSetting(Smoothing s) {
    switch (s.kind) {
        case Smoothing::Kind::Fraction:
            return QStringLiteral("1/%1").arg(s.n);
        case Smoothing::Kind::Variable:
            return QStringLiteral("variable");
        case Smoothing::Kind::None:
            break;
    }
    return QStringLiteral("none");
}

// The menus are parented to the form, and the group to popSmoothing. "None" starts checked, but
// the updateTexts call at the end checks whatever the chart really uses.
AnalysisDesk::AnalysisDesk(TForm1& form) : QObject(nullptr), form_(form) {
    popSmoothing = new QMenu(&form_);
    popSmoothing->setObjectName(QStringLiteral("popSmoothing"));
    smoothingGroup_ = new QActionGroup(popSmoothing);
    smoothingGroup_->setExclusive(true);
    auto addSmoothing = [this](const QString& name, Smoothing s) {
        auto* a = new QAction(popSmoothing);
        a->setObjectName(name);
        a->setCheckable(true);
        a->setData(SmoothingSetting(s));
        a->setChecked(s.isNone());
        smoothingGroup_->addAction(a);
        popSmoothing->addAction(a);
        // Each action captures its own Smoothing by value, so a click needs no lookup.
        connect(a, &QAction::triggered, this,
                [this, s] { form_.guardedCall([this, s] { chooseSmoothing(s); }); });
    };
    addSmoothing(QStringLiteral("popSmoothingNone"), Smoothing::None());
    popSmoothing->addSeparator();
    for (int n : kMenuFractions) {
        addSmoothing(QStringLiteral("popSmoothing1_%1").arg(n), Smoothing::Fraction(n));
    }
    popSmoothing->addSeparator();
    addSmoothing(QStringLiteral("popSmoothingVariable"), Smoothing::Variable());

    popCalibration = new QMenu(&form_);
    popCalibration->setObjectName(QStringLiteral("popCalibration"));
    // Each entry is remembered in channelEntries_, so updateTexts can retitle it and set its check
    // mark by index.
    for (int i = 0; i < kSeriesCount; ++i) {
        auto* a = new QAction(popCalibration);
        a->setObjectName(QStringLiteral("popCalibrationCh%1").arg(i + 1));
        a->setCheckable(true);
        popCalibration->addAction(a);
        channelEntries_[static_cast<std::size_t>(i)] = a;
        connect(a, &QAction::triggered, this,
                [this, i] { form_.guardedCall([this, i] { chooseCorrection(i); }); });
    }
    popCalibration->addSeparator();
    noCorrection_ = new QAction(popCalibration);
    noCorrection_->setObjectName(QStringLiteral("popCalibrationNone"));
    popCalibration->addAction(noCorrection_);
    connect(noCorrection_, &QAction::triggered, this,
            [this] { form_.guardedCall([this] { clearCorrections(); }); });

    // The one smoothing submenu appears in both menus, but calibration appears only in ChartMenu.
    // Refreshing on aboutToShow means each opening shows the current language and chart state.
    for (QMenu* menu : {form_.ChartMenu, form_.PopupMenu1}) {
        menu->addSeparator();
        menu->addMenu(popSmoothing);
        if (menu == form_.ChartMenu) {
            menu->addMenu(popCalibration);
        }
        connect(menu, &QMenu::aboutToShow, this, &AnalysisDesk::updateTexts);
    }
    updateTexts();
}

void AnalysisDesk::updateTexts() {
    const Translator& t = form_.translator_;
    popSmoothing->setTitle(t.Translate(text::Smoothing));
    for (QAction* a : smoothingGroup_->actions()) {
        // The Smoothing is recovered from the action's data; data that does not parse counts as
        // None.
        const Smoothing s = ParseSmoothing(a->data().toString()).value_or(Smoothing::None());
        switch (s.kind) {
            case Smoothing::Kind::None:
                a->setText(t.Translate(text::SmoothingNone));
                break;
            case Smoothing::Kind::Fraction:
                a->setText(t.Translate(text::SmoothingOctave).arg(s.n));
                break;
            case Smoothing::Kind::Variable:
                a->setText(t.Translate(text::SmoothingVariable));
                break;
        }
        a->setChecked(s == form_.chart_.smoothing());
    }
    popCalibration->setTitle(t.Translate(text::Calibration));
    for (int i = 0; i < kSeriesCount; ++i) {
        QAction* a = channelEntries_[static_cast<std::size_t>(i)];
        const std::optional<Calibration>& c = form_.chart_.correction(i);
        // An entry reads "Ch2: file..." with a correction loaded, else "Ch2...". It is checked
        // exactly when the chart holds a correction for it.
        a->setText(c ? QStringLiteral("Ch%1: %2...").arg(i + 1).arg(c->name)
                     : QStringLiteral("Ch%1...").arg(i + 1));
        a->setChecked(c.has_value());
    }
    noCorrection_->setText(t.Translate(text::SmoothingNone));
}

// Joins a smoothing part and a correction part with a middle dot. For example, 1/6 smoothing with
// corrections on channels 1 and 3 gives the smoothing note, the dot, then the correction note with
// "Ch1, Ch3". With neither, the note is empty.
void AnalysisDesk::updateNote() {
    const Translator& t = form_.translator_;
    const ChartModel& chart = form_.chart_;
    QStringList parts;
    const Smoothing s = chart.smoothing();
    if (s.kind == Smoothing::Kind::Fraction) {
        parts << t.Translate(text::NoteSmoothing).arg(t.Translate(text::SmoothingOctave).arg(s.n));
    } else if (s.kind == Smoothing::Kind::Variable) {
        parts << t.Translate(text::NoteSmoothing).arg(t.Translate(text::SmoothingVariable));
    }
    QStringList corrected;
    for (int i = 0; i < kSeriesCount; ++i) {
        if (chart.correction(i)) {
            corrected << QStringLiteral("Ch%1").arg(i + 1);
        }
    }
    if (!corrected.isEmpty()) {
        parts << t.Translate(text::NoteCorrection).arg(corrected.join(QStringLiteral(", ")));
    }
    form_.chart_.setCornerNote(parts.join(QStringLiteral("  \u00b7  ")));
}

// Without an ini file nothing is restored. A missing or unparsable width falls back to no
// smoothing.
void AnalysisDesk::loadSettings() {
    IniFile* ini = form_.ini_.get();
    if (ini == nullptr) {
        return;
    }
    const QString width = ini->readString(settingskey::SmoothingSection,
                                          settingskey::SmoothingWidth, QStringLiteral("none"));
    // applySmoothing, not chooseSmoothing, so that loading does not write the value straight back.
    applySmoothing(ParseSmoothing(width).value_or(Smoothing::None()));
    QStringList failures;
    for (int i = 0; i < kSeriesCount; ++i) {
        const QString path = ini->readString(settingskey::CalibrationSection, channelKey(i), {});
        if (path.isEmpty()) {
            continue;
        }
        // Kept even when unreadable, so that "None" takes it out of the file.
        correctionPaths_[static_cast<std::size_t>(i)] = path;
        try {
            Calibration c = ReadCalibration(path);
            c.name = QFileInfo(path).fileName();
            form_.chart_.setCorrection(i, std::move(c));
        } catch (const Error& e) {
            // The key stays: the file may be back next time (a drive not mounted).
            failures << channelKey(i) + QStringLiteral(": ") + e.text();
        }
    }
    updateNote();
    updateTexts();
    // Failures are gathered so that one dialog reports every channel at the end.
    if (!failures.isEmpty()) {
        form_.env_.dialogs->error(&form_, ErrorReportText(failures.join(QLatin1Char('\n'))));
    }
}

void AnalysisDesk::applySmoothing(Smoothing s) {
    form_.chart_.setSmoothing(s);
    updateNote();
    updateTexts();
}

void AnalysisDesk::chooseSmoothing(Smoothing s) {
    const Smoothing before = form_.chart_.smoothing();
    applySmoothing(s);
    // The ini file is written only when the width actually changed.
    if (s != before && form_.ini_) {
        form_.ini_->writeString(settingskey::SmoothingSection, settingskey::SmoothingWidth,
                                SmoothingSetting(s));
    }
}

void AnalysisDesk::chooseCorrection(int channel) {
    const Translator& t = form_.translator_;
    // The dialog opens in the folder of the channel's current file, or in a default folder when
    // there is none.
    const QString current = correctionPaths_[static_cast<std::size_t>(channel)];
    const QStringList filters{
        t.Translate(text::FilterCalibration) + QStringLiteral(" (*.txt *.cal *.frd *.csv)"),
        t.Translate(text::FilterAllFiles) + QStringLiteral(" (*)")};
    const QStringList chosen = form_.env_.dialogs->openFiles(
        &form_, t.Translate(text::CalibrationTitle).arg(channel + 1),
        current.isEmpty() ? QString() : QFileInfo(current).absolutePath(), filters);
    // The entry's check mark follows the correction, not the click.
    updateTexts();
    if (!chosen.isEmpty()) {
        // Of several chosen files, only the first is used.
        setCorrectionFile(channel, chosen.front());
    }
}

// ReadCalibration reports an unusable file by throwing Error, as loadSettings shows, so no later
// step runs and the old path stays. The path is stored absolute, so a later read of the ini does
// not depend on the working folder.
void AnalysisDesk::setCorrectionFile(int channel, const QString& path) {
    // A file that cannot be used leaves the correction as it was.
    Calibration c = ReadCalibration(path);
    c.name = QFileInfo(path).fileName();
    form_.chart_.setCorrection(channel, std::move(c));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    correctionPaths_[static_cast<std::size_t>(channel)] = absolute;
    updateNote();
    updateTexts();
    if (form_.ini_) {
        form_.ini_->writeString(settingskey::CalibrationSection, channelKey(channel), absolute);
    }
}

// Every channel is cleared, but only channels that had a path or a correction get an empty ini
// value, which loadSettings then skips. Channels that were never set leave the file untouched.
void AnalysisDesk::clearCorrections() {
    for (int i = 0; i < kSeriesCount; ++i) {
        const bool set = !correctionPaths_[static_cast<std::size_t>(i)].isEmpty() ||
                         form_.chart_.correction(i).has_value();
        form_.chart_.setCorrection(i, std::nullopt);
        correctionPaths_[static_cast<std::size_t>(i)].clear();
        if (set && form_.ini_) {
            form_.ini_->writeString(settingskey::CalibrationSection, channelKey(i), QString());
        }
    }
    updateNote();
    updateTexts();
}

}  // namespace orvr
