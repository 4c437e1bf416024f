// What a dialog hands over must name the file the user meant: paths whose
// text cannot name their file exactly, the default print target in a folder
// whose name is not UTF-8, and a link to nothing that Qt's print dialog
// takes away when it tests the chosen file.
#include "plot/scatterplotw.h"
#include "plot/targetpath.h"
#include "testutil.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Undecodable = "x\xff";            // reads as x, U+FFFD
const QByteArray ReadsTheSame = "x\xef\xbf\xbd";   // x, U+FFFD itself

bool MakeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

// The names in folder, which is reached by its bytes (QDir would decode it).
QStringList EntriesOf(const QByteArray& folder)
{
    QStringList names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << QFile::decodeName(name);
        }
        ::closedir(dir);
    }
    names.sort();
    return names;
}

// A temporary folder removed by bytes: QTemporaryDir cannot reach names that
// are not UTF-8.
struct ByteDir {
    ByteDir() : path(QFile::encodeName(dir.path()) + '/') {}
    ~ByteDir()
    {
        ::nftw(path.constData(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); },
               16, FTW_DEPTH | FTW_PHYS);
    }
    QTemporaryDir dir;
    QByteArray path; // with a slash at the end
};

// Makes the folder at path (bytes) the current one for as long as it lives.
struct InFolder {
    explicit InFolder(const QByteArray& path)
    {
        char* cwd = ::getcwd(nullptr, 0);
        old = cwd;
        std::free(cwd);
        ok = ::chdir(path.constData()) == 0;
    }
    ~InFolder() { static_cast<void>(::chdir(old.constData())); }
    QByteArray old;
    bool ok = false;
};

// Runs w.Print(); its print dialog gets name as the file and is confirmed
// with its Print button, as a user confirms it. Returns standard error.
std::string PrintThroughButton(PlotW& w, const QString& name)
{
    QTimer timer;
    timer.setInterval(20);
    bool done = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog || done)
            return;
        done = true;
        if (!name.isNull())
            dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(name);
        auto* box = dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
        box->button(QDialogButtonBox::Ok)->click();
        // A dialog that stays up (a question, a refusal) must not hang the test.
        QTimer::singleShot(3000, [] {
            if (QWidget* left = QApplication::activeModalWidget())
                left->close();
        });
    });
    timer.start();
    return CaptureStderr([&] { w.Print(); });
}

} // namespace

class TestTargetPath : public QObject
{
    Q_OBJECT

private slots:
    void exactPath_data();
    void exactPath();
    void defaultPrintTargetInUndecodableFolder();
    void printRefusesAPathThatReadsAsAnother();
    void printKeepsALinkToNothing_data();
    void printKeepsALinkToNothing();
};

void TestTargetPath::exactPath_data()
{
    QTest::addColumn<QString>("path"); // under the test's folder
    QTest::addColumn<bool>("exact");
    const QString replacement(QChar(QChar::ReplacementCharacter));
    QTest::newRow("plain") << "a/pic.ppm" << true;
    QTest::newRow("new name with U+FFFD, nothing reads the same") << "a/p" + replacement << true;
    QTest::newRow("U+FFFD itself where another name reads the same")
        << "x" + replacement + "/pic.ppm" << false;
    QTest::newRow("U+FFFD in the file name where another reads the same")
        << "a/x" + replacement << false;
    QTest::newRow("lone surrogate") << QStringLiteral("a/p") + QChar(0xd800) << false;
}

// Beside "x\xff" stands "x\uFFFD": a path that reads "x\uFFFD" can mean either.
void TestTargetPath::exactPath()
{
    QFETCH(QString, path);
    QFETCH(bool, exact);
    ByteDir dir;
    const QByteArray& base = dir.path;
    QVERIFY(MakeFolder(base + "a") && MakeFolder(base + Undecodable) && MakeFolder(base + ReadsTheSame));
    QVERIFY(MakeFolder(base + "a/" + Undecodable));
    const QString full = QFile::decodeName(base) + path;
    QByteArray bytes;
    QCOMPARE(ExactPathOf(full, &bytes), exact);
    if (exact)
        QCOMPARE(bytes, QFile::encodeName(full));
}

// Run from "x\xff": the print dialog is offered a name it tests in that very
// folder, and the job lands there, not in "x\uFFFD" beside it.
void TestTargetPath::defaultPrintTargetInUndecodableFolder()
{
    ByteDir dir;
    const QByteArray& base = dir.path;
    QVERIFY(MakeFolder(base + Undecodable) && MakeFolder(base + ReadsTheSame));
    InFolder in(base + Undecodable);
    QVERIFY(in.ok);
    const FileHere here = FileInCurrentFolder("vexilo.pdf");
    QCOMPARE(here.path, base + Undecodable + "/vexilo.pdf");
    QCOMPARE(here.shown, QStringLiteral("vexilo.pdf"));

    ScatterPlotW w;
    w.resize(600, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(PrintThroughButton(w, QString()), std::string());
    QCOMPARE(EntriesOf(base + Undecodable), QStringList{"vexilo.pdf"});
    QCOMPARE(EntriesOf(base + ReadsTheSame), QStringList());
}

// A name that reads as another file's is refused in the job's line, and
// neither file is written.
void TestTargetPath::printRefusesAPathThatReadsAsAnother()
{
    ByteDir dir;
    const QByteArray& base = dir.path;
    QVERIFY(MakeFolder(base + Undecodable) && MakeFolder(base + ReadsTheSame));
    const QString path = QFile::decodeName(base + Undecodable + "/plot.pdf");
    ScatterPlotW w;
    w.resize(600, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(QString::fromStdString(PrintThroughButton(w, path)),
             "PlotW::Print, could not write the print job to " + path + '\n');
    QCOMPARE(EntriesOf(base + Undecodable), QStringList());
    QCOMPARE(EntriesOf(base + ReadsTheSame), QStringList());
}

void TestTargetPath::printKeepsALinkToNothing_data()
{
    QTest::addColumn<bool>("relative"); // the link's own text
    QTest::newRow("absolute link") << false;
    QTest::newRow("relative link") << true;
}

// The dialog's test of the file makes the file the link names and removes
// the link; the job still goes where the link leads, and the link stays.
void TestTargetPath::printKeepsALinkToNothing()
{
    QFETCH(bool, relative);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString link = dir.filePath(QStringLiteral("plot.pdf"));
    const QString target = relative ? QStringLiteral("real/out.pdf") : dir.filePath("real/out.pdf");
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
    ScatterPlotW w;
    w.resize(600, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(PrintThroughButton(w, link), std::string());
    QCOMPARE(QFile::symLinkTarget(link), dir.filePath(QStringLiteral("real/out.pdf")));
    QFile out(dir.filePath(QStringLiteral("real/out.pdf")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll().startsWith("%PDF-"));
}

QTEST_MAIN(TestTargetPath)
#include "tst_targetpath.moc"
