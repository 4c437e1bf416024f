// vexilo: shows data files of "label x y" records as a scatter plot.
#include "arguments.h"
#include "datafile.h"
#include "plot/scatterplotw.h"

#include <QApplication>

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

} // namespace

int main(int argc, char** argv)
{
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
