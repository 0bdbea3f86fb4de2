// Text from pages (URLs, script messages, names) as it may appear in a log line.
#pragma once

#include <QString>

// `text` with control characters, line and paragraph separators and backslashes written as
// escapes ("\n", "\u2028", "\\"), so page-supplied text can neither start a forged log line nor
// hide the end of one; cut at `maximumLength` characters with "..." after it.
QString VTLWebLogEscaped(const QString& text, int maximumLength = 500);
