// What the fast reader asks of the heap: a small file gets a buffer of its
// size, not the big chunk, and ReleaseDataFilePoints gives back everything
// the readings took, after which a reading gives the same points again.
#include "app/datafile.h"
#include "data/datawrap.h"
#include "plot/scatterplotw.h"

#include <QtTest>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include <malloc.h>

// Every plain new and delete of this program is counted: the bytes held, and
// the largest single request since the last reset.
namespace {

std::atomic<long long> gHeld{0};
std::atomic<std::size_t> gLargest{0};

void* Take(std::size_t n) noexcept
{
    void* p = std::malloc(n ? n : 1);
    if (p) {
        gHeld += static_cast<long long>(malloc_usable_size(p));
        std::size_t largest = gLargest.load();
        while (n > largest && !gLargest.compare_exchange_weak(largest, n)) {
        }
    }
    return p;
}

void Give(void* p) noexcept
{
    if (p) {
        gHeld -= static_cast<long long>(malloc_usable_size(p));
        std::free(p);
    }
}

} // namespace

void* operator new(std::size_t n)
{
    if (void* p = Take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return Take(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return Take(n);
}
void operator delete(void* p) noexcept
{
    Give(p);
}
void operator delete[](void* p) noexcept
{
    Give(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Give(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Give(p);
}

namespace {

// Each point as its label and the bit patterns of its values.
std::string Describe(const PlotW& plot)
{
    std::string out;
    for (const PlotW::Serie& serie : plot.Series()) {
        for (DataWrap* p : serie) {
            const DataWrap& values = *p;
            std::uint32_t x, y;
            std::memcpy(&x, &values[0], sizeof x);
            std::memcpy(&y, &values[1], sizeof y);
            out += static_cast<DataOutput<char*>*>(p)->mElement;
            out += ' ' + std::to_string(x) + ' ' + std::to_string(y) + '\n';
        }
        out += "--\n";
    }
    return out;
}

bool WriteFile(const QString& path, const std::string& bytes)
{
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    out << bytes;
    return bool(out.flush());
}

} // namespace

class TestReaderMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }
    void chunkFitsTheFile_data();
    void chunkFitsTheFile();
    void releaseGivesEverythingBack();

private:
    QTemporaryDir mDir;
};

void TestReaderMemory::chunkFitsTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("bigChunk");
    // A device has no size to go by, so it keeps the big chunk.
    QTest::newRow("small file") << mDir.filePath(QStringLiteral("small.dat")) << QByteArray("a 1 2\nb 3 4\n")
                                << false;
    QTest::newRow("empty file") << mDir.filePath(QStringLiteral("empty.dat")) << QByteArray() << false;
    QTest::newRow("device") << QStringLiteral("/dev/zero") << QByteArray() << true;
}

void TestReaderMemory::chunkFitsTheFile()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, bigChunk);
    if (!path.startsWith(QLatin1String("/dev/")))
        QVERIFY(WriteFile(path, bytes.toStdString()));
    const QByteArray name = QFile::encodeName(path);
    ScatterPlotW plot;
    std::ifstream in;
    std::ostringstream err;
    gLargest = 0;
    ReadDataFile(in, name.constData(), plot, err);
    const std::size_t largest = gLargest;
    plot.Clear();
    ReleaseDataFilePoints();
    // Beside the chunk, a reading asks for its first label block (16 KiB),
    // its stream buffer and a few small things.
    const std::size_t kBigChunk = std::size_t(1) << 18;
    const QByteArray largestText = "largest request " + QByteArray::number(qulonglong(largest));
    if (bigChunk)
        QVERIFY2(largest >= kBigChunk, largestText.constData());
    else
        QVERIFY2(largest <= 32 * 1024, largestText.constData());
}

void TestReaderMemory::releaseGivesEverythingBack()
{
    // Enough records for several blocks of points and of labels, a label
    // that fills most of a block, and a bad record at the end.
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "p" + std::to_string(i) + " " + std::to_string(i / 4) + "." + std::to_string(i % 4 * 25) + " -"
                 + std::to_string(i) + "e-3\n";
    bytes += std::string(4000, 'L') + " 1 2\nbad 1 x\n";
    const QString path = mDir.filePath(QStringLiteral("points.dat"));
    QVERIFY(WriteFile(path, bytes));
    const QByteArray name = QFile::encodeName(path);

    ScatterPlotW plot;
    std::ifstream in;
    const auto readTwice = [&] {
        // The same file twice, with the big chunk and with tiny ones.
        std::ostringstream err;
        std::srand(0);
        ReadDataFile(in, name.constData(), plot, err);
        ReadDataFileChunked(in, name.constData(), plot, err, 3);
        return Describe(plot) + err.str();
    };
    // A first round leaves what stays anyway (the list of series, the
    // stream's state) in place.
    const std::string first = readTwice();
    QCOMPARE(plot.NPoints(), 2 * 5001);
    QVERIFY(first.find("record 5002 has no number") != std::string::npos);
    plot.Clear();
    ReleaseDataFilePoints();

    for (int round = 0; round < 3; ++round) {
        const long long before = gHeld;
        {
            const std::string again = readTwice();
            QVERIFY2(again == first, "a reading after a release differs from the first");
            QVERIFY(gHeld - before > 2 * 5000 * 32);
            plot.Clear();
            ReleaseDataFilePoints();
        }
        QCOMPARE(gHeld.load(), before);
    }
}

QTEST_MAIN(TestReaderMemory)
#include "tst_reader_memory.moc"
