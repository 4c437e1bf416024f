#include "drawslices.h"

#include "workers.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// A thread takes some tens of microseconds to start; 50 000 points take
// some hundreds to map.
constexpr std::size_t kDefaultMinPoints = 50000;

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
                 const std::function<std::size_t(int, std::size_t, std::size_t)>& map,
                 const std::function<void(int)>& paint)
{
    slices = std::max(slices, 1);
    std::vector<std::size_t> from(std::size_t(slices) + 1);
    for (int k = 0; k <= slices; ++k)
        from[std::size_t(k)] = n * std::size_t(k) / std::size_t(slices);
    std::vector<std::size_t> to(from.begin() + 1, from.end());
    from.pop_back();
    std::vector<int> pending;
    for (;;) {
        pending.clear();
        for (int k = 0; k < slices; ++k)
            if (from[std::size_t(k)] < to[std::size_t(k)])
                pending.push_back(k);
        if (pending.empty())
            break;
        const auto go = [&](int j) {
            const std::size_t k = std::size_t(pending[std::size_t(j)]);
            from[k] = map(int(k), from[k], to[k]);
        };
        if (pending.size() == 1)
            go(0); // the small path starts no thread
        else
            RunSlices(int(pending.size()), go);
        paint(slices);
    }
}
