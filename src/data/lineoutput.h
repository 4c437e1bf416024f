#ifndef VEXILO_LINEOUTPUT_H
#define VEXILO_LINEOUTPUT_H

#include <QtGlobal>

#include <cstddef>
#include <streambuf>
#include <string>

class QMessageLogContext;
class QString;

// Writes size bytes on descriptor fd, all of them: a descriptor that cannot
// take them now (a full non-blocking pipe or terminal) is waited for, and an
// interrupted write is resumed. Any other failure (a full disk, a terminal
// that hung up) drops the rest and returns false. A reader that went away
// ends the process by SIGPIPE, as for any write.
bool WriteWhole(int fd, const char* data, std::size_t size);

// A stream buffer that writes whole lines on a descriptor, each flush the
// lines completed since the last one, in one write: a line never reaches the
// descriptor in pieces, however often its writer flushes, so that a reader
// sharing the descriptor never sees half a line. Text after the last line
// end waits for its line end. A line that cannot be written is lost alone:
// the stream stays good, and the next line is written as usual.
class LineWriter : public std::streambuf
{
public:
    // Holds room for a few long lines from the start, so that a message
    // about memory running out still finds room.
    explicit LineWriter(int fd);
    ~LineWriter() override;
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Writes what waits, a line end or not.
    void WriteAll();

protected:
    // reimplemented virtual methods:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void Append(const char* s, std::size_t n);

    int mFd;
    std::string mPending;
    // Set when memory ran out for a line: the rest of it is dropped.
    bool mDropping = false;
};

// A toolkit message handler: writes the message as the toolkit formats it
// (qFormatLogMessage) on standard error, as one line through WriteEscaped,
// so that neither a display name nor a file name in it can drive the
// terminal or break the line. Safe to call from any thread.
void WriteToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

#endif
