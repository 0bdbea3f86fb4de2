// Named text styles dragged from the styles list onto a text box: the box takes them as a whole
// while it is not edited, and only onto selected text while it is.
#include "text/VTLContentTextBox.h"

#include "foundation/VTLGeometry.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLContentTextStyle.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"

Qt::DropAction VTLContentTextBox::contentElementDraggingOperationForDraggingInfo(const VTLContentElementDraggingInfo& info) const
{
    if (!VTLTextStylesListDragSourceForDraggingInfo(info))
        return Qt::IgnoreAction;
    // While edited, a style goes onto selected text only.
    if (isBeingEdited() && (m_selectedTextRange.location == VTLNotFound || m_selectedTextRange.length <= 0))
        return Qt::IgnoreAction;
    return Qt::LinkAction;
}

QList<QPolygonF> VTLContentTextBox::contentElementDraggingTargetPolygonVerticesForDraggingInfo(const VTLContentElementDraggingInfo& info,
                                                                                             VTLWebView* targetView) const
{
    if (!VTLTextStylesListDragSourceForDraggingInfo(info))
        return {};
    if (!isBeingEdited())
        return {VTLGeometryVertexListForRect(frame())};
    auto* view = qobject_cast<VTLEditingWebView*>(targetView);
    const std::optional<qint64> start = absoluteSelectionStart();
    if (!view || !start || m_selectedTextRange.length <= 0)
        return {};
    const VTLDOMElement element = VTLDOMElementForIdentifier(view->domDocument(), identifier());
    if (element.isNull())
        return {};
    const QList<VTLVertexList> outlines = VTLDOMPolygonVerticesListsForTextRangesInContainer(
        element, m_textRange.location, {VTLRange{*start, m_selectedTextRange.length}});
    if (outlines.isEmpty())
        return {};
    return {outlines.first()};
}

bool VTLContentTextBox::contentElementHandleDragOperationForDraggingInfo(const VTLContentElementDraggingInfo& info, VTLWebView* targetView)
{
    VTLTextStylesListDragSource* source = VTLTextStylesListDragSourceForDraggingInfo(info);
    if (!source)
        return VTLContentBox::contentElementHandleDragOperationForDraggingInfo(info, targetView);
    VTLTextStylesManager* manager = VTLTextSharedStylesManager();
    const std::shared_ptr<VTLContentTextBox> panelTarget = source->stylesPanelTargetTextBox();
    const QVariantMap base = source->baseFormatAttributes();
    for (const VTLContentTextStylePtr& style : source->draggedStyles()) {
        if (!style || !manager)
            continue;
        // The panel's base style describes the box it works on; for another box it is completed
        // with the list's base attributes first.
        const bool foreignBase = style->isBaseStyle() && panelTarget && panelTarget.get() != this;
        manager->applyTextStyle(foreignBase ? style->textStyleByMergingWithBaseAttributes(&base) : style, *this);
    }
    if (!isBeingEdited())
        updateBoxTextRangesForEntireChain();
    return true;
}
