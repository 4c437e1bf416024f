#ifndef VEXILO_TEXTESCAPE_H
#define VEXILO_TEXTESCAPE_H

#include <cstddef>
#include <ostream>

// Writes text on os so that text from a file can neither break a line, nor
// drive the terminal that shows it, nor make a line display other than it
// reads. Each of these bytes is written as a visible escape "\xhh" with two
// lower-case hex digits:
// - the control bytes 0x00 to 0x1f and 0x7f;
// - every byte that is not part of valid UTF-8 (a stray continuation byte, a
//   sequence cut short, an overlong form, a surrogate, a value above
//   U+10FFFF, a byte that never occurs in UTF-8), so raw C1 controls such as
//   0x9b too;
// - each byte of the UTF-8 form of every code point that Unicode does not
//   class as printable, by the general categories of the toolkit's Unicode
//   tables (QChar::category): controls (Cc, so the C1 controls U+0080 to
//   U+009F), format characters (Cf: the bidirectional marks U+200E, U+200F
//   and U+061C, embeddings, overrides and isolates, zero-width characters,
//   the BOM U+FEFF, the tag characters, U+FFF9 to U+FFFB and more),
//   private-use code points (Co), and unassigned code points and
//   noncharacters (Cn); and the line and paragraph separators U+2028 and
//   U+2029 (Zl, Zp).
// Every other byte is written as it is: printable ASCII and the rest of
// valid UTF-8 text (letters, marks, numbers, punctuation, symbols and
// spaces) come out unchanged. Text with nothing to escape is written in one
// piece.
std::ostream& WriteEscaped(std::ostream& os, const char* text, std::size_t length);
// The same for a zero-terminated string. A null pointer writes nothing and
// sets badbit, as the stream's own insertion of a C string does.
std::ostream& WriteEscaped(std::ostream& os, const char* text);

#endif
