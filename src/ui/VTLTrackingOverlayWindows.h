// Overlays that must lie above one view of a window, also above web and layer content: a
// transparent widget placed in the window above everything else and kept on the tracked view's
// rectangle (QtWebKit's view is an ordinary widget, so a raised sibling covers it; no child window
// is needed). The shielding variant also keeps the keyboard away from the covered view.
#pragma once

#include <QPointer>
#include <QWidget>

class VTLViewTrackingOverlayChildWindow : public QWidget
{
    Q_OBJECT
public:
    explicit VTLViewTrackingOverlayChildWindow(QWidget* parent = nullptr);
    ~VTLViewTrackingOverlayChildWindow() override;

    QWidget* trackedView() const { return m_trackedView; }
    void setTrackedView(QWidget* view);
    // Attaches the overlay to a window (nullptr detaches): it becomes a child of the window,
    // raised above its contents, on the tracked view's rectangle (the window's contents when no
    // view is tracked).
    virtual void setParentWindow(QWidget* window);
    QWidget* parentWindow() const { return m_parentWindow; }
    virtual bool canBecomeKeyWindow() const { return false; }
    // True while the overlay's destructor deletes its contents: a content that owns the overlay
    // must then not delete it a second time.
    bool isBeingDestroyed() const { return m_beingDestroyed; }

protected:
    // Called after the overlay followed a resize of its window, and when the window became active.
    virtual void trackingOverlayWindowParentWindowDidResize() {}
    virtual void trackingOverlayWindowParentWindowDidBecomeKey() {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateSizeForTrackedView();

private:
    QPointer<QWidget> m_trackedView;
    QPointer<QWidget> m_parentWindow;
    bool m_beingDestroyed = false;
};

class VTLShieldingOverlayChildWindow : public VTLViewTrackingOverlayChildWindow
{
    Q_OBJECT
public:
    explicit VTLShieldingOverlayChildWindow(QWidget* parent = nullptr);
    void setParentWindow(QWidget* window) override;
    bool canBecomeKeyWindow() const override { return true; }

protected:
    void trackingOverlayWindowParentWindowDidResize() override { depriveKeyFromTrackedView(); }
    void trackingOverlayWindowParentWindowDidBecomeKey() override { depriveKeyFromTrackedView(); }

private:
    // Takes the keyboard when the focus lies in the covered view; focus elsewhere stays.
    void depriveKeyFromTrackedView();
};
