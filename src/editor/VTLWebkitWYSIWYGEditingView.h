// The page editor's host view: the document widget of the editor's scroll area. It shows the
// current editing web view as its child and keeps the overlay view (VTLWebkitEditingUIOverlayView)
// in its own parent (the scroll area's viewport), above itself, covering the visible area or the
// whole document, whichever is larger; the overlay's coordinates are the document's.
//
// Loading: each page goes into a new editing web view off screen, which is swapped in only when
// its main frame has finished loading, so the editor never shows a half-built page. A later request
// (or loading nothing) supersedes an earlier one: the superseded view is deleted and never shown.
// On the swap the previous view is closed, the page editor controller is given provider, overlay
// and web view, and this view becomes the web view's editing and UI delegate: no text selection
// and no web context menu while it is the top delegate (in-place text editing pushes its own).
//
// Drags: the overlay lies above the web view and receives every drag over the page; this view
// routes the drag events to the web view in its coordinates, where the web view's delegate (the
// page editor controller) decides first and the engine takes what it leaves (text dropped into
// text being edited).
//
// Ruler calls are passed on to the ruler-view delegate (the page editor controller). Main thread
// only.
#pragma once

#include "foundation/VTLAssociatedDelegate.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "web/VTLEditingWebView.h"

#include <QPointer>
#include <QWidget>

class VTLWebkitContentProvider;
class VTLWebkitEditingUIOverlayView;
class VTLWebkitWYSIWYGEditingView;

class VTLWebkitWYSIWYGEditingViewDelegate : public VTLDelegate
{
public:
    virtual void vtlWebkitWYSIWYGEditingViewDidFinishLoadingHTMLContentFromProvider(
        VTLWebkitWYSIWYGEditingView* view, VTLWebkitContentProvider* provider)
    {
        (void)view, (void)provider;
    }
};

class VTLWebkitWYSIWYGEditingView : public QWidget,
                                    public VTLAssociatedDelegateCarrier,
                                    public VTLWebEditingDelegate,
                                    public VTLWebUIDelegate
{
    Q_OBJECT
public:
    explicit VTLWebkitWYSIWYGEditingView(const QRect& frame = {}, QWidget* parent = nullptr);
    ~VTLWebkitWYSIWYGEditingView() override;

    VTLWebkitEditingUIOverlayView* overlayView() const { return m_uiOverlayView; }
    // The web view shown; nullptr when none.
    VTLEditingWebView* webView() const { return m_webView.data(); }
    // The web view of the latest load request while it loads; nullptr otherwise.
    VTLEditingWebView* loadExpectedWebView() const { return m_loadExpectedWebView.data(); }
    VTLWebkitEditingViewController* webkitViewController() const { return m_webkitViewController.data(); }
    void setWebkitViewController(VTLWebkitEditingViewController* controller) { m_webkitViewController = controller; }
    VTLWebkitEditingViewController* rulerViewDelegate() const { return m_rulerViewDelegate.data(); }
    void setRulerViewDelegate(VTLWebkitEditingViewController* delegate) { m_rulerViewDelegate = delegate; }

    // Loads the provider's page (the provider must outlive the load); nullptr empties the editor.
    void loadHTMLContentFromProvider(VTLWebkitContentProvider* provider);

    // The current web view's size; empty when there is none.
    QSize sizeHint() const override;

    // The rulers' client calls, passed on to the ruler-view delegate; false when there is none.
    bool rulerViewHandleMouseDown(QWidget* rulerView, QMouseEvent* event);
    bool rulerViewHandleMouseDragged(QWidget* rulerView, QMouseEvent* event);
    bool rulerViewHandleMouseUp(QWidget* rulerView, QMouseEvent* event);

    // Web view delegate answers: no context menu, no text selection.
    QList<QAction*> webViewContextMenuItemsForElement(VTLEditingWebView* webView, const VTLDOMElement& element,
                                                      const QList<QAction*>& defaultItems) override;
    bool webViewShouldChangeSelectedDOMRange(VTLEditingWebView* webView, const VTLDOMRange& current,
                                             const VTLDOMRange& proposed, bool stillSelecting) override;

    // Brings the overlay's frame up to date with the superview and the document.
    void updateOverlayViewExtents();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void superviewDidChange();
    // Shows the loaded web view in place of the current one.
    void swapInWebView(VTLEditingWebView* webView, VTLWebkitContentProvider* provider);
    void closeWebView(VTLEditingWebView* webView);
    void discardExpectedWebView();
    void routeDragEventToWebView(QEvent* event);

    QPointer<VTLWebkitEditingUIOverlayView> m_uiOverlayView;
    QPointer<QWidget> m_observedSuperview;
    QPointer<VTLEditingWebView> m_loadExpectedWebView;
    QPointer<VTLEditingWebView> m_webView;
    QPointer<VTLWebkitEditingViewController> m_webkitViewController;
    QPointer<VTLWebkitEditingViewController> m_rulerViewDelegate;
};
