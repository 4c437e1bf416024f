// Help, Save and Print: the commands that act on the plot as a whole.
#include "plotw.h"

#include "data/textescape.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <iostream>

namespace {

// The file that path names once symbolic links are followed, so that a link
// is kept and the file it names is written; an empty text for a loop of links.
QString FollowLinks(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 40)
            return QString();
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

// One output file, written as a whole or not at all. A regular file, or a
// new one, is written to a temporary file beside it, which replaces it only
// once complete: a failed write leaves the old file as it was and no
// temporary file behind. A device or a pipe cannot be replaced that way (a
// rename would put a plain file in place of /dev/full); it is written
// directly, and every write is checked.
class WholeFile
{
public:
    // False when the file cannot be written at all.
    bool Open(const QString& path)
    {
        // What the path names, links followed as the system follows them:
        // /dev/stdout names a pipe through a link that reads "pipe:[...]".
        const QFileInfo info(path);
        mDirect = info.exists() && !info.isFile() && !info.isDir();
        if (mDirect) {
            mFile.setFileName(path);
            return mFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        }
        const QString target = FollowLinks(path);
        if (target.isEmpty())
            return false;
        mSave.setFileName(target);
        // In a folder where no file may be created, a file that may be
        // written is still written, in place, as before.
        mSave.setDirectWriteFallback(true);
        return mSave.open(QIODevice::WriteOnly);
    }

    // Writes data and puts the file in place; false on any failure.
    bool Commit(QByteArrayView data)
    {
        if (mDirect) {
            const bool written = mFile.write(data.data(), data.size()) == data.size();
            mFile.close();
            return written && mFile.error() == QFileDevice::NoError;
        }
        // A write cut short (a full disk, a size limit) may end without an
        // error; cancelled, commit discards the temporary file, not the old one.
        if (mSave.write(data.data(), data.size()) != data.size())
            mSave.cancelWriting();
        return mSave.commit();
    }

private:
    bool mDirect = false;
    QFile mFile;
    QSaveFile mSave;
};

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

// While it lives, drops the one warning of Qt's print dialog that a user
// cannot act on: to test a target that exists it opens the file for
// appending, and a device such as /dev/full makes that warn that it cannot
// seek. The job reports its own failure in one line.
class NoSeekWarning
{
public:
    NoSeekWarning() { sPrevious = qInstallMessageHandler(Filter); }
    ~NoSeekWarning() { qInstallMessageHandler(sPrevious); }
    NoSeekWarning(const NoSeekWarning&) = delete;
    NoSeekWarning& operator=(const NoSeekWarning&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("QIODevice::seek"))
            && text.contains(QLatin1String("sequential device")))
            return;
        if (sPrevious)
            sPrevious(type, context, text);
        else
            std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
    }
    static inline QtMessageHandler sPrevious = nullptr;
};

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
    QString path;
    if (fileName) {
        path = QString::fromLocal8Bit(fileName);
    } else {
        path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.ppm"));
        if (path.isEmpty())
            return;
    }
    // The path is used as given: no extension is added. A save that failed
    // must not pass for one that worked, nor cost the file it was to replace.
    QByteArray ppm;
    QBuffer buffer(&ppm);
    buffer.open(QIODevice::WriteOnly);
    WholeFile file;
    if (!mPixmap.save(&buffer, "PPM") || !file.Open(path) || !file.Commit(ppm)) {
        std::cerr << "PlotW::SaveAs, could not write the picture to ";
        WriteEscaped(std::cerr, path.toLocal8Bit().constData()) << std::endl;
    }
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
    QPrinter printer;
    // Qt 6 prints to a file as PDF; the set-up dialog shows the full path,
    // so the user sees where the file goes and may change it.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir::current().absoluteFilePath(QStringLiteral("vexilo.pdf")));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPrintDialog setup(&printer, this);
    {
        NoSeekWarning quiet;
        if (setup.exec() != QDialog::Accepted)
            return;
    }

    const QSize fitted = FitToPage(QSize(mWidth, mHeight), QSize(printer.width(), printer.height()));
    if (fitted != QSize(mWidth, mHeight)) {
        mWidth = fitted.width();
        mHeight = fitted.height();
        mDirty = true;
    }

    // A job into a file goes first into a temporary file of its own, since
    // the PDF writer does not report failed writes: only a job found whole
    // reaches the chosen file. Both files are opened before the job starts,
    // so that one that cannot be created stops it with our line alone.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString target = printer.outputFileName();
    WholeFile out;
    QTemporaryFile job;
    bool started = !toFile || (out.Open(target) && job.open());
    bool written = true;
    if (started) {
        if (toFile)
            printer.setOutputFileName(job.fileName());
        QPainter p(&printer);
        // A job that could not start gets one line instead of a warning for
        // every drawing call on a closed painter.
        started = p.isActive();
        if (started) {
            Draw(&p, &mPrintStyle);
            p.end();
        }
    }
    mDirty = false;
    if (started && toFile) {
        const qint64 size = job.size();
        const char* mapped = size > 0 ? reinterpret_cast<const char*>(job.map(0, size)) : nullptr;
        const QByteArray pdf = mapped ? QByteArray::fromRawData(mapped, size) : QByteArray();
        written = IsCompletePdf(pdf) && out.Commit(pdf);
    }
    if (!started)
        std::cerr << "PlotW::Print, could not start the print job" << std::endl;
    else if (!written) {
        std::cerr << "PlotW::Print, could not write the print job to ";
        WriteEscaped(std::cerr, target.toLocal8Bit().constData()) << std::endl;
    }
    // Qt sends no paint event when the dialog closes; without one the size
    // fitted to the page would stay, and picking and the cursor report would
    // go on answering by the page's layout.
    update();
}
