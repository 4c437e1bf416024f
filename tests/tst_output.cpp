// Help, saving the picture as PPM, and printing it to a PDF file, with Qt's
// own file and print dialogs driven from the test.
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// Three points on both sides of zero, so that the screen shows both zero lines.
struct Points {
    DataWrap p[3];
    Points()
    {
        const float xy[3][2] = {{-4.0f, -3.0f}, {-1.0f, 2.0f}, {3.0f, 4.0f}};
        for (int i = 0; i < 3; ++i) {
            p[i][0] = xy[i][0];
            p[i][1] = xy[i][1];
        }
    }
    void AddTo(PlotW& w)
    {
        w.AddSerie(QPen(Qt::red, 0));
        for (DataWrap& point : p)
            w.AddData(&point);
    }
};

void ShowDrawn(PlotW& w, QSize size = QSize(600, 300))
{
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(QSize(w.DrawWidth(), w.DrawHeight()), size);
    QTRY_VERIFY(!w.IsDirty());
}

// A picture as a raw PPM file holds it: P6, "W H", 255, then RGB rows.
QByteArray PpmOf(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    QByteArray ppm = "P6\n" + QByteArray::number(image.width()) + ' '
        + QByteArray::number(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        ppm.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return ppm;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum class Close { Accept, Reject };

// Runs action; the first modal dialog that comes up meanwhile is handed to
// drive (which fills it in), then accepted or rejected. A dialog that stays
// up for seconds, or a second one, is rejected so that a fault cannot hang
// the test. Returns the dialog's class name, marked when a dialog had to be
// closed that way.
QString WithDialog(const std::function<void()>& action,
                   const std::function<void(QDialog*)>& drive, Close close)
{
    QString seen;
    QPointer<QDialog> driven;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (seen.isEmpty()) {
            seen = QString::fromLatin1(dialog->metaObject()->className());
            driven = dialog;
            drive(dialog);
            if (close == Close::Accept)
                dialog->accept();
            else
                dialog->reject();
        } else if (dialog != driven || ++ticks > 250) {
            seen += QStringLiteral(" (left open)");
            dialog->reject();
        }
    });
    timer.start();
    action();
    return seen;
}

void NoInput(QDialog*) {}

// Types path into a file dialog's name field, as a user does: with the
// dialog active and the field focused, so that the dialog drops again the
// folders it selects on the way (a selection would win over the typed name).
void TypeFileName(QDialog* dialog, const QString& path)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(edit, "the file dialog has its name field");
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    QTest::keyClicks(edit, path);
}

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Makes path the current folder for as long as it lives.
struct CurrentDir {
    explicit CurrentDir(const QString& path) : old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDir() { QDir::setCurrent(old); }
    QString old;
};

bool IsDark(QRgb c)
{
    return qGray(c) < 100;
}

// Qt's messages while f runs. The offscreen platform's note that a dialog
// cannot hint its size is the test platform's, not the program's: left out.
QStringList gMessages;
QStringList QtMessagesDuring(const std::function<void()>& f)
{
    gMessages.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (!text.contains(QLatin1String("propagateSizeHints")))
                gMessages << text;
        });
    f();
    qInstallMessageHandler(old);
    return gMessages;
}

// Prints w through its print dialog into path: what reaches standard output,
// standard error and Qt's messages goes to *out, *err and *messages.
// whenAccepted runs once the dialog is confirmed, before the job.
void PrintTo(PlotW& w, const QString& path, std::string* out, std::string* err,
             QStringList* messages, const std::function<void()>& whenAccepted = nullptr)
{
    const QString seen = WithDialog(
        [&] {
            *messages = QtMessagesDuring(
                [&] { *out = CaptureStdout([&] { *err = CaptureStderr([&] { w.Print(); }); }); });
        },
        [&](QDialog* d) {
            for (QLineEdit* edit : d->findChildren<QLineEdit*>()) {
                if (edit->isVisible() && edit->text().endsWith(QLatin1String(".pdf")))
                    edit->setText(path);
            }
            if (whenAccepted)
                QObject::connect(d, &QDialog::accepted, whenAccepted);
        },
        Close::Accept);
    QCOMPARE(seen, QStringLiteral("QPrintDialog"));
}

// Runs f while this process may write files of at most limit bytes. SIGXFSZ
// keeps its default action, as in a user's shell: the program must turn it
// into a failed write itself. In process: a forked child of a GUI program
// would hang on the painting threads that it did not inherit. Only the soft
// limit is lowered, so it can be raised again.
void UnderFileSizeLimit(rlim_t limit, const std::function<void()>& f)
{
    rlimit old;
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    const rlimit small = {qMin(limit, old.rlim_max), old.rlim_max};
    QVERIFY(signal(SIGXFSZ, SIG_DFL) != SIG_ERR);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    f();
    setrlimit(RLIMIT_FSIZE, &old);
}

QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool IsCharDevice(const QString& path)
{
    struct stat st;
    return stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool DevFullWritable()
{
    return IsCharDevice(QStringLiteral("/dev/full")) && access("/dev/full", W_OK) == 0;
}

} // namespace

class TestOutput : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void saveThroughDialog();
    void saveCancelled();
    void saveNameWithoutExtension();
    void saveRefreshesButSaveAsDoesNot();
    void saveToUnwritablePath();
    void saveOver_data();
    void saveOver();
    void failedSaveKeepsTheOldFile();
    void fitToPage_data();
    void fitToPage();
    void print_data();
    void print();
    void printCancelled();
    void printJobThatCannotStart();
    void printFailure_data();
    void printFailure();
};

void TestOutput::help()
{
    ScatterPlotW w;
    const std::string out = CaptureStdout([&] {
        w.Help();
        w.Help();
        w.Help();
    });
    QCOMPARE(out, std::string("Help slot selected\nHelp slot selected\nHelp slot selected\n"));
}

void TestOutput::saveThroughDialog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.ppm"));
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    QStringList filters;
    QWidget* parent = nullptr;
    std::string out, err;
    const QString seen = WithDialog(
        [&] {
            out = CaptureStdout([&] { err = CaptureStderr([&] { w.Save(); }); });
        },
        [&](QDialog* d) {
            if (auto* fd = qobject_cast<QFileDialog*>(d)) {
                filters = fd->nameFilters();
                parent = fd->parentWidget();
            }
            TypeFileName(d, path);
        },
        Close::Accept);
    QCOMPARE(seen, QStringLiteral("QFileDialog"));
    QCOMPARE(filters, QStringList{"*.ppm"});
    QCOMPARE(parent, &w);
    QCOMPARE(out + err, std::string());

    // The file holds what the widget shows, at the widget's size.
    const QByteArray saved = ReadAll(path);
    QVERIFY(saved.startsWith("P6\n600 300\n255\n"));
    QCOMPARE(saved.size(), qsizetype(15 + 600 * 300 * 3));
    QVERIFY(saved == PpmOf(w.grab()));
    QVERIFY(saved == PpmOf(w.Picture()));
}

void TestOutput::saveCancelled()
{
    QTemporaryDir dir;
    CurrentDir cd(dir.path());
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Save(); }); }); },
        NoInput, Close::Reject);
    QCOMPARE(seen, QStringLiteral("QFileDialog"));
    QCOMPARE(out + err, std::string());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestOutput::saveNameWithoutExtension()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    const QString seen = WithDialog(
        [&] { w.Save(); },
        [&](QDialog* d) { TypeFileName(d, dir.filePath(QStringLiteral("picture"))); }, Close::Accept);
    QCOMPARE(seen, QStringLiteral("QFileDialog"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"picture"});
    QVERIFY(ReadAll(dir.filePath(QStringLiteral("picture"))) == PpmOf(w.Picture()));
}

// SaveAs writes the picture as it is, without a dialog and without redrawing;
// Save brings a picture that is out of date up to date first.
void TestOutput::saveRefreshesButSaveAsDoesNot()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);
    const QByteArray before = PpmOf(w.Picture());

    DataWrap far;
    far[0] = 50.0f;
    far[1] = 50.0f;
    w.AddData(&far);
    QVERIFY(w.IsDirty());

    const QString old = dir.filePath(QStringLiteral("old.ppm"));
    const QString seen = WithDialog([&] { w.SaveAs(old.toLocal8Bit().constData()); },
                                    NoInput, Close::Reject);
    QCOMPARE(seen, QString());
    QVERIFY(ReadAll(old) == before);
    QVERIFY(w.IsDirty());

    const QString fresh = dir.filePath(QStringLiteral("new.ppm"));
    QCOMPARE(WithDialog([&] { w.Save(); }, [&](QDialog* d) { TypeFileName(d, fresh); }, Close::Accept),
             QStringLiteral("QFileDialog"));
    QVERIFY(!w.IsDirty());
    const QByteArray after = ReadAll(fresh);
    QVERIFY(after == PpmOf(w.Picture()));
    QVERIFY(after == PpmOf(w.grab()));
    QVERIFY(after != before);
}

// A save that fails keeps everything as it was, says so in one line, and
// the widget goes on working.
void TestOutput::saveToUnwritablePath()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    for (const QString& path : {dir.filePath(QStringLiteral("missing/plot.ppm")), dir.path()}) {
        const std::string err = CaptureStderr([&] { w.SaveAs(path.toLocal8Bit().constData()); });
        QCOMPARE(QString::fromStdString(err),
                 QStringLiteral("PlotW::SaveAs, could not write the picture to %1\n").arg(path));
    }
    // A name's control bytes are shown as escapes: the line stays one line.
    const QString odd = dir.filePath(QStringLiteral("missing/\x1b]0;x\x07\n.ppm"));
    const std::string err = CaptureStderr([&] { w.SaveAs(odd.toLocal8Bit().constData()); });
    QCOMPARE(QString::fromStdString(err),
             QStringLiteral("PlotW::SaveAs, could not write the picture to %1/missing/\\x1b]0;x\\x07\\x0a.ppm\n")
                 .arg(dir.path()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    const QString good = dir.filePath(QStringLiteral("plot.ppm"));
    w.SaveAs(good.toLocal8Bit().constData());
    QVERIFY(ReadAll(good) == PpmOf(w.Picture()));
}

enum Target {
    NewFile, OldFile, LinkToFile, DanglingLink, LinkLoop, Fifo, FifoWithoutReader, DevFull,
    LinkToDevFull, PipeByProc, TwoLinks, Attributes
};

void TestOutput::saveOver_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("saved");
    QTest::newRow("new file") << int(NewFile) << true;
    QTest::newRow("old file, its permissions kept") << int(OldFile) << true;
    QTest::newRow("link to a file: the link stays") << int(LinkToFile) << true;
    QTest::newRow("dangling link: the file it names is made") << int(DanglingLink) << true;
    QTest::newRow("loop of links") << int(LinkLoop) << false;
    QTest::newRow("pipe: written through, not replaced") << int(Fifo) << true;
    QTest::newRow("pipe without a reader: fails at once") << int(FifoWithoutReader) << false;
    QTest::newRow("/dev/full: not replaced") << int(DevFull) << false;
    QTest::newRow("link to /dev/full: neither replaced") << int(LinkToDevFull) << false;
    QTest::newRow("pipe named as /dev/stdout names it") << int(PipeByProc) << true;
    QTest::newRow("two names: both show the picture") << int(TwoLinks) << true;
    QTest::newRow("extended attributes kept") << int(Attributes) << true;
}

// Whatever the path names, a save replaces a file only by a complete one,
// keeps links and special files what they are, and leaves nothing else behind.
void TestOutput::saveOver()
{
    QFETCH(int, target);
    QFETCH(bool, saved);
    if ((target == DevFull || target == LinkToDevFull) && !DevFullWritable())
        QSKIP("no writable /dev/full here");
    QTemporaryDir dir, elsewhere;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);
    const QByteArray picture = PpmOf(w.Picture());

    QString path = dir.filePath(QStringLiteral("plot.ppm"));
    QString file = path; // where the picture is to be found afterwards
    QStringList entries{"plot.ppm"};
    const QString real = dir.filePath(QStringLiteral("real.ppm"));
    const auto writeOld = [](const QString& to) {
        QFile f(to);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
    };
    int pipeEnds[2] = {-1, -1};
    QByteArray piped;
    std::thread pipeReader;
    const QFileDevice::Permissions oldPermissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup;
    switch (target) {
    case NewFile:
        break;
    case OldFile:
        writeOld(path);
        QVERIFY(QFile::setPermissions(path, oldPermissions));
        break;
    case LinkToFile:
    case DanglingLink:
        if (target == LinkToFile)
            writeOld(real);
        // A relative link, read from the link's own folder.
        QVERIFY(QFile::link(QStringLiteral("real.ppm"), path));
        file = real;
        entries = QStringList{"plot.ppm", "real.ppm"};
        break;
    case LinkLoop:
        QVERIFY(QFile::link(QStringLiteral("loop.ppm"), path));
        QVERIFY(QFile::link(QStringLiteral("plot.ppm"), dir.filePath(QStringLiteral("loop.ppm"))));
        entries = QStringList{"loop.ppm", "plot.ppm"};
        break;
    case Fifo:
        QCOMPARE(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        // Its reader is there before the save; it reads once a writer came.
        pipeEnds[0] = open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(pipeEnds[0] >= 0);
        pipeReader = std::thread([&] {
            pollfd writer = {pipeEnds[0], POLLIN, 0};
            poll(&writer, 1, 10000);
            fcntl(pipeEnds[0], F_SETFL, O_RDONLY);
            char buf[65536];
            ssize_t n;
            while ((n = read(pipeEnds[0], buf, sizeof buf)) > 0)
                piped.append(buf, n);
        });
        break;
    case FifoWithoutReader:
        QCOMPARE(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        break;
    case TwoLinks:
        writeOld(path);
        QVERIFY(link(path.toLocal8Bit().constData(), real.toLocal8Bit().constData()) == 0);
        file = real;
        entries = QStringList{"plot.ppm", "real.ppm"};
        break;
    case Attributes:
        writeOld(path);
        QVERIFY2(setxattr(path.toLocal8Bit().constData(), "user.vexilo", "kept", 4, 0) == 0,
                 "user attributes on the test's folder");
        break;
    case DevFull:
        path = QStringLiteral("/dev/full");
        entries.clear();
        break;
    case LinkToDevFull:
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
        break;
    case PipeByProc:
        // /proc/self/fd/N links to "pipe:[inode]", which no path names.
        if (!QFileInfo(QStringLiteral("/proc/self/fd/0")).isSymLink())
            QSKIP("no /proc/self/fd here");
        QCOMPARE(pipe(pipeEnds), 0);
        path = QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[1]);
        entries.clear();
        pipeReader = std::thread([&] {
            char buf[65536];
            ssize_t n;
            while ((n = read(pipeEnds[0], buf, sizeof buf)) > 0)
                piped.append(buf, n);
        });
        break;
    }

    const std::string err = CaptureStderr([&] { w.SaveAs(path.toLocal8Bit().constData()); });
    if (target == PipeByProc)
        close(pipeEnds[1]);
    if (pipeReader.joinable()) {
        pipeReader.join();
        close(pipeEnds[0]);
    }
    QCOMPARE(QString::fromStdString(err),
             saved ? QString()
                   : QStringLiteral("PlotW::SaveAs, could not write the picture to %1\n").arg(path));
    QCOMPARE(EntriesOf(dir.path()), entries);
    if (target == PipeByProc || target == Fifo) {
        QVERIFY(piped == picture);
    } else if (saved) {
        QVERIFY(ReadAll(file) == picture);
    }

    switch (target) {
    case NewFile: {
        // The permissions that any new file gets here.
        QFile probe(elsewhere.filePath(QStringLiteral("probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        QCOMPARE(QFile::permissions(path), probe.permissions());
        break;
    }
    case OldFile:
        QCOMPARE(QFile::permissions(path), oldPermissions);
        break;
    case LinkToFile:
    case DanglingLink:
    case LinkLoop:
        QVERIFY(QFileInfo(path).isSymLink());
        break;
    case LinkToDevFull:
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(IsCharDevice(QStringLiteral("/dev/full")));
        break;
    case Fifo:
    case FifoWithoutReader: {
        struct stat st;
        QVERIFY(stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        break;
    }
    case TwoLinks: {
        // Still one file under two names.
        struct stat a, b;
        QVERIFY(stat(path.toLocal8Bit().constData(), &a) == 0);
        QVERIFY(stat(real.toLocal8Bit().constData(), &b) == 0);
        QCOMPARE(a.st_ino, b.st_ino);
        QCOMPARE(int(a.st_nlink), 2);
        QVERIFY(ReadAll(path) == picture);
        break;
    }
    case Attributes: {
        char value[16] = {};
        QCOMPARE(int(getxattr(path.toLocal8Bit().constData(), "user.vexilo", value, sizeof value)), 4);
        QCOMPARE(QByteArray(value), QByteArray("kept"));
        break;
    }
    case DevFull:
        QVERIFY(IsCharDevice(path));
        break;
    }
}

// Saving over a picture under a file-size limit too small for the new one:
// the old picture stays whole, and no temporary file is left beside it.
void TestOutput::failedSaveKeepsTheOldFile()
{
    QTemporaryDir dir;
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);
    const QString path = dir.filePath(QStringLiteral("plot.ppm"));
    w.SaveAs(path.toLocal8Bit().constData());
    const QByteArray old = ReadAll(path);
    QCOMPARE(old.size(), qsizetype(540015));
    w.SetBackgroundColor(Qt::yellow);

    std::string err;
    UnderFileSizeLimit(100 * 1024, [&] {
        err = CaptureStderr([&] { w.SaveAs(path.toLocal8Bit().constData()); });
    });
    QCOMPARE(QString::fromStdString(err),
             QStringLiteral("PlotW::SaveAs, could not write the picture to %1\n").arg(path));
    QVERIFY(ReadAll(path) == old);
    QCOMPARE(EntriesOf(dir.path()), QStringList{"plot.ppm"});

    // Without the limit, the same save replaces it.
    w.SaveAs(path.toLocal8Bit().constData());
    QVERIFY(ReadAll(path) == PpmOf(w.Picture()));
    QVERIFY(ReadAll(path) != old);
}

void TestOutput::fitToPage_data()
{
    QTest::addColumn<QSize>("drawing");
    QTest::addColumn<QSize>("printed");
    // On a page 500 wide and 700 high.
    QTest::newRow("too wide") << QSize(600, 300) << QSize(500, 250);
    QTest::newRow("too wide, height fits") << QSize(800, 600) << QSize(500, 375);
    QTest::newRow("too tall, 311.1 truncated") << QSize(400, 900) << QSize(311, 700);
    QTest::newRow("both, height decides") << QSize(1000, 1500) << QSize(466, 700);
    QTest::newRow("one pixel too wide") << QSize(501, 700) << QSize(500, 698);
    QTest::newRow("fits") << QSize(450, 650) << QSize(450, 650);
    QTest::newRow("exactly the page") << QSize(500, 700) << QSize(500, 700);
    QTest::newRow("no width, fits") << QSize(0, 300) << QSize(0, 300);
    QTest::newRow("no width, too tall") << QSize(0, 900) << QSize(0, 700);
    QTest::newRow("no height, too wide") << QSize(900, 0) << QSize(500, 0);
}

void TestOutput::fitToPage()
{
    QFETCH(QSize, drawing);
    QFETCH(QSize, printed);
    QCOMPARE(PlotW::FitToPage(drawing, QSize(500, 700)), printed);
}

void TestOutput::print_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fitted");
    QTest::newRow("fits the page") << QSize(600, 300) << false;
    QTest::newRow("wider than the page") << QSize(1200, 300) << true;
}

// Printed through Qt's print dialog into a PDF: one Letter page with the
// plot in the print style: black axes and series, no zero lines, no colour.
void TestOutput::print()
{
    QFETCH(QSize, size);
    QFETCH(bool, fitted);
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QVERIFY2(!pdfinfo.isEmpty() && !pdftoppm.isEmpty(),
             "pdfinfo and pdftoppm (poppler-utils) are needed; scripts/setup.sh installs them");

    QTemporaryDir dir;
    CurrentDir cd(dir.path());
    const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w, size);
    // The screen shows the y = 0 line in blue; paper must not.
    {
        const QImage screen = w.Picture().toImage();
        bool blue = false;
        for (int d = -1; d <= 1; ++d)
            blue |= screen.pixelColor(w.XToPixel(2.0f), w.YToPixel(0.0f) + d) == QColor(0, 0, 200);
        QVERIFY(blue);
    }

    QString offered;
    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Print(); }); }); },
        [&](QDialog* d) {
            // The file name field offers vexilo.pdf in the current folder.
            for (QLineEdit* edit : d->findChildren<QLineEdit*>()) {
                if (edit->isVisible() && edit->text().endsWith(QLatin1String(".pdf"))) {
                    offered = edit->text();
                    edit->setText(pdf);
                }
            }
        },
        Close::Accept);
    QCOMPARE(seen, QStringLiteral("QPrintDialog"));
    QCOMPARE(offered, QDir(dir.path()).absoluteFilePath(QStringLiteral("vexilo.pdf")));
    QCOMPARE(out + err, std::string());
    QVERIFY(!w.IsDirty());

    // The page's printable area in the printer's units, as Print() sees it.
    QPrinter probe;
    probe.setOutputFormat(QPrinter::PdfFormat);
    probe.setPageSize(QPageSize(QPageSize::Letter));
    const QRect area = probe.pageLayout().paintRectPixels(probe.resolution());
    const QSize expected = PlotW::FitToPage(size, area.size());
    QCOMPARE(expected != size, fitted);
    QCOMPARE(QSize(w.DrawWidth(), w.DrawHeight()), expected);

    const QString info = Run(pdfinfo, {pdf});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages: +1$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("(letter)")), qPrintable(info));

    // Rendered without smoothing at the printer's resolution, one unit of the
    // drawing is one pixel, shifted by the page margins.
    Run(pdftoppm, {"-r", QString::number(probe.resolution()), "-aa", "no", "-aaVector", "no",
                   "-singlefile", pdf, dir.filePath(QStringLiteral("page"))});
    const QImage page(dir.filePath(QStringLiteral("page.ppm")));
    QVERIFY(!page.isNull());
    const QPoint o = area.topLeft();

    int coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            coloured += qRed(c) != qGreen(c) || qGreen(c) != qBlue(c);
        }
    QCOMPARE(coloured, 0);

    // A dark run along a row (or column) from a to b, within a pixel of where
    // the drawing puts it.
    auto darkFraction = [&](bool row, int at, int a, int b) {
        int best = 0;
        for (int d = -1; d <= 1; ++d) {
            int dark = 0;
            for (int i = a; i <= b; ++i)
                dark += IsDark(row ? page.pixel(o.x() + i, o.y() + at + d)
                                   : page.pixel(o.x() + at + d, o.y() + i));
            best = qMax(best, dark);
        }
        return double(best) / (b - a + 1);
    };
    const int W = w.DrawWidth();
    const int H = w.DrawHeight();
    const int A = H - 30;
    QVERIFY2(darkFraction(true, A, 40, W - 15) > 0.95, "the x axis");
    QVERIFY2(darkFraction(false, 40, 10, A) > 0.95, "the y axis");
    // Where the zero lines stand on the screen, the page is blank but for
    // the series crossing them.
    QVERIFY2(darkFraction(true, w.YToPixel(0.0f), 45, W - 20) < 0.1, "no y = 0 line");
    QVERIFY2(darkFraction(false, w.XToPixel(0.0f), 15, A - 5) < 0.1, "no x = 0 line");
    // Every point's marker is printed, in black.
    for (DataWrap& p : points.p) {
        const QPoint at = o + QPoint(w.XToPixel(p[0]), w.YToPixel(p[1]));
        int dark = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                dark += IsDark(page.pixel(at + QPoint(dx, dy)));
        QVERIFY2(dark >= 6, qPrintable(QStringLiteral("marker at %1, %2").arg(at.x()).arg(at.y())));
    }

    // The size fitted to the page lasts until the repaint that follows the
    // print by itself; picking and the cursor report then answer by the
    // window's layout again.
    QTRY_COMPARE(QSize(w.DrawWidth(), w.DrawHeight()), size);
    QVERIFY(!w.IsDirty());
    QCOMPARE(w.Picture().size(), size);
}

void TestOutput::printCancelled()
{
    QTemporaryDir dir;
    CurrentDir cd(dir.path());
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);
    // Dirty before printing: the screen is brought up to date whatever comes
    // of the printing.
    DataWrap far;
    far[0] = 50.0f;
    far[1] = 50.0f;
    w.AddData(&far);
    const qint64 before = w.Picture().cacheKey();

    std::string out, err;
    const QString seen = WithDialog(
        [&] { out = CaptureStdout([&] { err = CaptureStderr([&] { w.Print(); }); }); },
        NoInput, Close::Reject);
    QCOMPARE(seen, QStringLiteral("QPrintDialog"));
    QCOMPARE(out + err, std::string());
    QVERIFY(!w.IsDirty());
    QVERIFY(w.Picture().cacheKey() != before);
    QCOMPARE(QSize(w.DrawWidth(), w.DrawHeight()), QSize(600, 300));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The folder of the chosen file disappears between the dialog and the job:
// our line alone, no warning of Qt's before it.
void TestOutput::printJobThatCannotStart()
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w);

    std::string out, err;
    QStringList messages;
    PrintTo(w, gone + QStringLiteral("/plot.pdf"), &out, &err, &messages,
            [gone] { QDir(gone).removeRecursively(); });
    QCOMPARE(out, std::string());
    QCOMPARE(QString::fromStdString(err),
             QStringLiteral("PlotW::Print, could not write the print job to %1/plot.pdf\n").arg(gone));
    QCOMPARE(messages, QStringList());
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(!w.IsDirty());
}

void TestOutput::printFailure_data()
{
    QTest::addColumn<QString>("target"); // in the test's folder unless absolute
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<int>("sizeLimit");
    QTest::newRow("file-size limit, new file") << "plot.pdf" << false << 1024;
    QTest::newRow("file-size limit, over an old file") << "plot.pdf" << true << 1024;
    QTest::newRow("/dev/full") << "/dev/full" << false << 0;
    QTest::newRow("link to /dev/full") << "full.pdf" << false << 0;
}

// A job that fails after it started says so in one line and leaves no
// truncated PDF: an old file stays as it was, a new one is not made, and no
// temporary file is left, neither beside the target nor among the jobs.
void TestOutput::printFailure()
{
    QFETCH(QString, target);
    QFETCH(bool, oldFile);
    QFETCH(int, sizeLimit);
    if ((target == QLatin1String("/dev/full") || target == QLatin1String("full.pdf"))
        && !DevFullWritable())
        QSKIP("no writable /dev/full here");
    QTemporaryDir dir, jobs;
    const QString path = QDir(dir.path()).absoluteFilePath(target);
    const QByteArray old = "%PDF-1.4 an old print\n";
    if (target == QLatin1String("full.pdf"))
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    if (oldFile) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    Points points;
    ScatterPlotW w;
    points.AddTo(w);
    ShowDrawn(w, QSize(1200, 300));

    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(jobs.path()));
    std::string out, err;
    QStringList messages;
    UnderFileSizeLimit(sizeLimit ? rlim_t(sizeLimit) : RLIM_INFINITY,
                       [&] { PrintTo(w, path, &out, &err, &messages); });
    if (hadTmp)
        qputenv("TMPDIR", oldTmp);
    else
        qunsetenv("TMPDIR");
    QCOMPARE(out, std::string());
    QCOMPARE(QString::fromStdString(err),
             QStringLiteral("PlotW::Print, could not write the print job to %1\n").arg(path));
    QCOMPARE(messages, QStringList());
    const bool link = target == QLatin1String("full.pdf");
    QCOMPARE(EntriesOf(dir.path()), oldFile || link ? QStringList{target} : QStringList());
    if (oldFile)
        QVERIFY(ReadAll(path) == old);
    QCOMPARE(EntriesOf(jobs.path()), QStringList());
    if (link)
        QVERIFY(QFileInfo(path).isSymLink());
    if (link || target == QLatin1String("/dev/full"))
        QVERIFY(IsCharDevice(QStringLiteral("/dev/full")));
}

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
