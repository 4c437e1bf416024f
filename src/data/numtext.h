#ifndef VEXILO_NUMTEXT_H
#define VEXILO_NUMTEXT_H

#include <QString>

// Numbers as text always use '.' as the decimal point, whatever locale the
// application object switched the C library to.

// sprintf into buf (size n) with a printf format for one double, in the "C" locale.
int FormatNumberC(char* buf, unsigned long n, const char* format, double value);

// The number as "%g" writes it: six significant digits, '.' as the point.
QString GNumber(double value);

// Reads text wholly as one number as strtod does in the "C" locale: leading
// white space is allowed, nothing may follow. The value is narrowed to float.
bool ReadFloatC(const QString& text, float* value);

#endif
