#include "targetpath.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

// True when folder (bytes; empty for the current one) holds a name other
// than name that decodes to the same text, or cannot be listed.
bool AnotherNameReadsSame(const QByteArray& folder, const QByteArray& name)
{
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return true;
    const QString reads = QFile::decodeName(name);
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray other(entry->d_name);
        if (other != name && QFile::decodeName(other) == reads) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The path by which the kernel reached the file open on fd; empty when it
// cannot tell.
QByteArray PathOf(int fd, const QByteArray& fallback)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n > 0 && std::size_t(n) < sizeof buffer && buffer[0] == '/')
        return QByteArray(buffer, n);
    if (char* resolved = ::realpath(fallback.constData(), nullptr)) {
        const QByteArray path(resolved);
        std::free(resolved);
        return path;
    }
    return QByteArray();
}

// Removes the file that link leads to when it is what opening the link for
// appending just made of nothing: a regular file of ours, empty, with no
// other name.
void RemoveMadeThrough(const QByteArray& link)
{
    const int fd = ::open(link.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat made;
    QByteArray where;
    if (::fstat(fd, &made) == 0 && S_ISREG(made.st_mode) && made.st_size == 0
        && made.st_nlink == 1 && made.st_uid == ::geteuid())
        where = PathOf(fd, link);
    ::close(fd);
    const qsizetype slash = where.lastIndexOf('/');
    if (slash < 0)
        return;
    const QByteArray folder = slash == 0 ? QByteArray("/") : where.left(slash);
    const QByteArray name = where.mid(slash + 1);
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    // Still the same file under that name, and still empty.
    struct stat now;
    if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && now.st_dev == made.st_dev && now.st_ino == made.st_ino && now.st_size == 0)
        ::unlinkat(dirFd, name.constData(), 0);
    ::close(dirFd);
}

} // namespace

bool ExactPathOf(const QString& path, QByteArray* bytes)
{
    *bytes = QFile::encodeName(path);
    if (QFile::decodeName(*bytes) != path)
        return false;
    if (!path.contains(QChar(QChar::ReplacementCharacter)))
        return true;
    const QByteArray& p = *bytes;
    for (qsizetype start = 0; start < p.size();) {
        qsizetype end = p.indexOf('/', start);
        if (end < 0)
            end = p.size();
        const QByteArray part = p.mid(start, end - start);
        if (part.contains("\xef\xbf\xbd") && AnotherNameReadsSame(p.left(start), part))
            return false;
        start = end + 1;
    }
    return true;
}

FileHere FileInCurrentFolder(const QByteArray& name)
{
    FileHere here;
    here.path = name;
    if (char* folder = ::getcwd(nullptr, 0)) {
        QByteArray full(folder);
        std::free(folder);
        if (!full.endsWith('/'))
            full += '/';
        here.path = full + name;
    }
    here.shown = QFile::decodeName(here.path);
    if (QFile::encodeName(here.shown) != here.path)
        here.shown = QFile::decodeName(name);
    return here;
}

PrintDialogWatch::PrintDialogWatch(QPrintDialog* dialog)
    : mName(dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!buttons || !mName)
        return;
    // The box says which button was clicked before it says "accepted", and
    // the dialog tests the file on "accepted", connected before this.
    mBefore = QObject::connect(buttons, &QDialogButtonBox::clicked, buttons,
                               [this, buttons](QAbstractButton* button) {
                                   if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                                       BeforeTest();
                               });
    mAfter = QObject::connect(buttons, &QDialogButtonBox::accepted, buttons, [this] { AfterTest(); });
}

PrintDialogWatch::~PrintDialogWatch()
{
    QObject::disconnect(mBefore);
    QObject::disconnect(mAfter);
    if (mFifo >= 0)
        ::close(mFifo);
}

void PrintDialogWatch::BeforeTest()
{
    mLink.clear();
    mTarget.clear();
    if (!mName)
        return;
    mConfirmed = mName->text();
    // The dialog tests the name as a QFile opens it.
    const QByteArray path = QFile::encodeName(mConfirmed);
    struct stat st;
    if (!mName->isEnabled() || path.isEmpty())
        return;
    // Opening a FIFO for reading never waits, and puts no end-of-file
    // before a reader that is there already.
    if (mFifo < 0 && ::stat(path.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
        mFifo = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return;
    if (::stat(path.constData(), &st) == 0 || errno != ENOENT)
        return;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    if (n <= 0 || std::size_t(n) >= sizeof target)
        return;
    mLink = path;
    mTarget = QByteArray(target, n);
}

void PrintDialogWatch::AfterTest()
{
    if (mFifo >= 0) {
        ::close(mFifo);
        mFifo = -1;
    }
    const QByteArray link = std::exchange(mLink, QByteArray());
    const QByteArray target = std::exchange(mTarget, QByteArray());
    if (link.isEmpty())
        return;
    // Only where the test took the link away and nothing came in its place.
    struct stat st;
    if (::lstat(link.constData(), &st) == 0 || errno != ENOENT)
        return;
    if (::symlink(target.constData(), link.constData()) != 0)
        return;
    RemoveMadeThrough(link);
}
