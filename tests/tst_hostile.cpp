// Hostile data files through the viewer's reader, each between two good
// files, into one scatter plot that then draws its picture offscreen.
#include "app/datafile.h"
#include "plot/scatterplotw.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A data-driven test: initTestCase writes the generated files into mDir once, then each row of
// hostileFileBetweenGoodOnes_data runs hostileFileBetweenGoodOnes with its own plot.
class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileFileBetweenGoodOnes_data();
    void hostileFileBetweenGoodOnes();

private:
    // Fixture("") gives the hostile fixtures directory itself, which the "directory" row reads as
    // a file.
    QString Fixture(const char* name) const;

    // Holds the generated files for the whole run; QTemporaryDir deletes it by default when the
    // test object is destroyed.
    QTemporaryDir mDir;
};

QString TestHostile::Fixture(const char* name) const
{
    return QStringLiteral(VEXILO_SOURCE_DIR "/tests/fixtures/hostile/") + QLatin1String(name);
}

void TestHostile::initTestCase()
{
    QVERIFY(mDir.isValid());
    const std::string dir = mDir.path().toStdString();
    {
        // Labels of 4095 characters are the longest allowed; one more ends the file.
        std::ofstream f(dir + "/long_label.dat");
        // Records 1 and 2 are read, giving 2 points; record 3's label is one character over the
        // limit, so the expected message names record 3.
        f << "a 1 2\n" << std::string(4095, 'L') << " 3 4\n" << std::string(4096, 'M') << " 5 6\n";
    }
    {
        // A million records on one line.
        std::ofstream f(dir + "/million.dat");
        // Each record is label p, x = i and y = i % 7; for example, i = 10 writes "p 10 3 ".
        for (int i = 0; i < 1000000; ++i)
            f << 'p' << ' ' << i << ' ' << i % 7 << ' ';
        f << '\n';
    }
    {
        std::ofstream f(dir + "/unreadable.dat");
        f << "a 1 2\n";
    }
    // Mode 0 makes opening fail for any user but root, which is why the test skips this row when
    // run as root.
    QVERIFY(chmod((dir + "/unreadable.dat").c_str(), 0) == 0);
}

void TestHostile::hostileFileBetweenGoodOnes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("points");     // -1: any number
    QTest::addColumn<QString>("message"); // expected on err; empty: nothing at all, "*": anything

    // The text after "record N " is checked at the start of the error output, after "vexilo:
    // <path>: ", and the output must be a single line.
    const QString skipped = QStringLiteral("has no number where x or y is due");
    QTest::newRow("word for x") << Fixture("not_number_x.dat") << 1 << "record 2 " + skipped;
    QTest::newRow("sign alone for y") << Fixture("not_number_y.dat") << 2 << "record 3 " + skipped;
    QTest::newRow("nan") << Fixture("nan.dat") << 1 << "record 2 " + skipped;
    QTest::newRow("inf") << Fixture("inf.dat") << 1 << "record 2 " + skipped;
    const QString beyond = QStringLiteral("has a number beyond the float range");
    QTest::newRow("1e39") << Fixture("over_pos.dat") << 1 << "record 2 " + beyond;
    QTest::newRow("-1e39") << Fixture("over_neg.dat") << 1 << "record 2 " + beyond;
    QTest::newRow("NUL bytes") << Fixture("nul.dat") << 3 << "record 4 " + skipped;
    // The reader may take any count and report anything; this row only checks that the good files
    // around it still load and draw.
    QTest::newRow("random bytes") << Fixture("random.bin") << -1 << "*";
    QTest::newRow("CRLF") << Fixture("crlf.dat") << 3 << "";
    QTest::newRow("whitespace only") << Fixture("whitespace.dat") << 0 << "";
    QTest::newRow("directory") << Fixture("") << 0 << "";
    QTest::newRow("unreadable") << mDir.filePath("unreadable.dat") << 0 << "";
    // An endless stream of NUL bytes; the row expects the reader to stop at record 1's label
    // limit, with no points.
    QTest::newRow("/dev/zero") << "/dev/zero" << 0
                               << "record 1 has a label longer than 4095 characters";
    QTest::newRow("all equal 3e8") << Fixture("equal_huge.dat") << 3 << "";
    QTest::newRow("1e38 and -1e38") << Fixture("mixed_huge.dat") << 3 << "";
    QTest::newRow("denormals") << Fixture("denormal.dat") << 2 << "";
    QTest::newRow("label of 4096") << mDir.filePath("long_label.dat") << 2
                                   << "record 3 has a label longer than 4095 characters";
    QTest::newRow("million on one line") << mDir.filePath("million.dat") << 1000000 << "";
}

void TestHostile::hostileFileBetweenGoodOnes()
{
    QFETCH(QString, path);
    QFETCH(int, points);
    QFETCH(QString, message);
    if (path.endsWith(QLatin1String("unreadable.dat")) && geteuid() == 0)
        QSKIP("root reads any file");

    const QByteArray growth = VEXILO_SOURCE_DIR "/examples/growth.dat";
    const QByteArray sine = VEXILO_SOURCE_DIR "/examples/sine.dat";
    const QByteArray hostile = path.toLocal8Bit();
    ScatterPlotW plot(nullptr, nullptr);
    // One stream is shared by all three reads, so the sine file after a failed or cut-short read
    // must still load, which first > 0 && last > 0 checks.
    std::ifstream in;
    std::ostringstream err;
    // Fixing the seed makes any std::rand use during reading or drawing the same on every run.
    std::srand(0);
    const long first = ReadDataFile(in, growth.constData(), plot, err);
    const long got = ReadDataFile(in, hostile.constData(), plot, err);
    const long last = ReadDataFile(in, sine.constData(), plot, err);

    // A count of -1 skips this check; the series checks below still apply.
    if (points >= 0)
        QCOMPARE(got, long(points));
    const std::string text = err.str();
    if (message.isEmpty())
        QVERIFY2(text.empty(), text.c_str());
    else if (message != QLatin1String("*"))
        QVERIFY2(text.find("vexilo: " + hostile.toStdString() + ": " + message.toStdString()) == 0
                     && std::count(text.begin(), text.end(), '\n') == 1,
                 text.c_str());

    // The good files around it are read in full, the first in the first colour.
    QVERIFY(first > 0 && last > 0);
    const std::vector<PlotW::Serie>& series = plot.Series();
    // A file that yields no points adds no series; for example, got = 0 leaves only the growth and
    // sine series, so the size is 2.
    QCOMPARE(series.size(), std::size_t(got > 0 ? 3 : 2));
    QCOMPARE(long(series.front().size()), first);
    QCOMPARE(long(series.back().size()), last);
    QCOMPARE(series.front().mPen.color(), QColor(214, 100, 199));

    // The size is set before grabbing so the image is exactly 600 by 300.
    plot.resize(600, 300);
    const QImage picture = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), QSize(600, 300));
    // Both axes must stay finite with min < max, even when all values equal 3e8 or span -1e38 to
    // 1e38.
    for (const PlotW::Axis* axis : {&plot.XAxis(), &plot.YAxis()}) {
        QVERIFY2(std::isfinite(axis->mMin) && std::isfinite(axis->mMax),
                 qPrintable(QStringLiteral("axis %1 .. %2").arg(axis->mMin).arg(axis->mMax)));
        QVERIFY(axis->mMin < axis->mMax);
    }
    // The last series is drawn over the others, so its colour shows even where
    // huge values squeeze every good point onto one spot.
    const QRgb lastColour = series.back().mPen.color().rgb();
    // Looks for an exact match with the last series' pen colour anywhere in the picture, stopping
    // at the first hit.
    bool lastShown = false;
    for (int y = 0; y < picture.height() && !lastShown; ++y)
        for (int x = 0; x < picture.width() && !lastShown; ++x)
            lastShown = picture.pixel(x, y) == lastColour;
    QVERIFY2(lastShown, "the last good file's series is not in the picture");
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
