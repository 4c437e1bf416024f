#ifndef VEXILO_DATAFILE_H
#define VEXILO_DATAFILE_H

#include <fstream>
#include <iosfwd>

class PlotW;

// Longest label a data file may hold.
constexpr int kMaxLabelLength = 4095;

// Reads the data file at path into a new series of plot, one labelled point
// (DataOutput<char*>) per complete record "label x y", as the viewer does.
// The series is created, with the next colour of the rand() sequence, only
// when the first record is complete. A file that does not open is skipped
// silently. A token that is not a number where x or y is due, or a label
// that is too long, ends the reading of that file with one line on err; the
// records before it stand. in is the viewer's one stream, reopened per file.
// Returns the number of points read.
long ReadDataFile(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err);

// The pen colour components of a new series from three rand() values.
int ColourComponent(int randValue);

#endif
