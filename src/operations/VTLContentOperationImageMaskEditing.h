// The content operation that edits the mask of an image box (slideshow and subarticle boxes
// included): which part of the image shows inside the box and at which scale.
//
// Inline: the box's image selection host enters mask editing (observed through its "editingMask"
// key) and the mask editing panel opens in a window of its own beside the box; every step made
// meanwhile goes into the operation's own change stream (the store offers it as the project's
// undo manager), so it can be undone step by step inside mask editing. Mask editing ends when
// "editingMask" goes off (Apply, closing, Cancel after restoring, another slideshow image, leaving
// the page, a click elsewhere): the operation reports success to its delegate, which finishes it.
// Fullscreen: the fullscreen viewport chooser runs on the project window and its answer ends it.
//
// finish(success) records, on success only, one step "imageMaskEditingFinalUndo" in the project's
// own stream holding every relevant key that differs from its value at begin (inline: "frame",
// "propertiesImageInlineViewport", "scale"; fullscreen: "propertiesFullscreenViewport",
// "propertiesFullscreenOpacity", "propertiesFullscreenBackgroundKey"). It does
// not advance the state, so the store posts no page-elements-did-change for it.
//
// The panel and the chooser belong to later folders: they are reached through the makers below
// (the page editor registers the panel's, the inspector the chooser's; tests register doubles).
//
// Main thread only.
#pragma once

#include "foundation/VTLAssociatedDelegate.h"
#include "model/VTLChangeStream.h"
#include "operations/VTLContentOperation.h"
#include "platform/VTLLayer.h"

#include <QPointer>
#include <functional>

class QWidget;
class VTLContentImageBox;
class VTLContentOperationImageMaskEditing;

// The inline panel as the operation and its delegate see it.
class VTLImageMaskEditingPanel
{
public:
    virtual ~VTLImageMaskEditingPanel() = default;
    // The window the panel lives in; closing it ends mask editing.
    virtual QWidget* detachedWindow() const = 0;
    // The panel's own view (its bounds give the window's size).
    virtual QWidget* view() const = 0;
};
using VTLImageMaskEditingPanelPtr = std::shared_ptr<VTLImageMaskEditingPanel>;
// Makes the panel for the box and host, with its window ready but not shown; nullptr when none.
using VTLImageMaskEditingPanelMaker = std::function<VTLImageMaskEditingPanelPtr(
    VTLContentOperationImageMaskEditing& operation, const std::shared_ptr<VTLContentImageBox>& box, const VTLLayerPtr& host)>;
void VTLContentOperationImageMaskEditingSetPanelMaker(VTLImageMaskEditingPanelMaker maker);

// The fullscreen viewport chooser (a sheet of the inspector's).
class VTLFullscreenImageSelector
{
public:
    using Finished = std::function<void(const QRectF& viewport, bool cancelled)>;
    virtual ~VTLFullscreenImageSelector() = default;
    virtual void prepareWindowForPresentation(const QImage& image, const QSizeF& originalImageSize, const QRectF& viewport,
                                              const QSizeF& stencilSize, const QRectF& fullscreenViewport,
                                              const std::shared_ptr<VTLContentImageBox>& box) = 0;
    // Shows the chooser as a sheet on the window; `finished` is called once when it ends.
    virtual void presentModalWindowInWindow(QWidget* window, Finished finished) = 0;
};
using VTLFullscreenImageSelectorMaker = std::function<std::shared_ptr<VTLFullscreenImageSelector>()>;
void VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker(VTLFullscreenImageSelectorMaker maker);

class VTLContentOperationImageMaskEditingDelegate : public VTLDelegate
{
public:
    // The inline panel's window is ready: the delegate places it and keeps it until editing ends.
    virtual void contentOperationRequestedDetachedWindow(VTLContentOperationImageMaskEditing& operation, QWidget* window,
                                                         const VTLImageMaskEditingPanelPtr& panel) = 0;
    // Mask editing has ended: the delegate finishes and unregisters the operation.
    virtual void contentOperationFinished(VTLContentOperationImageMaskEditing& operation, bool success) = 0;
};

class VTLContentOperationImageMaskEditing : public VTLContentOperation,
                                            public VTLChangeStreamDelegate,
                                            public VTLAssociatedDelegateCarrier
{
public:
    using Ptr = std::shared_ptr<VTLContentOperationImageMaskEditing>;

    VTLContentOperationImageMaskEditing(const std::shared_ptr<VTLContentImageBox>& box, const VTLLayerPtr& selectionHostLayer,
                                        bool fullscreen, VTLContentOperationImageMaskEditingDelegate* delegate);
    ~VTLContentOperationImageMaskEditing() override;

    std::shared_ptr<VTLContentImageBox> imageBox() const { return m_imageBox; }
    VTLLayerPtr selectionHostLayer() const { return m_selectionHostLayer; }
    void setSelectionHostLayer(const VTLLayerPtr& layer);
    bool fullscreenEditing() const { return m_fullscreenEditing; }
    void setFullscreenEditing(bool fullscreen) { m_fullscreenEditing = fullscreen; }
    VTLImageMaskEditingPanelPtr maskEditController() const { return m_maskEditController; }
    std::shared_ptr<VTLFullscreenImageSelector> fullscreenSelectionController() const { return m_fullscreenSelectionController; }
    QVariantMap storedUndoValues() const { return m_storedUndoValues; }
    // The relevant keys of the mode, in order.
    QStringList relevantKeys() const;

    void begin() override;
    void finish(bool success) override;
    std::shared_ptr<VTLUndoManager> undoManager() const override { return m_changeStream; }
    std::shared_ptr<VTLChangeStream> changeStream() const { return m_changeStream; }

    // The chooser's answer.
    void fullscreenImageSelectorDidFinish(const QRectF& viewport, bool cancelled);

    // VTLChangeStreamDelegate (the operation's own stream only)
    void changeStreamWillPushAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamDidFinishRunningUndoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamDidFinishRunningRedoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;

private:
    VTLContentOperationImageMaskEditingDelegate* maskEditingDelegate() const;
    void editingMaskDidChange(const QVariant& oldValue, const QVariant& newValue);
    void beginMaskEditing();
    void beginFullscreenEditing();
    void registerFinalUndoAction();

    std::shared_ptr<VTLContentImageBox> m_imageBox;
    VTLLayerPtr m_selectionHostLayer;
    VTLLayerObservation m_editingMaskObservation;
    bool m_fullscreenEditing = false;
    VTLImageMaskEditingPanelPtr m_maskEditController;
    std::shared_ptr<VTLFullscreenImageSelector> m_fullscreenSelectionController;
    std::shared_ptr<VTLChangeStream> m_changeStream;
    QVariantMap m_storedUndoValues;
    // A slideshow's image at begin: its live keys describe another image once it switched.
    QString m_currentImageAtBegin;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
