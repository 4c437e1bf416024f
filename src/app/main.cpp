// vexilo: shows data files of "label x y" records as a scatter plot.
#include "arguments.h"
#include "datafile.h"
#include "data/lineoutput.h"
#include "plot/scatterplotw.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>

namespace {

bool starting = true;

// The toolkit's messages, for the whole run: each one escaped on one line,
// since a display name or a file name in it comes from the user's command
// line or environment. While the application object is made, a toolkit that
// cannot start (no reachable display, no usable platform) ends the process
// with status 1 after its message, rather than with an abort and a core
// dump.
void ToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    WriteToolkitMessage(type, context, text);
    if (type == QtFatalMsg && starting)
        std::_Exit(1);
}

// Standard output and error, written a whole line at a time while it
// lives (see LineWriter): a report is never split or half written, and one
// that cannot be written is lost alone.
class WholeLines
{
public:
    WholeLines()
        : mOut(STDOUT_FILENO), mErr(STDERR_FILENO), mOldOut(std::cout.rdbuf(&mOut)),
          mOldErr(std::cerr.rdbuf(&mErr))
    {
    }
    ~WholeLines()
    {
        std::cout.flush();
        std::cerr.flush();
        mOut.WriteAll();
        mErr.WriteAll();
        std::cout.rdbuf(mOldOut);
        std::cerr.rdbuf(mOldErr);
    }
    WholeLines(const WholeLines&) = delete;
    WholeLines& operator=(const WholeLines&) = delete;

private:
    LineWriter mOut;
    LineWriter mErr;
    std::streambuf* mOldOut;
    std::streambuf* mOldErr;
};

// A standard descriptor that the caller left closed (as "vexilo >&-" does)
// would be taken by the next file or connection opened, the display's among
// them, and reports and messages would then be written into it. Each closed
// one is opened on /dev/null, which takes the lowest free number: that one,
// as those below it are open by then. Nothing before main keeps a descriptor
// open (the loader and the libraries' initialisers close what they open).
bool OpenClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened != -1)
                close(opened);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!OpenClosedStandardDescriptors()) {
        std::cerr << "vexilo: cannot open /dev/null for a closed standard descriptor" << std::endl;
        return 1;
    }
    // Before the application object, so Qt's own options and "--" count as
    // arguments and no display is needed for this answer.
    if (argc < 2) {
        std::cerr << "Usage: vexilo <files>" << std::endl;
        std::exit(0);
    }
    // The toolkit sees only the display options; whatever else it would take
    // from a command line (plugin paths, style sheets, ...) is a data file.
    CommandLine line = SplitCommandLine(argc, argv);
    int toolkitArgc = int(line.toolkit.size()) - 1;
    qInstallMessageHandler(ToolkitMessage);
    WholeLines wholeLines;
    QApplication app(toolkitArgc, line.toolkit.data());
    starting = false;
    ScatterPlotW plot(nullptr, nullptr);
    {
        std::ifstream in;
        std::srand(0);
        // Room for showing and drawing the window (a large picture and its
        // backing store), should the data files use up the memory: a file
        // that does stops with a message and keeps its points, and this is
        // given back before the window appears. Never touched, so it costs
        // address space only.
        std::unique_ptr<char[]> reserve(new (std::nothrow) char[std::size_t(32) << 20]);
        for (const char* path : line.files)
            ReadDataFile(in, path, plot, std::cerr);
        reserve.reset();

        plot.resize(600, 300);
        plot.setWindowTitle(QStringLiteral("Vexilo - ")
                            + (line.files.empty() ? QString()
                                                  : QString::fromLocal8Bit(line.files.front())));
        plot.show();
        app.exec();
    }
    return 0;
}
