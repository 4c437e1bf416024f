// The fast reader: the file in large chunks, scanned in place, plain numbers
// converted without a library call, points and labels from blocks.
#include "datafile.h"

#include "datafile_scan.h"

#include "data/datawrap.h"
#include "plot/plotw.h"
#include "plot/workers.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>

namespace {

// The viewer never releases points and labels, so they are carved out of
// blocks: one allocation per block instead of a point and a label per
// record, and no per-allocation overhead. The blocks are listed only so that
// tests and the fuzzer can give them back.
class PointBlocks
{
public:
    DataOutput<char*>* New(char* label)
    {
        if (mNext == mEnd) {
            // Doubling blocks keep small files small and big files fast.
            const std::size_t size = mBlockSize < 65536 ? mBlockSize * 2 : mBlockSize;
            mBlocks.reserve(mBlocks.size() + 1); // so that listing the block cannot fail
            auto* block = static_cast<DataOutput<char*>*>(
                ::operator new(size * sizeof(DataOutput<char*>)));
            mBlocks.push_back({block, size});
            mBlockSize = size;
            mNext = block;
            mEnd = block + size;
        }
        return new (mNext++) DataOutput<char*>(label);
    }

    // Lists a block of points made elsewhere, of which the first made exist;
    // false when there is no room for the list.
    bool Keep(DataOutput<char*>* block, std::size_t made)
    {
        try {
            mKept.push_back({block, made});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Release()
    {
        for (const Block& block : mBlocks) {
            const std::size_t made =
                &block == &mBlocks.back() ? std::size_t(mNext - block.mFirst) : block.mSize;
            Free(block.mFirst, made);
        }
        for (const Block& block : mKept)
            Free(block.mFirst, block.mSize);
        *this = PointBlocks();
    }

private:
    struct Block {
        DataOutput<char*>* mFirst;
        std::size_t mSize; // points made in it
    };
    static void Free(DataOutput<char*>* first, std::size_t made)
    {
        for (std::size_t i = 0; i < made; ++i)
            first[i].~DataOutput();
        ::operator delete(first);
    }

    std::vector<Block> mBlocks;
    std::vector<Block> mKept;
    DataOutput<char*>* mNext = nullptr;
    DataOutput<char*>* mEnd = nullptr;
    std::size_t mBlockSize = 32;
};

class LabelBlocks
{
public:
    // Room for a label of up to n characters; Keep then takes what was used.
    char* Room(std::size_t n)
    {
        if (std::size_t(mEnd - mNext) < n) {
            const std::size_t next =
                mBlockSize < (std::size_t(1) << 20) ? mBlockSize * 2 : mBlockSize;
            const std::size_t size = next > n ? next : n;
            mBlocks.reserve(mBlocks.size() + 1);
            char* block = static_cast<char*>(::operator new(size));
            mBlocks.push_back(block);
            mBlockSize = next;
            mNext = block;
            mEnd = block + size;
        }
        return mNext;
    }
    void Keep(std::size_t n) { mNext += n; }

    // Lists a block of labels filled elsewhere; false when there is no room
    // for the list.
    bool KeepBlock(char* block)
    {
        try {
            mBlocks.push_back(block);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Release()
    {
        for (char* block : mBlocks)
            ::operator delete(block);
        *this = LabelBlocks();
    }

private:
    std::vector<char*> mBlocks;
    char* mNext = nullptr;
    char* mEnd = nullptr;
    std::size_t mBlockSize = 8192;
};

PointBlocks gPoints;
LabelBlocks gLabels;

// The size of path when it is a regular file, else -1 (a pipe, a device,
// or a file that cannot be asked).
long long RegularFileSize(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// The most records a file of size bytes can hold: each takes at least six
// bytes (a label, two numbers and three separators, the last one's line end
// aside). Reserving room for that many point pointers costs address space
// but hardly memory, since only the pages that are written become resident,
// and spares the series the copy of its array at every doubling, which
// briefly needs both arrays. 0 for anything but a regular file.
std::size_t RecordsAtMost(long long size)
{
    return size > 0 ? std::size_t(size) / 6 + 1 : 0;
}

#ifdef VEXILO_SWAR
// How many of the eight bytes in v, from the first, are digits.
inline int DigitRun(std::uint64_t v)
{
    // A byte is a digit when its high nibble is 3, also after adding 6. A
    // carry out of a byte starts only at a non-digit and runs towards later
    // bytes, so the first non-digit is always found.
    const std::uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    const std::uint64_t threes = 0x3030303030303030u;
    const std::uint64_t nonDigit =
        ((v & high) ^ threes) | (((v + 0x0606060606060606u) & high) ^ threes);
    return nonDigit ? __builtin_ctzll(nonDigit) / 8 : 8;
}

// The value of the first n (1 to 8) bytes of v, all digits.
inline std::uint64_t DigitsValue(std::uint64_t v, int n)
{
    std::uint64_t d = v - 0x3030303030303030u;
    if (n < 8)
        d <<= 64 - 8 * n; // the digits to the top, zeros before them
    d = d * 10 + (d >> 8);
    return (((d & 0x000000FF000000FFu) * (100 + (1000000ull << 32)))
            + (((d >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))))
           >> 32;
}

const std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
#endif

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The float nearest to digits x 10^e (negated when negative), when that can
// be had exactly and cheaply; false leaves it to from_chars.
bool Shortcut(std::uint64_t digits, long e, bool negative, float& value)
{
    if (digits == 0) {
        value = negative ? -0.0f : 0.0f;
        return true;
    }
    if (digits > (std::uint64_t(1) << 53) || e < -22 || e > 22)
        return false;
    // Both operands are exact doubles, so the quotient or product is the
    // correctly rounded double. Rounding that to float gives the correctly
    // rounded float unless the double sits exactly halfway between two floats
    // (the 29 bits that float drops are 1000...0); from_chars settles that case.
    const double d = e < 0 ? double(digits) / kPow10[-e] : double(digits) * kPow10[e];
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if ((bits & 0x1FFFFFFFu) == 0x10000000u)
        return false;
    const float f = float(d);
    value = negative ? -f : f;
    return true;
}

// The common case in place: a number of at most 19 significant digits and a
// small exponent that ends in white space inside the current chunk, converted
// exactly. Anything else is left untouched for ParseNumber.
bool PlainNumber(Input& in, float& value)
{
    const char* p = in.Next();
    const char* const end = in.End();
#ifdef VEXILO_SWAR
    // Fewer than eight digits before and after the point, with room to load
    // eight bytes past each part: no byte-by-byte loop, no end checks.
    if (end - p >= 32) {
        const char* q = p;
        const bool negative = *q == '-';
        if (negative || *q == '+')
            ++q;
        const std::uint64_t whole = Load8(q);
        const int n = DigitRun(whole);
        if (n < 8) {
            std::uint64_t digits = n > 0 ? DigitsValue(whole, n) : 0;
            q += n;
            int m = 0;
            if (*q == '.') {
                ++q;
                const std::uint64_t fraction = Load8(q);
                m = DigitRun(fraction);
                if (m == 8)
                    goto bytewise;
                if (m > 0)
                    digits = digits * kPow10Int[m] + DigitsValue(fraction, m);
                q += m;
            }
            if ((*q == 'e' || *q == 'E') && n + m > 0)
                goto bytewise;
            // A number that ends otherwise is no plain number for the
            // byte-wise scan either.
            if (n + m == 0 || !IsSpace(static_cast<unsigned char>(*q))
                || !Shortcut(digits, -m, negative, value))
                return false;
            in.SkipTo(q);
            return true;
        }
    }
bytewise:
#endif
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t digits = 0;
    int nDigits = 0;
    long scale = 0;
    bool any = false;
    bool dot = false;
    for (; p != end; ++p) {
        const unsigned d = unsigned(static_cast<unsigned char>(*p)) - '0';
        if (d < 10) {
            any = true;
            if (digits != 0 || d != 0) {
                if (nDigits == 19)
                    return false;
                digits = digits * 10 + d;
                ++nDigits;
            }
            if (dot)
                --scale;
        } else if (*p == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (any && p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        const char* const first = p;
        long exponent = 0;
        for (; p != end && unsigned(static_cast<unsigned char>(*p)) - '0' < 10; ++p)
            exponent = exponent < 100000 ? exponent * 10 + (*p - '0') : exponent;
        if (p == first)
            return false;
        scale += down ? -exponent : exponent;
    }
    if (!any || p == end || !IsSpace(static_cast<unsigned char>(*p))
        || p - in.Next() > kMaxNumberLength)
        return false;
    if (!Shortcut(digits, scale, negative, value))
        return false;
    in.SkipTo(p);
    return true;
}

// The next whole token as a number (ParseNumber's); End only when no token
// is left. buffer holds kMaxNumberLength + 1 bytes.
Num ReadNumber(Input& in, char* buffer, float& value)
{
    if (in.SkipSpace() < 0)
        return Num::End;
    if (PlainNumber(in, value))
        return Num::Ok;
    const std::size_t length = in.Word(buffer, kMaxNumberLength + 1);
    if (length > std::size_t(kMaxNumberLength))
        return Num::Bad;
    return ParseNumber(buffer, buffer + length, value);
}

} // namespace

Got ScanRecord(Input& in, char* label, std::size_t& length, char* number, float& x, float& y)
{
    if (in.SkipSpace() < 0)
        return Got::End;
    length = in.Word(label, kMaxLabelLength + 1);
    if (length > std::size_t(kMaxLabelLength))
        return Got::LongLabel;
    Num num = ReadNumber(in, number, x);
    if (num == Num::Ok)
        num = ReadNumber(in, number, y);
    if (num != Num::Ok)
        return GotFor(num);
    label[length] = '\0';
    return Got::Record;
}

Got ReadChunks(std::ifstream& in, long long size, PlotW& plot, long& count, std::size_t chunkSize)
{
    // A regular file smaller than a chunk is read in one chunk of its size:
    // most files are small, and a big buffer costs more to get than to fill.
    // Its size is only a hint; one that grows meanwhile is still read whole.
    std::size_t chunk = chunkSize > 0 ? chunkSize : 1;
    if (size >= 0 && static_cast<unsigned long long>(size) < chunk)
        chunk = size > 0 ? std::size_t(size) : 1;
    const std::unique_ptr<char[]> bytes(new char[chunk]);
    Input input(in.rdbuf(), bytes.get(), chunk);
    const std::unique_ptr<char[]> number(new char[kMaxNumberLength + 1]);
    for (;;) {
        if (input.SkipSpace() < 0)
            return Got::End;
        // The label goes straight to its final place; a record that turns
        // out incomplete leaves it unused there.
        char* label = gLabels.Room(kMaxLabelLength + 2);
        std::size_t length = 0;
        float x = 0, y = 0;
        const Got got = ScanRecord(input, label, length, number.get(), x, y);
        if (got != Got::Record)
            return got;
        gLabels.Keep(length + 1);
        if (count == 0) {
            AddSerieFor(plot);
            plot.ReserveData(static_cast<unsigned int>(plot.CurrentSerie()), RecordsAtMost(size));
        }
        DataOutput<char*>* point = gPoints.New(label);
        (*point)[1]; // both values at once, in the point itself
        (*point)[0] = x;
        (*point)[1] = y;
        plot.AddData(point, static_cast<unsigned int>(plot.CurrentSerie()));
        ++count;
    }
}

bool KeepPointBlock(DataOutput<char*>* points, std::size_t made)
{
    return gPoints.Keep(points, made);
}

bool KeepLabelBlock(char* labels)
{
    return gLabels.KeepBlock(labels);
}

long ReadDataFileChunked(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err,
                         std::size_t chunkSize)
{
    return ReadWith(in, path, err,
                    [&](long& count) { return ReadChunks(in, RegularFileSize(path), plot, count, chunkSize); });
}

long ReadDataFileInPieces(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err,
                          std::size_t pieceSize, std::size_t chunkSize)
{
    return ReadWith(in, path, err, [&](long& count) {
        Got got = Got::End;
        if (ReadPieces(path, pieceSize, chunkSize, plot, count, got))
            return got;
        return ReadChunks(in, RegularFileSize(path), plot, count, chunkSize);
    });
}

long ReadDataFile(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err)
{
    // Chunks big enough that reading costs a few system calls per megabyte,
    // small enough to stay in the cache and out of the memory figures; a
    // big file in pieces, one for each thread, each read in smaller chunks
    // since there are several.
    return ReadWith(in, path, err, [&](long& count) {
        const long long size = RegularFileSize(path);
        const std::size_t piece = PieceSizeFor(size, WorkerThreads());
        Got got = Got::End;
        if (piece > 0 && ReadPieces(path, piece, std::size_t(1) << 16, plot, count, got))
            return got;
        return ReadChunks(in, size, plot, count, std::size_t(1) << 18);
    });
}

void ReleaseDataFilePoints()
{
    gPoints.Release();
    gLabels.Release();
}
