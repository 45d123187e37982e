/*
 * Provides the Qt implementations of the Dialogs interface: plain-text message boxes, a
 * non-blocking text input, file choosers and a yes/no question. It also holds the base Dialogs
 * fallbacks, which give no file and answer no. Environment resolves its settings and language
 * files, falling back to the executable's folder when a path is empty, and Real() assembles the
 * environment for a run from the system.
 */
#include "app/environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include "app/buildinfo.h"
#include "app/paths.h"
#include "app/settings.h"
#include "store/session.h"

namespace orvr {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    // A modal box titled with the application's display name, with only an OK button.
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    // Texts carry instrument replies, file names and typed input: never let one of them be
    // taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void QtDialogs::information(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Information, text);
}

void QtDialogs::error(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Critical, text);
}

// open() returns at once; the callback gets 1 for accepted and 0 otherwise, with the typed text as
// the single value. This implementation always returns true.
bool QtDialogs::inputAsync(QWidget* parent, const QString& title, const QString& prompt,
                           const QString& value, InputDone done) {
    auto* dialog = new QInputDialog(parent);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(title);
    dialog->setLabelText(prompt);
    dialog->setTextValue(value);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         // The text is read before deleteLater, while the dialog still exists.
                         const QStringList values{dialog->textValue()};
                         // Deleted only once the event loop is back, so the callback may
                         // itself open a dialog.
                         dialog->deleteLater();
                         if (done) {
                             done(result == QDialog::Accepted ? 1 : 0, values);
                         }
                     });
    dialog->open();
    return true;
}

namespace {

// "CSV (*.csv)" gives "csv".
QString endingOf(const QString& filter) {
    const qsizetype star = filter.lastIndexOf(QStringLiteral("(*."));
    const qsizetype close = filter.indexOf(QLatin1Char(')'), star);
    // For "CSV (*.csv)" star is 4 and close is 10, so mid(7, 3) gives "csv"; a filter without
    // "(*." gives no ending.
    return star < 0 || close < 0 ? QString() : filter.mid(star + 3, close - star - 3);
}

}  // namespace

// The base fallbacks give no file name, no files and a "no" to every question.
QString Dialogs::saveFile(QWidget*, const QString&, const QString&, const QStringList&, QString&) {
    return {};
}

QStringList Dialogs::openFiles(QWidget*, const QString&, const QString&, const QStringList&) {
    return {};
}

bool Dialogs::question(QWidget*, const QString&) {
    return false;
}

QStringList QtDialogs::openFiles(QWidget* parent, const QString& title, const QString& folder,
                                 const QStringList& filters) {
    // QFileDialog takes the filters as one string separated by ";;".
    return QFileDialog::getOpenFileNames(parent, title, folder, filters.join(QStringLiteral(";;")));
}

bool QtDialogs::question(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter does not agree.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& proposedPath,
                            const QStringList& filters, QString& filter) {
    // Returns an empty string when cancelled; on acceptance it also writes the chosen filter back
    // into filter, so the caller can tell which format was picked.
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filter);
    dialog.setDefaultSuffix(endingOf(dialog.selectedNameFilter()));
    // The ending follows the chosen format, so the overwrite question asks about the file
    // that will be written.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(endingOf(f)); });
    const QFileInfo proposed(proposedPath);
    // The proposed path is split so the dialog opens in its folder with its name filled in.
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    filter = dialog.selectedNameFilter();
    return dialog.selectedFiles().front();
}

QString Environment::settingsFilePath() const {
    // An empty settingsFile means the file named kSettingsFileName next to the executable;
    // languageFilePath does the same for the language file.
    return settingsFile.isEmpty() ? exeDir + QLatin1Char('/') + kSettingsFileName : settingsFile;
}

QString Environment::languageFilePath() const {
    return languageFile.isEmpty() ? exeDir + QLatin1Char('/') + kLanguageFileName : languageFile;
}

Environment Environment::Real() {
    Environment env;
    env.exeDir = QCoreApplication::applicationDirPath();
    // The settings and language paths come from FindFileLocations, given the executable's folder,
    // the configuration home built from XDG_CONFIG_HOME and the home folder, and a data folder
    // relative to the executable.
    const FileLocations files = FindFileLocations(
        env.exeDir, ConfigHome(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath()),
        QDir::cleanPath(env.exeDir + QLatin1Char('/') + QLatin1String(kDataDirFromBinDir)));
    env.settingsFile = files.settingsFile;
    env.languageFile = files.languageFile;
    env.locale = QLocale::system();
    // The clock gives local time; CurveMathDesk::store converts it to UTC.
    env.clock = [] { return QDateTime::currentDateTime(); };
    env.dialogs = std::make_shared<QtDialogs>();
    env.port = kOrvPort;
    env.bounds = Bounds{};
    env.sessionPath = DefaultSessionPath();
    return env;
}

}  // namespace orvr
