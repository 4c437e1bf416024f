#include "textescape.h"

#include <cstring>

namespace {

inline bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

} // namespace

std::ostream& WriteEscaped(std::ostream& os, const char* text, std::size_t length)
{
    static const char hex[] = "0123456789abcdef";
    const char* run = text;
    const char* const end = text + length;
    for (const char* p = text; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!IsControl(c))
            continue;
        if (p != run)
            os.write(run, p - run);
        const char escape[4] = {'\\', 'x', hex[c >> 4], hex[c & 0xf]};
        os.write(escape, sizeof escape);
        run = p + 1;
    }
    if (end != run)
        os.write(run, end - run);
    return os;
}

std::ostream& WriteEscaped(std::ostream& os, const char* text)
{
    if (!text) {
        os.setstate(std::ios::badbit);
        return os;
    }
    return WriteEscaped(os, text, std::strlen(text));
}
