#include "pixelmapping.h"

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
