#include "scatterplotw_fast.h"

#include "drawslices.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Keys of lines pack coordinates relative to the cull rectangle widened by
// this much into 16 bits each.
constexpr int kKeyReach = 3;
// A one-pixel line paints within a pixel of its ends; 2 leaves a pixel to
// spare.
constexpr int kLineReach = 2;
// Keys pack coordinates into 16 bits each.
constexpr int kMaxSpan = 0xfff0;
// Lines of at most this many pixels across and down, wholly inside the
// clip, are lit in the maps from the pixels the engine paints for them.
constexpr int kShortLine = 6;
constexpr int kShortSide = 2 * kShortLine + 1;

// The pixel maps take two bytes per pixel of the cull rectangle: a larger
// one gets the plain calls.
constexpr long long kMaxArea = 1LL << 24;
// The cache of drawn lines has a power of two of slots, about two for each
// line of the series, within these bounds: a small series does not clear a
// megabyte each time it is drawn.
constexpr unsigned int kMinCacheBits = 6;
constexpr unsigned int kMaxCacheBits = 16;

// The most lines a part gathers before the calling thread paints them: a
// megabyte, or less where there are many parts, 8 MB for all.
constexpr std::size_t kPartLines = std::size_t(1) << 16;
constexpr std::size_t kAllLines = std::size_t(1) << 19;
constexpr std::size_t kMinPartLines = 4096;

// The engine takes points in arrays of any length; bounded batches keep
// the buffer small.
constexpr std::size_t kBatch = 4096;

// No key has all its coordinates 0xffff: the key of no line, and the
// complement of every key is not 0, which marks an empty slot of the cache.
constexpr std::uint64_t kNoLine = ~std::uint64_t(0);

std::uint64_t LineKey(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1)
{
    return (std::uint64_t(x0) << 48) | (std::uint64_t(y0) << 32) | (std::uint64_t(x1) << 16)
        | std::uint64_t(y1);
}

// The pixels of n positions (n even) as PixelMapping::Column and Row give
// them; positions beyond its limits get some pixel, never used.
void Pixels(const double* fx, const double* fy, int* px, int* py, std::size_t n)
{
#if defined(__SSE2__)
    for (std::size_t i = 0; i < n; i += 2) {
        const __m128d x = _mm_loadu_pd(fx + i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(px + i), _mm_cvttpd_epi32(x));
        // The row: the truncation, plus one where that lies below the position.
        const __m128d y = _mm_loadu_pd(fy + i);
        const __m128i t = _mm_cvttpd_epi32(y);
        const __m128i below = _mm_castpd_si128(_mm_cmplt_pd(_mm_cvtepi32_pd(t), y));
        // The two 64-bit masks (0 or -1) as two 32-bit lanes.
        const __m128i minus = _mm_shuffle_epi32(below, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(py + i), _mm_sub_epi32(t, minus));
    }
#else
    constexpr double limit = 1.0e9; // keeps the conversions defined
    for (std::size_t i = 0; i < n; ++i) {
        const double x = std::clamp(fx[i], -limit, limit);
        const double y = std::clamp(fy[i], -limit, limit);
        px[i] = PixelMapping::Column(x == x ? x : 0.0);
        py[i] = PixelMapping::Row(y == y ? y : 0.0);
    }
#endif
}

// The pixels that the engine paints for a line from (0, 0) to (dx, dy), for
// dx and dy from -kShortLine to kShortLine, with a given pen: taken from the
// engine itself, once for each kind of pen. The engine paints a one-pixel
// line between whole pixels the same wherever it lies, as long as the clip
// does not cut it.
struct ShortLinePixels {
    bool usable = true;
    std::vector<QPoint> pixels[kShortSide * kShortSide];
};

// The pixels of short lines with pen, once a series drawn with such a pen
// has asked for them (want): null before. Building them takes a millisecond
// and some memory for the engine, which a series without short lines does
// not need.
const ShortLinePixels* ShortLinesFor(const QPen& pen, bool want = false)
{
    struct Entry {
        qreal width;
        Qt::PenCapStyle cap;
        Qt::PenJoinStyle join;
        bool cosmetic;
        std::unique_ptr<ShortLinePixels> lines; // null while only wanted
    };
    static std::mutex mutex;
    static std::vector<Entry> known;
    const std::lock_guard<std::mutex> lock(mutex);
    Entry* entry = nullptr;
    for (Entry& e : known)
        if (e.width == pen.widthF() && e.cap == pen.capStyle() && e.join == pen.joinStyle()
            && e.cosmetic == pen.isCosmetic())
            entry = &e;
    if (entry && entry->lines)
        return entry->lines.get();
    if (want && !entry)
        known.push_back(Entry{pen.widthF(), pen.capStyle(), pen.joinStyle(), pen.isCosmetic(), nullptr});
    if (!entry)
        return nullptr;

    auto lines = std::make_unique<ShortLinePixels>();
    constexpr int centre = kShortLine + 4;
    QImage image(2 * centre + 1, 2 * centre + 1, QImage::Format_RGB32);
    QPen white = pen;
    white.setColor(QColor(255, 255, 255));
    const QRgb lit = qRgb(255, 255, 255);
    for (int dy = -kShortLine; dy <= kShortLine; ++dy)
        for (int dx = -kShortLine; dx <= kShortLine; ++dx) {
            image.fill(QColor(0, 0, 0));
            {
                QPainter p(&image);
                p.setPen(white);
                p.drawLine(centre, centre, centre + dx, centre + dy);
            }
            std::vector<QPoint>& pixels = lines->pixels[(dy + kShortLine) * kShortSide + dx + kShortLine];
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) == lit)
                        pixels.emplace_back(x - centre, y - centre);
            // Only pixels within the box of the two ends, the first end
            // among them, at most one a step.
            bool first = false;
            for (const QPoint& q : pixels) {
                first = first || q == QPoint(0, 0);
                if (q.x() < std::min(0, dx) || q.x() > std::max(0, dx) || q.y() < std::min(0, dy)
                    || q.y() > std::max(0, dy))
                    lines->usable = false;
            }
            if (!first || pixels.size() > std::size_t(kShortSide))
                lines->usable = false;
        }
    entry->lines = std::move(lines);
    return entry->lines.get();
}

// The slices of a series set bytes of the pixel maps and slots of the line
// cache at the same time, each only ever to one value (a byte to 1, a slot
// to the key of a line that gets painted). Relaxed atomic accesses say so,
// to the compiler and to the thread sanitizer; they are plain moves.
inline void Set(std::uint8_t* p)
{
    __atomic_store_n(p, std::uint8_t(1), __ATOMIC_RELAXED);
}
inline bool IsSet(const std::uint8_t* p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED) != 0;
}

// What the slices of one series share: the points, the mapping, the pixel
// maps and the line cache, and the boxes that decide what a point or a line
// may paint.
struct SerieFrame {
    DataWrap* const* points;
    const PixelMapping* map;
    unsigned int xi, yi;
    // The maps, over the box from (bx0, by0), bw x bh pixels.
    std::uint8_t* lit;
    std::uint8_t* marked;
    int bx0, by0;
    unsigned int bw, bh;
    // The points whose markers may reach the clip: mw x mh from (mx0, my0).
    int mx0, my0;
    unsigned int mw, mh;
    // The offsets of a marker's pixels from its point in the maps.
    std::ptrdiff_t ring[8];
    // Lines with both ends in this box have keys for the cache, with
    // coordinates from (originX, originY).
    int kx0, kx1, ky0, ky1;
    int originX, originY;
    // Lines with both ends beyond one of these edges paint nothing.
    int lx0, lx1, ly0, ly1;
    // Short lines with both ends inside ex0 .. ex0 + ew - 1, ey0 .. ey0 + eh
    // - 1 light the pixels of shortLines: for dx, dy from -kShortLine to
    // kShortLine, the offsets in the maps from the first end, ending at 0.
    // Without them (null) such lines are drawn as lines, and
    // shortLinesWanted is set.
    int ex0, ey0;
    unsigned int ew, eh;
    const std::ptrdiff_t* shortLines;
    std::atomic<bool>* shortLinesWanted;
    std::uint64_t* cache; // null: no cache
    unsigned int cacheShift;
    // Set once a slot of the cache is written, or once a line would have
    // been looked up in a cache that is not there.
    std::atomic<bool>* cacheUsed;
    std::atomic<bool>* cacheWanted;
    // How many lines a part may gather.
    std::size_t lineCap;
};

// Maps the points [begin, end) of a series: lights the pixels of their
// markers and short lines in the maps, and adds their other lines (the one
// from the point before begin included) to lines, except those the cache
// has seen and those beyond the clip. Stops after the point whose line
// fills lines up to f.lineCap, and returns where it stopped. Reads the
// points without changing them; sets shortPoints if a point lacked value
// xi or yi (read as 0, as the growing access would give it).
std::size_t MapSlice(const SerieFrame& f, std::size_t begin, std::size_t end,
                     std::vector<QLine>& lines, bool& shortPoints)
{
    std::uint8_t* const lit = f.lit;
    std::uint8_t* const marked = f.marked;
    const PixelMapping& map = *f.map;
    const unsigned int xi = f.xi;
    const unsigned int yi = f.yi;
    const unsigned int lastIndex = std::max(xi, yi);

    const auto light = [&](int x, int y) {
        const unsigned int ux = unsigned(x - f.bx0);
        const unsigned int uy = unsigned(y - f.by0);
        if (ux < f.bw && uy < f.bh)
            Set(lit + std::size_t(uy) * f.bw + ux);
    };
    // The marker of a point at index at of the maps, unless drawn before.
    const auto markerAt = [&](std::size_t at) {
        if (IsSet(marked + at))
            return;
        Set(marked + at);
        for (const std::ptrdiff_t d : f.ring)
            Set(lit + std::ptrdiff_t(at) + d);
    };
    // The index in the maps of a point in the marker box, or -1.
    const auto indexOf = [&](int px, int py) -> std::ptrdiff_t {
        const unsigned int ux = unsigned(px - f.mx0);
        const unsigned int uy = unsigned(py - f.my0);
        if (ux >= f.mw || uy >= f.mh)
            return -1;
        return std::ptrdiff_t(uy + 2) * std::ptrdiff_t(f.bw) + std::ptrdiff_t(ux + 2);
    };
    bool cacheUsed = false;
    bool wantShortLines = false;
    bool cacheWanted = false;
    const auto seen = [&](std::uint64_t key) {
        if (!f.cache) {
            if (!cacheWanted) {
                cacheWanted = true;
                f.cacheWanted->store(true, std::memory_order_relaxed);
            }
            return false;
        }
        std::uint64_t* slot = f.cache + ((key * 0x9e3779b97f4a7c15ULL) >> f.cacheShift);
        if (__atomic_load_n(slot, __ATOMIC_RELAXED) == ~key)
            return true;
        __atomic_store_n(slot, ~key, __ATOMIC_RELAXED);
        if (!cacheUsed) {
            cacheUsed = true;
            f.cacheUsed->store(true, std::memory_order_relaxed);
        }
        return false;
    };
    // Counted here: the stores to the maps may alias the vector's own
    // fields, which the compiler would then read again at every point.
    std::size_t room = lines.size() < f.lineCap ? f.lineCap - lines.size() : 0;
    const auto full = [&] { return room == 0; };
    // A line with the given pixel ends, unless it lies wholly beyond the clip.
    const auto farLine = [&](const PixelLine& l) {
        if ((l.x0 < f.lx0 && l.x1 < f.lx0) || (l.x0 > f.lx1 && l.x1 > f.lx1)
            || (l.y0 < f.ly0 && l.y1 < f.ly0) || (l.y0 > f.ly1 && l.y1 > f.ly1))
            return;
        lines.emplace_back(l.x0, l.y0, l.x1, l.y1);
        --room;
    };
    // Value i of a point, 0 where it has none.
    const auto value = [&](DataWrap& point, unsigned int i) {
        return i < unsigned(point.Size()) ? point[i] : 0.0f;
    };

    // The previous point: its exact position, whether that is finite and
    // whether it lies within the mapping's limits (then lastX, lastY are its
    // pixel, and lastAt its index in the maps, or -1 beyond the marker box).
    double lastFx = 0.0;
    double lastFy = 0.0;
    int lastX = 0;
    int lastY = 0;
    std::ptrdiff_t lastAt = -1;
    bool lastFinite = false;
    bool lastInRange = false;
    std::uint64_t lastLineKey = kNoLine;
    if (begin > 0 && begin < end) {
        // The point before the slice: another slice draws its marker, this
        // one the line from it.
        DataWrap& point = *f.points[begin - 1];
        lastFx = map.XPos(value(point, xi));
        lastFy = map.YPos(value(point, yi));
        lastFinite = std::isfinite(lastFx) && std::isfinite(lastFy);
        lastInRange = PixelMapping::InRange(lastFx) && PixelMapping::InRange(lastFy);
        if (lastInRange) {
            lastX = PixelMapping::Column(lastFx);
            lastY = PixelMapping::Row(lastFy);
            lastAt = indexOf(lastX, lastY);
        }
    }

    // The points go in chunks: first their values, then their positions and
    // pixels in loops without branches (which the compiler vectorizes), then
    // the markers and lines.
    constexpr std::size_t chunk = 256;
    constexpr std::size_t ahead = 128;
    float vx[chunk];
    float vy[chunk];
    double fxs[chunk];
    double fys[chunk];
    int pxs[chunk];
    int pys[chunk];
    DataWrap* const* const points = f.points;
    for (std::size_t base = begin; base < end; base += chunk) {
        const std::size_t m = std::min(chunk, end - base);
        for (std::size_t i = 0; i < m; ++i) {
#if defined(__GNUC__)
            if (base + i + ahead < end)
                __builtin_prefetch(points[base + i + ahead]);
#endif
            DataWrap& point = *points[base + i];
            if (lastIndex < static_cast<unsigned int>(point.Size())) {
                vx[i] = point[xi];
                vy[i] = point[yi];
            } else {
                shortPoints = true;
                vx[i] = value(point, xi);
                vy[i] = value(point, yi);
            }
        }
        for (std::size_t i = m; i < chunk; ++i)
            vx[i] = vy[i] = 0.0f;
        for (std::size_t i = 0; i < chunk; ++i)
            fxs[i] = map.XPos(vx[i]);
        for (std::size_t i = 0; i < chunk; ++i)
            fys[i] = map.YPos(vy[i]);
        Pixels(fxs, fys, pxs, pys, chunk);

        for (std::size_t i = 0; i < m; ++i) {
            const double fx = fxs[i];
            const double fy = fys[i];
            if (PixelMapping::InRange(fx) && PixelMapping::InRange(fy)) {
                const int px = pxs[i];
                const int py = pys[i];
                const int dx = px - lastX;
                const int dy = py - lastY;
                const std::ptrdiff_t at = indexOf(px, py);
                if (lastAt >= 0 && at >= 0 && unsigned(dx + 1) <= 2 && unsigned(dy + 1) <= 2) {
                    // Most points: within a pixel of the point before, both
                    // in the marker box. The line paints its two ends.
                    Set(lit + at);
                    Set(lit + lastAt);
                    markerAt(std::size_t(at));
                } else {
                    if (at >= 0)
                        markerAt(std::size_t(at));
                    if (lastInRange) {
                        if (unsigned(dx + 1) <= 2 && unsigned(dy + 1) <= 2) {
                            light(lastX, lastY);
                            light(px, py);
                        } else if (const bool inside = unsigned(dx + kShortLine) < unsigned(kShortSide)
                                       && unsigned(dy + kShortLine) < unsigned(kShortSide)
                                       && unsigned(px - f.ex0) < f.ew
                                       && unsigned(py - f.ey0) < f.eh
                                       && unsigned(lastX - f.ex0) < f.ew
                                       && unsigned(lastY - f.ey0) < f.eh;
                                   inside && f.shortLines) {
                            const std::ptrdiff_t* d = f.shortLines
                                + std::ptrdiff_t((dy + kShortLine) * kShortSide + dx + kShortLine)
                                    * (kShortSide + 1);
                            std::uint8_t* const from = lit + lastAt;
                            do
                                Set(from + *d);
                            while (*d++ != 0);
                        } else {
                            if (inside && !wantShortLines) {
                                wantShortLines = true;
                                f.shortLinesWanted->store(true, std::memory_order_relaxed);
                            }
                            if (px >= f.kx0 && px <= f.kx1 && py >= f.ky0 && py <= f.ky1
                                && lastX >= f.kx0 && lastX <= f.kx1 && lastY >= f.ky0
                                && lastY <= f.ky1) {
                                const std::uint64_t key = LineKey(
                                    unsigned(lastX - f.originX), unsigned(lastY - f.originY),
                                    unsigned(px - f.originX), unsigned(py - f.originY));
                                if (key != lastLineKey && !seen(key)) {
                                    lines.emplace_back(lastX, lastY, px, py);
                                    --room;
                                }
                                lastLineKey = key;
                            } else {
                                farLine(PixelLine{lastX, lastY, px, py});
                            }
                        }
                    } else {
                        PixelLine l;
                        if (lastFinite && PixelMapping::Segment(lastFx, lastFy, fx, fy, l))
                            farLine(l);
                    }
                }
                lastX = px;
                lastY = py;
                lastAt = at;
                lastInRange = true;
                lastFinite = true;
            } else {
                // Beyond the limits its marker lies far from any drawing; a
                // position that is not finite has neither marker nor lines.
                const bool finite = std::isfinite(fx) && std::isfinite(fy);
                PixelLine l;
                if (finite && lastFinite && PixelMapping::Segment(lastFx, lastFy, fx, fy, l))
                    farLine(l);
                lastAt = -1;
                lastInRange = false;
                lastFinite = finite;
            }
            lastFx = fx;
            lastFy = fy;
            if (full())
                return base + i + 1;
        }
    }
    return end;
}

} // namespace

SeriesBuffers::CacheSlots::~CacheSlots()
{
    if (mSlots)
        munmap(mSlots, mCount * sizeof(std::uint64_t));
}

bool SeriesBuffers::CacheSlots::Reserve(std::size_t n)
{
    if (n <= mCount)
        return true;
    void* p = mmap(nullptr, n * sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    this->~CacheSlots();
    mSlots = static_cast<std::uint64_t*>(p);
    mCount = n;
    return true;
}

MarkerStyle MarkerStyleFor(const QPainter* p)
{
    const QPaintEngine* engine = p->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return MarkerStyle::Paper;
    return p->pen().widthF() <= 1.0 ? MarkerStyle::Pixels : MarkerStyle::Stroked;
}

void DrawMarker(QPainter* p, MarkerStyle style, int px, int py)
{
    switch (style) {
    case MarkerStyle::Pixels: {
        QPoint pixels[8];
        MarkerPixels(px, py, pixels);
        p->drawPoints(pixels, 8);
        break;
    }
    case MarkerStyle::Stroked:
        p->drawEllipse(QRectF(px - 1.5, py - 1.5, 3.0, 3.0));
        break;
    case MarkerStyle::Paper:
        p->drawEllipse(QRectF(px - 2.0, py - 2.0, 4.0, 4.0));
        break;
    }
}

SeriesPainter::SeriesPainter(QPainter* p, SeriesBuffers& buffers)
    : mPainter(p),
      mBuffers(buffers)
{
    const QPaintDevice* device = p->device();
    const QPaintEngine* engine = p->paintEngine();
    // Only pictures in memory drawn by the raster engine, pixel for pixel:
    // printers and other engines get the plain calls.
    if (!device || !engine || engine->type() != QPaintEngine::Raster
        || (device->devType() != QInternal::Pixmap && device->devType() != QInternal::Image)
        || device->devicePixelRatio() != 1.0)
        return;
    QRect cull(0, 0, device->width(), device->height());
    if (p->hasClipping()) {
        // The bounding rectangle of the clip holds every pixel it lets
        // through; widened by a pixel for any rounding of its edges.
        const QRect clip = p->clipBoundingRect().normalized().toAlignedRect().adjusted(-1, -1, 1, 1);
        cull &= clip;
    }
    if (cull.isEmpty()) {
        mCull = QRect();
        mDeviceUsable = true;
        return;
    }
    if (cull.width() > kMaxSpan || cull.height() > kMaxSpan
        || (long long)cull.width() * cull.height() > kMaxArea)
        return;
    mCull = cull;
    // A marker's pixels lie from 2 left of and above its point to 1 right
    // of and below it: the maps cover the points 1 beyond the clip on each
    // side and 2 more for their markers.
    mBox = cull.adjusted(-3, -3, 3, 3);
    mDeviceUsable = true;
}

bool SeriesPainter::CanBatch() const
{
    if (!mDeviceUsable)
        return false;
    const QPainter* p = mPainter;
    const QPen pen = p->pen();
    const qreal width = pen.widthF();
    // Flat caps leave out the end pixel of a line, and the engine's arrays
    // of lines do that differently from single lines.
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern
        && pen.color().alpha() == 255 && (width == 0.0 || width == 1.0)
        && (pen.capStyle() == Qt::SquareCap || pen.capStyle() == Qt::RoundCap)
        && p->brush().style() == Qt::NoBrush && !p->testRenderHint(QPainter::Antialiasing)
        && p->opacity() == 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver
        && p->deviceTransform().type() == QTransform::TxNone
        && MarkerStyleFor(p) == MarkerStyle::Pixels;
}

void SeriesPainter::FlushPixels()
{
    std::vector<QPoint>& points = mBuffers.mPoints;
    points.clear();
    const int left = mBox.left();
    const int top = mBox.top();
    const std::size_t width = std::size_t(mBox.width());
    std::uint8_t* const lit = mBuffers.mMaps.data();
    const std::size_t size = width * std::size_t(mBox.height());
    // Eight pixels at a time past the unlit ones.
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t word = 1;
        if (i + 8 <= size)
            std::memcpy(&word, lit + i, 8);
        if (!word)
            continue;
        for (std::size_t j = i; j < std::min(i + 8, size); ++j) {
            if (!lit[j])
                continue;
            lit[j] = 0;
            points.emplace_back(left + int(j % width), top + int(j / width));
        }
        if (points.size() >= kBatch) {
            mPainter->drawPoints(points.data(), int(points.size()));
            points.clear();
        }
    }
    if (!points.empty())
        mPainter->drawPoints(points.data(), int(points.size()));
    points.clear();
}

void SeriesPainter::DrawSerie(const PlotW::Serie& serie, const PixelMapping& map,
                              unsigned int xi, unsigned int yi)
{
    const std::size_t n = serie.size();
    DataWrap* const* const points = serie.data();
    const unsigned int lastIndex = std::max(xi, yi);
    // A point short of values gains zeros up to the larger index, as reading
    // both one after the other leaves it. The slices only read the points,
    // so that a point in two places is never written by two threads.
    const auto growShortPoints = [&] {
        for (std::size_t i = 0; i < n; ++i)
            if (lastIndex >= static_cast<unsigned int>(points[i]->Size()))
                static_cast<void>((*points[i])[lastIndex]);
    };
    if (mCull.isEmpty()) {
        growShortPoints(); // nothing can be painted at all
        return;
    }

    SeriesBuffers& b = mBuffers;
    const unsigned int bw = unsigned(mBox.width());
    const unsigned int bh = unsigned(mBox.height());
    const std::size_t area = std::size_t(bw) * bh;
    // The maps are all zeros between series; a new size clears them anew.
    const std::size_t markedOffset = (area + 4095) / 4096 * 4096 + 2048;
    if (b.mMarkedOffset != markedOffset || b.mMaps.size() != markedOffset + area) {
        b.mMaps.assign(markedOffset + area, 0);
        b.mMarkedOffset = markedOffset;
    }
    // The cache has about two slots for each line of the series, within
    // bounds. It is all zeros between series, and its memory is only
    // touched where a series writes: a dense series has no line to cache.
    unsigned int cacheBits = kMinCacheBits;
    while (cacheBits < kMaxCacheBits && (std::size_t(1) << cacheBits) < 2 * n)
        ++cacheBits;
    const std::size_t cacheSlots = std::size_t(1) << cacheBits;
    // Reserved once a series has had lines to cache (a dense series has
    // none); before that, or without room for it (an address-space limit),
    // every long line goes to the painter as one the cache has not seen.
    const bool haveCache = b.mCacheWanted && b.mCache.Reserve(cacheSlots);
    std::atomic<bool> cacheUsed{false};

    SerieFrame f;
    f.points = points;
    f.map = &map;
    f.xi = xi;
    f.yi = yi;
    f.lit = b.mMaps.data();
    f.marked = b.mMaps.data() + markedOffset;
    f.bx0 = mBox.left();
    f.by0 = mBox.top();
    f.bw = bw;
    f.bh = bh;
    f.mx0 = mCull.left() - 1;
    f.my0 = mCull.top() - 1;
    f.mw = unsigned(mCull.width()) + 3;
    f.mh = unsigned(mCull.height()) + 3;
    const std::ptrdiff_t w = std::ptrdiff_t(bw);
    const std::ptrdiff_t ring[8] = {-2 * w - 1, -2 * w, -w - 2, -w + 1, -2, 1, w - 1, w};
    std::copy(ring, ring + 8, f.ring);
    f.kx0 = mCull.left() - kKeyReach;
    f.kx1 = mCull.right() + kKeyReach;
    f.ky0 = mCull.top() - kKeyReach;
    f.ky1 = mCull.bottom() + kKeyReach;
    f.originX = f.kx0;
    f.originY = f.ky0;
    f.lx0 = mCull.left() - kLineReach;
    f.lx1 = mCull.right() + kLineReach;
    f.ly0 = mCull.top() - kLineReach;
    f.ly1 = mCull.bottom() + kLineReach;
    // The short lines in the maps, as offsets from their first end, each
    // list ending at the first end itself, once a series has asked for them.
    const ShortLinePixels* shortLines = ShortLinesFor(mPainter->pen());
    if (shortLines && (b.mShortLinesFor != shortLines || b.mShortLinesWidth != bw)) {
        b.mShortLines.assign(std::size_t(kShortSide * kShortSide * (kShortSide + 1)), 0);
        for (int i = 0; i < kShortSide * kShortSide; ++i) {
            std::ptrdiff_t* d = b.mShortLines.data() + std::ptrdiff_t(i) * (kShortSide + 1);
            for (const QPoint& q : shortLines->pixels[i])
                if (q != QPoint(0, 0))
                    *d++ = std::ptrdiff_t(q.y()) * w + q.x();
            *d = 0;
        }
        b.mShortLinesFor = shortLines;
        b.mShortLinesWidth = bw;
    }
    f.shortLines = shortLines ? b.mShortLines.data() : nullptr;
    std::atomic<bool> shortLinesWanted{false};
    f.shortLinesWanted = &shortLinesWanted;
    // Inside the clip by a pixel: the clip does not cut these lines.
    const QRect exact = !shortLines || shortLines->usable ? mCull.adjusted(2, 2, -2, -2) : QRect();
    f.ex0 = exact.left();
    f.ey0 = exact.top();
    f.ew = exact.isEmpty() ? 0 : unsigned(exact.width());
    f.eh = exact.isEmpty() ? 0 : unsigned(exact.height());
    f.cache = haveCache ? b.mCache.Data() : nullptr;
    f.cacheShift = 64 - cacheBits;
    f.cacheUsed = &cacheUsed;
    std::atomic<bool> cacheWanted{false};
    f.cacheWanted = &cacheWanted;

    const int threads = SlicesFor(n);
    const int parts = PartsFor(n, threads);
    if (b.mLines.size() < std::size_t(parts))
        b.mLines.resize(std::size_t(parts));
    f.lineCap = std::clamp(kAllLines / std::size_t(parts), kMinPartLines, kPartLines);
    std::atomic<bool> shortPoints{false};
    MapInSlices(
        n, threads,
        [&](int k, std::size_t begin, std::size_t end) {
            bool lacking = false;
            const std::size_t stop = MapSlice(f, begin, end, b.mLines[std::size_t(k)], lacking);
            if (lacking)
                shortPoints.store(true, std::memory_order_relaxed);
            return stop;
        },
        [&](int painted) {
            for (int k = 0; k < painted; ++k) {
                std::vector<QLine>& lines = b.mLines[std::size_t(k)];
                if (!lines.empty())
                    mPainter->drawLines(lines.data(), int(lines.size()));
                lines.clear();
            }
        });
    FlushPixels();
    std::fill_n(f.marked, area, 0);
    // The next series with this kind of pen, or the next redraw, lights them.
    if (shortLinesWanted.load(std::memory_order_relaxed))
        ShortLinesFor(mPainter->pen(), true);
    if (cacheUsed.load(std::memory_order_relaxed))
        std::fill_n(f.cache, cacheSlots, 0);
    if (cacheWanted.load(std::memory_order_relaxed))
        b.mCacheWanted = true;
    if (shortPoints.load(std::memory_order_relaxed))
        growShortPoints();
}
