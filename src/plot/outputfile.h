#ifndef VEXILO_OUTPUTFILE_H
#define VEXILO_OUTPUTFILE_H

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <sys/types.h>

#include <csignal>

struct stat;

// One output file (a saved picture, a print job), written as a whole or not
// at all, and left what it was: its owner, group, mode, ACL, other extended
// attributes and other names. Which file a path names is the kernel's answer
// to opening it as a creating open would, so that its rules for shared
// folders such as /tmp apply: a link, a FIFO or a file there of another
// user's that the system refuses is refused here too.
// - A regular file is replaced by a complete new one, written beside it and
//   renamed over it, when the new one can be given everything the old one
//   has and the old one has no other name. Otherwise the new content is
//   written into the file itself, while a complete copy of the old content
//   is kept (beside it where the folder allows, else in TMPDIR), so that the
//   old content is put back when writing fails. A link is kept and the file
//   it names is written.
// - A new name gets a new file, made the same way; a link to nothing makes
//   the file it names, as opening it would. In a folder whose entries cannot
//   be removed (append-only), the file is made directly, so that nothing
//   else is left there.
// - A device or a pipe (/dev/full, a FIFO) cannot be replaced: it is written
//   directly, every write checked. A FIFO without a reader fails at once.
// - The file open on standard output or error is written through that
//   stream, after what was written there before.
// A file made by this class never grants more, at any moment, than the file
// it replaces, or than a new file would get.
// Nothing is written before Commit. QSaveFile replaces files too, but it
// follows links itself, past the kernel's rules, and keeps only the mode.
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
    // leaves the old file as it was and nothing of this one behind, but for
    // what Left() and Kept() name.
    bool Commit(QByteArrayView data);

    // After a failure: the files made for this one that could not be removed
    // again, each as a path that names it.
    const QByteArrayList& Left() const { return mLeft; }
    // After a failure: where the old content is kept when it could not be
    // put back into the file; empty when it was.
    const QByteArray& Kept() const { return mKept; }

private:
    enum class Way { None, Direct, Replace, InPlace };

    bool OpenNew(const QByteArray& path);
    bool Locate(const QByteArray& path);
    bool PrepareReplace(const struct stat& old);
    bool PrepareInPlace(const struct stat& old, const QByteArray& path, bool located);
    bool CopyOldContent(int from, int dirFd, const QByteArray& shown, mode_t mode);
    bool CommitInPlace(QByteArrayView data);
    void Remove(int dirFd, const QByteArray& name, const QByteArray& shown);
    void Discard();

    Way mWay = Way::None;
    int mFd = -1;       // the file itself, the device or pipe, or the stream
    int mTempFd = -1;   // the new file that replaces it
    int mDirFd = -1;    // the folder of the file
    QByteArray mName;   // the file's name in that folder
    QByteArray mShown;  // that folder as a path for messages: "" or ending in '/'
    QByteArray mTemp;   // the new file's name in that folder
    int mCopyFd = -1;   // the copy of the old content, while writing in place
    int mCopyDirFd = -1;
    QByteArray mCopyName;
    QByteArray mCopyShown;
    qint64 mCopySize = 0;
    bool mCreated = false; // the file was made by Open (through a link to nothing)
    dev_t mDev = 0;
    ino_t mIno = 0;
    QByteArrayList mLeft;
    QByteArray mKept;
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
