// compare_qcustomplot: times QCustomPlot redrawing a data file, for
// comparison with vexilo_bench's redraw (bench/compare_qcustomplot.sh runs
// the two in turn). Built only where QCustomPlot for Qt 6 is installed.
//
//   compare_qcustomplot [--size WxH] [--reps R] [--exact-reps E] FILE
//
// Reads the records "label x y" of FILE as floats, draws them as one graph
// with lines and circles of size 4 (the nearest QCustomPlot has to the
// viewer's picture), its axes fitted to the data, and times R redraws by
// toPixmap(W, H) in QCustomPlot's default mode (adaptive sampling: not every
// point is drawn) and E redraws with adaptive sampling off (every point).
// Prints the medians in ms.
#include <qcustomplot.h>

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The x and y of every complete record, as the viewer reads them (floats).
bool Read(const char* path, QVector<double>& xs, QVector<double>& ys)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto word = [&](const char*& begin) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        begin = p;
        while (p < end && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        return p > begin;
    };
    const char* w;
    while (word(w)) {
        float v[2];
        bool ok = true;
        for (float& value : v) {
            ok = ok && word(w) && std::from_chars(w, p, value).ec == std::errc();
        }
        if (!ok)
            break;
        xs.push_back(v[0]);
        ys.push_back(v[1]);
    }
    return true;
}

std::vector<double> Time(QCustomPlot& plot, int width, int height, int reps)
{
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        const QPixmap picture = plot.toPixmap(width, height);
        const auto t1 = Clock::now();
        if (picture.isNull())
            std::fprintf(stderr, "compare_qcustomplot: no picture\n");
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    int width = 600;
    int height = 300;
    int reps = 11;
    int exactReps = 3;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
                std::fprintf(stderr, "compare_qcustomplot: --size wants WxH, such as 1920x1080\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--reps") && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--exact-reps") && i + 1 < argc)
            exactReps = std::max(0, std::atoi(argv[++i]));
        else
            file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: compare_qcustomplot [--size WxH] [--reps R] [--exact-reps E] FILE\n");
        return 2;
    }
    QVector<double> xs, ys;
    if (!Read(file, xs, ys)) {
        std::perror(file);
        return 1;
    }

    QCustomPlot plot;
    plot.resize(width, height);
    QCPGraph* graph = plot.addGraph();
    graph->setData(xs, ys, std::is_sorted(xs.begin(), xs.end()));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
    plot.rescaleAxes();
    static_cast<void>(plot.toPixmap(width, height)); // the first picture lays out the axes

    const std::vector<double> sampled = Time(plot, width, height, reps);
    std::printf("points           %lld, picture %dx%d\n", static_cast<long long>(xs.size()), width,
                height);
    std::printf("default redraw   %9.2f ms  (median of %d, adaptive sampling)\n", Median(sampled), reps);
    if (exactReps > 0) {
        graph->setAdaptiveSampling(false);
        const std::vector<double> exact = Time(plot, width, height, exactReps);
        std::printf("every point      %9.2f ms  (median of %d, adaptive sampling off)\n",
                    Median(exact), exactReps);
    }
    return 0;
}
