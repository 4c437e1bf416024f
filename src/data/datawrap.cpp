#include "datawrap.h"

#include <cstdlib>
#include <iostream>

int DataWrap::sOption = 0;

DataWrap::~DataWrap() = default;

float& DataWrap::operator[](unsigned int i)
{
    if (i >= mValue.size())
        mValue.resize(std::size_t(i) + 1, 0.0f);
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
    if (this != &other)
        mValue = other.mValue;
    return *this;
}

void DataWrap::Report()
{
    std::cout << *this;
}

std::ostream& DataWrap::Output(std::ostream& os)
{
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
