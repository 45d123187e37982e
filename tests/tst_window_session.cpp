// The measurement session through the window against the in-process simulator: every
// readout recorded into the session file, the panel and its settings, overlays and the
// difference view on the chart, opening files and sessions, a session that cannot be used,
// write failures, and a readout that survives SIGKILL.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QAction>
#include <QDockWidget>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTableView>
#include <QUrl>
#include <QtTest>
#include <bit>
#include <cmath>
#include <cstdio>

#include "app/measurementpanel.h"
#include "app/sessiondesk.h"
#include "chart/chartmodel.h"
#include "chart/chartview.h"
#include "export/exportdata.h"
#include "lang/texts.h"
#include "store/measurementmodel.h"
#include "store/session.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// The settings file as a fresh installation writes it; the tests compare the whole file byte for
// byte to show that nothing else was written to it.
const QByteArray kFreshIni =
    "[System]\r\nIP=127.0.0.1\r\nleft=1\r\ntop=1\r\nwidth=650\r\nheight=350\r\nStyle=0\r\n";

// The environment variable that makes this program the child of the SIGKILL test.
const char* const kChildSession = "ORVR_TEST_KILLED_SESSION";

// The recording dialogs, answering the open-file dialog and questions too.
class SessionDialogs : public RecordingDialogs {
  public:
    // Records the offered filters and hands back the queued answer exactly once, leaving an empty
    // list, so a second open dialog gets no files.
    QStringList openFiles(QWidget*, const QString&, const QString&,
                          const QStringList& filters) override {
        openFilters = filters;
        return std::exchange(openAnswer, {});
    }
    // Records each question and answers with answerYes, which starts as false, so a removal is
    // declined until a test allows it.
    bool question(QWidget*, const QString& text) override {
        questions << text;
        return answerYes;
    }
    QStringList openAnswer;
    QStringList openFilters;
    QStringList questions;
    bool answerYes = false;
};

// Installs the dialogs into the rig before any form is made and returns the typed pointer, so the
// session-only fields can be set and read.
std::shared_ptr<SessionDialogs> sessionDialogs(Rig& rig) {
    auto dialogs = std::make_shared<SessionDialogs>();
    rig.dialogs = dialogs;
    return dialogs;
}

// Both timers are set to an hour before Create, so neither fires on its own and every tick and
// readout is driven by hand.
std::unique_ptr<TForm1> sessionForm(Rig& rig, const QString& sessionPath) {
    Environment env = rig.environment();
    env.sessionPath = sessionPath;
    auto form = std::make_unique<TForm1>(env);
    form->TimerBusy->setInterval(3600 * 1000);
    form->Timer1->setInterval(3600 * 1000);
    form->Create();
    return form;
}

// Compares coordinates by bit pattern, which is stricter than ==: 0.0 and -0.0 differ, and a NaN
// matches only the same NaN bits, so a point that changed in any way through the file is caught.
bool sameBits(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](QPointF p, QPointF q) {
               return std::bit_cast<uint64_t>(p.x()) == std::bit_cast<uint64_t>(q.x()) &&
                      std::bit_cast<uint64_t>(p.y()) == std::bit_cast<uint64_t>(q.y());
           });
}

int countPixels(const QImage& image, const QRect& area, uint32_t argb) {
    // Converting to ARGB32 makes each scan line an array of QRgb; the loop bounds include bottom
    // and right because QRect counts them inside; only exact colour matches count, so blended edge
    // pixels are left out.
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        for (int col = area.left(); col <= area.right(); ++col) {
            n += line[col] == argb ? 1 : 0;
        }
    }
    return n;
}

void selectRows(TForm1& f, std::initializer_list<int> rows) {
    // Clears any earlier selection, then selects whole rows through their first column.
    QTableView* view = f.sessionDesk().panel()->view();
    view->clearSelection();
    for (int row : rows) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    mime.setUrls(urls);
    // The enter event must be accepted before the drop; a failing QVERIFY here leaves only this
    // helper, and the calling test goes on.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// A flat frequency-response file over the whole range.
QString writeFrd(const QString& path, double level) {
    // Frequencies start at 10 and grow by a factor of 1.25 while they stay at or below 100000 (10,
    // 12.5, 15.625 …), about 42 points, each written with 17 significant digits so the values are
    // kept in full.
    QByteArray text = "* made by hand\r\n";
    for (double f = 10; f <= 100000; f *= 1.25) {
        text += QByteArray::number(f, 'g', 17) + '\t' + QByteArray::number(level, 'g', 17) + "\r\n";
    }
    writeFile(path, text);
    return path;
}

}  // namespace

class WindowSession : public QObject {
    Q_OBJECT
  private slots:
    void readoutsAreRecorded_data();
    void readoutsAreRecorded();
    void unnamedReadoutsAreNumbered();
    void panelToggledAndRemembered();
    void panelMenu();
    void columnsFitWhileShown();
    void openedFileDrawnAsOverlay();
    void openingFilesAndSessions();
    void differenceToReferenceOfItself();
    void sessionThatCannotBeUsed_data();
    void sessionThatCannotBeUsed();
    void writeFailureReportedOnce();
    void readoutSurvivesSigkill();
};

void WindowSession::readoutsAreRecorded_data() {
    QTest::addColumn<QString>("how");
    // Three ways to read: the XY button, the F5 action, and the readout timer.
    QTest::newRow("XY") << QStringLiteral("xy");
    QTest::newRow("F5") << QStringLiteral("f5");
    QTest::newRow("measurement run") << QStringLiteral("run");
}

void WindowSession::readoutsAreRecorded() {
    QFETCH(QString, how);
    Rig rig;
    QTemporaryDir data;
    // The OrvR folder does not exist yet, so the first recording has to create it.
    const QString path = data.filePath(QStringLiteral("OrvR/session.orvr"));
    std::vector<std::vector<QPointF>> shown(2);
    QString modeLine;
    {
        // The form is destroyed at the end of this block, so the session file is released before
        // it is reopened below.
        auto form = sessionForm(rig, path);
        TForm1& f = *form;
        // The tick reads the mode line first, so the recorded measurement has one to compare.
        f.TimerBusyTimer();  // the mode line
        f.edFileSaveName->setText(QStringLiteral("Woofer left"));
        if (how == QLatin1String("xy")) {
            f.sbOrvLeseAlleKanaeleClick();
        } else if (how == QLatin1String("f5")) {
            QVERIFY(f.keyReadAll->isEnabled());
            f.keyReadAll->trigger();
        } else {
            f.Timer1Timer();
        }
        QVERIFY(rig.dialogs->errors.isEmpty());
        const MeasurementListModel& model = f.sessionDesk().model();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, MeasurementListModel::Name).data().toString(),
                 QStringLiteral("Woofer left"));
        QCOMPARE(model.index(0, MeasurementListModel::Channels).data().toString(),
                 QStringLiteral("1, 2"));  // channels 3 to 6 hold nothing at power-on
        Session& session = f.sessionDesk().session();
        // Written and not shown: listed without its points, read back from the file on demand.
        QVERIFY(!session.pendingWrites());
        // Once written, the item is listed without its points; load reads them back from the file.
        QVERIFY(!session.items().front().loaded);
        QVERIFY(session.items().front().measurement.curves.front().points.empty());
        const Measurement& m = session.load(session.items().front().measurement.id)->measurement;
        QCOMPARE(m.source, MeasurementSource::Instrument);
        // The recorded time is the rig's fixed clock in UTC.
        QCOMPARE(m.taken, rig.now.toUTC());
        QCOMPARE(m.address, QStringLiteral("127.0.0.1"));
        QVERIFY(!m.firmware.isEmpty());
        modeLine = ModeLine(f.mode());
        QCOMPARE(m.modeLine, modeLine);
        QCOMPARE(m.curves.size(), std::size_t(2));
        for (int i = 0; i < 2; ++i) {
            shown[std::size_t(i)] = f.chart().series(i).points;
            QVERIFY(!shown[std::size_t(i)].empty());
            QCOMPARE(m.curves[std::size_t(i)].number, i + 1);
            // Each stored curve must match, bit for bit, the curve drawn for the same channel.
            QVERIFY(sameBits(m.curves[std::size_t(i)].points, shown[std::size_t(i)]));
        }
        // A readout that reaches no instrument records nothing.
        rig.server->stop();
        // With the simulator stopped, the readout fails and no second row is added.
        f.sbOrvLeseAlleKanaeleClick();
        QCOMPARE(model.rowCount(), 1);
        f.close();
    }
    // Recording never touches the settings file: it is still the fresh installation's.
    QCOMPARE(readFile(rig.filePath(QStringLiteral("OrvR.ini"))), kFreshIni);

    // Reopening the file after the form is gone must give the same mode line and the same points.
    std::unique_ptr<Session> reopened = Session::Open(path);
    QCOMPARE(reopened->items().size(), std::size_t(1));
    const SessionItem* item = reopened->load(reopened->items().front().measurement.id);
    QVERIFY(item);
    QCOMPARE(item->measurement.modeLine, modeLine);
    QCOMPARE(item->measurement.curves.size(), std::size_t(2));
    for (std::size_t i = 0; i < 2; ++i) {
        QVERIFY(sameBits(item->measurement.curves[i].points, shown[i]));
    }
}

// Names count rows: the first unnamed readout is M1, the named one Tweeter, and the next unnamed
// one M3, so the named readout still uses up number 2.
void WindowSession::unnamedReadoutsAreNumbered() {
    Rig rig;
    QTemporaryDir data;
    auto form = sessionForm(rig, data.filePath(QStringLiteral("OrvR/session.orvr")));
    TForm1& f = *form;
    f.sbOrvLeseAlleKanaeleClick();
    f.edFileSaveName->setText(QStringLiteral("Tweeter"));
    f.sbOrvLeseAlleKanaeleClick();
    f.edFileSaveName->clear();
    f.sbOrvLeseAlleKanaeleClick();
    const MeasurementListModel& model = f.sessionDesk().model();
    QCOMPARE(model.rowCount(), 3);
    // The time has a column of its own; a name short enough for "M3 - M1" says which.
    QCOMPARE(model.index(0, MeasurementListModel::Name).data().toString(), QStringLiteral("M1"));
    QCOMPARE(model.index(1, MeasurementListModel::Name).data().toString(),
             QStringLiteral("Tweeter"));
    QCOMPARE(model.index(2, MeasurementListModel::Name).data().toString(), QStringLiteral("M3"));
}

void WindowSession::panelToggledAndRemembered() {
    Rig rig;
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("session.orvr"));
    const QString ini = rig.filePath(QStringLiteral("OrvR.ini"));
    {
        auto form = sessionForm(rig, path);
        TForm1& f = *form;
        SessionDesk& desk = f.sessionDesk();
        QDockWidget* panel = f.findChild<QDockWidget*>(QStringLiteral("paMeasurements"));
        // The panel starts hidden in the right dock area; its toggle and the other actions carry
        // fixed shortcuts and sit in both PopupMenu1 and ChartMenu.
        QCOMPARE(panel, desk.panel());
        QVERIFY(panel->findChild<QTableView*>(QStringLiteral("lvMeasurements")));
        QCOMPARE(f.dockWidgetArea(panel), Qt::RightDockWidgetArea);
        QVERIFY(panel->isHidden());
        QAction* toggle = desk.popMeasurements;
        QCOMPARE(toggle->objectName(), QStringLiteral("popMeasurements"));
        QCOMPARE(toggle->text(), QStringLiteral("Measurements"));
        QCOMPARE(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
        QCOMPARE(desk.popDifference->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        QCOMPARE(desk.popOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        for (QMenu* menu : {f.PopupMenu1, f.ChartMenu}) {
            for (QAction* a : {desk.popMeasurements, desk.popDifference, desk.popOpen,
                               desk.popNewSession, desk.popSaveSessionAs}) {
                QVERIFY2(menu->actions().contains(a), qPrintable(a->objectName()));
            }
        }
        // Closing a window that never showed the panel leaves the settings fresh.
        QVERIFY(f.close());
        // close returns true, yet the form object lives on and is used below; since the panel was
        // never shown, the settings file still equals kFreshIni.
        QCOMPARE(readFile(ini), kFreshIni);

        toggle->trigger();
        QVERIFY(!panel->isHidden());
        QVERIFY(toggle->isChecked());
        // Each toggle writes Panel=1 or Panel=0 straight away, and closing with the panel shown
        // also writes Width after it.
        QVERIFY(readFile(ini).contains("[Session]\r\nPanel=1\r\n"));
        toggle->trigger();
        QVERIFY(panel->isHidden());
        QVERIFY(readFile(ini).contains("[Session]\r\nPanel=0\r\n"));
        toggle->trigger();
        f.close();
        QVERIFY(readFile(ini).contains("Panel=1\r\nWidth="));
    }
    // The next start shows it again.
    auto form = sessionForm(rig, path);
    // A new form on the same settings starts with the panel shown and the toggle checked.
    QVERIFY(!form->sessionDesk().panel()->isHidden());
    QVERIFY(form->sessionDesk().popMeasurements->isChecked());
}

void WindowSession::panelMenu() {
    Rig rig;
    auto dialogs = sessionDialogs(rig);
    QTemporaryDir data;
    auto form = sessionForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    for (int i = 0; i < 3; ++i) {
        f.sbOrvLeseAlleKanaeleClick();
    }
    QCOMPARE(desk.model().rowCount(), 3);
    desk.popMeasurements->trigger();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTableView* view = desk.panel()->view();
    QMenu* menu = desk.panel()->menu();
    QList<QList<qint64>> hooked;
    connect(&desk, &SessionDesk::selectionMenu, this,
            [&hooked](QMenu*, const QList<qint64>& ids) { hooked << ids; });
    // Sends the view's context-menu signal directly, then hides the menu so it cannot block, and
    // returns the actions built for the current selection.
    auto openMenu = [&] {
        emit view->customContextMenuRequested(QPoint(5, 5));
        menu->hide();
        return menu->actions();
    };

    // Nothing selected: only what needs no measurement.
    QVERIFY(!openMenu().contains(desk.popRemoveMeasurements));
    // A single selected row gets rename, reference, export and remove, but no selectionMenu
    // signal; that signal fires only for two or more rows.
    selectRows(f, {1});
    QList<QAction*> entries = openMenu();
    for (QAction* a : {desk.popRenameMeasurement, desk.popSetReference, desk.popExportMeasurement,
                       desk.popRemoveMeasurements}) {
        QVERIFY2(entries.contains(a), qPrintable(a->objectName()));
    }
    QVERIFY(hooked.isEmpty());
    QCOMPARE(desk.popSetReference->text(), QStringLiteral("Set as reference"));
    const qint64 second = desk.session().items()[1].measurement.id;
    // Row 1 becomes the reference, and the same action then reads "Clear reference".
    desk.popSetReference->trigger();
    QCOMPARE(desk.session().referenceId(), second);
    QVERIFY(desk.model().index(1, 0).data(MeasurementListModel::ReferenceRole).toBool());
    openMenu();
    QCOMPARE(desk.popSetReference->text(), QStringLiteral("Clear reference"));

    // Rename edits the name in place.
    desk.popRenameMeasurement->trigger();
    // Rename opens an editor in the Name column of the current row; QTRY_COMPARE waits while the
    // committed text reaches the session.
    QCOMPARE(view->currentIndex().column(), int(MeasurementListModel::Name));
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(view->currentIndex()));
    QVERIFY(editor);
    editor->setText(QStringLiteral("Tweeter"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(desk.session().items()[1].measurement.name, QStringLiteral("Tweeter"));

    // Export writes that one measurement as it was read.
    rig.dialogs->saveAnswer = data.filePath(QStringLiteral("tweeter.csv"));
    desk.popExportMeasurement->trigger();
    const QByteArray csv = readFile(data.filePath(QStringLiteral("tweeter.csv")));
    // Line count is one header plus the longer of the two curves: curves of 40 and 38 points give
    // 41 lines.
    const qsizetype rows = csv.count('\n');
    QCOMPARE(std::size_t(rows),
             1 + std::max(desk.session().items()[1].measurement.curves[0].points.size(),
                          desk.session().items()[1].measurement.curves[1].points.size()));
    QVERIFY2(csv.contains("Ch1 Hz,"), csv.left(80).constData());

    // Two or more selected: the place for what works on several.
    selectRows(f, {0, 2});
    entries = openMenu();
    QCOMPARE(hooked.size(), 1);
    // The signal passes the ids of the selected rows in row order.
    QCOMPARE(hooked.front(), (QList<qint64>{desk.session().items()[0].measurement.id,
                                            desk.session().items()[2].measurement.id}));
    QVERIFY(!entries.contains(desk.popRenameMeasurement));

    // Remove asks first; Delete in the list does the same.
    view->setFocus();
    desk.popRemoveMeasurements->trigger();
    // The first trigger asks once and, with answerYes false, removes nothing; the second removes
    // both rows, leaving the former row 1.
    QCOMPARE(dialogs->questions.size(), 1);
    QCOMPARE(dialogs->questions.front(),
             QStringLiteral("Remove 2 measurement(s) from the session?"));
    QCOMPARE(desk.model().rowCount(), 3);
    dialogs->answerYes = true;
    desk.popRemoveMeasurements->trigger();
    QCOMPARE(desk.model().rowCount(), 1);
    QCOMPARE(desk.session().items()[0].measurement.id, second);

    // Double-click: that measurement alone over the live curves.
    f.sbOrvLeseAlleKanaeleClick();
    // The new readout becomes row 1 and is checked as shown; showAlone then leaves only the
    // reference shown, with one overlay for each of its two channels.
    desk.model().setData(desk.model().index(1, MeasurementListModel::Show), Qt::Checked,
                         Qt::CheckStateRole);
    desk.showAlone(second);
    QVERIFY(desk.session().items()[0].shown);
    QVERIFY(!desk.session().items()[1].shown);
    QCOMPARE(f.chart().overlays().size(), std::size_t(2));  // its two channels
    QVERIFY(dialogs->errors.isEmpty());
}

void WindowSession::columnsFitWhileShown() {
    Rig rig;
    QTemporaryDir data;
    auto form = sessionForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    f.sbOrvLeseAlleKanaeleClick();
    QHeaderView* header = desk.panel()->view()->horizontalHeader();
    // These columns fit their contents only while the panel is shown.
    const QList<int> fitted{MeasurementListModel::Show, MeasurementListModel::Colour,
                            MeasurementListModel::Taken, MeasurementListModel::ModeLine,
                            MeasurementListModel::Channels};
    const auto modes = [&](QHeaderView::ResizeMode mode) {
        for (int column : fitted) {
            if (header->sectionResizeMode(column) != mode) {
                return false;
            }
        }
        return true;
    };
    // A hidden list is not measured after every readout.
    QVERIFY(modes(QHeaderView::Interactive));
    // Resizing waits for a real layout, hence the exposed window and the QTRY checks.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    desk.popMeasurements->trigger();
    QTRY_VERIFY(modes(QHeaderView::ResizeToContents));
    const QModelIndex taken = desk.model().index(0, MeasurementListModel::Taken);
    const QString text = taken.data().toString();
    QVERIFY(!text.isEmpty());
    // The Taken column must end up wider than its own text.
    QTRY_VERIFY(header->sectionSize(MeasurementListModel::Taken) >
                desk.panel()->view()->fontMetrics().horizontalAdvance(text));
    desk.popMeasurements->trigger();
    QVERIFY(modes(QHeaderView::Interactive));
}

void WindowSession::openedFileDrawnAsOverlay() {
    Rig rig;
    QTemporaryDir data;
    auto form = sessionForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    f.resize(900, 600);
    f.sbOrvLeseAlleKanaeleClick();
    // Low in the value range the readout set, below the simulator's curves.
    const Axis& left = f.chart().left();
    // The level sits at 5% of the left axis span above its bottom: for an axis from 40 to 100 that
    // is 43.
    const QString frd = writeFrd(data.filePath(QStringLiteral("woofer.frd")),
                                 left.min() + 0.05 * (left.max() - left.min()));

    dropFiles(&f, {frd});
    QVERIFY(rig.dialogs->errors.isEmpty());
    const SessionDesk& desk = f.sessionDesk();
    // Dropping the file adds it after the readout and shows it at once.
    QCOMPARE(desk.model().rowCount(), 2);  // the readout, then the file
    const SessionItem& opened = desk.session().items()[1];
    QCOMPARE(opened.measurement.source, MeasurementSource::File);
    QVERIFY(opened.measurement.name.contains(QStringLiteral("woofer")));
    QVERIFY(opened.shown);  // what was opened is looked at

    // Drawn in the first overlay colour of the look, apart from the live curves.
    for (const bool light : {false, true}) {
        // The style is toggled only when it differs from the wanted look, so each pass checks one
        // look with that look's first overlay colour.
        if (light != (f.currentLook() == Look::Light)) {
            f.popStyleClick();
        }
        const uint32_t colour = OverlayColour(0, light);
        QCOMPARE(f.chart().overlays().size(), std::size_t(1));
        QCOMPARE(f.chart().overlays().front().argb, colour);
        const QImage picture = f.Chart1->renderPicture().toImage();
        const QRect plot = f.Chart1->chart()->plotArea().toAlignedRect();
        const int drawn = countPixels(picture, plot, colour);
        // More than half the plot width in exact-colour pixels shows a line drawn across the plot.
        QVERIFY2(drawn > plot.width() / 2, qPrintable(QString::number(drawn)));
    }
    // Unchecked in the list: gone from the chart.
    f.sessionDesk().model().setData(desk.model().index(1, MeasurementListModel::Show),
                                    Qt::Unchecked, Qt::CheckStateRole);
    // Unchecking Show removes the overlay; the loop ended on the light look, so the light colour
    // must now be absent.
    QVERIFY(f.chart().overlays().empty());
    const QRect plot = f.Chart1->chart()->plotArea().toAlignedRect();
    QCOMPARE(countPixels(f.Chart1->renderPicture().toImage(), plot, OverlayColour(0, true)), 0);
}

void WindowSession::openingFilesAndSessions() {
    Rig rig;
    auto dialogs = sessionDialogs(rig);
    QTemporaryDir data;
    const QString first = data.filePath(QStringLiteral("session.orvr"));
    // Another session with one measurement, written by a script or another window.
    const QString other = data.filePath(QStringLiteral("bench/other.orvr"));
    {
        // The other session is written and synced, then released at the end of the block so the
        // form can open it.
        std::unique_ptr<Session> s = Session::Open(other);
        Measurement m;
        m.name = QStringLiteral("from the bench");
        m.taken = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
        ExportChannel curve;
        curve.number = 1;
        curve.yUnit = QStringLiteral("dB");
        curve.points = {{100, 1}, {1000, 2}};
        m.curves.push_back(curve);
        s->add(std::move(m));
        s->sync();
    }

    auto form = sessionForm(rig, first);
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    const QString frd = writeFrd(data.filePath(QStringLiteral("a.frd")), 80);
    const QString binary = data.filePath(QStringLiteral("b.txt"));
    // The explicit length keeps the bytes that follow the zero byte.
    writeFile(binary, QByteArray("\x00\x01\x02\xff\xfe binary", 12));

    // One good file and one that is refused: only the good one is added, the other said.
    dialogs->openAnswer = {frd, binary};
    // The open dialog offers two filters; only the good file becomes a row, and the refused one is
    // named in one notice.
    desk.popOpen->trigger();
    QCOMPARE(dialogs->openFilters.size(), 2);
    QCOMPARE(desk.model().rowCount(), 1);
    QCOMPARE(rig.dialogs->infos.size(), 1);
    QVERIFY2(rig.dialogs->infos.front().contains(QStringLiteral("b.txt")),
             qPrintable(rig.dialogs->infos.front()));
    // The folder of the opened files is remembered in the settings.
    QVERIFY(readFile(rig.filePath(QStringLiteral("OrvR.ini")))
                .contains("[Session]\r\nFolder=" + data.path().toUtf8() + "\r\n"));

    // A session file becomes the current session; the one before keeps its measurement.
    dialogs->openAnswer = {other};
    // Opening a session file switches to it; its one measurement is listed but not shown, so no
    // overlay is drawn.
    desk.popOpen->trigger();
    QCOMPARE(desk.session().path(), other);
    QCOMPARE(desk.model().rowCount(), 1);
    QCOMPARE(desk.model().index(0, MeasurementListModel::Name).data().toString(),
             QStringLiteral("from the bench"));
    QVERIFY(f.chart().overlays().empty());

    // Save session as: a copy; the current session stays where it is.
    rig.dialogs->saveAnswer = data.filePath(QStringLiteral("copy"));
    // The copy is written with the .orvr extension added (the final checks open copy.orvr), while
    // the current session keeps its path.
    desk.popSaveSessionAs->trigger();
    QCOMPARE(desk.session().path(), other);
    QCOMPARE(rig.dialogs->saves.back().filters,
             QStringList{QStringLiteral("OrvR session (*.orvr)")});

    // New session: an empty file of its own beside the current one, named by date and time.
    desk.popNewSession->trigger();
    // The new session lies in the folder of the current one, at the path NewSessionPath gives for
    // the rig's clock, and starts empty.
    QCOMPARE(desk.session().path(),
             NewSessionPath(rig.now, data.filePath(QStringLiteral("bench"))));
    QCOMPARE(desk.model().rowCount(), 0);
    QVERIFY(rig.dialogs->errors.isEmpty());
    // Destroying the window releases the sessions before each file is reopened and counted.
    form.reset();

    QCOMPARE(Session::Open(first)->items().size(), std::size_t(1));
    QCOMPARE(Session::Open(data.filePath(QStringLiteral("copy.orvr")))->items().size(),
             std::size_t(1));
    QCOMPARE(Session::Open(other)->items().size(), std::size_t(1));
}

void WindowSession::differenceToReferenceOfItself() {
    Rig rig;
    auto dialogs = sessionDialogs(rig);
    QTemporaryDir data;
    auto form = sessionForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    f.sbOrvLeseAlleKanaeleClick();

    // No reference yet: said, and the view stays off.
    desk.popDifference->trigger();
    // Without a reference, the view stays off and one notice explains why.
    QVERIFY(!desk.popDifference->isChecked());
    QVERIFY(!f.chart().differenceView());
    QCOMPARE(dialogs->infos.size(), 1);

    selectRows(f, {0});
    // The readout is made its own reference, so every drawn difference is 0, or non-finite where
    // there is no value.
    desk.popSetReference->trigger();
    const QString name = desk.session().items()[0].measurement.name;
    desk.popDifference->trigger();
    QVERIFY(desk.popDifference->isChecked());
    QVERIFY(f.chart().differenceView());
    QVERIFY(f.chart().valueAxisTitle().contains(name));
    // The value axis leaves the instrument's level range for the differences around 0.
    QVERIFY2(
        f.chart().left().min() <= 0 && f.chart().left().max() >= 0,
        qPrintable(
            QStringLiteral("%1 .. %2").arg(f.chart().left().min()).arg(f.chart().left().max())));
    for (int i = 0; i < 2; ++i) {
        const std::vector<QPointF>& drawn = f.chart().drawnPoints(i);
        const std::vector<QPointF>& live = f.chart().series(i).points;
        QVERIFY(!drawn.empty());
        // The difference curve may have fewer points than the live curve, never more.
        QVERIFY(drawn.size() <= live.size());
        for (const QPointF& p : drawn) {
            QVERIFY2(p.y() == 0 || !std::isfinite(p.y()),
                     qPrintable(QStringLiteral("%1 at %2").arg(p.y()).arg(p.x())));
        }
    }

    // Export writes what is drawn and says against what.
    rig.dialogs->saveAnswer = data.filePath(QStringLiteral("diff.csv"));
    // The first three bytes are skipped before the file is split into lines; the first line must
    // name the reference, and the second line's second column must be 0.
    f.popExportDataClick();
    const QByteArray csv = readFile(data.filePath(QStringLiteral("diff.csv")));
    const QList<QByteArray> rows = csv.mid(3).split('\n');
    QVERIFY2(rows[0].contains("difference to reference " + name.toUtf8()), rows[0].constData());
    QVERIFY2(rows[1].split(',')[1].trimmed() == "0", rows[1].constData());
    rig.dialogs->saveAnswer = data.filePath(QStringLiteral("diff.frd"));
    // Picking the second filter writes one file per channel, named with an _Ch1 suffix for the
    // first.
    rig.dialogs->saveFilterAnswer = rig.dialogs->saves.back().filters[1];
    f.popExportDataClick();
    const QByteArray frd = readFile(data.filePath(QStringLiteral("diff_Ch1.frd")));
    QVERIFY2(frd.contains("difference to reference " + name.toUtf8()), frd.constData());

    // The reference cleared: every curve as measured again.
    desk.popSetReference->trigger();
    // Triggering the reference action again clears it: the id drops to 0, the view turns off, and
    // the drawn points equal the live ones bit for bit.
    QCOMPARE(desk.session().referenceId(), 0);
    QVERIFY(!desk.popDifference->isChecked());
    QVERIFY(!f.chart().differenceView());
    QVERIFY(sameBits(f.chart().drawnPoints(0), f.chart().series(0).points));
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowSession::sessionThatCannotBeUsed_data() {
    QTest::addColumn<bool>("inUse");
    QTest::newRow("in use by another window") << true;
    QTest::newRow("not a session file") << false;
}

void WindowSession::sessionThatCannotBeUsed() {
    QFETCH(bool, inUse);
    Rig rig;
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("session.orvr"));
    std::unique_ptr<TForm1> first;
    QByteArray before;
    if (inUse) {
        // In the first row, a first form holds the file with one synced readout; in the second,
        // the file holds text that is not a session.
        first = sessionForm(rig, path);
        first->sbOrvLeseAlleKanaeleClick();
        first->sessionDesk().session().sync();
    } else {
        writeFile(path, "these are not the measurements you are looking for\n");
    }
    before = readFile(path);
    QVERIFY(rig.dialogs->infos.isEmpty());

    auto form = sessionForm(rig, path);
    // One notice names both the unusable path and session-2.orvr beside it, and the new form
    // records into that file.
    QCOMPARE(rig.dialogs->infos.size(), 1);
    const QString told = rig.dialogs->infos.front();
    QVERIFY2(told.contains(QDir::toNativeSeparators(path)), qPrintable(told));
    const QString beside = data.filePath(QStringLiteral("session-2.orvr"));
    QVERIFY2(told.contains(QDir::toNativeSeparators(beside)), qPrintable(told));
    QCOMPARE(form->sessionDesk().session().path(), beside);
    // It records into its own session; the other file is left as it was.
    form->sbOrvLeseAlleKanaeleClick();
    QCOMPARE(form->sessionDesk().model().rowCount(), 1);
    form.reset();
    // The unusable file stays byte for byte as it was, or the first window still lists its one
    // row.
    if (!inUse) {
        QCOMPARE(readFile(path), before);
    } else {
        QCOMPARE(first->sessionDesk().model().rowCount(), 1);
    }
    QCOMPARE(Session::Open(beside)->items().size(), std::size_t(1));
}

void WindowSession::writeFailureReportedOnce() {
    Rig rig;
    QTemporaryDir data;
    // A file where the session's folder would have to be: nothing can be written.
    writeFile(data.filePath(QStringLiteral("OrvR")), "in the way");
    // A file named OrvR sits where the folder must go; each of three readouts is synced, and the
    // failure is still reported only once.
    auto form = sessionForm(rig, data.filePath(QStringLiteral("OrvR/session.orvr")));
    for (int i = 0; i < 3; ++i) {
        form->sbOrvLeseAlleKanaeleClick();
        form->sessionDesk().session().sync();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(rig.dialogs->errors.size(), 1);
    QVERIFY2(rig.dialogs->errors.front().contains(QStringLiteral("session.orvr")),
             qPrintable(rig.dialogs->errors.front()));
    // The window works on, the measurements kept in memory.
    QCOMPARE(form->sessionDesk().model().rowCount(), 3);
    // The measurements stay in memory, with their writes still pending, and the chart keeps its
    // curves.
    QVERIFY(form->sessionDesk().session().pendingWrites());
    QVERIFY(form->chart().series(0).points.size() > 1);
    QCOMPARE(rig.dialogs->errors.size(), 1);
}

void WindowSession::readoutSurvivesSigkill() {
#if defined(__SANITIZE_THREAD__)
    // Under the thread sanitizer the child cannot run, so this case is skipped.
    QSKIP(
        "the thread sanitizer refuses threads in a child forked from a threaded process; the "
        "plain and address-sanitizer runs kill the child");
#endif
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("session.orvr"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable carries the session path and makes the child run recordAndWait instead of the
    // tests.
    env.insert(QString::fromLatin1(kChildSession), path);
    child.setProcessEnvironment(env);
    // No arguments are passed, so the child runs no test function of its own.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The child says so as soon as its readout handler has returned, and is killed then.
    QVERIFY(child.waitForReadyRead(60000));
    // The child prints its line once the readout handler has returned; SIGKILL cannot be caught,
    // so no shutdown code runs in the child.
    const QByteArray said = child.readLine().trimmed();
    QVERIFY2(said.startsWith("read "), said.constData());
    QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished(10000));
    // Death by signal gives CrashExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    Rig rig;
    // A new form must open the file without a notice and find one measurement with the same curve
    // count the child printed.
    auto form = sessionForm(rig, path);
    QVERIFY2(rig.dialogs->infos.isEmpty(), qPrintable(rig.dialogs->infos.join(' ')));
    QCOMPARE(form->sessionDesk().model().rowCount(), 1);
    const Measurement& m = form->sessionDesk().session().items().front().measurement;
    QCOMPARE(QByteArray("read ") + QByteArray::number(m.curves.size()), said);
}

namespace {

// The child of readoutSurvivesSigkill: a readout into the session, then waiting to be
// killed.
int recordAndWait(const QString& path) {
    // Prints 0 curves when nothing was recorded; fflush pushes the line through the pipe at once;
    // the loop then handles events for up to 100 ms at a time until the parent kills it.
    Rig rig;
    auto form = sessionForm(rig, path);
    form->sbOrvLeseAlleKanaeleClick();
    const auto& items = form->sessionDesk().session().items();
    std::printf("read %d\n", items.empty() ? 0 : int(items.front().measurement.curves.size()));
    std::fflush(stdout);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // The QApplication is built first; the environment variable then decides whether this process
    // is the SIGKILL child or runs the tests.
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildSession)) {
        return recordAndWait(qEnvironmentVariable(kChildSession));
    }
    QTEST_DISABLE_KEYPAD_NAVIGATION
    WindowSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_session.moc"
