// "Save picture..." in the print look, through the window against the in-process
// simulator: the dialog's types, the files written, and "Copy" keeping its look.
#include <QImage>
#include <QSvgRenderer>
#include <QtTest>

#include "chart/chartpicture.h"
#include "chart/chartview.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// Drives the main form against the rig's simulator to check the two print-look picture types. It
// reads all channels and keeps the chart's "Copy" picture as a reference. It then saves once as
// PNG and once as SVG through the rig's scripted save dialog, and compares every PNG pixel with
// PrintColour of the matching reference pixel. The German case copies the language file into the
// rig's folder before the form is built and checks the translated type names.
const QString kPngPrintFilter = QStringLiteral("PNG for print (*.png)");
const QString kSvgPrintFilter = QStringLiteral("SVG for print (*.svg)");

}  // namespace

class WindowPrint : public QObject {
    Q_OBJECT
  private slots:
    void picturesForPrint();
    void germanTypes();
};

void WindowPrint::picturesForPrint() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    form->TimerBusyTimer();
    form->sbOrvLeseAlleKanaeleClick();
    form->resize(900, 600);
    const QImage copy =
        form->Chart1->renderPicture().toImage().convertToFormat(QImage::Format_RGB32);

    // The SVG answer has no ending, so the later read of "paper.svg" only succeeds if saving
    // appends the chosen type's ending.
    const std::pair<QString, QString> asked[] = {
        {kPngPrintFilter, QStringLiteral("paper.png")},
        {kSvgPrintFilter, QStringLiteral("paper")},  // the type's ending is added
    };
    for (const auto& [filter, name] : asked) {
        rig.dialogs->saveFilterAnswer = filter;
        rig.dialogs->saveAnswer = rig.filePath(name);
        form->popSavePictureClick();
        // Only the entries from the fourth on are compared; the first three filters each save
        // dialog offers are left unchecked.
        QCOMPARE(rig.dialogs->saves.back().filters.mid(3),
                 (QStringList{kPngPrintFilter, kSvgPrintFilter}));
    }
    QVERIFY(rig.dialogs->errors.isEmpty());

    // The chart "Copy" shows, every pixel in its print colour: white paper, dark ink.
    const QImage png(rig.filePath(QStringLiteral("paper.png")));
    QCOMPARE(png.size(), copy.size());
    QCOMPARE(png.pixel(0, 0), QRgb(0xFFFFFFFF));
    for (int y = 0; y < copy.height(); ++y) {
        for (int x = 0; x < copy.width(); ++x) {
            // The ORed 0xFF000000 makes the expected pixel fully opaque, whatever alpha
            // PrintColour returns.
            if (png.pixel(x, y) != (PrintColour(copy.pixel(x, y)) | 0xFF000000u)) {
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    const QByteArray svg = readFile(rig.filePath(QStringLiteral("paper.svg")));
    QVERIFY(QSvgRenderer(svg).isValid());
    QVERIFY(svg.contains("fill=\"#ffffff\""));
    QVERIFY(!svg.contains("#212121"));

    // Screen and "Copy" keep their look.
    QCOMPARE(form->Chart1->renderPicture().toImage().convertToFormat(QImage::Format_RGB32), copy);
    QCOMPARE(copy.pixel(0, 0), QRgb(0xFF212121));
}

void WindowPrint::germanTypes() {
    Rig rig;
    rig.locale = QLocale(QLocale::German, QLocale::Germany);
    // The file is written before makeForm so it is already in place when the form is built under
    // the German locale.
    writeFile(rig.filePath(QStringLiteral("DE_orvr.txt")),
              readFile(QFINDTESTDATA("../lang/DE_orvr.txt")));
    auto form = makeForm(rig);
    form->Create();
    form->popSavePictureClick();
    QCOMPARE(rig.dialogs->saves.back().filters.mid(3),
             (QStringList{QString::fromUtf8("PNG für den Druck (*.png)"),
                          QString::fromUtf8("SVG für den Druck (*.svg)")}));
}

QTEST_MAIN(WindowPrint)
#include "tst_window_print.moc"
