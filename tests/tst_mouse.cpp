// The mouse: clicks, drags, the middle button's cursor line and the pick tolerance.
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "testutil.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QtTest>

namespace {

// A plain PlotW whose hooks and paint events write a line each to standard
// output, so that they interleave with the cursor lines in the order they ran.
class HookPlot : public PlotW
{
public:
    void PickPoint(int x, int y) override { std::cout << "pick " << x << ' ' << y << '\n'; }
    void SelectRect(int x, int x0, int y, int y0) override
    {
        std::cout << "select " << x << ' ' << x0 << ' ' << y << ' ' << y0 << '\n';
    }
    void DrawRubberBand(int x, int x0, int y, int y0) override
    {
        std::cout << "band " << x << ' ' << x0 << ' ' << y << ' ' << y0 << '\n';
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        PlotW::paintEvent(e);
        std::cout << "paint\n";
    }
};

// A ScatterPlotW that lets the test look at the drag state.
class StatePlot : public ScatterPlotW
{
public:
    int PressX() const { return mPressX; }
    int PressY() const { return mPressY; }
    bool Dragging() const { return mDragging; }
};

Qt::MouseButton Button(QChar c)
{
    switch (c.toLatin1()) {
    case 'L': return Qt::LeftButton;
    case 'M': return Qt::MiddleButton;
    case 'R': return Qt::RightButton;
    default: return Qt::BackButton;
    }
}

// Plays a sequence such as "L+ 60 100; ~ 80 120; L- 80 120" on w: button
// L, M, R or X (another button) with + press, - release, * the second press
// of a double click; "~" a move. Moves carry the buttons held at the time,
// starting with those held from an earlier sequence.
void Play(QWidget* w, const QString& sequence, Qt::MouseButtons held = Qt::NoButton)
{
    for (const QString& step : sequence.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList part = step.simplified().split(QLatin1Char(' '));
        const QPoint pos(part.at(1).toInt(), part.at(2).toInt());
        const QPoint global = w->mapToGlobal(pos);
        if (part.at(0) == QLatin1String("~")) {
            QMouseEvent e(QEvent::MouseMove, pos, global, Qt::NoButton, held, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
            continue;
        }
        const Qt::MouseButton b = Button(part.at(0).at(0));
        const QChar action = part.at(0).at(1);
        QEvent::Type type = QEvent::MouseButtonPress;
        if (action == QLatin1Char('-')) {
            type = QEvent::MouseButtonRelease;
            held &= ~b;
        } else {
            if (action == QLatin1Char('*'))
                type = QEvent::MouseButtonDblClick;
            held |= b;
        }
        QMouseEvent e(type, pos, global, b, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

// Lays w out as 455 x 440 with x on 0..80 and y on 0..8, so that a pixel is
// 0.2 in x and 0.02 in y: x = (px - 40) / 5, y = (410 - py) / 50.
void ShowWithRanges(PlotW* w, float xEnd, float yEnd)
{
    w->SetXRange(0, xEnd);
    w->SetYRange(0, yEnd);
    w->setGeometry(30, 30, 455, 440);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(!w->IsDirty() && w->DrawWidth() == 455 && w->DrawHeight() == 440);
}

void ClosePopup()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

class TestMouse : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePopup(); }
    void stateTable_data();
    void stateTable();
    void cursorLine_data();
    void cursorLine();
    void rightPressKeepsState();
    void pickTolerance_data();
    void pickTolerance();
    void bandLastsWhileDragging();
    void bandSurvivesRedraw();
};

void TestMouse::stateTable_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("expected");

    QTest::newRow("click picks, then repaints")
        << "L+ 60 100; L- 60 100" << "pick 60 100\npaint\n";
    QTest::newRow("release one pixel away selects")
        << "L+ 60 100; L- 61 100" << "select 61 60 100 100\npaint\n";
    QTest::newRow("drag: band at each move, then select")
        << "L+ 60 100; ~ 80 120; ~ 90 130; L- 90 130"
        << "band 80 60 120 100\nband 90 60 130 100\nselect 90 60 130 100\npaint\n";
    QTest::newRow("drag back to the press position picks")
        << "L+ 60 100; ~ 80 120; L- 60 100" << "band 80 60 120 100\npick 60 100\npaint\n";
    QTest::newRow("moves without a left press do nothing")
        << "~ 80 120; M+ 75 285; ~ 80 120; M- 75 285"
        << "Cursor on point ( 7, 2.5 )\n";
    QTest::newRow("left release without a press uses the start position")
        << "L- 60 100" << "select 60 -1 100 -1\npaint\n";
    QTest::newRow("middle click") << "M+ 75 285; M- 75 285" << "Cursor on point ( 7, 2.5 )\n";
    QTest::newRow("middle release reports where it is released")
        << "M+ 60 100; M- 75 285" << "Cursor on point ( 7, 2.5 )\n";
    QTest::newRow("middle press during a drag replaces the press position")
        << "L+ 60 100; M+ 75 285; ~ 80 120; L- 80 120"
        << "band 80 75 120 285\nselect 80 75 120 285\npaint\n";
    QTest::newRow("middle release ends the drag")
        << "L+ 60 100; ~ 80 120; M+ 75 285; M- 75 285; ~ 90 130; L- 75 285"
        << "band 80 60 120 100\nCursor on point ( 7, 2.5 )\npick 75 285\npaint\n";
    QTest::newRow("right press keeps the drag and its press position")
        << "L+ 60 100; R+ 200 50; ~ 80 120; L- 60 100"
        << "band 80 60 120 100\npick 60 100\npaint\n";
    QTest::newRow("right release ends the drag")
        << "L+ 60 100; R+ 200 50; R- 200 50; ~ 80 120; L- 60 100" << "pick 60 100\npaint\n";
    QTest::newRow("other buttons only end the drag")
        << "X+ 10 10; L+ 60 100; X- 70 70; ~ 80 120; L- 60 100" << "pick 60 100\npaint\n";
    QTest::newRow("left double click picks twice")
        << "L+ 60 100; L- 60 100; L* 60 100; L- 60 100"
        << "pick 60 100\npaint\npick 60 100\npaint\n";
    QTest::newRow("middle double click writes two lines")
        << "M+ 75 285; M- 75 285; M* 75 285; M- 75 285"
        << "Cursor on point ( 7, 2.5 )\nCursor on point ( 7, 2.5 )\n";
    QTest::newRow("positions outside the widget are used as they come")
        << "L+ 60 100; ~ -20 500; L- -20 500; M+ 39 420; M- 39 420"
        << "band -20 60 500 100\nselect -20 60 500 100\npaint\nCursor on point ( -0.2, -0.2 )\n";
}

void TestMouse::stateTable()
{
    QFETCH(QString, events);
    QFETCH(QString, expected);
    HookPlot w;
    CaptureStdout([&] { ShowWithRanges(&w, 70, 7); });
    const std::string out = CaptureStdout([&] { Play(&w, events); });
    QCOMPARE(QString::fromStdString(out), expected);
}

// The cursor line writes each float as the stream's default format does:
// six significant digits, no trailing zeros, '.' whatever the locale.
void TestMouse::cursorLine_data()
{
    QTest::addColumn<float>("xEnd");
    QTest::addColumn<float>("yEnd");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole and half") << 70.0f << 7.0f << QPoint(75, 285) << "( 7, 2.5 )";
    QTest::newRow("origin") << 70.0f << 7.0f << QPoint(40, 410) << "( 0, 0 )";
    QTest::newRow("tenths of floats") << 7.0f << 7.0f << QPoint(41, 405) << "( 0.02, 0.1 )";
    QTest::newRow("exponent") << 7e6f << 7.0f << QPoint(102, 410) << "( 1.24e+06, 0 )";
}

void TestMouse::cursorLine()
{
    QFETCH(float, xEnd);
    QFETCH(float, yEnd);
    QFETCH(QPoint, at);
    QFETCH(QString, expected);
    PlotW w;
    ShowWithRanges(&w, xEnd, yEnd);
    const std::string out = CaptureStdout([&] {
        Play(&w, QStringLiteral("M+ %1 %2; M- %1 %2").arg(at.x()).arg(at.y()));
    });
    QCOMPARE(QString::fromStdString(out), "Cursor on point " + expected + "\n");
}

void TestMouse::rightPressKeepsState()
{
    StatePlot w;
    ShowWithRanges(&w, 70, 7);
    QCOMPARE(w.PressX(), -1);
    QCOMPARE(w.PressY(), -1);
    Play(&w, QStringLiteral("L+ 60 100; R+ 200 50"));
    QVERIFY(QApplication::activePopupWidget());
    QCOMPARE(w.PressX(), 60);
    QCOMPARE(w.PressY(), 100);
    QVERIFY(w.Dragging());
    ClosePopup();
    Play(&w, QStringLiteral("R- 200 50"));
    QVERIFY(!w.Dragging());
    QCOMPARE(w.PressX(), 60);
}

void TestMouse::pickTolerance_data()
{
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("picked");
    QTest::newRow("default 5, 3-4-5 away") << 5 << 3 << 4 << true;
    QTest::newRow("default 5, 6 away") << 5 << 6 << 0 << false;
    QTest::newRow("-7, 7 away") << -7 << 0 << -7 << true;
    QTest::newRow("-7, 8 away") << -7 << 8 << 0 << false;
    QTest::newRow("0, on the point") << 0 << 0 << 0 << true;
    QTest::newRow("0, 1 away") << 0 << -1 << 0 << false;
}

void TestMouse::pickTolerance()
{
    QFETCH(int, tolerance);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, picked);

    StatePlot w;
    w.SetPickTolerance(tolerance);
    QCOMPARE(w.PickTolerance(), std::abs(tolerance));
    static char label[] = "p";
    DataOutput<char*> point(label);
    point[0] = 20;
    point[1] = 4;
    w.AddSerie(QPen(Qt::red));
    w.AddData(&point);
    ShowWithRanges(&w, 70, 7);
    // (20, 4) lies on the pixel (140, 210).
    QCOMPARE(w.XToPixel(20), 140);
    QCOMPARE(w.YToPixel(4), 210);
    const std::string out = CaptureStdout([&] {
        Play(&w, QStringLiteral("L+ %1 %2; L- %1 %2").arg(140 + dx).arg(210 + dy));
    });
    QCOMPARE(QString::fromStdString(out),
             picked ? QStringLiteral("Coordinates: (20, 4)  Element: p\n") : QString());
}

// The pixels of the band's colour in image.
static int BandPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == QColor(130, 0, 0);
    return n;
}

// The band is drawn on the widget only: never into the picture, and gone
// from the screen once the left button is released.
void TestMouse::bandLastsWhileDragging()
{
    StatePlot w;
    ShowWithRanges(&w, 70, 7);
    Play(&w, QStringLiteral("L+ 100 150; ~ 200 250"));
    QVERIFY(BandPixels(w.grab().toImage()) > 300);
    QCOMPARE(BandPixels(w.Picture().toImage()), 0);
    CaptureStdout([&] { Play(&w, QStringLiteral("L- 180 230")); });
    QCOMPARE(w.grab().toImage(), w.Picture().toImage());
}

// The band of the latest move shows over the current picture also when the
// picture is redrawn during the drag: by the move after a point was added,
// or by a redraw between moves (the refresh timer's, say).
void TestMouse::bandSurvivesRedraw()
{
    StatePlot w;
    w.AddSerie(QPen(Qt::blue, 0));
    DataWrap a;
    a[0] = 10.0f;
    a[1] = 2.0f;
    w.AddData(&a);
    ShowWithRanges(&w, 70, 7);
    Play(&w, QStringLiteral("L+ 100 150; ~ 200 250"));
    DataWrap b;
    b[0] = 30.0f;
    b[1] = 5.0f;
    w.AddData(&b);
    QVERIFY(w.IsDirty());
    Play(&w, QStringLiteral("~ 210 260"), Qt::LeftButton);
    // The move redrew the picture and showed its band over it.
    QVERIFY(!w.IsDirty());
    QVERIFY(BandPixels(w.grab().toImage()) > 300);
    w.Refresh(true);
    QVERIFY(BandPixels(w.grab().toImage()) > 300);
    CaptureStdout([&] { Play(&w, QStringLiteral("L- 210 260")); });
    QCOMPARE(BandPixels(w.grab().toImage()), 0);
}

QTEST_MAIN(TestMouse)
#include "tst_mouse.moc"
