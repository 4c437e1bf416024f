// The picture: frame, tick labels, zero lines, series, clipping, and the
// rules for when the picture is redrawn.
#include "data/numtext.h"
#include "plot/scatterplotw.h"

#include <QFile>
#include <QPaintEngine>
#include <QtEndian>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextItem>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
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

// The pixels of a colour, row by row.
QList<QPoint> PixelsOf(const QImage& img, QRgb c)
{
    QList<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Px(img, x, y) == c)
                out.append(QPoint(x, y));
    return out;
}

// The page descriptions of a PDF file: its streams, inflated where they are
// compressed.
QByteArray PdfContent(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pdf = f.readAll();
    QByteArray out;
    static const QRegularExpression start(QStringLiteral("(?<!end)stream\\r?\\n"));
    QRegularExpressionMatchIterator it = start.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int from = int(m.capturedEnd());
        const int to = pdf.indexOf("endstream", from);
        const QByteArray data = pdf.mid(from, to - from);
        const int dictionary = pdf.lastIndexOf(" obj", int(m.capturedStart()));
        if (pdf.mid(dictionary, int(m.capturedStart()) - dictionary).contains("/FlateDecode")) {
            // qUncompress wants the size ahead of the zlib data; a guess will do.
            QByteArray sized(4, '\0');
            qToBigEndian<quint32>(quint32(data.size() * 8 + 1024), sized.data());
            out += qUncompress(sized + data);
        } else {
            out += data;
        }
        out += '\n';
    }
    return out;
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
    void markerShape_data();
    void markerShape();
    void linesKeepTheirDirection_data();
    void linesKeepTheirDirection();
    void noMarkerWithoutPosition();
    void pointsShortOfValues();
    void printStyle();
    void printedSeriesAreHairlines();
    void repaintRules();
    void backgroundColor();
    void translucentBackground();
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

// A marker is the round outline in its 4 x 4 box: the middle two pixels of
// each side, corners and centre left out. So on the batched path, on the
// one-call-per-point path (pens the batching leaves alone) and in the saved
// picture.
void TestDrawing::markerShape_data()
{
    QTest::addColumn<QPen>("pen");
    QTest::newRow("plain pen") << QPen(Qt::red, 0);
    QTest::newRow("width 1") << QPen(Qt::red, 1);
    QTest::newRow("dashed") << QPen(QBrush(Qt::red), 0, Qt::DashLine);
    QTest::newRow("flat cap") << QPen(QBrush(Qt::red), 0, Qt::SolidLine, Qt::FlatCap);
}

void TestDrawing::markerShape()
{
    QFETCH(QPen, pen);
    DataWrap a;
    a[0] = 5.0f;
    a[1] = 5.0f;
    ScatterProbe w;
    w.AddSerie(pen);
    w.AddData(&a);
    w.SetXRange(0.0f, 10.0f);
    w.SetYRange(0.0f, 10.0f);
    QVERIFY(ShowAt(w, 600, 300));
    const int px = w.XToPixel(5.0f);
    const int py = w.YToPixel(5.0f);
    const QList<QPoint> ring = {{px - 1, py - 2}, {px, py - 2}, {px - 2, py - 1}, {px + 1, py - 1},
                                {px - 2, py},     {px + 1, py}, {px - 1, py + 1}, {px, py + 1}};
    const QRgb red = qRgb(255, 0, 0);
    QCOMPARE(PixelsOf(w.Picture().toImage(), red), ring);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("marker.ppm"));
    w.SaveAs(file.toLocal8Bit().constData());
    QCOMPARE(PixelsOf(QImage(file), red), ring);
}

// A line towards a point far outside fixed ranges leaves the plot where the
// true line does: from (5, 5) towards (30300000, 21000000) on 0 .. 11, through
// the right edge at y = 9.16, not the top edge.
void TestDrawing::linesKeepTheirDirection_data()
{
    QTest::addColumn<QPen>("pen");
    QTest::newRow("batched") << QPen(Qt::red, 0);
    QTest::newRow("one call per point") << QPen(QBrush(Qt::red), 0, Qt::SolidLine, Qt::FlatCap);
}

void TestDrawing::linesKeepTheirDirection()
{
    QFETCH(QPen, pen);
    std::deque<DataWrap> pts(2);
    pts[0][0] = 5.0f;
    pts[0][1] = 5.0f;
    pts[1][0] = 30300000.0f;
    pts[1][1] = 21000000.0f;
    ScatterProbe w;
    w.AddSerie(pen);
    w.AddData(&pts[0]);
    w.AddData(&pts[1]);
    w.SetXRange(0.0f, 10.0f);
    w.SetYRange(0.0f, 10.0f);
    w.Changed();
    QVERIFY(ShowAt(w, 600, 300));
    QCOMPARE(w.XAxis().mMax, 11.0f);
    QCOMPARE(w.YAxis().mMax, 11.0f);

    // The true line in pixels, from the pixel of (5, 5).
    const auto column = [](double x) { return 40.0 + x / 11.0 * 545.0; };
    const auto row = [](double y) { return 270.0 - y / 11.0 * 260.0; };
    const double x0 = w.XToPixel(5.0f);
    const double y0 = w.YToPixel(5.0f);
    const double dx = column(30300000.0) - column(5.0);
    const double dy = row(21000000.0) - row(5.0);
    const double length = std::hypot(dx, dy);
    int onLine = 0;
    for (const QPoint& p : PixelsOf(w.Picture().toImage(), qRgb(255, 0, 0))) {
        if (std::abs(p.x() - x0) <= 2 && std::abs(p.y() - y0) <= 2)
            continue; // the marker
        const double off = std::abs((p.x() - x0) * dy - (p.y() - y0) * dx) / length;
        QVERIFY2(off <= 1.0, qPrintable(QString("pixel %1, %2 lies %3 off the line").arg(p.x()).arg(p.y()).arg(off)));
        ++onLine;
    }
    QVERIFY(onLine > 290);
    // It reaches the last column of the plot area at y = 9.16.
    const double exit = row(5.0 + (11.0 - 5.0) * (21000000.0 - 5.0) / (30300000.0 - 5.0));
    bool atEdge = false;
    for (int y = int(exit) - 1; y <= int(exit) + 2; ++y)
        atEdge = atEdge || Px(w.Picture().toImage(), 584, y) == qRgb(255, 0, 0);
    QVERIFY2(atEdge, qPrintable(QString("no line at column 584 near row %1").arg(exit)));
}

// A value that is not a number or infinite has no pixel: no marker, and no
// line to or from it, so the series is broken there.
void TestDrawing::noMarkerWithoutPosition()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float xy[][2] = {{1, 1}, {nan, 2}, {3, 3}, {4, inf}, {5, 5}, {-inf, 6}};
    std::deque<DataWrap> pts(6);
    for (const QPen& pen : {QPen(Qt::red, 0), QPen(QBrush(Qt::red), 0, Qt::DotLine)}) {
        ScatterProbe w;
        w.AddSerie(pen);
        for (int i = 0; i < 6; ++i) {
            pts[i][0] = xy[i][0];
            pts[i][1] = xy[i][1];
            w.AddData(&pts[i]);
        }
        w.SetXRange(0.0f, 10.0f);
        w.SetYRange(0.0f, 10.0f);
        w.Changed();
        QVERIFY(ShowAt(w, 600, 300));
        // Three markers of 8 pixels, nothing else.
        QCOMPARE(PixelsOf(w.Picture().toImage(), qRgb(255, 0, 0)).size(), 24);
    }
}

// A point short of values is drawn with zeros for the missing ones, and
// holds them afterwards.
void TestDrawing::pointsShortOfValues()
{
    std::deque<DataWrap> pts(3);
    pts[1][0] = 4.0f; // only x
    pts[2][0] = 8.0f;
    pts[2][1] = 6.0f;
    ScatterProbe w;
    w.AddSerie(QPen(Qt::red, 0));
    for (DataWrap& p : pts)
        w.AddData(&p);
    w.SetXRange(-1.0f, 10.0f);
    w.SetYRange(-1.0f, 10.0f);
    w.Changed();
    QVERIFY(ShowAt(w, 600, 300));
    QCOMPARE(pts[0].Size(), 2);
    QCOMPARE(pts[1].Size(), 2);
    const QImage img = w.Picture().toImage();
    for (const QPointF at : {QPointF(0, 0), QPointF(4, 0)}) {
        const int px = w.XToPixel(float(at.x()));
        const int py = w.YToPixel(float(at.y()));
        QVERIFY(Px(img, px - 2, py - 1) == qRgb(255, 0, 0) && Px(img, px + 1, py) == qRgb(255, 0, 0));
    }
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

// On paper the series are stroked as thin as the axes (a line width of 0,
// the thinnest the printer has), whatever the series' own pen, and a marker
// is a true ellipse in the 4 x 4 box about its point.
void TestDrawing::printedSeriesAreHairlines()
{
    std::deque<DataWrap> pts(3);
    const float xy[3][2] = {{1, 1}, {5, 7}, {9, 3}};
    ScatterProbe w;
    w.AddSerie(QPen(QColor(0, 160, 0), 3));
    for (int i = 0; i < 3; ++i) {
        pts[i][0] = xy[i][0];
        pts[i][1] = xy[i][1];
        w.AddData(&pts[i]);
    }
    QVERIFY(ShowAt(w, 600, 300));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plot.pdf"));
    {
        QPdfWriter pdf(file);
        QPainter p(&pdf);
        w.Draw(&p, &w.PrintStyle());
    }
    const QString content = QString::fromLatin1(PdfContent(file));
    QVERIFY(content.contains(QLatin1String(" l\n")));

    QStringList widths;
    static const QRegularExpression width(QStringLiteral("(\\S+) w\\b"));
    for (QRegularExpressionMatchIterator it = width.globalMatch(content); it.hasNext();)
        widths << it.next().captured(1);
    widths.removeDuplicates();
    QCOMPARE(widths, QStringList{QStringLiteral("0")});

    // Each marker: a closed path of four curves whose extent is the box.
    static const QRegularExpression ellipse(
        QStringLiteral("(\\S+) (\\S+) m\\n((?:\\S+ \\S+ \\S+ \\S+ \\S+ \\S+ c\\n){4})h"));
    QList<QRectF> boxes;
    for (QRegularExpressionMatchIterator it = ellipse.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringList numbers = (m.captured(1) + ' ' + m.captured(2) + ' ' + m.captured(3))
                                        .split(QRegularExpression(QStringLiteral("[\\sc]+")),
                                               Qt::SkipEmptyParts);
        QRectF box;
        for (int i = 0; i + 1 < numbers.size(); i += 2)
            box |= QRectF(numbers[i].toDouble(), numbers[i + 1].toDouble(), 1e-9, 1e-9);
        boxes << box;
    }
    QCOMPARE(boxes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QPointF at(w.XToPixel(xy[i][0]), w.YToPixel(xy[i][1]));
        const QRectF box = boxes[i];
        QVERIFY2(std::abs(box.left() - (at.x() - 2)) < 1e-3 && std::abs(box.top() - (at.y() - 2)) < 1e-3
                     && std::abs(box.width() - 4) < 1e-3 && std::abs(box.height() - 4) < 1e-3,
                 qPrintable(QString("marker %1").arg(i)));
    }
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

// A translucent background is copied to the window as it is, not blended
// over what the window showed before: redrawing leaves the window as it was.
void TestDrawing::translucentBackground()
{
    ScatterProbe w;
    QVERIFY(ShowAt(w, 600, 300));
    w.SetBackgroundColor(QColor(0, 0, 255, 100));
    QScreen* screen = w.screen();
    const QRgb first = screen->grabWindow(w.winId()).toImage().pixel(300, 150);
    for (int i = 0; i < 3; ++i) {
        w.Refresh(true);
        QCOMPARE(screen->grabWindow(w.winId()).toImage().pixel(300, 150), first);
    }
    // The window shows the picture's own (premultiplied) pixel, as it is.
    const QImage picture = w.Picture().toImage();
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(first, Px(picture, 300, 150));
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
