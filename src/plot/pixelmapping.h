#ifndef VEXILO_PIXELMAPPING_H
#define VEXILO_PIXELMAPPING_H

#include "plotw.h"

#include <climits>
#include <cmath>

// The pixel ends of a line: the columns and rows of its two ends.
struct PixelLine {
    int x0, y0, x1, y1;
};

// The mapping from data values to pixels of a drawing, with the per-axis
// terms taken once, for loops over many points; PlotW::XToPixel and
// PlotW::YToPixel use it too. Columns are truncated toward zero, rows
// rounded up. X and Y give every pixel that fits an int exactly; the
// drawing works on the exact positions (XPos, YPos) and pins them closer
// in, at kLimit, where a painter's coordinates are still safe.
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

    // The exact position of a value, in pixels: not a number for a value
    // that is none, infinite or far beyond every int for values far outside
    // a fixed range.
    double XPos(float v) const { return mLeft + (double(v) - mXMin) / mXSpan * mPW; }
    double YPos(float v) const { return mA - (double(v) - mYMin) / mYSpan * mPH; }

    int X(float v) const { return IntColumn(XPos(v)); }
    int Y(float v) const { return IntRow(YPos(v)); }

    // Whether a position lies within the limits where it is taken as it
    // is (false also for one that is not a number).
    static bool InRange(double v) { return v > -kLimit && v < kLimit; }
    // The column and the row of a position InRange: truncated toward
    // zero, and rounded up (ceil without a library call: the truncation,
    // plus one where that lies below v).
    static int Column(double v) { return int(v); }
    static int Row(double v)
    {
        const int t = int(v);
        return t + int(double(t) < v); // without a branch: it is hard to predict
    }

    // The line between two points at the positions (x0, y0) and (x1, y1),
    // in pixels: when both ends are InRange, their columns and rows; a line
    // with an end beyond the limits is first cut back, in floating point, to
    // a box well within them (ends inside the box stay where they are, the
    // others move along the line), so that it keeps its direction. False
    // when there is no line to draw: an end that is not finite, or a line
    // that passes wholly outside the box.
    static bool Segment(double x0, double y0, double x1, double y1, PixelLine& line);

    // Whether X never falls and Y never rises as the value grows (a plot
    // area and both spans positive), so that the values which map into a
    // range of pixels form one interval.
    bool Monotone() const;
    // When Monotone: the interval [lo, hi] of the values, NaN aside, whose
    // column (XValues) or row (YValues) lies in [p0, p1]; false if none does.
    bool XValues(int p0, int p1, float& lo, float& hi) const;
    bool YValues(int p0, int p1, float& lo, float& hi) const;

    // The column and the row of any position: exact where they fit an int,
    // else the end of the int range on their side; INT_MIN for a position
    // that is not a number.
    static int IntColumn(double v)
    {
        if (!(v > double(INT_MIN) - 1.0))
            return INT_MIN;
        if (!(v < double(INT_MAX) + 1.0))
            return INT_MAX;
        return Column(v);
    }
    static int IntRow(double v)
    {
        if (!(v > double(INT_MIN) - 1.0))
            return INT_MIN;
        if (!(v <= double(INT_MAX)))
            return INT_MAX;
        return Row(v);
    }

    // The column and the row of any position as the drawing places it,
    // pinned to the limits.
    static int PinColumn(double v)
    {
        if (!(v > -kLimit)) // also a value that is not a number
            return int(-kLimit);
        if (!(v < kLimit))
            return int(kLimit);
        return Column(v);
    }
    static int PinRow(double v)
    {
        if (!(v > -kLimit))
            return int(-kLimit);
        if (!(v < kLimit))
            return int(kLimit);
        return Row(v);
    }

private:
    // Far beyond any real drawing, yet within an int.
    static constexpr double kLimit = 1.0e9;
    // Lines with an end beyond kLimit are cut back to this box.
    static constexpr double kBox = 0.5e9;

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
