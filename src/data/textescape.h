#ifndef VEXILO_TEXTESCAPE_H
#define VEXILO_TEXTESCAPE_H

#include <cstddef>
#include <ostream>

// Writes text on os with every control byte (0x00 to 0x1f and 0x7f) as a
// visible escape "\xhh" with two lower-case hex digits, so that text from a
// file can neither break a line nor drive the terminal that shows it. Every
// other byte, UTF-8 included, is written as it is. Text without control
// bytes is written in one piece.
std::ostream& WriteEscaped(std::ostream& os, const char* text, std::size_t length);
// The same for a zero-terminated string. A null pointer writes nothing and
// sets badbit, as the stream's own insertion of a C string does.
std::ostream& WriteEscaped(std::ostream& os, const char* text);

#endif
