// Picking the nearest point, selecting the points in a rectangle, and the
// rubber band shown while dragging.
#include "plot/scatterplotw.h"
#include "testutil.h"

#include <QTimer>
#include <QtTest>

#include <climits>
#include <deque>
#include <string>

namespace {

using Labelled = DataOutput<char*>;

// A 600 x 300 drawing with one data unit per pixel on both axes: the data
// point (x, y) lies on pixel (40 + x, 270 - y), and pixel (px, py) holds the
// data point (px - 40, 270 - py).
class PickProbe : public ScatterPlotW
{
public:
    PickProbe() { mTimer->stop(); }

    // A derived widget may set any tolerance, a negative one included.
    void SetRawTolerance(int pixels) { mPickTolerance = pixels; }

    void UnitLayout()
    {
        mWidth = 600;
        mHeight = 300;
        for (Axis* a : {&mXAxis, &mYAxis}) {
            a->mMin = 0.0f;
            a->mStep = 1.0f;
            a->mAutoScale = false;
            a->mRecompute = false;
        }
        mXAxis.mMax = 545.0f;
        mXAxis.mNSteps = 545.0f;
        mYAxis.mMax = 260.0f;
        mYAxis.mNSteps = 260.0f;
    }
};

// Labelled points that outlive the widget.
class Points
{
public:
    Labelled* Make(const char* label, float x, float y)
    {
        Labelled* p = MakeX(label, x);
        (*p)[1] = y;
        return p;
    }
    Labelled* MakeX(const char* label, float x)
    {
        mLabels.emplace_back(label);
        mPoints.emplace_back(mLabels.back().data());
        mPoints.back()[0] = x;
        return &mPoints.back();
    }

private:
    std::deque<std::string> mLabels;
    std::deque<Labelled> mPoints;
};

QRgb Px(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000u;
}

// The pixels where two pictures differ.
QList<QPoint> Differences(const QImage& a, const QImage& b)
{
    QList<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Px(a, x, y) != Px(b, x, y))
                out.append(QPoint(x, y));
    return out;
}

// The outline of the pixel rectangle from (left, top) to (right, bottom).
QList<QPoint> Outline(int left, int top, int right, int bottom)
{
    QList<QPoint> out;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (x == left || x == right || y == top || y == bottom)
                out.append(QPoint(x, y));
    return out;
}

} // namespace

class TestScatter : public QObject
{
    Q_OBJECT

private slots:
    void pick();
    void pickOnlyX();
    void select();
    void nothingWithoutPoints();
    void extremeIntegers();
    void rubberBand();
};

// A click at pixel (200, 150), which is data (160, 120). Each case lists its
// series (points as pixel offsets from the click) and what is reported.
void TestScatter::pick()
{
    struct P {
        int serie;
        const char* label;
        int dx, dy;
    };
    struct Case {
        const char* name;
        int tolerance;
        std::vector<P> points;
        const char* reported; // label, or nullptr for nothing
    };
    const Case cases[] = {
        {"distance exactly 5 is picked", 5, {{0, "a", 3, 4}}, "a"},
        {"distance 5.66 is not", 5, {{0, "a", 4, 4}}, nullptr},
        {"the nearest wins", 5, {{0, "far", 3, 4}, {0, "near", -1, 1}, {1, "mid", 2, 2}}, "near"},
        {"tie: the earlier series", 5, {{0, "x", 30, 0}, {0, "s0", -3, -4}, {1, "s1", 4, 3}}, "s0"},
        {"tie: the earlier point", 5, {{0, "first", 0, 5}, {0, "second", 5, 0}, {0, "third", -4, 3}}, "first"},
        {"tolerance 7: 5.66 is picked", -7, {{0, "a", 4, 4}}, "a"},
        {"tolerance 7: exactly 7 is picked", -7, {{0, "a", 7, 0}}, "a"},
        {"tolerance 7: 7.07 is not", -7, {{0, "a", 5, 5}}, nullptr},
        {"tolerance 0: only the pixel itself", 0, {{0, "off", 1, 0}, {1, "on", 0, 0}}, "on"},
        {"tolerance 0: a neighbour is not", 0, {{0, "off", 0, -1}}, nullptr},
    };
    for (const Case& c : cases) {
        Points store;
        PickProbe w;
        for (const P& p : c.points) {
            while (int(w.Series().size()) <= p.serie)
                w.AddSerie(QPen(Qt::red, 0));
            w.AddData(store.Make(p.label, float(160 + p.dx), float(120 - p.dy)), unsigned(p.serie));
        }
        w.UnitLayout();
        w.SetPickTolerance(c.tolerance);
        const std::string out = CaptureStdout([&] { w.PickPoint(200, 150); });
        std::string expected;
        for (const P& p : c.points) {
            if (c.reported && std::string(p.label) == c.reported)
                expected = "Coordinates: (" + std::to_string(160 + p.dx) + ", "
                    + std::to_string(120 - p.dy) + ")  Element: " + p.label + "\n";
        }
        QVERIFY2(out == expected, (std::string(c.name) + ": got \"" + out + "\"").c_str());
    }
}

// A point with only its x value is picked at y = 0 and keeps that value.
void TestScatter::pickOnlyX()
{
    Points store;
    PickProbe w;
    w.AddSerie(QPen(Qt::red, 0));
    Labelled* p = store.MakeX("lone", 160.0f);
    w.AddData(p);
    w.UnitLayout();
    QCOMPARE(CaptureStdout([&] { w.PickPoint(200, 268); }),
             std::string("Coordinates: (160, 0)  Element: lone\n"));
    QCOMPARE(p->Size(), 2);
}

// The rectangle from pixel (140, 70) to (240, 170) is data x 100 .. 200 and
// y 100 .. 200; points on its edges are outside.
void TestScatter::select()
{
    Points store;
    PickProbe w;
    w.AddSerie(QPen(Qt::red, 0));
    w.AddData(store.Make("a", 150, 150));
    w.AddData(store.Make("left-edge", 100, 150));
    w.AddData(store.Make("out", 250, 150));
    w.AddData(store.Make("b", 101, 101));
    w.AddSerie(QPen(Qt::blue, 0));
    w.AddData(store.Make("top-edge", 150, 200));
    w.AddData(store.Make("c", 199, 199));
    w.AddData(store.Make("bottom-edge", 150, 100));
    w.AddData(store.Make("right-edge", 200, 150));
    w.AddData(store.Make("d", 199.5f, 100.5f));
    w.UnitLayout();

    const std::string expected = "Coordinates: (150, 150)  Element: a\n"
                                 "Coordinates: (101, 101)  Element: b\n"
                                 "Coordinates: (199, 199)  Element: c\n"
                                 "Coordinates: (199.5, 100.5)  Element: d\n";
    // (x, x0, y, y0): every direction of the drag gives the same points.
    const int drags[4][4] = {{240, 140, 70, 170}, {140, 240, 170, 70}, {140, 240, 70, 170}, {240, 140, 170, 70}};
    for (const auto& d : drags) {
        const std::string out = CaptureStdout([&] { w.SelectRect(d[0], d[1], d[2], d[3]); });
        QCOMPARE(out, expected);
    }
    // No width or no height: nothing.
    QCOMPARE(CaptureStdout([&] { w.SelectRect(150, 150, 70, 170); }), std::string());
    QCOMPARE(CaptureStdout([&] { w.SelectRect(140, 240, 120, 120); }), std::string());

    // A point with only its x value is selected at y = 0.
    Labelled* lone = store.MakeX("lone", 150.0f);
    w.AddData(lone);
    w.UnitLayout();
    QCOMPARE(CaptureStdout([&] { w.SelectRect(140, 240, 260, 280); }),
             std::string("Coordinates: (150, 0)  Element: lone\n"));
    QCOMPARE(lone->Size(), 2);
}

void TestScatter::nothingWithoutPoints()
{
    PickProbe w;
    w.UnitLayout();
    QCOMPARE(CaptureStdout([&] {
                 w.PickPoint(40, 270);
                 w.SelectRect(0, 600, 0, 300);
             }),
             std::string());
    // Series without points are no different.
    w.AddSerie(QPen(Qt::red, 0));
    w.AddSerie(QPen(Qt::blue, 0));
    QCOMPARE(CaptureStdout([&] {
                 w.PickPoint(40, 270);
                 w.SelectRect(0, 600, 0, 300);
             }),
             std::string());
}

// Any int is a valid tolerance and position: the arithmetic must not
// overflow (the sanitizer build aborts on it), and the results follow the
// usual rules.
void TestScatter::extremeIntegers()
{
    Points store;
    PickProbe w;
    w.AddSerie(QPen(Qt::red, 0));
    w.AddData(store.Make("near", 150, 120)); // pixel (190, 150)
    w.AddData(store.Make("far", 260, 120)); // pixel (300, 150)
    w.UnitLayout();
    const std::string nearLine = "Coordinates: (150, 120)  Element: near\n";
    const std::string bothLines = nearLine + "Coordinates: (260, 120)  Element: far\n";
    const int far[] = {INT_MIN, INT_MIN + 1, -100000000, 100000000, INT_MAX};

    // The largest tolerance there is, also for INT_MIN, whose absolute value
    // is no int: the nearest point is picked from anywhere.
    for (int t : {INT_MIN, INT_MIN + 1, INT_MAX}) {
        w.SetPickTolerance(t);
        QCOMPARE(w.PickTolerance(), INT_MAX);
        QCOMPARE(CaptureStdout([&] { w.PickPoint(-100000000, 150); }), nearLine);
        QCOMPARE(CaptureStdout([&] { w.PickPoint(100000000, 150); }),
                 bothLines.substr(nearLine.size()));
        // Farther out a distance may exceed even this tolerance, or two may
        // round to one float (the earlier point wins); at most one point is
        // reported.
        for (int x : far)
            for (int y : far) {
                const std::string out = CaptureStdout([&] { w.PickPoint(x, y); });
                QVERIFY2(out.empty() || out == nearLine || out == bothLines.substr(nearLine.size()),
                         out.c_str());
            }
        QCOMPARE(CaptureStdout([&] { w.PickPoint(200, 150); }), nearLine);
    }

    // The default tolerance, and a negative one set directly: nothing from afar.
    for (int t : {5, -1, INT_MIN}) {
        if (t == 5)
            w.SetPickTolerance(t);
        else
            w.SetRawTolerance(t);
        for (int x : far)
            for (int y : far)
                QCOMPARE(CaptureStdout([&] { w.PickPoint(x, y); }), std::string());
        QCOMPARE(CaptureStdout([&] { w.PickPoint(190, 150); }), t == 5 ? nearLine : std::string());
    }

    // A selection from one end of int to the other holds every point.
    QCOMPARE(CaptureStdout([&] { w.SelectRect(INT_MIN, INT_MAX, INT_MAX, INT_MIN); }), bothLines);
    QCOMPARE(CaptureStdout([&] { w.SelectRect(INT_MAX, INT_MIN, INT_MIN, INT_MAX); }), bothLines);
    QCOMPARE(CaptureStdout([&] { w.SelectRect(INT_MIN, INT_MIN, INT_MAX, INT_MIN); }), std::string());
    for (int x : far)
        for (int y : far)
            w.DrawRubberBand(x, -x - 1, y, 100);
}

// The band shows over the picture on the widget, never in the picture, and
// only the latest one.
void TestScatter::rubberBand()
{
    const QRgb bandColor = qRgb(130, 0, 0);
    Points store;
    ScatterPlotW w;
    w.AddSerie(QPen(QColor(0, 160, 0), 0));
    w.AddData(store.Make("p", 1, 1));
    w.AddData(store.Make("q", 9, 7));
    w.resize(600, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.Picture().size() == QSize(600, 300) && !w.IsDirty());
    const QImage picture = w.Picture().toImage();
    const qint64 key = w.Picture().cacheKey();
    QVERIFY(Differences(w.grab().toImage(), picture).isEmpty());

    struct Band {
        int x, x0, y, y0;
        QList<QPoint> outline; // empty: no band
    };
    // The outline covers the columns and rows between the pointer and the
    // press position, the far one excluded, whichever way the drag goes.
    const Band bands[] = {
        {300, 100, 200, 50, Outline(100, 50, 299, 199)},
        {400, 100, 250, 50, Outline(100, 50, 399, 249)},
        {100, 300, 50, 200, Outline(100, 50, 299, 199)},
        {100, 300, 200, 50, Outline(100, 50, 299, 199)},
        {101, 100, 60, 50, Outline(100, 50, 100, 59)},
        {100, 100, 250, 50, {}}, // in the press column
        {400, 100, 50, 50, {}}, // in the press row
        {500, 100, 280, 20, Outline(100, 20, 499, 279)},
    };
    for (const Band& b : bands) {
        w.DrawRubberBand(b.x, b.x0, b.y, b.y0);
        const QImage shown = w.grab().toImage();
        const QList<QPoint> diff = Differences(shown, picture);
        const QString where = QString("band %1, %2, %3, %4").arg(b.x).arg(b.x0).arg(b.y).arg(b.y0);
        QVERIFY2(diff == b.outline, qPrintable(where));
        for (const QPoint& p : diff)
            QVERIFY2(Px(shown, p.x(), p.y()) == bandColor, qPrintable(where));
        QCOMPARE(w.Picture().cacheKey(), key);
        QVERIFY2(Differences(w.Picture().toImage(), picture).isEmpty(), qPrintable(where));
    }

    // A new picture wipes the band.
    w.DrawRubberBand(300, 100, 200, 50);
    w.Refresh(true);
    QVERIFY(Differences(w.grab().toImage(), w.Picture().toImage()).isEmpty());
}

QTEST_MAIN(TestScatter)
#include "tst_scatter.moc"
