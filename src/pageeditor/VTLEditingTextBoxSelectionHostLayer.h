// The selection host of a selected text box. Besides the resize handles of every box it starts
// in-place text editing when the user clicks the selected box once more (a short click, released
// within the double-click interval): the box is marked as edited for the inspector, the resize
// handles give way to a plain highlight, and a VTLContentOperationTextEditing starts through the
// page editor controller with the caret where the user clicked. Editing ends on Escape, when the
// operation exits, or when the selection goes away; the host can start it again afterwards.
// A click on an empty box at the end of a chain edits the nearest preceding box that shows text.
//
// Main thread only.
#pragma once

#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLEditingSelectionHandleHostLayers.h"

class VTLContentTextBox;
class VTLPageEditorController;

class VTLEditingTextBoxSelectionHostLayer : public VTLEditingBoxSelectionHostLayer, public VTLTextEditingHostLayer
{
public:
    VTLEditingTextBoxSelectionHostLayer() = default;
    QString className() const override { return QStringLiteral("VTLEditingTextBoxSelectionHostLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingTextBoxSelectionHostLayer>(); }

    std::shared_ptr<VTLContentOperationTextEditing> textEditOperation() const { return m_textEditOperation; }
    // The class name of the active layer the highlight replaced; empty when nothing is replaced.
    QString defaultActiveLayerCls() const { return m_defaultActiveLayerCls; }

    // ---- Policy hooks of the controller and the overlay view
    bool shouldHandleDoubleClickThroughOnEvent(QMouseEvent* event, double mouseDownTimestamp) override;
    bool handleDoubleClickThroughAtPoint(const QPointF& point, VTLLayer* sourceLayer, QMouseEvent* event) override;
    bool handleCancelOperation() override;
    void selectionLayerWillDisappear() override;

    // ---- VTLTextEditingHostLayer
    void beginTextEditing() override;
    void endTextEditing() override;
    bool isTextEditing() const override { return m_isTextEditing; }
    bool jumpToTextBoxForTextEditing(VTLContentOperationTextEditing& operation, const VTLModelObjectPathPtr& path,
                                     const VTLDOMTextRange& range) override;

private:
    VTLPageEditorController* pageEditorController() const;
    std::shared_ptr<VTLContentTextBox> textBox() const;
    // Moves the caret to the window point of a mouse event (the click that started editing).
    void placeCaretAtEvent(QMouseEvent* event);

    std::shared_ptr<VTLContentOperationTextEditing> m_textEditOperation;
    QString m_defaultActiveLayerCls;
    bool m_isTextEditing = false;
};
