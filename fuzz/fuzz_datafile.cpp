// libFuzzer target: a data file, read by the viewer's reader into a scatter
// plot that then draws its picture offscreen. Checks that the reader ends and
// that the axes it leaves are finite and increasing, whatever the bytes.
#include "app/datafile.h"
#include "data/datawrap.h"
#include "plot/scatterplotw.h"

#include <QApplication>
#include <QPixmap>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QApplication* app = nullptr;
ScatterPlotW* plot = nullptr;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_datafile: %s\n", what);
        std::abort();
    }
}

void CheckAxis(const PlotW::Axis& a)
{
    Check(std::isfinite(a.mMin) && std::isfinite(a.mMax), "axis end not finite");
    Check(a.mMin < a.mMax, "axis ends not increasing");
    Check(std::isfinite(a.mStep) && a.mStep > 0.0f, "tick step not positive");
    Check(a.mNSteps >= 1.0f && a.mNSteps <= 1000.0f, "tick count out of range");
}

// The reader's points are never freed in the viewer; here they must be, or
// every input would add to the process's memory.
void FreePoints()
{
    for (const PlotW::Serie& serie : plot->Series()) {
        for (DataWrap* p : serie) {
            auto* point = static_cast<DataOutput<char*>*>(p);
            delete[] point->mElement;
            delete point;
        }
    }
    plot->Clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QApplication(*argc, *argv);
    plot = new ScatterPlotW(nullptr, nullptr);
    plot->resize(600, 300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes a path: the input goes into an anonymous memory file.
    const int fd = memfd_create("vexilo-fuzz", 0);
    Check(fd >= 0, "memfd_create failed");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        Check(n > 0, "write failed");
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    std::srand(0);
    std::ifstream in;
    std::ostringstream err;
    const long count = ReadDataFile(in, path.c_str(), *plot, err);
    close(fd);

    long held = 0;
    for (const PlotW::Serie& serie : plot->Series())
        held += long(serie.size());
    Check(count == held && count == plot->NPoints(), "points read and points held differ");
    Check(plot->Series().size() <= 1, "more than one series from one file");

    plot->Changed();
    const QPixmap picture = plot->grab();
    Check(picture.width() == 600 && picture.height() == 300, "picture has the wrong size");
    CheckAxis(plot->XAxis());
    CheckAxis(plot->YAxis());

    FreePoints();
    return 0;
}
