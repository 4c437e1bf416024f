// libFuzzer target: a data file, read by the viewer's reader into a scatter
// plot that then draws its picture offscreen. Checks that the reader ends,
// that it gives exactly what plain stream extraction gives (also with tiny
// chunks, and in tiny pieces on one or two threads), and that the axes it
// leaves are finite and increasing, whatever the bytes. Each run gives back
// what it read, so that memory stays flat, and draws a small picture for one
// input in four, so that runs are many.
#include "app/datafile.h"
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "plot/workers.h"

#include <QApplication>
#include <QPixmap>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A small picture: the drawing does the same work for each point and each
// tick, with fewer pixels to clear and copy.
constexpr int kWidth = 200;
constexpr int kHeight = 120;

QApplication* app = nullptr;
int file = -1;                     // the input, as a file the readers can open
ScatterPlotW* plot = nullptr;      // the viewer's reader, drawn
ScatterPlotW* reference = nullptr; // the stream-extraction reader
ScatterPlotW* chunked = nullptr;   // the viewer's reader with tiny chunks
ScatterPlotW* pieces = nullptr;    // the viewer's reader in tiny pieces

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
    Check(a.mNSteps >= 8.0f && a.mNSteps <= 19.0f, "tick count out of range");
}

// FNV-1a: any changed byte may change it.
std::uint32_t Hash(const uint8_t* data, size_t size)
{
    std::uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// The same series, pens, values to the bit and labels.
void CheckSame(const PlotW& a, const PlotW& b, const char* what)
{
    Check(a.NPoints() == b.NPoints(), what);
    Check(a.Series().size() == b.Series().size(), what);
    for (std::size_t s = 0; s < a.Series().size(); ++s) {
        const PlotW::Serie& sa = a.Series()[s];
        const PlotW::Serie& sb = b.Series()[s];
        Check(sa.size() == sb.size() && sa.mPen == sb.mPen, what);
        for (std::size_t i = 0; i < sa.size(); ++i) {
            auto* pa = static_cast<DataOutput<char*>*>(sa[i]);
            auto* pb = static_cast<DataOutput<char*>*>(sb[i]);
            Check(pa->Size() == 2 && pb->Size() == 2, what);
            const DataWrap& ca = *pa;
            const DataWrap& cb = *pb;
            Check(std::memcmp(&ca[0], &cb[0], sizeof(float)) == 0
                      && std::memcmp(&ca[1], &cb[1], sizeof(float)) == 0,
                  what);
            Check(std::strcmp(pa->mElement, pb->mElement) == 0, what);
        }
    }
}

// The stream reader allocates each point and label on its own; the fast
// reader's come from blocks that only ReleaseDataFilePoints gives back.
void FreeReferencePoints()
{
    for (const PlotW::Serie& serie : reference->Series()) {
        for (DataWrap* p : serie) {
            auto* point = static_cast<DataOutput<char*>*>(p);
            delete[] point->mElement;
            delete point;
        }
    }
}

} // namespace

// Freed memory waits in the address sanitizer's quarantine so that a use
// after free is caught. Its default 256 MB holds thousands of runs and makes
// every allocation touch cold memory; a run frees well under a megabyte, so
// 32 MB still catches a use after free within a run and dozens of runs on.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QApplication(*argc, *argv);
    file = memfd_create("vexilo-fuzz", 0);
    Check(file >= 0, "memfd_create failed");
    plot = new ScatterPlotW(nullptr, nullptr);
    plot->resize(kWidth, kHeight);
    reference = new ScatterPlotW(nullptr, nullptr);
    chunked = new ScatterPlotW(nullptr, nullptr);
    pieces = new ScatterPlotW(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes a path: the input goes into an anonymous memory file.
    Check(ftruncate(file, 0) == 0, "ftruncate failed");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(file, data + done, size - done, off_t(done));
        Check(n > 0, "write failed");
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    std::ifstream in;
    std::ostringstream err, referenceErr, chunkedErr;
    std::srand(0);
    const long count = ReadDataFile(in, path.c_str(), *plot, err);
    std::srand(0);
    ReadDataFileStream(in, path.c_str(), *reference, referenceErr);
    // Chunks of 1 to 16 bytes put chunk ends inside every kind of token.
    std::srand(0);
    ReadDataFileChunked(in, path.c_str(), *chunked, chunkedErr, size ? 1 + data[0] % 16 : 1);
    // Up to 32 pieces, of a size that moves the cuts to every byte from one
    // input to the next (the cut, not the thread count, decides what each
    // piece reads), now and then read in tiny chunks; one input in 64 on two
    // threads, since under the address sanitizer a thread takes longer to
    // start than a small input to read.
    const std::uint32_t hash = Hash(data, size);
    const std::size_t pieceSize = size / (2 + (hash >> 8) % 31) + 1 + (hash >> 13) % 8;
    const std::size_t pieceChunk = (hash >> 16) % 4 == 0 ? 1 + (hash >> 18) % 32 : 4096;
    std::ostringstream piecesErr;
    std::srand(0);
    SetWorkerThreads(hash % 64 == 1 ? 2 : 1);
    ReadDataFileInPieces(in, path.c_str(), *pieces, piecesErr, pieceSize, pieceChunk);

    long held = 0;
    for (const PlotW::Serie& serie : plot->Series())
        held += long(serie.size());
    Check(count == held && count == plot->NPoints(), "points read and points held differ");
    Check(plot->Series().size() <= 1, "more than one series from one file");
    CheckSame(*plot, *reference, "fast and stream readers differ");
    Check(err.str() == referenceErr.str(), "fast and stream readers report differently");
    CheckSame(*plot, *chunked, "large and small chunks differ");
    Check(err.str() == chunkedErr.str(), "large and small chunks report differently");
    CheckSame(*plot, *pieces, "whole and in pieces differ");
    Check(err.str() == piecesErr.str(), "whole and in pieces report differently");

    // Even small, the picture costs about twice the readings: one
    // input in four is drawn, chosen by its bytes so that a run repeats;
    // the others only have their axes computed.
    plot->Changed();
    if (hash % 4 == 0) {
        const QPixmap picture = plot->grab();
        Check(picture.width() == kWidth && picture.height() == kHeight,
              "picture has the wrong size");
    } else {
        plot->ComputeRanges();
    }
    CheckAxis(plot->XAxis());
    CheckAxis(plot->YAxis());

    FreeReferencePoints();
    plot->Clear();
    reference->Clear();
    chunked->Clear();
    pieces->Clear();
    ReleaseDataFilePoints();
    return 0;
}
