// printf-style formatting that never depends on the process locale: stored numbers, CSS, SVG and
// path strings are written with "." as the decimal point and glibc's exact rounding, whatever
// LC_NUMERIC the user runs with.
#pragma once

#include <QString>

QString VTLStringWithCFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a decimal floating-point number (optional sign, digits, fraction, exponent) at `text`,
// locale-independently; answers the number of characters consumed (0 when there is no number).
int VTLScanCDouble(const char* text, double* value);
