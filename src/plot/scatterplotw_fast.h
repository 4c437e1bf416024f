#ifndef VEXILO_SCATTERPLOTW_FAST_H
#define VEXILO_SCATTERPLOTW_FAST_H

// The markers of ScatterPlotW, and the pieces that let it draw a million
// points quickly while painting exactly what one marker and one line per
// point would paint.

#include "pixelmapping.h"
#include "plotw.h"

#include <QLine>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;

// How a marker is drawn with the painter's current pen:
// - Pixels: on a picture in memory with a pen one pixel wide, the 8 pixels
//   of the round outline in the 4 x 4 box from (px - 2, py - 2): the middle
//   two of each side, corners and centre left out. A dash pattern has no room
//   on so small a ring, so every one-pixel pen lights all 8.
// - Stroked: on a picture in memory with a wider pen, the circle through the
//   middles of those 8 pixels, stroked with the pen.
// - Paper: on any other device (printer, PDF), a true ellipse in the 4 x 4
//   box about the point.
enum class MarkerStyle { Pixels, Stroked, Paper };

MarkerStyle MarkerStyleFor(const QPainter* p);
void DrawMarker(QPainter* p, MarkerStyle style, int px, int py);

// The 8 pixels of a marker at (px, py) in the Pixels style.
inline void MarkerPixels(int px, int py, QPoint out[8])
{
    out[0] = QPoint(px - 1, py - 2);
    out[1] = QPoint(px, py - 2);
    out[2] = QPoint(px - 2, py - 1);
    out[3] = QPoint(px + 1, py - 1);
    out[4] = QPoint(px - 2, py);
    out[5] = QPoint(px + 1, py);
    out[6] = QPoint(px - 1, py + 1);
    out[7] = QPoint(px, py + 1);
}

// What the fast drawing keeps from one redraw to the next, so that a redraw
// at the same size allocates nothing: memory handed back to the system
// between redraws costs a page fault per page when it comes back. Owned by
// the widget that draws; used by one drawing at a time.
struct SeriesBuffers {
    // The pixel maps of a series: a byte per pixel for the pixels it paints
    // (lit) and for the points whose markers are drawn (marked), over a box
    // around the clip, row by row. Both live in one allocation, the marked
    // map half a page off the lit one: at the same offset within a page,
    // the processor takes a read of the one for a read of the store just
    // made to the other and waits for it.
    std::vector<std::uint8_t> mMaps;
    std::size_t mMarkedOffset = 0;
    // The cache of lines drawn in the series: the complement of a key per
    // slot, 0 when empty. Pages mapped for it alone: those that no series
    // writes stay untouched (calloc would clear memory it reuses).
    class CacheSlots
    {
    public:
        CacheSlots() = default;
        CacheSlots(const CacheSlots&) = delete;
        CacheSlots& operator=(const CacheSlots&) = delete;
        ~CacheSlots();
        // At least n slots, all 0 when new; false when there is no memory.
        bool Reserve(std::size_t n);
        std::uint64_t* Data() const { return mSlots; }

    private:
        std::uint64_t* mSlots = nullptr;
        std::size_t mCount = 0;
    };
    CacheSlots mCache;
    // A series had lines to cache: from the next one on, the cache is used.
    bool mCacheWanted = false;
    // The pixels of short lines as offsets in the maps, for maps
    // mShortLinesWidth wide and the pen whose lines mShortLinesFor holds.
    std::vector<std::ptrdiff_t> mShortLines;
    const void* mShortLinesFor = nullptr;
    unsigned int mShortLinesWidth = 0;
    // The lines each part of a series leaves for painting, and the pixels
    // to paint.
    std::vector<std::vector<QLine>> mLines;
    std::vector<QPoint> mPoints;
};

// Draws series of markers and lines through one painter, painting exactly
// what DrawMarker and one drawLine of PixelMapping::Segment per point paint,
// with fewer calls:
// - with an opaque, solid, one-pixel pen with square or round caps, no
//   brush, no antialiasing and no transform, every marker and every line
//   sets its own fixed set of pixels to the pen colour whatever lies
//   beneath, so within one series painting is a union of pixel sets: a
//   marker or a line equal to an earlier one adds nothing, and the order of
//   the calls does not matter;
// - a line between neighbouring pixels (or within one) sets just its two
//   end pixels, so such lines and the markers are gathered as pixels, each
//   painted once per series;
// - a marker or a line that lies wholly beyond the clip paints nothing;
// - the other lines go to the engine in arrays, which its one-pixel stroker
//   draws line by line exactly as single calls.
// A long series is mapped in parts on several threads (drawslices.h), all
// gathering into the same pixel maps; the calling thread alone paints.
// Series must be drawn in order; each DrawSerie finishes its series.
class SeriesPainter
{
public:
    SeriesPainter(QPainter* p, SeriesBuffers& buffers);

    // Whether the painter's current state (pen, brush, hints, transform,
    // device) allows the shortcuts. When it does not, draw the series one
    // call per point.
    bool CanBatch() const;

    // Draws the points of serie, values xi and yi, with the painter's pen:
    // a marker at every point and a line between consecutive points. A
    // point short of values gains zeros up to the larger index.
    void DrawSerie(const PlotW::Serie& serie, const PixelMapping& map, unsigned int xi,
                   unsigned int yi);

private:
    void FlushPixels();

    QPainter* mPainter;
    SeriesBuffers& mBuffers;
    bool mDeviceUsable = false;
    // Pixels outside this rectangle cannot be painted (clip and device).
    QRect mCull;
    // The box of the pixel maps: the points whose markers may reach mCull
    // and their markers.
    QRect mBox;
};

#endif
