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
// Series must be drawn in order; each DrawSerie finishes its series.
class SeriesPainter
{
public:
    explicit SeriesPainter(QPainter* p);

    // Whether the painter's current state (pen, brush, hints, transform,
    // device) allows the shortcuts. When it does not, draw the series one
    // call per point.
    bool CanBatch() const;

    // Draws the points of serie, values xi and yi, with the painter's pen:
    // a marker at every point and a line between consecutive points.
    void DrawSerie(const PlotW::Serie& serie, const PixelMapping& map, unsigned int xi,
                   unsigned int yi);

private:
    struct Slot {
        std::uint64_t mKey = 0;
        std::uint32_t mSerie = 0;
    };

    // True when key was drawn before in this series (as far as the cache
    // remembers; forgetting only costs a repeated call); records it.
    bool Seen(std::uint64_t key);
    void FlushPixels();

    QPainter* mPainter;
    bool mDeviceUsable = false;
    // Pixels outside this rectangle cannot be painted (clip and device).
    QRect mCull;
    // Origin of the packed coordinates in cache keys.
    int mOriginX = 0;
    int mOriginY = 0;
    std::uint32_t mSerie = 0;
    std::vector<Slot> mCache;
    // The size of the cache this series wants, as a power of two, and the
    // shift that takes a hash to an index of the cache it has.
    unsigned int mCacheBits = 0;
    unsigned int mCacheShift = 64;
    std::vector<QLine> mLines;
    std::vector<QPoint> mPoints;
    // The pixels that this series paints, a byte each, row by row, over
    // mBox: the points whose markers may reach mCull and their markers.
    QRect mBox;
    std::vector<std::uint8_t> mLit;
    // The markers drawn in this series, a byte at each point's pixel.
    std::vector<std::uint8_t> mMarked;
};

#endif
