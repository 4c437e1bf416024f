/*
 * Parses a whole token as a float in two passes: a hand-written check of the token's shape, then
 * std::from_chars for the value. On an out-of-range result, the position of the first significant
 * digit decides between Overflow and zero.
 */
#include "numberform.h"

#include <charconv>
#include <system_error>

namespace {

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Num ParseNumber(const char* begin, const char* end, float& value)
{
    const char* p = begin;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    const char* const mantissa = p;
    while (p != end && IsDigit(*p))
        ++p;
    const char* const point = p;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && IsDigit(*p))
            ++p;
    }
    // Counts mantissa digits; a '.' that was taken counts as one byte, so it is subtracted: "."
    // gives 1 - 1 = 0 and is Bad, "5." gives 1.
    if (p - mantissa - (p != point) == 0)
        return Num::Bad; // no digit in the mantissa
    const char* const mantissaEnd = p;
    long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        const char* const digits = p;
        for (; p != end && IsDigit(*p); ++p)
            exponent = exponent < 100000000 ? exponent * 10 + (*p - '0') : exponent;
        if (p == digits)
            return Num::Bad;
        exponent = down ? -exponent : exponent;
    }
    if (p != end)
        return Num::Bad;

    float v = 0;
    // from_chars takes no '+', so the sign is applied here.
    const std::from_chars_result r = std::from_chars(mantissa, end, v);
    if (r.ptr != end)
        return Num::Bad;
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range or below it: the power of ten of the first
        // significant digit tells which.
        const char* first = mantissa;
        while (first != mantissaEnd && (*first == '0' || *first == '.'))
            ++first;
        // For "0.00123", first is 4 and point is 1, so lead is -3 (1.23e-3); for "123.4", lead is
        // 3 - 0 - 1 = 2.
        const long lead = first < point ? long(point - first) - 1 : -long(first - point);
        if (lead + exponent >= 0)
            return Num::Overflow;
        // A negative token that falls below the range ends as negative zero through the sign
        // applied below.
        v = 0.0f;
    } else if (r.ec != std::errc()) {
        return Num::Bad;
    }
    value = negative ? -v : v;
    return Num::Ok;
}
