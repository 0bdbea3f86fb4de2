// Font lookup, traits and CSS font strings: translation between a VTLFont, the font keys of a
// text format's attribute dictionary and the CSS the web views render. Free functions without state
// except a small cache of WebKit family names; a null or wrong argument is nothing to do and gives
// a null/empty result. Trait queries go through the caching font manager.
#pragma once

#include "graphics/VTLFont.h"

#include <QString>
#include <QVariantMap>

class VTLDOMElement;

// Format attribute keys of the rich text, as they are stored.
namespace VTLFontFormatKeys {
inline const QString fontFace = QStringLiteral("fFontFace");
inline const QString fontSize = QStringLiteral("fFontSize");
inline const QString fontWeight = QStringLiteral("fFontWeight");
inline const QString fontStyle = QStringLiteral("fFontStyle");
} // namespace VTLFontFormatKeys

enum VTLFontStyle : int { VTLFontStyleNormal = 0, VTLFontStyleItalic = 1, VTLFontStyleOblique = 2 };
enum VTLFontStretch : int { VTLFontStretchNormal = 0, VTLFontStretchCondensed = 1, VTLFontStretchExpanded = 2 };

// Finding fonts.
VTLFont VTLFontFindFontForContentTextAttributesWithSize(const QVariantMap& attributes, double size);
VTLFont VTLFontFindFontForContentTextAttributes(const QVariantMap& attributes);
bool VTLFontWithTraitsAndAmbiguousNameIsAvailable(const QString& name, uint32_t traitMask);
QString VTLFontPostscriptNameForWebkitFontFamilyAndTraits(const QString& family, uint32_t traitMask);
// The PostScript name for computed CSS values ("font-family", "font-weight", "font-style"): bold
// only for "bold"/"bolder", italic for "italic"/"oblique"; quotes trimmed from the family.
QString VTLCSSPostscriptNameForComputedFont(const QString& fontFamily, const QString& fontWeight, const QString& fontStyle);
// The PostScript name of the font a DOM element is drawn with (its computed style); null for null.
QString VTLCSSPostscriptNameForDOMElement(const VTLDOMElement& element);
// The name to write as CSS font-family: the family for regular and italic faces the family lookup
// and the engine find again (VTLFontEngineFaces.h), the font's own name otherwise. Cached (100).
QString VTLFontWebkitFamilyNameForFont(const VTLFont& font);

// Traits and attribute dictionaries.
uint32_t VTLFontTraitMaskFromContentTextAttributes(const QVariantMap& attributes);
// Bold for "bold"/"bolder", italic for "italic"/"oblique" (what the lookup asks for).
uint32_t VTLFontContentTextFormatFontTraitsForAttributes(const QVariantMap& attributes);
QVariantMap VTLFontContentTextAttributesForFontNameAndTraits(const QString& name, uint32_t traitMask);
QVariantMap VTLFontContentTextAttributesForFont(const VTLFont& font);
VTLFont VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(const VTLFont& font, uint32_t wanted, uint32_t mask);
VTLFont VTLFontDeriveFontByEnforcingBoldAndItalicTraits(const VTLFont& font, uint32_t wanted);
// "Palatino (Bold, Italic)".
QString VTLFontHumanReadableNameForNameAndTraits(const QString& name, uint32_t traitMask);
// From symbolic traits (bit 0 italic, 0x20 expanded, 0x40 condensed).
int VTLFontAppleToVTLFontStyle(uint32_t symbolicTraits);
int VTLFontAppleToVTLFontStretch(uint32_t symbolicTraits);
double VTLFontSuggestedLineHeightForFont(const VTLFont& font, const VTLFont& referenceFont, double factor);

// CSS declarations: "font-family:'%@';font-size:%.2fpx;" (or "%.10f%%" relative to a base size
// above epsilon), then font-weight bold/normal and font-style italic/normal. Empty for a null font.
QString VTLFontCSSStyleStringForFont(const VTLFont& font);
QString VTLFontCSSStyleStringForFontWithPostscriptName(const VTLFont& font);
// The face alone (family, weight, style; no size): by its PostScript name, as the export's font
// sheet names it, or by the family the engine draws it with.
QString VTLFontCSSFaceStringForFont(const VTLFont& font, bool postscriptName);
QString VTLFontCSSStyleStringForFontRelative(const VTLFont& font, double baseSize);
QString VTLFontCSSStyleStringForFontWithPostscriptNameRelative(const VTLFont& font, double baseSize);
