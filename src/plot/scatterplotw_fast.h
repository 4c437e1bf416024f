#ifndef VEXILO_SCATTERPLOTW_FAST_H
#define VEXILO_SCATTERPLOTW_FAST_H

// The pieces that let ScatterPlotW draw and pick a million points quickly
// while painting exactly what one call per marker and per line would paint.

#include "pixelmapping.h"
#include "plotw.h"

#include <QLine>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;

// Calls f with each point of serie, in order. Scans over all points are bound
// by memory: asking for a point a little ahead of its turn lets the fetches
// overlap.
template <class F>
inline void ForEachPoint(const PlotW::Serie& serie, F&& f)
{
    constexpr std::size_t ahead = 32;
    const std::size_t n = serie.size();
    for (std::size_t i = 0; i < n; ++i) {
#if defined(__GNUC__)
        if (i + ahead < n)
            __builtin_prefetch(serie[i + ahead]);
#endif
        f(serie[i]);
    }
}

// Draws series of markers and lines through one painter, issuing only the
// calls that can change a pixel:
// - with an opaque, solid, one-pixel pen, no brush, no antialiasing and no
//   transform, every call sets its own fixed set of pixels to the pen colour
//   whatever lies beneath, so within one series painting is a union of pixel
//   sets: a call equal to an earlier one of the same series adds nothing,
//   and the order of the calls does not matter;
// - a marker or a line that lies wholly beyond the clip paints nothing;
// - the lines go to the engine in arrays, which its one-pixel stroker draws
//   line by line exactly as single calls.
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
    // a 4 x 4 marker at every point and a line between consecutive points.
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

    QPainter* mPainter;
    bool mDeviceUsable = false;
    // Pixels outside this rectangle cannot be painted (clip and device).
    QRect mCull;
    // Origin of the packed coordinates in cache keys.
    int mOriginX = 0;
    int mOriginY = 0;
    std::uint32_t mSerie = 0;
    std::vector<Slot> mCache;
    std::vector<QLine> mLines;
    std::vector<QRect> mMarkers;
};

#endif
