/*
 * Holds the class names, identifiers and keys that mark the flow's web content, and turns a box's
 * identifier into that of its wrapper element and back by adding or cutting one prefix.
 */
#include "flow/VTLFlowWebkitContent.h"

#include "graphics/VTLColor.h"

const QString kVTLFlowWebkitContentReorderableElementCSSClass = QStringLiteral("reorderable");
const QString kVTLFlowWebkitContentBoxIsHiddenElementCSSClass = QStringLiteral("flow_hidden");
const QString kVTLFlowWebkitContentMainTextParagraphCSSClass = QStringLiteral("main-text-paragraph");
const QString kVTLFlowWebkitRenderingWrapperDivIdentifierPrefix = QStringLiteral("flowwrap-");
const QString kVTLFlowWebkitTemplateMediaStyleSheetIdentifier = QStringLiteral("vantolo-media-style");
const QString kVTLFlowWebkitUpdatingHTMLSpitterKey = QStringLiteral("flow-html-spitter");

QString VTLFlowWebkitWrapperBoxIdentifierForIdentifier(const QString& identifier)
{
    return kVTLFlowWebkitRenderingWrapperDivIdentifierPrefix + identifier;
}

QString VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(const QString& identifier)
{
    if (identifier.startsWith(kVTLFlowWebkitRenderingWrapperDivIdentifierPrefix, Qt::CaseSensitive))
        return identifier.mid(kVTLFlowWebkitRenderingWrapperDivIdentifierPrefix.size());
    return identifier;
}

bool VTLFlowWebkitColorContrastIsSmallForBackgroundColor(const VTLColor& color)
{
    // The limit is strict, so a luminance of exactly 0.9 is not yet too light. The null test comes
    // first, which leaves a null colour's luminance unread.
    return !color.isNull() && color.luminanceValue() > 0.9;
}
