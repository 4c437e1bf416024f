#ifndef VEXILO_DATAFILE_H
#define VEXILO_DATAFILE_H

#include <cstddef>
#include <fstream>
#include <iosfwd>

class PlotW;

// Longest label a data file may hold.
constexpr int kMaxLabelLength = 4095;
// Longest token taken as x or y; a longer one is no number.
constexpr int kMaxNumberLength = 4095;

// Reads the data file at path into a new series of plot, one labelled point
// (DataOutput<char*>) per complete record "label x y", as the viewer does.
// The series is created, with the next colour of the rand() sequence, only
// when the first record is complete. A file that does not open is skipped
// silently. x and y are whole tokens: [+|-] digits [. [digits]] or
// [+|-] . digits, then an optional exponent (e|E)[+|-]digits, read as the
// nearest float. Any other token where x or y is due, a number beyond the
// float range, a label that is too long, or running out of memory ends the
// reading of that file with one line on err naming the record; the records
// before it stand. in is the viewer's one stream, reopened per file.
// Returns the number of points read.
//
// The results are ReadDataFileStream's to the bit, only faster: the file is
// read in large chunks (a smaller regular file in one chunk of its size),
// a big regular file in pieces on WorkerThreads() threads at once, plain
// numbers are converted without a library call, and points and labels come
// from blocks that the viewer never releases (it never frees a point).
long ReadDataFile(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err);

// ReadDataFile from the start of the file to its end on the calling thread,
// in chunks of chunkSize bytes (at least 1; a smaller regular file in one
// chunk of its size); small chunks let tests put a chunk boundary inside
// every token.
long ReadDataFileChunked(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err,
                         std::size_t chunkSize);

// ReadDataFile with a regular file cut into pieces of pieceSize bytes (at
// least 1), whatever its size, each read in chunks of chunkSize bytes; other
// files are read in chunks of that size. Small pieces let tests put a cut
// inside every record and every token.
long ReadDataFileInPieces(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err,
                          std::size_t pieceSize, std::size_t chunkSize);

// Frees every point and label that the fast readers have made so far, for
// tests and the fuzzer, which read without end. Valid only when no plot
// holds any of those points any more (cleared or destroyed); the viewer
// never calls it.
void ReleaseDataFilePoints();

// The straightforward reader: "in >> label >> x >> y" per record, x and y
// read as whole words and converted by the rule above, one heap point and
// one heap label per record. Kept as the reference that defines
// ReadDataFile's results.
long ReadDataFileStream(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err);

// The pen colour components of a new series from three rand() values.
int ColourComponent(int randValue);

#endif
