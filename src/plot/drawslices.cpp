#include "drawslices.h"

#include "workers.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// A thread takes some tens of microseconds to start; 50 000 points take
// some hundreds to map.
constexpr std::size_t kDefaultMinPoints = 50000;

// Parts for each thread, and the fewest points of a part.
constexpr int kPartsPerThread = 8;
constexpr std::size_t kMinPartPoints = 8192;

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

int PartsFor(std::size_t n, int threads)
{
    if (threads <= 1)
        return 1;
    const std::size_t most = std::max<std::size_t>(n / kMinPartPoints, std::size_t(threads));
    return int(std::min<std::size_t>(std::size_t(threads) * kPartsPerThread, most));
}

void MapInSlices(std::size_t n, int threads,
                 const std::function<std::size_t(int, std::size_t, std::size_t)>& map,
                 const std::function<void(int)>& paint)
{
    const int parts = PartsFor(n, threads);
    std::vector<std::size_t> from(std::size_t(parts) + 1);
    for (int k = 0; k <= parts; ++k)
        from[std::size_t(k)] = n * std::size_t(k) / std::size_t(parts);
    std::vector<std::size_t> to(from.begin() + 1, from.end());
    from.pop_back();
    std::vector<int> pending;
    for (;;) {
        pending.clear();
        for (int k = 0; k < parts; ++k)
            if (from[std::size_t(k)] < to[std::size_t(k)])
                pending.push_back(k);
        if (pending.empty())
            break;
        // Each thread takes the next part not yet taken until none is left.
        std::atomic<std::size_t> next{0};
        const auto take = [&](int) {
            for (std::size_t j; (j = next.fetch_add(1, std::memory_order_relaxed)) < pending.size();) {
                const std::size_t k = std::size_t(pending[j]);
                from[k] = map(int(k), from[k], to[k]);
            }
        };
        const int count = int(std::min<std::size_t>(std::size_t(threads), pending.size()));
        if (count <= 1)
            take(0); // the small path starts no thread
        else
            RunSlices(count, take);
        paint(parts);
    }
}
