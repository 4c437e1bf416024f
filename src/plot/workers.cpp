#include "workers.h"

#include <atomic>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

std::atomic<int> sThreads{0};

// A slice's own work needs a few KB of stack (the drawing's largest frame
// holds some 10 KB); the rest is room for the sanitizers.
constexpr std::size_t StackBytes = std::size_t(512) << 10;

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
    struct Task {
        const std::function<void(int)>* slice;
        int index;
    };
    std::vector<Task> tasks;
    std::vector<pthread_t> threads;
    std::vector<int> left;
    try {
        const std::size_t others = count > 1 ? std::size_t(count - 1) : 0;
        tasks.resize(others);
        threads.reserve(others);
        left.reserve(others);
    } catch (const std::exception&) {
        // Not even room for the lists: everything on this thread.
        for (int i = 0; i < count; ++i)
            slice(i);
        return;
    }
    // A small stack of its own for each thread: glibc keeps the stacks of
    // finished threads mapped for reuse, and at the default 8 MB each they
    // would take the address space that the window needs under a limit.
    pthread_attr_t attr;
    const bool small = pthread_attr_init(&attr) == 0;
    if (small)
        pthread_attr_setstacksize(&attr, StackBytes);
    const auto run = [](void* task) -> void* {
        const Task* t = static_cast<const Task*>(task);
        (*t->slice)(t->index);
        return nullptr;
    };
    for (int i = 1; i < count; ++i) {
        Task& task = tasks[std::size_t(i - 1)];
        task = {&slice, i};
        pthread_t thread;
        if (pthread_create(&thread, small ? &attr : nullptr, run, &task) == 0)
            threads.push_back(thread);
        else
            left.push_back(i);
    }
    if (small)
        pthread_attr_destroy(&attr);
    if (count > 0)
        slice(0);
    for (int i : left)
        slice(i);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
}
