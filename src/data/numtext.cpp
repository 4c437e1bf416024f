/*
 * Formats and reads numbers in the "C" locale whatever the process locale is: formatting swaps the
 * calling thread's locale around snprintf, reading passes the locale to strtod_l, and both share
 * one locale object.
 */
#include "numtext.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
}

int FormatNumberC(char* buf, unsigned long n, const char* format, double value)
{
    // uselocale switches only this thread, so other threads keep their locale meanwhile.
    const locale_t old = uselocale(CLocale());
    const int r = std::snprintf(buf, n, format, value);
    uselocale(old);
    return r;
}

QString GNumber(double value)
{
    char buf[64];
    FormatNumberC(buf, sizeof buf, "%g", value);
    return QString::fromLatin1(buf);
}

bool ReadFloatC(const QString& text, float* value)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return false;
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double d = strtod_l(begin, &end, CLocale());
    // Fails when no number was read, or when text follows it: "1.5x" stops at 'x'.
    if (end == begin || end != begin + bytes.size())
        return false;
    *value = float(d);
    return true;
}
