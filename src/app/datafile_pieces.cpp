// Reading a big regular file on several threads at once.
//
// The file is cut into pieces of about equal size. A cut can fall anywhere,
// inside a record or inside a word, and line ends mean nothing in a data
// file, so nothing near a cut tells whether the word after it is a label, an
// x or a y: only the number of words before it does. The reading therefore
// goes in three steps:
//
// 1. Each piece counts the words that start in it (in parallel). A word
//    belongs to the piece it starts in, however far it runs on.
// 2. The counts give each piece the index of its first word, and so its
//    first label and how many records start in it; the room for all points
//    and labels is then taken at once, each piece's part of it in file order
//    (on the calling thread).
// 3. Each piece reads the records whose labels start in it (in parallel),
//    the last of them reading on past the piece's end as far as the record
//    goes, with the scanning of the reader that goes from start to end.
//
// The points are then added to the series in file order up to the first
// piece that stopped, which gives the message, so the series and the message
// are exactly those of the reading from start to end. No thread allocates;
// whatever the calling thread cannot get ends this way of reading before any
// point exists, and the file is then read from start to end instead.
#include "datafile_scan.h"

#include "data/datawrap.h"
#include "plot/plotw.h"
#include "plot/workers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A piece is worth a thread from this size on; a smaller file is read from
// start to end without starting any thread.
constexpr std::size_t kSmallestPiece = std::size_t(1) << 20;

// Up to n bytes of fd from offset on; fewer only at the end of the file. A
// read error ends the input, as it does for stream extraction.
std::size_t ReadAt(int fd, char* out, std::size_t n, long long offset)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, out + done, n - done, off_t(offset + (long long)done));
        if (got > 0)
            done += std::size_t(got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

// The bytes of fd from an offset on, for Input.
class FileBytes : public std::streambuf
{
public:
    FileBytes(int fd, long long offset) : mFd(fd), mOffset(offset) {}

protected:
    std::streamsize xsgetn(char* out, std::streamsize n) override
    {
        const std::size_t got = ReadAt(mFd, out, std::size_t(n), mOffset);
        mOffset += (long long)got;
        return std::streamsize(got);
    }

private:
    int mFd;
    long long mOffset;
};

// One bit for each of the n (at most 64) bytes from p, the first in the
// lowest bit: set for white space.
std::uint64_t SpaceMask(const char* p, int n)
{
#ifdef __SSE2__
    if (n == 64) {
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            // Blanks, and \t to \r as the bytes that lie 0 to 4 above \t.
            const __m128i fromTab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
            const __m128i space = _mm_or_si128(
                _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab));
            mask |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(space))) << (16 * k);
        }
        return mask;
    }
#endif
    std::uint64_t mask = 0;
    for (int i = 0; i < n; ++i)
        mask |= std::uint64_t(IsSpace(static_cast<unsigned char>(p[i]))) << i;
    return mask;
}

struct Piece {
    // Its bytes: [mBegin, mEnd); the last piece goes on to the end of the file.
    long long mBegin = 0;
    long long mEnd = 0;
    bool mLast = false;

    // Counted: the words that start in it, where the first three start, and
    // the total lengths of the words j (0 for its first) by j % 3.
    std::size_t mWords = 0;
    long long mFirstWords[3] = {-1, -1, -1};
    std::size_t mLengths[3] = {};

    // Planned: where its first label starts (-1: none starts in it), how
    // many records start in it, and its parts of the room.
    long long mFirstLabel = -1;
    std::size_t mRecords = 0;
    std::size_t mFirstPoint = 0;
    std::size_t mLabelsAt = 0;
    std::size_t mLabelRoom = 0;

    // Read: the points made, why it stopped (Record: every record read
    // whole), and whether the file held other words than counted, which
    // happens only when it changed meanwhile.
    std::size_t mMade = 0;
    Got mGot = Got::Record;
    bool mChanged = false;
};

void CountWords(int fd, Piece& piece, char* chunk, std::size_t chunkSize)
{
    // A word starts after white space and ends at white space (or the end
    // of the file); 64 bytes at a time, each start and each end is a bit.
    // The k-th end counted closes the k-th word counted, so the lengths by
    // j % 3 are the sums of where those words end less where they start.
    // A word that runs into the piece from before is the previous piece's:
    // its end, the first of all, is not counted.
    bool spaceBefore = true;
    if (piece.mBegin > 0) {
        char before = ' ';
        spaceBefore = ReadAt(fd, &before, 1, piece.mBegin - 1) != 1
                      || IsSpace(static_cast<unsigned char>(before));
    }
    std::uint64_t carry = spaceBefore ? 1 : 0; // the byte before the next one is white space
    bool foreignEnd = !spaceBefore;
    std::size_t ends = 0;
    long long startSums[3] = {}, endSums[3] = {};
    int startResidue = 0, endResidue = 0;
    long long at = piece.mBegin;
    for (bool done = false; !done;) {
        // No more than the piece (small pieces are many), unless its last
        // word runs on.
        const long long left = piece.mEnd - at;
        const std::size_t want = left > 0 && (unsigned long long)left < chunkSize
                                     ? std::max<std::size_t>(std::size_t(left), std::min<std::size_t>(chunkSize, 64))
                                     : chunkSize;
        const std::size_t n = ReadAt(fd, chunk, want, at);
        if (n == 0)
            break;
        for (std::size_t i = 0; i < n && !done; i += 64) {
            const int m = int(std::min<std::size_t>(64, n - i));
            const long long first = at + (long long)i;
            const std::uint64_t valid = m == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << m) - 1;
            const std::uint64_t space = SpaceMask(chunk + i, m);
            const std::uint64_t afterSpace = (space << 1) | carry;
            carry = (space >> (m - 1)) & 1;
            std::uint64_t starts = ~space & afterSpace & valid;
            std::uint64_t wordEnds = space & ~afterSpace & valid;
            if (first + m > piece.mEnd) // words from the end on are the next piece's
                starts &= piece.mEnd > first ? (std::uint64_t(1) << (piece.mEnd - first)) - 1 : 0;
            if (foreignEnd && wordEnds) {
                wordEnds &= wordEnds - 1;
                foreignEnd = false;
            }
            for (; starts; starts &= starts - 1) {
                const long long start = first + __builtin_ctzll(starts);
                if (piece.mWords < 3)
                    piece.mFirstWords[piece.mWords] = start;
                ++piece.mWords;
                startSums[startResidue] += start;
                startResidue = startResidue == 2 ? 0 : startResidue + 1;
            }
            for (; wordEnds && ends < piece.mWords; wordEnds &= wordEnds - 1) {
                endSums[endResidue] += first + __builtin_ctzll(wordEnds);
                endResidue = endResidue == 2 ? 0 : endResidue + 1;
                ++ends;
            }
            done = first + m >= piece.mEnd && ends == piece.mWords;
        }
        at += (long long)n;
    }
    if (ends < piece.mWords) // the last word ends with the file
        endSums[endResidue] += at;
    for (int r = 0; r < 3; ++r)
        piece.mLengths[r] = std::size_t(endSums[r] - startSums[r]);
}

// Gives each piece its first label, its records and its parts of the room;
// returns the records and the label bytes of the whole file.
void Plan(std::vector<Piece>& pieces, std::size_t& records, std::size_t& labelBytes)
{
    records = 0;
    labelBytes = 0;
    std::size_t words = 0; // before the piece
    for (Piece& piece : pieces) {
        // The first word of this piece with an index that is a multiple of
        // three is its first label.
        const std::size_t first = (3 - words % 3) % 3;
        if (first < piece.mWords) {
            piece.mFirstLabel = piece.mFirstWords[first];
            piece.mRecords = (piece.mWords - first + 2) / 3;
        }
        piece.mFirstPoint = records;
        piece.mLabelsAt = labelBytes;
        piece.mLabelRoom = piece.mLengths[first] + piece.mRecords; // each label and its zero
        records += piece.mRecords;
        labelBytes += piece.mLabelRoom;
        words += piece.mWords;
    }
}

// What one thread reads with: its chunk of the file comes beside.
struct Scratch {
    char mNumber[kMaxNumberLength + 1];
    // A label that might not fit the room left (which is just big enough
    // for the labels counted) is read here first.
    char mLabel[kMaxLabelLength + 2];
};

void ReadRecords(int fd, Piece& piece, char* chunk, std::size_t chunkSize, Scratch& scratch,
                 DataOutput<char*>* points, char* labels)
{
    if (piece.mFirstLabel < 0) {
        piece.mGot = piece.mLast ? Got::End : Got::Record;
        return;
    }
    FileBytes bytes(fd, piece.mFirstLabel);
    Input input(&bytes, chunk, chunkSize);
    DataOutput<char*>* const first = points + piece.mFirstPoint;
    char* label = labels + piece.mLabelsAt;
    char* const labelsEnd = label + piece.mLabelRoom;
    for (;;) {
        // The last piece reads on to the end of the file, the others just
        // their own records.
        if (piece.mMade == piece.mRecords && !piece.mLast)
            return;
        const bool roomy = std::size_t(labelsEnd - label) >= std::size_t(kMaxLabelLength) + 2;
        std::size_t length = 0;
        float x = 0, y = 0;
        const Got got = ScanRecord(input, roomy ? label : scratch.mLabel, length, scratch.mNumber, x, y);
        if (got != Got::Record) {
            piece.mGot = got;
            return;
        }
        // More records or longer labels than counted: the file changed.
        if (piece.mMade == piece.mRecords || std::size_t(labelsEnd - label) < length + 1) {
            piece.mChanged = true;
            return;
        }
        if (!roomy)
            std::memcpy(label, scratch.mLabel, length + 1);
        auto* point = new (first + piece.mMade) DataOutput<char*>(label);
        (*point)[1]; // both values at once, in the point itself
        (*point)[0] = x;
        (*point)[1] = y;
        ++piece.mMade;
        label += length + 1;
    }
}

// Asks for the room's pages two megabytes at a time where the system keeps
// such pages: a first touch of a page costs far more than filling it.
void AdviseLargePages(void* memory, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t large = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + large - 1) & ~(large - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + size) & ~(large - 1);
    if (begin < end)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)size;
#endif
}

// Has the pages of [memory, memory + size), which one thread is about to
// write in order, mapped by threads threads at once beforehand, without
// changing a byte; where the system cannot, the writing maps them.
void MapAhead(void* memory, std::size_t size, int threads)
{
    AdviseLargePages(memory, size);
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t large = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + size) & ~(page - 1);
    if (begin >= end)
        return;
    // Parts that meet at large page boundaries, so that no two threads map
    // the same one.
    const std::uintptr_t base = begin & ~(large - 1);
    const std::uintptr_t larges = (end - base + large - 1) / large;
    const int parts = int(std::min<std::uintptr_t>(std::uintptr_t(std::max(threads, 1)), larges));
    const auto boundary = [&](int part) {
        return std::clamp(base + larges * std::uintptr_t(part) / std::uintptr_t(parts) * large, begin, end);
    };
    RunSlices(parts, [&](int part) {
        const std::uintptr_t from = boundary(part);
        const std::uintptr_t to = boundary(part + 1);
        if (from < to)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)threads;
#endif
}

// The file opened for reading (without waiting, should it have turned into
// a pipe meanwhile), closed at the end of the scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(const char* path) : mFd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return mFd; }

private:
    int mFd;
};

void DestroyPoints(DataOutput<char*>* first, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        first[i].~DataOutput();
}

} // namespace

std::size_t PieceSizeFor(long long size, int threads)
{
    if (size < 0 || threads < 2)
        return 0;
    const std::size_t pieces =
        std::min(std::size_t(threads), static_cast<std::size_t>(size) / kSmallestPiece);
    if (pieces < 2)
        return 0;
    return (static_cast<std::size_t>(size) + pieces - 1) / pieces;
}

bool ReadPieces(const char* path, std::size_t pieceSize, std::size_t chunkSize, PlotW& plot,
                long& count, Got& got)
{
    // Only a regular file is opened a second time: opening a pipe or a
    // device can wait for a writer or do something to the device.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const FileDescriptor file(path);
    if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    const int fd = file.Get();
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    const long long size = st.st_size;
    const std::size_t nPieces = std::size_t((size + (long long)pieceSize - 1) / (long long)pieceSize);
    const int slices = int(std::min<std::size_t>(nPieces, std::size_t(std::max(WorkerThreads(), 1))));

    std::vector<Piece> pieces;
    std::unique_ptr<char[]> chunks;
    std::unique_ptr<Scratch[]> scratch;
    try {
        pieces.resize(nPieces);
        chunks.reset(new char[std::size_t(slices) * chunkSize]);
        scratch.reset(new Scratch[std::size_t(slices)]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < nPieces; ++i) {
        pieces[i].mBegin = (long long)(i * pieceSize);
        pieces[i].mLast = i + 1 == nPieces;
        pieces[i].mEnd = pieces[i].mLast ? LLONG_MAX : (long long)((i + 1) * pieceSize);
    }
    // Slice s takes pieces [PieceOf(s), PieceOf(s + 1)).
    const auto pieceOf = [&](int slice) { return nPieces * std::size_t(slice) / std::size_t(slices); };
    char* const chunkBase = chunks.get();

    RunSlices(slices, [&](int s) {
        for (std::size_t i = pieceOf(s); i < pieceOf(s + 1); ++i)
            CountWords(fd, pieces[i], chunkBase + std::size_t(s) * chunkSize, chunkSize);
    });

    std::size_t records = 0, labelBytes = 0;
    Plan(pieces, records, labelBytes);
    if (records == 0) {
        got = Got::End; // no word at all
        return true;
    }
    auto* points = static_cast<DataOutput<char*>*>(
        ::operator new(records * sizeof(DataOutput<char*>), std::nothrow));
    char* labels = static_cast<char*>(::operator new(labelBytes, std::nothrow));
    if (!points || !labels) {
        ::operator delete(points);
        ::operator delete(labels);
        return false;
    }
    AdviseLargePages(points, records * sizeof(DataOutput<char*>));
    AdviseLargePages(labels, labelBytes);

    RunSlices(slices, [&](int s) {
        for (std::size_t i = pieceOf(s); i < pieceOf(s + 1); ++i)
            ReadRecords(fd, pieces[i], chunkBase + std::size_t(s) * chunkSize, chunkSize,
                        scratch[std::size_t(s)], points, labels);
    });

    // The first piece that did not read all its records ends the file; the
    // points of the pieces after it are none of the file's.
    std::size_t stop = 0;
    while (stop + 1 < nPieces && pieces[stop].mGot == Got::Record && !pieces[stop].mChanged)
        ++stop;
    bool changed = false;
    for (std::size_t i = 0; i <= stop; ++i)
        changed = changed || pieces[i].mChanged;
    for (std::size_t i = stop + 1; i < nPieces; ++i)
        DestroyPoints(points + pieces[i].mFirstPoint, pieces[i].mMade);
    const std::size_t made = pieces[stop].mFirstPoint + pieces[stop].mMade;
    if (changed || !KeepLabelBlock(labels)) {
        DestroyPoints(points, made);
        ::operator delete(points);
        ::operator delete(labels);
        return false; // read again from start to end
    }
    if (!KeepPointBlock(points, made)) {
        // The label block is listed and goes with the others.
        DestroyPoints(points, made);
        ::operator delete(points);
        return false;
    }

    if (made > 0) {
        AddSerieFor(plot);
        const auto serie = static_cast<unsigned int>(plot.CurrentSerie());
        plot.ReserveData(serie, made);
        const PlotW::Serie& held = plot.Series()[serie];
        if (held.capacity() - held.size() >= made)
            MapAhead(const_cast<DataWrap**>(held.data() + held.size()), made * sizeof(DataWrap*), slices);
        for (std::size_t i = 0; i < made; ++i) {
            plot.AddData(points + i, serie);
            ++count;
        }
    }
    got = pieces[stop].mGot == Got::Record ? Got::End : pieces[stop].mGot;
    return true;
}
