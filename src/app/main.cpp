// vexilo: shows data files of "label x y" records as a scatter plot.
#include "arguments.h"
#include "datafile.h"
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

QtMessageHandler toolkitHandler = nullptr;

// Used only while the application object is made: when the toolkit cannot
// start (no reachable display, no usable platform), its own message still
// goes out, but the process ends with status 1 rather than an abort and a
// core dump.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    toolkitHandler(type, context, text);
    if (type == QtFatalMsg)
        std::_Exit(1);
}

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
    toolkitHandler = qInstallMessageHandler(StartupMessage);
    QApplication app(toolkitArgc, line.toolkit.data());
    qInstallMessageHandler(toolkitHandler);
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
