#include "textescape.h"

#include <QChar>

#include <cstring>

namespace {

using Byte = unsigned char;

inline bool IsPrintableAscii(Byte c)
{
    return Byte(c - 0x20) < 0x5f;
}

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at p, or
// 0 when none does: p holds a continuation byte or a byte that never occurs
// in UTF-8, or the sequence is cut short, overlong, a surrogate or beyond
// U+10FFFF. The range of the second byte rules out the last three.
std::size_t SequenceLength(const Byte* p, const Byte* end)
{
    const Byte lead = p[0];
    std::size_t length;
    Byte low = 0x80;
    Byte high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (std::size_t(end - p) < length || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

// Whether the code point of a well-formed sequence is one that Unicode does
// not class as printable (a control, a format character such as the
// bidirectional marks, embeddings and isolates, the zero-width characters,
// the BOM and the tag characters, a private-use or unassigned code point or
// a noncharacter), or the line or paragraph separator. Such a code point
// either drives the terminal, reorders or hides what stands around it, or
// shows as nothing, so that a line would not read as it displays. The
// classes come from the toolkit's Unicode tables.
bool IsHiddenCodePoint(const Byte* p, std::size_t length)
{
    char32_t c;
    if (length == 2)
        c = char32_t(p[0] & 0x1f) << 6 | char32_t(p[1] & 0x3f);
    else if (length == 3)
        c = char32_t(p[0] & 0x0f) << 12 | char32_t(p[1] & 0x3f) << 6 | char32_t(p[2] & 0x3f);
    else
        c = char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3f) << 12
            | char32_t(p[2] & 0x3f) << 6 | char32_t(p[3] & 0x3f);
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

std::ostream& WriteEscaped(std::ostream& os, const char* text, std::size_t length)
{
    static const char hex[] = "0123456789abcdef";
    const Byte* p = reinterpret_cast<const Byte*>(text);
    const Byte* const end = p + length;
    const Byte* run = p;
    while (p != end) {
        // Labels and file names are mostly plain ASCII: one compare a byte.
        if (IsPrintableAscii(*p)) {
            ++p;
            continue;
        }
        std::size_t escaped = 1;
        if (*p >= 0x80) {
            const std::size_t sequence = SequenceLength(p, end);
            if (sequence != 0 && !IsHiddenCodePoint(p, sequence)) {
                p += sequence;
                continue;
            }
            if (sequence != 0)
                escaped = sequence;
        }
        if (p != run)
            os.write(reinterpret_cast<const char*>(run), p - run);
        for (const Byte* const stop = p + escaped; p != stop; ++p) {
            const char escape[4] = {'\\', 'x', hex[*p >> 4], hex[*p & 0xf]};
            os.write(escape, sizeof escape);
        }
        run = p;
    }
    if (end != run)
        os.write(reinterpret_cast<const char*>(run), end - run);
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
