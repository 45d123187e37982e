// The saved bounds are the window's outer bounds on every platform, also where the frame
// becomes known without a move or resize after it (Qt's offscreen platform draws one).
#include <QtTest>

#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

class WindowFrame : public QObject {
    Q_OBJECT
  private slots:
    void outerBoundsOnceShown_data();
    void outerBoundsOnceShown();
};

void WindowFrame::outerBoundsOnceShown_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QSize>("outer");
    QTest::newRow("fresh start") << QByteArray() << QSize(650, 350);
    QTest::newRow("stored size") << QByteArray("[System]\r\nwidth=800\r\nheight=500\r\n")
                                 << QSize(800, 500);
}

void WindowFrame::outerBoundsOnceShown() {
    QFETCH(QByteArray, ini);
    QFETCH(QSize, outer);
    Rig rig;
    if (!ini.isEmpty()) {
        writeFile(rig.filePath(QStringLiteral("OrvR.ini")), ini);
    }
    auto form = makeForm(rig);
    form->Create();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    // The frame is the outer size minus the client size. A platform that draws no frame would make
    // the outer and client sizes equal, and the checks below could not tell them apart, so the
    // test fails there instead.
    const QSize frame = form->frameGeometry().size() - form->size();
    QVERIFY2(!frame.isEmpty(), "this platform draws no frame: nothing to correct");
    QCOMPARE(form->frameGeometry().size(), outer);
    // Both rows expect the settings to hold the outer size before closing. A stored 800 x 500
    // comes back as 800 x 500, not grown by the frame.
    QCOMPARE(QSize(form->settings().iscreenWidth, form->settings().iscreenHeight), outer);
    form->close();
    const QByteArray saved = readFile(rig.filePath(QStringLiteral("OrvR.ini")));
    // Closing writes the same outer width and height back, each line ended by CRLF as in the
    // stored file.
    QVERIFY2(saved.contains("width=" + QByteArray::number(outer.width()) +
                            "\r\nheight=" + QByteArray::number(outer.height()) + "\r\n"),
             saved.constData());
}

QTEST_MAIN(WindowFrame)
#include "tst_window_frame.moc"
