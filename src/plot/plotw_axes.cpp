// Axis ranges, tick steps and the mapping between data values and pixels.
#include "plotw.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace {

// Pixel positions far outside any screen are pinned here, so that a value
// far outside a fixed range never overflows an int.
constexpr double kPixelLimit = 1.0e9;

int PinToInt(double v)
{
    if (!(v > -kPixelLimit))
        return int(-kPixelLimit);
    if (!(v < kPixelLimit))
        return int(kPixelLimit);
    return int(v);
}

// Moves the ends of an axis apart so that the tick computation has a finite,
// positive span to work on: non-finite ends are replaced, reversed ends are
// swapped, and equal ends are widened, by 10 where that changes the float and
// otherwise by a small fraction of their magnitude.
void MakeSpanUsable(float& lo, float& hi)
{
    if (!std::isfinite(lo) && !std::isfinite(hi)) {
        lo = 0.0f;
        hi = 10.0f;
    } else if (!std::isfinite(lo)) {
        lo = hi;
    } else if (!std::isfinite(hi)) {
        hi = lo;
    }
    if (hi < lo)
        std::swap(lo, hi);
    if (lo < hi && std::isfinite(double(hi) - double(lo)))
        return;
    const double widen = std::fmax(10.0, std::fabs(double(lo)) * 1.0e-5);
    const double up = double(lo) + widen;
    if (up < double(FLT_MAX)) {
        hi = float(up);
    } else {
        hi = FLT_MAX;
        lo = float(double(FLT_MAX) - widen);
    }
}

bool TicksUsable(const PlotW::Axis& a)
{
    return std::isfinite(a.mStep) && a.mStep > 0.0f && std::isfinite(a.mMin)
        && std::isfinite(a.mMax) && a.mMin < a.mMax && a.mNSteps >= 1.0f && a.mNSteps <= 1000.0f;
}

} // namespace

int PlotW::ComputeTicks(Axis& axis, int n)
{
    if (!(axis.mMin < axis.mMax) || !std::isfinite(double(axis.mMax) - double(axis.mMin)))
        MakeSpanUsable(axis.mMin, axis.mMax);

    for (int attempt = 0;; ++attempt) {
        const double span = double(axis.mMax) - double(axis.mMin);
        const double raw = span / n;
        const double e = std::floor(std::log10(raw));
        const float mantissa = float(raw * std::pow(10.0, -e));
        const double f = mantissa > 5.0f ? 5.0 : (mantissa > 2.0f ? 2.0 : 1.0);
        const float s = float(f * std::pow(10.0, e));
        const double k = std::floor(double(axis.mMin) / double(s));
        const double j = std::ceil(span / double(s));
        const double m = j + 1.0;

        Axis result = axis;
        result.mStep = s;
        result.mNSteps = float(m);
        result.mMin = float(k * double(s));
        result.mMax = float(k * double(s) + m * double(s));
        // Ends beyond the float range are pinned to its edge.
        if (std::isinf(result.mMin) && result.mMin < 0.0f)
            result.mMin = -FLT_MAX;
        if (std::isinf(result.mMax) && result.mMax > 0.0f)
            result.mMax = FLT_MAX;
        if (TicksUsable(result) || attempt == 1) {
            if (!TicksUsable(result)) {
                // A span too small for a float step: fall back to a plain grid.
                result.mMin = axis.mMin;
                result.mMax = float(double(axis.mMin) + 10.0);
                result.mStep = 1.0f;
                result.mNSteps = 10.0f;
                if (!(result.mMin < result.mMax))
                    MakeSpanUsable(result.mMin, result.mMax);
                result.mStep = float((double(result.mMax) - double(result.mMin)) / 10.0);
            }
            axis = result;
            return int(axis.mNSteps);
        }
        float lo = axis.mMin;
        float hi = axis.mMin;
        MakeSpanUsable(lo, hi);
        axis.mMin = lo;
        axis.mMax = hi;
    }
}

void PlotW::ComputeRange(Axis& axis, int index)
{
    if (!axis.mRecompute)
        return;
    if (axis.mAutoScale) {
        axis.mMin = FLT_MAX;
        axis.mMax = -FLT_MAX;
        bool any = false;
        for (Serie& serie : mSerie) {
            for (DataWrap* point : serie) {
                const float v = (*point)[static_cast<unsigned int>(index)];
                // A value that is not a finite number has no place on an axis.
                if (!std::isfinite(v))
                    continue;
                any = true;
                if (!(axis.mMin < v))
                    axis.mMin = v;
                if (!(v < axis.mMax))
                    axis.mMax = v;
            }
        }
        if (mNPoints == 0 || !any) {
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

int PlotW::XToPixel(float x)
{
    const double l = mLeftMargin;
    const double pw = mWidth - mLeftMargin - mRightMargin;
    return PinToInt(l + (double(x) - mXAxis.mMin) / (double(mXAxis.mMax) - mXAxis.mMin) * pw);
}

int PlotW::YToPixel(float y)
{
    const double a = mHeight - mBottomMargin;
    const double ph = mHeight - mTopMargin - mBottomMargin;
    return PinToInt(std::ceil(a - (double(y) - mYAxis.mMin) / (double(mYAxis.mMax) - mYAxis.mMin) * ph));
}

float PlotW::PixelToX(int px)
{
    const int pw = mWidth - mLeftMargin - mRightMargin;
    if (pw == 0)
        return mXAxis.mMin;
    return float(mXAxis.mMin + double(px - mLeftMargin) * (double(mXAxis.mMax) - mXAxis.mMin) / pw);
}

float PlotW::PixelToY(int py)
{
    const int ph = mHeight - mTopMargin - mBottomMargin;
    if (ph == 0)
        return mYAxis.mMin;
    return float(mYAxis.mMin + double(mHeight - py - mBottomMargin) * (double(mYAxis.mMax) - mYAxis.mMin) / ph);
}
