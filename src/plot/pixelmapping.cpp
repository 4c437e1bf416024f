#include "pixelmapping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Floats in their order as numbers, from -inf to +inf, as unsigned keys.
std::uint32_t OrderKey(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float FromOrderKey(std::uint32_t key)
{
    const std::uint32_t bits = (key & 0x80000000u) ? key & 0x7fffffffu : ~key;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The first key in [lo, hi] at which pred, false and then true along the
// keys, turns true; hi + 1 if it never does.
template <class Pred>
std::uint64_t FirstTrue(std::uint32_t lo, std::uint32_t hi, Pred pred)
{
    std::uint64_t a = lo;
    std::uint64_t b = std::uint64_t(hi) + 1;
    while (a < b) {
        const std::uint64_t m = a + (b - a) / 2;
        if (pred(FromOrderKey(std::uint32_t(m))))
            b = m;
        else
            a = m + 1;
    }
    return a;
}

// The values between the first at which atLeast turns true and the last
// before beyond does, both true from some value on.
template <class AtLeast, class Beyond>
bool ValueInterval(AtLeast atLeast, Beyond beyond, float& lo, float& hi)
{
    const std::uint32_t first = OrderKey(-std::numeric_limits<float>::infinity());
    const std::uint32_t last = OrderKey(std::numeric_limits<float>::infinity());
    const std::uint64_t a = FirstTrue(first, last, atLeast);
    const std::uint64_t b = FirstTrue(first, last, beyond);
    if (a > last || b == first || a >= b)
        return false;
    lo = FromOrderKey(std::uint32_t(a));
    hi = FromOrderKey(std::uint32_t(b - 1));
    return true;
}

} // namespace

bool PixelMapping::Segment(double x0, double y0, double x1, double y1, PixelLine& line)
{
    if (InRange(x0) && InRange(y0) && InRange(x1) && InRange(y1)) {
        line = {Column(x0), Row(y0), Column(x1), Row(y1)};
        return true;
    }
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
        return false;
    // Liang-Barsky: the points x0 + t dx, y0 + t dy with t in [t0, t1]
    // that lie within the box. Each edge of the box says p t <= q.
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double t0 = 0.0;
    double t1 = 1.0;
    const auto edge = [&](double p, double q) {
        if (p == 0.0)
            return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, x0 + kBox) || !edge(dx, kBox - x0) || !edge(-dy, y0 + kBox)
        || !edge(dy, kBox - y0))
        return false;
    // An end within the box stays exactly where it is, on its marker.
    double ax = x0, ay = y0, bx = x1, by = y1;
    if (t0 > 0.0) {
        ax = x0 + t0 * dx;
        ay = y0 + t0 * dy;
    }
    if (t1 < 1.0) {
        bx = x0 + t1 * dx;
        by = y0 + t1 * dy;
    }
    const auto box = [](double v) { return std::clamp(v, -kBox, kBox); };
    line = {Column(box(ax)), Row(box(ay)), Column(box(bx)), Row(box(by))};
    return true;
}

bool PixelMapping::Monotone() const
{
    return mPW > 0 && mPH > 0 && std::isfinite(mXSpan) && mXSpan > 0 && std::isfinite(mYSpan)
        && mYSpan > 0 && std::isfinite(mXMin) && std::isfinite(mYMin);
}

bool PixelMapping::XValues(int p0, int p1, float& lo, float& hi) const
{
    return ValueInterval([&](float v) { return X(v) >= p0; }, [&](float v) { return X(v) > p1; },
                         lo, hi);
}

bool PixelMapping::YValues(int p0, int p1, float& lo, float& hi) const
{
    // Rows fall as values grow.
    return ValueInterval([&](float v) { return Y(v) <= p1; }, [&](float v) { return Y(v) < p0; },
                         lo, hi);
}
