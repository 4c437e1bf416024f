#ifndef VEXILO_PIXELMAPPING_H
#define VEXILO_PIXELMAPPING_H

#include "plotw.h"

#include <cmath>

// The mapping from data values to pixels of a drawing, with the per-axis
// terms taken once, for loops over many points; PlotW::XToPixel and
// PlotW::YToPixel use it too. Columns are truncated toward zero, rows
// rounded up; positions far outside any screen are pinned, so that a value
// far outside a fixed range never overflows an int.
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
    // Lines towards a pinned position keep their slope to within a pixel
    // over any real drawing.
    static constexpr double kLimit = 1.0e9;

    static int Pin(double v)
    {
        if (!(v > -kLimit)) // also a value that is not a number
            return int(-kLimit);
        if (!(v < kLimit))
            return int(kLimit);
        return int(v); // truncated toward zero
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

#endif
