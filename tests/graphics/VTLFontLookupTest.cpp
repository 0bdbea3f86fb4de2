/*
 * Checks the translation between fonts and their descriptions: CSS strings, content text
 * attributes, trait masks, readable names and dictionaries. Fonts are fetched by PostScript name,
 * passed through a lookup function and compared by the resulting face name or text. The tests
 * depend on the installed Liberation and DejaVu families, whose missing or existing faces decide
 * several expectations. Names that match nothing must give a null font, a null string or false,
 * not a substitute.
 */
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"

#include <gtest/gtest.h>

using namespace VTLFontFormatKeys;

namespace {

// Gives a null font when no installed face has this PostScript name.
VTLFont named(const char* name, double size = 12) { return VTLFont::fontWithName(QString::fromLatin1(name), size); }

} // namespace

TEST(VTLFontLookup, CSSStringsWithMetricCompatibleSubstitute)
{
    // Liberation Sans stands in for Helvetica with the same metrics.
    const VTLFont regular = named("LiberationSans");
    ASSERT_TRUE(regular);
    EXPECT_EQ(VTLFontCSSStyleStringForFont(regular),
              "font-family:'Liberation Sans';font-size:12.00px;font-weight:normal;font-style:normal;");
    // The relative size is the font size over the base: 12 / 16 = 75 %, written with ten decimals.
    EXPECT_EQ(regular.cssStyleStringWithRelativeSizeBasedOnSize(16),
              "font-family:'Liberation Sans';font-size:75.0000000000%;font-weight:normal;font-style:normal;");
    // A base size of 0 cannot be divided by, so the absolute pixel form is written instead.
    EXPECT_EQ(regular.cssStyleStringWithRelativeSizeBasedOnSize(0), regular.cssStyleString());
    EXPECT_EQ(regular.cssStyleStringWithPostscriptName(),
              "font-family:'LiberationSans';font-size:12.00px;font-weight:normal;font-style:normal;");
    // A bold face is named by its PostScript name and still carries font-weight:bold, while an
    // italic face below keeps the family name and relies on font-style.
    EXPECT_EQ(named("LiberationSans-Bold", 9.5).cssStyleString(),
              "font-family:'LiberationSans-Bold';font-size:9.50px;font-weight:bold;font-style:normal;");
    EXPECT_EQ(named("LiberationSans-Italic").cssStyleString(),
              "font-family:'Liberation Sans';font-size:12.00px;font-weight:normal;font-style:italic;");
    // Any trait other than italic (here fixed pitch) writes the face by its own name.
    EXPECT_EQ(VTLFontWebkitFamilyNameForFont(named("DejaVuSansMono")), "DejaVuSansMono");
    EXPECT_TRUE(VTLFontCSSStyleStringForFont(VTLFont()).isNull());
}

TEST(VTLFontLookup, FindFontForAttributes)
{
    struct Case
    {
        QVariantMap attributes;
        const char* expected;  // null: no font
    };
    // An exact face name wins over the attributes: "LiberationSerif-Italic" stays italic though no
    // style is given. Without a font face there is nothing to look up, so a weight alone finds no
    // font.
    const QList<Case> cases = {
        {{{fontFace, "LiberationSans-Bold"}, {fontWeight, "bold"}, {fontSize, 14}}, "LiberationSans-Bold"},
        {{{fontFace, "LiberationSerif-Italic"}, {fontWeight, "normal"}}, "LiberationSerif-Italic"},
        // A family that is not in the application collection resolves to the face named so.
        {{{fontFace, "Liberation Sans"}, {fontWeight, "bold"}}, "LiberationSans"},
        {{{fontFace, "No Such Family"}, {fontWeight, "bold"}}, nullptr},
        {{{fontWeight, "bold"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes.value(fontFace).toString().toStdString());
        const VTLFont font = VTLFontFindFontForContentTextAttributes(c.attributes);
        // A null font has an empty name, so this comparison also covers the rows that expect no
        // font.
        EXPECT_EQ(font.fontName(), c.expected ? QString(c.expected) : QString());
        if (font)
            EXPECT_EQ(font.pointSize(), c.attributes.value(fontSize).toDouble());
    }
}

TEST(VTLFontLookup, TraitMasksAndAttributeDictionaries)
{
    // The mask states both sides, bold or unbold and italic or unitalic, while lookupTraits holds
    // just the traits a face must have.
    struct Case
    {
        const char* weight;
        const char* style;
        uint32_t mask;
        uint32_t lookupTraits;
    };
    // The two functions read "oblique" differently: the mask counts it as unitalic, the lookup
    // traits as italic. The weight "600" is bold for neither of them.
    const Case cases[] = {
        {"bold", "italic", kVTLBoldFontMask | kVTLItalicFontMask, kVTLBoldFontMask | kVTLItalicFontMask},
        {"bolder", "normal", kVTLBoldFontMask | kVTLUnitalicFontMask, kVTLBoldFontMask},
        {"600", "oblique", kVTLUnboldFontMask | kVTLUnitalicFontMask, kVTLItalicFontMask},
        {"normal", "normal", kVTLUnboldFontMask | kVTLUnitalicFontMask, 0},
    };
    for (const Case& c : cases) {
        const QVariantMap attributes{{fontWeight, c.weight}, {fontStyle, c.style}};
        EXPECT_EQ(VTLFontTraitMaskFromContentTextAttributes(attributes), c.mask) << c.weight << " " << c.style;
        EXPECT_EQ(VTLFontContentTextFormatFontTraitsForAttributes(attributes), c.lookupTraits);
    }
    // Missing attributes set no bits at all, which differs from "normal", where the unbold and
    // unitalic bits are set.
    EXPECT_EQ(VTLFontTraitMaskFromContentTextAttributes({}), 0u);

    // Traits 3 is bold (2) plus italic (1).
    EXPECT_EQ(VTLFontContentTextAttributesForFontNameAndTraits("Palatino", 3),
              (QVariantMap{{fontFace, "Palatino"}, {fontWeight, "bold"}, {fontStyle, "italic"}}));
    // Without a name the result is empty, even though traits were given.
    EXPECT_TRUE(VTLFontContentTextAttributesForFontNameAndTraits(QString(), 3).isEmpty());
    // The attributes taken from a font hold its weight and style but not its face name.
    EXPECT_EQ(VTLFontContentTextAttributesForFont(named("DejaVuSans-BoldOblique")),
              (QVariantMap{{fontWeight, "bold"}, {fontStyle, "italic"}}));

    EXPECT_EQ(VTLFontHumanReadableNameForNameAndTraits("Palatino", 3), "Palatino (Bold, Italic)");
    EXPECT_EQ(VTLFontHumanReadableNameForNameAndTraits("Palatino", 1), "Palatino (Italic)");
    EXPECT_EQ(VTLFontHumanReadableNameForNameAndTraits("Palatino", 2), "Palatino (Bold)");
    // 0x1000004 has neither of the two low bits set, so no suffix is added for the other traits.
    EXPECT_EQ(VTLFontHumanReadableNameForNameAndTraits("Palatino", 0x1000004), "Palatino");
}

TEST(VTLFontLookup, AvailabilityAndReadingFontsBack)
{
    EXPECT_TRUE(VTLFontWithTraitsAndAmbiguousNameIsAvailable("DejaVuSans", 3));  // exact names ignore traits
    EXPECT_TRUE(VTLFontWithTraitsAndAmbiguousNameIsAvailable("DejaVu Serif", kVTLBoldFontMask | kVTLItalicFontMask));
    // The family exists but has no bold face, so the requested traits make it unavailable.
    EXPECT_FALSE(VTLFontWithTraitsAndAmbiguousNameIsAvailable("DejaVu Math TeX Gyre", kVTLBoldFontMask));
    EXPECT_FALSE(VTLFontWithTraitsAndAmbiguousNameIsAvailable("No Such Family", 0));
    EXPECT_FALSE(VTLFontWithTraitsAndAmbiguousNameIsAvailable(QString(), 0));

    // The quotes around the computed family are removed, and an exact PostScript name is returned
    // as it is.
    EXPECT_EQ(VTLCSSPostscriptNameForComputedFont("'LiberationSerif-Bold'", "bold", "normal"), "LiberationSerif-Bold");
    // A family that is also its regular face's full name gives the face the engine draws.
    EXPECT_EQ(VTLCSSPostscriptNameForComputedFont("\"DejaVu Serif Condensed\"", "bold", "italic"),
              "DejaVuSerifCondensed-BoldItalic");
    EXPECT_EQ(VTLCSSPostscriptNameForComputedFont("'Liberation Sans'", "normal", "italic"), "LiberationSans-Italic");
    EXPECT_EQ(VTLCSSPostscriptNameForComputedFont("'Liberation Sans'", "normal", "normal"), "LiberationSans");
    // An unknown family gives a null name, not that of a fallback face.
    EXPECT_TRUE(VTLCSSPostscriptNameForComputedFont("'Nowhere'", "700", "normal").isNull());
}

TEST(VTLFontLookup, DerivingTraitsDictionariesAndLineHeights)
{
    const VTLFont regular = named("LiberationSans", 10);
    EXPECT_EQ(VTLFontDeriveFontByEnforcingBoldAndItalicTraits(regular, 3).fontName(), "LiberationSans-BoldItalic");
    // Without a mask both traits are enforced, so 0 removes bold as well as italic.
    EXPECT_EQ(VTLFontDeriveFontByEnforcingBoldAndItalicTraits(named("LiberationSans-BoldItalic"), 0).fontName(),
              "LiberationSans");
    // Only the traits in the mask change.
    EXPECT_EQ(VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(named("LiberationSans-Italic"), 2, 2).fontName(),
              "LiberationSans-BoldItalic");

    const VTLFont roundTrip = VTLFont::fontWithDictionaryRepresentation(named("DejaVuSerif", 17).dictionaryRepresentation());
    EXPECT_EQ(roundTrip.fontName(), "DejaVuSerif");
    EXPECT_EQ(roundTrip.pointSize(), 17);
    // A dictionary with a name but no size makes no font, though the name alone can still be read
    // from such a dictionary, as the next check shows.
    EXPECT_FALSE(VTLFont::fontWithDictionaryRepresentation({{"font-name", "DejaVuSerif"}}));
    EXPECT_EQ(VTLFontDictionaryRepresentationName({{"font-name", "X"}}), "X");

    // With a base font and a base line height, the height scales with the font size: 20 * 15 / 10
    // = 30. When the base font is null or the base height is 0, the height comes from the font
    // itself, here 18.
    EXPECT_EQ(VTLFontSuggestedLineHeightForFont(named("DejaVuSans", 15), VTLFont(), 2), 18);
    EXPECT_EQ(VTLFontSuggestedLineHeightForFont(named("DejaVuSans", 15), named("DejaVuSans", 10), 20), 30);
    EXPECT_EQ(VTLFontSuggestedLineHeightForFont(named("DejaVuSans", 15), named("DejaVuSans", 10), 0), 18);

    EXPECT_EQ(VTLFontAppleToVTLFontStyle(0x41), VTLFontStyleItalic);
    // 0x60 sets both 0x40 and 0x20. As 0x40 alone means condensed, this checks that expanded wins
    // when both bits are present.
    EXPECT_EQ(VTLFontAppleToVTLFontStretch(0x60), VTLFontStretchExpanded);
    EXPECT_EQ(VTLFontAppleToVTLFontStretch(0x40), VTLFontStretchCondensed);
}
