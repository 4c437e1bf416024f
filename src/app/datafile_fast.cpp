// The fast reader: the file in large chunks, scanned in place, plain numbers
// converted without a library call, points and labels from blocks.
#include "datafile.h"

#include "datafile_shared.h"

#include "data/datawrap.h"
#include "plot/plotw.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <streambuf>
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

    void Release()
    {
        for (const Block& block : mBlocks) {
            const std::size_t made =
                &block == &mBlocks.back() ? std::size_t(mNext - block.mFirst) : block.mSize;
            for (std::size_t i = 0; i < made; ++i)
                block.mFirst[i].~DataOutput();
            ::operator delete(block.mFirst);
        }
        *this = PointBlocks();
    }

private:
    struct Block {
        DataOutput<char*>* mFirst;
        std::size_t mSize;
    };
    std::vector<Block> mBlocks;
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

const std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
#define VEXILO_SWAR 1
#endif

// The file's bytes, read in large chunks through the stream's buffer (which
// reads big requests straight from the file), so no file size is needed: a
// pipe or a device works too.
class Input
{
public:
    Input(std::streambuf* buffer, std::size_t chunkSize)
        : mBuffer(buffer), mChunk(new char[chunkSize]), mChunkSize(chunkSize)
    {
    }

    // The current byte, or -1 at the end of the file.
    int Peek()
    {
        if (mNext != mEnd)
            return static_cast<unsigned char>(*mNext);
        return Refill() ? static_cast<unsigned char>(*mNext) : -1;
    }
    void Skip() { ++mNext; }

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
            got = mBuffer->sgetn(mChunk.get(), std::streamsize(mChunkSize));
        } catch (const std::exception&) {
            // A read error (a directory, say) ends the input, as it does for
            // stream extraction.
            got = 0;
        }
        if (got <= 0) {
            mDone = true;
            return false;
        }
        mNext = mChunk.get();
        mEnd = mNext + got;
        return true;
    }

    std::streambuf* mBuffer;
    std::unique_ptr<char[]> mChunk;
    std::size_t mChunkSize;
    const char* mNext = nullptr;
    const char* mEnd = nullptr;
    bool mDone = false;
};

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

long ReadDataFileChunked(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err,
                         std::size_t chunkSize)
{
    return ReadWith(in, path, err, [&](long& count) {
        const long long size = RegularFileSize(path);
        // A regular file smaller than a chunk is read in one chunk of its
        // size: most files are small, and a big buffer costs more to get
        // than to fill. Its size is only a hint; one that grows meanwhile
        // is still read whole.
        std::size_t chunk = chunkSize > 0 ? chunkSize : 1;
        if (size >= 0 && static_cast<unsigned long long>(size) < chunk)
            chunk = size > 0 ? std::size_t(size) : 1;
        Input input(in.rdbuf(), chunk);
        const std::unique_ptr<char[]> number(new char[kMaxNumberLength + 1]);
        for (;;) {
            if (input.SkipSpace() < 0)
                return Got::End;
            // The label goes straight to its final place; a record that turns
            // out incomplete leaves it unused there.
            char* label = gLabels.Room(kMaxLabelLength + 2);
            const std::size_t length = input.Word(label, kMaxLabelLength + 1);
            if (length > std::size_t(kMaxLabelLength))
                return Got::LongLabel;
            float x = 0, y = 0;
            Num num = ReadNumber(input, number.get(), x);
            if (num == Num::Ok)
                num = ReadNumber(input, number.get(), y);
            if (num != Num::Ok)
                return GotFor(num);
            label[length] = '\0';
            gLabels.Keep(length + 1);
            if (count == 0) {
                AddSerieFor(plot);
                plot.ReserveData(static_cast<unsigned int>(plot.CurrentSerie()),
                                 RecordsAtMost(size));
            }
            DataOutput<char*>* point = gPoints.New(label);
            (*point)[1];   // both values at once, in the point itself
            (*point)[0] = x;
            (*point)[1] = y;
            plot.AddData(point, static_cast<unsigned int>(plot.CurrentSerie()));
            ++count;
        }
    });
}

long ReadDataFile(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err)
{
    // Big enough that reading costs a few system calls per megabyte, small
    // enough to stay in the cache and out of the memory figures.
    return ReadDataFileChunked(in, path, plot, err, std::size_t(1) << 18);
}

void ReleaseDataFilePoints()
{
    gPoints.Release();
    gLabels.Release();
}

