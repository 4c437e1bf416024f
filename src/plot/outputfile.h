#ifndef VEXILO_OUTPUTFILE_H
#define VEXILO_OUTPUTFILE_H

#include <QByteArray>
#include <QByteArrayView>

#include <sys/types.h>

#include <csignal>

// One output file (a saved picture, a print job), written as a whole or not
// at all. Which file a path names is the kernel's answer to opening it, so
// that a link the system would refuse to follow (a link planted by another
// user in a shared folder such as /tmp) is refused here too.
// - A regular file, or a link to one, is replaced: the new content goes into
//   a temporary file in the same folder, which is renamed over the old one
//   only once complete. A folder where no file may be created cannot hold the
//   temporary file, and the old file is then left as it is: it is never
//   truncated first.
// - A new name is created the same way; a link to nothing creates the file
//   it names, as opening it would.
// - A device or a pipe (/dev/full, a FIFO) cannot be replaced; it is written
//   directly, every write checked; a FIFO is written once a reader has
//   opened it.
// Nothing is touched before Open, and the target not before Commit.
// QSaveFile replaces files too, but it follows links itself, past the
// kernel's rule.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False when path cannot be written at all.
    bool Open(const QByteArray& path);
    // Writes data and puts the file in place; false on any failure, which
    // leaves the old file as it was and nothing of this one behind.
    bool Commit(QByteArrayView data);

private:
    void Discard();

    int mFd = -1;       // the device or pipe, or the temporary file
    bool mDirect = false;
    int mDirFd = -1;    // the folder of a replaced file
    QByteArray mName;   // the replaced file's name in that folder
    QByteArray mTemp;   // the temporary file's name there
    bool mCreated = false; // the target was made by Open (a link to nothing)
    dev_t mDev = 0;
    ino_t mIno = 0;
};

// While it lives, SIGPIPE and SIGXFSZ are held back on this thread: a pipe
// whose reader went away or a file-size limit makes a write fail with EPIPE
// or EFBIG, which the writer reports, instead of ending the process. Those
// signals that arise meanwhile are discarded; one that was pending before is
// left pending.
class WriteSignalsHeld
{
public:
    WriteSignalsHeld();
    ~WriteSignalsHeld();
    WriteSignalsHeld(const WriteSignalsHeld&) = delete;
    WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

private:
    sigset_t mOld;
    sigset_t mHeld; // the held signals that were not pending before
};

#endif
