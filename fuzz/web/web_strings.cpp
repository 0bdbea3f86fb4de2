// The web layer's string functions that take text from pages, pastes and project files: log
// escaping, style element escaping, link targets, CSS declarations and escapes, HTML snippets and
// paste cleaning. None of them may let a "</style" or a line break through.
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLHTMLPasteCleaning.h"
#include "web/VTLWebLinkTarget.h"
#include "web/VTLWebLogEscaped.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const int limit = size > 0 ? int(data[0]) : 0;
    const QString logged = VTLWebLogEscaped(text, limit);
    if (logged.contains(QLatin1Char('\n')) || logged.contains(QLatin1Char('\r')) || logged.size() > limit * 10 + 3)
        std::abort();
    for (int i = 0; i < logged.size(); ++i) {
        // Never half a surrogate pair.
        if (logged.at(i).isHighSurrogate() && !(i + 1 < logged.size() && logged.at(i + 1).isLowSurrogate()))
            std::abort();
        if (logged.at(i).isLowSurrogate() && !(i > 0 && logged.at(i - 1).isHighSurrogate()))
            std::abort();
    }
    if (VTLCSSTextEscapedForStyleElement(text).contains(QLatin1Char('<')))
        std::abort();
    (void)VTLLinkTargetIsAllowed(text);
    (void)VTLLinkTargetForOutput(text, "fuzz");
    (void)VTLCSSDeclarationsFromText(text);
    (void)VTLCSSQuotedString(text);
    (void)VTLCSSStringContentEscaped(text);
    (void)VTLCSSColorValueOrEmpty(text);
    (void)VTLCSSIdentifierEscaped(text);
    (void)VTLCSSURLValue(text);
    (void)VTLCSSParsePixelValue(text);
    (void)VTLHTMLEscapedString(text);
    (void)VTLDOMIdentifierByExtractingFromHTMLString(text);
    (void)VTLDOMAttributeNameByExtractingFromString(text);
    (void)VTLDOMAttributeValueByExtractingFromString(text);
    (void)VTLDOMAppendStringInsideFirstNodeHTMLString(text, QStringLiteral("x"));
    QString trimmed = text;
    VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(&trimmed, QStringLiteral("p"));
    (void)VTLHTMLPasteCleanedMarkup(text);
    (void)VTLHTMLPasteText(text);
    return 0;
}
