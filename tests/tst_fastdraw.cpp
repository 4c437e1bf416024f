// The fast scatter drawing paints the very same pixels as one ellipse and one
// line per point; the fast mapping, pick and selection give the same results
// as the plain ones.
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "plot/drawslices.h"
#include "plot/scatterplotw_fast.h"
#include "plot/workers.h"
#include "testutil.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Point = DataOutput<int>;

// A ScatterPlotW with its drawing size, axes and a plain reference drawing
// within reach of the test.
class Probe : public ScatterPlotW
{
public:
    ~Probe() override
    {
        for (Point* p : mOwned)
            delete p;
    }

    void SetDrawSize(int w, int h)
    {
        mWidth = w;
        mHeight = h;
    }
    void SetAxes(const Axis& x, const Axis& y)
    {
        mXAxis = x;
        mYAxis = y;
        mXAxis.mRecompute = mYAxis.mRecompute = false;
    }
    using ScatterPlotW::Mapping;

    // The mapping written out plainly: the column truncated, the row rounded
    // up with ceil, pixels beyond the int range pinned to its ends, and
    // those of values that are not numbers to its lower end.
    static int Pinned(double v)
    {
        if (!(v >= INT_MIN))
            return INT_MIN;
        if (!(v <= INT_MAX))
            return INT_MAX;
        return int(v);
    }
    int PlainX(float v) const
    {
        const double pw = mWidth - mLeftMargin - mRightMargin;
        return Pinned(std::trunc(mLeftMargin + (double(v) - mXAxis.mMin) / (double(mXAxis.mMax) - mXAxis.mMin) * pw));
    }
    int PlainY(float v) const
    {
        const double a = mHeight - mBottomMargin;
        const double ph = mHeight - mTopMargin - mBottomMargin;
        return Pinned(std::ceil(a - (double(v) - mYAxis.mMin) / (double(mYAxis.mMax) - mYAxis.mMin) * ph));
    }

    // Adds a point to series serie; its payload is its number in the plot.
    void Add(unsigned int serie, float x, float y)
    {
        auto* p = new Point(int(mOwned.size()));
        (*p)[0] = x;
        (*p)[1] = y;
        mOwned.push_back(p);
        AddData(p, serie);
    }

    // The frame, then one marker and one line per point, series in order,
    // empty ones passed over.
    void DrawReference(QPainter* p, const DrawStyle* s)
    {
        PlotW::Draw(p, s);
        if (mNPoints == 0)
            return;
        const PixelMapping map = Mapping();
        for (Serie& serie : mSerie) {
            if (serie.empty())
                continue;
            if (s->mMonochrome)
                p->setPen(QPen(QColor(0, 0, 0), 0));
            else
                p->setPen(serie.mPen);
            const MarkerStyle marker = MarkerStyleFor(p);
            for (std::size_t i = 0; i < serie.size(); ++i) {
                const double x = map.XPos((*serie[i])[0]);
                const double y = map.YPos((*serie[i])[1]);
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                DrawMarker(p, marker, PixelMapping::PinColumn(x), PixelMapping::PinRow(y));
                if (i == 0)
                    continue;
                const double x0 = map.XPos((*serie[i - 1])[0]);
                const double y0 = map.YPos((*serie[i - 1])[1]);
                PixelLine line;
                if (PixelMapping::Segment(x0, y0, x, y, line))
                    p->drawLine(line.x0, line.y0, line.x1, line.y1);
            }
        }
    }

    // The nearest point within the tolerance, found by a plain scan.
    void PickReference(int x, int y)
    {
        float best = FLT_MAX;
        DataWrap* bestPoint = nullptr;
        for (Serie& serie : mSerie)
            for (DataWrap* point : serie) {
                const double dx = double(x) - XToPixel((*point)[0]);
                const double dy = double(y) - YToPixel((*point)[1]);
                const float d = float(std::sqrt(dx * dx + dy * dy));
                if (d < best) {
                    best = d;
                    bestPoint = point;
                }
            }
        if (bestPoint && best <= float(mPickTolerance))
            bestPoint->Report();
    }

    void SelectReference(int x, int x0, int y, int y0)
    {
        const float xlo = std::min(PixelToX(x), PixelToX(x0));
        const float xhi = std::max(PixelToX(x), PixelToX(x0));
        const float ylo = std::min(PixelToY(y), PixelToY(y0));
        const float yhi = std::max(PixelToY(y), PixelToY(y0));
        for (Serie& serie : mSerie)
            for (DataWrap* point : serie) {
                const float vx = (*point)[0];
                const float vy = (*point)[1];
                if (xlo < vx && vx < xhi && ylo < vy && vy < yhi)
                    point->Report();
            }
    }

private:
    std::vector<Point*> mOwned;
};

QImage Render(Probe& plot, const PlotW::DrawStyle& style, QSize size, bool fast)
{
    plot.SetDrawSize(size.width(), size.height());
    QPixmap picture(size);
    picture.fill(plot.backgroundColor());
    {
        QPainter p(&picture);
        if (fast)
            plot.Draw(&p, &style);
        else
            plot.DrawReference(&p, &style);
    }
    return picture.toImage();
}

// Empty when the images agree; otherwise where and how often they differ.
QString Difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    const QImage ca = a.convertToFormat(QImage::Format_RGB32);
    const QImage cb = b.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    QString first;
    for (int y = 0; y < ca.height(); ++y)
        for (int x = 0; x < ca.width(); ++x)
            if (ca.pixel(x, y) != cb.pixel(x, y)) {
                if (count++ == 0)
                    first = QStringLiteral("(%1, %2): %3 instead of %4")
                                .arg(x)
                                .arg(y)
                                .arg(ca.pixel(x, y), 8, 16)
                                .arg(cb.pixel(x, y), 8, 16);
            }
    return count ? QStringLiteral("%1 pixels differ, first at %2").arg(count).arg(first) : QString();
}

long CountColour(const QImage& image, QColor colour)
{
    const QImage c = image.convertToFormat(QImage::Format_RGB32);
    long n = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            n += c.pixel(x, y) == colour.rgb();
    return n;
}

// Walks of n points in series serie: x steps evenly, y steps at random.
void AddWalk(Probe& plot, unsigned int serie, int n, float x0, float dx, float y0, float spread,
             std::mt19937& rng)
{
    std::uniform_real_distribution<float> step(-spread, spread);
    float y = y0;
    for (int i = 0; i < n; ++i) {
        y += step(rng);
        plot.Add(serie, x0 + dx * float(i), y);
    }
}

QPen Pen(int r, int g, int b, int a = 255, qreal width = 0, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QColor(r, g, b, a), width, style);
}

// The plots of the pixel comparison, by name.
void Build(Probe& plot, const QString& name)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 100.0f);
    if (name == QLatin1String("random")) {
        plot.AddSerie(Pen(200, 30, 30));
        for (int i = 0; i < 3000; ++i)
            plot.Add(0, u(rng), u(rng));
    } else if (name == QLatin1String("short lines")) {
        // Lines of 2 to 6 pixels in every direction, each apart from the
        // others: a pixel a unit on a 1055 x 640 picture.
        plot.AddSerie(Pen(0, 100, 0));
        std::uniform_int_distribution<int> d(-6, 6);
        for (int gx = 0; gx < 62; ++gx)
            for (int gy = 0; gy < 37; ++gy) {
                int dx = d(rng), dy = d(rng);
                if (std::abs(dx) < 2 && std::abs(dy) < 2)
                    dx = 2;
                plot.Add(0, float(gx * 16 + 8) + 0.5f, float(gy * 16 + 8) + 0.5f);
                plot.Add(0, float(gx * 16 + 8 + dx) + 0.5f, float(gy * 16 + 8 + dy) + 0.5f);
                plot.Add(0, std::nanf(""), 0.0f);
            }
        plot.SetXRange(0.0f, 1000.0f);
        plot.SetYRange(0.0f, 600.0f);
        plot.Changed();
    } else if (name == QLatin1String("squares")) {
        // More long lines than a slice gathers before they are painted, each
        // seen apart: three sides of 8-pixel squares on a 12-pixel grid of a
        // 3840 x 2160 picture (x 0 .. 320, y 0 .. 180), a point that is not
        // a number between them.
        plot.AddSerie(Pen(200, 30, 30));
        for (int gx = 0; gx < 318; ++gx)
            for (int gy = 0; gy < 176; ++gy) {
                const float x = float(gx) + 1.0f;
                const float y = float(gy) + 2.0f;
                plot.Add(0, x, y);
                plot.Add(0, x, y + 0.68f);
                plot.Add(0, x + 0.68f, y + 0.68f);
                plot.Add(0, x + 0.68f, y);
                plot.Add(0, std::nanf(""), 0.0f);
            }
        plot.SetXRange(0.0f, 320.0f);
        plot.SetYRange(0.0f, 180.0f);
        plot.Changed();
    } else if (name == QLatin1String("walk")) {
        plot.AddSerie(Pen(20, 120, 40));
        AddWalk(plot, 0, 200000, 0.0f, 0.001f, 0.0f, 1.0f, rng);
    } else if (name == QLatin1String("overlapping")) {
        // Thousands of points on a few pixels, in an order that comes back
        // to the same pixels and the same lines again and again.
        plot.AddSerie(Pen(0, 0, 255));
        std::uniform_int_distribution<int> cell(0, 4);
        std::uniform_real_distribution<float> jitter(0.0f, 0.01f);
        for (int i = 0; i < 50000; ++i)
            plot.Add(0, float(cell(rng)) * 10 + jitter(rng), float(cell(rng)) + jitter(rng));
    } else if (name == QLatin1String("outside")) {
        // A fixed window onto data that reaches far beyond it on every side,
        // with values that pin to the far pixel limits.
        plot.AddSerie(Pen(150, 0, 150));
        std::uniform_real_distribution<float> wide(-300.0f, 400.0f);
        const float inf = std::numeric_limits<float>::infinity();
        const float special[] = {1e30f, -1e30f, inf, -inf, std::nanf(""), FLT_MAX, -FLT_MAX};
        for (int i = 0; i < 20000; ++i) {
            float x = wide(rng);
            float y = wide(rng) / 10;
            if (i % 97 == 0)
                x = special[(i / 97) % 7];
            if (i % 89 == 0)
                y = special[(i / 89) % 7];
            plot.Add(0, x, y);
        }
        AddWalk(plot, plot.AddSerie(Pen(0, 90, 90)), 50000, -250.0f, 0.012f, 0.0f, 0.3f, rng);
        plot.SetXRange(20.0f, 60.0f);
        plot.SetYRange(-5.0f, 5.0f);
        plot.Changed();
    } else if (name == QLatin1String("series")) {
        // Walks in different colours over each other, an empty series and a
        // one-point series between them.
        const QPen pens[] = {Pen(255, 0, 0), Pen(0, 160, 0), Pen(0, 0, 0), Pen(0, 0, 255),
                             Pen(255, 140, 0)};
        for (int s = 0; s < 5; ++s) {
            const unsigned int serie = unsigned(plot.AddSerie(pens[s]));
            if (s == 2)
                continue; // empty
            if (s == 3) {
                plot.Add(serie, 50.0f, 0.0f);
                continue;
            }
            AddWalk(plot, serie, 40000, 0.0f, 0.0025f, float(s) - 1.0f, 0.2f, rng);
        }
    } else if (name == QLatin1String("caps")) {
        // Every cap and join style at one pixel: the batching takes only
        // those it paints exactly. First three points whose lines meet at a
        // sharp angle with flat caps.
        plot.AddSerie(QPen(Qt::red, 0, Qt::SolidLine, Qt::FlatCap));
        plot.Add(0, 2.0f, 8.0f);
        plot.Add(0, 2.2f, 2.0f);
        plot.Add(0, 2.4f, 8.0f);
        int k = 0;
        for (qreal width : {0.0, 1.0})
            for (Qt::PenCapStyle cap : {Qt::SquareCap, Qt::FlatCap, Qt::RoundCap})
                for (Qt::PenJoinStyle join : {Qt::BevelJoin, Qt::MiterJoin, Qt::RoundJoin}) {
                    const QColor colour(40 * (k % 6), 120 - 20 * (k / 6), 200 - 10 * k);
                    const unsigned int serie = unsigned(plot.AddSerie(QPen(colour, width, Qt::SolidLine, cap, join)));
                    AddWalk(plot, serie, 3000, 3.0f, 0.002f, 0.5f * float(k % 9) + 1.0f, 0.4f, rng);
                    ++k;
                }
        plot.SetXRange(0.0f, 10.0f);
        plot.SetYRange(0.0f, 10.0f);
        plot.Changed();
    } else if (name == QLatin1String("one pixel")) {
        // Every point on the same pixel, the lines within it.
        plot.AddSerie(Pen(0, 0, 0));
        std::uniform_real_distribution<float> jitter(0.0f, 0.001f);
        for (int i = 0; i < 5000; ++i)
            plot.Add(0, 5.0f + jitter(rng), 5.0f + jitter(rng));
        plot.SetXRange(0.0f, 10.0f);
        plot.SetYRange(0.0f, 10.0f);
        plot.Changed();
    } else if (name == QLatin1String("short series")) {
        // Series of 1, 2, 3 and 5 points and longer ones of odd lengths, whose
        // slices end at every kind of point: dense, far apart, beyond the
        // limits, not a number.
        const float nan = std::nanf("");
        for (int len : {1, 2, 3, 5, 17, 250, 1001}) {
            const unsigned int serie = unsigned(plot.AddSerie(Pen(len % 200, 40, 200 - len % 200)));
            for (int i = 0; i < len; ++i) {
                const float x = i % 13 == 5 ? u(rng) : float(i) * 100.0f / float(len);
                const float y = i % 11 == 7 ? (i % 2 ? 1e30f : nan) : u(rng) * 0.1f + float(len % 7) * 10;
                plot.Add(serie, x, y);
            }
        }
    } else if (name == QLatin1String("pens")) {
        // Pens the shortcuts leave alone, between ones they take.
        const QPen pens[] = {Pen(255, 0, 0, 120), Pen(0, 0, 0, 255, 3),
                             Pen(0, 0, 200, 255, 0, Qt::DashLine), Pen(0, 150, 0, 255, 1),
                             QPen(QColor(0, 0, 0, 255), 0.5)};
        for (int s = 0; s < 5; ++s)
            AddWalk(plot, unsigned(plot.AddSerie(pens[s])), 3000, 0.0f, 0.03f, float(s), 0.3f, rng);
    }
}

} // namespace

class TestFastDraw : public QObject
{
    Q_OBJECT

private slots:
    void samePixels_data();
    void samePixels();
    void widgetPicture();
    void batchOnlyForPlainPens_data();
    void batchOnlyForPlainPens();
    void mappingIsExact_data();
    void mappingIsExact();
    void segmentKeepsDirection();
    void pickAndSelectMatchScan_data();
    void pickAndSelectMatchScan();
    void slicesCoverEveryPoint();
    void threadCountsPaintTheSame_data();
    void threadCountsPaintTheSame();
    void pointsShortOfValuesInSlices();
    void threadsThatCannotStart();

    void cleanup()
    {
        SetWorkerThreads(0);
        SetMinPointsPerSlice(0);
    }
};

void TestFastDraw::samePixels_data()
{
    QTest::addColumn<QString>("plotName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("print");

    const QSize screen(600, 300);
    QTest::newRow("random") << "random" << screen << false;
    QTest::newRow("random walk") << "walk" << screen << false;
    QTest::newRow("overlapping points") << "overlapping" << screen << false;
    QTest::newRow("outside a fixed range") << "outside" << screen << false;
    QTest::newRow("crossing series, empty and single") << "series" << screen << false;
    QTest::newRow("monochrome print style") << "series" << screen << true;
    QTest::newRow("translucent, wide, dashed pens") << "pens" << screen << false;
    QTest::newRow("cap and join styles") << "caps" << screen << false;
    QTest::newRow("large widget") << "walk" << QSize(1700, 1100) << false;
    QTest::newRow("large widget, outside") << "outside" << QSize(1300, 900) << false;
    QTest::newRow("smaller than the margins") << "walk" << QSize(50, 30) << false;
}

void TestFastDraw::samePixels()
{
    QFETCH(QString, plotName);
    QFETCH(QSize, size);
    QFETCH(bool, print);

    Probe plot;
    Build(plot, plotName);
    const PlotW::DrawStyle& style = print ? plot.PrintStyle() : plot.ScreenStyle();
    const QImage reference = Render(plot, style, size, false);
    const QImage fast = Render(plot, style, size, true);
    const QString diff = Difference(fast, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // The comparison means something only if the series left their marks.
    if (plotName != QLatin1String("pens") && size.width() > 100) {
        const QColor first = print ? QColor(0, 0, 0) : plot.Series().front().mPen.color();
        QVERIFY(CountColour(reference, first) > 100);
    }
}

// The widget's own picture, drawn by its paint event, against the plain drawing.
void TestFastDraw::widgetPicture()
{
    Probe plot;
    Build(plot, QStringLiteral("series"));
    plot.resize(600, 300);
    plot.grab();
    QCOMPARE(plot.DrawWidth(), 600);
    QVERIFY(!plot.IsDirty());
    const QImage picture = plot.Picture().toImage();
    const QImage reference = Render(plot, plot.ScreenStyle(), QSize(600, 300), false);
    const QString diff = Difference(picture, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestFastDraw::batchOnlyForPlainPens_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("batch");

    QTest::newRow("series pen, width 0") << "plain" << true;
    QTest::newRow("colour pen, width 1") << "colour" << true;
    QTest::newRow("round cap, miter join") << "round" << true;
    QTest::newRow("flat cap") << "flat" << false;
    QTest::newRow("on an image") << "image" << true;
    QTest::newRow("translucent pen") << "translucent" << false;
    QTest::newRow("wide pen") << "wide" << false;
    QTest::newRow("thin pen, width 0.5") << "half" << false;
    QTest::newRow("dashed pen") << "dashed" << false;
    QTest::newRow("gradient pen") << "gradient" << false;
    QTest::newRow("brush set") << "brush" << false;
    QTest::newRow("antialiasing") << "antialiasing" << false;
    QTest::newRow("transform") << "transform" << false;
    QTest::newRow("opacity") << "opacity" << false;
    QTest::newRow("composition mode") << "composition" << false;
    QTest::newRow("picture device") << "picture" << false;
    QTest::newRow("pdf") << "pdf" << false;
    QTest::newRow("high-dpi pixmap") << "dpr" << false;
}

void TestFastDraw::batchOnlyForPlainPens()
{
    QFETCH(QString, state);
    QFETCH(bool, batch);

    QPixmap pixmap(200, 100);
    QImage image(200, 100, QImage::Format_RGB32);
    QPicture picture;
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("out.pdf")));
    QPaintDevice* device = &pixmap;
    if (state == QLatin1String("image"))
        device = &image;
    else if (state == QLatin1String("picture"))
        device = &picture;
    else if (state == QLatin1String("pdf"))
        device = &pdf;
    else if (state == QLatin1String("dpr"))
        pixmap.setDevicePixelRatio(2.0);

    QPainter p(device);
    p.setClipRect(41, 10, 140, 60);
    p.setPen(Pen(10, 20, 30));
    if (state == QLatin1String("colour"))
        p.setPen(QColor(0, 0, 0));
    else if (state == QLatin1String("round"))
        p.setPen(QPen(QColor(10, 20, 30), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    else if (state == QLatin1String("flat"))
        p.setPen(QPen(QColor(10, 20, 30), 0, Qt::SolidLine, Qt::FlatCap));
    else if (state == QLatin1String("translucent"))
        p.setPen(Pen(10, 20, 30, 254));
    else if (state == QLatin1String("wide"))
        p.setPen(Pen(10, 20, 30, 255, 2));
    else if (state == QLatin1String("half"))
        p.setPen(Pen(10, 20, 30, 255, 0.5));
    else if (state == QLatin1String("dashed"))
        p.setPen(Pen(10, 20, 30, 255, 0, Qt::DotLine));
    else if (state == QLatin1String("gradient"))
        p.setPen(QPen(QBrush(QLinearGradient(0, 0, 10, 10)), 0));
    else if (state == QLatin1String("brush"))
        p.setBrush(Qt::red);
    else if (state == QLatin1String("antialiasing"))
        p.setRenderHint(QPainter::Antialiasing);
    else if (state == QLatin1String("transform"))
        p.translate(1, 0);
    else if (state == QLatin1String("opacity"))
        p.setOpacity(0.5);
    else if (state == QLatin1String("composition"))
        p.setCompositionMode(QPainter::CompositionMode_Xor);
    SeriesBuffers buffers;
    SeriesPainter painter(&p, buffers);
    QCOMPARE(painter.CanBatch(), batch);
}

void TestFastDraw::mappingIsExact_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<bool>("monotone");

    QTest::newRow("screen") << QSize(600, 300) << -3.5f << 11.25f << true;
    QTest::newRow("large") << QSize(1920, 1200) << 0.0f << 1000.0f << true;
    QTest::newRow("small span") << QSize(600, 300) << 1.0f << 1.0000001f << true;
    QTest::newRow("huge span") << QSize(600, 300) << -FLT_MAX << FLT_MAX << true;
    QTest::newRow("far from zero") << QSize(700, 500) << 3.0e8f << 3.0e8f + 64.0f << true;
    QTest::newRow("no span") << QSize(600, 300) << 2.0f << 2.0f << false;
    QTest::newRow("reversed") << QSize(600, 300) << 5.0f << -5.0f << false;
    QTest::newRow("no plot width") << QSize(55, 300) << 0.0f << 10.0f << false;
    QTest::newRow("smaller than the margins") << QSize(30, 20) << 0.0f << 10.0f << false;
    QTest::newRow("before the first paint") << QSize(-1, -1) << 0.0f << 10.0f << false;
}

void TestFastDraw::mappingIsExact()
{
    QFETCH(QSize, size);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(bool, monotone);

    Probe plot;
    PlotW::Axis x;
    x.mMin = min;
    x.mMax = max;
    PlotW::Axis y = x;
    y.mMin = min * 0.5f;
    plot.SetAxes(x, y);
    plot.SetDrawSize(size.width(), size.height());
    const PixelMapping map = plot.Mapping();

    // Values across the range and around the value of every pixel edge, and
    // arbitrary bit patterns: every magnitude, infinities and NaNs.
    std::mt19937 rng(11);
    std::vector<float> values;
    std::uniform_real_distribution<double> across(-0.5, 1.5);
    for (int i = 0; i < 20000; ++i)
        values.push_back(float(min + across(rng) * (double(max) - min)));
    for (int px = -20; px < size.width() + 20; ++px)
        for (float v : {plot.PixelToX(px), plot.PixelToY(px)})
            for (float w : {std::nextafter(v, -FLT_MAX), v, std::nextafter(v, FLT_MAX)})
                values.push_back(w);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t b = bits(rng);
        float v;
        std::memcpy(&v, &b, sizeof v);
        values.push_back(v);
    }
    for (float v : values) {
        if (map.X(v) != plot.PlainX(v) || map.Y(v) != plot.PlainY(v) || map.X(v) != plot.XToPixel(v)
            || map.Y(v) != plot.YToPixel(v))
            QFAIL(qPrintable(QStringLiteral("value %1: x %2 instead of %3, y %4 instead of %5")
                                 .arg(double(v), 0, 'g', 9)
                                 .arg(map.X(v))
                                 .arg(plot.PlainX(v))
                                 .arg(map.Y(v))
                                 .arg(plot.PlainY(v))));
    }

    // Where the mapping is monotone, the values found for a range of pixels
    // are exactly those that map into it.
    QCOMPARE(map.Monotone(), monotone);
    if (!monotone)
        return;
    std::uniform_int_distribution<int> pixel(-50, size.width() + 50);
    const int ranges[][2] = {{40, 40}, {0, 3}, {-1000, -900}, {size.width() - 2, size.width() + 9}};
    for (int k = 0; k < 24; ++k) {
        int p0 = k < 4 ? ranges[k][0] : pixel(rng);
        const int p1 = k < 4 ? ranges[k][1] : p0 + k % 12;
        float xlo = 0, xhi = 0, ylo = 0, yhi = 0;
        const bool anyX = map.XValues(p0, p1, xlo, xhi);
        const bool anyY = map.YValues(p0, p1, ylo, yhi);
        for (float v : values) {
            if (std::isnan(v))
                continue;
            const bool inX = map.X(v) >= p0 && map.X(v) <= p1;
            const bool inY = map.Y(v) >= p0 && map.Y(v) <= p1;
            if (inX != (anyX && xlo <= v && v <= xhi) || inY != (anyY && ylo <= v && v <= yhi))
                QFAIL(qPrintable(QStringLiteral("value %1, pixels %2 to %3")
                                     .arg(double(v), 0, 'g', 9)
                                     .arg(p0)
                                     .arg(p1)));
        }
    }
}

// The pixel ends of a line: ends within the limits are their own pixels;
// a line towards a position beyond them is cut back along itself, so its
// pixel ends stay within a pixel or two of the true line; lines that are
// not finite, or pass wholly beyond the limits, are not drawn.
void TestFastDraw::segmentKeepsDirection()
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> near(-2000.0, 2000.0);
    std::uniform_real_distribution<double> exponent(9.0, 45.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 20000; ++k) {
        const double x0 = near(rng), y0 = near(rng);
        // The far end: beyond the limits in some direction, at any distance.
        const double scale = std::pow(10.0, exponent(rng));
        const double x1 = k % 3 == 0 ? near(rng) : unit(rng) * scale;
        const double y1 = k % 3 == 1 ? near(rng) : unit(rng) * scale;
        PixelLine line;
        QVERIFY(PixelMapping::Segment(x0, y0, x1, y1, line));
        QCOMPARE(line.x0, PixelMapping::Column(x0));
        QCOMPARE(line.y0, PixelMapping::Row(y0));
        QVERIFY(PixelMapping::InRange(line.x1) && PixelMapping::InRange(line.y1));
        // The cut end lies on the true line, away from the near end.
        const double dx = x1 - x0, dy = y1 - y0;
        const double off = std::abs((line.x1 - x0) * dy - (line.y1 - y0) * dx) / std::hypot(dx, dy);
        QVERIFY2(off < 2.0, qPrintable(QStringLiteral("%1 %2 %3 %4: %5 off").arg(x0).arg(y0).arg(x1).arg(y1).arg(off)));
        QVERIFY((line.x1 - x0) * dx + (line.y1 - y0) * dy >= 0.0);
        // Reversed, the same line.
        PixelLine back;
        QVERIFY(PixelMapping::Segment(x1, y1, x0, y0, back));
        QCOMPARE(back.x1, line.x0);
        QCOMPARE(back.y1, line.y0);
    }
    // Ends within the limits are the pixels of the mapping, whatever the length.
    PixelLine line;
    QVERIFY(PixelMapping::Segment(-9.0e8, 0.5, 300.7, -8.9e8, line));
    QCOMPARE(line.x0, -900000000);
    QCOMPARE(line.y0, 1);
    QCOMPARE(line.x1, 300);
    QCOMPARE(line.y1, -890000000);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    QVERIFY(!PixelMapping::Segment(nan, 0, 10, 10, line));
    QVERIFY(!PixelMapping::Segment(0, 0, 10, inf, line));
    QVERIFY(!PixelMapping::Segment(-inf, 0, inf, 0, line));
    // Both ends far beyond one side: nothing within the limits.
    QVERIFY(!PixelMapping::Segment(5e9, 0, 7e9, 100, line));
    // Both ends far beyond, the line across the drawing: cut at both ends.
    QVERIFY(PixelMapping::Segment(-3e12, 150, 3e12, 150, line));
    QCOMPARE(line.y0, 150);
    QCOMPARE(line.y1, 150);
    QVERIFY(line.x0 < -100000000 && line.x1 > 100000000);
}

void TestFastDraw::pickAndSelectMatchScan_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("fixed");

    QTest::newRow("screen") << QSize(600, 300) << 5 << false;
    QTest::newRow("no tolerance") << QSize(600, 300) << 0 << false;
    QTest::newRow("wide tolerance") << QSize(600, 300) << 60 << false;
    QTest::newRow("fixed range, points beyond") << QSize(600, 300) << 5 << true;
    QTest::newRow("smaller than the margins") << QSize(50, 30) << 5 << false;
}

// Picks and selections on random points, many of them on shared pixels (so
// that ties are common), against plain scans.
void TestFastDraw::pickAndSelectMatchScan()
{
    QFETCH(QSize, size);
    QFETCH(int, tolerance);
    QFETCH(bool, fixed);

    Probe plot;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> grid(0, 40);
    std::uniform_real_distribution<float> u(-2.0f, 42.0f);
    for (int s = 0; s < 3; ++s) {
        const unsigned int serie = unsigned(plot.AddSerie(Pen(0, 0, 0)));
        for (int i = 0; i < 3000; ++i) {
            if (i % 3 == 0)
                plot.Add(serie, float(grid(rng)), float(grid(rng)) / 4);
            else
                plot.Add(serie, u(rng), u(rng) / 4);
        }
    }
    plot.Add(1, std::nanf(""), 3.0f);
    plot.Add(2, 5.0f, std::numeric_limits<float>::infinity());
    if (fixed) {
        plot.SetXRange(10.0f, 20.0f);
        plot.SetYRange(2.0f, 4.0f);
        plot.Changed();
    }
    plot.SetPickTolerance(tolerance);
    plot.resize(size);
    plot.grab(); // the drawing size and ranges of the screen
    std::uniform_int_distribution<int> px(-10, size.width() + 10);
    std::uniform_int_distribution<int> py(-10, size.height() + 10);
    long reported = 0;
    // Half the clicks land near a point, up to just beyond the tolerance.
    std::uniform_int_distribution<int> near(-tolerance - 1, tolerance + 1);
    std::uniform_int_distribution<int> anyPoint(0, 2999);
    for (int i = 0; i < 400; ++i) {
        int x = px(rng);
        int y = py(rng);
        if (i % 2) {
            DataWrap& p = *plot.Series()[i % 3][std::size_t(anyPoint(rng))];
            x = plot.XToPixel(p[0]) + near(rng);
            y = plot.YToPixel(p[1]) + near(rng);
        }
        const std::string fast = CaptureStdout([&] { plot.PickPoint(x, y); });
        const std::string plain = CaptureStdout([&] { plot.PickReference(x, y); });
        QVERIFY2(fast == plain, qPrintable(QStringLiteral("pick at %1, %2").arg(x).arg(y)));
        reported += !fast.empty();
    }
    if (size.width() > 100)
        QVERIFY(reported > 15);
    for (int i = 0; i < 100; ++i) {
        const int x = px(rng), x0 = px(rng), y = py(rng), y0 = py(rng);
        const std::string fast = CaptureStdout([&] { plot.SelectRect(x, x0, y, y0); });
        const std::string plain = CaptureStdout([&] { plot.SelectReference(x, x0, y, y0); });
        QVERIFY2(fast == plain, qPrintable(QStringLiteral("select %1 %2 %3 %4").arg(x).arg(x0).arg(y).arg(y0)));
    }
}

// The parts are consecutive and cover each point once, also when they stop
// early and go on after the painting; the calling thread paints after each
// round of mapping.
void TestFastDraw::slicesCoverEveryPoint()
{
    for (std::size_t step : {std::size_t(0), std::size_t(3)})
        for (std::size_t n : {0, 1, 2, 7, 8, 9, 1000, 100000})
            for (int threads : {1, 2, 3, 8, 16}) {
                if (step && n > 1000)
                    continue; // a round a step: thousands of threads
                const int parts = PartsFor(n, threads);
                QVERIFY(parts >= 1 && (threads == 1 ? parts == 1 : parts >= threads));
                std::vector<int> owner(n, -1);
                std::vector<std::size_t> next(std::size_t(parts), 0);
                std::atomic<int> mapped{0};
                std::atomic<bool> ok{true};
                int rounds = 0;
                MapInSlices(
                    n, threads,
                    [&](int k, std::size_t begin, std::size_t end) {
                        // Each part goes on where it stopped, within its
                        // share of the points.
                        const std::size_t first = n * std::size_t(k) / std::size_t(parts);
                        const std::size_t last = n * std::size_t(k + 1) / std::size_t(parts);
                        if (k >= parts || begin < std::max(first, next[std::size_t(k)]) || end != last)
                            ok = false;
                        const std::size_t stop = step ? std::min(end, begin + step) : end;
                        for (std::size_t i = begin; i < stop; ++i) {
                            if (owner[i] != -1)
                                ok = false;
                            owner[i] = k;
                        }
                        next[std::size_t(k)] = stop;
                        mapped += int(stop - begin);
                        return stop;
                    },
                    [&](int painted) {
                        QCOMPARE(painted, parts);
                        ++rounds;
                    });
                QVERIFY2(ok, "a point mapped twice, or parts out of place");
                QCOMPARE(std::size_t(mapped), n);
                QVERIFY(std::find(owner.begin(), owner.end(), -1) == owner.end());
                if (step == 0)
                    QCOMPARE(rounds, n ? 1 : 0);
            }
    // Small series start no thread; long ones use every worker.
    SetWorkerThreads(8);
    QCOMPARE(SlicesFor(10), 1);
    QCOMPARE(SlicesFor(MinPointsPerSlice() * 2 - 1), 1);
    QCOMPARE(SlicesFor(MinPointsPerSlice() * 2), 2);
    QCOMPARE(SlicesFor(100000000), 8);
    SetWorkerThreads(1);
    QCOMPARE(SlicesFor(100000000), 1);
}

void TestFastDraw::threadCountsPaintTheSame_data()
{
    QTest::addColumn<QString>("plotName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("minPoints");

    const QSize screen(600, 300);
    QTest::newRow("random walk") << "walk" << screen << 1000;
    QTest::newRow("random walk, large") << "walk" << QSize(1920, 1080) << 20000;
    QTest::newRow("random") << "random" << screen << 50;
    QTest::newRow("short lines apart") << "short lines" << QSize(1055, 640) << 1000;
    QTest::newRow("more long lines than a slice holds") << "squares" << QSize(3895, 2200) << 100000;
    QTest::newRow("overlapping points") << "overlapping" << screen << 999;
    QTest::newRow("all on one pixel") << "one pixel" << screen << 7;
    QTest::newRow("outside a fixed range") << "outside" << screen << 333;
    QTest::newRow("crossing series, empty and single") << "series" << screen << 1;
    QTest::newRow("short series, a point a slice") << "short series" << screen << 1;
    QTest::newRow("short series, uneven slices") << "short series" << screen << 3;
}

// However many threads map a series, and wherever its slices begin and end,
// the picture is the same as the one thread's and the plain drawing's.
void TestFastDraw::threadCountsPaintTheSame()
{
    QFETCH(QString, plotName);
    QFETCH(QSize, size);
    QFETCH(int, minPoints);

    Probe plot;
    Build(plot, plotName);
    const PlotW::DrawStyle& style = plot.ScreenStyle();
    const QImage reference = Render(plot, style, size, false);
    SetMinPointsPerSlice(std::size_t(minPoints));
    SetWorkerThreads(1);
    const QImage one = Render(plot, style, size, true);
    QString diff = Difference(one, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("one thread: ") + diff));
    for (int threads : {2, 3, 4, 7, 8, 16}) {
        SetWorkerThreads(threads);
        // The longest series is split as far as the thread count allows.
        std::size_t longest = 0;
        for (const PlotW::Serie& serie : plot.Series())
            longest = std::max(longest, serie.size());
        QCOMPARE(SlicesFor(longest), int(std::min<std::size_t>(std::size_t(threads), longest / std::size_t(minPoints))));
        const QImage many = Render(plot, style, size, true);
        diff = Difference(many, one);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 threads: ").arg(threads) + diff));
    }
}

// Points short of values are read as zeros by every slice and gain their
// zeros afterwards, as the plain drawing leaves them.
void TestFastDraw::pointsShortOfValuesInSlices()
{
    Probe plot;
    Probe plain;
    std::vector<std::unique_ptr<Point>> owned;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, 10.0f);
    for (Probe* p : {&plot, &plain}) {
        p->AddSerie(Pen(0, 0, 0));
        p->SetXRange(0.0f, 10.0f);
        p->SetYRange(-1.0f, 10.0f);
        p->Changed();
    }
    for (int i = 0; i < 3000; ++i) {
        const float x = u(rng);
        const float y = u(rng);
        for (Probe* p : {&plot, &plain}) {
            owned.push_back(std::make_unique<Point>(i));
            Point& point = *owned.back();
            point[0] = x;
            if (i % 3)
                point[1] = y;
            p->AddData(&point, 0);
        }
    }
    SetMinPointsPerSlice(100);
    SetWorkerThreads(8);
    const QImage fast = Render(plot, plot.ScreenStyle(), QSize(600, 300), true);
    const QImage reference = Render(plain, plain.ScreenStyle(), QSize(600, 300), false);
    const QString diff = Difference(fast, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    for (DataWrap* point : plot.Series().front())
        QCOMPARE(point->Size(), 2);
}

// Where no thread can start (here: no address space for its stack), the
// calling thread maps every slice itself and paints the same picture.
void TestFastDraw::threadsThatCannotStart()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("the thread sanitizer starts no thread in a child forked from threads");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs memory of its own for each new thread, which the limit leaves none for");
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    QSKIP("the thread sanitizer starts no thread in a child forked from threads");
#endif
#endif
    Probe plot;
    Build(plot, QStringLiteral("walk"));
    const QSize size(600, 300);
    const QImage reference = Render(plot, plot.ScreenStyle(), size, false);
    SetMinPointsPerSlice(1000);
    SetWorkerThreads(8);
    // Once here, so that the child needs no new memory for the maps.
    QVERIFY(Difference(Render(plot, plot.ScreenStyle(), size, true), reference).isEmpty());

    QByteArray err;
    const int status = RunInChild(
        [&] {
            alarm(60); // a drawing that waits for a thread never returns
            long pages = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(f);
            }
            if (pages <= 0)
                _exit(3);
            const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(6) << 20);
            const rlimit limit = {room, room};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(3);
            // Threads that wait take up every stack the limit leaves room
            // for (and those the C library keeps from earlier threads). Their
            // stacks are as small as the drawing's threads' stacks, so that a
            // holder that ends leaves a stack that one of those can take.
            struct Holders {
                std::mutex mutex;
                std::condition_variable cv;
                int toRelease = 0;
                std::vector<std::size_t> released;
            } h;
            struct Holder {
                Holders* h;
                std::size_t index;
            };
            std::vector<Holder> args(4000);
            std::vector<pthread_t> holders;
            std::vector<bool> joined(args.size(), false);
            holders.reserve(args.size());
            h.released.reserve(args.size());
            const auto release = [&](int count) {
                std::unique_lock<std::mutex> lock(h.mutex);
                h.toRelease += count;
                h.cv.notify_all();
                h.cv.wait(lock, [&] { return h.toRelease == 0; });
            };
            const auto hold = [](void* arg) -> void* {
                Holder* me = static_cast<Holder*>(arg);
                std::unique_lock<std::mutex> lock(me->h->mutex);
                me->h->cv.wait(lock, [&] { return me->h->toRelease > 0; });
                --me->h->toRelease;
                me->h->released.push_back(me->index);
                me->h->cv.notify_all();
                return nullptr;
            };
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, std::size_t(512) << 10);
            for (;;) {
                if (holders.size() == args.size())
                    _exit(4); // the limit leaves room for threads: nothing to show
                const std::size_t index = holders.size();
                args[index] = {&h, index};
                pthread_t thread;
                if (pthread_create(&thread, &attr, hold, &args[index]) != 0)
                    break;
                holders.push_back(thread);
            }
            if (holders.size() < 3)
                _exit(5); // not even three stacks to hand over
            const QImage none = Render(plot, plot.ScreenStyle(), size, true);
            if (!Difference(none, reference).isEmpty())
                _exit(1);
            // Three stacks free again: three slices on threads, the rest here.
            release(3);
            for (std::size_t index : h.released) {
                pthread_join(holders[index], nullptr);
                joined[index] = true;
            }
            const QImage picture = Render(plot, plot.ScreenStyle(), size, true);
            release(int(holders.size()) - 3);
            for (std::size_t i = 0; i < holders.size(); ++i)
                if (!joined[i])
                    pthread_join(holders[i], nullptr);
            _exit(Difference(picture, reference).isEmpty() ? 0 : 1);
        },
        &err);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
        QSKIP("thousands of threads start under the address-space limit (a sanitizer's build?)");
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the child ended by signal %1 (SIGALRM: it hung)").arg(WTERMSIG(status))));
    QVERIFY2(WEXITSTATUS(status) != 3, "no address-space limit could be set");
    QVERIFY2(WEXITSTATUS(status) == 0, qPrintable(QStringLiteral("the picture differs; ") + QString::fromLocal8Bit(err)));
}

QTEST_MAIN(TestFastDraw)
#include "tst_fastdraw.moc"
