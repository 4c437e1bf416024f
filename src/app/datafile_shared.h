#ifndef VEXILO_DATAFILE_SHARED_H
#define VEXILO_DATAFILE_SHARED_H

// What the reference reader (datafile.cpp) and the fast reader
// (datafile_fast.cpp) share: how a reading stops, the series it starts, its
// message, and the frame that opens and closes the file.

#include "numberform.h"

#include <fstream>
#include <new>
#include <ostream>

class PlotW;

enum class Got { Record, End, BadNumber, Overflow, LongLabel, OutOfMemory };

inline Got GotFor(Num num)
{
    return num == Num::End ? Got::End : num == Num::Overflow ? Got::Overflow : Got::BadNumber;
}

// Adds the file's series to plot, in the next colour of the rand() sequence.
void AddSerieFor(PlotW& plot);

// The line on err for a reading that stopped at a bad record (nothing for
// one that reached the end).
void ReportStop(Got got, const char* path, long count, std::ostream& err);

// Opens path on in, has read take its records (counting them in its
// argument and returning why it stopped), reports the stop and closes the
// file. A file that does not open is skipped silently. Running out of memory
// stops the file as bad input does: what was added stands, and the caller
// shows it.
template <class Read>
long ReadWith(std::ifstream& in, const char* path, std::ostream& err, Read read)
{
    in.clear();
    in.open(path);
    if (!in.is_open()) {
        in.clear();
        return 0;
    }
    long count = 0;
    Got got = Got::End;
    try {
        got = read(count);
    } catch (const std::bad_alloc&) {
        got = Got::OutOfMemory;
    }
    ReportStop(got, path, count, err);
    in.close();
    in.clear();
    return count;
}

#endif
