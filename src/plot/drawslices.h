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

// Maps the points [0, n) in slices of consecutive points and has them
// painted. The points go in rounds of at most slices * kRoundPoints, so that
// what the slices leave for painting stays bounded; each round is cut into
// `slices` parts as equal as can be (parts may be empty), map(k, begin, end)
// runs for part k, all parts at once (RunSlices), and then paint(parts)
// runs on the calling thread, which paints parts 0 .. parts - 1 in order.
void MapInSlices(std::size_t n, int slices,
                 const std::function<void(int, std::size_t, std::size_t)>& map,
                 const std::function<void(int)>& paint);

#endif
