// Help, saving the picture as PPM, and printing it to a PDF file, with Qt's
// own file and print dialogs driven from the test.
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Three points on both sides of zero, so that the screen shows both zero lines.
struct Points {
    DataWrap p[3];
    Points()
    {
        const float xy[3][2] = {{-4.0f, -3.0f}, {-1.0f, 2.0f}, {3.0f, 4.0f}};
        for (int i = 0; i < 3; ++i) {
            p[i][0] = xy[i][0];
            p[i][1] = xy[i][1];
        }
    }
    void AddTo(PlotW& w)
    {
        w.AddSerie(QPen(Qt::red, 0));
        for (DataWrap& point : p)
            w.AddData(&point);
    }
};

void ShowDrawn(PlotW& w, QSize size = QSize(600, 300))
{
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(QSize(w.DrawWidth(), w.DrawHeight()), size);
    QTRY_VERIFY(!w.IsDirty());
}

// A picture as a raw PPM file holds it: P6, "W H", 255, then RGB rows.
QByteArray PpmOf(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    QByteArray ppm = "P6\n" + QByteArray::number(image.width()) + ' '
        + QByteArray::number(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        ppm.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return ppm;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum class Close { Accept, Reject };

// Runs action; the first modal dialog that comes up meanwhile is handed to
// drive (which fills it in), then accepted or rejected. A dialog that stays
// up for seconds, or a second one, is rejected so that a fault cannot hang
// the test. Returns the dialog's class name, marked when a dialog had to be
// closed that way.
QString WithDialog(const std::function<void()>& action,
                   const std::function<void(QDialog*)>& drive, Close close)
{
    QString seen;
    QPointer<QDialog> driven;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (seen.isEmpty()) {
            seen = QString::fromLatin1(dialog->metaObject()->className());
            driven = dialog;
            drive(dialog);
            if (close == Close::Accept)
                dialog->accept();
            else
                dialog->reject();
        } else if (dialog != driven || ++ticks > 250) {
            seen += QStringLiteral(" (left open)");
            dialog->reject();
        }
    });
    timer.start();
    action();
    return seen;
}

void NoInput(QDialog*) {}

// Types path into a file dialog's name field, as a user does: with the
// dialog active and the field focused, so that the dialog drops again the
// folders it selects on the way (a selection would win over the typed name).
void TypeFileName(QDialog* dialog, const QString& path)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(edit, "the file dialog has its name field");
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    QTest::keyClicks(edit, path);
}

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Makes path the current folder for as long as it lives.
struct CurrentDir {
    explicit CurrentDir(const QString& path) : old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDir() { QDir::setCurrent(old); }
    QString old;
};

bool IsDark(QRgb c)
{
    return qGray(c) < 100;
}

} // namespace

class TestOutput : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void saveThroughDialog();
    void saveCancelled();
    void saveNameWithoutExtension();
    void saveRefreshesButSaveAsDoesNot();
    void saveToUnwritablePath();
    void fitToPage_data();
    void fitToPage();
    void print_data();
    void print();
    void printCancelled();
    void printJobThatCannotStart();
};

void TestOutput::help()
{
    ScatterPlotW w;
    const std::string out = CaptureStdout([&] {
        w.Help();
        w.Help();
        w.Help();
    });
    QCOMPARE(out, std::string("Help slot selected\nHelp slot selected\nHelp slot selected\n"));
}

void TestOutput::saveThroughDialog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.ppm"));
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    QStringList filters;
    QWidget* parent = nullptr;
    std::string out, err;
    const QString seen = WithDialog(
        [&] {
            out = CaptureStdout([&] { err = CaptureStderr([&] { w.Save(); }); });
        },
        [&](QDialog* d) {
            if (auto* fd = qobject_cast<QFileDialog*>(d)) {
                filters = fd->nameFilters();
                parent = fd->parentWidget();
            }
            TypeFileName(d, path);
        },
        Close::Accept);
    QCOMPARE(seen, QStringLiteral("QFileDialog"));
    QCOMPARE(filters, QStringList{"*.ppm"});
    QCOMPARE(parent, &w);
    QCOMPARE(out + err, std::string());

    // The file holds what the widget shows, at the widget's size.
    const QByteArray saved = ReadAll(path);
    QVERIFY(saved.startsWith("P6\n600 300\n255\n"));
    QCOMPARE(saved.size(), qsizetype(15 + 600 * 300 * 3));
    QVERIFY(saved == PpmOf(w.grab()));
    QVERIFY(saved == PpmOf(w.Picture()));
}

void TestOutput::saveCancelled()
{
    QTemporaryDir dir;
    CurrentDir cd(dir.path());
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Save(); }); }); },
        NoInput, Close::Reject);
    QCOMPARE(seen, QStringLiteral("QFileDialog"));
    QCOMPARE(out + err, std::string());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestOutput::saveNameWithoutExtension()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    const QString seen = WithDialog(
        [&] { w.Save(); },
        [&](QDialog* d) { TypeFileName(d, dir.filePath(QStringLiteral("picture"))); }, Close::Accept);
    QCOMPARE(seen, QStringLiteral("QFileDialog"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"picture"});
    QVERIFY(ReadAll(dir.filePath(QStringLiteral("picture"))) == PpmOf(w.Picture()));
}

// SaveAs writes the picture as it is, without a dialog and without redrawing;
// Save brings a picture that is out of date up to date first.
void TestOutput::saveRefreshesButSaveAsDoesNot()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);
    const QByteArray before = PpmOf(w.Picture());

    DataWrap far;
    far[0] = 50.0f;
    far[1] = 50.0f;
    w.AddData(&far);
    QVERIFY(w.IsDirty());

    const QString old = dir.filePath(QStringLiteral("old.ppm"));
    const QString seen = WithDialog([&] { w.SaveAs(old.toLocal8Bit().constData()); },
                                    NoInput, Close::Reject);
    QCOMPARE(seen, QString());
    QVERIFY(ReadAll(old) == before);
    QVERIFY(w.IsDirty());

    const QString fresh = dir.filePath(QStringLiteral("new.ppm"));
    QCOMPARE(WithDialog([&] { w.Save(); }, [&](QDialog* d) { TypeFileName(d, fresh); }, Close::Accept),
             QStringLiteral("QFileDialog"));
    QVERIFY(!w.IsDirty());
    const QByteArray after = ReadAll(fresh);
    QVERIFY(after == PpmOf(w.Picture()));
    QVERIFY(after == PpmOf(w.grab()));
    QVERIFY(after != before);
}

// A save that fails keeps everything as it was, says so in one line, and
// the widget goes on working.
void TestOutput::saveToUnwritablePath()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    for (const QString& path : {dir.filePath(QStringLiteral("missing/plot.ppm")), dir.path()}) {
        const std::string err = CaptureStderr([&] { w.SaveAs(path.toLocal8Bit().constData()); });
        QCOMPARE(QString::fromStdString(err),
                 QStringLiteral("PlotW::SaveAs, could not write the picture to %1\n").arg(path));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    const QString good = dir.filePath(QStringLiteral("plot.ppm"));
    w.SaveAs(good.toLocal8Bit().constData());
    QVERIFY(ReadAll(good) == PpmOf(w.Picture()));
}

void TestOutput::fitToPage_data()
{
    QTest::addColumn<QSize>("drawing");
    QTest::addColumn<QSize>("printed");
    // On a page 500 wide and 700 high.
    QTest::newRow("too wide") << QSize(600, 300) << QSize(500, 250);
    QTest::newRow("too wide, height fits") << QSize(800, 600) << QSize(500, 375);
    QTest::newRow("too tall, 311.1 truncated") << QSize(400, 900) << QSize(311, 700);
    QTest::newRow("both, height decides") << QSize(1000, 1500) << QSize(466, 700);
    QTest::newRow("one pixel too wide") << QSize(501, 700) << QSize(500, 698);
    QTest::newRow("fits") << QSize(450, 650) << QSize(450, 650);
    QTest::newRow("exactly the page") << QSize(500, 700) << QSize(500, 700);
    QTest::newRow("no width, fits") << QSize(0, 300) << QSize(0, 300);
    QTest::newRow("no width, too tall") << QSize(0, 900) << QSize(0, 700);
    QTest::newRow("no height, too wide") << QSize(900, 0) << QSize(500, 0);
}

void TestOutput::fitToPage()
{
    QFETCH(QSize, drawing);
    QFETCH(QSize, printed);
    QCOMPARE(PlotW::FitToPage(drawing, QSize(500, 700)), printed);
}

void TestOutput::print_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fitted");
    QTest::newRow("fits the page") << QSize(600, 300) << false;
    QTest::newRow("wider than the page") << QSize(1200, 300) << true;
}

// Printed through Qt's print dialog into a PDF: one Letter page with the
// plot in the print style: black axes and series, no zero lines, no colour.
void TestOutput::print()
{
    QFETCH(QSize, size);
    QFETCH(bool, fitted);
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QVERIFY2(!pdfinfo.isEmpty() && !pdftoppm.isEmpty(),
             "pdfinfo and pdftoppm (poppler-utils) are needed; scripts/setup.sh installs them");

    QTemporaryDir dir;
    CurrentDir cd(dir.path());
    const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w, size);
    // The screen shows the y = 0 line in blue; paper must not.
    {
        const QImage screen = w.Picture().toImage();
        bool blue = false;
        for (int d = -1; d <= 1; ++d)
            blue |= screen.pixelColor(w.XToPixel(2.0f), w.YToPixel(0.0f) + d) == QColor(0, 0, 200);
        QVERIFY(blue);
    }

    QString offered;
    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Print(); }); }); },
        [&](QDialog* d) {
            // The file name field offers vexilo.pdf in the current folder.
            for (QLineEdit* edit : d->findChildren<QLineEdit*>()) {
                if (edit->isVisible() && edit->text().endsWith(QLatin1String(".pdf"))) {
                    offered = edit->text();
                    edit->setText(pdf);
                }
            }
        },
        Close::Accept);
    QCOMPARE(seen, QStringLiteral("QPrintDialog"));
    QCOMPARE(offered, QDir(dir.path()).absoluteFilePath(QStringLiteral("vexilo.pdf")));
    QCOMPARE(out + err, std::string());
    QVERIFY(!w.IsDirty());

    // The page's printable area in the printer's units, as Print() sees it.
    QPrinter probe;
    probe.setOutputFormat(QPrinter::PdfFormat);
    probe.setPageSize(QPageSize(QPageSize::Letter));
    const QRect area = probe.pageLayout().paintRectPixels(probe.resolution());
    const QSize expected = PlotW::FitToPage(size, area.size());
    QCOMPARE(expected != size, fitted);
    QCOMPARE(QSize(w.DrawWidth(), w.DrawHeight()), expected);

    const QString info = Run(pdfinfo, {pdf});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages: +1$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("(letter)")), qPrintable(info));

    // Rendered without smoothing at the printer's resolution, one unit of the
    // drawing is one pixel, shifted by the page margins.
    Run(pdftoppm, {"-r", QString::number(probe.resolution()), "-aa", "no", "-aaVector", "no",
                   "-singlefile", pdf, dir.filePath(QStringLiteral("page"))});
    const QImage page(dir.filePath(QStringLiteral("page.ppm")));
    QVERIFY(!page.isNull());
    const QPoint o = area.topLeft();

    int coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            coloured += qRed(c) != qGreen(c) || qGreen(c) != qBlue(c);
        }
    QCOMPARE(coloured, 0);

    // A dark run along a row (or column) from a to b, within a pixel of where
    // the drawing puts it.
    auto darkFraction = [&](bool row, int at, int a, int b) {
        int best = 0;
        for (int d = -1; d <= 1; ++d) {
            int dark = 0;
            for (int i = a; i <= b; ++i)
                dark += IsDark(row ? page.pixel(o.x() + i, o.y() + at + d)
                                   : page.pixel(o.x() + at + d, o.y() + i));
            best = qMax(best, dark);
        }
        return double(best) / (b - a + 1);
    };
    const int W = w.DrawWidth();
    const int H = w.DrawHeight();
    const int A = H - 30;
    QVERIFY2(darkFraction(true, A, 40, W - 15) > 0.95, "the x axis");
    QVERIFY2(darkFraction(false, 40, 10, A) > 0.95, "the y axis");
    // Where the zero lines stand on the screen, the page is blank but for
    // the series crossing them.
    QVERIFY2(darkFraction(true, w.YToPixel(0.0f), 45, W - 20) < 0.1, "no y = 0 line");
    QVERIFY2(darkFraction(false, w.XToPixel(0.0f), 15, A - 5) < 0.1, "no x = 0 line");
    // Every point's marker is printed, in black.
    for (DataWrap& p : points.p) {
        const QPoint at = o + QPoint(w.XToPixel(p[0]), w.YToPixel(p[1]));
        int dark = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                dark += IsDark(page.pixel(at + QPoint(dx, dy)));
        QVERIFY2(dark >= 6, qPrintable(QStringLiteral("marker at %1, %2").arg(at.x()).arg(at.y())));
    }
}

void TestOutput::printCancelled()
{
    QTemporaryDir dir;
    CurrentDir cd(dir.path());
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);
    // Dirty before printing: the screen is brought up to date whatever comes
    // of the printing.
    DataWrap far;
    far[0] = 50.0f;
    far[1] = 50.0f;
    w.AddData(&far);
    const qint64 before = w.Picture().cacheKey();

    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Print(); }); }); },
        NoInput, Close::Reject);
    QCOMPARE(seen, QStringLiteral("QPrintDialog"));
    QCOMPARE(out + err, std::string());
    QVERIFY(!w.IsDirty());
    QVERIFY(w.Picture().cacheKey() != before);
    QCOMPARE(QSize(w.DrawWidth(), w.DrawHeight()), QSize(600, 300));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The folder of the chosen file disappears between the dialog and the job.
void TestOutput::printJobThatCannotStart()
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Print(); }); }); },
        [&](QDialog* d) {
            for (QLineEdit* edit : d->findChildren<QLineEdit*>()) {
                if (edit->isVisible() && edit->text().endsWith(QLatin1String(".pdf")))
                    edit->setText(gone + QStringLiteral("/plot.pdf"));
            }
            QObject::connect(d, &QDialog::accepted, [gone] { QDir(gone).removeRecursively(); });
        },
        Close::Accept);
    QCOMPARE(seen, QStringLiteral("QPrintDialog"));
    QCOMPARE(out, std::string());
    QCOMPARE(err, std::string("PlotW::Print, could not start the print job\n"));
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(!w.IsDirty());
    QCOMPARE(QSize(w.DrawWidth(), w.DrawHeight()), QSize(600, 300));
}

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
