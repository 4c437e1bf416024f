#ifndef VEXILO_DATAWRAP_H
#define VEXILO_DATAWRAP_H

#include "textescape.h"

#include <cstdint>
#include <ostream>

// A data point: an ordered, growable list of float values addressed by index.
// The plot widget reads value 0 as x and value 1 as y by default.
class DataWrap
{
public:
    DataWrap() = default;
    DataWrap(const DataWrap& other) = default;
    virtual ~DataWrap();

    // Growing access: makes value i exist (appending zeros) and returns it.
    // The reference stays valid until the point grows again.
    float& operator[](unsigned int i)
    {
        if (i < mValue.size())
            return mValue.data()[i];
        return Grow(i);
    }
    // Checked access: value i, or a message on standard error and abort().
    const float& operator[](unsigned int i) const;

    int Size() const { return int(mValue.size()); }

    static int Option() { return sOption; }
    // Stores value and returns what was stored before.
    static int SetOption(int value);

    // Copies the values of other; a labelled target keeps its own label.
    virtual DataWrap& operator=(const DataWrap& other);
    // Writes the point on standard output.
    virtual void Report();
    // Writes "Coordinates: (v0, v1, ...)  " on os, flushed, without a line end.
    virtual std::ostream& Output(std::ostream& os);

protected:
    // The values of a point. Points come by the million and nearly all hold
    // two values, which fit in place of the pointer to an array on the heap;
    // the array is used only beyond that.
    class Values
    {
    public:
        Values() noexcept : mHeap(nullptr) {}
        Values(const Values& other);
        Values& operator=(const Values& other);
        ~Values()
        {
            if (OnHeap())
                delete[] mHeap;
        }

        std::size_t size() const { return mSize; }
        bool empty() const { return mSize == 0; }
        float* data() { return OnHeap() ? mHeap : mInPlace; }
        const float* data() const { return OnHeap() ? mHeap : mInPlace; }
        float& operator[](std::size_t i) { return data()[i]; }
        const float& operator[](std::size_t i) const { return data()[i]; }
        // Makes the point hold n values, new ones 0; never shrinks.
        void grow(std::size_t n);

    private:
        static constexpr std::uint32_t kInPlace = 2;
        bool OnHeap() const { return mCapacity > kInPlace; }

        union {
            float mInPlace[kInPlace];
            float* mHeap;
        };
        std::uint32_t mSize = 0;
        std::uint32_t mCapacity = kInPlace;
    };

    Values mValue;

private:
    float& Grow(unsigned int i);

    static int sOption;
};

std::ostream& operator<<(std::ostream& os, DataWrap& point);

// A point that also carries a payload, written after its values.
// The point does not own what a pointer payload points to.
template <class T>
class DataOutput : public DataWrap
{
public:
    DataOutput(T element) : mElement(element) {}
    DataOutput(const DataOutput& other) = default;
    ~DataOutput() override = default;

    using DataWrap::operator=;
    // Only the values are copied, also from another labelled point: the
    // target keeps its own payload.
    DataOutput& operator=(const DataOutput& other)
    {
        DataWrap::operator=(other);
        return *this;
    }

    void Report() override { DataWrap::Report(); }
    // The values as DataWrap writes them, then "Element: ", the payload and a
    // line end. A text payload comes from a file: its control bytes are
    // written as escapes, so that a report stays one line.
    std::ostream& Output(std::ostream& os) override
    {
        DataWrap::Output(os);
        os << "Element: ";
        WriteElement(os, mElement);
        os << std::endl;
        return os;
    }

    T mElement;

private:
    template <class U>
    static void WriteElement(std::ostream& os, const U& element) { os << element; }
    static void WriteElement(std::ostream& os, const char* element) { WriteEscaped(os, element); }
    static void WriteElement(std::ostream& os, char* element) { WriteEscaped(os, element); }
};

#endif
