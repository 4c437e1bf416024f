// Help, Save and Print: the commands that act on the plot as a whole.
#include "plotw.h"

#include "data/lineoutput.h"
#include "data/textescape.h"
#include "outputfile.h"
#include "targetpath.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryFile>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

namespace {

// Skips blanks and line ends from *at on.
void SkipSpace(const QByteArray& s, qsizetype* at)
{
    while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\n' || s[*at] == '\r' || s[*at] == '\t'))
        ++*at;
}

// Reads a whole number of up to 12 digits at *at; -1 when there is none.
qint64 ReadCount(const QByteArray& s, qsizetype* at)
{
    SkipSpace(s, at);
    qint64 n = -1;
    for (int digits = 0; *at < s.size() && s[*at] >= '0' && s[*at] <= '9'; ++digits, ++*at) {
        if (digits == 12)
            return -1;
        n = (n < 0 ? 0 : n * 10) + (s[*at] - '0');
    }
    return n;
}

// True when pdf is a whole PDF file: it ends with its trailer, and the
// cross-reference table that the trailer points to finds every object at
// its offset. The PDF writer does not report failed writes, so a job cut
// short by a full disk or a size limit is told apart this way: it lacks
// its end, or a lost block moved what follows it.
bool IsCompletePdf(const QByteArray& pdf)
{
    qsizetype end = pdf.size();
    while (end > 0 && (pdf[end - 1] == '\n' || pdf[end - 1] == '\r' || pdf[end - 1] == ' '))
        --end;
    if (!pdf.startsWith("%PDF-") || !QByteArrayView(pdf).first(end).endsWith("%%EOF"))
        return false;
    const qsizetype start = pdf.lastIndexOf("startxref");
    if (start < 0)
        return false;
    qsizetype at = start + 9;
    const qint64 table = ReadCount(pdf, &at);
    if (table < 0 || table >= start || pdf.mid(table, 4) != "xref")
        return false;
    at = table + 4;
    int objects = 0;
    for (;;) {
        SkipSpace(pdf, &at);
        if (pdf.mid(at, 7) == "trailer")
            return objects > 0;
        const qint64 first = ReadCount(pdf, &at);
        const qint64 count = ReadCount(pdf, &at);
        if (first < 0 || count < 0)
            return false;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 offset = ReadCount(pdf, &at);
            const qint64 generation = ReadCount(pdf, &at);
            SkipSpace(pdf, &at);
            if (offset < 0 || generation < 0 || at >= pdf.size())
                return false;
            const char kind = pdf[at++];
            if (kind == 'f')
                continue;
            const QByteArray head = QByteArray::number(first + i) + ' '
                + QByteArray::number(generation) + " obj";
            if (kind != 'n' || offset >= table || pdf.mid(offset, head.size()) != head)
                return false;
            ++objects;
        }
    }
}

// While it lives, drops Qt's warnings that begin with one of the given
// texts: warnings that a user cannot act on, where our own line says what
// went wrong.
class DroppedWarnings
{
public:
    explicit DroppedWarnings(std::initializer_list<const char*> starts)
        : mStarts(starts), mOuter(sCurrent)
    {
        sCurrent = this;
        mPrevious = qInstallMessageHandler(Filter);
    }
    ~DroppedWarnings()
    {
        qInstallMessageHandler(mPrevious);
        sCurrent = mOuter;
    }
    DroppedWarnings(const DroppedWarnings&) = delete;
    DroppedWarnings& operator=(const DroppedWarnings&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg) {
            for (const char* start : sCurrent->mStarts)
                if (text.startsWith(QLatin1String(start)))
                    return;
        }
        if (sCurrent->mPrevious)
            sCurrent->mPrevious(type, context, text);
        else
            WriteToolkitMessage(type, context, text);
    }

    std::vector<const char*> mStarts;
    DroppedWarnings* mOuter;
    QtMessageHandler mPrevious = nullptr;
    static inline DroppedWarnings* sCurrent = nullptr;
};

enum class Job { Done, Failed, GivenUp };

// Paints one job on printer with draw: Done when whole; Failed when it could
// not start or ran out of memory; GivenUp when, out of memory, it could not
// even be ended. The PDF writer keeps the whole page in memory, so a large
// plot under a memory limit can exhaust it, and Qt's painting code, built
// without exceptions, is then left half-way: the job is ended if that still
// works, and given up as it stands if not. A painter given up is never used
// or destroyed again (its destructor would try to end the job once more);
// the printer is deleted by the caller, which frees the page.
Job PaintJob(QPrinter* printer, const std::function<void(QPainter*)>& draw)
{
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer))
        return Job::Failed;
    bool whole = true;
    try {
        draw(painter.get());
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    try {
        painter->end();
    } catch (const std::bad_alloc&) {
        static_cast<void>(painter.release());
        return Job::GivenUp;
    }
    return whole ? Job::Done : Job::Failed;
}

// Closes every descriptor but fd itself that is open on fd's file. A job
// given up half-way leaves the PDF writer's own descriptor on the job file
// open, held by an object that is never used again; without this each such
// print would cost a descriptor for as long as the program runs.
void CloseOthersOnFile(int fd)
{
    struct stat own;
    if (fd < 0 || ::fstat(fd, &own) != 0)
        return;
    auto closeIfSame = [&](int other) {
        struct stat st;
        if (other != fd && ::fstat(other, &st) == 0 && st.st_dev == own.st_dev
            && st.st_ino == own.st_ino)
            ::close(other);
    };
    // The open descriptors as the kernel lists them (closing one of them on
    // the way does not disturb the listing); without /proc, every number
    // below the limit.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long n = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && n != ::dirfd(dir))
                closeIfSame(int(n));
        }
        ::closedir(dir);
        return;
    }
    rlimit limit;
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    for (rlim_t other = 0; other < top && other < (rlim_t(1) << 20); ++other)
        closeIfSame(int(other));
}

// The one line for a save or print into path that failed: what could not be
// removed again is named in it, and so is the copy that keeps the old
// content when that could not be put back.
void WriteFailure(const char* line, const QByteArray& path, const OutputFile& file)
{
    std::cerr << line;
    WriteEscaped(std::cerr, path.constData());
    if (!file.Kept().isEmpty()) {
        std::cerr << ", and could not put its old content back, which is kept in ";
        WriteEscaped(std::cerr, file.Kept().constData());
    }
    for (qsizetype i = 0; i < file.Left().size(); ++i) {
        std::cerr << (i == 0 ? ", and could not remove " : " and ");
        WriteEscaped(std::cerr, file.Left()[i].constData());
    }
    std::cerr << std::endl;
}

} // namespace

void PlotW::Help()
{
    std::cout << "Help slot selected" << std::endl;
}

void PlotW::Save()
{
    Refresh();
    SaveAs(nullptr);
}

void PlotW::SaveAs(const char* fileName)
{
    // A name given is used byte for byte; one from the dialog only when its
    // text names its file exactly.
    QByteArray target;
    bool named = true;
    if (fileName) {
        target = fileName;
    } else {
        const QString path =
            QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.ppm"));
        if (path.isEmpty())
            return;
        named = ExactPathOf(path, &target);
    }
    // The path is used as given: no extension is added. A save that failed
    // must not pass for one that worked, nor cost the file it was to replace.
    QByteArray ppm;
    QBuffer buffer(&ppm);
    buffer.open(QIODevice::WriteOnly);
    bool saved = named && mPixmap.save(&buffer, "PPM");
    OutputFile file;
    if (saved) {
        WriteSignalsHeld held;
        saved = file.Open(target) && file.Commit(ppm);
    }
    if (!saved)
        WriteFailure("PlotW::SaveAs, could not write the picture to ", target, file);
}

QSize PlotW::FitToPage(QSize drawing, QSize page)
{
    const long long W = drawing.width();
    const long long H = drawing.height();
    const long long pw = page.width();
    const long long ph = page.height();
    if (W <= pw && H <= ph)
        return drawing;
    // A drawing without width has no proportions to keep; only its height
    // is fitted, rather than divide by zero.
    long long w = W != 0 ? pw : 0;
    long long h = W != 0 ? H * pw / W : H;
    if (h > ph) {
        h = ph;
        if (H != 0)
            w = ph * W / H;
    }
    return QSize(int(w), int(h));
}

void PlotW::Print()
{
    Refresh();
    // On the heap, so that a job given up half-way can still free its page.
    auto printer = std::make_unique<QPrinter>();
    // Qt 6 prints to a file as PDF; the set-up dialog shows the full path
    // (the name alone where the folder's path does not read as UTF-8), so
    // the user sees where the file goes and may change it.
    printer->setOutputFormat(QPrinter::PdfFormat);
    const FileHere offered = FileInCurrentFolder("vexilo.pdf");
    printer->setOutputFileName(offered.shown);
    printer->setPageSize(QPageSize(QPageSize::Letter));
    QString confirmed;
    {
        // To test a target that exists, the dialog opens it for appending,
        // which warns on a device such as /dev/full or a pipe that it
        // cannot seek; the job says in its own line what became of it.
        DroppedWarnings quiet{"QIODevice::seek", "QFile::at: Cannot set file position"};
        QPrintDialog setup(printer.get(), this);
        PrintDialogWatch watch(&setup);
        if (setup.exec() != QDialog::Accepted)
            return;
        confirmed = watch.Confirmed();
    }

    const QSize fitted = FitToPage(QSize(mWidth, mHeight), QSize(printer->width(), printer->height()));
    if (fitted != QSize(mWidth, mHeight)) {
        mWidth = fitted.width();
        mHeight = fitted.height();
        mDirty = true;
    }

    const bool toFile = printer->outputFormat() == QPrinter::PdfFormat;
    // The file offered, confirmed as it was, is taken byte for byte (the
    // dialog makes a name without a folder relative to the home folder);
    // any other must name its file exactly.
    const QString chosen = printer->outputFileName();
    QByteArray target;
    bool named = true;
    if (confirmed.isNull() ? chosen == offered.shown : confirmed == offered.shown)
        target = offered.path;
    else if (toFile)
        named = ExactPathOf(chosen, &target);

    // A job into a file goes first into a temporary file of its own, since
    // the PDF writer does not report failed writes: only a job found whole
    // reaches the chosen file, and the chosen file is not touched before.
    bool done = false;
    OutputFile out;
    {
        WriteSignalsHeld held;
        QTemporaryFile job;
        Job painted = Job::Failed;
        if (named && (!toFile || job.open())) {
            if (toFile)
                printer->setOutputFileName(job.fileName());
            painted = PaintJob(printer.get(), [this](QPainter* p) { Draw(p, &mPrintStyle); });
        }
        if (painted == Job::GivenUp) {
            // Deleting the printer frees the page; it warns that a painter
            // is still open on it, which is the one given up.
            job.resize(0);
            DroppedWarnings quiet{"QPaintDevice: Cannot destroy paint device that is being painted"};
            printer.reset();
            CloseOthersOnFile(job.handle());
        }
        done = painted == Job::Done;
        if (done && toFile) {
            const qint64 size = job.size();
            const uchar* mapped = size > 0 ? job.map(0, size) : nullptr;
            const QByteArray pdf = mapped
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size)
                : QByteArray();
            done = IsCompletePdf(pdf) && out.Open(target) && out.Commit(pdf);
        }
    }
    mDirty = false;
    if (!done && !toFile) {
        std::cerr << "PlotW::Print, could not start the print job" << std::endl;
    } else if (!done) {
        WriteFailure("PlotW::Print, could not write the print job to ", target, out);
    }
    // Qt sends no paint event when the dialog closes; without one the size
    // fitted to the page would stay, and picking and the cursor report would
    // go on answering by the page's layout.
    update();
}
