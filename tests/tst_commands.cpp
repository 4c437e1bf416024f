// The pop-up menu, the Ctrl keys, the refresh timer and the widget's meta object.
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "plot/tabdialog.h"
#include "testutil.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

namespace {

// A ScatterPlotW that lets the test reach its command objects and counts
// its drawings and paint events.
class ProbePlot : public ScatterPlotW
{
public:
    using ScatterPlotW::ScatterPlotW;

    // The getters hand the test the very menu, menu bar, timer, shortcuts and options dialog that
    // the widget built, so checks look at those objects and do not search the widget's children.
    QMenu* Popup() const { return mPopup; }
    QMenuBar* MenuBar() const { return mMenuBar; }
    QTimer* Timer() const { return mTimer; }
    const QList<QShortcut*>& Keys() const { return mAccel; }
    TabDialog* OptionsDialog() const { return mOptionsDialog; }

    // Each drawing is counted and then passed on to the base Draw, so the picture stays as it
    // would be while tests compare draws before and after an action to see whether the picture was
    // made anew.
    void Draw(QPainter* p, const DrawStyle* s) override
    {
        ++draws;
        ScatterPlotW::Draw(p, s);
    }

    // Both counters only ever grow; tests read differences, because showing the window already
    // draws and paints.
    int draws = 0;
    int paints = 0;

protected:
    // Paint events are counted apart from draws, so a test can require both that the picture was
    // redrawn and that it reached the screen.
    void paintEvent(QPaintEvent* e) override
    {
        ++paints;
        ScatterPlotW::paintEvent(e);
    }
};

// The press is sent synchronously with sendEvent, with no release, and carries the matching global
// position so a menu opened at the pointer lands where the test expects.
void RightPress(QWidget* w, QPoint pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Shows w at a known place and waits until it has the keyboard.
void ShowActive(QWidget* w)
{
    // Key clicks on the window and its Ctrl shortcuts go to the active window, so the helper waits
    // until the window is active and not just shown.
    w->setGeometry(40, 40, 320, 200);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// What one command did, as a word: "help" for the help line, the class of a
// modal dialog that it opened (closed again at once), "options" when the
// options dialog came up. Several words mean several calls.
QStringList RunAndObserve(ProbePlot& w, const std::function<void()>& action)
{
    // A modal dialog's exec blocks inside the action, but this 20 ms timer still fires in that
    // nested loop, so it records the class name and rejects the dialog, which lets the action
    // return; for example, Save gives "QFileDialog".
    QStringList seen;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&seen] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen << QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        }
    });
    closer.start();
    // Help only prints a line, so stdout is captured and each printed line becomes one "help"; a
    // slot run twice gives two words and fails the comparison with one.
    const std::string out = CaptureStdout([&] {
        action();
        // Anything queued by the press runs now too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    // Stopped before the results are read, so the closer cannot reject a dialog that a later step
    // opens.
    closer.stop();
    // Each search starts one character past the previous hit, so every printed line is counted
    // once.
    for (std::size_t at = out.find("Help slot selected\n"); at != std::string::npos;
         at = out.find("Help slot selected\n", at + 1))
        seen << QStringLiteral("help");
    // The closer does not report the options dialog, so it is found by its visibility; it is
    // hidden afterwards so a later run in the same test starts with it closed.
    if (w.OptionsDialog()->isVisible()) {
        seen << QStringLiteral("options");
        w.OptionsDialog()->hide();
    }
    return seen;
}

// Records the contexts in which texts are looked up.
class ContextRecorder : public QTranslator
{
public:
    // An empty string is returned, so every lookup falls back to its source text; only the context
    // is kept, in a mutable list because translate is const.
    QString translate(const char* context, const char*, const char*, int) const override
    {
        contexts << QString::fromLatin1(context);
        return QString();
    }
    mutable QStringList contexts;
};

} // namespace

// The three signals exist only to reach the widget's slots through connects written as strings.
class TestCommands : public QObject
{
    Q_OBJECT

signals:
    void boolSignal(bool);
    void colorSignal(const QColor&);
    void voidSignal();

private slots:
    void cleanup();
    void menuEntries();
    void commands_data();
    void commands();
    void quitEndsEventLoop_data();
    void quitEndsEventLoop();
    void rightPressOpensMenuAtPointer();
    void menuObjectsAndDestruction();
    void timerShowsAddedPoint();
    void cleanTicksDrawNothing();
    void metaObject();
    void connectionsBySignature();
};

// Runs after every test function and every data row, closing a menu that a failed check left open
// so the next press does not find one already up.
void TestCommands::cleanup()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

void TestCommands::menuEntries()
{
    ProbePlot w;
    const QList<QAction*> items = w.Popup()->actions();
    QStringList texts;
    for (QAction* item : items)
        texts << (item->isSeparator() ? QStringLiteral("--") : item->text());
    // "--" stands for a separator; the order matters, since rightPressOpensMenuAtPointer takes the
    // item at index 1 as Save.
    const QStringList expected = {"&Help\tCtrl+H", "&Save\tCtrl+S",    "&Print\tCtrl+P",
                                  "&Options\tCtrl+O", "--",          "&Quit\tCtrl+Q"};
    QCOMPARE(texts, expected);

    // The style underlines the marked letters, and every item has its place.
    ShowActive(&w);
    RightPress(&w, QPoint(50, 50));
    QVERIFY(w.Popup()->isVisible());
    QStyleOptionMenuItem option;
    option.initFrom(w.Popup());
    // Checked because commands() presses the marked letter in the open menu.
    QVERIFY(w.Popup()->style()->styleHint(QStyle::SH_UnderlineShortcut, &option, w.Popup()));
    for (QAction* item : items) {
        QVERIFY(item->isEnabled());
        QVERIFY(!item->isCheckable());
        // A non-empty geometry means the item was laid out in the shown menu.
        QVERIFY(!w.Popup()->actionGeometry(item).isEmpty());
    }
}

// Each command, reached three ways: its Ctrl key on the window, its Ctrl key
// while the pop-up menu is open, and its underlined letter in the menu (the
// same letter). Every way must call the slot exactly once.
void TestCommands::commands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("help") << int(Qt::Key_H) << QStringList{"help"};
    QTest::newRow("save") << int(Qt::Key_S) << QStringList{"QFileDialog"};
    QTest::newRow("print") << int(Qt::Key_P) << QStringList{"QPrintDialog"};
    QTest::newRow("options") << int(Qt::Key_O) << QStringList{"options"};
}

void TestCommands::commands()
{
    QFETCH(int, key);
    QFETCH(QStringList, expected);

    ProbePlot w;
    ShowActive(&w);

    // First way: the Ctrl key on the window itself, with no menu open.
    QCOMPARE(RunAndObserve(w, [&] { QTest::keyClick(&w, Qt::Key(key), Qt::ControlModifier); }),
             expected);

    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    RightPress(&w, QPoint(60, 60));
    QVERIFY(w.Popup()->isVisible());
    // The key goes to the open menu, which has the keyboard, and the command must still run as it
    // does from the window.
    QCOMPARE(RunAndObserve(w, [&] { QTest::keyClick(w.Popup(), Qt::Key(key), Qt::ControlModifier); }),
             expected);
    // Choosing a command also closes the menu.
    QVERIFY(!w.Popup()->isVisible());

    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    RightPress(&w, QPoint(60, 60));
    QVERIFY(w.Popup()->isVisible());
    // Third way: the plain letter that the menu underlines.
    QCOMPARE(RunAndObserve(w, [&] { QTest::keyClick(w.Popup(), Qt::Key(key)); }), expected);
    QVERIFY(!w.Popup()->isVisible());

    // A menu dismissed without a choice runs nothing.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    RightPress(&w, QPoint(60, 60));
    QVERIFY(w.Popup()->isVisible());
    QCOMPARE(RunAndObserve(w, [&] { QTest::keyClick(w.Popup(), Qt::Key_Escape); }), QStringList());
    QVERIFY(!w.Popup()->isVisible());
}

void TestCommands::quitEndsEventLoop_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Ctrl+Q") << "key";
    QTest::newRow("Ctrl+Q in the open menu") << "menu key";
    QTest::newRow("letter Q in the menu") << "menu letter";
}

void TestCommands::quitEndsEventLoop()
{
    QFETCH(QString, way);
    ProbePlot w;
    ShowActive(&w);

    // The click is deferred until QApplication::exec below is running, because Quit is expected to
    // end that loop.
    QTimer::singleShot(0, &w, [&] {
        if (way == QLatin1String("key")) {
            QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
            return;
        }
        RightPress(&w, QPoint(60, 60));
        if (way == QLatin1String("menu key"))
            QTest::keyClick(w.Popup(), Qt::Key_Q, Qt::ControlModifier);
        else
            QTest::keyClick(w.Popup(), Qt::Key_Q);
    });
    // Should nothing end the loop, this one ends it with a tell-tale status.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(3); });
    // Quit ends the loop with status 0; the guard timer's status 3 shows up here as a failed
    // comparison instead of a hang.
    QCOMPARE(QApplication::exec(), 0);
}

void TestCommands::rightPressOpensMenuAtPointer()
{
    ProbePlot w;
    ShowActive(&w);
    const QPoint at(120, 90);
    RightPress(&w, at);
    // The press returns at once, with the menu open and "&Save" under the pointer.
    QMenu* popup = w.Popup();
    QCOMPARE(QApplication::activePopupWidget(), popup);
    const QList<QAction*> items = popup->actions();
    // The press point is turned from widget coordinates into the menu's own coordinates by way of
    // the global position.
    const QPoint pointer = popup->mapFromGlobal(w.mapToGlobal(at));
    QVERIFY2(popup->actionGeometry(items.at(1)).contains(pointer),
             "the Save item is not under the pointer");
    // Help lies wholly above the pointer, so the menu was placed with its second item, not its
    // first, under the pointer.
    QVERIFY(popup->actionGeometry(items.at(0)).bottom() < pointer.y());
    QVERIFY(!w.MenuBar()->isVisible());
    popup->close();
}

void TestCommands::menuObjectsAndDestruction()
{
    auto* w = new ProbePlot;
    ShowActive(w);
    // Neither menu object has a parent, so their destroyed signals firing during delete w show
    // that the widget's own teardown removes them.
    QVERIFY(w->MenuBar()->parent() == nullptr);
    QVERIFY(w->Popup()->parent() == nullptr);
    // The menu bar holds one action with no text, whose menu is the pop-up.
    QCOMPARE(w->MenuBar()->actions().size(), 1);
    QCOMPARE(w->MenuBar()->actions().at(0)->menu(), w->Popup());
    QCOMPARE(w->MenuBar()->actions().at(0)->text(), QString());
    // The timer and every shortcut are children of the widget and go with it.
    QCOMPARE(w->Timer()->parent(), w);
    for (QShortcut* key : w->Keys())
        QCOMPARE(key->parent(), w);

    // The menu opens again at several points, and none of this ever shows the menu bar.
    for (int i = 0; i < 3; ++i) {
        RightPress(w, QPoint(30 + 10 * i, 40));
        QVERIFY(w->Popup()->isVisible());
        w->Popup()->close();
    }
    QVERIFY(!w->MenuBar()->isVisible());

    QStringList order;
    connect(w->MenuBar(), &QObject::destroyed, [&order] { order << "menu bar"; });
    connect(w->Popup(), &QObject::destroyed, [&order] { order << "pop-up"; });
    delete w;
    // The menu bar must be destroyed before the pop-up.
    QCOMPARE(order, (QStringList{"menu bar", "pop-up"}));
}

void TestCommands::timerShowsAddedPoint()
{
    ProbePlot w;
    // The timer runs from construction and repeats every 2000 ms.
    QVERIFY(w.Timer()->isActive());
    QCOMPARE(w.Timer()->interval(), 2000);
    QVERIFY(!w.Timer()->isSingleShot());

    ShowActive(&w);
    // Fixed ranges place the point at 35, 3.5 inside the plot, and the wait lets the first drawing
    // finish at the window's full width.
    w.SetXRange(0, 70);
    w.SetYRange(0, 7);
    QTRY_VERIFY(!w.IsDirty() && w.DrawWidth() == w.width());
    w.AddSerie(QPen(QColor(255, 0, 0), 0, Qt::SolidLine));
    static DataOutput<char*> point(const_cast<char*>("p"));
    point[0] = 35;
    point[1] = 3.5;
    w.AddData(&point);
    QVERIFY(w.IsDirty());

    // Nothing but the timer may bring the point to the screen.
    const int paints = w.paints;
    bool dirtyAtTick = true;
    int paintsAtTick = 0;
    int ticks = 0;
    // Qt calls slots in the order they were connected, so this lambda, connected last, sees the
    // widget after the handlers connected earlier have handled the same tick; only the first tick
    // is recorded.
    connect(w.Timer(), &QTimer::timeout, &w, [&] {
        if (++ticks == 1) {
            dirtyAtTick = w.IsDirty();
            paintsAtTick = w.paints;
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks > 0, 2500);
    QVERIFY2(!dirtyAtTick, "the tick did not draw the new point");
    // Exactly one paint falls between adding the point and the end of the first tick.
    QCOMPARE(paintsAtTick, paints + 1);

    // The marker is looked for in a 7 x 7 square around the mapped pixel, not only on the pixel
    // itself.
    const int px = w.XToPixel(35);
    const int py = w.YToPixel(3.5);
    const QImage picture = w.Picture().toImage();
    bool found = false;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            found = found || picture.pixelColor(px + dx, py + dy) == QColor(255, 0, 0);
    QVERIFY2(found, "no marker at the new point");
}

void TestCommands::cleanTicksDrawNothing()
{
    ProbePlot w;
    ShowActive(&w);
    QTRY_VERIFY(!w.IsDirty() && w.DrawWidth() == w.width());
    // Many ticks in little time: only the period differs from the real one.
    w.Timer()->setInterval(10);
    const int draws = w.draws;
    const int paints = w.paints;
    int ticks = 0;
    connect(w.Timer(), &QTimer::timeout, &w, [&ticks] { ++ticks; });
    // At least ten ticks with nothing changed must leave both counters as they were.
    QTRY_VERIFY(ticks >= 10);
    QCOMPARE(w.draws, draws);
    QCOMPARE(w.paints, paints);

    // A change is picked up by the next tick, once.
    w.Changed();
    const int before = ticks;
    QTRY_VERIFY(ticks >= before + 10);
    QCOMPARE(w.draws, draws + 1);
    QCOMPARE(w.paints, paints + 1);
}

void TestCommands::metaObject()
{
    // PlotW's meta object is checked directly, and later it turns out to be the one that
    // ScatterPlotW reports too, so ScatterPlotW adds no meta object of its own.
    const QMetaObject* mo = &PlotW::staticMetaObject;
    QCOMPARE(mo->className(), "PlotW");
    QCOMPARE(mo->superClass(), &QWidget::staticMetaObject);

    const QStringList expected = {"Refresh()", "Refresh(bool)", "SetBackgroundColor(const QColor&)",
                                  "Help()",    "Save()",        "Print()",
                                  "Options()", "ApplyOptions()"};
    QStringList found;
    // Starting at methodOffset skips QWidget's methods; each method PlotW adds must be a slot,
    // listed in this order.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        found << QString::fromLatin1(m.methodSignature());
    }
    QStringList normalized;
    // Signatures are normalized as moc stores them, so "const QColor&" is compared in its
    // normalized form.
    for (const QString& s : expected)
        normalized << QString::fromLatin1(QMetaObject::normalizedSignature(s.toLatin1()));
    QCOMPARE(found, normalized);
    // Each count equals its offset, so PlotW adds no properties, enumerators or class info.
    QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
    QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());
    QCOMPARE(mo->constructorCount(), 0);

    ScatterPlotW scatter;
    PlotW plain;
    QCOMPARE(scatter.metaObject(), mo);
    QCOMPARE(plain.metaObject(), mo);
    QCOMPARE(scatter.metaObject()->className(), "PlotW");
    QVERIFY(scatter.inherits("PlotW"));

    // The recorder is installed only around one tr call, which shows that PlotW's texts are looked
    // up under the context "PlotW".
    ContextRecorder recorder;
    QCoreApplication::installTranslator(&recorder);
    PlotW::tr("Options");
    QCoreApplication::removeTranslator(&recorder);
    QVERIFY(recorder.contexts.contains(QStringLiteral("PlotW")));
}

void TestCommands::connectionsBySignature()
{
    ProbePlot w;
    ShowActive(&w);
    QTRY_VERIFY(!w.IsDirty());

    // Connects by string are resolved at run time and fail when a slot's signature is not in the
    // meta object.
    QVERIFY(connect(this, SIGNAL(boolSignal(bool)), &w, SLOT(Refresh(bool))));
    QVERIFY(connect(this, SIGNAL(colorSignal(const QColor&)), &w,
                    SLOT(SetBackgroundColor(const QColor&))));
    for (const char* slot : {SLOT(Refresh()), SLOT(Help()), SLOT(Save()), SLOT(Print()),
                             SLOT(Options()), SLOT(ApplyOptions())})
        QVERIFY2(QObject::connect(this, SIGNAL(voidSignal()), &w, slot) != QMetaObject::Connection(),
                 slot);
    // The void connections only prove that the signatures exist; they are removed at once, so no
    // dialog can open.
    disconnect(this, SIGNAL(voidSignal()), &w, nullptr);

    int draws = w.draws;
    // Refresh(false) draws nothing and Refresh(true) draws once.
    emit boolSignal(false);
    QCOMPARE(w.draws, draws);
    emit boolSignal(true);
    QCOMPARE(w.draws, draws + 1);

    draws = w.draws;
    // The new colour sets the widget's background, draws once, and shows in a corner pixel of the
    // picture.
    emit colorSignal(QColor(10, 20, 30));
    QCOMPARE(w.backgroundColor(), QColor(10, 20, 30));
    QCOMPARE(w.draws, draws + 1);
    QCOMPARE(w.Picture().toImage().pixelColor(w.width() - 2, 2), QColor(10, 20, 30));
}

// QTEST_MAIN creates the QApplication that the widgets, the dialogs and QApplication::exec need.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
