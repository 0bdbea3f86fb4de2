// The rules the editor and the release spitters share (VTLContentTextHTMLSpitter.h): the font rule
// with its two ways of naming the face, alignment, colour, hyphenation, decoration and links, and
// the helpers that turn stored values into CSS. Each function returns a rule for the rule table.
#pragma once

#include "text/VTLContentTextHTMLSpitter.h"

enum class VTLContentTextHTMLFontNaming {
    WebkitFamily,    // our web views: the family the engine finds the face by
    PostScriptName,  // exported issues: the face's PostScript name
};

VTLContentTextHTMLPlayoutRule VTLContentTextHTMLFontRule(VTLContentTextHTMLFontNaming naming);
// First tag "text-align:...;" unless the value is missing or "inherit".
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLAlignmentRule();
// Span "color:...;" with the colour's CSS form; values that are no colour write nothing.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLColorRule();
// Span "-webkit-hyphens:auto;" or "...:none;".
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLHyphenationRule();
// "<u>" for "underline", `lineThroughTag` ("strike", "s") for "line-through".
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLDecorationRule(const QString& lineThroughTag);
// "<span class="extLink" href="...">" ... "</span>" for a target the link allow-list takes
// (web/VTLWebLinkTarget.h). A refused stored target: in the editor a plain span that keeps it in
// "data-vantolo-refused-link" (so editing the paragraph keeps the stored value), in release
// nothing (one warning).
inline constexpr const char* kVTLContentTextRefusedLinkAttribute = "data-vantolo-refused-link";
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLLinkRule(bool release);
// A rule writing the first-tag declaration `format` ("line-height:%1px;") with the value's whole
// pixels; `onlyFromStart`: only when the run starts at or after the text position.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLPixelDeclarationRule(const QString& format, bool onlyFromStart = false);

// A stored number as whole pixels (negative and non-numbers give 0).
quint64 VTLContentTextHTMLWholePixels(const QVariant& value);
// "%.10f", locale-independent.
QString VTLContentTextHTMLFixed10(double value);
// The rule table of keys in `startOrder` (the end order is its reverse).
VTLContentTextHTMLRulesDictionary VTLContentTextHTMLMakeRulesDictionary(
    const QStringList& startOrder, const QHash<QString, VTLContentTextHTMLPlayoutRule>& rules);
