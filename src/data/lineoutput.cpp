#include "lineoutput.h"

#include "textescape.h"

#include <QMessageLogContext>
#include <QString>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>

bool WriteWhole(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= std::size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            int ready;
            while ((ready = poll(&p, 1, -1)) < 0 && errno == EINTR) {
            }
            // Whatever woke it (room, an error, a hang-up), the next write tells.
            if (ready > 0)
                continue;
        }
        return false;
    }
    return true;
}

LineWriter::LineWriter(int fd) : mFd(fd)
{
    mPending.reserve(std::size_t(64) << 10);
}

LineWriter::~LineWriter()
{
    WriteAll();
}

void LineWriter::WriteAll()
{
    if (!mPending.empty())
        WriteWhole(mFd, mPending.data(), mPending.size());
    mPending.clear();
}

void LineWriter::Append(const char* s, std::size_t n)
{
    if (mDropping) {
        const void* end = std::memchr(s, '\n', n);
        if (!end)
            return;
        mDropping = false;
        const std::size_t skipped = std::size_t(static_cast<const char*>(end) - s) + 1;
        s += skipped;
        n -= skipped;
    }
    try {
        mPending.append(s, n);
    } catch (const std::bad_alloc&) {
        // The line cannot be held: it is lost, the lines before it are not.
        const std::size_t end = mPending.rfind('\n');
        mPending.resize(end == std::string::npos ? 0 : end + 1);
        mDropping = std::memchr(s, '\n', n) == nullptr;
    }
}

LineWriter::int_type LineWriter::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    Append(&ch, 1);
    return c;
}

std::streamsize LineWriter::xsputn(const char* s, std::streamsize n)
{
    Append(s, std::size_t(n));
    return n;
}

int LineWriter::sync()
{
    const std::size_t end = mPending.rfind('\n');
    if (end == std::string::npos)
        return 0;
    // Failed or not, these lines are done with; the stream stays good.
    WriteWhole(mFd, mPending.data(), end + 1);
    mPending.erase(0, end + 1);
    return 0;
}

void WriteToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QByteArray message = qFormatLogMessage(type, context, text).toUtf8();
    // Some messages end in line ends of their own: the line gets one, once.
    while (message.endsWith('\n'))
        message.chop(1);
    std::ostringstream line;
    WriteEscaped(line, message.constData(), std::size_t(message.size()));
    line << '\n';
    const std::string bytes = line.str();
    // Messages may come from any thread; each goes out whole.
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    WriteWhole(STDERR_FILENO, bytes.data(), bytes.size());
}
