// The picture: frame, tick labels, zero lines, series, clipping, and the
// rules for when the picture is redrawn.
#include "data/numtext.h"
#include "plot/scatterplotw.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <deque>
#include <string>

namespace {

const QRgb White = qRgb(255, 255, 255);
const QRgb Black = qRgb(0, 0, 0);
const QRgb ZeroGrey = qRgb(192, 192, 192); // the screen style's zero-line colour
const QRgb ZeroBlue = qRgb(0, 0, 200);

// Opens the members that a drawing reads to the tests, and counts drawings.
template <class Base>
class Probe : public Base
{
public:
    using Base::mHeight;
    using Base::mPrintStyle;
    using Base::mScreenStyle;
    using Base::mWidth;

    void Draw(QPainter* p, const PlotW::DrawStyle* s) override
    {
        ++draws;
        Base::Draw(p, s);
    }

    int draws = 0;
};

using ScatterProbe = Probe<ScatterPlotW>;
using PlotProbe = Probe<PlotW>;

QRgb Px(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000u;
}

QByteArray Name(QRgb c)
{
    return QByteArray("rgb(") + QByteArray::number(qRed(c)) + "," + QByteArray::number(qGreen(c))
        + "," + QByteArray::number(qBlue(c)) + ")";
}

// Shows the widget at the size and waits for its first picture.
bool ShowAt(PlotW& w, int width, int height)
{
    w.resize(width, height);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    return QTest::qWaitFor([&] { return w.Picture().size() == QSize(width, height) && !w.IsDirty(); });
}

// A paint device that records the texts drawn on it, with their places.
class TextRecorder : public QPaintDevice
{
public:
    struct Item {
        QPointF at; // left end of the baseline
        QString text;
        qreal width;
        qreal ascent;
        qreal descent;
    };

    QList<Item> items;

    QPaintEngine* paintEngine() const override { return &mEngine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 600;
        case PdmHeight:
            return 300;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder* device) : QPaintEngine(AllFeatures), mDevice(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& t) override
        {
            mDevice->items.append({p, t.text(), t.width(), t.ascent(), t.descent()});
        }
        Type type() const override { return User; }

    private:
        TextRecorder* mDevice;
    };

    mutable Engine mEngine{this};
};

} // namespace

class TestDrawing : public QObject
{
    Q_OBJECT

private slots:
    void emptyFrame();
    void tickLabels();
    void tickLabelsUnderCommaLocale();
    void zeroLines_data();
    void zeroLines();
    void markersAndLines();
    void seriesClippedToPlotArea();
    void printStyle();
    void repaintRules();
    void backgroundColor();
};

// An empty 600 x 300 plot: 0 .. 11 on both axes, twelve ticks each, axes
// in black over the zero lines, which lie on them.
void TestDrawing::emptyFrame()
{
    ScatterProbe w;
    QVERIFY(ShowAt(w, 600, 300));
    const QImage img = w.Picture().toImage();

    const int columns[] = {40, 89, 139, 188, 238, 287, 337, 386, 436, 485, 535, 585};
    const int rows[] = {270, 246, 222, 199, 175, 151, 128, 104, 80, 57, 33, 10};
    for (int c : columns) {
        for (int y = 270; y <= 276; ++y)
            QVERIFY2(Px(img, c, y) == Black, qPrintable(QString("x tick at %1, %2").arg(c).arg(y)));
        QCOMPARE(Px(img, c, 277), White);
        QCOMPARE(Px(img, c - 1, 273), White);
        QCOMPARE(Px(img, c + 1, 273), White);
    }
    for (int r : rows) {
        for (int x = 34; x <= 40; ++x)
            QVERIFY2(Px(img, x, r) == Black, qPrintable(QString("y tick at %1, %2").arg(x).arg(r)));
        QCOMPARE(Px(img, 33, r), White);
        QCOMPARE(Px(img, 36, r - 1), White);
        QCOMPARE(Px(img, 36, r + 1), White);
    }
    // Axis lines: row 270 from column 40 to 585, column 40 from row 10 to 270.
    for (int x = 40; x <= 585; ++x)
        QVERIFY2(Px(img, x, 270) == Black, qPrintable(QString("x axis at %1").arg(x)));
    for (int y = 10; y <= 270; ++y)
        QVERIFY2(Px(img, 40, y) == Black, qPrintable(QString("y axis at %1").arg(y)));
    QCOMPARE(Px(img, 586, 270), White);
    QCOMPARE(Px(img, 40, 9), White);
    // Nothing else inside the plot area, and labels end left of column 33.
    for (int y = 10; y < 270; ++y) {
        for (int x = 41; x <= 585; ++x)
            QVERIFY2(Px(img, x, y) == White, qPrintable(QString("inside at %1, %2").arg(x).arg(y)));
    }
    for (int y = 0; y <= 276; ++y)
        QVERIFY2(Px(img, 33, y) == White, qPrintable(QString("column 33 at %1").arg(y)));
    // Each label leaves ink around its place: under the x ticks, left of the y ticks.
    auto inkNear = [&](int cx, int cy, int halfW, int halfH) {
        for (int y = cy - halfH; y <= cy + halfH; ++y)
            for (int x = cx - halfW; x <= cx + halfW; ++x)
                if (x >= 0 && x < img.width() && y >= 0 && y < img.height() && qGray(Px(img, x, y)) < 128)
                    return true;
        return false;
    };
    for (int c : columns)
        QVERIFY2(inkNear(c, 285, 4, 4), qPrintable(QString("x label at %1").arg(c)));
    for (int r : rows)
        QVERIFY2(inkNear(26, r, 6, 3), qPrintable(QString("y label at %1").arg(r)));
}

// The labels read 0.0 .. 11.0, centred under the x ticks and ending 8
// pixels left of the y axis, centred on their ticks.
void TestDrawing::tickLabels()
{
    ScatterProbe w;
    w.mWidth = 600;
    w.mHeight = 300;
    TextRecorder device;
    {
        QPainter p(&device);
        w.Draw(&p, &w.ScreenStyle());
    }
    QCOMPARE(device.items.size(), 24);
    const int columns[] = {40, 89, 139, 188, 238, 287, 337, 386, 436, 485, 535, 585};
    const int rows[] = {270, 246, 222, 199, 175, 151, 128, 104, 80, 57, 33, 10};
    for (int i = 0; i < 12; ++i) {
        const QString expected = QString::number(i) + ".0";
        const TextRecorder::Item& x = device.items.at(i);
        QCOMPARE(x.text, expected);
        QVERIFY2(qAbs(x.at.x() + x.width / 2 - columns[i]) <= 1.0, qPrintable(expected));
        QVERIFY2(qAbs(x.at.y() - x.ascent + (x.ascent + x.descent) / 2 - 285) <= 1.5, qPrintable(expected));
        const TextRecorder::Item& y = device.items.at(12 + i);
        QCOMPARE(y.text, expected);
        QVERIFY2(qAbs(y.at.x() + y.width - 32) <= 1.0, qPrintable(expected));
        QVERIFY2(qAbs(y.at.y() - y.ascent + (y.ascent + y.descent) / 2 - rows[i]) <= 1.5, qPrintable(expected));
    }
}

// The C library's numbers switched to a comma must not reach the labels.
void TestDrawing::tickLabelsUnderCommaLocale()
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    QVERIFY2(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), "the de_DE.UTF-8 locale is not installed");
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 1.0);
    char label[256];
    FormatNumberC(label, sizeof label, "%.1f", 1.0);

    ScatterProbe w;
    w.mWidth = 600;
    w.mHeight = 300;
    TextRecorder device;
    {
        QPainter p(&device);
        w.Draw(&p, &w.ScreenStyle());
    }
    std::setlocale(LC_NUMERIC, saved.c_str());

    QCOMPARE(QByteArray(plain), QByteArray("1,0")); // the locale is in force
    QCOMPARE(QByteArray(label), QByteArray("1.0"));
    QVERIFY(!device.items.isEmpty());
    for (const TextRecorder::Item& item : device.items)
        QVERIFY2(!item.text.contains(','), qPrintable(item.text));
    QCOMPARE(device.items.at(1).text, QString("1.0"));
}

// Points (-3, -2) and (5, 7) give x -3 .. 6 and y -2 .. 8: x = 0 is at
// column 221 and y = 0 at row 218. Each point is a series of its own, so no
// line crosses the zero lines.
void TestDrawing::zeroLines_data()
{
    QTest::addColumn<bool>("scatter");
    QTest::addColumn<int>("zeroLines"); // -1: the widget's default style
    QTest::addColumn<QColor>("zeroColor"); // invalid: the default
    QTest::addColumn<bool>("xLine");
    QTest::addColumn<bool>("yLine");

    QTest::newRow("scatter default: both") << true << -1 << QColor() << true << true;
    QTest::newRow("plain plot default: none") << false << -1 << QColor() << false << false;
    QTest::newRow("none") << true << 0 << QColor() << false << false;
    QTest::newRow("x only") << true << 1 << QColor() << true << false;
    QTest::newRow("y only") << true << 2 << QColor() << false << true;
    QTest::newRow("plain plot asked for both") << false << 3 << QColor() << true << true;
    QTest::newRow("style colour only for x = 0") << true << 3 << QColor(255, 0, 0) << true << true;
    QTest::newRow("a mode beyond the named ones: none") << true << 4 << QColor() << false << false;
}

void TestDrawing::zeroLines()
{
    QFETCH(bool, scatter);
    QFETCH(int, zeroLines);
    QFETCH(QColor, zeroColor);
    QFETCH(bool, xLine);
    QFETCH(bool, yLine);

    DataWrap a;
    a[0] = -3.0f;
    a[1] = -2.0f;
    DataWrap b;
    b[0] = 5.0f;
    b[1] = 7.0f;
    ScatterProbe sw;
    PlotProbe pw;
    PlotW& w = scatter ? static_cast<PlotW&>(sw) : static_cast<PlotW&>(pw);
    PlotW::DrawStyle& style = scatter ? sw.mScreenStyle : pw.mScreenStyle;
    if (zeroLines >= 0)
        style.mZeroLines = PlotW::ZeroLines(zeroLines);
    if (zeroColor.isValid())
        style.mZeroLineColor = zeroColor;
    w.AddSerie(QPen(QColor(0, 160, 0), 0));
    w.AddData(&a);
    w.AddSerie(QPen(QColor(0, 160, 0), 0));
    w.AddData(&b);
    QVERIFY(ShowAt(w, 600, 300));
    const QImage img = w.Picture().toImage();

    const QRgb xColor = xLine ? (zeroColor.isValid() ? zeroColor.rgb() : ZeroGrey) : White;
    for (int y = 10; y <= 269; ++y) {
        const QRgb expected = (y == 218 && yLine) ? ZeroBlue : xColor;
        QVERIFY2(Px(img, 221, y) == expected,
                 qPrintable(QString("column 221, row %1: ").arg(y) + Name(Px(img, 221, y))));
    }
    QCOMPARE(Px(img, 220, 100), White);
    QCOMPARE(Px(img, 222, 100), White);
    for (int x = 41; x <= 585; ++x) {
        const QRgb expected = yLine ? ZeroBlue : (x == 221 ? xColor : White);
        QVERIFY2(Px(img, x, 218) == expected,
                 qPrintable(QString("row 218, column %1: ").arg(x) + Name(Px(img, x, 218))));
    }
    QCOMPARE(Px(img, 300, 217), White);
    QCOMPARE(Px(img, 300, 219), White);
    // The axes lie over the lines' ends.
    QCOMPARE(Px(img, 40, 218), Black);
    QCOMPARE(Px(img, 221, 270), Black);
}

// Each point a 4 x 4 outline whose corner lies 2 pixels left of and above
// its pixel, hollow; consecutive points of one series joined in its pen,
// series not joined to each other; an empty series in the middle does not
// stop the ones after it.
void TestDrawing::markersAndLines()
{
    const QRgb green = qRgb(0, 160, 0);
    const QRgb red = qRgb(200, 0, 0);
    std::deque<DataWrap> pts(4);
    auto set = [&](int i, float x, float y) {
        pts[i][0] = x;
        pts[i][1] = y;
        return &pts[i];
    };
    ScatterProbe w;
    w.AddSerie(QPen(QColor(green), 0));
    w.AddData(set(0, 1.0f, 5.0f));
    w.AddData(set(1, 9.0f, 5.0f)); // horizontal line
    w.AddData(set(2, 9.0f, 1.0f)); // vertical line
    w.AddSerie(QPen(QColor(red), 0)); // stays empty
    w.AddSerie(QPen(QColor(red), 0));
    w.AddData(set(3, 2.0f, 9.0f)); // alone: a marker and no line
    w.SetXRange(0.0f, 10.0f);
    w.SetYRange(0.0f, 10.0f);
    QVERIFY(ShowAt(w, 600, 300));
    const QImage img = w.Picture().toImage();

    // Every marker has its left and top sides at the mapped position.
    for (int i : {0, 2, 3}) {
        const int px = w.XToPixel(pts[i][0]);
        const int py = w.YToPixel(pts[i][1]);
        const QRgb color = i == 3 ? red : green;
        const QString where = QString("marker %1 at %2, %3").arg(i).arg(px).arg(py);
        QVERIFY2(Px(img, px - 2, py - 1) == color && Px(img, px - 1, py - 2) == color, qPrintable(where));
        QVERIFY2(Px(img, px - 3, py) == White && Px(img, px - 3, py - 1) == White, qPrintable(where));
    }
    // The lone marker, whole: an outline of columns px - 2 .. px + 1 and
    // rows py - 2 .. py + 1, hollow, nothing around it.
    {
        const int px = w.XToPixel(2.0f);
        const int py = w.YToPixel(9.0f);
        bool ring = true;
        for (int d = -1; d <= 0; ++d) {
            ring = ring && Px(img, px - 2, py + d) == red && Px(img, px + 1, py + d) == red;
            ring = ring && Px(img, px + d, py - 2) == red && Px(img, px + d, py + 1) == red;
        }
        bool hollow = true;
        for (int y = py - 1; y <= py; ++y)
            for (int x = px - 1; x <= px; ++x)
                hollow = hollow && Px(img, x, y) == White;
        bool alone = true;
        for (int d = -3; d <= 2; ++d) {
            alone = alone && Px(img, px + 2, py + d) == White && Px(img, px + d, py + 2) == White;
            alone = alone && Px(img, px - 3, py + d) == White && Px(img, px + d, py - 3) == White;
        }
        QVERIFY(hollow);
        QVERIFY(ring && alone);
    }
    const int x0 = w.XToPixel(1.0f);
    const int x1 = w.XToPixel(9.0f);
    const int y5 = w.YToPixel(5.0f);
    const int y1 = w.YToPixel(1.0f);
    for (int x = x0 + 3; x <= x1 - 3; ++x) {
        QVERIFY2(Px(img, x, y5) == green, qPrintable(QString("horizontal line at %1").arg(x)));
        QCOMPARE(Px(img, x, y5 - 1), White);
        QCOMPARE(Px(img, x, y5 + 1), White);
    }
    for (int y = y5 + 3; y <= y1 - 3; ++y)
        QVERIFY2(Px(img, x1, y) == green, qPrintable(QString("vertical line at %1").arg(y)));
    // The last point of the green series is not joined to the red one.
    const int rx = w.XToPixel(2.0f);
    const int ry = w.YToPixel(9.0f);
    QCOMPARE(Px(img, (rx + 3 * x1) / 4, (ry + 3 * y1) / 4), White);
    QCOMPARE(Px(img, rx + 4, ry), White);
}

// A fixed range with points beyond it on all sides: the lines are cut at
// the inside of the axes, columns 41 .. 584 and rows 10 .. 269.
void TestDrawing::seriesClippedToPlotArea()
{
    const QRgb green = qRgb(0, 160, 0);
    std::deque<DataWrap> pts(4);
    const float xy[4][2] = {{-5.0f, 5.0f}, {15.0f, 5.0f}, {5.0f, -5.0f}, {5.0f, 15.0f}};
    ScatterProbe w;
    w.AddSerie(QPen(QColor(green), 0));
    for (int i = 0; i < 4; ++i) {
        pts[i][0] = xy[i][0];
        pts[i][1] = xy[i][1];
        w.AddData(&pts[i]);
    }
    w.SetXRange(0.0f, 10.0f);
    w.SetYRange(0.0f, 10.0f);
    QVERIFY(ShowAt(w, 600, 300));
    const QImage img = w.Picture().toImage();

    int inside = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 600; ++x) {
            if (Px(img, x, y) != green)
                continue;
            QVERIFY2(x >= 41 && x <= 584 && y >= 10 && y <= 269,
                     qPrintable(QString("series pixel at %1, %2").arg(x).arg(y)));
            ++inside;
        }
    }
    // The horizontal line runs from edge to edge, the vertical one too.
    const int row = w.YToPixel(5.0f);
    const int col = w.XToPixel(5.0f);
    QCOMPARE(Px(img, 41, row), green);
    QCOMPARE(Px(img, 584, row), green);
    QCOMPARE(Px(img, col, 10), green);
    QCOMPARE(Px(img, col, 269), green);
    QVERIFY(inside > 544 + 259);
}

// On paper every series is black and no zero line is drawn.
void TestDrawing::printStyle()
{
    DataWrap a;
    a[0] = -3.0f;
    a[1] = -2.0f;
    DataWrap b;
    b[0] = 5.0f;
    b[1] = 7.0f;
    ScatterProbe w;
    w.AddSerie(QPen(QColor(0, 160, 0), 0));
    w.AddData(&a);
    w.AddData(&b);
    w.mWidth = 600;
    w.mHeight = 300;
    QImage img(600, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        w.Draw(&p, &w.PrintStyle());
    }
    int black = 0;
    for (int y = 10; y < 270; ++y) {
        for (int x = 41; x <= 585; ++x) {
            const QRgb c = Px(img, x, y);
            QVERIFY2(c == White || c == Black, qPrintable(QString("%1, %2: ").arg(x).arg(y) + Name(c)));
            black += c == Black;
        }
    }
    QVERIFY(black > 200); // the line from corner to corner
    QCOMPARE(Px(img, 221, 100), White);
}

// The picture is drawn only when out of date or when the size changed;
// otherwise the paint event only shows it.
void TestDrawing::repaintRules()
{
    DataWrap a;
    a[0] = 1.0f;
    a[1] = 2.0f;
    ScatterProbe w;
    w.AddSerie(QPen(Qt::red, 0));
    w.AddData(&a);

    // Before the first paint event a drawing is laid out for no size yet,
    // in a picture of the widget's size.
    w.resize(300, 200);
    w.Refresh(true);
    QCOMPARE(w.draws, 1);
    QCOMPARE(w.DrawWidth(), -1);
    QCOMPARE(w.Picture().size(), QSize(300, 200));

    QVERIFY(ShowAt(w, 600, 300));
    QCOMPARE(w.DrawWidth(), 600);
    QCOMPARE(w.DrawHeight(), 300);
    const int afterShow = w.draws;
    QVERIFY(afterShow >= 2);
    qint64 key = w.Picture().cacheKey();

    w.repaint();
    QCOMPARE(w.draws, afterShow);
    QCOMPARE(w.Picture().cacheKey(), key);
    w.Refresh();
    QCOMPARE(w.draws, afterShow);
    QCOMPARE(w.Picture().cacheKey(), key);

    w.Refresh(true);
    QCOMPARE(w.draws, afterShow + 1);
    QVERIFY(w.Picture().cacheKey() != key);
    QVERIFY(!w.IsDirty());

    // A change marks the picture; Refresh() then draws it once.
    DataWrap b;
    b[0] = 3.0f;
    b[1] = 4.0f;
    w.AddData(&b);
    QVERIFY(w.IsDirty());
    w.Refresh();
    QCOMPARE(w.draws, afterShow + 2);
    QVERIFY(!w.IsDirty());
    QVERIFY(w.XAxis().mMax >= 3.0f);
}

// A new background colour fills the whole picture at once.
void TestDrawing::backgroundColor()
{
    ScatterProbe w;
    QVERIFY(ShowAt(w, 600, 300));
    const int before = w.draws;
    const QColor teal(0, 128, 128);
    w.SetBackgroundColor(teal);
    QCOMPARE(w.draws, before + 1);
    const QImage img = w.Picture().toImage();
    QCOMPARE(Px(img, 0, 0), teal.rgb());
    QCOMPARE(Px(img, 300, 150), teal.rgb());
    QCOMPARE(Px(img, 599, 299), teal.rgb());
    QCOMPARE(Px(img, 300, 270), Black);
    QCOMPARE(w.backgroundColor(), teal);
    // The widget shows that picture.
    QCOMPARE(w.grab().toImage().convertToFormat(QImage::Format_RGB32),
             img.convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
