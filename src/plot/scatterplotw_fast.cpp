#include "scatterplotw_fast.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Keys of lines pack coordinates relative to the cull rectangle widened by
// this much into 16 bits each.
constexpr int kKeyReach = 3;
// A one-pixel line paints within a pixel of its ends; 2 leaves a pixel to
// spare.
constexpr int kLineReach = 2;
// Keys pack coordinates into 16 bits each.
constexpr int kMaxSpan = 0xfff0;
// The pixel maps take two bytes per pixel of the cull rectangle: a larger
// one gets the plain calls.
constexpr long long kMaxArea = 1LL << 24;
// The cache of drawn lines has a power of two of slots, about two for each
// line of the series, within these bounds: a small series does not clear a
// megabyte each time it is drawn.
constexpr unsigned int kMinCacheBits = 6;
constexpr unsigned int kMaxCacheBits = 16;

// The engine hands lines and points to its stroker in arrays of any
// length; bounded batches keep the buffers small.
constexpr std::size_t kBatch = 4096;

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

} // namespace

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

SeriesPainter::SeriesPainter(QPainter* p)
    : mPainter(p)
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
    mOriginX = cull.left() - kKeyReach;
    mOriginY = cull.top() - kKeyReach;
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

bool SeriesPainter::Seen(std::uint64_t key)
{
    if (mCache.size() < (std::size_t(1) << mCacheBits)) {
        // Only at the first line of a series, so nothing of it is lost.
        mCache.assign(std::size_t(1) << mCacheBits, Slot());
        mCacheShift = 64 - mCacheBits;
    }
    Slot& slot = mCache[(key * 0x9e3779b97f4a7c15ULL) >> mCacheShift];
    if (slot.mSerie == mSerie && slot.mKey == key)
        return true;
    slot.mSerie = mSerie;
    slot.mKey = key;
    return false;
}

void SeriesPainter::FlushPixels()
{
    mPoints.clear();
    const int left = mBox.left();
    const int top = mBox.top();
    const std::size_t width = std::size_t(mBox.width());
    std::uint8_t* const lit = mLit.data();
    const std::size_t size = mLit.size();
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
            mPoints.emplace_back(left + int(j % width), top + int(j / width));
        }
        if (mPoints.size() >= kBatch) {
            mPainter->drawPoints(mPoints.data(), int(mPoints.size()));
            mPoints.clear();
        }
    }
    if (!mPoints.empty())
        mPainter->drawPoints(mPoints.data(), int(mPoints.size()));
    mPoints.clear();
}

void SeriesPainter::DrawSerie(const PlotW::Serie& serie, const PixelMapping& map,
                              unsigned int xi, unsigned int yi)
{
    ++mSerie; // a new series forgets what the cache holds
    mCacheBits = kMinCacheBits;
    while (mCacheBits < kMaxCacheBits && (std::size_t(1) << mCacheBits) < 2 * serie.size())
        ++mCacheBits;
    mLines.clear();
    if (mCull.isEmpty())
        return; // nothing can be painted at all

    // The pixel maps cover the points whose markers may reach mCull (the
    // marker box: a marker's pixels lie from 2 left of and above its point
    // to 1 right of and below it) and the pixels of their markers.
    const int mx0 = mCull.left() - 1;
    const int my0 = mCull.top() - 1;
    const unsigned int mw = unsigned(mCull.width()) + 3;
    const unsigned int mh = unsigned(mCull.height()) + 3;
    if (mLit.empty()) {
        mBox = QRect(mx0 - 2, my0 - 2, int(mw) + 3, int(mh) + 3);
        mLit.assign(std::size_t(mBox.width()) * std::size_t(mBox.height()), 0);
        mMarked.assign(mLit.size(), 0);
    }
    std::uint8_t* const lit = mLit.data();
    std::uint8_t* const marked = mMarked.data();
    const int bx0 = mBox.left();
    const int by0 = mBox.top();
    const unsigned int bw = unsigned(mBox.width());
    const unsigned int bh = unsigned(mBox.height());
    // The offsets of a marker's pixels from its point in the maps.
    const std::ptrdiff_t w = std::ptrdiff_t(bw);
    const std::ptrdiff_t ring[8] = {-2 * w - 1, -2 * w, -w - 2, -w + 1, -2, 1, w - 1, w};

    // Lines with both ends in this box have keys for the cache.
    const int kx0 = mCull.left() - kKeyReach;
    const int kx1 = mCull.right() + kKeyReach;
    const int ky0 = mCull.top() - kKeyReach;
    const int ky1 = mCull.bottom() + kKeyReach;
    // Lines with both ends beyond one of these edges paint nothing.
    const int lx0 = mCull.left() - kLineReach;
    const int lx1 = mCull.right() + kLineReach;
    const int ly0 = mCull.top() - kLineReach;
    const int ly1 = mCull.bottom() + kLineReach;

    // Plain stores, not a read and a write: consecutive points light the
    // same pixels, and stores do not wait for each other.
    const auto light = [=](int x, int y) {
        const unsigned int ux = unsigned(x - bx0);
        const unsigned int uy = unsigned(y - by0);
        if (ux < bw && uy < bh)
            lit[std::size_t(uy) * bw + ux] = 1;
    };
    // The marker of a point at index at of the maps, unless drawn before.
    const auto markerAt = [=](std::size_t at) {
        if (marked[at])
            return;
        marked[at] = 1;
        for (const std::ptrdiff_t d : ring)
            lit[std::size_t(std::ptrdiff_t(at) + d)] = 1;
    };
    // The index in the maps of a point in the marker box, or -1.
    const auto indexOf = [=](int px, int py) -> std::ptrdiff_t {
        const unsigned int ux = unsigned(px - mx0);
        const unsigned int uy = unsigned(py - my0);
        if (ux >= mw || uy >= mh)
            return -1;
        return std::ptrdiff_t(uy + 2) * w + std::ptrdiff_t(ux + 2);
    };
    const auto flushLines = [this] {
        if (!mLines.empty())
            mPainter->drawLines(mLines.data(), int(mLines.size()));
        mLines.clear();
    };
    const auto addLine = [&](int x0, int y0, int x1, int y1) {
        mLines.emplace_back(x0, y0, x1, y1);
        if (mLines.size() >= kBatch)
            flushLines();
    };
    // A line with the given pixel ends, unless it lies wholly beyond the clip.
    const auto farLine = [&](const PixelLine& l) {
        if ((l.x0 < lx0 && l.x1 < lx0) || (l.x0 > lx1 && l.x1 > lx1) || (l.y0 < ly0 && l.y1 < ly0)
            || (l.y0 > ly1 && l.y1 > ly1))
            return;
        addLine(l.x0, l.y0, l.x1, l.y1);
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
    std::uint64_t lastLineKey = ~std::uint64_t(0);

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
    const std::size_t n = serie.size();
    DataWrap* const* const points = serie.data();
    // A point short of values gains zeros up to the larger index, as reading
    // both one after the other leaves it; then both are there.
    const unsigned int lastIndex = std::max(xi, yi);
    for (std::size_t base = 0; base < n; base += chunk) {
        const std::size_t m = std::min(chunk, n - base);
        for (std::size_t i = 0; i < m; ++i) {
#if defined(__GNUC__)
            if (base + i + ahead < n)
                __builtin_prefetch(points[base + i + ahead]);
#endif
            DataWrap& point = *points[base + i];
            if (lastIndex >= static_cast<unsigned int>(point.Size()))
                static_cast<void>(point[lastIndex]);
            vx[i] = point[xi];
            vy[i] = point[yi];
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
                    lit[at] = 1;
                    lit[lastAt] = 1;
                    markerAt(std::size_t(at));
                } else {
                    if (at >= 0)
                        markerAt(std::size_t(at));
                    if (lastInRange) {
                        if (unsigned(dx + 1) <= 2 && unsigned(dy + 1) <= 2) {
                            light(lastX, lastY);
                            light(px, py);
                        } else if (px >= kx0 && px <= kx1 && py >= ky0 && py <= ky1
                                   && lastX >= kx0 && lastX <= kx1 && lastY >= ky0
                                   && lastY <= ky1) {
                            const std::uint64_t key
                                = LineKey(unsigned(lastX - mOriginX), unsigned(lastY - mOriginY),
                                          unsigned(px - mOriginX), unsigned(py - mOriginY));
                            if (key != lastLineKey && !Seen(key))
                                addLine(lastX, lastY, px, py);
                            lastLineKey = key;
                        } else {
                            farLine(PixelLine{lastX, lastY, px, py});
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
        }
    }
    flushLines();
    FlushPixels();
    std::fill(mMarked.begin(), mMarked.end(), 0);
}
