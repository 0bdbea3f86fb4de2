// The selection host of an image box (and of the slideshow, subarticle and widget boxes that
// derive from it): the box host's resize handles plus the mask editing mode. While the mode is on
// the whole image shows translucently under the box (VTLEditingMaskImageLayer), the handles resize
// the mask freely, a press inside the box drags the image, and every change of "scale", "frame"
// and "propertiesImageInlineViewport" made by the mask layer, the mask editing panel and a reset
// goes through updateModelWithValue, which records one undo step per completed change.
//
// Steps go to the stream of the box's project that is current: the undo stack of a running
// operation of that project (the mask editing operation's own stream while it runs), else the
// project's stream; never another open project's.
//
// "editingMask" and "canFinishMaskEditing" are observable layer keys; every setEditingMask call
// reports "editingMask" (old and new value) once its work is done, also when nothing changed.
// While the mode is on, the selection is locked to this box.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingMaskImageLayer.h"
#include "foundation/VTLAssociatedDelegate.h"
#include "pageeditor/VTLEditingSelectionHandleHostLayers.h"
#include "platform/VTLKeyValue.h"

#include <QHash>
#include <atomic>

class VTLChangeStream;
class VTLContentImageBox;
class VTLEditingImageSelectionHostLayer;
class VTLEditingSelectionTransformLayer;
class VTLPageEditorController;

class VTLEditingImageSelectionHostLayerDelegate : public VTLDelegate
{
public:
    virtual void editingImageSelectionHostLayerDidResetUserChanges(VTLEditingImageSelectionHostLayer* layer) { (void)layer; }
};

class VTLEditingImageSelectionHostLayer : public VTLEditingBoxSelectionHostLayer,
                                          public VTLEditingImageMaskEditingHost,
                                          public VTLAssociatedDelegateCarrier
{
public:
    VTLEditingImageSelectionHostLayer();
    ~VTLEditingImageSelectionHostLayer() override;
    QString className() const override { return QStringLiteral("VTLEditingImageSelectionHostLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingImageSelectionHostLayer>(); }

    // VTLEditingImageMaskEditingHost
    bool isEditingMask() const override { return m_editingMask; }
    void setEditingMask(bool editing) override;
    bool canFinishMaskEditing() const override { return m_canFinishMaskEditing; }
    void setCanFinishMaskEditing(bool can);
    void updateModelWithValue(const QVariant& value, const QString& key, bool continuousChange) override;
    void resetUserChanges() override;
    void recalculateMaskImagesTransforms() override;
    void toggleEditingMask() { setEditingMask(!m_editingMask); }

    std::shared_ptr<VTLContentImageBox> model() const { return m_model; }
    std::shared_ptr<VTLEditingMaskImageLayer> maskLayer() const { return m_maskLayer.lock(); }
    double initialScale() const { return m_initialScale; }
    QRectF initialFrame() const { return m_initialFrame; }
    QRectF initialViewport() const { return m_initialViewport; }
    // The stream the host records into now (see the top of this file); nullptr without a project.
    std::shared_ptr<VTLChangeStream> currentChangeStream() const;

    // Policy hooks of the page editor controller.
    bool shouldHandleDoubleClickThroughOnEvent(QMouseEvent* event, double mouseDownTimestamp) override;
    bool handleDoubleClickThroughAtPoint(const QPointF& point, VTLLayer* sourceLayer, QMouseEvent* event) override;
    bool handleCancelOperation() override;
    bool selectionLayerAllowsSelectionOfAdditionalLayers() override { return !m_editingMask; }
    bool selectionLayerCancelsAllOtherUserInteraction() override { return m_editingMask; }
    void selectionLayerDidCancelMouseDownForModelIdentifier(const QString& identifier) override;
    bool selectionLayerShouldDisappear() override { return !m_editingMask || m_canFinishMaskEditing; }
    void selectionLayerWillDisappear() override;

protected:
    bool valueForOwnKey(const QString& key, QVariant* value) const override;

private:
    VTLPageEditorController* pageEditorController() const;
    std::shared_ptr<VTLEditingSelectionTransformLayer> transformLayer() const;
    std::shared_ptr<VTLContentImageBox> lookUpModel() const;
    QRectF transformLayerFrameOnSuperlayer() const;
    void enterMaskEditing();
    void leaveMaskEditing();
    void transformLayerGeometryDidChange();
    void pushUndoActionForKey(const QString& key, const QVariant& from, const QVariant& to, const QString& label);

    bool m_editingMask = false;
    bool m_canFinishMaskEditing = false;
    std::shared_ptr<VTLContentImageBox> m_model;
    std::weak_ptr<VTLEditingMaskImageLayer> m_maskLayer;
    QRectF m_prevTransformFrame;
    double m_initialScale = 0;
    QRectF m_initialFrame;
    QRectF m_initialViewport;
    QHash<QString, QVariant> m_continuousUpdateKeyValues;
    // Nesting depth of updateModelWithValue: observers re-enter it (a scale change moves the viewport).
    std::atomic<int> m_isUpdatingModelValue{0};
    VTLLayerObservation m_positionObservation;
    VTLLayerObservation m_boundsObservation;
    VTLKeyValueObservation m_scaleObservation;
    VTLKeyValueObservation m_viewportObservation;
    VTLKeyValueObservation m_angleObservation;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
