/*
 * Defines the strings that serve as keys and values in format attribute dictionaries, and the
 * ordered lists that group the keys by level. The constants are globals set up at program start,
 * while each list is built on the first call of its function and then shared by reference. The
 * lists spell the keys out again instead of using the constants, so a key that is changed, added
 * or removed has to be edited in both places.
 */
#include "text/VTLContentTextFormatKeys.h"

// These strings are the map keys themselves, so two constants must never share a text: one
// attribute would overwrite the other in a dictionary. Initialisers of globals in other source
// files cannot rely on these constants being set yet.
const QString kVTLContentTextFormatFontSize = QStringLiteral("fFontSize");
const QString kVTLContentTextFormatFontFace = QStringLiteral("fFontFace");
const QString kVTLContentTextFormatFontWeight = QStringLiteral("fFontWeight");
const QString kVTLContentTextFormatFontStyle = QStringLiteral("fFontStyle");
const QString kVTLContentTextFormatDecoration = QStringLiteral("fDecoration");
const QString kVTLContentTextFormatColor = QStringLiteral("fColor");
const QString kVTLContentTextFormatFontVariant = QStringLiteral("fFontVariant");
const QString kVTLContentTextFormatFontStretch = QStringLiteral("fFontStretch");
const QString kVTLContentTextFormatTempMissingFontFace = QStringLiteral("fTempMissingErrorFont");
const QString kVTLContentTextFormatTempFaceUnrelatedToBox = QStringLiteral("fTempFontFaceUnrelatedToBox");
const QString kVTLContentTextFormatTempInheritBoxFontTraits = QStringLiteral("fTempFontInheritsBoxTraits");
const QString kVTLContentTextFormatAlignment = QStringLiteral("fAlignment");
const QString kVTLContentTextFormatLineHeight = QStringLiteral("fLineHeight");
const QString kVTLContentTextFormatMarginBottom = QStringLiteral("fMarginBottom");
const QString kVTLContentTextFormatMarginTop = QStringLiteral("fMarginTop");
const QString kVTLContentTextFormatHyphenationActive = QStringLiteral("fDoHyphenation");
const QString kVTLContentTextFormatParagraphWrapped = QStringLiteral("paragraph-wrapped");
const QString kVTLContentTextFormatParagraphEmpty = QStringLiteral("paragraph-empty");
const QString kVTLContentTextFormatExportFixedLineBreak = QStringLiteral("fixed-line-break");
const QString kVTLContentTextFormatExportFixedHyphen = QStringLiteral("fixed-hyphen");
// The two link keys are in none of the lists below, so code that walks even the full list does not
// meet them.
const QString kVTLContentTextFormatLinkURL = QStringLiteral("fLinkURL");
const QString kVTLContentTextFormatLinkURLAuto = QStringLiteral("fLinkURLAuto");

// Values need to be distinct only within one key. "normal" serves weight, style and variant alike,
// so a value says nothing without its key.
const QString kVTLContentTextFormatFontWeightNormal = QStringLiteral("normal");
const QString kVTLContentTextFormatFontWeightBold = QStringLiteral("bold");
const QString kVTLContentTextFormatFontWeightBolder = QStringLiteral("bolder");
const QString kVTLContentTextFormatFontWeightThin = QStringLiteral("thin");
const QString kVTLContentTextFormatFontWeightThinner = QStringLiteral("thinner");
const QString kVTLContentTextFormatFontStyleNormal = QStringLiteral("normal");
const QString kVTLContentTextFormatFontStyleItalic = QStringLiteral("italic");
const QString kVTLContentTextFormatFontStyleOblique = QStringLiteral("oblique");
const QString kVTLContentTextFormatDecorationNone = QStringLiteral("none");
const QString kVTLContentTextFormatDecorationUnderline = QStringLiteral("underline");
const QString kVTLContentTextFormatDecorationLineThrough = QStringLiteral("line-through");
const QString kVTLContentTextFormatAlignmentInherit = QStringLiteral("inherit");
const QString kVTLContentTextFormatAlignmentLeft = QStringLiteral("left");
const QString kVTLContentTextFormatAlignmentCenter = QStringLiteral("center");
const QString kVTLContentTextFormatAlignmentRight = QStringLiteral("right");
const QString kVTLContentTextFormatAlignmentJustify = QStringLiteral("justify");
const QString kVTLContentTextFormatFontVariantNormal = QStringLiteral("normal");
const QString kVTLContentTextFormatFontVariantSmallCaps = QStringLiteral("small-caps");
// Yes-no values are text, and VTLContentTextFormatValueIsTrue compares with exactly this "yes";
// every other string, "no" included, counts as false.
const QString kVTLContentTextFormatYES = QStringLiteral("yes");
const QString kVTLContentTextFormatNO = QStringLiteral("no");

const QString kVTLChangedBySelectingStyle = QStringLiteral("changedBySelectingStyle");
const QString kVTLKeysWithMultipleValues = QStringLiteral("keyWithMultipleValues");
const QString kVTLContentTextFormatMissingFontSubstituteFace = QStringLiteral("Helvetica");

// Function-local statics are initialised once and thread-safely; the literals avoid depending on
// the order in which the constants above are initialised.
const QStringList& VTLContentTextFormatAllCharacterFormatKeys()
{
    // The three transient fTemp keys belong to the character level too, so code that handles all
    // character keys also handles them.
    static const QStringList keys{"fFontSize", "fFontFace", "fFontWeight", "fFontStyle", "fDecoration", "fColor",
                                  "fFontVariant", "fFontStretch", "fTempMissingErrorFont",
                                  "fTempFontFaceUnrelatedToBox", "fTempFontInheritsBoxTraits"};
    return keys;
}

const QStringList& VTLContentTextFormatAllParagraphFormatKeys()
{
    // Paragraph keys share no entry with the character keys above, so a key found here belongs to
    // the paragraph level alone.
    static const QStringList keys{"fAlignment", "fLineHeight", "fMarginBottom", "fMarginTop", "fDoHyphenation"};
    return keys;
}

const QStringList& VTLContentTextFormatAllBlockFormatKeys()
{
    // Both keys also occur in the supplemental list, there in the opposite order, so positions in
    // the two lists do not correspond.
    static const QStringList keys{"paragraph-empty", "paragraph-wrapped"};
    return keys;
}

const QStringList& VTLContentTextFormatAllSupplementalFormatKeys()
{
    static const QStringList keys{"paragraph-wrapped", "paragraph-empty", "fixed-line-break", "fixed-hyphen"};
    return keys;
}

const QStringList& VTLContentTextFormatAllParagraphRelatedFormatKeys()
{
    // Holds the same four keys in the same order as the supplemental list, but as a separate list:
    // an edit to one does not reach the other.
    static const QStringList keys{"paragraph-wrapped", "paragraph-empty", "fixed-line-break", "fixed-hyphen"};
    return keys;
}

const QStringList& VTLContentTextFormatAlwaysPreservedFormatKeys()
{
    // This key is in the character list as well; code that clears character keys has to consult
    // this list to spare it.
    static const QStringList keys{"fTempFontFaceUnrelatedToBox"};
    return keys;
}

const QStringList& VTLContentTextFormatAllFormatKeys()
{
    // Built by calling the other functions, which makes sure their lists exist first, whichever is
    // asked for earliest. The sum is 11 + 5 + 4 = 20 keys without duplicates; the block keys are
    // not added because the supplemental list already contains both. Later additions to those
    // three lists show up here by themselves.
    static const QStringList keys = VTLContentTextFormatAllCharacterFormatKeys()
                                    + VTLContentTextFormatAllParagraphFormatKeys()
                                    + VTLContentTextFormatAllSupplementalFormatKeys();
    return keys;
}
