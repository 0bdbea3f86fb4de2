// Which box shows the option icons under the mouse, and what a click on them does. Only slideshow
// boxes (exactly that class) show icons. An unselected slideshow whose icons' own row (the 50 x 50
// points at its top-right corner, where the icons are drawn) lies under another box shows none;
// a selected box under the mouse always decides.
#include "pageeditor/VTLPageEditorOptionIcons.h"

#include "pageeditor/VTLPageEditorClaim.h"
#include "pageeditor/VTLPageEditorController.h"

#include "content/VTLContentSlideShowBox.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "text/VTLContentCaptionTextBox.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLSVG.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "platform/VTLLayerHelpers.h"
#include "web/VTLDOMFunctions.h"

#include <QFile>
#include <QHash>

namespace {

// Side of the square at the box's top-right corner that must be free of other boxes, in the units
// of the selectable frames.
constexpr double kVTLOptionIconsRowSize = 50;

bool showsOptionIcons(const VTLModelObjectPtr& element)
{
    // Compares the class objects by address, so a subclass with a class object of its own does not
    // match. A null element gives false.
    return element && &element->keyValueClass() == &VTLContentSlideShowBox::staticClass();
}

QStringList optionIconNamesForElement(const VTLModelObjectPtr& element)
{
    // The order matters: the position becomes the button index, and
    // optionIconsLayerDidRegisterClick takes 0 as next and 1 as previous.
    return showsOptionIcons(element) ? QStringList{QStringLiteral("right"), QStringLiteral("left")} : QStringList();
}

} // namespace

VTLPageEditorOptionIconsLayer::VTLPageEditorOptionIconsLayer()
{
    // The relay is a member of this layer, so the plain pointer back to it cannot outlive the
    // layer.
    m_relay.layer = this;
}

QImage VTLPageEditorOptionIconsLayer::iconImageNamed(const QString& name)
{
    // Shared by all icon layers and kept for the life of the process. It has no lock, so calls
    // must stay on one thread.
    static QHash<QString, QImage> images;
    const auto found = images.constFind(name);
    if (found != images.constEnd())
        return *found;
    QImage image;
    QFile file(VTLResourcePath(QStringLiteral("images/%1.svg").arg(name)));
    if (file.open(QIODevice::ReadOnly))
        image = VTLSVGImageFromSVGString(QString::fromUtf8(file.readAll()));
    // A failed load is stored as well, so a missing file is tried once and gives a null image from
    // then on.
    images.insert(name, image);
    return image;
}

void VTLPageEditorOptionIconsLayer::setIconNames(const QStringList& names, int alignment)
{
    m_iconNames.insert(alignment, names);
    QList<QImage> images;
    // A null image still takes its place in the list, which keeps button indexes in step with the
    // names.
    for (const QString& name : names)
        images << iconImageNamed(name);
    setIcons(images, alignment);
}

void VTLPageEditorOptionIconsLayer::removeAllIconNames()
{
    m_iconNames.clear();
    removeAllIcons();
}

void VTLPageEditorOptionIconsLayer::setOptionIconsDelegate(VTLPageEditorController* delegate)
{
    m_relay.controller = delegate;
    // The base layer is given the relay, not the controller; a null controller also detaches the
    // relay.
    setVTLDelegate(delegate ? &m_relay : nullptr);
}

void VTLPageEditorOptionIconsLayer::ClickRelay::optionIconsLayerDidRegisterClickOnIconLayer(
    VTLEditingBoxOptionIconsLayer*, VTLEditingIconButtonLayer*, unsigned buttonIndex)
{
    if (controller)
        controller->optionIconsLayerDidRegisterClick(layer, int(buttonIndex));
}

// Returns false when the icons already belong to the box under the mouse, and true when it has
// chosen a new box or gone through the hiding step.
bool VTLPageEditorController::updateInteractionIconOverlayLayerForWebViewPosition(const QPointF& webViewPoint)
{
    // The first pass looks at selected elements only, so a selected box wins even if an unselected
    // one with a higher zIndex lies over it. Finding no selected box leads to the second pass.
    VTLModelObjectPtr candidate = topmostContentElementAtWebViewPoint(webViewPoint, true);
    if (!dynamic_cast<VTLContentBox*>(candidate.get())) {
        candidate = topmostContentElementAtWebViewPoint(webViewPoint, false);
        if (showsOptionIcons(candidate) && m_selectableFrames.contains(candidate->identifier())) {
            const VTLRect frame = m_selectableFrames.value(candidate->identifier());
            // For an unrotated frame at x 100, y 40 and 300 wide, the square covers x 350 to 400
            // and y 40 to 90.
            const VTLRect iconsRow = VTLRectByTransformingRectToCoordinateSpaceOfRect(
                frame, VTLRectMake(frame.origin.x() + frame.size.width() - kVTLOptionIconsRowSize, frame.origin.y(),
                                   kVTLOptionIconsRowSize, kVTLOptionIconsRowSize));
            QList<VTLModelObjectPtr> covering = contentElementsOverlappingContentElement(candidate);
            // Selected models are added to the overlapping ones, so a selected box across the
            // corner also keeps the icons away.
            for (const QVariant& value : std::as_const(m_selectedModelObjects))
                covering << std::dynamic_pointer_cast<VTLModelObject>(VTLObjectFromVariant(value));
            for (const VTLModelObjectPtr& other : std::as_const(covering)) {
                // The candidate may be in the list itself and must not count as its own cover;
                // elements without a known frame cannot be tested.
                if (!other || other == candidate || !dynamic_cast<VTLContentBox*>(other.get())
                    || !m_selectableFrames.contains(other->identifier()))
                    continue;
                if (VTLRectIntersectsRect(m_selectableFrames.value(other->identifier()), iconsRow)) {
                    // With no candidate left, control falls through to the hiding step at the end.
                    candidate.reset();
                    break;
                }
            }
        }
    }

    if (showsOptionIcons(candidate)) {
        // Mouse moves within the same box stop here, so the layer is not rebuilt for each of them.
        if (m_currentMouseOverOptionsIdentifier == candidate->identifier())
            return false;
        const QStringList icons = optionIconNamesForElement(candidate);
        if (icons.isEmpty())
            return false;
        m_currentMouseOverOptionsIdentifier = candidate->identifier();
        const VTLDOMElement element = m_webView ? VTLDOMElementForIdentifier(domDocument(), candidate->identifier()) : VTLDOMElement();
        const QString domIdentifier = element ? VTLDOMIdentifierForDomElement(element) : QString();
        if (!domIdentifier.isEmpty() && m_overlayView && m_overlayView->rootLayer()) {
            VTLLayerTransaction::ActionsDisabled together;
            // Created on first need, then reused for each later box.
            if (!m_boxOptionIconsLayer)
                m_boxOptionIconsLayer = std::make_shared<VTLPageEditorOptionIconsLayer>();
            VTLPageEditorOptionIconsLayer* layer = m_boxOptionIconsLayer.get();
            if (auto* box = dynamic_cast<VTLContentBox*>(candidate.get()))
                configureBoxOverlayLayer(layer, box->vtlRectFrame());
            layer->setOptionIconsDelegate(this);
            // The layer may still carry the icons of the box it showed before, so they are cleared
            // before the new ones are set.
            layer->removeAllIconNames();
            layer->setIconNames(icons, 1);
            // This identifier is the link back to the model: a click finds its slideshow through
            // it.
            layer->setRepresentedIdentifier(domIdentifier);
            layer->setContentsScale(m_overlayView->rootLayer()->contentsScale());
            layer->removeFromSuperlayer();
            m_overlayView->rootLayer()->addSublayer(m_boxOptionIconsLayer);
        }
        return true;
    }
    if (m_boxOptionIconsLayer)
        m_boxOptionIconsLayer->removeFromSuperlayer();
    // Forgetting the box lets the icons come back when the mouse returns to it; the layer object
    // itself is kept.
    m_currentMouseOverOptionsIdentifier.clear();
    return true;
}

void VTLPageEditorController::optionIconsLayerDidRegisterClick(VTLPageEditorOptionIconsLayer* layer, int buttonIndex)
{
    if (!layer)
        return;
    VTLPageEditorClaim claim(contentProvider());
    // If the represented element is gone or is no slideshow, the click ends here, before the
    // selection is touched.
    auto slideshow = std::dynamic_pointer_cast<VTLContentSlideShowBox>(claim.childForIdentifier(layer->representedIdentifier()));
    if (!slideshow)
        return;
    // A caption being edited in place is ended first, so the edit is stored with the image it
    // belongs to, and selected again afterwards, showing the caption of the new image.
    QString editedCaption;
    const QStringList selected = allSelectionKeys();
    // Only a lone selection is checked for caption editing; with several elements selected, the
    // selection is left as it is.
    if (selected.size() == 1) {
        const auto host = dynamic_cast<VTLTextEditingHostLayer*>(selectionHostingLayerForIdentifier(selected.first()).get());
        if (host && host->isTextEditing()
            && std::dynamic_pointer_cast<VTLContentCaptionTextBox>(claim.childForIdentifier(selected.first()))) {
            editedCaption = selected.first();
            deselectAllDomElements();
        }
    }
    if (buttonIndex == 0)
        slideshow->nextImage();
    else if (buttonIndex == 1)
        slideshow->previousImage();
    // Looked up again after the image change, so the caption is selected only if it still exists.
    if (!editedCaption.isEmpty() && claim.childForIdentifier(editedCaption))
        highlightDomElementWithIdentifier(editedCaption, currentSelectionState());
}
