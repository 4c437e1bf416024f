#ifndef VEXILO_TOOLKITTHREADS_H
#define VEXILO_TOOLKITTHREADS_H

// Qt's raster painting cuts large fills, image conversions and smooth scaling
// into pieces, runs them on QThreadPool::globalInstance() and waits for all
// of them. In Qt 6.4 a piece handed to a pool thread that cannot be created
// (an address-space or process limit) is never run, and the painting thread,
// the GUI thread, then waits for ever. This makes the pool's threads once,
// while threads can still be made, and keeps them for the life of the
// program, so that the pool never has to create one later. Call it once,
// after the application object exists and before anything is painted.
void KeepToolkitThreads();

#endif
