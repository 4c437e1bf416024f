// Standard output and error as the viewer writes them: whole lines, one
// write each, waiting out a full non-blocking pipe, a failed line lost alone;
// the toolkit's messages escaped on one line.
#include "data/datawrap.h"
#include "data/lineoutput.h"
#include "testutil.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <ostream>
#include <thread>

class TstLineOutput : public QObject
{
    Q_OBJECT

private slots:
    void eachLineInOneWrite();
    void fullNonBlockingPipeIsWaitedFor();
    void failedLineIsLostAlone();
    void toolkitMessagesOneEscapedLine();
};

// A packet socket keeps the bounds of every write: each packet read is what
// one write wrote.
void TstLineOutput::eachLineInOneWrite()
{
    int fds[2];
    QVERIFY(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
    {
        LineWriter writer(fds[0]);
        std::ostream os(&writer);
        char label[] = "be\xe2\x80\x8fta";
        DataOutput<char*> point(label);
        point[0] = 2;
        point[1] = 6;
        // The point flushes after its values, then ends the line.
        os << point;
        // A writer that flushes after every piece, as standard error does.
        os << std::unitbuf << "Cursor on point ( " << 1.5 << ", " << 2 << " )" << std::endl;
        os << std::nounitbuf << "a\nb\n" << std::flush;
        os << "no line end" << std::flush;
        writer.WriteAll();
    }
    const QByteArray expected[] = {"Coordinates: (2, 6)  Element: be\\xe2\\x80\\x8fta\n",
                                   "Cursor on point ( 1.5, 2 )\n", "a\nb\n", "no line end"};
    for (const QByteArray& packet : expected) {
        char buf[4096];
        const ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
        QCOMPARE(QByteArray(buf, int(std::max<ssize_t>(n, 0))), packet);
    }
    char buf[16];
    QCOMPARE(recv(fds[1], buf, sizeof buf, MSG_DONTWAIT), ssize_t(-1));
    close(fds[0]);
    close(fds[1]);
}

// A non-blocking pipe that is full makes a write fail with EAGAIN; every line
// must still arrive, whole and in order, once the reader takes them.
void TstLineOutput::fullNonBlockingPipeIsWaitedFor()
{
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    QVERIFY(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) == 0);
    QByteArray got;
    std::thread reader([&] {
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            got.append(buf, int(n));
            usleep(200);
        }
    });
    const int lines = 20000;
    QByteArray expected;
    {
        LineWriter writer(fds[1]);
        std::ostream os(&writer);
        for (int i = 0; i < lines; ++i) {
            os << "Coordinates: (" << i << ", 1)  Element: p" << i << std::endl;
            expected += "Coordinates: (" + QByteArray::number(i) + ", 1)  Element: p"
                        + QByteArray::number(i) + "\n";
        }
        QVERIFY(os.good());
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

// A line that fails (a full disk, here /dev/full) is lost; the stream stays
// good and the next line is written when the descriptor takes it again.
void TstLineOutput::failedLineIsLostAlone()
{
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    const int full = open("/dev/full", O_WRONLY);
    QVERIFY(full >= 0);
    const int target = dup(full);
    QVERIFY(target >= 0);
    LineWriter writer(target);
    std::ostream os(&writer);
    os << "lost" << std::endl;
    QVERIFY(os.good());
    QVERIFY(dup2(fds[1], target) == target);
    os << "next" << std::endl;
    QVERIFY(os.good());
    close(target);
    close(fds[1]);
    close(full);
    char buf[64];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    QCOMPARE(QByteArray(buf, int(std::max<ssize_t>(n, 0))), QByteArray("next\n"));
    close(fds[0]);
}

// A message that carries terminal controls and line ends, as a display name
// may: one line on standard error, escaped, in the toolkit's format.
void TstLineOutput::toolkitMessagesOneEscapedLine()
{
    QByteArray err;
    const int status = RunInChild(
        [] {
            qSetMessagePattern(QStringLiteral("%{type}: %{message}"));
            qInstallMessageHandler(WriteToolkitMessage);
            qWarning("could not connect to display 0\x1b]2;PWNED\x07\x1b[41m\n:1");
            qWarning("plain \xe2\x80\xae\xc3\xa9");
            qWarning("ends in its own line ends\n\n");
        },
        &err);
    QCOMPARE(status, 0);
    QCOMPARE(err, QByteArray("warning: could not connect to display 0\\x1b]2;PWNED\\x07\\x1b[41m\\x0a:1\n"
                             "warning: plain \\xe2\\x80\\xae\xc3\xa9\n"
                             "warning: ends in its own line ends\n"));
}

QTEST_MAIN(TstLineOutput)
#include "tst_lineoutput.moc"
