#include "outputfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The path by which the kernel reached the file open on fd; empty when it
// cannot tell.
QByteArray PathOf(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n > 0 && std::size_t(n) < sizeof buffer && buffer[0] == '/')
        return QByteArray(buffer, n);
    return QByteArray();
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

} // namespace

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const QByteArray& path)
{
    Discard();
    if (path.isEmpty())
        return false;
    const char* const p = path.constData();
    // O_NONBLOCK: opening never waits, whatever the path names.
    int fd = ::open(p, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A FIFO without a reader yet: wait for one, as writing into a pipe does.
    if (fd < 0 && errno == ENXIO) {
        do
            fd = ::open(p, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
    }
    bool viaLink = false;
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        struct stat link;
        if (::lstat(p, &link) == 0) {
            if (!S_ISLNK(link.st_mode))
                return false;
            // A link to nothing: the kernel decides whether it may be
            // followed, and creates the file it names.
            fd = ::open(p, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd < 0)
                return false;
            viaLink = true;
        } else if (errno != ENOENT) {
            return false;
        }
        // Otherwise nothing is there, and the rename will put the new file
        // in place under the name as given.
    }
    const bool exists = fd >= 0;
    QByteArray where = path; // the name under which the file is replaced
    struct stat st = {};
    if (exists) {
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: written through, waiting for room as usual.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                ::close(fd);
                return false;
            }
            mFd = fd;
            mDirect = true;
            return true;
        }
        // The file itself, wherever links led: its own folder holds the
        // temporary file. Checked below against the name in that folder.
        where = PathOf(fd);
        if (where.isEmpty()) {
            char resolved[PATH_MAX];
            if (::realpath(p, resolved))
                where = resolved;
        }
        ::close(fd);
        mDev = st.st_dev;
        mIno = st.st_ino;
        // Made just now through the link (empty, unless someone was quicker):
        // taken away again should the save fail.
        mCreated = viaLink && st.st_size == 0;
        if (where.isEmpty() || st.st_nlink == 0) {
            mCreated = false;
            return false;
        }
    }

    const qsizetype slash = where.lastIndexOf('/');
    mName = where.mid(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : where.left(slash);
    if (mName.isEmpty() || mName == "." || mName == "..")
        return false;
    // O_PATH: a folder that may be written but not listed serves too.
    mDirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mDirFd < 0)
        return false;
    if (exists) {
        // The file under that name is still the one that was opened.
        struct stat now;
        if (::fstatat(mDirFd, mName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != mDev || now.st_ino != mIno) {
            Discard();
            return false;
        }
    }
    for (int attempt = 0; attempt < 100 && mFd < 0; ++attempt) {
        const QByteArray temp = TemporaryName(mName);
        mFd = ::openat(mDirFd, temp.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (mFd >= 0)
            mTemp = temp;
        else if (errno != EEXIST)
            break;
    }
    // The replacement keeps the old file's permissions (not set-id bits).
    if (mFd < 0 || (exists && ::fchmod(mFd, st.st_mode & 0777) != 0)) {
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::Commit(QByteArrayView data)
{
    if (mFd < 0)
        return false;
    bool ok = WriteAll(mFd, data.data(), data.size());
    if (mDirect) {
        ok = ::close(mFd) == 0 && ok;
        mFd = -1;
        return ok;
    }
    // On the disk before it takes the old file's place.
    ok = ok && ::fsync(mFd) == 0;
    ok = ::close(mFd) == 0 && ok;
    mFd = -1;
    ok = ok && ::renameat(mDirFd, mTemp.constData(), mDirFd, mName.constData()) == 0;
    if (ok) {
        mTemp.clear();
        mCreated = false;
    }
    Discard();
    return ok;
}

void OutputFile::Discard()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    if (mDirFd >= 0) {
        if (!mTemp.isEmpty())
            ::unlinkat(mDirFd, mTemp.constData(), 0);
        struct stat st;
        if (mCreated && ::fstatat(mDirFd, mName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_dev == mDev && st.st_ino == mIno && st.st_size == 0)
            ::unlinkat(mDirFd, mName.constData(), 0);
        ::close(mDirFd);
    }
    mDirFd = -1;
    mTemp.clear();
    mCreated = false;
    mDirect = false;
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
