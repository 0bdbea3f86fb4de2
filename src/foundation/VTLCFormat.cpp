/*
 * Prints and reads numbers under the rules of the "C" locale by switching the calling thread alone
 * to it while the C library does the work, so the process locale stays as it is.
 */
#include "foundation/VTLCFormat.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace {

locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches this thread to the C locale for its lifetime.
struct CLocaleScope
{
    locale_t previous;
    CLocaleScope() : previous(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous); }
};

} // namespace

QString VTLStringWithCFormat(const char* format, ...)
{
    CLocaleScope scope;
    char stackBuffer[256];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    va_end(args);
    if (needed < 0)
        return QString();
    // vsnprintf answers the length without the terminating null, so 255 bytes still fit the stack
    // buffer, while 256 take the heap path with a buffer of 257.
    if (needed < static_cast<int>(sizeof stackBuffer))
        return QString::fromUtf8(stackBuffer, needed);
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    // The first pass used up args, so it must be started again.
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return QString::fromUtf8(buffer.data(), needed);
}

int VTLScanCDouble(const char* text, double* value)
{
    if (!text)
        return 0;
    // strtod also accepts hexadecimal, "inf" and "nan": only plain decimal numbers count here.
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    // Needs a digit, or a full stop followed by one: ".5" passes, while "-" and "." answer 0.
    if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')))
        return 0;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // "0x..." reads as the number 0 followed by other text.
        if (value)
            *value = 0.0;
        // The sign counts too: "-0x1F" answers 2.
        return static_cast<int>(p - text) + 1;
    }
    CLocaleScope scope;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text)
        return 0;
    if (value)
        *value = v;
    return static_cast<int>(end - text);
}
