// The mask editing panel: a small panel in a detached popover window beside an image box whose mask
// is edited inline, with a scale slider, a number field for the scale and the buttons Reset,
// Cancel and Apply. Closing its window in whatever way ends mask editing (once, guarded against
// the nested closes that follow); without the host's leave to finish, closing cancels first.
//
// - Slider: a drag changes the picture live and leaves one undo step at the release; a click on
//   the track is one completed change. Its positions map linearly onto a scale range made from
//   the box's scale and its default scale when the panel is configured.
// - Number field: a typed scale (read locale-independently; only positive finite numbers) is one
//   completed change and moves the slider.
// - Reset: the box's default viewport and scale as completed changes; the panel stays open.
// - Cancel, Escape: the host puts back what mask editing began with, then the panel closes.
// - Apply: closes the panel, keeping the changes.
// Undo and Redo in the panel's window walk the mask editing operation's own stream. The panel
// closes when the host ends mask editing by itself and when a slideshow shows another image; it
// stays open when another window becomes active.
//
// Main thread only.
#pragma once

#include "operations/VTLContentOperationImageMaskEditing.h"
#include "pageeditor/VTLEditingImageBoxSelectionHostLayer.h"
#include "platform/VTLKeyValue.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class VTLBlockOnReleaseMouseExecutingSlider;
class VTLUndoManager;

// The base of content-element panels: the edited element and the window the panel lives in
// (whose close and activation it follows, as that window's delegate would).
class VTLContentElementBasePopoverViewController : public QObject
{
    Q_OBJECT
public:
    explicit VTLContentElementBasePopoverViewController(QObject* parent = nullptr);
    ~VTLContentElementBasePopoverViewController() override;

    VTLModelObjectPtr contentElement() const { return m_contentElement; }
    virtual void configureForContentElement(const VTLModelObjectPtr& element) { m_contentElement = element; }
    QWidget* detachedWindowWidget() const { return m_detachedWindow.data(); }
    void setDetachedWindow(QWidget* window);

protected:
    virtual void windowWillClose(QWidget* window) { (void)window; }
    virtual void windowDidResignKey(QWidget* window) { (void)window; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VTLModelObjectPtr m_contentElement;
    QPointer<QWidget> m_detachedWindow;
};

class VTLContentImageMaskEditingPopoverViewController : public VTLContentElementBasePopoverViewController,
                                                        public VTLImageMaskEditingPanel,
                                                        public VTLEditingImageSelectionHostLayerDelegate,
                                                        public std::enable_shared_from_this<VTLContentImageMaskEditingPopoverViewController>
{
    Q_OBJECT
public:
    VTLContentImageMaskEditingPopoverViewController();
    ~VTLContentImageMaskEditingPopoverViewController() override;

    // The panel for the operation's box and host in its window, ready to be shown.
    static std::shared_ptr<VTLContentImageMaskEditingPopoverViewController>
    makeForOperation(VTLContentOperationImageMaskEditing& operation, const std::shared_ptr<VTLContentImageBox>& box,
                     const VTLLayerPtr& host);

    // VTLImageMaskEditingPanel
    QWidget* detachedWindow() const override { return detachedWindowWidget(); }
    QWidget* view() const override { return m_view; }

    std::shared_ptr<VTLEditingImageSelectionHostLayer> selectionHostLayer() const { return m_selectionHostLayer; }
    void setSelectionHostLayer(const std::shared_ptr<VTLEditingImageSelectionHostLayer>& layer);
    void setMaskEditingOperation(const std::shared_ptr<VTLContentOperationImageMaskEditing>& operation) { m_maskEditingOperation = operation; }
    void configureForContentElement(const VTLModelObjectPtr& element) override;

    VTLBlockOnReleaseMouseExecutingSlider* scaleSlider() const { return m_scaleSlider; }
    QLineEdit* scaleLabel() const { return m_scaleLabel; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* resetButton() const { return m_resetButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The scale the slider stands at.
    double sliderScale() const;
    void setSliderScale(double scale);

    // Actions of the controls.
    void scaleSliderDidChange();
    void scaleLabelDidChange();
    void applyButtonWasPressed();
    void resetButtonWasPressed();
    void cancelButtonWasPressed();

    // VTLEditingImageSelectionHostLayerDelegate
    void editingImageSelectionHostLayerDidResetUserChanges(VTLEditingImageSelectionHostLayer* layer) override;
    // The undo manager of the panel's own window: the operation's stream.
    std::shared_ptr<VTLUndoManager> undoManagerForWindow(QWidget* window) const;

protected:
    void windowWillClose(QWidget* window) override;

private:
    void buildView();
    void refreshScaleLabel();
    void closeWindow();
    double boxScale() const;

    // The controls live as long as the view, which lives as long as the panel.
    QPointer<QWidget> m_view;
    VTLBlockOnReleaseMouseExecutingSlider* m_scaleSlider = nullptr;
    QLineEdit* m_scaleLabel = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    double m_sliderMinimum = 0.01;
    double m_sliderMaximum = 4.0;
    std::shared_ptr<VTLEditingImageSelectionHostLayer> m_selectionHostLayer;
    std::weak_ptr<VTLContentOperationImageMaskEditing> m_maskEditingOperation;
    VTLLayerObservation m_editingMaskObservation;
    VTLKeyValueObservation m_scaleObservation;
    VTLKeyValueObservation m_currentImageObservation;
    bool m_windowIsClosing = false;
    // Observers hold it weakly: a report already on its way must not reach a panel that has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
