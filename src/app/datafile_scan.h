#ifndef VEXILO_DATAFILE_SCAN_H
#define VEXILO_DATAFILE_SCAN_H

// The fast reader's scanning, shared by the reader that takes a file from
// start to end (datafile_fast.cpp) and the one that reads a big file in
// pieces (datafile_pieces.cpp): white space, the bytes in chunks, one record.

#include "datafile.h"
#include "datafile_shared.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <streambuf>

class DataWrap;
template <class T>
class DataOutput;

// The white space of the classic "C" locale, which file streams use whatever
// the user's locale: blank, \t, \n, \v, \f, \r.
inline bool IsSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Eight bytes at a time, the first byte in the lowest bits.
inline std::uint64_t Load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The white space bytes of v, each marked by its top bit; exact byte by
// byte, as no sum below carries out of its byte.
inline std::uint64_t SpaceBytes(std::uint64_t v)
{
    const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t tops = 0x8080808080808080u;
    const std::uint64_t x = v & low7;
    const std::uint64_t blank = x ^ 0x2020202020202020u;
    const std::uint64_t isBlank = ~((blank + low7) | blank) & tops;
    const std::uint64_t from9 = (x + 0x7777777777777777u) & tops;  // x >= 9
    const std::uint64_t from14 = (x + 0x7272727272727272u) & tops; // x >= 14
    return (isBlank | (from9 & ~from14)) & ~(v & tops);
}
#define VEXILO_SWAR 1
#endif

// The file's bytes, read in chunks through a stream buffer (which reads big
// requests straight from the file), so no file size is needed: a pipe or a
// device works too. The chunk is the caller's.
class Input
{
public:
    Input(std::streambuf* buffer, char* chunk, std::size_t chunkSize)
        : mBuffer(buffer), mChunk(chunk), mChunkSize(chunkSize)
    {
    }

    // The unread bytes of the current chunk, for scanning in place.
    const char* Next() const { return mNext; }
    const char* End() const { return mEnd; }
    void SkipTo(const char* next) { mNext = next; }

    // Skips white space; returns the byte after it, or -1 at the end.
    int SkipSpace()
    {
        for (;;) {
            while (mNext != mEnd && IsSpace(static_cast<unsigned char>(*mNext)))
                ++mNext;
            if (mNext != mEnd)
                return static_cast<unsigned char>(*mNext);
            if (!Refill())
                return -1;
        }
    }

    // Copies the word at the current byte into out, at most max bytes (out
    // may be written eight bytes at a time up to max); returns its length.
    std::size_t Word(char* out, std::size_t max)
    {
        std::size_t n = 0;
        for (;;) {
            // Local copies: stores through out could alias the members.
            const char* p = mNext;
            const char* const end = mEnd;
#ifdef VEXILO_SWAR
            while (end - p >= 8 && max - n >= 8) {
                const std::uint64_t v = Load8(p);
                std::memcpy(out + n, p, 8);
                const std::uint64_t space = SpaceBytes(v);
                if (space) {
                    const int k = __builtin_ctzll(space) / 8;
                    n += std::size_t(k);
                    mNext = p + k;
                    return n;
                }
                n += 8;
                p += 8;
            }
#endif
            while (p != end && n < max && !IsSpace(static_cast<unsigned char>(*p)))
                out[n++] = *p++;
            mNext = p;
            if (p != end || n == max || !Refill())
                return n;
        }
    }

private:
    bool Refill()
    {
        if (mDone)
            return false;
        std::streamsize got = 0;
        try {
            got = mBuffer->sgetn(mChunk, std::streamsize(mChunkSize));
        } catch (const std::exception&) {
            // A read error (a directory, say) ends the input, as it does for
            // stream extraction.
            got = 0;
        }
        if (got <= 0) {
            mDone = true;
            return false;
        }
        mNext = mChunk;
        mEnd = mNext + got;
        return true;
    }

    std::streambuf* mBuffer;
    char* mChunk;
    std::size_t mChunkSize;
    const char* mNext = nullptr;
    const char* mEnd = nullptr;
    bool mDone = false;
};

// Reads the next record from in: its label into label, zero-terminated, its
// length into length, and x and y. label has room for kMaxLabelLength + 2
// bytes, number (a work area) for kMaxNumberLength + 1. Returns Record for a
// whole record, End when the input ends before one, else why the reading
// stops there. Neither allocates nor throws.
Got ScanRecord(Input& in, char* label, std::size_t& length, char* number, float& x, float& y);

// Gives ReleaseDataFilePoints blocks that the reader in pieces took with
// ::operator new: one of points, whose first made points exist, and one of
// labels. False, with nothing listed, when there is no memory for the list.
bool KeepPointBlock(DataOutput<char*>* points, std::size_t made);
bool KeepLabelBlock(char* labels);

// The file open on in, from its start to its end, in chunks of chunkSize
// bytes (datafile_fast.cpp): adds its records to a new series of plot,
// counting them in count, and returns why it stopped. size: the file's size
// when it is a regular file, else -1.
Got ReadChunks(std::ifstream& in, long long size, PlotW& plot, long& count, std::size_t chunkSize);

// The same for the regular file at path, cut into pieces of pieceSize bytes
// that WorkerThreads() threads read at once, each in chunks of chunkSize
// bytes (datafile_pieces.cpp); the series and its points are those of
// ReadChunks. Returns false, having changed nothing, when it cannot: not a
// regular file, no memory for its room, a file that changed while it read.
bool ReadPieces(const char* path, std::size_t pieceSize, std::size_t chunkSize, PlotW& plot,
                long& count, Got& got);

// The piece size for a file of size bytes (-1: not a regular file) on
// threads threads; 0 when reading it in pieces would not pay.
std::size_t PieceSizeFor(long long size, int threads);

#endif
