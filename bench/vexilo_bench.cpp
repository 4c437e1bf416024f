// vexilo_bench: times what the viewer does with data files, offscreen.
//
//   vexilo_bench [--reps R] [--size WxH] [--threads N] [--redraws K] [--redraw-only]
//                [--generate FILE [--points N]] [--stream] [--first-picture] [files...]
//
// --generate writes a random-walk file of N points (default 1000000) with
// records "pN N/1000 y" and benchmarks it along with any other files (the
// case of ten million points: --points 10000000).
// --size sets the picture's size (default 600x300); --threads the number of
// threads the drawing and reading may use (default: every processor this
// process may run on); --redraws the redraws timed in each repetition
// (default 5).
// --redraw-only times reading, the first picture and the redraws, and
// leaves out pick, selection and the rubber band.
// --stream reads with the stream-extraction reader instead of the fast one.
// --first-picture only reads the files and draws the first picture, once,
// then exits: what the viewer does before its window shows, for timing the
// whole process from outside.
// Prints the median of each measurement over the repetitions, in ms, and the
// peak memory per point (maximum resident size above the size of the same
// program with an empty plot).
#include "app/datafile.h"
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "plot/workers.h"

#include <QApplication>
#include <QEvent>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

long MaxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Swallows what the reports write, counting their lines.
class CountingSink : public std::streambuf
{
public:
    long mLines = 0;

protected:
    int overflow(int c) override
    {
        if (c == '\n')
            ++mLines;
        return c == EOF ? 0 : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        mLines += std::count(s, s + n, '\n');
        return n;
    }
};

void Generate(const char* path, long points)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> step(-1.0, 1.0);
    double y = 0.0;
    for (long n = 0; n < points; ++n) {
        y += step(rng);
        std::fprintf(f, "p%ld %.3f %.4f\n", n, n / 1000.0, y);
    }
    std::fclose(f);
}

// Counts the paint events of a widget, to show that a band frame repaints.
class PaintCounter : public QObject
{
public:
    long mPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++mPaints;
        return false;
    }
};

bool WaitForPicture(ScatterPlotW& plot)
{
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (plot.IsDirty() || plot.DrawWidth() != plot.width()) {
        if (Clock::now() > limit)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Samples {
    std::vector<double> read, first, redraw, pick, select, selectWide, selectScan, band;
    std::vector<double> redrawFaults;
    // The first three redraws after the picture grows by 16 x 16 pixels, and
    // their page faults, in the last repetition.
    double resized[3] = {0, 0, 0};
    long resizedFaults[3] = {0, 0, 0};
    long points = 0;
    long selected = 0;
    long selectedWide = 0;
    double bandPaints = 0;
    long picked = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform unless told otherwise: no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    int reps = 5;
    long genPoints = 1000000;
    const char* genPath = nullptr;
    bool firstPictureOnly = false;
    bool redrawOnly = false;
    int width = 600;
    int height = 300;
    int redraws = 5;
    auto read = ReadDataFile;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--reps") && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--generate") && i + 1 < argc)
            genPath = argv[++i];
        else if (!std::strcmp(argv[i], "--points") && i + 1 < argc)
            genPoints = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--stream"))
            read = ReadDataFileStream;
        else if (!std::strcmp(argv[i], "--first-picture"))
            firstPictureOnly = true;
        else if (!std::strcmp(argv[i], "--redraw-only"))
            redrawOnly = true;
        else if (!std::strcmp(argv[i], "--redraws") && i + 1 < argc)
            redraws = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            SetWorkerThreads(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
                std::cerr << "vexilo_bench: --size wants WxH, such as 1920x1080" << std::endl;
                return 2;
            }
        }
        else
            files.push_back(argv[i]);
    }
    if (genPath) {
        Generate(genPath, genPoints);
        files.push_back(genPath);
    }
    if (files.empty()) {
        std::cerr << "usage: vexilo_bench [--reps R] [--size WxH] [--threads N] [--redraws K]"
                     " [--redraw-only] [--generate FILE [--points N]] [--stream]"
                     " [--first-picture] [files...]"
                  << std::endl;
        return 2;
    }
    if (firstPictureOnly) {
        ScatterPlotW plot;
        std::ifstream in;
        std::srand(0);
        for (const std::string& f : files)
            read(in, f.c_str(), plot, std::cerr);
        plot.resize(width, height);
        plot.show();
        return WaitForPicture(plot) ? 0 : 1;
    }

    // The baseline: the program with an empty plot on the screen.
    {
        ScatterPlotW empty;
        empty.resize(width, height);
        empty.show();
        empty.repaint();
        QApplication::processEvents();
    }
    const long baselineKb = MaxRssKb();
    long peakKb = baselineKb;

    CountingSink sink;
    Samples s;
    const int inner = 5;
    for (int rep = 0; rep < reps; ++rep) {
        ScatterPlotW plot;
        std::ifstream in;
        std::srand(0);
        auto t0 = Clock::now();
        long points = 0;
        for (const std::string& f : files)
            points += read(in, f.c_str(), plot, std::cerr);
        auto t1 = Clock::now();
        s.read.push_back(Ms(t0, t1));
        s.points = points;

        // The first picture comes with the first paint event after showing.
        plot.resize(width, height);
        t0 = Clock::now();
        plot.show();
        if (!WaitForPicture(plot))
            std::cerr << "vexilo_bench: the first paint did not draw the picture" << std::endl;
        t1 = Clock::now();
        s.first.push_back(Ms(t0, t1));
        if (rep == 0)
            peakKb = MaxRssKb();

        for (int k = 0; k < redraws; ++k) {
            const long faults = MinorFaults();
            t0 = Clock::now();
            plot.Refresh(true);
            t1 = Clock::now();
            s.redraw.push_back(Ms(t0, t1));
            s.redrawFaults.push_back(double(MinorFaults() - faults));
        }
        // A resize: the paint event draws the first picture at the new size.
        for (int k = 0; k < 3; ++k) {
            const long faults = MinorFaults();
            t0 = Clock::now();
            if (k == 0) {
                plot.resize(width + 16, height + 16);
                if (!WaitForPicture(plot))
                    std::cerr << "vexilo_bench: no picture after the resize" << std::endl;
            } else {
                plot.Refresh(true);
            }
            t1 = Clock::now();
            s.resized[k] = Ms(t0, t1);
            s.resizedFaults[k] = MinorFaults() - faults;
        }
        plot.resize(width, height);
        WaitForPicture(plot);
        if (redrawOnly)
            continue;

        std::streambuf* old = std::cout.rdbuf(&sink);
        // A click on the pixel of a point in the middle of the first series.
        const PlotW::Serie& serie = plot.Series().front();
        DataWrap& mid = *serie[serie.size() / 2];
        const int cx = plot.XToPixel(mid[0]);
        const int cy = plot.YToPixel(mid[1]);
        for (int k = 0; k < inner; ++k) {
            sink.mLines = 0;
            t0 = Clock::now();
            plot.PickPoint(cx, cy);
            t1 = Clock::now();
            s.pick.push_back(Ms(t0, t1));
            s.picked = sink.mLines;
        }
        // A drag of 6 x 6 pixels around that point, one of 40 x 40, where
        // writing the reports outweighs the scan, and one of no width (the
        // scan alone: nothing is strictly inside).
        for (int k = 0; k < inner; ++k) {
            t0 = Clock::now();
            plot.SelectRect(cx, cx, cy + 3, cy - 3);
            t1 = Clock::now();
            s.selectScan.push_back(Ms(t0, t1));
            sink.mLines = 0;
            t0 = Clock::now();
            plot.SelectRect(cx + 3, cx - 3, cy + 3, cy - 3);
            t1 = Clock::now();
            s.select.push_back(Ms(t0, t1));
            s.selected = sink.mLines;
            sink.mLines = 0;
            t0 = Clock::now();
            plot.SelectRect(cx + 20, cx - 20, cy + 20, cy - 20);
            t1 = Clock::now();
            s.selectWide.push_back(Ms(t0, t1));
            s.selectedWide = sink.mLines;
        }
        std::cout.rdbuf(old);

        PaintCounter counter;
        plot.installEventFilter(&counter);
        for (int k = 0; k < 4 * inner; ++k) {
            t0 = Clock::now();
            plot.DrawRubberBand(300 + 7 * k, 100, 200 - 3 * k, 50);
            t1 = Clock::now();
            s.band.push_back(Ms(t0, t1));
        }
        plot.removeEventFilter(&counter);
        s.bandPaints = counter.mPaints / double(4 * inner);
        plot.Refresh(true);
        QApplication::processEvents();
        // Points are never freed by design (the reader takes them from
        // blocks it never releases), so each repetition adds its own.
    }

    std::printf("points           %ld (in %zu file%s), %d repetitions\n", s.points, files.size(),
                files.size() == 1 ? "" : "s", reps);
    std::printf("picture          %dx%d, %d thread%s\n", width, height, WorkerThreads(),
                WorkerThreads() == 1 ? "" : "s");
    std::printf("reading          %9.2f ms\n", Median(s.read));
    std::printf("first drawing    %9.2f ms\n", Median(s.first));
    std::printf("redraw           %9.2f ms  (median of %zu; %.0f page faults)\n", Median(s.redraw),
                s.redraw.size(), Median(s.redrawFaults));
    std::printf("16 x 16 larger   %9.2f %.2f %.2f ms  (the first three redraws; %ld %ld %ld page faults)\n",
                s.resized[0], s.resized[1], s.resized[2], s.resizedFaults[0], s.resizedFaults[1],
                s.resizedFaults[2]);
    if (redrawOnly)
        return 0;
    std::printf("pick             %9.3f ms  (%ld point reported)\n", Median(s.pick), s.picked);
    std::printf("select           %9.3f ms  (%ld points reported)\n", Median(s.select), s.selected);
    std::printf("select, wide     %9.3f ms  (%ld points reported)\n", Median(s.selectWide),
                s.selectedWide);
    std::printf("select, no width %9.3f ms\n", Median(s.selectScan));
    std::printf("rubber band      %9.3f ms  (%.1f paint events a frame)\n", Median(s.band),
                s.bandPaints);
    std::printf("memory per point %9.1f bytes (peak %ld KiB above %ld KiB)\n",
                s.points ? double(peakKb - baselineKb) * 1024.0 / double(s.points) : 0.0,
                peakKb - baselineKb, baselineKb);
    return 0;
}
