// The whole image of an image box shown at a quarter of its opacity around and under the box while
// its mask is edited, so the user sees what lies outside the mask and can drag the image inside it.
// The image box selection host (src/pageeditor) makes it on entering mask editing, places it below
// its transform layer, keeps it in step with the box and removes it at the end.
//
// Geometry, in the host's coordinates (y up, the box at (0, 0, T.width, T.height)), with V the
// viewport (fractions of the image, origin at its top left, y down) and T the box rectangle:
//   M (maskSize)  = (T.width / V.width, T.height / V.height): the image's displayed size
//   frame         = (-V.x * M.width, V.y * M.height + T.height - M.height, M.width, M.height)
//   rectForMask   = (V.x * M.width, M.height - V.y * M.height - T.height, T.width, T.height),
//                   in the layer's own coordinates: where the box lies on the image.
// A viewport side or a box side that is not a positive finite number keeps the previous M (and
// with it the frame), so nothing non-finite ever reaches the layer tree or the model.
//
// Mouse: a single press inside the mask starts a drag of the image (the viewport follows the
// pointer in the box's own axes, Shift locks the axis, the host hears of each position as a
// continuous change and of the release as the completed one); a double click inside the mask ends
// mask editing. Over the mask the pointer is an open hand.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingSelectionHostedLayer.h"
#include "editor/VTLEditingSelectionUILayer.h"
#include "platform/VTLKeyValue.h"

#include <QPointF>
#include <QUrl>
#include <functional>
#include <memory>

class VTLContentImageBox;
class VTLMouseMoveConstrainer;

// What the mask image layer and the mask editing panel need of the image box selection host.
class VTLEditingImageMaskEditingHost
{
public:
    virtual ~VTLEditingImageMaskEditingHost() = default;
    virtual bool isEditingMask() const = 0;
    virtual void setEditingMask(bool editing) = 0;
    virtual bool canFinishMaskEditing() const = 0;
    // The only way the mask layer and the panel change the model while the mode is on: a
    // continuous change records no undo step, the completed one records one for the whole change.
    virtual void updateModelWithValue(const QVariant& value, const QString& key, bool continuousChange) = 0;
    virtual void resetUserChanges() = 0;
    virtual void recalculateMaskImagesTransforms() = 0;
};

inline const QString kVTLEditingImageSelectionHostLayerEditingMaskKey = QStringLiteral("editingMask");
inline const QString kVTLEditingImageSelectionHostLayerCanFinishMaskEditingKey = QStringLiteral("canFinishMaskEditing");

class VTLEditingMaskImageLayer : public VTLEditingSelectionUILayerSubclass<VTLEditingMaskImageLayer>,
                                 public VTLEditingSelectionHostedLayer
{
public:
    enum class Cursor { Arrow, OpenHand };

    VTLEditingMaskImageLayer();
    ~VTLEditingMaskImageLayer() override;
    static QString staticClassName() { return QStringLiteral("VTLEditingMaskImageLayer"); }
    static bool layerShouldBeLayoutedAutomatically() { return false; }

    QSizeF imageSize() const { return m_imageSize; }
    QSizeF maskSize() const { return m_maskSize; }
    QRectF maskViewport() const { return m_maskViewport; }
    QRectF maskTransformFrame() const { return m_maskTransformFrame; }
    bool isDragging() const { return m_dragging; }
    std::shared_ptr<VTLMouseMoveConstrainer> mouseConstrainer() const { return m_mouseConstrainer; }

    std::shared_ptr<VTLContentImageBox> model() const { return m_model.lock(); }
    // A slideshow's current image is followed: another image replaces the one shown.
    void setModel(const std::shared_ptr<VTLContentImageBox>& model);
    // Nothing changes for an empty URL or an image that cannot be read.
    void setImageURL(const QUrl& url);
    void setMaskTransformFrame(const QRectF& frame) { m_maskTransformFrame = frame; }
    void setMaskViewport(const QRectF& viewport);
    void updateFrameForImage();
    // The box changed by (dx, dy, dw, dh) (a resize): the image keeps its size and place.
    void applyMaskedImageFrameDelta(const QRectF& delta);
    void updateMaskScaleToNewScale(double scale, double oldScale);
    QRectF rectForMask() const;

    // Where the pointer shape goes (the overlay view); tests read currentCursor().
    void setCursorHandler(std::function<void(Cursor)> handler) { m_cursorHandler = std::move(handler); }
    Cursor currentCursor() const { return m_cursor; }

    // VTLEditingSelectionHostedLayer
    QString representedIdentifier() const override { return VTLEditingSelectionUILayer::representedIdentifier(); }
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF&) override { return false; }
    bool handlesMouseEvents() const override { return true; }
    int mouseDown(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidDrag(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseUp(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidEnter(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidMove(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidLeave(const QPointF& point, QMouseEvent* sourceEvent) override;
    void eventModififierFlagsDidChange(unsigned flags) override;

    // The drag step with a difference in screen points (y down), as the pointer moved.
    void dragImageByScreenDifference(const QPointF& difference);

private:
    VTLEditingImageMaskEditingHost* host() const;
    void changeMouseCursorStyleForMousePosition(const QPointF& point);

    QSizeF m_imageSize;
    QSizeF m_maskSize;
    QRectF m_maskViewport;
    QRectF m_maskTransformFrame;
    bool m_dragging = false;
    QPointF m_lastScreenPoint;
    std::shared_ptr<VTLMouseMoveConstrainer> m_mouseConstrainer;
    std::weak_ptr<VTLContentImageBox> m_model;
    VTLKeyValueObservation m_currentImageObservation;
    std::function<void(Cursor)> m_cursorHandler;
    Cursor m_cursor = Cursor::Arrow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
