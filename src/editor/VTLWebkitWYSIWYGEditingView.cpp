#include "editor/VTLWebkitWYSIWYGEditingView.h"

#include "editor/VTLDragEventRouting.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "model/VTLModelObject.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLWebkitContent.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QEvent>
#include <QLayout>
#include <QWebFrame>

namespace {

// Pages are at most this large in either direction; a provider's size is only a fallback.
constexpr quint64 kMaximumPageExtent = 32768;

} // namespace

VTLWebkitWYSIWYGEditingView::VTLWebkitWYSIWYGEditingView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    m_uiOverlayView = new VTLWebkitEditingUIOverlayView(rect());
    m_uiOverlayView->hide();
    // The overlay lies above the web view, so a drag arrives at the overlay (Qt offers a drop only
    // to the widget under the pointer and its parents): it takes drags and this view routes them.
    m_uiOverlayView->setAcceptDrops(true);
    m_uiOverlayView->installEventFilter(this);
    if (parent)
        superviewDidChange();
}

VTLWebkitWYSIWYGEditingView::~VTLWebkitWYSIWYGEditingView()
{
    clearVTLDelegate();
    discardExpectedWebView();
    if (m_webView) {
        m_webView->popEditingDelegate(this);
        m_webView->popUIDelegate(this);
    }
    delete m_uiOverlayView.data();
}

// ---- Placement of the overlay

bool VTLWebkitWYSIWYGEditingView::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        superviewDidChange();
    return result;
}

void VTLWebkitWYSIWYGEditingView::superviewDidChange()
{
    if (!m_uiOverlayView)
        return;
    if (m_observedSuperview)
        m_observedSuperview->removeEventFilter(this);
    m_observedSuperview = nullptr;
    QWidget* superview = parentWidget();
    if (m_uiOverlayView->parentWidget() != superview)
        m_uiOverlayView->setParent(superview);
    if (!superview) {
        m_uiOverlayView->hide();
        return;
    }
    superview->installEventFilter(this);
    m_observedSuperview = superview;
    m_uiOverlayView->show();
    m_uiOverlayView->raise();
    updateOverlayViewExtents();
}

bool VTLWebkitWYSIWYGEditingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedSuperview && event->type() == QEvent::Resize)
        updateOverlayViewExtents();
    // Drags only: the overlay also reports events while it is being destroyed, when it is no
    // overlay view any more.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        if (watched == m_uiOverlayView) {
            routeDragEventToWebView(event);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Drags

void VTLWebkitWYSIWYGEditingView::routeDragEventToWebView(QEvent* event)
{
    // The web view's delegate (the page editor controller) is asked first; what it leaves goes to
    // the engine, which takes text dropped into text being edited.
    VTLRouteDragEvent(event, m_uiOverlayView, m_webView.data());
}

void VTLWebkitWYSIWYGEditingView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    updateOverlayViewExtents();
}

void VTLWebkitWYSIWYGEditingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateOverlayViewExtents();
}

void VTLWebkitWYSIWYGEditingView::updateOverlayViewExtents()
{
    QWidget* superview = m_uiOverlayView ? m_uiOverlayView->parentWidget() : nullptr;
    if (!superview)
        return;
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(superview->parentWidget());
    if (scrollArea && scrollArea->viewport() == superview && parentWidget() == superview) {
        // Starts at the document's origin (this view scrolls with it), so the overlay's coordinates
        // are the document's; as large as the visible area or the document, whichever is larger.
        const QSize visible = superview->size();
        m_uiOverlayView->setGeometry(QRect(pos(), size().expandedTo(visible)));
    } else {
        m_uiOverlayView->setGeometry(superview->rect());
    }
}

// ---- Loading

void VTLWebkitWYSIWYGEditingView::loadHTMLContentFromProvider(VTLWebkitContentProvider* provider)
{
    if (!provider) {
        if (m_webView) {
            closeWebView(m_webView);
            m_webView = nullptr;
        }
        if (m_webkitViewController)
            m_webkitViewController->assignContentProvider(nullptr, m_uiOverlayView, nullptr);
        discardExpectedWebView();
        updateGeometry();
        return;
    }

    QRect frame = rect();
    if (frame.isEmpty())
        frame = QRect(0, 0, int(qMin(provider->width(), kMaximumPageExtent)),
                      int(qMin(provider->height(), kMaximumPageExtent)));
    auto* webView = new VTLEditingWebView(frame, nullptr);
    if (auto* model = dynamic_cast<VTLModelObject*>(provider))
        if (const VTLModelDocumentContextPtr document = model->document())
            webView->associateWithProject(document);
    discardExpectedWebView();
    m_loadExpectedWebView = webView;

    QPointer<VTLWebkitWYSIWYGEditingView> self(this);
    webView->setLoadFinishedBlock([self, provider](VTLWebView* loaded, QWebFrame* frame) {
        // Keep waiting for the main frame; a superseded view is never shown.
        if (!self || loaded != self->m_loadExpectedWebView.data() || frame != loaded->mainFrame())
            return true;
        self->swapInWebView(self->m_loadExpectedWebView, provider);
        return false;
    });
    webView->loadVTLWebkitContentFromProvider(provider);
}

void VTLWebkitWYSIWYGEditingView::swapInWebView(VTLEditingWebView* webView, VTLWebkitContentProvider* provider)
{
    m_loadExpectedWebView = nullptr;
    if (m_webView)
        closeWebView(m_webView);
    m_webView = webView;
    webView->setParent(this);
    webView->move(0, 0);
    webView->show();
    if (m_webkitViewController)
        m_webkitViewController->assignContentProvider(provider, m_uiOverlayView, webView);
    webView->pushEditingDelegate(static_cast<VTLWebEditingDelegate*>(this));
    webView->pushUIDelegate(static_cast<VTLWebUIDelegate*>(this));
    callVTLDelegate(&VTLWebkitWYSIWYGEditingViewDelegate::vtlWebkitWYSIWYGEditingViewDidFinishLoadingHTMLContentFromProvider,
                    this, provider);
    updateGeometry();
    if (!parentWidget() || !parentWidget()->layout())
        resize(sizeHint());
}

void VTLWebkitWYSIWYGEditingView::closeWebView(VTLEditingWebView* webView)
{
    webView->popEditingDelegate(static_cast<VTLWebEditingDelegate*>(this));
    webView->popUIDelegate(static_cast<VTLWebUIDelegate*>(this));
    webView->stop();
    webView->hide();
    webView->setParent(nullptr);
    webView->deleteLater();
}

void VTLWebkitWYSIWYGEditingView::discardExpectedWebView()
{
    if (m_loadExpectedWebView) {
        m_loadExpectedWebView->stop();
        m_loadExpectedWebView->deleteLater();
    }
    m_loadExpectedWebView = nullptr;
}

QSize VTLWebkitWYSIWYGEditingView::sizeHint() const
{
    return m_webView ? m_webView->size() : QSize(0, 0);
}

// ---- Rulers

bool VTLWebkitWYSIWYGEditingView::rulerViewHandleMouseDown(QWidget* rulerView, QMouseEvent* event)
{
    if (!m_rulerViewDelegate)
        return false;
    m_rulerViewDelegate->rulerViewHandleMouseDown(rulerView, event);
    return true;
}

bool VTLWebkitWYSIWYGEditingView::rulerViewHandleMouseDragged(QWidget* rulerView, QMouseEvent* event)
{
    if (!m_rulerViewDelegate)
        return false;
    m_rulerViewDelegate->rulerViewHandleMouseDragged(rulerView, event);
    return true;
}

bool VTLWebkitWYSIWYGEditingView::rulerViewHandleMouseUp(QWidget* rulerView, QMouseEvent* event)
{
    if (!m_rulerViewDelegate)
        return false;
    m_rulerViewDelegate->rulerViewHandleMouseUp(rulerView, event);
    return true;
}

// ---- Web view delegate answers

QList<QAction*> VTLWebkitWYSIWYGEditingView::webViewContextMenuItemsForElement(VTLEditingWebView*, const VTLDOMElement&,
                                                                              const QList<QAction*>&)
{
    return {};
}

bool VTLWebkitWYSIWYGEditingView::webViewShouldChangeSelectedDOMRange(VTLEditingWebView*, const VTLDOMRange&,
                                                                     const VTLDOMRange&, bool)
{
    return false;
}
