// Getting data out of the window: the curves as data files, the chart as a picture.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>

#include "app/analysisactions.h"
#include "app/inifile.h"
#include "app/mainwindow.h"
#include "app/sessiondesk.h"
#include "app/taggedaction.h"
#include "chart/chartpicture.h"
#include "chart/chartview.h"
#include "export/atomicfile.h"
#include "export/filechoice.h"
#include "export/writers.h"
#include "lang/texts.h"

namespace orvr {

namespace {

const QString kExportSection = QStringLiteral("Export");
const QString kFolderKey = QStringLiteral("Folder");
// One type for both: each channel's file takes the ending of its unit.
const QString kFrdZmaEndings = QStringLiteral(".frd .zma");

// "FRD/ZMA (one file per channel) (*.frd *.zma)" for the endings ".frd .zma".
QString filterText(const QString& description, const QString& endings) {
    return description + QStringLiteral(" (*") +
           QString(endings).replace(QLatin1Char(' '), QStringLiteral(" *")) + QLatin1Char(')');
}

// The save-file name field as part of a file name: no folder separators, no controls.
QString fileNamePart(const QString& typed) {
    QString out = typed.trimmed();
    for (QChar& c : out) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') ||
            c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    return out;
}

}  // namespace

void TForm1::buildExportActions() {
    popExportData = TaggedAction(PopupMenu1, "popExportData", text::ExportData,
                                 QKeySequence(Qt::CTRL | Qt::Key_E));
    popSavePicture = TaggedAction(PopupMenu1, "popSavePicture", text::SavePicture,
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(popExportData);
    PopupMenu1->addAction(popSavePicture);
    // At the top of the chart's own menu, whatever else it holds.
    QAction* before = ChartMenu->actions().value(0, nullptr);
    ChartMenu->insertAction(before, popExportData);
    ChartMenu->insertAction(before, popSavePicture);
    ChartMenu->insertSeparator(before);
    // The shortcuts work anywhere in the window, not only while a menu is open.
    addAction(popExportData);
    addAction(popSavePicture);
    connect(popExportData, &QAction::triggered, this, &TForm1::popExportDataClick);
    connect(popSavePicture, &QAction::triggered, this, &TForm1::popSavePictureClick);
}

void TForm1::popExportDataClick() {
    guardedCall([this] { exportData(); });
}

void TForm1::popSavePictureClick() {
    guardedCall([this] { savePicture(); });
}

QString TForm1::exportProposal(const QString& ending) const {
    QString folder = ini_ ? ini_->readString(kExportSection, kFolderKey, QString()) : QString();
    // The last export's folder while it exists, else the user's documents folder, else
    // home: the dialog cannot open in a folder that is not there.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    QString name = fileNamePart(edFileSaveName->text());
    if (name.isEmpty()) {
        name = env_.clock().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    }
    return QDir(folder).filePath(name + ending);
}

std::optional<FileChoice> TForm1::askExportFile(
    int titleId, const std::vector<std::pair<QString, QString>>& types) {
    QStringList filters;
    QStringList endings;
    for (const auto& [description, ending] : types) {
        filters << filterText(description, ending);
        endings << ending;
    }
    QString filter = filters.value(0);
    const QString chosen = env_.dialogs->saveFile(
        this, translator_.Translate(titleId), exportProposal(endings.value(0)), filters, filter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return ChooseFile(chosen, endings, static_cast<int>(filters.indexOf(filter)));
}

void TForm1::rememberExportFolder(const QString& writtenFile) {
    const QString folder = QFileInfo(writtenFile).absolutePath();
    if (ini_ && ini_->readString(kExportSection, kFolderKey, QString()) != folder) {
        ini_->writeString(kExportSection, kFolderKey, folder);
    }
}

void TForm1::exportData() {
    ExportData data = desk_->shownForExport();  // in the difference view: the differences
    TakeDrawnPoints(chart_, data);              // smoothed and corrected as drawn
    if (data.channels.empty()) {
        env_.dialogs->information(this, translator_.Translate(text::NothingToExport));
        return;
    }
    // The mode the curves were read in, whatever the instrument was switched to since.
    data.modeLine = ReportedModeLine(readoutMode_);
    data.when = env_.clock();
    data.program = ProgramName();

    const auto file = askDataFile();
    if (!file) {
        return;
    }
    WriteExport(data, file->first, file->second);
    rememberExportFolder(file->second);
}

std::optional<std::pair<DataFormat, QString>> TForm1::askDataFile() {
    const std::optional<FileChoice> file =
        askExportFile(text::ExportDataTitle,
                      {{translator_.Translate(text::FilterCsv), QStringLiteral(".csv")},
                       {translator_.Translate(text::FilterFrdZma), kFrdZmaEndings},
                       {translator_.Translate(text::FilterXlsx), QStringLiteral(".xlsx")}});
    if (!file) {
        return std::nullopt;
    }
    constexpr DataFormat kFormats[] = {DataFormat::Csv, DataFormat::Frd, DataFormat::Xlsx};
    return std::pair{kFormats[file->format], file->path};
}

void TForm1::savePicture() {
    const QString png = QStringLiteral(".png");
    const QString svg = QStringLiteral(".svg");
    const std::optional<FileChoice> file =
        askExportFile(text::SavePictureTitle, {{translator_.Translate(text::FilterPng), png},
                                               {translator_.Translate(text::FilterPng2x), png},
                                               {translator_.Translate(text::FilterSvg), svg},
                                               {translator_.Translate(text::FilterPngPrint), png},
                                               {translator_.Translate(text::FilterSvgPrint), svg}});
    if (!file) {
        return;
    }
    // Screen, twice the size, SVG, then the print look of the first and the third.
    const PictureLook look = file->format >= 3 ? PictureLook::Print : PictureLook::Screen;
    const QByteArray bytes = file->format == 2 || file->format == 4
                                 ? ChartSvg(*Chart1, look)
                                 : PngBytes(ChartImage(*Chart1, file->format == 1 ? 2 : 1, look));
    WriteFileAtomically(file->path, bytes);
    rememberExportFolder(file->path);
}

}  // namespace orvr
