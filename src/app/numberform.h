#ifndef VEXILO_NUMBERFORM_H
#define VEXILO_NUMBERFORM_H

// The form of x and y in a data file, shared by both readers.

// What a token where x or y is due comes to: a number, no number, a number
// beyond the float range; End (for the readers) when no token is left.
enum class Num { Ok, Bad, Overflow, End };

// A whole token as a number: [+|-] digits [. [digits]] or [+|-] . digits,
// then an optional exponent (e|E)[+|-]digits; nothing else, not even "inf",
// "nan" or hexadecimal. Correctly rounded; a magnitude beyond the float range
// is Overflow, one below it gives zero (a denormal where one is nearest).
Num ParseNumber(const char* begin, const char* end, float& value);

#endif
