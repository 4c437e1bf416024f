#include "workers.h"

#include <atomic>
#include <exception>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

std::atomic<int> sThreads{0};

int ProcessorsAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

} // namespace

int WorkerThreads()
{
    const int n = sThreads.load(std::memory_order_relaxed);
    if (n > 0)
        return n;
    static const int allowed = ProcessorsAllowed();
    return allowed;
}

void SetWorkerThreads(int n)
{
    sThreads.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

void RunSlices(int count, const std::function<void(int)>& slice)
{
    std::vector<std::thread> threads;
    std::vector<int> left;
    try {
        threads.reserve(count > 1 ? std::size_t(count - 1) : 0);
        left.reserve(count > 1 ? std::size_t(count - 1) : 0);
    } catch (const std::exception&) {
        // Not even room for the lists: everything on this thread.
        for (int i = 0; i < count; ++i)
            slice(i);
        return;
    }
    for (int i = 1; i < count; ++i) {
        try {
            threads.emplace_back(slice, i);
        } catch (const std::exception&) {
            left.push_back(i);
        }
    }
    if (count > 0)
        slice(0);
    for (int i : left)
        slice(i);
    for (std::thread& t : threads)
        t.join();
}
