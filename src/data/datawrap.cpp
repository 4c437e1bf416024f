/*
 * Out-of-line members of DataWrap and its Values store. Values keeps up to two floats in place and
 * moves to a heap array beyond that, with OnHeap telling which by capacity. Points also carry a
 * static option and can be written either by a fast path or through stream formatting.
 */
#include "datawrap.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <locale>
#include <string>
#include <iostream>

int DataWrap::sOption = 0;

DataWrap::~DataWrap() = default;

// Delegating to Values() first makes the union and capacity a valid empty store before the
// assignment reads them.
DataWrap::Values::Values(const Values& other) : Values()
{
    *this = other;
}

DataWrap::Values& DataWrap::Values::operator=(const Values& other)
{
    if (this == &other)
        return *this;
    // The new array is made before the old one is freed, so a failed allocation leaves the target
    // unchanged; capacity never shrinks.
    if (other.mSize > mCapacity) {
        float* values = new float[other.mSize];
        if (OnHeap())
            delete[] mHeap;
        mHeap = values;
        mCapacity = other.mSize;
    }
    if (other.mSize)
        std::memcpy(data(), other.data(), other.mSize * sizeof(float));
    mSize = other.mSize;
    return *this;
}

void DataWrap::Values::grow(std::size_t n)
{
    if (n <= mSize)
        return;
    // A point holds fewer than 2^31 values.
    if (n > 0x7fffffffu)
        throw std::length_error("DataWrap: too many values");
    if (n > mCapacity) {
        // From capacity 2, growing to 3 values takes max(3, 4) = 4, so the heap array is used from
        // then on.
        const std::size_t doubled = std::min<std::size_t>(2 * std::size_t(mCapacity), 0x7fffffffu);
        const std::size_t capacity = std::max(n, doubled);
        float* values = new float[capacity];
        if (mSize)
            std::memcpy(values, data(), mSize * sizeof(float));
        if (OnHeap())
            delete[] mHeap;
        mHeap = values;
        // The capacity fits 32 bits, as it is at most 0x7fffffff.
        mCapacity = std::uint32_t(capacity);
    }
    std::fill(data() + mSize, data() + n, 0.0f);
    mSize = std::uint32_t(n);
}

float& DataWrap::Grow(unsigned int i)
{
    // Widening before adding 1 keeps i = UINT_MAX from wrapping to 0; grow then throws
    // length_error.
    mValue.grow(std::size_t(i) + 1);
    return mValue[i];
}

const float& DataWrap::operator[](unsigned int i) const
{
    if (i >= mValue.size()) {
        std::cerr << "DataWrap::[" << i << "] -> value does not exist!  Size="
                  << static_cast<unsigned int>(mValue.size()) << std::endl;
        std::abort();
    }
    return mValue[i];
}

int DataWrap::SetOption(int value)
{
    const int old = sOption;
    sOption = value;
    return old;
}

DataWrap& DataWrap::operator=(const DataWrap& other)
{
    // Only the values are copied, so a labelled target keeps its own payload.
    if (this != &other)
        mValue = other.mValue;
    return *this;
}

void DataWrap::Report()
{
    std::cout << *this;
}

namespace {

// True when os writes a double exactly as "%g" does in the "C" locale, so the
// values can be formatted without the stream's slower number formatting.
bool WritesPlainG(const std::ostream& os)
{
    const auto special = std::ios::floatfield | std::ios::showpos | std::ios::showpoint
        | std::ios::uppercase;
    return (os.flags() & special) == 0 && os.precision() == 6 && os.width() == 0
        && os.getloc() == std::locale::classic();
}

} // namespace

std::ostream& DataWrap::Output(std::ostream& os)
{
    // An empty point takes the stream path, which writes a single blank between the parentheses.
    if (!mValue.empty() && WritesPlainG(os)) {
        std::string text = "Coordinates: (";
        char number[32];
        for (std::size_t i = 0; i < mValue.size(); ++i) {
            if (i)
                text += ", ";
            // Precision 6 in general format gives the same text as "%g".
            const auto r = std::to_chars(number, number + sizeof number, double(mValue[i]),
                                         std::chars_format::general, 6);
            text.append(number, r.ptr);
        }
        text += ")  ";
        os.write(text.data(), std::streamsize(text.size()));
        os.flush();
        return os;
    }
    os << "Coordinates: (";
    if (mValue.empty()) {
        os << " ";
    } else {
        for (std::size_t i = 0; i < mValue.size(); ++i) {
            if (i)
                os << ", ";
            os << double(mValue[i]);
        }
    }
    os << ")  " << std::flush;
    return os;
}

std::ostream& operator<<(std::ostream& os, DataWrap& point)
{
    return point.Output(os);
}
