// The parts both readers share, and the reference reader.
#include "datafile.h"

#include "datafile_shared.h"

#include "data/datawrap.h"
#include "data/textescape.h"
#include "plot/plotw.h"

#include <QColor>
#include <QPen>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <string>

int ColourComponent(int randValue)
{
    // Exact integer arithmetic: a float product could round up to 255.
    return int((long long)randValue * 255 / 2147483648LL);
}

void AddSerieFor(PlotW& plot)
{
    const int r = ColourComponent(std::rand());
    const int g = ColourComponent(std::rand());
    const int b = ColourComponent(std::rand());
    QColor colour;
    colour.setRgb(r, g, b);
    plot.AddSerie(QPen(colour, 0, Qt::SolidLine));
}

void ReportStop(Got got, const char* path, long count, std::ostream& err)
{
    if (got != Got::BadNumber && got != Got::Overflow && got != Got::LongLabel
        && got != Got::OutOfMemory)
        return;
    // A file's name comes from a folder anyone may write to: shown as it is,
    // its control bytes could drive the terminal.
    err << "vexilo: ";
    WriteEscaped(err, path);
    err << ": record " << count + 1;
    if (got == Got::BadNumber)
        err << " has no number where x or y is due";
    else if (got == Got::Overflow)
        err << " has a number beyond the float range";
    else if (got == Got::LongLabel)
        err << " has a label longer than " << kMaxLabelLength << " characters";
    else
        err << ": out of memory";
    err << "; the rest of the file is skipped" << std::endl;
}

namespace {

// The reference reader: formatted stream extraction, one heap point and one
// heap label per record.

Num StreamNumber(std::ifstream& in, std::string& token, float& value)
{
    // Running out of input before the token drops the record silently.
    in >> std::ws;
    if (in.eof())
        return Num::End;
    in >> std::setw(kMaxNumberLength + 1) >> token;
    if (token.size() > std::size_t(kMaxNumberLength))
        return Num::Bad;
    return ParseNumber(token.data(), token.data() + token.size(), value);
}

Got StreamRecord(std::ifstream& in, std::string& label, std::string& token, float& x, float& y)
{
    // The width bounds the label, so a file without whitespace cannot eat memory.
    in >> std::setw(kMaxLabelLength + 1) >> label;
    if (in.fail())
        return Got::End;
    if (label.size() > std::size_t(kMaxLabelLength))
        return Got::LongLabel;
    Num num = StreamNumber(in, token, x);
    if (num == Num::Ok)
        num = StreamNumber(in, token, y);
    return num == Num::Ok ? Got::Record : GotFor(num);
}

void AddStreamPoint(PlotW& plot, const std::string& label, float x, float y)
{
    char* copy = new char[label.size() + 1];
    std::memcpy(copy, label.c_str(), label.size() + 1);
    auto* point = new DataOutput<char*>(copy);
    (*point)[0] = x;
    (*point)[1] = y;
    plot.AddData(point, static_cast<unsigned int>(plot.CurrentSerie()));
}

} // namespace

long ReadDataFileStream(std::ifstream& in, const char* path, PlotW& plot, std::ostream& err)
{
    return ReadWith(in, path, err, [&](long& count) {
        std::string label, token;
        float x = 0, y = 0;
        Got got = StreamRecord(in, label, token, x, y);
        if (got == Got::Record) {
            AddSerieFor(plot);
            while (got == Got::Record) {
                AddStreamPoint(plot, label, x, y);
                ++count;
                got = StreamRecord(in, label, token, x, y);
            }
        }
        return got;
    });
}
