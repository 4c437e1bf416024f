// Axis ranges, tick steps and the mapping between data values and pixels.
#include "plotw.h"
#include "pixelmapping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace {

// More tick intervals than this have no use on any device, and keep the
// count and the drawing loop well inside an int.
constexpr int kMaxIntervals = 1 << 20;

// Makes ends that give no finite, positive span usable, so that the tick
// computation always ends with sound ticks:
// - an end that is infinite or not a number is dropped: without either end
//   the range is 0 .. 10, with one the range starts as that end alone;
// - reversed ends are swapped;
// - equal ends are widened upward by 10, as an autoscaled axis is; where
//   adding 10 no longer changes the float (from about 2.7e8 on) they are
//   widened by 1e-5 of their size instead, and at the top of the float
//   range downward.
// Ends with lo < hi, both finite, are left alone.
void MendEnds(float& lo, float& hi)
{
    const bool loOk = std::isfinite(lo);
    const bool hiOk = std::isfinite(hi);
    if (!loOk && !hiOk) {
        lo = 0.0f;
        hi = 10.0f;
        return;
    }
    if (!loOk)
        lo = hi;
    else if (!hiOk)
        hi = lo;
    if (hi < lo)
        std::swap(lo, hi);
    if (lo < hi)
        return;
    double widen = 10.0;
    if (!(double(lo) + widen < double(FLT_MAX)) || !(float(double(lo) + widen) > lo))
        widen = std::fabs(double(lo)) * 1.0e-5;
    if (double(lo) + widen < double(FLT_MAX)) {
        hi = float(double(lo) + widen);
    } else {
        hi = lo;
        lo = float(double(hi) - widen);
    }
}

// The tick step for at least n intervals over span: 1, 2 or 5 times the
// power of ten of the raw step span / n, with the mantissa and the step
// rounded to float. Zero where the step rounds to zero (spans of a few
// subnormal floats).
float TickStep(double span, int n)
{
    const double raw = span / n;
    const double e = std::floor(std::log10(raw));
    const float mantissa = float(raw * std::pow(10.0, -e));
    const double factor = mantissa > 5.0f ? 5.0 : (mantissa > 2.0f ? 2.0 : 1.0);
    const double exact = factor * std::pow(10.0, e);
    // Only a request for a single interval over most of the float range
    // asks for a step beyond it.
    return exact < double(FLT_MAX) ? float(exact) : FLT_MAX;
}

// Whether the step s gives ticks a drawing can use over span. It must not
// be zero, and a subnormal step, rounded to fewer digits than a normal one,
// must still give n to 2.5 n whole steps over the span, as a step of full
// float precision does (8 to 19 intervals with the one added on top, for
// n = 7). Spans of 5, 6 and 19 to 24 smallest subnormals miss that: their
// step of 1e-45 or 2e-45 rounds to the smallest subnormal itself.
bool UsableStep(float s, double span, int n)
{
    if (!(s > 0.0f))
        return false;
    if (s >= FLT_MIN)
        return true;
    const double j = std::ceil(span / double(s));
    return j >= n && j <= std::ceil(2.5 * n);
}

} // namespace

// The tick step is 1, 2 or 5 times a power of ten, chosen for at least n
// intervals, and the ends move outward to whole steps. The float roundings
// of the mantissa and the step are part of the result (1 .. 2 gives
// 0.9 .. 2), so the intermediate values are doubles and exactly these two
// are narrowed; subnormal steps are rounded alike.
//
// Ends that give no finite, positive span are mended first (MendEnds). A
// span whose step is unusable (UsableStep: spans of 1 to 6 and of 19 to 24
// smallest subnormals, none above 3.4e-44) counts as no span and is widened
// as equal ends are. Where whole steps would leave the float range, the ends
// stop at the largest float and the step is spread evenly over them, so
// the tick labels stay on their ticks.
int PlotW::ComputeTicks(Axis& axis, int n)
{
    n = std::clamp(n, 1, kMaxIntervals);
    if (!(axis.mMin < axis.mMax) || !std::isfinite(axis.mMin) || !std::isfinite(axis.mMax))
        MendEnds(axis.mMin, axis.mMax);

    double span = double(axis.mMax) - double(axis.mMin);
    float s = TickStep(span, n);
    if (!UsableStep(s, span, n)) {
        // A span of 10 or more always gives a normal step.
        axis.mMax = axis.mMin;
        MendEnds(axis.mMin, axis.mMax);
        span = double(axis.mMax) - double(axis.mMin);
        s = TickStep(span, n);
    }
    const double k = std::floor(double(axis.mMin) / double(s));
    const double j = std::ceil(span / double(s));
    const double m = j + 1.0;

    double lo = k * double(s);
    double hi = k * double(s) + m * double(s);
    double step = s;
    if (lo < -double(FLT_MAX) || hi > double(FLT_MAX)) {
        lo = float(std::max(lo, -double(FLT_MAX)));
        hi = float(std::min(hi, double(FLT_MAX)));
        step = (hi - lo) / m;
    }
    axis.mStep = float(step);
    axis.mNSteps = float(m);
    axis.mMin = float(lo);
    axis.mMax = float(hi);
    return int(m);
}

void PlotW::ComputeRange(Axis& axis, int index)
{
    if (!axis.mRecompute)
        return;
    if (axis.mAutoScale) {
        bool any = false;
        if (mNPoints != 0) {
            axis.mMin = FLT_MAX;
            axis.mMax = -FLT_MAX;
            for (Serie& serie : mSerie) {
                for (DataWrap* point : serie) {
                    const float v = (*point)[static_cast<unsigned int>(index)];
                    // An infinite value or one that is not a number has no
                    // place on an axis; taken in, it would make the range
                    // infinite or drop the values before it.
                    if (!std::isfinite(v))
                        continue;
                    any = true;
                    if (!(axis.mMin < v))
                        axis.mMin = v;
                    if (!(v < axis.mMax))
                        axis.mMax = v;
                }
            }
        }
        if (!any) {
            axis.mMin = 0.0f;
            axis.mMax = 10.0f;
        }
        if (axis.mMin == axis.mMax)
            axis.mMax = float(double(axis.mMax) + 10.0);
    }
    ComputeTicks(axis, 7);
    mDirty = true;
    axis.mRecompute = false;
}

void PlotW::ComputeRanges()
{
    ComputeRange(mXAxis, mXIndex);
    ComputeRange(mYAxis, mYIndex);
}

// Takes any pair as it stands; the tick computation mends ends that are not
// finite and increasing once the axis is recomputed.
void PlotW::SetRange(Axis& axis, float min, float max)
{
    axis.mMin = min;
    axis.mMax = max;
    axis.mAutoScale = false;
}

void PlotW::SetXRange(float min, float max)
{
    SetRange(mXAxis, min, max);
}

void PlotW::SetYRange(float min, float max)
{
    SetRange(mYAxis, min, max);
}

PixelMapping PlotW::Mapping() const
{
    return PixelMapping(mWidth, mHeight, mLeftMargin, mRightMargin, mTopMargin, mBottomMargin,
                        mXAxis, mYAxis);
}

int PlotW::XToPixel(float x)
{
    return Mapping().X(x);
}

// Rows grow downward: ymin lies on the x axis, ymax on the top margin.
int PlotW::YToPixel(float y)
{
    return Mapping().Y(y);
}

// A drawing without plot width (or height, below) has every column at the
// lower end: the value of the lower end is returned rather than divide by 0.
float PlotW::PixelToX(int px)
{
    const int pw = mWidth - mLeftMargin - mRightMargin;
    if (pw == 0)
        return mXAxis.mMin;
    // In double: a position far outside the widget must not overflow an int.
    return float(mXAxis.mMin + (double(px) - mLeftMargin) * (double(mXAxis.mMax) - mXAxis.mMin) / pw);
}

float PlotW::PixelToY(int py)
{
    const int ph = mHeight - mTopMargin - mBottomMargin;
    if (ph == 0)
        return mYAxis.mMin;
    return float(mYAxis.mMin
                 + (double(mHeight) - py - mBottomMargin) * (double(mYAxis.mMax) - mYAxis.mMin) / ph);
}
