#ifndef VEXILO_DRAWSLICES_H
#define VEXILO_DRAWSLICES_H

// How the drawing of a long series shares its points among the worker
// threads (workers.h): each part (slice) of consecutive points is mapped by
// one thread into what the calling thread then paints. Nothing here paints;
// the painting stays on the calling thread.

#include <cstddef>
#include <functional>

// How many threads map a series of n points: one (no thread started) unless
// each gets at least MinPointsPerSlice() points, at most WorkerThreads().
int SlicesFor(std::size_t n);

// The fewest points worth a thread of their own. Tests lower it to split
// short series.
std::size_t MinPointsPerSlice();
// 0 goes back to the default.
void SetMinPointsPerSlice(std::size_t n);

// Maps the points [0, n) in parts of consecutive points and has them
// painted. With one thread, one part on the calling thread; with more, some
// parts for each thread, as equal as can be, which `threads` threads
// (RunSlices) take one after the other: a thread that starts late or is
// held up by other work leaves its share to the others.
// map(k, begin, end) maps points of part k from begin on and returns where
// it stopped: end, or earlier once what it leaves for painting is full.
// Then paint(parts) runs on the calling thread and paints what parts 0 ..
// parts - 1 left, in order; the parts that stopped early go on from where
// they stopped, and so on until every point is mapped. Within a series the
// order of painting does not change a pixel (scatterplotw_fast.h).
void MapInSlices(std::size_t n, int threads,
                 const std::function<std::size_t(int, std::size_t, std::size_t)>& map,
                 const std::function<void(int)>& paint);

// How many parts MapInSlices cuts n points into for `threads` threads.
int PartsFor(std::size_t n, int threads);

#endif
