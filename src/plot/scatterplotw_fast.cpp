#include "scatterplotw_fast.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>


namespace {

// A marker (the outline of a 4 x 4 ellipse about its point) paints within
// 2 pixels of its point; 3 leaves a pixel to spare.
constexpr int kMarkerReach = 3;
// A one-pixel line paints within a pixel of its ends (the square cap);
// 2 leaves a pixel to spare.
constexpr int kLineReach = 2;
// Keys pack coordinates into 16 bits each; 0xffff is kept free so that a
// marker's key never equals a line's.
constexpr int kMaxSpan = 0xfff0;
// Slots of the cache of drawn markers and lines (a power of two).
constexpr std::size_t kCacheSlots = std::size_t(1) << 16;
constexpr std::uint64_t kMarkerTag = 0xffffffff00000000ULL;

// The engine hands lines to its stroker in arrays of any length; a bounded
// batch keeps the buffer small.
constexpr std::size_t kLineBatch = 4096;

std::uint64_t LineKey(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1)
{
    return (std::uint64_t(x0) << 48) | (std::uint64_t(y0) << 32) | (std::uint64_t(x1) << 16)
        | std::uint64_t(y1);
}

} // namespace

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
    if (cull.width() > kMaxSpan || cull.height() > kMaxSpan)
        return;
    mCull = cull;
    mOriginX = cull.left() - kMarkerReach;
    mOriginY = cull.top() - kMarkerReach;
    mDeviceUsable = true;
}

bool SeriesPainter::CanBatch() const
{
    if (!mDeviceUsable)
        return false;
    const QPainter* p = mPainter;
    const QPen pen = p->pen();
    const qreal width = pen.widthF();
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern
        && pen.color().alpha() == 255 && (width == 0.0 || width == 1.0)
        && p->brush().style() == Qt::NoBrush && !p->testRenderHint(QPainter::Antialiasing)
        && p->opacity() == 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver
        && p->deviceTransform().type() == QTransform::TxNone;
}

bool SeriesPainter::Seen(std::uint64_t key)
{
    if (mCache.empty())
        mCache.resize(kCacheSlots);
    Slot& slot = mCache[(key * 0x9e3779b97f4a7c15ULL) >> 48];
    if (slot.mSerie == mSerie && slot.mKey == key)
        return true;
    slot.mSerie = mSerie;
    slot.mKey = key;
    return false;
}

void SeriesPainter::DrawSerie(const PlotW::Serie& serie, const PixelMapping& map,
                              unsigned int xi, unsigned int yi)
{
    ++mSerie; // a new series forgets what the cache holds
    mLines.clear();
    mMarkers.clear();
    if (mCull.isEmpty())
        return; // nothing can be painted at all

    // Markers whose point lies in this box may reach the cull rectangle;
    // those are also the points whose coordinates pack into keys.
    const int mx0 = mCull.left() - kMarkerReach;
    const int mx1 = mCull.right() + kMarkerReach;
    const int my0 = mCull.top() - kMarkerReach;
    const int my1 = mCull.bottom() + kMarkerReach;
    // Lines with both ends beyond one of these edges paint nothing.
    const int lx0 = mCull.left() - kLineReach;
    const int lx1 = mCull.right() + kLineReach;
    const int ly0 = mCull.top() - kLineReach;
    const int ly1 = mCull.bottom() + kLineReach;

    auto flushLines = [this] {
        if (!mLines.empty())
            mPainter->drawLines(mLines.data(), int(mLines.size()));
        mLines.clear();
    };

    int lastX = 0;
    int lastY = 0;
    bool lastInside = false;
    std::uint64_t lastLineKey = ~std::uint64_t(0);
    bool first = true;
    ForEachPoint(serie, [&](DataWrap* point) {
        const int px = map.X((*point)[xi]);
        const int py = map.Y((*point)[yi]);
        const bool inside = px >= mx0 && px <= mx1 && py >= my0 && py <= my1;
        const unsigned int ux = unsigned(px - mOriginX);
        const unsigned int uy = unsigned(py - mOriginY);
        if (inside && !(px == lastX && py == lastY && !first)) {
            if (!Seen(kMarkerTag | (std::uint64_t(ux) << 16) | uy))
                mMarkers.emplace_back(px - 2, py - 2, 3, 3); // the 4 x 4 pixel box
        }
        if (!first) {
            if (inside && lastInside) {
                const std::uint64_t key = LineKey(unsigned(lastX - mOriginX),
                                                  unsigned(lastY - mOriginY), ux, uy);
                if (key != lastLineKey && !Seen(key))
                    mLines.emplace_back(lastX, lastY, px, py);
                lastLineKey = key;
            } else if (!((px < lx0 && lastX < lx0) || (px > lx1 && lastX > lx1)
                         || (py < ly0 && lastY < ly0) || (py > ly1 && lastY > ly1))) {
                mLines.emplace_back(lastX, lastY, px, py);
            }
            if (mLines.size() >= kLineBatch)
                flushLines();
        }
        first = false;
        lastX = px;
        lastY = py;
        lastInside = inside;
    });
    flushLines();
    for (const QRect& r : mMarkers)
        mPainter->drawEllipse(r);
}
