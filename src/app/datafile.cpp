#include "datafile.h"

#include "data/datawrap.h"
#include "plot/plotw.h"

#include <QColor>
#include <QPen>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>

int ColourComponent(int randValue)
{
    // Exact integer arithmetic: a float product could round up to 255.
    return int((long long)randValue * 255 / 2147483648LL);
}

namespace {

enum class Got { Record, End, BadNumber, LongLabel };

Got ReadRecord(std::ifstream& in, std::string& label, float& x, float& y)
{
    // The width bounds the label, so a file without whitespace cannot eat memory.
    in >> std::setw(kMaxLabelLength + 1) >> label;
    if (in.fail())
        return Got::End;
    if (label.size() > std::size_t(kMaxLabelLength))
        return Got::LongLabel;
    in >> x;
    if (!in.fail())
        in >> y;
    if (!in.fail())
        return Got::Record;
    // Running out of input before x or y drops the record silently; anything
    // else where a number is due is bad input.
    return in.eof() ? Got::End : Got::BadNumber;
}

void AddPoint(PlotW& plot, const std::string& label, float x, float y)
{
    char* copy = new char[label.size() + 1];
    std::memcpy(copy, label.c_str(), label.size() + 1);
    auto* point = new DataOutput<char*>(copy);
    (*point)[0] = x;
    (*point)[1] = y;
    plot.AddData(point, static_cast<unsigned int>(plot.CurrentSerie()));
}

} // namespace

long ReadDataFile(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err)
{
    in.clear();
    in.open(path);
    if (!in.is_open()) {
        in.clear();
        return 0;
    }
    std::string label;
    float x = 0, y = 0;
    long count = 0;
    Got got = ReadRecord(in, label, x, y);
    if (got == Got::Record) {
        const int r = ColourComponent(std::rand());
        const int g = ColourComponent(std::rand());
        const int b = ColourComponent(std::rand());
        QColor colour;
        colour.setRgb(r, g, b);
        plot.AddSerie(QPen(colour, 0, Qt::SolidLine));
        while (got == Got::Record) {
            AddPoint(plot, label, x, y);
            ++count;
            got = ReadRecord(in, label, x, y);
        }
    }
    if (got == Got::BadNumber)
        err << "vexilo: " << path << ": record " << count + 1
            << " has no number where x or y is due; the rest of the file is skipped" << std::endl;
    else if (got == Got::LongLabel)
        err << "vexilo: " << path << ": record " << count + 1 << " has a label longer than "
            << kMaxLabelLength << " characters; the rest of the file is skipped" << std::endl;
    in.close();
    in.clear();
    return count;
}
