#ifndef VEXILO_WORKERS_H
#define VEXILO_WORKERS_H

#include <functional>

// How many threads the heavy loops (drawing a large series, reading a large
// file) may use: by default the processors this process may run on; 1 keeps
// all the work on the calling thread.
int WorkerThreads();
// n < 1 goes back to the default.
void SetWorkerThreads(int n);

// Calls slice(0) .. slice(count - 1), each once, slice 0 on the calling
// thread and the others on threads of their own, and returns when all have
// returned. A thread that cannot be started (an address-space or process
// limit) leaves its slice to the calling thread, so the work is always done
// and never waits for a thread that does not exist. slice must not throw.
void RunSlices(int count, const std::function<void(int)>& slice);

#endif
