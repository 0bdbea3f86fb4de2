// Names shared by the flow renderer and the flow editor: CSS classes and element identifiers of
// the flow's web content, the wrapper identifiers of boxes, and the test for backgrounds too light
// for contrast.
#pragma once

#include <QString>

class VTLColor;

extern const QString kVTLFlowWebkitContentReorderableElementCSSClass;  // "reorderable"
extern const QString kVTLFlowWebkitContentBoxIsHiddenElementCSSClass;  // "flow_hidden"
extern const QString kVTLFlowWebkitContentMainTextParagraphCSSClass;   // "main-text-paragraph"
extern const QString kVTLFlowWebkitRenderingWrapperDivIdentifierPrefix;  // "flowwrap-"
extern const QString kVTLFlowWebkitTemplateMediaStyleSheetIdentifier;  // "vantolo-media-style"
extern const QString kVTLFlowWebkitUpdatingHTMLSpitterKey;             // "flow-html-spitter"

// "flowwrap-" followed by the identifier (the prefix alone for a null one).
QString VTLFlowWebkitWrapperBoxIdentifierForIdentifier(const QString& identifier);
// The text behind the prefix when the string begins with it, else the string itself.
QString VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(const QString& identifier);
// YES when the colour's luminance is above 0.9; NO for a null colour.
bool VTLFlowWebkitColorContrastIsSmallForBackgroundColor(const VTLColor& color);
