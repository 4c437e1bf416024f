#ifndef VEXILO_DRAWSLICES_H
#define VEXILO_DRAWSLICES_H

// How the drawing of a long series shares its points among the worker
// threads (workers.h): each slice of consecutive points is mapped on a
// thread of its own into what the calling thread then paints. Nothing here
// paints; the painting stays on the calling thread, in the points' order.

#include <cstddef>
#include <functional>

// How many slices a series of n points is mapped in: one (no thread at all)
// below MinPointsPerSlice() points a slice, at most WorkerThreads().
int SlicesFor(std::size_t n);

// The fewest points worth a thread of their own. Tests lower it to split
// short series.
std::size_t MinPointsPerSlice();
// 0 goes back to the default.
void SetMinPointsPerSlice(std::size_t n);

// Maps the points [0, n) in `slices` parts of consecutive points, as equal
// as can be (parts may be empty), all parts at once (RunSlices), and has
// them painted. map(k, begin, end) maps points of part k from begin on and
// returns where it stopped: end, or earlier once what it leaves for painting
// is full. Then paint(slices) runs on the calling thread and paints what
// parts 0 .. slices - 1 left, in order; the parts that stopped early go on
// from where they stopped, and so on until every point is mapped.
void MapInSlices(std::size_t n, int slices,
                 const std::function<std::size_t(int, std::size_t, std::size_t)>& map,
                 const std::function<void(int)>& paint);

#endif
