#include "drawslices.h"

#include "workers.h"

#include <algorithm>
#include <atomic>

namespace {

// A thread takes some tens of microseconds to start; 50 000 points take
// some hundreds to map.
constexpr std::size_t kDefaultMinPoints = 50000;
// The most points one slice maps before the calling thread paints what the
// round left: with 8 slices, up to 32 MB of lines for points spread at random.
constexpr std::size_t kRoundPoints = std::size_t(1) << 18;

std::atomic<std::size_t> sMinPoints{0};

} // namespace

std::size_t MinPointsPerSlice()
{
    const std::size_t n = sMinPoints.load(std::memory_order_relaxed);
    return n ? n : kDefaultMinPoints;
}

void SetMinPointsPerSlice(std::size_t n)
{
    sMinPoints.store(n, std::memory_order_relaxed);
}

int SlicesFor(std::size_t n)
{
    const std::size_t most = n / MinPointsPerSlice();
    const int threads = WorkerThreads();
    if (most <= 1 || threads <= 1)
        return 1;
    return int(std::min<std::size_t>(most, std::size_t(threads)));
}

void MapInSlices(std::size_t n, int slices,
                 const std::function<void(int, std::size_t, std::size_t)>& map,
                 const std::function<void(int)>& paint)
{
    slices = std::max(slices, 1);
    const std::size_t round = std::size_t(slices) * kRoundPoints;
    for (std::size_t base = 0; base < n; base += round) {
        const std::size_t length = std::min(round, n - base);
        const auto part = [&](int k) {
            return base + length * std::size_t(k) / std::size_t(slices);
        };
        if (slices == 1)
            map(0, base, base + length); // the small path starts no thread
        else
            RunSlices(slices, [&](int k) { map(k, part(k), part(k + 1)); });
        paint(slices);
    }
}
