#include "outputfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 100;

// Writes all of data at fd's position, waiting for room where fd is a
// descriptor that someone else made non-blocking (a shared standard output).
bool WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room = {fd, POLLOUT, 0};
            if (::poll(&room, 1, -1) < 0 && errno != EINTR)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Writes all of data into fd at offset; *reached is where the written bytes
// end, also after a failure.
bool WriteAllAt(int fd, const char* data, qsizetype size, qint64 offset, qint64* reached)
{
    *reached = offset;
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, std::size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
        *reached = offset + done;
    }
    return true;
}

// A name for a temporary file beside name, short enough for any folder.
QByteArray TemporaryName(const QByteArray& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray temp = '.' + name.left(200) + '.';
    for (int i = 0; i < 8; ++i)
        temp += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return temp;
}

// Creates a file under a fresh temporary name beside name in the folder
// dirFd, opened with access (O_WRONLY or O_RDWR) and mode; its name goes to
// *temp. -1, and *temp empty, when none can be made there.
int CreateTemporary(int dirFd, const QByteArray& name, int access, mode_t mode, QByteArray* temp)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        *temp = TemporaryName(name);
        const int fd = ::openat(dirFd, temp->constData(),
                                access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temp->clear();
    return -1;
}

// Splits path into its folder as written ("" for the current one, else
// ending in '/') and its last name.
void Split(const QByteArray& path, QByteArray* folder, QByteArray* name)
{
    const qsizetype slash = path.lastIndexOf('/');
    *folder = path.left(slash + 1);
    *name = path.mid(slash + 1);
}

bool IsFileName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != "..";
}

// O_PATH: a folder that may be written but not listed serves too. Relative
// to at, so that a folder deeper than PATH_MAX is reached from the current
// one.
int OpenFolder(int at, const QByteArray& folder)
{
    return ::openat(at, folder.isEmpty() ? "." : folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A folder whose entries may be made but never removed or renamed.
bool AppendOnly(int dirFd)
{
    struct statx sx;
    return ::statx(dirFd, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
}

bool SameFile(const struct stat& a, dev_t dev, ino_t ino)
{
    return a.st_dev == dev && a.st_ino == ino;
}

// 1 or 2 when st is the file open for writing on standard output or error.
int StandardStreamOf(const struct stat& st)
{
    for (int fd : {1, 2}) {
        const int flags = ::fcntl(fd, F_GETFL);
        struct stat s;
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &s) == 0
            && SameFile(s, st.st_dev, st.st_ino))
            return fd;
    }
    return -1;
}

// The names of fd's extended attributes; false when they cannot be listed.
bool AttributeNames(int fd, QByteArrayList* names)
{
    names->clear();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        QByteArray list(size, '\0');
        const ssize_t n = size > 0 ? ::flistxattr(fd, list.data(), std::size_t(size)) : 0;
        if (n < 0 && errno == ERANGE)
            continue; // grew meanwhile
        if (n < 0)
            return false;
        for (const QByteArray& name : list.left(n).split('\0'))
            if (!name.isEmpty())
                names->append(name);
        return true;
    }
    return false;
}

// The value of fd's attribute name; false when it has none or it cannot be read.
bool AttributeValue(int fd, const QByteArray& name, QByteArray* value)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value->resize(size);
        const ssize_t n = size > 0 ? ::fgetxattr(fd, name.constData(), value->data(), std::size_t(size)) : 0;
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return false;
        value->resize(n);
        return true;
    }
    return false;
}

// Gives the new file to (made by us, mode at most old's) the owner, group,
// extended attributes (ACL among them) and then the mode of the old file
// from: the mode widens only once the rest is in place. False when any of it
// cannot be carried over.
bool CarryOver(int from, int to, const struct stat& old)
{
    struct stat now;
    if (::fstat(to, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        && ::fchown(to, now.st_uid == old.st_uid ? uid_t(-1) : old.st_uid,
                    now.st_gid == old.st_gid ? gid_t(-1) : old.st_gid) != 0)
        return false;
    QByteArrayList names, present;
    if (!AttributeNames(from, &names) || !AttributeNames(to, &present))
        return false;
    // What the new file got from its folder (a default ACL) and the old one lacks.
    for (const QByteArray& name : present)
        if (!names.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    for (const QByteArray& name : names) {
        QByteArray value, there;
        if (!AttributeValue(from, name, &value))
            return false;
        if (AttributeValue(to, name, &there) && there == value)
            continue;
        if (::fsetxattr(to, name.constData(), value.constData(), std::size_t(value.size()), 0) != 0)
            return false;
    }
    // Its permissions, not its set-id bits.
    return ::fchmod(to, old.st_mode & 0777) == 0;
}

// Where a copy goes when the file's own folder cannot hold it.
QByteArray TemporaryFolder()
{
    QByteArray folder = qgetenv("TMPDIR");
    if (folder.isEmpty())
        folder = "/tmp";
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

} // namespace

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const QByteArray& path)
{
    Discard();
    mLeft.clear();
    mKept.clear();
    if (path.isEmpty())
        return false;
    const char* const p = path.constData();
    // An existing target is opened as a creating open would open it, so that
    // the kernel's rules for other users' FIFOs and files in shared folders
    // (fs.protected_fifos, fs.protected_regular) apply. O_NONBLOCK: opening
    // never waits; a FIFO without a reader fails at once.
    constexpr int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat st;
    bool viaLink = false;
    if (::stat(p, &st) == 0) {
        mFd = ::open(p, flags, 0666);
    } else if (errno == ENOENT) {
        struct stat link;
        if (::lstat(p, &link) == 0) {
            if (!S_ISLNK(link.st_mode))
                return false;
            // A link to nothing: the kernel decides whether it may be
            // followed, and makes the file it names.
            mFd = ::open(p, flags, 0666);
            viaLink = true;
        } else if (errno == ENOENT) {
            return OpenNew(path);
        }
    }
    if (mFd < 0 || ::fstat(mFd, &st) != 0) {
        Discard();
        return false;
    }
    mDev = st.st_dev;
    mIno = st.st_ino;
    if (const int stream = StandardStreamOf(st); stream >= 0) {
        // Replacing it would lose what was written there, and what follows
        // would go to a file without a name: written through the stream.
        ::close(mFd);
        mFd = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
        mWay = Way::Direct;
        return mFd >= 0;
    }
    if (!S_ISREG(st.st_mode)) {
        // A device or a pipe with a reader: written through, waiting for
        // room as usual.
        const int now = ::fcntl(mFd, F_GETFL);
        if (now < 0 || ::fcntl(mFd, F_SETFL, now & ~O_NONBLOCK) != 0) {
            Discard();
            return false;
        }
        mWay = Way::Direct;
        return true;
    }
    // Made just now through the link (empty, unless someone was quicker):
    // taken away again should the save fail.
    mCreated = viaLink && st.st_size == 0;
    if (st.st_nlink == 0) {
        Discard();
        return false;
    }
    const bool located = Locate(path);
    if (located && st.st_nlink == 1 && !AppendOnly(mDirFd) && PrepareReplace(st))
        return true;
    if (PrepareInPlace(st, path, located))
        return true;
    Discard();
    return false;
}

bool OutputFile::OpenNew(const QByteArray& path)
{
    Split(path, &mShown, &mName);
    if (!IsFileName(mName))
        return false;
    mDirFd = OpenFolder(AT_FDCWD, mShown);
    if (mDirFd < 0)
        return false;
    if (AppendOnly(mDirFd)) {
        // Nothing made there can be removed again, a temporary file
        // included: the file itself is made and written.
        mFd = ::openat(mDirFd, mName.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        struct stat st;
        if (mFd < 0 || ::fstat(mFd, &st) != 0) {
            Discard();
            return false;
        }
        mDev = st.st_dev;
        mIno = st.st_ino;
        mCreated = true;
        mWay = Way::InPlace;
        return true;
    }
    // Mode 0666 as for any new file: it gets what the new file gets.
    mTempFd = CreateTemporary(mDirFd, mName, O_WRONLY, 0666, &mTemp);
    if (mTempFd < 0) {
        Discard();
        return false;
    }
    mWay = Way::Replace;
    return true;
}

// Finds the folder and the name under which the opened file stands: path's
// own folder, or the one its links lead to, each reached by descriptor from
// the last. The kernel followed the links already when it opened the file:
// they are only read here, and the name found must still be that file.
bool OutputFile::Locate(const QByteArray& path)
{
    QByteArray shown, name;
    Split(path, &shown, &name);
    int dir = OpenFolder(AT_FDCWD, shown);
    for (int hops = 0; dir >= 0 && hops < 40 && IsFileName(name); ++hops) {
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (!S_ISLNK(st.st_mode)) {
            if (!SameFile(st, mDev, mIno))
                break;
            mDirFd = dir;
            mName = name;
            mShown = shown;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(dir, name.constData(), target, sizeof target);
        if (n <= 0 || std::size_t(n) >= sizeof target)
            break;
        const QByteArray link(target, n);
        QByteArray linkFolder;
        Split(link, &linkFolder, &name);
        const bool absolute = link.startsWith('/');
        const int next = OpenFolder(absolute ? AT_FDCWD : dir, linkFolder);
        shown = absolute ? linkFolder : shown + linkFolder;
        ::close(dir);
        dir = next;
    }
    if (dir >= 0)
        ::close(dir);
    return false;
}

// The new file, beside the old one, to be renamed over it; false when it
// cannot be made there or given all that the old one has.
bool OutputFile::PrepareReplace(const struct stat& old)
{
    // Until it carries the old file's owner, group and ACL, it grants no
    // more than the old owner's bits, and those only when we are that owner.
    const mode_t first = ::geteuid() == old.st_uid ? old.st_mode & 0600 : 0;
    const int fd = CreateTemporary(mDirFd, mName, O_WRONLY, first, &mTemp);
    if (fd < 0)
        return false;
    if (!CarryOver(mFd, fd, old)) {
        ::close(fd);
        Remove(mDirFd, mTemp, mShown + mTemp);
        mTemp.clear();
        return false;
    }
    ::close(mFd);
    mFd = -1;
    mTempFd = fd;
    mWay = Way::Replace;
    return true;
}

// Writing into the file itself: first a complete copy of its old content,
// beside it where the folder allows, else in TMPDIR. False when no copy can
// be made: the file is then not written.
bool OutputFile::PrepareInPlace(const struct stat& old, const QByteArray& path, bool located)
{
    if (!mCreated) {
        const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const int from = located ? ::openat(mDirFd, mName.constData(), flags | O_NOFOLLOW)
                                 : ::open(path.constData(), flags);
        struct stat st;
        const bool same = from >= 0 && ::fstat(from, &st) == 0 && SameFile(st, mDev, mIno);
        // The copy holds what the old file holds: no more than its owner's bits.
        const mode_t mode = old.st_mode & 0600;
        bool copied = false;
        if (same && located && !AppendOnly(mDirFd))
            copied = CopyOldContent(from, ::fcntl(mDirFd, F_DUPFD_CLOEXEC, 0), mShown, mode);
        if (same && !copied) {
            const QByteArray folder = TemporaryFolder();
            copied = CopyOldContent(from, OpenFolder(AT_FDCWD, folder), folder, mode);
        }
        if (from >= 0)
            ::close(from);
        if (!copied)
            return false;
    }
    mWay = Way::InPlace;
    return true;
}

// Copies from's content into a new file in dirFd (which it takes over),
// shown as the folder shown, and puts it on the disk.
bool OutputFile::CopyOldContent(int from, int dirFd, const QByteArray& shown, mode_t mode)
{
    if (dirFd < 0)
        return false;
    QByteArray name;
    const int fd = CreateTemporary(dirFd, mName, O_RDWR, mode, &name);
    if (fd < 0) {
        ::close(dirFd);
        return false;
    }
    qint64 size = 0;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(fd, buffer, n)) {
            ok = false;
            break;
        }
        size += n;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) {
        ::close(fd);
        Remove(dirFd, name, shown + name);
        ::close(dirFd);
        return false;
    }
    mCopyFd = fd;
    mCopyDirFd = dirFd;
    mCopyName = name;
    mCopyShown = shown;
    mCopySize = size;
    return true;
}

bool OutputFile::Commit(QByteArrayView data)
{
    bool ok = false;
    switch (mWay) {
    case Way::None:
        return false;
    case Way::InPlace:
        return CommitInPlace(data);
    case Way::Direct:
        // What was written on a standard stream before comes first.
        std::cout.flush();
        std::cerr.flush();
        ok = WriteAll(mFd, data.data(), data.size());
        ok = ::close(mFd) == 0 && ok;
        mFd = -1;
        break;
    case Way::Replace:
        // On the disk before it takes the old file's place.
        ok = WriteAll(mTempFd, data.data(), data.size()) && ::fsync(mTempFd) == 0;
        ok = ::close(mTempFd) == 0 && ok;
        mTempFd = -1;
        ok = ok && ::renameat(mDirFd, mTemp.constData(), mDirFd, mName.constData()) == 0;
        if (ok) {
            mTemp.clear();
            mCreated = false;
        }
        break;
    }
    Discard();
    return ok;
}

bool OutputFile::CommitInPlace(QByteArrayView data)
{
    qint64 reached = 0;
    bool ok = WriteAllAt(mFd, data.data(), data.size(), 0, &reached);
    // Up to where the file may differ from its old content.
    qint64 touched = reached;
    if (ok && ::ftruncate(mFd, data.size()) == 0) {
        touched = qMax(touched, mCopySize);
        ok = ::fsync(mFd) == 0;
    } else {
        ok = false;
    }
    if (ok) {
        mCreated = false;
        Discard(); // the copy goes
        return true;
    }
    // Put the old content back from the copy, or empty a file made for this.
    bool restored = false;
    if (mCreated) {
        restored = ::ftruncate(mFd, 0) == 0;
    } else {
        restored = true;
        char buffer[65536];
        for (qint64 at = 0, end = qMin(touched, mCopySize); restored && at < end;) {
            const std::size_t want = std::size_t(qMin<qint64>(sizeof buffer, end - at));
            const ssize_t n = ::pread(mCopyFd, buffer, want, at);
            if (n < 0 && errno == EINTR)
                continue;
            qint64 written = 0;
            restored = n > 0 && WriteAllAt(mFd, buffer, n, at, &written);
            at = written;
        }
        restored = restored && ::ftruncate(mFd, mCopySize) == 0 && ::fsync(mFd) == 0;
    }
    if (!restored && !mCreated) {
        // The copy stays: the only whole old content there is.
        mKept = mCopyShown + mCopyName;
        mCopyName.clear();
    }
    Discard();
    return false;
}

// Removes what this made, or notes it as left behind.
void OutputFile::Remove(int dirFd, const QByteArray& name, const QByteArray& shown)
{
    if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT)
        mLeft.append(shown);
}

void OutputFile::Discard()
{
    for (int* fd : {&mFd, &mTempFd, &mCopyFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (mDirFd >= 0 && !mTemp.isEmpty())
        Remove(mDirFd, mTemp, mShown + mTemp);
    if (mCopyDirFd >= 0 && !mCopyName.isEmpty())
        Remove(mCopyDirFd, mCopyName, mCopyShown + mCopyName);
    struct stat st;
    if (mCreated && mDirFd >= 0 && ::fstatat(mDirFd, mName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && SameFile(st, mDev, mIno)) {
        if (st.st_size == 0)
            Remove(mDirFd, mName, mShown + mName);
        else
            mLeft.append(mShown + mName);
    }
    for (int* fd : {&mDirFd, &mCopyDirFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    mTemp.clear();
    mCopyName.clear();
    mCopySize = 0;
    mCreated = false;
    mWay = Way::None;
}

WriteSignalsHeld::WriteSignalsHeld()
{
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGPIPE);
    sigaddset(&both, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &both, &mOld);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    sigemptyset(&mHeld);
    for (int s : {SIGPIPE, SIGXFSZ}) {
        if (!sigismember(&mOld, s) && !sigismember(&pending, s))
            sigaddset(&mHeld, s);
    }
}

WriteSignalsHeld::~WriteSignalsHeld()
{
    const timespec now = {0, 0};
    for (int s : {SIGPIPE, SIGXFSZ}) {
        if (!sigismember(&mHeld, s))
            continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, s);
        while (sigtimedwait(&one, nullptr, &now) == s) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
}
