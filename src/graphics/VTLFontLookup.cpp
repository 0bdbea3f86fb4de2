/*
 * Translates between fonts, stored text attributes, CSS declarations and PostScript names. Lookups
 * by family pass a trait mask and a weight to the font manager and combine that with an exact name
 * lookup, in an order that differs by function. In the other direction, one helper writes the CSS
 * strings, naming either the real family or the face's PostScript name. That choice is cached per
 * font name, under a lock.
 */
#include "graphics/VTLFontLookup.h"

#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontEngineFaces.h"
#include "graphics/VTLFontManager.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMObject.h"

#include <QCache>
#include <cmath>
#include <limits>
#include <mutex>

using namespace VTLFontFormatKeys;

namespace {

bool isBoldWeight(const QString& weight)
{
    return weight == QLatin1String("bold") || weight == QLatin1String("bolder");
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// baseSize < 0: no size.
QString cssString(const VTLFont& font, const QString& family, double baseSize)
{
    if (!font)
        return {};
    // The name comes from a stored value (a box's PostScript name): escaped as CSS string content.
    QString css = QStringLiteral("font-family:'") + VTLCSSStringContentEscaped(family) + QStringLiteral("';");
    // A base gives a percentage, zero gives pixels: a size of 18 over a base of 12 is written as
    // 150.0000000000%, and with base 0 as 18.00px.
    if (baseSize > std::numeric_limits<double>::epsilon())
        css += QStringLiteral("font-size:") + number(font.pointSize() / baseSize * 100.0, 10) + QStringLiteral("%;");
    else if (baseSize >= 0)
        css += QStringLiteral("font-size:") + number(font.pointSize(), 2) + QStringLiteral("px;");
    // Weight and style are written even with a PostScript name, in line with the @font-face rules,
    // which declare each face with its own.
    const uint32_t traits = VTLFontManager::sharedCachedFontManager().traitsOfFont(font);
    css += (traits & kVTLBoldFontMask) ? QStringLiteral("font-weight:bold;") : QStringLiteral("font-weight:normal;");
    css += (traits & kVTLItalicFontMask) ? QStringLiteral("font-style:italic;") : QStringLiteral("font-style:normal;");
    return css;
}

// Reads need the lock as well, since QCache::object changes the order in which entries are
// evicted. Each entry costs 1, so 100 names fit.
struct FamilyNameCache
{
    std::mutex lock;
    QCache<QString, QString> cache{100};
};

FamilyNameCache& familyNameCache()
{
    static FamilyNameCache cache;
    return cache;
}

} // namespace

uint32_t VTLFontContentTextFormatFontTraitsForAttributes(const QVariantMap& attributes)
{
    uint32_t traits = 0;
    if (isBoldWeight(attributes.value(fontWeight).toString()))
        traits |= kVTLBoldFontMask;
    const QString style = attributes.value(fontStyle).toString();
    if (style == QLatin1String("italic") || style == QLatin1String("oblique"))
        traits |= kVTLItalicFontMask;
    return traits;
}

VTLFont VTLFontFindFontForContentTextAttributesWithSize(const QVariantMap& attributes, double size)
{
    const QString face = attributes.value(fontFace).toString();
    if (face.isEmpty())
        return {};
    const uint32_t traits = VTLFontContentTextFormatFontTraitsForAttributes(attributes);
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    VTLFont font = manager.fontWithFamily(face, traits, (traits & kVTLBoldFontMask) ? 9 : 5, size);
    if (!font)
        font = VTLFont::fontWithName(face, size);
    if (!font)
        return {};
    // A family match is accepted for a font of the collection; otherwise the name must be the
    // found font's own. If neither holds, the exact name decides and the traits no longer count,
    // so the result may be null.
    if (VTLFontIsFontInAppFontCollection(font) && font.familyName() == face)
        return font;
    if (font.fontName() == face)
        return font;
    return VTLFont::fontWithName(face, size);
}

VTLFont VTLFontFindFontForContentTextAttributes(const QVariantMap& attributes)
{
    return VTLFontFindFontForContentTextAttributesWithSize(attributes, attributes.value(fontSize).toDouble());
}

bool VTLFontWithTraitsAndAmbiguousNameIsAvailable(const QString& name, uint32_t traitMask)
{
    if (name.isEmpty())
        return false;
    if (VTLFont::fontWithName(name, 12))
        return true;
    VTLFontManaging& manager = VTLFontManager::sharedCachedFontManager();
    const VTLFont font = manager.fontWithFamily(name, traitMask, 5, 12);
    // The face found may lack some traits, so all requested bits are checked: when bold and italic
    // are asked for, a face that is only bold fails. A zero mask accepts whatever face was found.
    return font && (traitMask & manager.traitsOfFont(font)) == traitMask;
}

QString VTLFontPostscriptNameForWebkitFontFamilyAndTraits(const QString& family, uint32_t traitMask)
{
    // The engine draws a family's face with the declared weight and style, even where the family
    // is also the full name of its regular face ("Liberation Sans"); an exact name counts only for
    // names that are no such family (faces written by their PostScript name).
    if (traitMask != 0) {
        const VTLFont face = VTLFontManager::sharedFontManager().fontWithFamily(family, traitMask, 5, 12);
        if (face)
            return face.fontName();
    }
    if (const VTLFont exact = VTLFont::fontWithName(family, 12))
        return exact.fontName();
    // Without traits this is the first family lookup, for names that are no face's own name.
    const VTLFont font = VTLFontManager::sharedFontManager().fontWithFamily(family, traitMask, 5, 12);
    return font ? font.fontName() : QString();
}

QString VTLCSSPostscriptNameForComputedFont(const QString& fontFamily, const QString& fontWeightValue,
                                            const QString& fontStyleValue)
{
    uint32_t mask = isBoldWeight(fontWeightValue) ? kVTLBoldFontMask : 0;
    if (fontStyleValue == QLatin1String("italic") || fontStyleValue == QLatin1String("oblique"))
        mask |= kVTLItalicFontMask;
    QString family = fontFamily;
    // Computed styles put quotes around some family names, and the lookup needs the bare name.
    while (!family.isEmpty() && (family.front() == QLatin1Char('"') || family.front() == QLatin1Char('\'')))
        family.remove(0, 1);
    while (!family.isEmpty() && (family.back() == QLatin1Char('"') || family.back() == QLatin1Char('\'')))
        family.chop(1);
    return VTLFontPostscriptNameForWebkitFontFamilyAndTraits(family, mask);
}

QString VTLCSSPostscriptNameForDOMElement(const VTLDOMElement& element)
{
    if (element.isNull())
        return {};
    return VTLCSSPostscriptNameForComputedFont(element.computedStyleProperty(QStringLiteral("font-family")),
                                               element.computedStyleProperty(QStringLiteral("font-weight")),
                                               element.computedStyleProperty(QStringLiteral("font-style")));
}

QString VTLFontWebkitFamilyNameForFont(const VTLFont& font)
{
    if (!font)
        return {};
    FamilyNameCache& cache = familyNameCache();
    {
        std::lock_guard guard(cache.lock);
        // The cache owns the string and another thread's insert could evict it, so it is copied
        // while the lock is held.
        if (const QString* hit = cache.cache.object(font.fontName()))
            return *hit;
    }
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    const uint32_t traits = manager.traitsOfFont(font);
    const int weight = manager.weightOfFont(font);
    // Asks whether family, traits and a coarse weight lead back to this very face. A weight of 6
    // is looked up as 5, so if the family answers with its regular face, the names differ and the
    // PostScript name is used.
    const VTLFont face = manager.fontWithFamily(font.familyName(), traits, weight > 7 ? 9 : 5, font.pointSize());
    // A face whose family the engine does not find is drawn from its file, named by PostScript name.
    const bool byFamily = face && face.fontName() == font.fontName() && (traits == 0 || traits == kVTLItalicFontMask)
                          && VTLFontEngineFindsFamily(*font.face());
    // Bold faces go by PostScript name even when the lookup finds them, because only plain and
    // italic traits qualify.
    const QString result = byFamily ? font.familyName() : font.fontName();
    // The lock is not held during the lookups above, so two threads may work out the same name;
    // the later insert replaces the earlier. The cache takes ownership of the pointer.
    std::lock_guard guard(cache.lock);
    cache.cache.insert(font.fontName(), new QString(result));
    return result;
}

// States both halves of each trait: non-empty attributes set one bit of each pair, so bold with no
// style gives bold and unitalic. Empty attributes give 0, which demands nothing.
uint32_t VTLFontTraitMaskFromContentTextAttributes(const QVariantMap& attributes)
{
    if (attributes.isEmpty())
        return 0;
    uint32_t mask = isBoldWeight(attributes.value(fontWeight).toString()) ? kVTLBoldFontMask : kVTLUnboldFontMask;
    mask |= attributes.value(fontStyle).toString() == QLatin1String("italic") ? kVTLItalicFontMask : kVTLUnitalicFontMask;
    return mask;
}

QVariantMap VTLFontContentTextAttributesForFontNameAndTraits(const QString& name, uint32_t traitMask)
{
    if (name.isNull())
        return {};
    return {{fontFace, name},
            {fontWeight, (traitMask & kVTLBoldFontMask) ? QStringLiteral("bold") : QStringLiteral("normal")},
            {fontStyle, (traitMask & kVTLItalicFontMask) ? QStringLiteral("italic") : QStringLiteral("normal")}};
}

QVariantMap VTLFontContentTextAttributesForFont(const VTLFont& font)
{
    if (!font)
        return {};
    const uint32_t traits = VTLFontManager::sharedCachedFontManager().traitsOfFont(font);
    return {{fontStyle, (traits & kVTLItalicFontMask) ? QStringLiteral("italic") : QStringLiteral("normal")},
            {fontWeight, (traits & kVTLBoldFontMask) ? QStringLiteral("bold") : QStringLiteral("normal")}};
}

// Bits in mask choose which traits are touched, bits in wanted say whether each is added or
// removed. With wanted bold and mask bold plus italic, bold is added and italic removed; with mask
// bold alone, italic is not converted. Once a conversion gives no font, the rest are skipped and
// the null font is returned.
VTLFont VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(const VTLFont& font, uint32_t wanted, uint32_t mask)
{
    VTLFontManaging& manager = VTLFontManager::sharedCachedFontManager();
    VTLFont result = font;
    for (const uint32_t trait : {kVTLBoldFontMask, kVTLItalicFontMask}) {
        if (!(mask & trait) || !result)
            continue;
        result = (wanted & trait) ? manager.convertFontToHaveTrait(result, trait)
                                  : manager.convertFontToNotHaveTrait(result, trait);
    }
    return result;
}

VTLFont VTLFontDeriveFontByEnforcingBoldAndItalicTraits(const VTLFont& font, uint32_t wanted)
{
    return VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(font, wanted, kVTLBoldFontMask | kVTLItalicFontMask);
}

// Foo with both traits gives Foo (Bold, Italic); with neither, Foo unchanged.
QString VTLFontHumanReadableNameForNameAndTraits(const QString& name, uint32_t traitMask)
{
    const bool bold = traitMask & kVTLBoldFontMask, italic = traitMask & kVTLItalicFontMask;
    if (!bold && !italic)
        return name;
    QString result = name + QStringLiteral(" (");
    if (bold)
        result += QStringLiteral("Bold");
    if (bold && italic)
        result += QStringLiteral(", ");
    if (italic)
        result += QStringLiteral("Italic");
    return result + QLatin1Char(')');
}

int VTLFontAppleToVTLFontStyle(uint32_t symbolicTraits)
{
    return (symbolicTraits & 0x1) ? VTLFontStyleItalic : VTLFontStyleNormal;
}

int VTLFontAppleToVTLFontStretch(uint32_t symbolicTraits)
{
    // Tested first, so it wins when both bits are set.
    if (symbolicTraits & 0x20)
        return VTLFontStretchExpanded;
    if (symbolicTraits & 0x40)
        return VTLFontStretchCondensed;
    return VTLFontStretchNormal;
}

double VTLFontSuggestedLineHeightForFont(const VTLFont& font, const VTLFont& referenceFont, double factor)
{
    // The factor acts as the line height at the reference size: 24 against a reference of 12 with
    // factor 18 gives 36. The size check prevents a division by zero.
    if (referenceFont && factor > std::numeric_limits<double>::epsilon() && referenceFont.pointSize() > 0)
        return std::floor(font.pointSize() * factor / referenceFont.pointSize());
    // Without a usable reference, a size of 12 gives 14.4, rounded down to 14.
    return std::floor(font.pointSize() * 1.2);
}

QString VTLFontCSSStyleStringForFont(const VTLFont& font)
{
    return cssString(font, VTLFontWebkitFamilyNameForFont(font), 0);
}

QString VTLFontCSSStyleStringForFontWithPostscriptName(const VTLFont& font)
{
    return cssString(font, font.fontName(), 0);
}

// The base of -1 leaves the size out, so the declaration serves text of any size.
QString VTLFontCSSFaceStringForFont(const VTLFont& font, bool postscriptName)
{
    return cssString(font, postscriptName ? font.fontName() : VTLFontWebkitFamilyNameForFont(font), -1);
}

QString VTLFontCSSStyleStringForFontRelative(const VTLFont& font, double baseSize)
{
    return cssString(font, VTLFontWebkitFamilyNameForFont(font), baseSize);
}

QString VTLFontCSSStyleStringForFontWithPostscriptNameRelative(const VTLFont& font, double baseSize)
{
    return cssString(font, font.fontName(), baseSize);
}
