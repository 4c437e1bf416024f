// The plot widget object: its series, counts, marks, defaults and lifetime.
#include "plot/plotw.h"
#include "plot/scatterplotw.h"
#include "testutil.h"

#include <QApplication>
#include <QMenu>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// A point that counts its destructions.
struct CountedPoint : DataWrap {
    // The count is static so it outlives each point; noPointIsDeleted resets it to 0 and expects
    // it still to be 0 after the plots are gone, so any delete of a point by a widget shows up as
    // a non-zero count.
    ~CountedPoint() override { ++destroyed; }
    static int destroyed;
};
int CountedPoint::destroyed = 0;

// Reaches the protected state that only drawing and the options dialog change.
class ProbePlotW : public PlotW
{
public:
    using PlotW::PlotW;
    // Turns off both axes' recompute marks and the dirty mark, so a later check of all three shows
    // exactly what the operations after this call set again.
    void ClearMarks()
    {
        mXAxis.mRecompute = false;
        mYAxis.mRecompute = false;
        mDirty = false;
    }
    // Moves every screen and print style field, and the background, away from its default, so
    // setDefaultColors can tell which of them SetDefaultColors puts back and which it leaves
    // alone.
    void SpoilScreenColours()
    {
        mScreenStyle.mAxisColor = Qt::red;
        mScreenStyle.mZeroLineColor = Qt::green;
        mScreenStyle.mZeroLines = YZeroLine;
        mScreenStyle.mMonochrome = true;
        mPrintStyle.mAxisColor = Qt::blue;
        mPrintStyle.mZeroLineColor = Qt::cyan;
        setBackgroundColor(Qt::yellow);
    }
    using PlotW::mBottomMargin;
    using PlotW::mFont;
    using PlotW::mLeftMargin;
    using PlotW::mRightMargin;
    using PlotW::mTopMargin;
    using PlotW::mXFormat;
    using PlotW::mYFormat;
    using PlotW::mXIndex;
    using PlotW::mYIndex;
    using PlotW::mWidth;
    using PlotW::mHeight;
    using PlotW::mPressX;
    using PlotW::mPressY;
    using PlotW::mDragging;
    using PlotW::mRefreshInterval;
    using PlotW::mAutoRefresh;
    using PlotW::mPopup;
};

// Drives a widget with a small script of operations, one token each:
//   S      AddSerie with a pen alone       L<n>    AddSerie with a list of n new points
//   A      AddData with a new point alone  A<s>    AddData with a new point into series s
//   a<s>   AddData with the last point again into series s
//   R<s>.<i> RemoveData(s, i)   C Clear   X Changed   K SetDefaultColors
//   F      clear the marks, so that the next operations show which they set
// Point k holds the value k, so a series prints as the numbers of its points.
struct Script {
    // Not owned: the caller makes the widget and must keep it alive while Run and Contents are
    // used.
    ProbePlotW& plot;
    // Owns every point the script creates, in creation order; a point's index here is the number
    // Contents prints, and the widget's series hold plain pointers into these.
    std::vector<std::unique_ptr<DataWrap>> points;

    // Gives each new point the value of its index in field 0, so the third point made holds 2.0.
    DataWrap* NewPoint()
    {
        points.emplace_back(new DataWrap);
        (*points.back())[0] = float(points.size() - 1);
        return points.back().get();
    }

    // Tokens are split on spaces with empty ones skipped, so extra spaces do no harm; the first
    // character picks the operation and the rest is its argument.
    void Run(const QString& script)
    {
        const QPen pen(Qt::red, 0, Qt::SolidLine);
        for (const QString& op : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QChar c = op.at(0);
            const QString arg = op.mid(1);
            if (c == 'S') {
                plot.AddSerie(pen);
            } else if (c == 'L') {
                std::vector<DataWrap*> list;
                // toInt gives 0 for "L0" and for a non-number, so either makes an empty list.
                for (int i = 0; i < arg.toInt(); ++i)
                    list.push_back(NewPoint());
                plot.AddSerie(list, pen);
            } else if (c == 'A') {
                DataWrap* p = NewPoint();
                if (arg.isEmpty())
                    plot.AddData(p);
                else
                    plot.AddData(p, arg.toUInt());
            } else if (c == 'a') {
                // Creates no point, so the same pointer can sit in a series more than once, as in
                // the row "same point twice counts twice".
                plot.AddData(points.back().get(), arg.toUInt());
            } else if (c == 'R') {
                // "R0.1" splits on the dot into series 0 and item 1.
                plot.RemoveData(arg.section('.', 0, 0).toUInt(), arg.section('.', 1, 1).toUInt());
            } else if (c == 'C') {
                plot.Clear();
            } else if (c == 'X') {
                plot.Changed();
            } else if (c == 'K') {
                plot.SetDefaultColors();
            } else if (c == 'F') {
                plot.ClearMarks();
            } else {
                // An unknown token ends the whole test run rather than failing one row.
                qFatal("bad script token %s", qPrintable(op));
            }
        }
    }

    // "(0 1)()(2)": each series in brackets, its points by number.
    QString Contents() const
    {
        QString s;
        // Finds each point's number by searching points for its pointer; a pointer the script did
        // not create prints as "?".
        for (const PlotW::Serie& serie : plot.Series()) {
            QStringList ids;
            for (DataWrap* p : serie) {
                const auto it = std::find_if(points.begin(), points.end(),
                                             [p](const auto& q) { return q.get() == p; });
                ids << (it == points.end() ? QStringLiteral("?")
                                           : QString::number(it - points.begin()));
            }
            s += '(' + ids.join(' ') + ')';
        }
        return s;
    }
};

} // namespace

class TstPlotWSeries : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void misuseAborts_data();
    void misuseAborts();
    void initialValues();
    void styleDefaults();
    void setDefaultColors();
    void serieCopiesShareThePoints();
    void reserveChangesOnlyMemory();
    void noPointIsDeleted();
    void destroyedWithPopupOpen_data();
    void destroyedWithPopupOpen();
};

// Columns: the script, the expected Contents string, NPoints, CurrentSerie, and whether both axes'
// recompute marks and the dirty mark are set after the script.
void TstPlotWSeries::operations_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("nPoints");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("marked");

    // With an empty script the checks show a freshly made widget with all its marks set and no
    // series.
    QTest::newRow("construction") << "" << "" << 0 << 0 << true;
    QTest::newRow("pen alone marks nothing") << "F S" << "()" << 0 << 0 << false;
    // Three pen series get indices 0, 1 and 2, and the newest one, 2, is current.
    QTest::newRow("indices count up, last is current") << "F S S S" << "()()()" << 0 << 2 << false;
    QTest::newRow("list") << "F L2" << "(0 1)" << 2 << 0 << true;
    // F comes after S, so only L0 can have set the marks: adding an empty list still sets them.
    QTest::newRow("empty list still marks") << "S F L0" << "()()" << 0 << 1 << true;
    QTest::newRow("list after pen series") << "S S F L3" << "()()(0 1 2)" << 3 << 2 << true;
    QTest::newRow("point alone joins the last series") << "S S F A A" << "()(0 1)" << 2 << 1 << true;
    // A0 puts point 0 into series 0 and makes it current, so the next A without an index also goes
    // to series 0, giving (0 1)()().
    QTest::newRow("explicit series becomes current") << "S S S A0 A" << "(0 1)()()" << 2 << 0 << true;
    // S after A0 makes the new series 2 current again, so the last A lands there: (0)()(1).
    QTest::newRow("explicit then newer series") << "S S A0 S A" << "(0)()(1)" << 2 << 2 << true;
    // Series 0 holds 0 1 2; removing item 1 leaves (0 2) and NPoints drops from 3 to 2.
    QTest::newRow("remove keeps order") << "S A A A F R0.1" << "(0 2)" << 2 << 0 << true;
    QTest::newRow("remove keeps current") << "S A S A F R0.0" << "()(1)" << 1 << 1 << true;
    QTest::newRow("only point out, series stays") << "S A S A R0.0 A" << "()(1 2)" << 2 << 1 << true;
    // a1 twice puts point 0 into series 1 two more times; NPoints counts entries, giving 3 for a
    // single distinct point.
    QTest::newRow("same point twice counts twice") << "S S A0 a1 a1" << "(0)(0 0)" << 3 << 1 << true;
    QTest::newRow("clear marks nothing") << "S A S A F C" << "" << 0 << 0 << false;
    // After C no series remain, so the next S starts again at index 0 and becomes current.
    QTest::newRow("clear then new series") << "S S C S A" << "(0)" << 1 << 0 << true;
    QTest::newRow("changed") << "L1 F X" << "(0)" << 1 << 0 << true;
    QTest::newRow("default colours mark nothing") << "L1 F K" << "(0)" << 1 << 0 << false;
}

// Each row gets a fresh widget; one marked value is compared against both axes and the dirty mark.
void TstPlotWSeries::operations()
{
    QFETCH(QString, script);
    QFETCH(QString, series);
    QFETCH(int, nPoints);
    QFETCH(int, current);
    QFETCH(bool, marked);

    ProbePlotW plot;
    Script run{plot, {}};
    run.Run(script);
    QCOMPARE(run.Contents(), series);
    QCOMPARE(plot.NPoints(), nPoints);
    QCOMPARE(plot.CurrentSerie(), current);
    QCOMPARE(plot.XAxis().mRecompute, marked);
    QCOMPARE(plot.YAxis().mRecompute, marked);
    QCOMPARE(plot.IsDirty(), marked);
}

void TstPlotWSeries::misuseAborts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("expected");

    // Expected is the exact standard error text of the child, trailing newline included.
    QTest::newRow("point alone, no series")
        << "A" << QByteArray("PlotW::AddData, index 0 too big for mSerie's size: 0\n");
    QTest::newRow("series index = count")
        << "S S A2" << QByteArray("PlotW::AddData, index 2 too big for mSerie's size: 2\n");
    QTest::newRow("point alone after Clear")
        << "S A C A" << QByteArray("PlotW::AddData, index 0 too big for mSerie's size: 0\n");
    // toUInt turns the argument into the largest unsigned value, and the message prints it as
    // unsigned, not as -1.
    QTest::newRow("huge series index, unsigned")
        << "S A4294967295" << QByteArray("PlotW::AddData, index 4294967295 too big for mSerie's size: 1\n");
    QTest::newRow("item = points in series")
        << "S A R0.1" << QByteArray("PlotW::RemoveData, item 1 in serie 0 does not exist!\n");
    QTest::newRow("missing series")
        << "S A R1.0" << QByteArray("PlotW::RemoveData, item 0 in serie 1 does not exist!\n");
    QTest::newRow("empty series") << "S R0.0"
                                  << QByteArray("PlotW::RemoveData, item 0 in serie 0 does not exist!\n");
}

void TstPlotWSeries::misuseAborts()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, expected);

    // The widget is made here, so the child runs only the operations.
    ProbePlotW plot;
    Script run{plot, {}};
    QByteArray err;
    // The run must end with the captured output equal to expected and a wait status showing
    // termination by SIGABRT.
    const int status = RunInChild([&] { run.Run(script); }, &err);
    QCOMPARE(err, expected);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT,
             qPrintable(QString("child did not abort, wait status %1").arg(status)));
}

void TstPlotWSeries::initialValues()
{
    ProbePlotW plot;
    QVERIFY(plot.Series().empty());
    QVERIFY(plot.Picture().isNull());
    QVERIFY(!plot.isVisible());
    for (const PlotW::Axis* axis : {&plot.XAxis(), &plot.YAxis()}) {
        QCOMPARE(axis->mMin, 0.0f);
        // Both axes start at 0 to 9.9 with auto-scaling on and a recompute pending.
        QCOMPARE(axis->mMax, 9.9f);
        QVERIFY(axis->mAutoScale);
        QVERIFY(axis->mRecompute);
    }
    QCOMPARE(plot.mXIndex, 0);
    QCOMPARE(plot.mYIndex, 1);
    QCOMPARE(plot.PickTolerance(), 5);
    QCOMPARE(QList<int>({plot.mLeftMargin, plot.mRightMargin, plot.mTopMargin, plot.mBottomMargin}),
             QList<int>({40, 15, 10, 30}));
    // Size and press position are -1 until a resize or a mouse press sets them.
    QCOMPARE(QList<int>({plot.mWidth, plot.mHeight, plot.mPressX, plot.mPressY}),
             QList<int>({-1, -1, -1, -1}));
    QVERIFY(!plot.mDragging);
    QCOMPARE(plot.mFont.family(), QStringLiteral("helvetica"));
    QCOMPARE(plot.mFont.pointSize(), 11);
    QCOMPARE(plot.mFont.weight(), QFont::Normal);
    QVERIFY(!plot.mFont.italic());
    QCOMPARE(plot.mXFormat, "%.1f");
    QCOMPARE(plot.mYFormat, "%.1f");
    QCOMPARE(PlotW::DefaultRefreshInterval, 2000);
    QCOMPARE(plot.mRefreshInterval, 2000);
    QVERIFY(plot.mAutoRefresh);

    // The second constructor argument becomes the object name; the first is the parent.
    ProbePlotW named(nullptr, "plot one");
    QCOMPARE(named.objectName(), QStringLiteral("plot one"));
    QWidget parent;
    PlotW child(&parent);
    QCOMPARE(child.parentWidget(), &parent);
}

void TstPlotWSeries::styleDefaults()
{
    QCOMPARE(PlotW::DefaultAxisColor, QColor(0, 0, 0));
    QCOMPARE(PlotW::DefaultZeroLineColor, QColor(192, 192, 192));
    QCOMPARE(PlotW::DefaultBackgroundColor, QColor(255, 255, 255));

    PlotW plot;
    ScatterPlotW scatter;
    struct Expected {
        const PlotW::DrawStyle& style;
        QColor axis;
        QColor zero;
        PlotW::ZeroLines lines;
        bool mono;
        const char* what;
    };
    // ScatterPlotW differs from PlotW only in showing both zero lines on screen and in printing
    // monochrome.
    const Expected cases[] = {
        {plot.ScreenStyle(), Qt::black, QColor(192, 192, 192), PlotW::NoZeroLines, false, "PlotW screen"},
        {plot.PrintStyle(), Qt::black, Qt::black, PlotW::NoZeroLines, false, "PlotW paper"},
        {scatter.ScreenStyle(), Qt::black, QColor(192, 192, 192), PlotW::BothZeroLines, false,
         "ScatterPlotW screen"},
        {scatter.PrintStyle(), Qt::black, Qt::black, PlotW::NoZeroLines, true, "ScatterPlotW paper"},
    };
    for (const Expected& e : cases) {
        QVERIFY2(e.style.mAxisColor == e.axis, e.what);
        QVERIFY2(e.style.mZeroLineColor == e.zero, e.what);
        QVERIFY2(e.style.mZeroLines == e.lines, e.what);
        QVERIFY2(e.style.mMonochrome == e.mono, e.what);
    }
    QCOMPARE(plot.backgroundColor(), QColor(Qt::white));
    QCOMPARE(scatter.backgroundColor(), QColor(Qt::white));
    // A ScatterPlotW is already dirty right after construction.
    QVERIFY(scatter.IsDirty());
}

// Records the colours that reach the widget's virtual setBackgroundColor.
class ColourWatch : public PlotW
{
public:
    // Records the colour first, then forwards it so the widget's background still changes.
    void setBackgroundColor(const QColor& color) override
    {
        mSeen.append(color);
        PlotW::setBackgroundColor(color);
    }
    QList<QColor> mSeen;
};

void TstPlotWSeries::setDefaultColors()
{
    // Public, and overridable: SetDefaultColors and the slot go through it.
    ColourWatch watch;
    QVERIFY(watch.mSeen.isEmpty()); // construction calls PlotW's own, as C++ does
    watch.SetDefaultColors();
    watch.SetBackgroundColor(Qt::green);
    static_cast<PlotW&>(watch).setBackgroundColor(Qt::blue);
    // Three calls reach the override: SetDefaultColors with white, the SetBackgroundColor slot
    // with green, and the direct call through a PlotW reference with blue, which shows the call is
    // virtual.
    QCOMPARE(watch.mSeen, (QList<QColor>{Qt::white, Qt::green, Qt::blue}));
    QCOMPARE(watch.backgroundColor(), QColor(Qt::blue));

    ProbePlotW plot;
    plot.SpoilScreenColours();
    // Marks are cleared after the spoiling, so the last check shows that SetDefaultColors itself
    // does not set the dirty mark.
    plot.ClearMarks();
    plot.SetDefaultColors();
    QCOMPARE(plot.ScreenStyle().mAxisColor, QColor(Qt::black));
    QCOMPARE(plot.ScreenStyle().mZeroLineColor, QColor(192, 192, 192));
    QCOMPARE(plot.backgroundColor(), QColor(Qt::white));
    // Everything else stays as it was.
    QCOMPARE(plot.ScreenStyle().mZeroLines, PlotW::YZeroLine);
    QVERIFY(plot.ScreenStyle().mMonochrome);
    QCOMPARE(plot.PrintStyle().mAxisColor, QColor(Qt::blue));
    QCOMPARE(plot.PrintStyle().mZeroLineColor, QColor(Qt::cyan));
    QVERIFY(!plot.IsDirty());
}

void TstPlotWSeries::serieCopiesShareThePoints()
{
    DataWrap a, b;
    const QPen pen(QColor(1, 2, 3), 0, Qt::DashLine);
    PlotW::Serie s({&a, &b}, pen);
    // Both the copy and the assignment must end up with the same point pointers and the same pen
    // as s.
    PlotW::Serie copy(s);
    PlotW::Serie assigned(QPen(Qt::red));
    assigned = s;
    for (const PlotW::Serie* t : {&copy, &assigned}) {
        QCOMPARE(t->size(), std::size_t(2));
        QCOMPARE((*t)[0], &a);
        QCOMPARE((*t)[1], &b);
        QCOMPARE(t->mPen, pen);
    }
    // A Serie made from a pen alone starts with no points.
    QVERIFY(PlotW::Serie(pen).empty());
}

// Room reserved in advance: the points added later land in it without
// moving the array, and nothing that the widget shows or counts changes.
void TstPlotWSeries::reserveChangesOnlyMemory()
{
    DataWrap a, b;
    ProbePlotW plot;
    plot.AddSerie({&a}, QPen(Qt::red));
    plot.AddSerie(QPen(Qt::blue));
    plot.ClearMarks();
    // Series 0 exists and holds one point, so this reserve applies to it.
    plot.ReserveData(0, 1000);
    plot.ReserveData(2, 1000);   // no such series
    plot.ReserveData(1, SIZE_MAX); // more than can ever be: left as it is
    QCOMPARE(plot.Series().size(), std::size_t(2));
    QCOMPARE(plot.NPoints(), 1);
    QCOMPARE(plot.CurrentSerie(), 1);
    QVERIFY(!plot.IsDirty());
    QVERIFY(!plot.XAxis().mRecompute);
    QCOMPARE(plot.Series()[0].size(), std::size_t(1));
    QVERIFY(plot.Series()[1].empty());

    // Taken before the additions; an equal pointer afterwards means the array was not moved.
    DataWrap* const* before = plot.Series()[0].data();
    for (int i = 0; i < 1000; ++i)
        plot.AddData(&b, 0);
    QCOMPARE(plot.Series()[0].data(), before);
    QCOMPARE(plot.Series()[0].size(), std::size_t(1001));
    QCOMPARE(plot.Series()[0][0], &a);
    QCOMPARE(plot.NPoints(), 1001);
}

void TstPlotWSeries::noPointIsDeleted()
{
    // Reset because the count is static and keeps whatever an earlier run left in it.
    CountedPoint::destroyed = 0;
    // Six points owned by the test and destroyed only when points goes out of scope, after the
    // final check.
    auto points = std::make_unique<CountedPoint[]>(6);
    {
        ScatterPlotW plot;
        plot.AddSerie({&points[0], &points[1]}, QPen(Qt::red));
        // Enough additions to make the list of series and the series grow.
        for (int i = 0; i < 20; ++i) {
            // Each pass makes a new current series, adds one of points 2 to 5 to it, then adds
            // point 2 to series 0, which makes series 0 current until the next pass.
            plot.AddSerie(QPen(Qt::green));
            plot.AddData(&points[2 + i % 4]);
            plot.AddData(&points[2], 0);
        }
        // Removes point 0 from series 0, then the only point of series 1, which leaves series 1
        // empty but still present.
        plot.RemoveData(0, 0);
        plot.RemoveData(1, 0);
        // Two listed points plus two per pass over 20 passes, less the two removed: 2 + 40 - 2 =
        // 40.
        QCOMPARE(plot.NPoints(), 2 + 40 - 2);

        ScatterPlotW cleared;
        cleared.AddSerie({&points[4], &points[5]}, QPen(Qt::red));
        cleared.Clear();
        QCOMPARE(CountedPoint::destroyed, 0);
    }
    // Both plots have been destroyed at the end of the block, and still no point has been
    // destroyed.
    QCOMPARE(CountedPoint::destroyed, 0);
}

void TstPlotWSeries::destroyedWithPopupOpen_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("pop-up still open") << false;
    QTest::newRow("pop-up opened and closed") << true;
}

// The menu bar refers to the pop-up menu; deleting them in the wrong order,
// or leaving an open pop-up behind, touches a deleted object.
void TstPlotWSeries::destroyedWithPopupOpen()
{
    QFETCH(bool, closeFirst);

    // Made on the heap so that it can be deleted at a chosen moment while its pop-up may still be
    // open.
    auto* plot = new ScatterPlotW;
    plot->resize(300, 200);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    // A right press inside the widget opens its context menu, which the next line waits for.
    QTest::mousePress(plot, Qt::RightButton, Qt::NoModifier, QPoint(100, 80));
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    // QPointer turns null when the menu is deleted, which lets a later check see whether it was
    // destroyed.
    QPointer<QWidget> popup = QApplication::activePopupWidget();
    QVERIFY(qobject_cast<QMenu*>(popup.data()));
    if (closeFirst) {
        popup->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }
    delete plot;
    // Deleting the widget must also delete its pop-up menu, whether the menu was open or closed.
    QVERIFY(popup.isNull());
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    // Runs the pending events inside this test, so any event still queued for the deleted objects
    // is handled here.
    QCoreApplication::processEvents();
}

// Creates the QApplication that widgets need and runs each private slot in turn.
QTEST_MAIN(TstPlotWSeries)
#include "tst_plotw_series.moc"
