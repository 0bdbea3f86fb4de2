// Text from pages (URLs, script messages, names) as it may appear in a log line.
#pragma once

#include <QString>

// `text` with control characters, line and paragraph separators and backslashes written as
// escapes ("\n", "\u2028", "\\"), so page-supplied text can neither start a forged log line nor
// hide the end of one; half surrogate pairs as "\udXXX" and invisible characters beyond the
// basic plane as "\u{e0001}"; cut at `maximumLength` UTF-16 code units (never inside a pair) with
// "..." after it.
QString VTLWebLogEscaped(const QString& text, int maximumLength = 500);
