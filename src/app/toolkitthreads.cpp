#include "toolkitthreads.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Qt's pieces of painting need little stack (a few buffers of some KB); the
// default of 8 MB per thread would cost address space where it is short.
constexpr unsigned StackBytes = 512 * 1024;
// Enough for the gain that splitting a fill can give; each thread also costs
// address space for its own heap (64 MB with the C library's allocator).
constexpr int MostThreads = 4;

} // namespace

void KeepToolkitThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setStackSize(StackBytes);
    const int wanted = std::clamp(pool->maxThreadCount(), 1, MostThreads);
    pool->setMaxThreadCount(wanted);

    // Each task holds its thread until all have started, so that every one
    // gets a thread of its own.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < wanted; ++i) {
        pool->start([gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->started;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        });
    }
    std::unique_lock<std::mutex> lock(gate->mutex);
    // A thread that could not be created never starts its task; it stays
    // counted as busy, so the limit still leaves the pool no room for a new
    // one, and the others do the work.
    gate->changed.wait_for(lock, std::chrono::seconds(2), [&] { return gate->started == wanted; });
    gate->open = true;
    gate->changed.notify_all();
    if (gate->started == 0) {
        // Not one thread: the pool may try again later, as it would have.
        pool->setMaxThreadCount(wanted + 1);
    }
}
