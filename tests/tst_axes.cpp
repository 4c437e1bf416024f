// Axis ranges, tick steps and the mapping between data values and pixels.
#include "plot/scatterplotw.h"

#include <QtTest>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace {

// Opens the widget's axes and drawing size to the tests.
class AxisProbe : public ScatterPlotW
{
public:
    using PlotW::mDirty;
    using PlotW::mHeight;
    using PlotW::mWidth;
    using PlotW::mXAxis;
    using PlotW::mYAxis;
};

bool SameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QByteArray Show(float v)
{
    return QByteArray::number(double(v), 'g', 9);
}

// Compares the axis with the expected step, count and ends, each to the bit.
QByteArray AxisMismatch(const PlotW::Axis& a, float step, float count, float min, float max)
{
    if (SameFloat(a.mStep, step) && SameFloat(a.mNSteps, count) && SameFloat(a.mMin, min)
        && SameFloat(a.mMax, max))
        return QByteArray();
    return "got step " + Show(a.mStep) + " count " + Show(a.mNSteps) + " ends " + Show(a.mMin)
        + " .. " + Show(a.mMax) + ", expected step " + Show(step) + " count " + Show(count)
        + " ends " + Show(min) + " .. " + Show(max);
}

PlotW::Axis MakeAxis(float min, float max)
{
    PlotW::Axis a;
    a.mMin = min;
    a.mMax = max;
    return a;
}

// Ticks that a drawing can use: finite ends in order, a positive step, a
// sane count, and the last tick on the upper end (up to the rounding of the
// ends to float).
QByteArray UnsoundTicks(const PlotW::Axis& a)
{
    const float top = std::fmax(std::fabs(a.mMin), std::fabs(a.mMax));
    const double ulp = double(top) - std::nextafter(top, 0.0f);
    const bool ok = std::isfinite(a.mMin) && std::isfinite(a.mMax) && a.mMin < a.mMax
        && std::isfinite(a.mStep) && a.mStep > 0.0f && a.mNSteps >= 1.0f && a.mNSteps <= 19.0f
        && std::fabs(double(a.mMin) + double(a.mNSteps) * a.mStep - a.mMax)
            <= 1e-5 * (double(a.mMax) - a.mMin) + ulp;
    if (ok)
        return QByteArray();
    return "unsound ticks: step " + Show(a.mStep) + " count " + Show(a.mNSteps) + " ends "
        + Show(a.mMin) + " .. " + Show(a.mMax);
}

} // namespace

class TestAxes : public QObject
{
    Q_OBJECT

private slots:
    void ticksWorkedExamples_data();
    void ticksWorkedExamples();
    void ticksProperties();
    void tinySpans();
    void conversions();
    void autoscaleFromData();
    void lazyRecompute();
    void unusableSpansAreMended_data();
    void unusableSpansAreMended();
    void unusableRangesStillDraw();
    void tickCountRequestOutOfRange();
};

void TestAxes::ticksWorkedExamples_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("newMin");
    QTest::addColumn<float>("newMax");

    const float milli = 0.001f;
    const float tenth = 0.1f;
    QTest::newRow("0..10 on the grid gains an interval") << 0.0f << 10.0f << 1.0f << 11 << 0.0f << 11.0f;
    QTest::newRow("negative end goes down") << -3.2f << 17.9f << 2.0f << 12 << -4.0f << 20.0f;
    // The float step is a little above 0.001, so 0.013 / s is just below 13.
    QTest::newRow("0.013..0.021") << 0.013f << 0.021f << milli << 9 << float(12 * double(milli))
                                  << float(21 * double(milli));
    QTest::newRow("4.5..14.5") << 4.5f << 14.5f << 1.0f << 11 << 4.0f << 15.0f;
    QTest::newRow("mantissa 7.14 gives 5") << 0.0f << 5.0f << 0.5f << 11 << 0.0f << 5.5f;
    QTest::newRow("mantissa exactly 5 gives 2") << 0.0f << 35.0f << 2.0f << 19 << 0.0f << 38.0f;
    QTest::newRow("mantissa exactly 2 gives 1") << 0.0f << 14.0f << 1.0f << 15 << 0.0f << 15.0f;
    QTest::newRow("0..100") << 0.0f << 100.0f << 10.0f << 11 << 0.0f << 110.0f;
    QTest::newRow("0..110") << 0.0f << 110.0f << 10.0f << 12 << 0.0f << 120.0f;
    // 35.000001 / 7 is above 5, but the mantissa as a float is exactly 5.
    QTest::newRow("mantissa rounded to float") << -1e-6f << 35.0f << 2.0f << 19 << -2.0f << 36.0f;
    QTest::newRow("1..2 falls one step lower") << 1.0f << 2.0f << tenth << 11
                                               << float(9 * double(tenth)) << 2.0f;
    // Steps below the smallest normal float are rounded to float like any
    // other, coarsely among the smallest subnormals (unit).
    const float unit = std::numeric_limits<float>::denorm_min();
    QTest::newRow("0..5e-38") << 0.0f << 5e-38f << 5e-39f << 12 << 0.0f << float(12 * double(5e-39f));
    QTest::newRow("-1e-38..1e-38") << -1e-38f << 1e-38f << 2e-39f << 11
                                   << float(-5 * double(2e-39f)) << float(6 * double(2e-39f));
    QTest::newRow("0..1.4e-37") << 0.0f << 1.4e-37f << 1e-38f << 16 << 0.0f << float(16 * double(1e-38f));
    QTest::newRow("0..1e-40") << 0.0f << 1e-40f << 1e-41f << 12 << 0.0f << float(12 * double(1e-41f));
    // 1e-45 and 2e-45 round to one unit, 5e-45 to four.
    QTest::newRow("7 units, step 1e-45") << 0.0f << 7 * unit << unit << 8 << 0.0f << 8 * unit;
    QTest::newRow("18 units, step 2e-45") << -unit << 17 * unit << unit << 19 << -unit << 18 * unit;
    QTest::newRow("25 units, step 5e-45") << 0.0f << 25 * unit << 4 * unit << 8 << 0.0f << 32 * unit;
}

void TestAxes::ticksWorkedExamples()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, step);
    QFETCH(int, count);
    QFETCH(float, newMin);
    QFETCH(float, newMax);

    AxisProbe w;
    PlotW::Axis a = MakeAxis(min, max);
    QCOMPARE(w.ComputeTicks(a, 7), count);
    const QByteArray why = AxisMismatch(a, step, float(count), newMin, newMax);
    QVERIFY2(why.isEmpty(), why.constData());
}

// For any positive span: 8 to 19 intervals of 1, 2 or 5 times a power of
// ten, ends on the grid that contain the old ends, the top less than two
// steps above the old top.
void TestAxes::ticksProperties()
{
    AxisProbe w;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_real_distribution<double> offset(-1000.0, 1000.0);
    for (int trial = 0; trial < 20000; ++trial) {
        const double span = unit(rng) * std::pow(10.0, exponent(rng));
        const float lo = float(offset(rng) * span);
        const float hi = float(double(lo) + span);
        if (!(lo < hi))
            continue;
        PlotW::Axis a = MakeAxis(lo, hi);
        const int m = w.ComputeTicks(a, 7);
        const double s = a.mStep;
        const double decade = std::pow(10.0, std::floor(std::log10(s) + 1e-6));
        const double f = s / decade;
        const double k = double(a.mMin) / s;
        const QByteArray where = "ends " + Show(lo) + " .. " + Show(hi) + " gave step " + Show(a.mStep)
            + " count " + QByteArray::number(m) + " ends " + Show(a.mMin) + " .. " + Show(a.mMax);
        QVERIFY2(m >= 8 && m <= 19 && float(m) == a.mNSteps, where.constData());
        QVERIFY2(std::fabs(f - 1) < 1e-6 || std::fabs(f - 2) < 2e-6 || std::fabs(f - 5) < 5e-6,
                 where.constData());
        QVERIFY2(std::fabs(k - std::round(k)) < 1e-3, where.constData());
        QVERIFY2(a.mMin <= lo && a.mMax >= hi, where.constData());
        QVERIFY2(double(a.mMax) < double(hi) + 2 * s, where.constData());
    }
}

// Every span of up to 2^16 units (the smallest subnormal), at lower ends
// where such spans are exact, and a sample of larger spans up to where steps
// are normal: the ticks are those of any span. Where the step rounds to zero
// (spans of 1 .. 4 units) or is so coarse that the count leaves 8 .. 19
// (5 and 6 units: 6 and 7 intervals; 19 .. 24 units: 20 .. 25), the span
// is widened as equal ends are.
void TestAxes::tinySpans()
{
    const double unit = std::numeric_limits<float>::denorm_min();
    // The steps there can be: f x 10^e for f 1, 2, 5 rounded to float.
    std::vector<float> steps;
    for (int e = -46; e <= -37; ++e)
        for (double f : {1.0, 2.0, 5.0})
            steps.push_back(float(f * std::pow(10.0, e)));
    AxisProbe w;
    const auto check = [&](float lo, float hi) -> QByteArray {
        const double k = (double(hi) - lo) / unit;
        PlotW::Axis a = MakeAxis(lo, hi);
        const int m = w.ComputeTicks(a, 7);
        bool ok = UnsoundTicks(a).isEmpty() && float(m) == a.mNSteps && m >= 8 && m <= 19
            && a.mMin <= lo && a.mMax >= hi;
        const bool widened = k <= 6 || (k >= 19 && k <= 24);
        if (ok && widened) {
            ok = a.mStep == 1.0f;
        } else if (ok) {
            // The lower end is a whole number of steps and the upper one at
            // most two steps above the old one, up to their rounding to float.
            const double s = a.mStep;
            const double K = a.mMin / s;
            ok = std::find(steps.begin(), steps.end(), a.mStep) != steps.end()
                && std::fabs(K - std::round(K)) <= 1e-5 && double(a.mMax) <= double(hi) + 2 * s;
        }
        if (ok)
            return QByteArray();
        return "span of " + QByteArray::number(k, 'f', 0) + " units from " + Show(lo) + ": step "
            + Show(a.mStep) + " count " + QByteArray::number(m) + " ends " + Show(a.mMin) + " .. "
            + Show(a.mMax) + (widened ? ", to be widened" : "");
    };
    const float los[] = {0.0f, float(5 * unit), float(-12345 * unit), -FLT_MIN, 3e-39f};
    for (const float lo : los)
        for (int k = 1; k <= 1 << 16; ++k) {
            const QByteArray why = check(lo, float(lo + k * unit));
            QVERIFY2(why.isEmpty(), why.constData());
        }
    for (double k = 1 << 16; k < 1.5e8; k *= 1.01) {
        const float hi = float(k * unit);
        for (const float lo : {0.0f, -hi, float(-hi / 3.0), float(hi * 2.5)}) {
            const QByteArray why = check(lo, lo + hi);
            QVERIFY2(why.isEmpty(), why.constData());
        }
    }
}

void TestAxes::conversions()
{
    AxisProbe w;
    w.mWidth = 600;
    w.mHeight = 300;
    w.mXAxis = MakeAxis(0.0f, 11.0f);
    w.mYAxis = MakeAxis(-4.0f, 20.0f);

    QCOMPARE(w.XToPixel(5.5f), 312); // 312.5, truncated
    QCOMPARE(w.XToPixel(3.0f), 188); // 188.64
    QCOMPARE(w.YToPixel(8.0f), 140);
    QCOMPARE(w.YToPixel(0.0f), 227); // 226.67, rounded up
    QVERIFY(SameFloat(w.PixelToX(312), float(272.0 * 11.0 / 545.0)));
    QVERIFY(std::fabs(w.PixelToX(312) - 5.4899f) < 1e-4f);
    QCOMPARE(w.PixelToY(140), 8.0f);
    QCOMPARE(w.PixelToY(270), -4.0f);
    QCOMPARE(w.PixelToY(10), 20.0f);

    // The ends map onto the edges of the 545 x 260 plot area and back.
    QCOMPARE(w.XToPixel(0.0f), 40);
    QCOMPARE(w.XToPixel(11.0f), 585);
    QCOMPARE(w.YToPixel(-4.0f), 270);
    QCOMPARE(w.YToPixel(20.0f), 10);
    QCOMPARE(w.PixelToX(40), 0.0f);
    QCOMPARE(w.PixelToX(585), 11.0f);

    // With one data unit per pixel the rounding shows: columns truncate
    // toward zero (-0.5 gives 0, not -1), rows round up.
    w.mXAxis = MakeAxis(0.0f, 545.0f);
    w.mYAxis = MakeAxis(0.0f, 260.0f);
    QCOMPARE(w.XToPixel(-40.5f), 0);
    QCOMPARE(w.XToPixel(-41.5f), -1);
    QCOMPARE(w.YToPixel(0.5f), 270);
    QCOMPARE(w.YToPixel(-0.5f), 271);

    // Far outside the axes: every position that fits an int is exact, the
    // rest is pinned to the int range, and a value that is not a number
    // goes to its lower end. The axes of an empty plot, 0 .. 11: columns
    // lie at 40 + x * 545 / 11, rows at 270 - y * 260 / 11.
    w.mXAxis = MakeAxis(0.0f, 11.0f);
    w.mYAxis = MakeAxis(0.0f, 11.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float v;
        int column, row;
    } far[] = {
        {3e7f, 1486363676, -709090639},
        {3.9e7f, 1932272767, -921817911},
        {-1e7f, -495454505, 236363907},
        // Each the last float whose column or row fits, and the next one.
        {43343704.0f, 2147483556, -1024487279},
        {43343708.0f, INT_MAX, -1024487373},
        {-43343704.0f, -2147483476, 1024487820},
        {-43343708.0f, INT_MIN, 1024487914},
        {-90855064.0f, INT_MIN, 2147483601},
        {-90855072.0f, INT_MIN, INT_MAX},
        {90855088.0f, INT_MAX, -2147483628},
        {90855096.0f, INT_MAX, INT_MIN},
        {3e38f, INT_MAX, INT_MIN},
        {-3e38f, INT_MIN, INT_MAX},
        {inf, INT_MAX, INT_MIN},
        {-inf, INT_MIN, INT_MAX},
        {nan, INT_MIN, INT_MIN},
    };
    for (const auto& f : far) {
        const int column = w.XToPixel(f.v);
        const int row = w.YToPixel(f.v);
        QVERIFY2(column == f.column && row == f.row,
                 (Show(f.v) + " gave column " + QByteArray::number(column) + " row "
                  + QByteArray::number(row))
                     .constData());
    }

    // A drawing with no plot width or height maps every pixel to the lower end.
    w.mWidth = 55;
    w.mHeight = 40;
    QCOMPARE(w.PixelToX(100), 0.0f);
    QCOMPARE(w.PixelToY(100), 0.0f);
}

void TestAxes::autoscaleFromData()
{
    {
        AxisProbe w;
        w.ComputeRanges();
        QByteArray why = AxisMismatch(w.XAxis(), 1.0f, 11.0f, 0.0f, 11.0f);
        QVERIFY2(why.isEmpty(), why.constData());
        why = AxisMismatch(w.YAxis(), 1.0f, 11.0f, 0.0f, 11.0f);
        QVERIFY2(why.isEmpty(), why.constData());
    }
    {
        DataWrap p;
        p[0] = 4.5f;
        p[1] = 4.5f;
        AxisProbe w;
        w.AddSerie(QPen(Qt::red, 0));
        w.AddData(&p);
        w.ComputeRanges();
        const QByteArray why = AxisMismatch(w.XAxis(), 1.0f, 11.0f, 4.0f, 15.0f);
        QVERIFY2(why.isEmpty(), why.constData());
    }
    {
        // Values spread over several series: the extremes from all of them.
        std::deque<DataWrap> points(4);
        const float xs[] = {0.0f, -3.2f, 17.9f, 5.0f};
        AxisProbe w;
        w.AddSerie(QPen(Qt::red, 0));
        for (int i = 0; i < 4; ++i) {
            if (i == 2)
                w.AddSerie(QPen(Qt::blue, 0));
            points[i][0] = xs[i];
            points[i][1] = 1.0f;
            w.AddData(&points[i]);
        }
        w.ComputeRanges();
        const QByteArray why = AxisMismatch(w.XAxis(), 2.0f, 12.0f, -4.0f, 20.0f);
        QVERIFY2(why.isEmpty(), why.constData());
    }
    {
        // A point with only an x value gains y = 0, which counts for the range.
        DataWrap onlyX;
        onlyX[0] = 3.0f;
        DataWrap full;
        full[0] = 1.0f;
        full[1] = 5.0f;
        AxisProbe w;
        w.AddSerie(QPen(Qt::red, 0));
        w.AddData(&onlyX);
        w.AddData(&full);
        w.ComputeRanges();
        QCOMPARE(onlyX.Size(), 2);
        QCOMPARE(onlyX[1], 0.0f);
        const QByteArray why = AxisMismatch(w.YAxis(), 0.5f, 11.0f, 0.0f, 5.5f);
        QVERIFY2(why.isEmpty(), why.constData());
    }
}

void TestAxes::lazyRecompute()
{
    DataWrap p;
    p[0] = 50.0f;
    p[1] = 50.0f;
    AxisProbe w;
    w.AddSerie(QPen(Qt::red, 0));
    w.AddData(&p);
    w.ComputeRanges();
    QVERIFY(!w.XAxis().mRecompute);
    QVERIFY(w.IsDirty());

    // An unmarked axis is left exactly as it is, the picture's flag included.
    w.mDirty = false;
    w.mXAxis.mMin = 7.0f;
    w.mXAxis.mMax = 3.0f;
    const PlotW::Axis before = w.XAxis();
    w.ComputeRange(w.mXAxis, 0);
    w.ComputeRanges();
    QVERIFY(std::memcmp(&before, &w.XAxis(), sizeof before) == 0);
    QVERIFY(!w.IsDirty());

    // New fixed ends mark nothing: they are used as they stand, with the old
    // step and count, until the axes are marked again.
    w.SetXRange(0.0f, 100.0f);
    QVERIFY(!w.XAxis().mAutoScale);
    QVERIFY(!w.XAxis().mRecompute);
    QVERIFY(!w.YAxis().mRecompute);
    QVERIFY(!w.IsDirty());
    w.ComputeRanges();
    QByteArray why = AxisMismatch(w.XAxis(), before.mStep, before.mNSteps, 0.0f, 100.0f);
    QVERIFY2(why.isEmpty(), why.constData());

    // Every recomputation of a fixed axis widens it again.
    w.Changed();
    w.ComputeRanges();
    why = AxisMismatch(w.XAxis(), 10.0f, 11.0f, 0.0f, 110.0f);
    QVERIFY2(why.isEmpty(), why.constData());
    QVERIFY(w.IsDirty());
    w.Changed();
    w.ComputeRanges();
    why = AxisMismatch(w.XAxis(), 10.0f, 12.0f, 0.0f, 120.0f);
    QVERIFY2(why.isEmpty(), why.constData());
    // The data no longer moves a fixed axis.
    QVERIFY2(AxisMismatch(w.YAxis(), 1.0f, 11.0f, 50.0f, 61.0f).isEmpty(), "y stays autoscaled");
}

// Ends that give no finite, positive span are mended before the ticks are
// chosen: what is not a number or infinite is dropped, reversed ends are
// swapped and equal ends widened (by 10, or by 1e-5 of their size where 10
// no longer changes the float). Each row gives the fixed ends, or the value
// that every point has, and the expected ends after the ticks.
void TestAxes::unusableSpansAreMended_data()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("newMin");
    QTest::addColumn<float>("newMax");

    QTest::newRow("equal fixed ends") << true << 5.0f << 5.0f << 5.0f << 16.0f;
    QTest::newRow("reversed fixed ends") << true << 10.0f << 0.0f << 0.0f << 11.0f;
    QTest::newRow("infinite lower end") << true << -inf << 1.0f << 1.0f << 12.0f;
    QTest::newRow("infinite upper end") << true << 1.0f << inf << 1.0f << 12.0f;
    QTest::newRow("infinite then finite") << true << inf << 1.0f << 1.0f << 12.0f;
    QTest::newRow("both infinite") << true << -inf << inf << 0.0f << 11.0f;
    QTest::newRow("both not a number") << true << nan << nan << 0.0f << 11.0f;
    QTest::newRow("one not a number") << true << 1.0f << nan << 1.0f << 12.0f;
    // The step of a span of one subnormal unit rounds to zero (tinySpans).
    QTest::newRow("subnormal span") << true << 0.0f << 1e-45f << 0.0f << 11.0f;
    QTest::newRow("full float range") << true << -FLT_MAX << FLT_MAX << -FLT_MAX << FLT_MAX;
    // 3e8 .. 3e8 + 3000 (3e8 + 3008 as a float) in steps of 200.
    QTest::newRow("every value 3e8") << false << 3e8f << 3e8f << 3e8f << float(3e8 + 17 * 200.0);
    QTest::newRow("every value -3e8") << false << -3e8f << -3e8f << -3e8f << float(-3e8 + 17 * 200.0);
    // Widened downward from the top of the float range, in steps of 2e32.
    QTest::newRow("every value the largest float")
        << false << FLT_MAX << FLT_MAX << float(1701394 * double(2e32f)) << FLT_MAX;
    QTest::newRow("values -1e38 and 1e38") << false << -1e38f << 1e38f << -1e38f << 1.2e38f;
    QTest::newRow("values of both float limits") << false << -FLT_MAX << FLT_MAX << -FLT_MAX << FLT_MAX;
}

void TestAxes::unusableSpansAreMended()
{
    QFETCH(bool, fixed);
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(float, newMin);
    QFETCH(float, newMax);

    DataWrap p;
    DataWrap q;
    AxisProbe w;
    if (fixed) {
        w.SetXRange(a, b);
    } else {
        p[0] = a;
        q[0] = b;
        w.AddSerie(QPen(Qt::red, 0));
        w.AddData(&p);
        w.AddData(&q);
    }
    w.ComputeRanges();
    const PlotW::Axis& x = w.XAxis();
    const QByteArray why = UnsoundTicks(x);
    QVERIFY2(why.isEmpty(), why.constData());
    QVERIFY2(SameFloat(x.mMin, newMin) && SameFloat(x.mMax, newMax),
             ("ends " + Show(x.mMin) + " .. " + Show(x.mMax)).constData());
    if (!fixed) {
        QVERIFY(x.mMin <= a && x.mMax >= b);
    }

    // A second recomputation with the ends now sound keeps them sound.
    w.Changed();
    w.ComputeRanges();
    const QByteArray again = UnsoundTicks(w.XAxis());
    QVERIFY2(again.isEmpty(), again.constData());
}

// The same ends in a shown widget: the drawing ends and shows the frame.
// A point far outside a fixed range is drawn towards a pinned pixel.
void TestAxes::unusableRangesStillDraw()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float xmin, xmax, x0, x1;
    };
    const Case cases[] = {
        {"equal ends", 5.0f, 5.0f, 5.0f, 5.0f},
        {"reversed ends", 10.0f, 0.0f, 1.0f, 2.0f},
        {"infinite end", inf, 1.0f, 1.0f, 2.0f},
        {"not a number", nan, nan, 1.0f, 2.0f},
        {"full float range", -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX},
        {"point far outside", 0.0f, 10.0f, 5.0f, 3e38f},
        {"points not numbers", 0.0f, 10.0f, nan, -inf},
    };
    for (const Case& c : cases) {
        DataWrap p;
        DataWrap q;
        p[0] = c.x0;
        p[1] = 1.0f;
        q[0] = c.x1;
        q[1] = 2.0f;
        AxisProbe w;
        w.AddSerie(QPen(Qt::red, 0));
        w.AddData(&p);
        w.AddData(&q);
        w.SetXRange(c.xmin, c.xmax);
        w.resize(600, 300);
        w.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&w), c.name);
        QTRY_VERIFY2(!w.Picture().isNull() && !w.IsDirty(), c.name);
        const QByteArray why = UnsoundTicks(w.XAxis());
        QVERIFY2(why.isEmpty(), (QByteArray(c.name) + ": " + why).constData());
        // The frame is there: the x axis row is black across the plot area.
        const QImage img = w.Picture().toImage();
        QCOMPARE(img.pixelColor(300, 270), QColor(Qt::black));
    }
}

// The count asked for is at least one interval; the step for it still
// follows the same rule.
void TestAxes::tickCountRequestOutOfRange()
{
    AxisProbe w;
    for (int n : {0, -5, 1}) {
        PlotW::Axis a = MakeAxis(0.0f, 10.0f);
        QCOMPARE(w.ComputeTicks(a, n), 2);
        const QByteArray why = AxisMismatch(a, 10.0f, 2.0f, 0.0f, 20.0f);
        QVERIFY2(why.isEmpty(), why.constData());
    }
    PlotW::Axis a = MakeAxis(0.0f, 10.0f);
    const int m = w.ComputeTicks(a, 1000);
    QVERIFY(m >= 1000 && m <= 2600);
    QVERIFY(a.mStep > 0.0f);
}

QTEST_MAIN(TestAxes)
#include "tst_axes.moc"
