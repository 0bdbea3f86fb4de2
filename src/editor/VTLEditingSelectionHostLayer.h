// One selection host per selected element, in the root layer of the page editor's overlay: it
// carries the element's geometry as the overlay sees it (centre, size, rotation about the centre),
// the element's identifier and the selection state, and holds the selection UI layers.
//
// Geometry is kept on whole points: frames and bounds are made integral (the smallest integral
// rect that encloses the given one). Rotation is the identity below the single-precision epsilon.
// Layout: every direct sublayer gets the host's bounds inset by its class's layerRequiresInset,
// except UI layers whose class opts out of automatic layout. A change of the selection state (1
// active window, 16 inactive) redraws the host's whole subtree.
//
// The page editor controller creates hosts (layerForRect), places and rotates them, removes them
// after selectionLayerWillDisappear, and answers owningProject through the link it stores in the
// overlay's tree under kVTLWebkitEditingViewControllerKey. Main thread only.
#pragma once

#include "editor/VTLEditingSelectionHostedLayer.h"
#include "editor/VTLEditingSelectionUILayer.h"
#include "platform/VTLLayerHelpers.h"

class QMouseEvent;
class VTLDocument;

inline const QString kVTLSelectionHostLayerName = QStringLiteral("hostLayer");
inline const QString kVTLWebkitEditingViewControllerKey = QStringLiteral("kVTLWebkitEditingViewControllerKey");

// What a host needs of the page editor controller, stored as a layer value under
// kVTLWebkitEditingViewControllerKey (the controller removes it before it goes away).
class VTLEditingViewControllerLink
{
public:
    virtual ~VTLEditingViewControllerLink() = default;
    // The document of the controller's editing web view.
    virtual VTLDocument* owningDocument() const = 0;
};
Q_DECLARE_METATYPE(VTLEditingViewControllerLink*)

class VTLEditingSelectionHostLayer : public VTLLayer, public VTLEditingSelectionHostedLayer
{
public:
    VTLEditingSelectionHostLayer();
    QString className() const override { return QStringLiteral("VTLEditingSelectionHostLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingSelectionHostLayer>(); }

    // A new host of the class with its frame set to the rect.
    template <class T = VTLEditingSelectionHostLayer>
    static std::shared_ptr<T> layerForRect(const QRectF& rect)
    {
        auto layer = std::make_shared<T>();
        layer->setFrame(rect);
        return layer;
    }

    void setFrame(const QRectF& frame) override;
    void setBounds(const QRectF& bounds) override;
    // Position = the integral rect's midpoint, bounds = its size at the origin (the host may be
    // rotated, so its frame is not the element's rect).
    void setUntransformedFrame(const QRectF& rect);
    double rotationAngle() const { return m_rotationAngle; }
    void setRotationAngle(double radians);

    int selectionState() const { return m_selectionState; }
    void setSelectionState(int state);
    QString representedIdentifier() const override { return m_representedIdentifier; }
    void setRepresentedIdentifier(const QString& identifier) { m_representedIdentifier = identifier; }
    bool disableAutomaticFrameUpdates() const { return m_disableAutomaticFrameUpdates; }
    void setDisableAutomaticFrameUpdates(bool disable) { m_disableAutomaticFrameUpdates = disable; }

    // The UI layer of the class, made on first request (topmost, framed for the class, with the
    // host's contents scale).
    template <class T>
    std::shared_ptr<T> visualizationLayerOfClass()
    {
        if (VTLLayerPtr existing = VTLLayerSublayerWithName(this, T::layerIdentifier()))
            return std::dynamic_pointer_cast<T>(existing);
        auto layer = std::make_shared<T>();
        layer->setFrame(frameForVisualizationLayerOfClass<T>());
        VTLLayerInheritContentsScaleFromLayer(layer.get(), this);
        addSublayer(layer);
        return layer;
    }
    // The bounds inset by the class's layerRequiresInset.
    template <class T>
    QRectF frameForVisualizationLayerOfClass() const
    {
        return insetBounds(T::layerRequiresInset());
    }

    void layoutSublayers() override;

    // Policy hooks of the page editor controller; the base answers as commented.
    virtual bool shouldHandleDoubleClickThroughOnEvent(QMouseEvent* event, double mouseDownTimestamp);  // NO
    virtual bool handleDoubleClickThroughAtPoint(const QPointF& point, VTLLayer* sourceLayer, QMouseEvent* event);  // NO
    virtual bool handleCancelOperation();  // NO
    virtual bool selectionLayerAllowsSelectionOfAdditionalLayers();  // YES
    virtual bool selectionLayerCancelsAllOtherUserInteraction();  // NO
    virtual void selectionLayerDidCancelMouseDownForModelIdentifier(const QString& identifier);  // nothing
    virtual bool selectionLayerShouldDisappear();  // YES
    virtual void selectionLayerWillDisappear();  // nothing
    virtual void vtlDisplayUIForNumberOfSelections(unsigned count);  // nothing
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF& point) override;  // NO

    // The document of the page editor controller found up the tree, or null.
    VTLDocument* owningProject() const;

protected:
    QRectF insetBounds(const QPointF& inset) const;

private:
    void updateAffineTransform();

    QString m_representedIdentifier;
    int m_selectionState = 1;
    double m_rotationAngle = 0.0;
    bool m_disableAutomaticFrameUpdates = false;
};
