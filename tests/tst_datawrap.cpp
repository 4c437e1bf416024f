// The point record: growing and checked access, its text form, assignment.
#include "data/datawrap.h"
#include "testutil.h"

#include <QChar>
#include <QString>
#include <QtTest>

#include <climits>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <csignal>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <cstdint>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// A stream buffer that counts flushes.
struct FlushCountingBuf : std::stringbuf {
    int flushes = 0;
    int sync() override
    {
        ++flushes;
        return std::stringbuf::sync();
    }
};

// A point that tells when it is destroyed.
struct TracedPoint : DataOutput<char*> {
    using DataOutput<char*>::DataOutput;
    ~TracedPoint() override { ++destroyed; }
    static int destroyed;
};
int TracedPoint::destroyed = 0;

// What WriteEscaped must write, found another way than it finds it: the C
// library's UTF-8 decoder (in C.UTF-8) splits the text into code points and
// bytes that start none, QChar::isPrint tells the printable code points, and
// the two separators are named. Every byte of what is not kept is escaped.
std::string ReferenceEscape(const QByteArray& text)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    const locale_t old = uselocale(utf8);
    std::string out;
    int i = 0;
    while (i < text.size()) {
        wchar_t c = 0;
        std::mbstate_t state{};
        std::size_t n = std::mbrtowc(&c, text.constData() + i, std::size_t(text.size() - i), &state);
        bool keep = false;
        if (n == 0 || n == std::size_t(-1) || n == std::size_t(-2))
            n = 1;
        else
            keep = QChar::isPrint(char32_t(c)) && c != 0x2028 && c != 0x2029;
        if (keep) {
            out.append(text.constData() + i, n);
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", unsigned((unsigned char)text[i + int(k)]));
                out += escape;
            }
        }
        i += int(n);
    }
    uselocale(old);
    return out;
}

std::string Escaped(const QByteArray& text)
{
    std::ostringstream os;
    WriteEscaped(os, text.constData(), std::size_t(text.size()));
    return os.str();
}

} // namespace

class TstDataWrap : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void plainPointsShareALine();
    void controlBytesEscaped_data();
    void controlBytesEscaped();
    void everyCodePointAgainstReference();
    void randomTextAgainstReference();
    void numbersAsTheStreamWritesThem();
    void growingAccess();
    void growingBeyondTwoValues();
    void copies_data();
    void copies();
    void checkedAccess();
    void checkedAccessOutOfRange_data();
    void checkedAccessOutOfRange();
    void option();
    void assignment();
    void labelOutlivesPoint();
};

void TstDataWrap::output_data()
{
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<bool>("labelled");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty point") << QList<float>{} << false << QByteArray()
                                 << QByteArray("Coordinates: ( )  ");
    QTest::newRow("empty labelled point") << QList<float>{} << true << QByteArray("e")
                                          << QByteArray("Coordinates: ( )  Element: e\n");
    QTest::newRow("labelled 1.5, 2") << QList<float>{1.5f, 2.0f} << true << QByteArray("abc")
                                     << QByteArray("Coordinates: (1.5, 2)  Element: abc\n");
    QTest::newRow("million and minus half") << QList<float>{1000000.0f, -0.5f} << false << QByteArray()
                                            << QByteArray("Coordinates: (1e+06, -0.5)  ");
    QTest::newRow("six digits") << QList<float>{float(M_PI), 1234567.0f} << false << QByteArray()
                                << QByteArray("Coordinates: (3.14159, 1.23457e+06)  ");
    QTest::newRow("small values") << QList<float>{0.0001f, 0.00001f} << true << QByteArray("s")
                                  << QByteArray("Coordinates: (0.0001, 1e-05)  Element: s\n");
}

// Written through a base pointer, so the dynamic type picks the form; both
// Report (standard output) and the stream operator give the same text, with
// a '.' whatever the locale.
void TstDataWrap::output()
{
    QFETCH(QList<float>, values);
    QFETCH(bool, labelled);
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, expected);

    DataWrap plain;
    DataOutput<char*> withLabel(label.data());
    DataWrap* point = labelled ? static_cast<DataWrap*>(&withLabel) : &plain;
    for (int i = 0; i < values.size(); ++i)
        (*point)[unsigned(i)] = values[i];

    const std::string reported = CaptureStdout([&] { point->Report(); });
    QCOMPARE(QByteArray::fromStdString(reported), expected);

    FlushCountingBuf buf;
    std::ostream os(&buf);
    QCOMPARE(&(os << *point), &os);
    QCOMPARE(QByteArray::fromStdString(buf.str()), expected);
    QVERIFY2(buf.flushes >= 1, "the report must be flushed");
}

void TstDataWrap::controlBytesEscaped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("nothing to escape") << QByteArray("p_1-2.dat") << QByteArray("p_1-2.dat");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("valid UTF-8 stays")
        << QByteArray("\xc3\xa9\xe2\x82\xac") << QByteArray("\xc3\xa9\xe2\x82\xac");
    QTest::newRow("z\xc3\xbcrich") << QByteArray("z\xc3\xbcrich") << QByteArray("z\xc3\xbcrich");
    QTest::newRow("CJK and an emoji stay")
        << QByteArray("\xe6\x9d\xb1\xe4\xba\xac\xf0\x9f\x98\x80")
        << QByteArray("\xe6\x9d\xb1\xe4\xba\xac\xf0\x9f\x98\x80");
    // 0x9b is CSI on terminals that take 8-bit controls.
    QByteArray c1, c1Escaped;
    for (int c = 0x80; c <= 0x9f; ++c) {
        c1 += char(c);
        c1Escaped += "\\x" + QByteArray::number(c, 16);
    }
    QTest::newRow("raw 0x80 to 0x9f") << c1 << c1Escaped;
    QTest::newRow("raw CSI") << QByteArray("a\x9b" "2Jb") << QByteArray("a\\x9b" "2Jb");
    QTest::newRow("lone continuation, bytes never in UTF-8")
        << QByteArray("\x80x\xbf\xc0\xc1\xf5\xfe\xff") << QByteArray("\\x80x\\xbf\\xc0\\xc1\\xf5\\xfe\\xff");
    // Terminals that decode C1 controls in UTF-8 obey these.
    QTest::newRow("UTF-8 C1 controls")
        << QByteArray("\xc2\x80-\xc2\x9b" "2J-\xc2\x9f")
        << QByteArray("\\xc2\\x80-\\xc2\\x9b" "2J-\\xc2\\x9f");
    QTest::newRow("no-break space stays") << QByteArray("\xc2\xa0") << QByteArray("\xc2\xa0");
    QTest::newRow("bidirectional controls")
        << QByteArray("\xe2\x80\xaa\xe2\x80\xae" "exe.txt\xe2\x81\xa6\xe2\x81\xa9")
        << QByteArray("\\xe2\\x80\\xaa\\xe2\\x80\\xae" "exe.txt\\xe2\\x81\\xa6\\xe2\\x81\\xa9");
    // "price<RLM>12<RLM>34" shows as "price3412" in a bidirectional terminal.
    QTest::newRow("bidirectional marks")
        << QByteArray("price\xe2\x80\x8f" "12\xe2\x80\x8f" "34\xe2\x80\x8e\xd8\x9c")
        << QByteArray("price\\xe2\\x80\\x8f" "12\\xe2\\x80\\x8f" "34\\xe2\\x80\\x8e\\xd8\\x9c");
    QTest::newRow("line and paragraph separators")
        << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9")
        << QByteArray("a\\xe2\\x80\\xa8" "b\\xe2\\x80\\xa9");
    QTest::newRow("zero-width space, joiner, BOM")
        << QByteArray("ad\xe2\x80\x8bmin\xe2\x80\x8d\xef\xbb\xbf")
        << QByteArray("ad\\xe2\\x80\\x8bmin\\xe2\\x80\\x8d\\xef\\xbb\\xbf");
    QTest::newRow("tag characters, interlinear annotation")
        << QByteArray("\xf3\xa0\x80\x81\xf3\xa0\x81\xbf\xef\xbf\xb9\xef\xbf\xbb")
        << QByteArray("\\xf3\\xa0\\x80\\x81\\xf3\\xa0\\x81\\xbf\\xef\\xbf\\xb9\\xef\\xbf\\xbb");
    QTest::newRow("private use, noncharacters, unassigned")
        << QByteArray("\xee\x80\x80\xef\xb7\x90\xef\xbf\xbe\xcd\xb8")
        << QByteArray("\\xee\\x80\\x80\\xef\\xb7\\x90\\xef\\xbf\\xbe\\xcd\\xb8");
    // U+202F (a space), U+0301 (a combining mark), U+FFFD, U+3000 stay.
    QTest::newRow("printable neighbours stay")
        << QByteArray("\xe2\x80\xaf" "e\xcc\x81\xef\xbf\xbd\xe3\x80\x80")
        << QByteArray("\xe2\x80\xaf" "e\xcc\x81\xef\xbf\xbd\xe3\x80\x80");
    QTest::newRow("overlong forms")
        << QByteArray("\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf")
        << QByteArray("\\xc0\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf");
    QTest::newRow("surrogates") << QByteArray("\xed\xa0\x80\xed\xbf\xbf")
                                << QByteArray("\\xed\\xa0\\x80\\xed\\xbf\\xbf");
    QTest::newRow("above U+10FFFF, and U+10FFFF itself, a noncharacter")
        << QByteArray("\xf4\x90\x80\x80\xf4\x8f\xbf\xbf")
        << QByteArray("\\xf4\\x90\\x80\\x80\\xf4\\x8f\\xbf\\xbf");
    QTest::newRow("cut short at the end") << QByteArray("a\xe2\x80") << QByteArray("a\\xe2\\x80");
    QTest::newRow("cut short by ASCII, then valid")
        << QByteArray("\xf0\x9f\x98" "a\xe2\x82" "\xc3\xbc") << QByteArray("\\xf0\\x9f\\x98" "a\\xe2\\x82" "\xc3\xbc");
    QTest::newRow("backslash stays") << QByteArray("a\\x1b") << QByteArray("a\\x1b");
    QTest::newRow("terminal title")
        << QByteArray("\x1b]0;owned\x07") << QByteArray("\\x1b]0;owned\\x07");
    QTest::newRow("cursor and line controls")
        << QByteArray("a\rb\nc\td\x1b[2K") << QByteArray("a\\x0db\\x0ac\\x09d\\x1b[2K");
    QTest::newRow("first, last and DEL")
        << QByteArray("\x01x\x1f\x7f") << QByteArray("\\x01x\\x1f\\x7f");
    QTest::newRow("only controls") << QByteArray("\x1b\x1b") << QByteArray("\\x1b\\x1b");
}

// A label from a file reaches the terminal through the point's report: its
// control bytes come out as visible escapes, and the report stays one line.
void TstDataWrap::controlBytesEscaped()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);

    std::ostringstream os;
    QCOMPARE(&WriteEscaped(os, text.constData()), &os);
    QCOMPARE(QByteArray::fromStdString(os.str()), escaped);
    // The reference of the tests below agrees on these crafted cases.
    QCOMPARE(QByteArray::fromStdString(ReferenceEscape(text)), escaped);

    // With a length: a zero byte is a control byte like any other.
    QByteArray withZero = text + QByteArray(1, '\0') + "z";
    std::ostringstream counted;
    WriteEscaped(counted, withZero.constData(), std::size_t(withZero.size()));
    QCOMPARE(QByteArray::fromStdString(counted.str()), escaped + "\\x00z");

    DataOutput<char*> point(text.data());
    point[0] = 1;
    point[1] = 2;
    QCOMPARE(QByteArray::fromStdString(CaptureStdout([&] { point.Report(); })),
             "Coordinates: (1, 2)  Element: " + escaped + "\n");

    std::ostringstream none;
    WriteEscaped(none, static_cast<const char*>(nullptr));
    QVERIFY(none.bad());
    QVERIFY(none.str().empty());
}

// Every code point, between two letters: kept exactly when Unicode classes
// it as printable (QChar::isPrint) and it is not U+2028 or U+2029, escaped
// byte by byte otherwise. Surrogates, which UTF-8 cannot carry, are written
// as their three bytes would be and must come out escaped too.
void TstDataWrap::everyCodePointAgainstReference()
{
    QVERIFY2(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)), "no C.UTF-8 locale");
    long kept = 0;
    for (char32_t c = 0; c <= 0x10ffff; ++c) {
        QByteArray bytes;
        if (c >= 0xd800 && c <= 0xdfff)
            bytes = QByteArray(1, char(0xe0 | (c >> 12))) + char(0x80 | ((c >> 6) & 0x3f))
                    + char(0x80 | (c & 0x3f));
        else
            bytes = QString::fromUcs4(&c, 1).toUtf8();
        const bool keep = QChar::isPrint(c) && c != 0x2028 && c != 0x2029;
        std::string expected = "a";
        if (keep) {
            expected += bytes.toStdString();
            ++kept;
        } else {
            for (char b : bytes)
                expected += "\\x" + QByteArray(1, b).toHex().toStdString();
        }
        expected += "b";
        const std::string got = Escaped("a" + bytes + "b");
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("U+%1: got %2, expected %3")
                                 .arg(uint(c), 4, 16, QLatin1Char('0'))
                                 .arg(QString::fromStdString(got), QString::fromStdString(expected))));
        // The C library's decoder agrees on which sequences are code points.
        if (got != ReferenceEscape("a" + bytes + "b"))
            QFAIL(qPrintable(QStringLiteral("U+%1: the references disagree").arg(uint(c), 4, 16, QLatin1Char('0'))));
    }
    // Letters, marks, symbols and spaces: far more are kept than escaped.
    QVERIFY2(kept > 100000, qPrintable(QString::number(kept)));
}

// Random texts, built to hit every path: printable ASCII runs, control bytes,
// any byte, whole sequences of random code points, and sequences cut short.
void TstDataWrap::randomTextAgainstReference()
{
    std::mt19937 random(19);
    for (int round = 0; round < 200000; ++round) {
        QByteArray text;
        const int pieces = int(random() % 8);
        for (int k = 0; k < pieces; ++k) {
            switch (random() % 6) {
            case 0:
                text += QByteArray(int(random() % 5), char(0x20 + random() % 0x5f));
                break;
            case 1:
                text += char(random() % 0x20);
                break;
            case 2:
                text += char(random() % 256);
                break;
            case 3:
            case 4: {
                // Weighted toward the lower planes, where most hidden code points lie.
                const char32_t limits[] = {0x800, 0x10000, 0x30000, 0x110000};
                char32_t c = char32_t(random() % limits[random() % 4]);
                if (c >= 0xd800 && c <= 0xdfff)
                    c = 0x2028 + c % 2;
                text += QString::fromUcs4(&c, 1).toUtf8();
                break;
            }
            default: {
                const char32_t c = 0x80 + char32_t(random() % 0x10ff80);
                const QByteArray whole = QString::fromUcs4(&c, 1).toUtf8();
                text += whole.left(int(random() % std::max<qsizetype>(whole.size(), 1)));
                break;
            }
            }
        }
        const std::string got = Escaped(text);
        const std::string expected = ReferenceEscape(text);
        if (got != expected)
            QFAIL(qPrintable("text " + text.toHex() + ": got " + QByteArray::fromStdString(got)
                             + ", expected " + QByteArray::fromStdString(expected)));
    }
}

void TstDataWrap::plainPointsShareALine()
{
    DataWrap a, b;
    a[0] = 1;
    b[0] = 2;
    b[1] = 3;
    std::ostringstream os;
    os << a << b;
    QCOMPARE(os.str(), std::string("Coordinates: (1)  Coordinates: (2, 3)  "));
}

// The values are written exactly as the stream itself writes doubles, for any
// float, and a stream whose number format was changed is followed.
void TstDataWrap::numbersAsTheStreamWritesThem()
{
    std::mt19937 random(7);
    std::vector<float> values = {0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 3.40282347e38f,
                                 -3.40282347e38f, 0.0001f, 0.00001f, 999999.5f, 1234567.0f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t bits = random();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
        values.push_back(float(std::uniform_real_distribution<double>(-1e7, 1e7)(random)));
    }
    for (const float v : values) {
        DataWrap point;
        point[0] = v;
        point[1] = -v;
        std::ostringstream expected;
        expected << "Coordinates: (" << double(v) << ", " << double(-v) << ")  ";
        std::ostringstream actual;
        point.Output(actual);
        QCOMPARE(actual.str(), expected.str());
    }

    DataWrap point;
    point[0] = 3.14159265f;
    std::ostringstream precise;
    precise.precision(3);
    precise << std::showpos;
    point.Output(precise);
    QCOMPARE(precise.str(), std::string("Coordinates: (+3.14)  "));
}

void TstDataWrap::growingAccess()
{
    DataWrap p;
    QCOMPARE(p.Size(), 0);

    float& fourth = p[3];
    QCOMPARE(p.Size(), 4);
    fourth = 7.5f;
    const DataWrap& cp = p;
    QCOMPARE(cp[0], 0.0f);
    QCOMPARE(cp[1], 0.0f);
    QCOMPARE(cp[2], 0.0f);
    QCOMPARE(cp[3], 7.5f);

    // Below the size nothing grows and nothing else changes.
    p[1] = -1.0f;
    QCOMPARE(p.Size(), 4);
    QCOMPARE(cp[3], 7.5f);

    // The viewer's pattern: exactly x and y.
    DataOutput<char*> q(nullptr);
    q[0] = 3.0f;
    q[1] = 4.0f;
    QCOMPARE(q.Size(), 2);
    QCOMPARE(static_cast<const DataWrap&>(q)[1], 4.0f);
}

void TstDataWrap::growingBeyondTwoValues()
{
    // Points keep two values in place: a labelled point is no bigger than
    // its table pointer, the two values, the counts and the label.
    static_assert(sizeof(void*) != 8 || sizeof(DataOutput<char*>) == 32);

    DataOutput<char*> p = static_cast<char*>(nullptr); // the payload converts implicitly
    const DataWrap& cp = p;
    float& x = p[0];
    x = 1.5f;
    float& y = p[1];
    y = -2.0f;
    QCOMPARE(p.Size(), 2);
    // Within the size nothing moves: the first reference still designates value 0.
    QCOMPARE(&p[0], &x);
    QCOMPARE(&p[1], &y);
    QCOMPARE(x, 1.5f);

    // Past two values the point moves to the heap and keeps its values.
    float& third = p[2];
    third = 3.0f;
    QCOMPARE(p.Size(), 3);
    QCOMPARE(cp[0], 1.5f);
    QCOMPARE(cp[1], -2.0f);
    QCOMPARE(&p[2], &third);
    p[3] = 4.0f;
    p[0] = 0.5f; // no growth: the reference from before still holds
    QCOMPARE(third, 3.0f);
    QCOMPARE(&cp[2], &third);

    float& last = p[99];
    QCOMPARE(p.Size(), 100);
    last = 100.0f;
    const float expected[] = {0.5f, -2.0f, 3.0f, 4.0f};
    for (unsigned int i = 0; i < 100; ++i)
        QCOMPARE(cp[i], i < 4 ? expected[i] : i == 99 ? 100.0f : 0.0f);
    for (unsigned int i = 0; i < 100; ++i)
        p[i] = float(i);
    QCOMPARE(&p[99], &last);
    QCOMPARE(last, 99.0f);
    QCOMPARE(QByteArray::fromStdString(CaptureStdout([&] { p.Report(); })).count(','), 99);

    // Far beyond what a point can hold: an exception, the point unchanged.
    QVERIFY_THROWS_EXCEPTION(std::length_error, p[0x80000000u]);
    QCOMPARE(p.Size(), 100);
}

void TstDataWrap::copies_data()
{
    QTest::addColumn<int>("sourceSize");
    QTest::addColumn<int>("targetSize");
    for (int source : {0, 1, 2, 3, 40})
        for (int target : {0, 2, 3, 40})
            QTest::addRow("%d values onto %d", source, target) << source << target;
}

// Copies between points in place and on the heap, in every direction.
void TstDataWrap::copies()
{
    QFETCH(int, sourceSize);
    QFETCH(int, targetSize);
    auto filled = [](DataWrap& p, int n, float base) {
        for (int i = 0; i < n; ++i)
            p[unsigned(i)] = base + float(i);
    };
    auto holds = [](const DataWrap& p, int n, float base) {
        if (p.Size() != n)
            return false;
        for (int i = 0; i < n; ++i)
            if (p[unsigned(i)] != base + float(i))
                return false;
        return true;
    };

    DataWrap source;
    filled(source, sourceSize, 10);
    DataWrap target;
    filled(target, targetSize, 100);
    QCOMPARE(&(target = source), &target);
    QVERIFY(holds(target, sourceSize, 10));
    QVERIFY(holds(source, sourceSize, 10));
    // The copy has values of its own.
    if (sourceSize) {
        target[0] = -1;
        QCOMPARE(static_cast<const DataWrap&>(source)[0], 10.0f);
    }
    // The copy grows on like any point.
    target[unsigned(sourceSize) + 2] = 7;
    QCOMPARE(target.Size(), sourceSize + 3);
    QCOMPARE(static_cast<const DataWrap&>(target)[unsigned(sourceSize) + 2], 7.0f);
    QCOMPARE(static_cast<const DataWrap&>(target)[unsigned(sourceSize)], 0.0f);

    DataWrap constructed(source);
    QVERIFY(holds(constructed, sourceSize, 10));
    DataOutput<char*> labelled = static_cast<char*>(nullptr);
    filled(labelled, targetSize, 100);
    DataOutput<char*> labelledCopy(labelled);
    QVERIFY(holds(labelledCopy, targetSize, 100));

    DataWrap& self = constructed;
    constructed = self;
    QVERIFY(holds(constructed, sourceSize, 10));
}

void TstDataWrap::checkedAccess()
{
    DataWrap p;
    p[0] = 1.0f;
    p[1] = 2.5f;
    const DataWrap& cp = p;
    QCOMPARE(cp[1], 2.5f);
    QCOMPARE(&cp[1], &p[1]);
    QCOMPARE(p.Size(), 2);
}

void TstDataWrap::checkedAccessOutOfRange_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<uint>("index");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("index = size") << 2 << 2u
                                  << QByteArray("DataWrap::[2] -> value does not exist!  Size=2\n");
    QTest::newRow("empty point") << 0 << 0u
                                 << QByteArray("DataWrap::[0] -> value does not exist!  Size=0\n");
    QTest::newRow("largest index, unsigned")
        << 1 << uint(UINT_MAX) << QByteArray("DataWrap::[4294967295] -> value does not exist!  Size=1\n");
}

void TstDataWrap::checkedAccessOutOfRange()
{
    QFETCH(int, size);
    QFETCH(uint, index);
    QFETCH(QByteArray, expected);

    DataWrap p;
    for (int i = 0; i < size; ++i)
        p[unsigned(i)] = float(i);
    QByteArray err;
    const int status = RunInChild([&] {
        const DataWrap& cp = p;
        volatile float v = cp[index];
        (void)v;
    }, &err);
    QCOMPARE(err, expected);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT,
             qPrintable(QString("child did not abort, wait status %1").arg(status)));
}

void TstDataWrap::option()
{
    QCOMPARE(DataWrap::Option(), 0);
    QCOMPARE(DataWrap::SetOption(5), 0);
    QCOMPARE(DataWrap::Option(), 5);
    QCOMPARE(DataWrap::SetOption(7), 5);
    QCOMPARE(DataWrap::Option(), 7);
    DataWrap::SetOption(0);
}

void TstDataWrap::assignment()
{
    char ownLabel[] = "own";
    char otherLabel[] = "other";

    DataWrap three;
    three[0] = 1;
    three[1] = 2;
    three[2] = 3;

    // Through the base, as a caller holding DataWrap pointers assigns.
    DataOutput<char*> target(ownLabel);
    target[0] = 9;
    target[1] = 8;
    DataWrap& base = target;
    QCOMPARE(&(base = three), &base);
    QCOMPARE(target.Size(), 3);
    QVERIFY(target.mElement == ownLabel);
    QCOMPARE(QByteArray::fromStdString(CaptureStdout([&] { target.Report(); })),
             QByteArray("Coordinates: (1, 2, 3)  Element: own\n"));

    // A labelled source gives only its values, also between two labelled points.
    DataOutput<char*> source(otherLabel);
    source[0] = 4;
    target = source;
    QCOMPARE(target.Size(), 1);
    QVERIFY(target.mElement == ownLabel);
    three = source;
    QCOMPARE(three.Size(), 1);

    // Self-assignment changes nothing.
    target = static_cast<DataWrap&>(target);
    QCOMPARE(target.Size(), 1);
    QCOMPARE(static_cast<const DataWrap&>(target)[0], 4.0f);
}

void TstDataWrap::labelOutlivesPoint()
{
    char* label = new char[4];
    std::strcpy(label, "lab");
    TracedPoint::destroyed = 0;
    DataWrap* point = new TracedPoint(label);
    (*point)[0] = 1;
    delete point; // virtual: the labelled point's destructor runs
    QCOMPARE(TracedPoint::destroyed, 1);
    // Still ours to read and to free (an address sanitizer build sees a double free).
    QCOMPARE(QByteArray(label), QByteArray("lab"));
    delete[] label;
}

QTEST_MAIN(TstDataWrap)
#include "tst_datawrap.moc"
