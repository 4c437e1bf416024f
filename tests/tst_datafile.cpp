// Reading data files into series, as the viewer does on start-up.
#include "app/datafile.h"
#include "data/datawrap.h"
#include "plot/scatterplotw.h"

#include <QtTest>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXILO_TEST_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXILO_TEST_SANITIZER 1
#endif
#endif

namespace {

// The first series colours that srand(0) gives with glibc's generator.
const QColor kSeriesColours[] = {QColor(214, 100, 199), QColor(203, 232, 50), QColor(85, 195, 70)};

float Bits(const QString& text)
{
    const QByteArray b = text.toLatin1();
    const char* begin = b.constData();
    const char* end = begin + b.size();
    const bool negative = *begin == '-';
    const bool hex = b.startsWith("0x") || b.startsWith("-0x");
    float v = 0;
    if (hex)
        begin += negative ? 3 : 2;
    const auto r = hex ? std::from_chars(begin, end, v, std::chars_format::hex)
                       : std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr != end)
        qFatal("bad number in a test table: %s", b.constData());
    return hex && negative ? -v : v;
}

// A float written so that two of them are equal as text exactly when they
// are equal to the bit (the sign of zero included).
QString Exact(float v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// "label x y, label x y | label x y": each series' points, x and y exactly.
QString Render(const PlotW& plot)
{
    QStringList series;
    for (const PlotW::Serie& serie : plot.Series()) {
        QStringList points;
        for (DataWrap* p : serie) {
            auto* labelled = dynamic_cast<DataOutput<char*>*>(p);
            const DataWrap& cp = *p;
            points << QStringLiteral("%1 %2 %3")
                          .arg(labelled ? QString::fromLatin1(labelled->mElement) : QStringLiteral("?"),
                               Exact(cp[0]), p->Size() > 1 ? Exact(cp[1]) : QStringLiteral("-"));
        }
        series << points.join(QStringLiteral(", "));
    }
    return series.join(QStringLiteral(" | "));
}

// The same text form for expected series written with decimal numbers.
QString Expected(const QString& text)
{
    QStringList series;
    for (const QString& s : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        QStringList points;
        for (const QString& p : s.split(QLatin1Char(','))) {
            const QStringList t = p.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            Q_ASSERT(t.size() == 3);
            points << QStringLiteral("%1 %2 %3").arg(t[0], Exact(Bits(t[1])), Exact(Bits(t[2])));
        }
        series << points.join(QStringLiteral(", "));
    }
    return series.join(QStringLiteral(" | "));
}

} // namespace

class TstDataFile : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void badInputWithoutLineEnd();
    void numberTokens_data();
    void numberTokens();
    void outOfMemory();
    void controlBytesInFileName();
    void colourComponent_data();
    void colourComponent();
    void platformColours();

private:
    QTemporaryDir mDir;
};

// files: the contents of the files read in order, each written to its own
// fixture; "<missing>" names a path that does not exist, "<dir>" a folder,
// "<same N>" the path of file N again, "<path P>" the path P as it is.
// messages: for each line expected on the error stream, "file:ordinal".
void TstDataFile::reading_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QStringList>("messages");

    const QString longLabel(kMaxLabelLength + 1, QLatin1Char('x'));
    const QString longestLabel(kMaxLabelLength, QLatin1Char('y'));

    QTest::newRow("no final line end") << QStringList{"a 1 2"} << "a 1 2" << QStringList{};
    QTest::newRow("records across lines")
        << QStringList{"a 1\n2 b\n3 4\n"} << "a 1 2, b 3 4" << QStringList{};
    QTest::newRow("every kind of whitespace, CRLF")
        << QStringList{"a\t1\v2\fb\r\n3\r\n4\r\nc 5 6\r\n"} << "a 1 2, b 3 4, c 5 6" << QStringList{};
    QTest::newRow("numeric label") << QStringList{"1 2 3\n"} << "1 2 3" << QStringList{};
    QTest::newRow("number forms")
        << QStringList{"p -2.5 +1.2e-3\nq 1E38 -0\nr 1e-45 3.14159\n"
                       "s 3.4028234e38 1.0000000596046447753906250001\n"}
        << "p -2.5 0.0012, q 1e38 -0, r 1e-45 3.14159, s 3.4028234e38 0x1.000002p+0" << QStringList{};
    QTest::newRow("trailing label only") << QStringList{"a 1 2\nb\n"} << "a 1 2" << QStringList{};
    QTest::newRow("trailing label and x") << QStringList{"a 1 2\nb 3"} << "a 1 2" << QStringList{};
    QTest::newRow("incomplete first record draws no colour")
        << QStringList{"a 1", "lone", "b 1 2"} << "b 1 2" << QStringList{};
    QTest::newRow("empty and missing between good ones")
        << QStringList{"a 1 2\n", "", "<missing>", "b 3 4\n"} << "a 1 2 | b 3 4" << QStringList{};
    QTest::newRow("whitespace only") << QStringList{" \n\t\r\n  ", "a 1 2"} << "a 1 2" << QStringList{};
    QTest::newRow("same file twice")
        << QStringList{"a 1 2\nb 3 4\n", "<same 0>"} << "a 1 2, b 3 4 | a 1 2, b 3 4" << QStringList{};
    QTest::newRow("longest label")
        << QStringList{longestLabel + " 1 2"} << longestLabel + " 1 2" << QStringList{};

    for (const char* bad : {"abc", "nan", "inf", "1e39", "-1e39"}) {
        QTest::addRow("y is %s", bad) << QStringList{QStringLiteral("a 1 2\nb 3 %1\nc 5 6\n").arg(bad), "d 7 8"}
                                      << "a 1 2 | d 7 8" << QStringList{"0:2"};
        QTest::addRow("x is %s", bad) << QStringList{QStringLiteral("a 1 2\nb %1 4\nc 5 6\n").arg(bad), "d 7 8"}
                                      << "a 1 2 | d 7 8" << QStringList{"0:2"};
    }
    QTest::newRow("bad first record")
        << QStringList{"a b c\n", "d 7 8"} << "d 7 8" << QStringList{"0:1"};
    QTest::newRow("bad number, then good files")
        << QStringList{"a 1 2 b 3 4 c x 6", "d 7 8", "<same 0>"} << "a 1 2, b 3 4 | d 7 8 | a 1 2, b 3 4"
        << QStringList{"0:3", "2:3"};
    QTest::newRow("label too long")
        << QStringList{"a 1 2\n" + longLabel + " 3 4\nc 5 6\n", "d 7 8"} << "a 1 2 | d 7 8"
        << QStringList{"0:2"};
    QTest::newRow("endless file") << QStringList{"<path /dev/zero>", "d 7 8"} << "d 7 8"
                                  << QStringList{"0:1"};
    QTest::newRow("directory") << QStringList{"<dir>", "d 7 8"} << "d 7 8" << QStringList{};
}

void TstDataFile::reading()
{
    QFETCH(QStringList, files);
    QFETCH(QString, series);
    QFETCH(QStringList, messages);
    QVERIFY(mDir.isValid());

    QStringList paths;
    for (int i = 0; i < files.size(); ++i) {
        const QString& f = files[i];
        const QString own = mDir.filePath(QStringLiteral("%1-%2.dat").arg(QTest::currentDataTag()).arg(i));
        if (f == QLatin1String("<missing>")) {
            paths << own;
        } else if (f == QLatin1String("<dir>")) {
            QVERIFY(QDir().mkpath(own));
            paths << own;
        } else if (f.startsWith(QLatin1String("<same "))) {
            paths << paths.at(f.mid(6).chopped(1).toInt());
        } else if (f.startsWith(QLatin1String("<path "))) {
            paths << f.mid(6).chopped(1);
        } else {
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(f.toLatin1());
            file.close();
            paths << own;
        }
    }

    ScatterPlotW plot;
    std::ifstream in;
    std::ostringstream err;
    std::srand(0);
    long total = 0;
    for (const QString& path : paths)
        total += ReadDataFile(in, QFile::encodeName(path).constData(), plot, err);

    QCOMPARE(Render(plot), Expected(series));
    QCOMPARE(total, long(plot.NPoints()));

    // Every point: exactly x and y, and a label of its own.
    std::set<const char*> labels;
    for (const PlotW::Serie& s : plot.Series()) {
        QVERIFY(!s.empty());
        for (DataWrap* p : s) {
            QCOMPARE(p->Size(), 2);
            labels.insert(dynamic_cast<DataOutput<char*>*>(p)->mElement);
        }
    }
    QCOMPARE(int(labels.size()), plot.NPoints());

    // The n-th series gets the n-th colour, whatever the files without series.
    for (std::size_t i = 0; i < plot.Series().size(); ++i) {
        const QPen& pen = plot.Series()[i].mPen;
        QCOMPARE(pen.color(), kSeriesColours[i]);
        QCOMPARE(pen.width(), 0);
        QCOMPARE(pen.style(), Qt::SolidLine);
    }

    // One line for each bad file, naming the file and the record's ordinal.
    const QStringList lines = QString::fromStdString(err.str()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), messages.size());
    QVERIFY(err.str().empty() || err.str().back() == '\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString path = paths.at(messages[i].section(':', 0, 0).toInt());
        const QString ordinal = messages[i].section(':', 1, 1);
        QVERIFY2(lines[i].contains(path), qPrintable(lines[i]));
        QString rest = lines[i];
        rest.remove(path);
        QVERIFY2(rest.contains(QRegularExpression(QStringLiteral("(^|\\D)%1(\\D|$)").arg(ordinal))),
                 qPrintable(lines[i] + " does not name record " + ordinal));
    }
}

// A bad number that runs into the end of the file is still bad input, not an
// incomplete last record.
void TstDataFile::badInputWithoutLineEnd()
{
    const QString path = mDir.filePath(QStringLiteral("bad-at-end.dat"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a 1 2\nb 3 1e39");
    file.close();

    ScatterPlotW plot;
    std::ifstream in;
    std::ostringstream err;
    ReadDataFile(in, QFile::encodeName(path).constData(), plot, err);
    QCOMPARE(Render(plot), Expected(QStringLiteral("a 1 2")));
    QVERIFY2(QString::fromStdString(err.str()).contains(path), err.str().c_str());
}

// x and y are whole tokens: one that is not wholly a decimal number stops the
// file at its own record, and both readers agree on it.
// message: the expected line without "vexilo: PATH: ", empty for none.
void TstDataFile::numberTokens_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("message");

    const QString bad = QStringLiteral("record 2 has no number where x or y is due; the rest of the file is skipped");
    const QString beyond = QStringLiteral("record 2 has a number beyond the float range; the rest of the file is skipped");
    const QByteArray g = "g 0 0\n";
    QTest::newRow("2x then a number pair") << g + "a 1 2x 3 4\n" << "g 0 0" << bad;
    QTest::newRow("two points") << g + "b 1.5.5 2\n" << "g 0 0" << bad;
    QTest::newRow("sign inside") << g + "a 5-3 7 8\n" << "g 0 0" << bad;
    QTest::newRow("x glued to a word") << g + "a 1x 2\n" << "g 0 0" << bad;
    QTest::newRow("glued at the end of the file") << g + "a 1 2x" << "g 0 0" << bad;
    for (const char* t : {"1e", "1e+", "e5", ".", "+", "-.", ".e1", "1e5.3", "1ee5", "--1", "+-1", "0x10",
                          "inf", "-infinity", "nan", "1,5", "1e5e3", "\xef\xbc\x91"})
        QTest::addRow("x is %s", t) << g + "a " + t + " 2\n" << "g 0 0" << bad;
    QTest::newRow("bad y") << g + "a 1 2.5e\nb 3 4\n" << "g 0 0" << bad;
    QTest::newRow("bad x, no y") << g + "a 1.." << "g 0 0" << bad;
    QTest::newRow("1e40") << g + "c 1e40 1\n" << "g 0 0" << beyond;
    QTest::newRow("-1e40 as y") << g + "c 1 -1e40\n" << "g 0 0" << beyond;
    QTest::newRow("just beyond the largest float") << g + "c 3.40282357e38 1" << "g 0 0" << beyond;
    QTest::newRow("huge exponent") << g + "c 0.001e99999999999999999999 1" << "g 0 0" << beyond;
    QTest::newRow("underflow to zero and denormals")
        << g + "u 1e-50 -1e-50 d 1e-40 7e-46 e 7.1e-46 0.0001e-99999999999999999999\n"
        << "g 0 0, u 0 -0, d 1e-40 0, e 0x0.000002p-126 0" << QString();
    QTest::newRow("accepted forms")
        << g + "a 1. .5 b +.5 -5.e-1 c 1E+2 -0 d 0e999999 +7 e 00012.5e+1 1.e2\n"
        << "g 0 0, a 1 0.5, b 0.5 -0.5, c 100 -0, d 0 7, e 125 100" << QString();
    const QByteArray zeros(4093, '0');
    QTest::newRow("longest number") << g + "a 0." + zeros + " 1" << "g 0 0, a 0 1" << QString();
    QTest::newRow("number one too long") << g + "a 0." + zeros + "0 1" << "g 0 0" << bad;
}

void TstDataFile::numberTokens()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, series);
    QFETCH(QString, message);
    const QString path = mDir.filePath(QStringLiteral("tokens.dat"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    using Reader = long (*)(std::ifstream&, const char*, PlotW&, std::ostream&);
    for (Reader read : {Reader(ReadDataFile), Reader(ReadDataFileStream)}) {
        ScatterPlotW plot;
        std::ifstream in;
        std::ostringstream err;
        read(in, QFile::encodeName(path).constData(), plot, err);
        QCOMPARE(Render(plot), Expected(series));
        QCOMPARE(QString::fromStdString(err.str()),
                 message.isEmpty() ? QString() : "vexilo: " + path + ": " + message + "\n");
    }
}

// Reading until the address space is used up, in a child process under a
// limit: the file stops with its one line, and every point counted is held,
// whole, in its series.
void TstDataFile::outOfMemory()
{
#ifdef VEXILO_TEST_SANITIZER
    // The thread sanitizer also refuses threads in a child forked from a
    // process with threads, and a big file is read on several.
    QSKIP("the address and thread sanitizers need more address space than a limit leaves");
#else
    const QString path = mDir.filePath(QStringLiteral("big.dat"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray records = QByteArray("z 3 10\n").repeated(100000);
        // Far more than the limit below leaves room for, whatever the
        // allocator already holds.
        for (int i = 0; i < 60; ++i)
            file.write(records);
    }
    const QByteArray name = QFile::encodeName(path);
    long size = 0;
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key && key != "VmSize:")
            status.ignore(1 << 20, '\n');
        QVERIFY(status >> size);
    }

    using Reader = long (*)(std::ifstream&, const char*, PlotW&, std::ostream&);
    for (Reader read : {Reader(ReadDataFile), Reader(ReadDataFileStream)}) {
        ScatterPlotW plot;
        std::ifstream in;
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The message needs no memory of its own here either.
            struct Fixed : std::streambuf {
                char text[512] = {};
                Fixed() { setp(text, text + sizeof text - 1); }
            } fixed;
            std::ostream err(&fixed);
            const rlim_t limit = rlim_t(size + 64 * 1024) * 1024;
            const struct rlimit r = {limit, limit};
            if (setrlimit(RLIMIT_AS, &r) != 0)
                _exit(10);
            const long n = read(in, name.constData(), plot, err);
            if (n < 1000 || n != plot.NPoints() || plot.Series().size() != 1 || long(plot.Series()[0].size()) != n)
                _exit(11);
            for (DataWrap* p : plot.Series()[0]) {
                const DataWrap& v = *p;
                if (p->Size() != 2 || v[0] != 3 || v[1] != 10
                    || std::strcmp(static_cast<DataOutput<char*>*>(p)->mElement, "z") != 0)
                    _exit(12);
            }
            char want[512];
            std::snprintf(want, sizeof want,
                          "vexilo: %s: record %ld: out of memory; the rest of the file is skipped\n",
                          name.constData(), n + 1);
            _exit(std::strcmp(fixed.text, want) == 0 ? 0 : 13);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the child did not end normally");
        // 11: points lost or counted wrong; 12: a point not whole; 13: not the line.
        QCOMPARE(WEXITSTATUS(status), 0);
    }
#endif
}

// A file name may hold anything but '/' and NUL; the message shows its
// control bytes (C1 and bidirectional ones, raw or in UTF-8, too) as escapes,
// so it stays one line and cannot drive a terminal; its UTF-8 text stays.
void TstDataFile::controlBytesInFileName()
{
    const QByteArray name = QFile::encodeName(mDir.path())
        + "/evil\x1b]0;owned\x07\nline\x7f\x9b" "2J\xc2\x9b" "2J\xe2\x80\xae" "z\xc3\xbc.dat";
    {
        std::ofstream out(name.constData());
        out << "a 1 2\nb 3 zz\n";
    }
    ScatterPlotW plot;
    std::ifstream in;
    std::ostringstream err;
    QCOMPARE(ReadDataFile(in, name.constData(), plot, err), 1L);
    const std::string want = "vexilo: " + QFile::encodeName(mDir.path()).toStdString()
        + "/evil\\x1b]0;owned\\x07\\x0aline\\x7f\\x9b2J\\xc2\\x9b2J\\xe2\\x80\\xaez\xc3\xbc.dat:"
          " record 2 has no number where x or y is due;"
          " the rest of the file is skipped\n";
    QCOMPARE(err.str(), want);
}

void TstDataFile::colourComponent_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("component");

    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("largest") << 2147483647 << 254;
    QTest::newRow("first of srand(0)") << 1804289383 << 214;
    QTest::newRow("just below one") << 8421504 << 0;
    QTest::newRow("just one") << 8421505 << 1;
    QTest::newRow("just below 254") << 2139062143 << 253;
    QTest::newRow("just 254") << 2139062144 << 254;
}

void TstDataFile::colourComponent()
{
    QFETCH(int, value);
    QFETCH(int, component);
    QCOMPARE(ColourComponent(value), component);
}

void TstDataFile::platformColours()
{
    std::srand(0);
    for (const QColor& c : kSeriesColours) {
        const int r = ColourComponent(std::rand());
        const int g = ColourComponent(std::rand());
        const int b = ColourComponent(std::rand());
        QCOMPARE(QColor(r, g, b), c);
    }
}

QTEST_MAIN(TstDataFile)
#include "tst_datafile.moc"
