#ifndef VEXILO_SCATTERPLOTW_FAST_H
#define VEXILO_SCATTERPLOTW_FAST_H

// The pieces that let ScatterPlotW draw and pick a million points quickly
// while painting exactly what one call per marker and per line would paint.

#include "plotw.h"

#include <QLine>
#include <QRect>

#include <cmath>
#include <cstdint>
#include <vector>

class QPainter;

// Scans over all points are bound by memory: asking for a point a little
// ahead of its turn lets the fetches overlap.
constexpr std::size_t kPrefetchAhead = 32;
inline void PrefetchPoint(const DataWrap* point)
{
#if defined(__GNUC__)
    __builtin_prefetch(point);
#else
    (void)point;
#endif
}

// The mapping of PlotW::XToPixel and PlotW::YToPixel with the per-axis terms
// taken once, for loops over many points. Every operation is the one those
// functions do, in the same order and precision, so the results are the
// same ints (a test compares them).
class PixelMapping
{
public:
    PixelMapping(int width, int height, int left, int right, int top, int bottom,
                 const PlotW::Axis& x, const PlotW::Axis& y)
        : mLeft(left),
          mPW(width - left - right),
          mXMin(x.mMin),
          mXSpan(double(x.mMax) - x.mMin),
          mA(height - bottom),
          mPH(height - top - bottom),
          mYMin(y.mMin),
          mYSpan(double(y.mMax) - y.mMin)
    {
    }

    int X(float v) const { return Pin(mLeft + (double(v) - mXMin) / mXSpan * mPW); }
    int Y(float v) const { return PinCeil(mA - (double(v) - mYMin) / mYSpan * mPH); }

    // Whether X never falls and Y never rises as the value grows (a plot
    // area and both spans positive), so that the values which map into a
    // range of pixels form one interval.
    bool Monotone() const;
    // When Monotone: the interval [lo, hi] of the values, NaN aside, whose
    // column (XValues) or row (YValues) lies in [p0, p1]; false if none does.
    bool XValues(int p0, int p1, float& lo, float& hi) const;
    bool YValues(int p0, int p1, float& lo, float& hi) const;

private:
    static constexpr double kLimit = 1.0e9; // as PlotW pins far positions

    static int Pin(double v)
    {
        if (!(v > -kLimit))
            return int(-kLimit);
        if (!(v < kLimit))
            return int(kLimit);
        return int(v);
    }
    // Pin(std::ceil(v)) without a library call: inside the limits ceil is
    // the truncation, plus one where that lies below v.
    static int PinCeil(double v)
    {
        if (!(v > -kLimit))
            return int(-kLimit);
        if (!(v < kLimit))
            return int(kLimit);
        const int t = int(v);
        return double(t) < v ? t + 1 : t;
    }

    double mLeft;
    double mPW;
    double mXMin;
    double mXSpan;
    double mA;
    double mPH;
    double mYMin;
    double mYSpan;
};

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
