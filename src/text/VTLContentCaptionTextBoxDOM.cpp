// The caption's editor updates and its release block of captions (see VTLContentCaptionTextBox.h).
#include "text/VTLContentCaptionTextBox.h"

#include "text/VTLContentTextFormatList.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMObject.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLExportServices.h"

#include <QSet>

#include <utility>

// Only an editor that already holds this caption's container element is handled specially here;
// another kind of view, or an editor without that element, takes the text box's path even while an
// export runs.
void VTLContentCaptionTextBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    const bool shown = view && !VTLDOMElementForIdentifier(view->domDocument(), containerIdentifier()).isNull();
    if (shown) {
        // Tested before the export check, so a change of the shown text reflows even while an
        // export runs; with the two swapped, that change would be dropped.
        if (keyPath == kVTLContentSlideshowCaptionCurrentAssetIdentifierKey) {
            reflowTextAfterEditing();
            return;
        }
        // The release rendering lays the caption out per image; the editor keeps what it shows.
        if (exportRunning())
            return;
    }
    VTLContentTextBox::updateEditingWebView(webView, keyPath, userInfo);
}

QString VTLContentCaptionTextBox::exportIdentifierNameWithAttributes(const QVariantMap& attributes) const
{
    // The image box is held weakly and may be gone; the caption's own identifier then forms the
    // id. If the exporter answers "box7", the result is "box7_captions".
    const VTLModelObjectPtr owner = secondaryBox();
    return VTLHTMLExportServices::shared().domIdentifierForIdentifier(owner ? owner->identifier() : identifier(), attributes)
           + QStringLiteral("_captions");
}

VTLDOMElement VTLContentCaptionTextBox::createCaptionForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                                 const QVariantMap& attributes)
{
    const VTLDOMElement caption = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
    if (caption.isNull())
        return caption;
    // The qualified call matters: unqualified, it would dispatch to the override below, which for
    // release attributes calls this method again without end.
    const QList<VTLDOMNode> text = VTLContentTextBox::contentNodesForDocument(document, containerNode, attributes);
    // Nodes after the first are dropped. Without a usable node the div is still returned, but with
    // neither class nor position.
    if (!text.isEmpty() && !text.first().isNull()) {
        caption.appendChild(text.first());
        VTLDOMElementAddClass(caption, QStringLiteral("caption"));
        VTLCSSSetStylePropertiesForElement(caption, {{QStringLiteral("position"), QStringLiteral("absolute")}});
    }
    return caption;
}

QList<VTLDOMNode> VTLContentCaptionTextBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                                    const QVariantMap& attributes)
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    if (!exporter.isReleaseConfiguration(attributes))
        return VTLContentTextBox::contentNodesForDocument(document, containerNode, attributes);
    const VTLDOMElement block = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
    if (block.isNull())
        return {};
    VTLDOMSetIdentifierForDomElement(block, exportIdentifierNameWithAttributes(attributes));
    VTLDOMElementAddClass(block, QStringLiteral("multiple"));
    if (!containerNode.isNull()) {
        VTLDOMElementAddClass(containerNode, kVTLContentTextBoxExportedCSSClassName);
        VTLDOMElementAddClass(containerNode, kVTLContentCaptionTextBoxExportedCSSClassName);
    }
    QVariantMap textAttributes = attributes;
    if (!textAttributes.contains(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute))
        textAttributes.insert(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute, true);

    // The previous value is kept rather than assumed false, so a nested rendering leaves the flag
    // set for the outer one. A return added before the reset would leave it set.
    const bool wasRendering = std::exchange(m_renderingRelease, true);
    VTLContentImageCaptionOwner* owner = slideShow();
    const VTLModelObjectPtr ownerBox = secondaryBox();
    if (owner && ownerBox && !assignedAssetIdentifiers().isEmpty()) {
        // One layout per image on the shown text and its range, both put back afterwards without
        // announcing or recording: rendering never changes what the project saves.
        const QVariant savedIdentifier = value(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey);
        const VTLRange savedRange = textRange();
        const QVariantMap mapping = owner->slideShowAssetIdToTextBoxAssetIdMapping();
        const bool thumbnail = exporter.isThumbnailRecipe(attributes);
        // Looked up in a set made once: a slideshow may have thousands of images.
        const QStringList heldList = assignedAssetIdentifiers();
        const QSet<QString> held(heldList.cbegin(), heldList.cend());
        // Captions follow the image order. With images A, B, C, a mapping of A to t1 and C to t2,
        // and both texts held, B adds nothing and the block gets two captions. A thumbnail stops
        // after A even when A has no text, so its block can be empty.
        for (const QString& image : ownerBox->value(kVTLContentElementAssignedAssetIdentifiersKey).toStringList()) {
            const QString text = mapping.value(image).toString();
            setValueWithoutReports(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, text.isEmpty() ? QVariant() : QVariant(text));
            reflowTextAfterEditing();
            // The mapping may name a text the caption does not hold or that does not resolve. Such
            // an image is skipped, because textAssetObject could fall back to another text and
            // give the image a wrong caption.
            if (!text.isEmpty() && held.contains(text) && resolveAssetIdentifier(text))
                block.appendChild(createCaptionForDocument(document, containerNode, textAttributes));
            if (thumbnail)
                break;
        }
        // The identifier goes back first, so that the range is set against the text it was taken
        // from.
        setValueWithoutReports(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, savedIdentifier);
        setTextRange(savedRange);
    } else {
        // One caption of the text box's current answer, leaving the identifier and the range
        // alone.
        block.appendChild(createCaptionForDocument(document, containerNode, textAttributes));
    }
    m_renderingRelease = wasRendering;
    return {block};
}
