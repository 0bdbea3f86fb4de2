// The vocabulary of formatted text: the attribute keys a run (VTLContentTextFormat) may carry,
// their fixed values and the ordered key sets the rich-text code, the inspector and the styles
// work with. Keys are stored as their string values. Yes-no values of the block and supplemental
// keys are the strings "yes" and "no"; the transient keys whose names begin with fTemp hold boolean
// numbers (fTempMissingErrorFont a face name).
#pragma once

#include <QString>
#include <QStringList>

// Character level.
extern const QString kVTLContentTextFormatFontSize;                  // "fFontSize"
extern const QString kVTLContentTextFormatFontFace;                  // "fFontFace"
extern const QString kVTLContentTextFormatFontWeight;                // "fFontWeight"
extern const QString kVTLContentTextFormatFontStyle;                 // "fFontStyle"
extern const QString kVTLContentTextFormatDecoration;                // "fDecoration"
extern const QString kVTLContentTextFormatColor;                     // "fColor"
extern const QString kVTLContentTextFormatFontVariant;               // "fFontVariant"
extern const QString kVTLContentTextFormatFontStretch;               // "fFontStretch"
extern const QString kVTLContentTextFormatTempMissingFontFace;       // "fTempMissingErrorFont"
extern const QString kVTLContentTextFormatTempFaceUnrelatedToBox;    // "fTempFontFaceUnrelatedToBox"
extern const QString kVTLContentTextFormatTempInheritBoxFontTraits;  // "fTempFontInheritsBoxTraits"
// Paragraph level.
extern const QString kVTLContentTextFormatAlignment;                 // "fAlignment"
extern const QString kVTLContentTextFormatLineHeight;                // "fLineHeight"
extern const QString kVTLContentTextFormatMarginBottom;              // "fMarginBottom"
extern const QString kVTLContentTextFormatMarginTop;                 // "fMarginTop"
extern const QString kVTLContentTextFormatHyphenationActive;         // "fDoHyphenation"
// Block and supplemental.
extern const QString kVTLContentTextFormatParagraphWrapped;          // "paragraph-wrapped"
extern const QString kVTLContentTextFormatParagraphEmpty;            // "paragraph-empty"
extern const QString kVTLContentTextFormatExportFixedLineBreak;      // "fixed-line-break"
extern const QString kVTLContentTextFormatExportFixedHyphen;         // "fixed-hyphen"
// Links (in no key set).
extern const QString kVTLContentTextFormatLinkURL;                   // "fLinkURL"
extern const QString kVTLContentTextFormatLinkURLAuto;               // "fLinkURLAuto"

// Values.
extern const QString kVTLContentTextFormatFontWeightNormal;   // "normal"
extern const QString kVTLContentTextFormatFontWeightBold;     // "bold"
extern const QString kVTLContentTextFormatFontWeightBolder;   // "bolder"
extern const QString kVTLContentTextFormatFontWeightThin;     // "thin"
extern const QString kVTLContentTextFormatFontWeightThinner;  // "thinner"
extern const QString kVTLContentTextFormatFontStyleNormal;    // "normal"
extern const QString kVTLContentTextFormatFontStyleItalic;    // "italic"
extern const QString kVTLContentTextFormatFontStyleOblique;   // "oblique"
extern const QString kVTLContentTextFormatDecorationNone;         // "none"
extern const QString kVTLContentTextFormatDecorationUnderline;    // "underline"
extern const QString kVTLContentTextFormatDecorationLineThrough;  // "line-through"
extern const QString kVTLContentTextFormatAlignmentInherit;  // "inherit"
extern const QString kVTLContentTextFormatAlignmentLeft;     // "left"
extern const QString kVTLContentTextFormatAlignmentCenter;   // "center"
extern const QString kVTLContentTextFormatAlignmentRight;    // "right"
extern const QString kVTLContentTextFormatAlignmentJustify;  // "justify"
extern const QString kVTLContentTextFormatFontVariantNormal;     // "normal"
extern const QString kVTLContentTextFormatFontVariantSmallCaps;  // "small-caps"
extern const QString kVTLContentTextFormatYES;  // "yes"
extern const QString kVTLContentTextFormatNO;   // "no"

// Used by the styles panel and the inspector.
extern const QString kVTLChangedBySelectingStyle;  // "changedBySelectingStyle"
extern const QString kVTLKeysWithMultipleValues;   // "keyWithMultipleValues"

// The substitute face stored for a face that is missing (kept as written; fontconfig picks what
// draws it).
extern const QString kVTLContentTextFormatMissingFontSubstituteFace;  // "Helvetica"

// The fixed key sets, in order; built once, thread-safely, and shared.
const QStringList& VTLContentTextFormatAllCharacterFormatKeys();        // 11 keys
const QStringList& VTLContentTextFormatAllParagraphFormatKeys();        // 5 keys
const QStringList& VTLContentTextFormatAllBlockFormatKeys();            // 2 keys
const QStringList& VTLContentTextFormatAllSupplementalFormatKeys();     // 4 keys
const QStringList& VTLContentTextFormatAllParagraphRelatedFormatKeys(); // 4 keys
const QStringList& VTLContentTextFormatAlwaysPreservedFormatKeys();     // 1 key
const QStringList& VTLContentTextFormatAllFormatKeys();                 // character, paragraph, supplemental (20)
