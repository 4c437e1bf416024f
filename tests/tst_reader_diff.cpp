// The fast data-file reader against the stream-extraction reader: over tricky
// fixtures and generated files both must give the same series, colours,
// points (values to the bit, labels), messages and counts, at every chunk
// size, so chunk boundaries fall inside every kind of token, and read in
// pieces of every size on any number of threads, so cuts fall there too.
#include "app/datafile.h"
#include "app/datafile_scan.h"
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "plot/workers.h"

#include <QtTest>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::size_t kChunkSizes[] = {1, 2, 3, 7, 64, 4096};

// Readings in pieces: the piece size, the chunk size each piece is read in,
// and the number of threads.
struct PieceCase {
    std::size_t piece;
    std::size_t chunk;
    int threads;
};
const PieceCase kPieceCases[] = {{1, 1, 3}, {2, 3, 8}, {3, 64, 1}, {5, 7, 2}, {13, 4096, 8}, {64, 2, 4}};

// The thread count for the readings in pieces, put back on leaving.
class Threads
{
public:
    explicit Threads(int n) { SetWorkerThreads(n); }
    ~Threads() { SetWorkerThreads(0); }
};

// What a token in the place of x or y is, by the file format's rule, written
// without the readers' code: a regular expression for the form, from_chars
// for the value (correctly rounded), a wider type to tell the two ways out
// of range apart.
enum class Verdict { Number, NotNumber, Beyond };

Verdict Oracle(const std::string& token, float& value)
{
    static regex_t form;
    static const int compiled =
        regcomp(&form, "^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$", REG_EXTENDED | REG_NOSUB);
    if (compiled != 0)
        qFatal("the number form does not compile");
    if (token.find('\0') != std::string::npos || regexec(&form, token.c_str(), 0, nullptr, 0) != 0)
        return Verdict::NotNumber;
    const char* begin = token.data();
    const char* const end = begin + token.size();
    const bool negative = *begin == '-';
    if (*begin == '-' || *begin == '+')
        ++begin; // from_chars takes no '+'
    float v = 0;
    const std::from_chars_result r = std::from_chars(begin, end, v);
    if (r.ptr != end)
        qFatal("from_chars stopped early in %s", token.c_str());
    if (r.ec == std::errc::result_out_of_range) {
        long double wide = 0;
        const std::from_chars_result w = std::from_chars(begin, end, wide);
        const bool beyond = w.ec == std::errc() ? wide > 1 : token.find_first_of("eE") != std::string::npos
                                                                   && token.find("e-") == std::string::npos
                                                                   && token.find("E-") == std::string::npos;
        if (beyond)
            return Verdict::Beyond;
        v = 0;
    } else if (r.ec != std::errc()) {
        qFatal("from_chars refused %s", token.c_str());
    }
    value = negative ? -v : v;
    return Verdict::Number;
}

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Escape(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x21 || c >= 0x7f || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Everything a reading leaves behind, one line per series and per point, with
// the values as bit patterns.
struct Outcome {
    std::vector<std::string> lines;
    std::string err;
};

void Describe(const PlotW& plot, Outcome& out)
{
    for (const PlotW::Serie& serie : plot.Series()) {
        const QColor c = serie.mPen.color();
        char line[96];
        std::snprintf(line, sizeof line, "serie rgb %d %d %d width %d style %d", c.red(), c.green(),
                      c.blue(), serie.mPen.width(), int(serie.mPen.style()));
        out.lines.push_back(line);
        for (DataWrap* p : serie) {
            const bool exact = typeid(*p) == typeid(DataOutput<char*>);
            auto* point = static_cast<DataOutput<char*>*>(p);
            const DataWrap& values = *p;
            std::string text = exact ? "point " : "point of another type ";
            text += std::to_string(p->Size());
            for (int i = 0; i < p->Size(); ++i) {
                std::uint32_t bits;
                const float v = values[unsigned(i)];
                std::memcpy(&bits, &v, sizeof bits);
                char hex[16];
                std::snprintf(hex, sizeof hex, " %08x", unsigned(bits));
                text += hex;
            }
            text += " ";
            text += exact ? Escape(point->mElement) : "?";
            out.lines.push_back(text);
        }
    }
}

using Reader = std::function<long(std::ifstream&, const char*, PlotW&, std::ostream&)>;

Reader InPieces(std::size_t piece, std::size_t chunk, int threads)
{
    return [=](std::ifstream& in, const char* path, PlotW& plot, std::ostream& err) {
        const Threads using_(threads);
        return ReadDataFileInPieces(in, path, plot, err, piece, chunk);
    };
}

std::string PieceName(const PieceCase& c)
{
    return "pieces of " + std::to_string(c.piece) + " in chunks of " + std::to_string(c.chunk) + " on "
           + std::to_string(c.threads) + " threads";
}

// Reads the paths in order into plot, cleared first, with one stream and
// the generator seeded as the viewer seeds it.
Outcome Read(const Reader& read, const std::vector<std::string>& paths, PlotW& plot)
{
    plot.Clear();
    std::srand(0);
    std::ifstream in;
    std::ostringstream err;
    Outcome out;
    for (const std::string& path : paths) {
        const long n = read(in, path.c_str(), plot, err);
        out.lines.push_back("returned " + std::to_string(n));
    }
    Describe(plot, out);
    out.lines.push_back("points " + std::to_string(plot.NPoints()));
    out.err = err.str();
    return out;
}

// Empty when equal, else where the two first differ.
std::string Difference(const Outcome& want, const Outcome& got)
{
    if (want.err != got.err)
        return "messages differ:\n  stream: " + want.err + "  fast:   " + got.err;
    const std::size_t n = std::max(want.lines.size(), got.lines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string a = i < want.lines.size() ? want.lines[i] : "(nothing)";
        const std::string b = i < got.lines.size() ? got.lines[i] : "(nothing)";
        if (a != b)
            return "line " + std::to_string(i) + " differs:\n  stream: " + a + "\n  fast:   " + b;
    }
    return {};
}

// The stream reader's outcome, then the fast reader's at each chunk size, in
// pieces, and at its own; the first difference, or empty.
std::string Compare(const std::vector<std::string>& paths, PlotW& plot, Outcome* reference = nullptr,
                    const std::vector<PieceCase>& pieceCases = {std::begin(kPieceCases), std::end(kPieceCases)})
{
    const Outcome want = Read(ReadDataFileStream, paths, plot);
    if (reference)
        *reference = want;
    std::vector<std::pair<std::string, Reader>> readers;
    for (std::size_t size : kChunkSizes)
        readers.emplace_back("chunk " + std::to_string(size),
                             [size](std::ifstream& in, const char* path, PlotW& p, std::ostream& err) {
                                 return ReadDataFileChunked(in, path, p, err, size);
                             });
    for (const PieceCase& c : pieceCases)
        readers.emplace_back(PieceName(c), InPieces(c.piece, c.chunk, c.threads));
    readers.emplace_back("default", ReadDataFile);
    for (const auto& [name, read] : readers) {
        const std::string d = Difference(want, Read(read, paths, plot));
        if (!d.empty())
            return name + ": " + d;
    }
    return {};
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Random file contents: mostly good records, with numbers of every form and
// now and then something nasty, glued or separated by any white space.
class Generator
{
public:
    explicit Generator(unsigned seed) : mRandom(seed) {}

    std::string File()
    {
        std::string out;
        const int tokens = Pick(0, 60);
        const int nastiness = Pick(0, 3); // 0: clean files are common too
        for (int i = 0; i < tokens; ++i) {
            if (nastiness > 0 && Pick(0, 40) < nastiness)
                out += Nasty();
            else if (i % 3 == 0)
                out += Label();
            else
                out += Number();
            out += Separator();
        }
        return out;
    }

    // A decimal text for a float drawn over the whole range, written in any
    // of the ways printf can, sometimes exactly halfway between two floats.
    std::string Number()
    {
        char buf[512];
        std::uint32_t bits = std::uint32_t(mRandom());
        if ((bits & 0x7f800000u) == 0x7f800000u)
            bits &= 0xbfffffffu; // not inf or nan
        float f;
        std::memcpy(&f, &bits, sizeof f);
        double v = f;
        switch (Pick(0, 5)) {
        case 0:
            v = double(Pick(-100000, 100000)) / 1000;
            break;
        case 1: // halfway to the next float
            if (std::isfinite(std::nextafter(f, 2 * f)))
                v = (double(f) + double(std::nextafter(f, 2 * f))) / 2;
            break;
        case 2:
            v = std::ldexp(double(Pick(0, 1 << 30)), Pick(-170, 97));
            break;
        default:
            break;
        }
        static const char* const forms[] = {"%.*g", "%.*e", "%.*f", "%+.*g", "%.*E"};
        const char* form = forms[Pick(0, 4)];
        int precision = Pick(0, 40);
        if (form[3] == 'f' && std::fabs(v) > 1e30)
            precision = Pick(0, 3);
        std::snprintf(buf, sizeof buf, form, precision, v);
        std::string s = buf;
        // printf follows the user's locale, the files use a point.
        std::replace(s.begin(), s.end(), ',', '.');
        if (Pick(0, 9) == 0)
            s.insert(s[0] == '-' || s[0] == '+' ? 1 : 0, std::string(std::size_t(Pick(1, 5)), '0'));
        if (Pick(0, 9) == 0 && s.find_first_of(".eE") == std::string::npos)
            s += '.';
        return s;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRandom); }

    std::string Label()
    {
        static const char kChars[] = "abcxyzXE.+-019_";
        std::string s;
        const int n = Pick(1, 8);
        for (int i = 0; i < n; ++i)
            s += kChars[Pick(0, int(sizeof kChars) - 2)];
        return s;
    }

    std::string Nasty()
    {
        static const char* const kNasty[] = {
            "e", "E", "+", "-", ".", "x", "inf", "nan", "NaN", "infinity", "0x1p3", "1,5",
            "--1", "+-1", "1e", "1e+", "1e-", ".e1", "1e5.3", "1..2", "1.2.3", "1e39", "-1e39",
            "1e-50", "1e-40", "0e999999", "1ee5", "0.e5", "5.e-3", "\xff", "\xa0", "#",
        };
        if (Pick(0, 15) == 0)
            return std::string(1, '\0');
        return kNasty[Pick(0, int(std::size(kNasty)) - 1)];
    }

    std::string Separator()
    {
        static const char kSpace[] = " \t\n\v\f\r";
        switch (Pick(0, 12)) {
        case 0:
            return {}; // glued to the next token
        case 1:
            return "\r\n";
        case 2:
            return std::string(1, kSpace[Pick(0, 5)]) + kSpace[Pick(0, 5)];
        default:
            return std::string(1, kSpace[Pick(0, 5)]);
        }
    }

    std::mt19937 mRandom;
};

} // namespace

class TestReaderDiff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        mPlot = new ScatterPlotW(nullptr, nullptr);
    }
    void cleanupTestCase() { delete mPlot; }

    void fixtures_data();
    void fixtures();
    void nonRegularFiles();
    void pipe();
    void cutEverywhere_data();
    void cutEverywhere();
    void pieceSizes();
    void generatedFiles();
    void manyNumbers();
    void oracle();

private:
    std::string Path(const char* name) const
    {
        return QFile::encodeName(mDir.filePath(QString::fromLatin1(name))).toStdString();
    }

    QTemporaryDir mDir;
    ScatterPlotW* mPlot = nullptr;
};

void TestReaderDiff::fixtures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each fixture is read twice in a row with the same stream, then once
    // between two empty files: the second reading must not inherit any state
    // and a file without a series must draw no colour.
    const std::string long4095(4095, 'L');
    const std::string long4096(4096, 'L');
    const auto row = [](const char* name, const std::string& bytes) {
        QTest::newRow(name) << QByteArray(bytes.data(), int(bytes.size()));
    };
    row("plain", "a 1 2\nb 3 4\n");
    row("no final line end", "a 1 2\nb 3 4");
    row("crlf", "a 1 2\r\nb 3 4\r\n");
    row("every white space", "\v\fa\t1\v2\fb\r3 \n 4\r");
    row("empty", "");
    row("white space only", " \t\r\n\v\f ");
    row("lone label at the end", "a 1 2 b");
    row("label and x at the end", "a 1 2 b 3");
    row("label and x then space", "a 1 2 b 3 \n");
    row("lone label", "a");
    row("number as label", "1 2 3");
    row("signs and forms", "a +1 -2 b +.5 .5 c 5. -0 d 00012.5e+1 -0.0e-0 e 1E5 1e-5 f -000 +0.000");
    row("number glued to a word", "a 1.5abc 2");
    row("word glued to a number", "a 1 2b 3 4 c 5 6");
    row("exponent glued", "a 1e5.3 4 5");
    row("hex", "a 0x10 1");
    row("hex as y", "a 1 0x10 2 3");
    row("comma", "a 1,5 2");
    row("double sign", "a --1 2");
    row("sign pair", "a +-1 2");
    row("infinity", "a infinity 2");
    row("inf", "a 1 inf");
    row("NaN", "a NaN 2");
    row("lone sign", "a - 2");
    row("lone point", "a . 2");
    row("point then e", "a .e1 2");
    row("1e", "a 1 1e 3");
    row("1e at the end", "a 1 2 b 3 1e");
    row("1e+", "a 1e+ 2");
    row("1e- at the end", "a 1e-");
    row("sign at the end", "a 1 -");
    row("e without mantissa", "a e5 2");
    row("e at the end", "a 1 2 b e");
    row("point then e at the end", "a 1 .e");
    row("second exponent", "a 1e5e3 2");
    row("overflow", "a 1e39 2");
    row("negative overflow", "a 1 -1e39 b 3 4");
    row("overflow at the end", "a 1 2 b 3 1e39");
    row("largest and beyond", "a 3.4028235e38 -3.4028235e38 b 3.40282357e38 0");
    row("just below the overflow midpoint", "a 340282356779733661637539395458142568447 0");
    row("the overflow midpoint", "a 340282356779733661637539395458142568448 0");
    row("denormals", "a 1e-40 -1e-45 b 1.4e-45 7e-46 c 7.006e-46 1e-38");
    row("underflow to zero", "a 1e-50 -1e-50 b 0e99999999999 -0e-99999999999 c 1e-99999999999999 2");
    row("huge exponent digits", "a 1e00000000000000000000000000001 2");
    row("39-digit mantissas",
        "a 123456789012345678901234567890123456789 "
        "0.000000000000000000000000000000000000001234567890123456789 "
        "b 999999999999999999999999999999999999999e-39 1.00000005960464477539062500000000000001");
    row("halfway between floats", "a 16777217 16777219 b 33554434 -16777217 c 0.500000029802322387695312 1");
    row("double rounding traps",
        "a 5.513391515705735e-04 8.070373951341025e-05 b 7.356623932719230e-02 6.937563375686296e-05");
    row("many leading zeros", "a " + std::string(5000, '0') + "1.5 " + std::string(3000, '0') + " b 1 2");
    row("long number", "a 1." + std::string(5000, '3') + " 2");
    row("label of 4095", long4095 + " 1 2 b 3 4");
    row("label of 4096", "a 1 2 " + long4096 + " 3 4");
    row("label of 4096 first", long4096 + " 3 4");
    row("label of 4096 at the end", "a 1 2 " + long4096);
    row("label of 4095 at the end", "a 1 2 " + long4095);
    row("NUL bytes", std::string("a\0b 1 2 \0 3 4 c 5\0", 19));
    row("high bytes", "\xff\xa0\x85 1 2 \xc3\xa9 3 4");
    row("bad first record", "a b c d");
    row("bad third record", "a 1 2 b 3 4 c x 5 d 6 7");
}

void TestReaderDiff::fixtures()
{
    QFETCH(QByteArray, bytes);
    const std::string path = Path("fixture.dat");
    const std::string empty = Path("empty.dat");
    QVERIFY(WriteFile(path, std::string(bytes.constData(), std::size_t(bytes.size()))));
    QVERIFY(WriteFile(empty, ""));
    const std::string d = Compare({path, path, empty, path, empty}, *mPlot);
    QVERIFY2(d.empty(), d.c_str());
}

void TestReaderDiff::nonRegularFiles()
{
    // A device without end must stop at the long label, not fill memory; a
    // directory and a missing path give nothing. Between them a good file
    // keeps its place in the colour sequence.
    const std::string good = Path("good.dat");
    QVERIFY(WriteFile(good, "a 1 2\n"));
    Outcome reference;
    const std::string d = Compare({good, "/dev/zero", mDir.path().toStdString(), Path("missing"), "",
                                   good},
                                  *mPlot, &reference);
    QVERIFY2(d.empty(), d.c_str());
    QVERIFY2(reference.err.find("/dev/zero: record 1 has a label longer than 4095") != std::string::npos,
             reference.err.c_str());
    QCOMPARE(mPlot->Series().size(), std::size_t(2));
}

void TestReaderDiff::pipe()
{
    // A file without a size: a pipe fed by a writer in small pieces, also
    // when asked to be read in pieces.
    const std::string fifo = Path("fifo");
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const std::string content = "a 1 2\nb 3.25 -4e2\nc 5";
    std::vector<Outcome> outcomes;
    const Reader readers[] = {ReadDataFileStream, ReadDataFile, InPieces(1, 1, 4)};
    for (const Reader& read : readers) {
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            for (std::size_t i = 0; fd >= 0 && i < content.size(); i += 3)
                if (::write(fd, content.data() + i, std::min<std::size_t>(3, content.size() - i)) < 0)
                    break;
            if (fd >= 0)
                ::close(fd);
        });
        outcomes.push_back(Read(read, {fifo}, *mPlot));
        writer.join();
    }
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        const std::string d = Difference(outcomes[0], outcomes[i]);
        QVERIFY2(d.empty(), d.c_str());
    }
    QCOMPARE(mPlot->NPoints(), 2);
}

void TestReaderDiff::cutEverywhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("message"); // the stream reader's, to be sure what the file holds
    QTest::newRow("one record") << QByteArray("label 1.5 -2") << QByteArray();
    QTest::newRow("one record, white space around") << QByteArray("\n\n  abc\t1e3\r\n2.\n\n") << QByteArray();
    QTest::newRow("a record over several lines")
        << QByteArray("a 1 2\nb\n\n\n3\n\n\n\n4\nc 5 6") << QByteArray();
    QTest::newRow("numbers as labels") << QByteArray("1 2 3 4 5 6 7 8 9 10 11 12") << QByteArray();
    QTest::newRow("trailing label and x") << QByteArray("aa 1 2 bb 3 4 cc 5") << QByteArray();
    QTest::newRow("stop in the second half")
        << QByteArray("a 1 2\nb 3 4\nc 5 6\nd 7 8\ne 9 x\nf 1 2\ng 3 4\n")
        << QByteArray("record 5 has no number where x or y is due");
    QTest::newRow("overflow at the last y") << QByteArray("a 1 2 b 3 4 c 5 1e39")
                                            << QByteArray("record 3 has a number beyond the float range");
    QTest::newRow("long label in the second half")
        << QByteArray("a 1 2 b 3 4 ") + QByteArray(4096, 'L') + " 5 6 c 7 8"
        << QByteArray("record 3 has a label longer than 4095 characters");
    QTest::newRow("long white space") << QByteArray("a 1") + QByteArray(300, ' ') + "2 b" + QByteArray(200, '\n')
                                             + "3 4" << QByteArray();
}

// Every cut position: pieces of every size from one byte to the whole file,
// so that the first cut falls on every byte and later ones on many; a piece
// may hold no word, or no label, or the middle of one word.
void TestReaderDiff::cutEverywhere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, message);
    const std::string path = Path("cut.dat");
    QVERIFY(WriteFile(path, bytes.toStdString()));
    const Outcome want = Read(ReadDataFileStream, {path}, *mPlot);
    QCOMPARE(QByteArray::fromStdString(want.err).contains(message), true);
    QCOMPARE(want.err.empty(), message.isEmpty());
    for (std::size_t piece = 1; piece <= std::size_t(bytes.size()); ++piece) {
        // Tiny chunks now and then; not too often, as each costs a system call.
        const std::size_t chunk = piece % 5 == 0 && piece < 100 ? 1 : 4096;
        const PieceCase c = {piece, chunk, piece % 3 == 0 ? 4 : 1};
        const std::string d = Difference(want, Read(InPieces(c.piece, c.chunk, c.threads), {path}, *mPlot));
        QVERIFY2(d.empty(), (PieceName(c) + ": " + d).c_str());
    }
}

// Which files are read in pieces: only regular files that give each
// thread a sizeable piece; small ones start no thread.
void TestReaderDiff::pieceSizes()
{
    const long long mb = 1 << 20;
    QCOMPARE(PieceSizeFor(-1, 8), std::size_t(0));          // a pipe or a device
    QCOMPARE(PieceSizeFor(0, 8), std::size_t(0));
    QCOMPARE(PieceSizeFor(400000, 8), std::size_t(0));      // 1000 files of 20 records would be smaller
    QCOMPARE(PieceSizeFor(2 * mb - 1, 8), std::size_t(0));
    QCOMPARE(PieceSizeFor(2 * mb, 8), std::size_t(mb));
    QCOMPARE(PieceSizeFor(3 * mb + 1, 2), std::size_t((3 * mb + 2) / 2));
    QCOMPARE(PieceSizeFor(269566237, 8), std::size_t(33695780));
    QCOMPARE(PieceSizeFor(269566237, 1), std::size_t(0));   // one thread: no pieces
}

void TestReaderDiff::generatedFiles()
{
    const std::string path = Path("random.dat");
    for (unsigned seed = 1; seed <= 400; ++seed) {
        Generator generator(seed);
        const std::string bytes = generator.File();
        QVERIFY(WriteFile(path, bytes));
        // Two of the ways to read in pieces for each file, each way in turn.
        const PieceCase& a = kPieceCases[seed % std::size(kPieceCases)];
        const PieceCase& b = kPieceCases[(seed / std::size(kPieceCases) + 1 + seed) % std::size(kPieceCases)];
        const std::string d = Compare({path, path}, *mPlot, nullptr, {a, b});
        if (!d.empty()) {
            const std::string message =
                "seed " + std::to_string(seed) + ", file \"" + Escape(bytes.c_str()) + "\": " + d;
            QFAIL(message.c_str());
        }
    }
}

void TestReaderDiff::manyNumbers()
{
    // Conversion over the whole float range in one big file: the exact
    // shortcut and strtof must agree with stream extraction everywhere.
    Generator generator(2024);
    std::string bytes;
    for (int i = 0; i < 60000; ++i)
        bytes += "p" + std::to_string(i) + " " + generator.Number() + " " + generator.Number() + "\n";
    const std::string path = Path("numbers.dat");
    QVERIFY(WriteFile(path, bytes));
    Outcome reference;
    // Pieces of about a thousand records, and three big ones.
    const std::size_t size = bytes.size();
    const std::string d =
        Compare({path}, *mPlot, &reference, {{40009, 4096, 8}, {size / 3 + 1, 65536, 2}});
    QVERIFY2(d.empty(), d.c_str());
    // Most records are good, or the comparison proved little.
    QVERIFY2(mPlot->NPoints() > 1000, reference.err.c_str());

    // And the values are the rule's, up to the first token that is none.
    std::istringstream tokens(bytes);
    std::string label, x, y;
    int i = 0;
    for (DataWrap* p : mPlot->Series().at(0)) {
        QVERIFY(tokens >> label >> x >> y);
        float fx = 0, fy = 0;
        QVERIFY(Oracle(x, fx) == Verdict::Number && Oracle(y, fy) == Verdict::Number);
        const DataWrap& v = *p;
        QVERIFY2(SameBits(v[0], fx) && SameBits(v[1], fy), (x + " " + y).c_str());
        ++i;
    }
    if (i < 60000) {
        QVERIFY(tokens >> label >> x >> y);
        float f;
        QVERIFY(Oracle(x, f) != Verdict::Number || Oracle(y, f) != Verdict::Number);
    }
}

// Token by token against the rule: as x and as the file's last y, through
// both readers.
void TestReaderDiff::oracle()
{
    Generator generator(77);
    std::mt19937 random(77);
    const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    std::vector<std::string> tokens = {"1", "1.", ".5", "+.5", "-0", "0e999999", "1e-50", "-1e-46", "7e-46",
                                       "7.1e-46", "1e-45", "3.4028235e38", "3.40282357e38", "1e39", "-1e39",
                                       "1e999999999999", "1e-999999999999", ".", "+", "e1", "1e", "1e+",
                                       "1.e5", ".e5", "1.5.5", "5-3", "2x", "0x1p3", "inf", "nan", "1,5"};
    const std::string noise = "0123456789.eE+-x,";
    for (int i = 0; i < 3000; ++i) {
        std::string t = generator.Number();
        // Now and then one character put in, changed or taken out.
        switch (pick(4)) {
        case 0:
            t.insert(std::size_t(pick(int(t.size()) + 1)), 1, noise[std::size_t(pick(int(noise.size())))]);
            break;
        case 1:
            t[std::size_t(pick(int(t.size())))] = noise[std::size_t(pick(int(noise.size())))];
            break;
        case 2:
            if (t.size() > 1)
                t.erase(std::size_t(pick(int(t.size()))), 1);
            break;
        default:
            break;
        }
        tokens.push_back(t);
    }

    const std::string path = Path("token.dat");
    int numbers = 0, notNumbers = 0, beyond = 0;
    for (const std::string& token : tokens) {
        float want = 0;
        const Verdict verdict = Oracle(token, want);
        numbers += verdict == Verdict::Number;
        notNumbers += verdict == Verdict::NotNumber;
        beyond += verdict == Verdict::Beyond;
        for (int asY = 0; asY < 2; ++asY) {
            QVERIFY(WriteFile(path, asY ? "a 1 2\nb 3 " + token : "a 1 2\nb " + token + " 4\n"));
            for (const Reader& read : {Reader(ReadDataFile), Reader(ReadDataFileStream)}) {
                const Outcome got = Read(read, {path}, *mPlot);
                const std::string what = "token \"" + Escape(token.c_str()) + (asY ? "\" as y" : "\" as x");
                const std::string stop =
                    verdict == Verdict::NotNumber
                        ? "has no number where x or y is due"
                        : "has a number beyond the float range";
                if (verdict == Verdict::Number) {
                    QVERIFY2(got.err.empty() && mPlot->NPoints() == 2, (what + ": " + got.err).c_str());
                    const DataWrap& v = *mPlot->Series()[0][1];
                    QVERIFY2(SameBits(v[asY ? 1 : 0], want), what.c_str());
                } else {
                    QVERIFY2(mPlot->NPoints() == 1, what.c_str());
                    QVERIFY2(got.err == "vexilo: " + path + ": record 2 " + stop + "; the rest of the file is skipped\n",
                             (what + ": " + got.err).c_str());
                }
            }
        }
    }
    // Each kind is well represented, or the comparison proved little.
    QVERIFY(numbers > 1000 && notNumbers > 300 && beyond > 5);
}

QTEST_MAIN(TestReaderDiff)
#include "tst_reader_diff.moc"
