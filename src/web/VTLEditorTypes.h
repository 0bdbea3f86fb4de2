// The kinds of page elements in an editor's DOM ("data-vantolo-type") and the other fixed names
// the editor DOM of several subsystems shares. Defined once here.
#pragma once

#include "web/VTLDOMObject.h"

#include <QList>
#include <QString>

enum VTLEditorVantoloType : int {
    VTLEditorVantoloTypeUnknown = -1,
    VTLEditorVantoloTypeAny = 0,
    VTLEditorVantoloTypeBox = 1,
    VTLEditorVantoloTypeText = 2,
    VTLEditorVantoloTypeImage = 3,
    VTLEditorVantoloTypeSlideShow = 4,
    VTLEditorVantoloTypeSubarticle = 5,
    VTLEditorVantoloTypeLine = 6,
    VTLEditorVantoloTypeShape = 7,
    VTLEditorVantoloTypeWidget = 8,
    VTLEditorVantoloTypeIndicator = 9,
};

inline constexpr const char* kVTLEditingVantoloTypeAttributeName = "data-vantolo-type";
inline constexpr const char* kVTLEditingVantoloTypeAttributeBoxValue = "box";
inline constexpr const char* kVTLEditingVantoloTypeAttributeTextValue = "text";
inline constexpr const char* kVTLEditingVantoloTypeAttributeImageValue = "image";
inline constexpr const char* kVTLEditingVantoloTypeAttributeSlideShowValue = "slideshow";
inline constexpr const char* kVTLEditingVantoloTypeAttributeSubarticleValue = "subarticle";
inline constexpr const char* kVTLEditingVantoloTypeAttributeLineValue = "line";
inline constexpr const char* kVTLEditingVantoloTypeAttributeShapeValue = "shape";
inline constexpr const char* kVTLEditingVantoloTypeAttributeWidgetValue = "widget";
inline constexpr const char* kVTLEditingVantoloTypeAttributeIndicatorValue = "indicator";
// A model key of the image boxes (the scale of an image inside its box), not a DOM attribute.
inline constexpr const char* kVTLEditingVantoloTypeAttributeScale = "scale";

inline constexpr const char* kVTLEditingTemplateMainStyleIdentifier = "vantolo-main-style";
inline constexpr const char* kVTLEditingTemplateContentRootIdentifier = "vantolo-content-root";
inline constexpr const char* kVTLEditingTemplateContentRootShouldBeReplacedByFragmentClassName =
    "vantolo-replace-with-fragment";
// Prefix of the id of the style element of one style sheet identifier.
inline constexpr const char* kVTLEditingStyleSheetIdentifierPrefix = "vantolo-style-sheet-";
inline constexpr const char* kVTLEditingEmptyImageAttributeName = "data-vtl-empty-image";

// Trimmed, lower-cased, compared with "any" and the nine values; -1 when nothing matches.
VTLEditorVantoloType VTLEditorVantoloTypeFromString(const QString& string);
// The attribute string; "unknown" outside 0 to 9.
QString VTLEditorStringFromVantoloType(int type);

// Every element carrying the type attribute, in document order.
QList<VTLDOMElement> VTLEditorAllVantoloTypedElementsInDocument(const VTLDOMDocument& document);
VTLEditorVantoloType VTLEditorVantoloTypeForElement(const VTLDOMElement& element);
VTLEditorVantoloType VTLEditorVantoloTypeForElementWithIdentifier(const VTLDOMDocument& document, const QString& identifier);
// The first child element whose type is `type`; null when none.
VTLDOMElement VTLEditorElementChildWithVantoloType(const VTLDOMElement& element, VTLEditorVantoloType type);
