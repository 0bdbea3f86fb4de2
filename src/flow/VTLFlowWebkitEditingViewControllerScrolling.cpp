// The flow editor in its scroll view: the view follows the page's height, cursor areas beside the
// width handles, the reading place during a width drag, the minimap's picture and its flash after
// a load.
#include "flow/VTLFlowWebkitEditingViewController.h"

#include "flow/VTLFlowEditingScrollView.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowWebkitContent.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLRunloop.h"
#include "platform/VTLClipView.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"

#include <QPainter>
#include <QTimer>
#include <QWebFrame>
#include <cmath>

// Keeps a flow page and the scroll view around it in step. The controller's view takes the height
// of the web view's size hint, so the scroll view moves over the whole document and positions are
// read against the clip view's origin. A width change has a fixed order: find an anchor element,
// change the width, then reflow, take the new height and scroll back to the anchor. The minimap
// flash is a chain of timers that a pending flag and two generation counters can cut short.
VTLFlowEditingScrollView* VTLFlowWebkitEditingViewController::flowScrollView() const
{
    return m_flowScrollView.data();
}

void VTLFlowWebkitEditingViewController::setFlowScrollView(VTLFlowEditingScrollView* scrollView)
{
    if (m_flowScrollView == scrollView)
        return;
    // The old scroll view's delegate is cleared only while it is still this controller, so one set
    // by somebody else stays.
    if (m_flowScrollView && m_flowScrollView->minimapDelegate() == this)
        m_flowScrollView->setMinimapDelegate(nullptr);
    m_flowScrollView = scrollView;
    if (scrollView)
        scrollView->setMinimapDelegate(this);
    followContentHeight();
}

void VTLFlowWebkitEditingViewController::prepareForBeingHidden()
{
    deselectAllDOMElements();
    m_minimapFlashPending = false;
    // Queued timers hold the generation they were started with, so raising it here makes them do
    // nothing when they fire.
    ++m_minimapFlashGeneration;
}

void VTLFlowWebkitEditingViewController::followContentHeight()
{
    // The height is followed only while the web view is a direct child of the view.
    if (!m_flowScrollView || !m_view || !m_webView || m_webView->parentWidget() != m_view)
        return;
    // A size hint of 0 or -1 still gives a height of 1, so the view never collapses to nothing.
    const int height = std::max(1, m_webView->sizeHint().height());
    if (m_view->height() != height)
        m_view->resize(m_view->width(), height);
}

QRectF VTLFlowWebkitEditingViewController::visibleDocumentRect() const
{
    if (!m_flowScrollView || !m_flowScrollView->contentView() || !m_view)
        return {};
    const VTLClipView* clip = m_flowScrollView->contentView();
    // The bounds origin is the scroll position in document coordinates. The intersection cuts off
    // what lies past the document: a clip at y 900 and 400 high over a view 1000 high leaves 900
    // to 1000.
    return QRectF(clip->boundsOrigin(), QSizeF(clip->size())).intersected(QRectF(QPointF(), QSizeF(m_view->size())));
}

QList<QRectF> VTLFlowWebkitEditingViewController::flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(VTLFlowWebkitEditingOverlayView* view)
{
    // Everything but two bands 18 wide on the document's edges, where the width handles lie.
    if (!m_flowScrollView || !m_view || !view)
        return {};
    // mapTo needs the view to be a descendant of the scroll view.
    const QRectF document(m_view->mapTo(m_flowScrollView, QPoint()), QSizeF(m_view->size()));
    if (document.width() <= 0 || document.height() <= 0)
        return {};
    // The overlay covers the document; the areas reach across the scroll view.
    const double width = m_flowScrollView->width();
    const double height = m_flowScrollView->height();
    // For a document at x 100 and 600 wide in a scroll view 800 wide, the areas run from 0 to 91,
    // 109 to 691 and 709 to 800. The gaps are centred on the edges at 100 and 700.
    const QRectF inScrollView[] = {
        QRectF(0, 0, document.x() - 9, height),
        QRectF(document.x() + 9, 0, document.width() - 18, height),
        QRectF(document.x() + document.width() + 9, 0, width - (document.x() + document.width()) - 9, height),
    };
    QList<QRectF> areas;
    // The scroll view's origin in the overlay's coordinates. Adding it turns each area into the
    // overlay's own coordinates.
    const QPointF offset = view->mapFrom(m_flowScrollView, QPoint());
    for (const QRectF& area : inScrollView)
        areas << QRectF(area.x() + offset.x(), area.y() + offset.y(), area.width(), area.height());
    return areas;
}

double VTLFlowWebkitEditingViewController::pageTopOfElementWithIdentifier(const QString& identifier) const
{
    // NaN stands for "no such element", because 0 is a real top. Callers test the result with
    // isfinite.
    if (!m_webView || identifier.isEmpty())
        return std::nan("");
    const VTLDOMElement element = elementInWebView(m_webView, identifier);
    return element.isNull() ? std::nan("") : VTLCSSDOMElementFrame(element).y();
}

void VTLFlowWebkitEditingViewController::findScrollResizeAnchor()
{
    // Cleared first, so a search that fails leaves no older anchor behind and the later scroll
    // step only reflows.
    m_scrollResizeAnchorElementIdentifier.clear();
    const QRectF visible = visibleDocumentRect();
    if (!m_webView || !m_webView->hasDOMDocument() || visible.isEmpty())
        return;
    // The flow element under the middle of the visible area (the web view fills the view).
    const QString identifier = m_webView->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "(function (x, y, id) { var root = document.getElementById(id), e = document.elementFromPoint(x, y);"
        " while (e && e.parentElement !== root) e = e.parentElement; return e && e.id ? e.id : ''; })(%1, %2, %3)")
        .arg(visible.center().x()).arg(visible.center().y() - m_webView->page()->mainFrame()->scrollPosition().y())
        .arg(VTLCSSQuotedString(m_webView->flowRootIdentifier()))).toString();
    // The script climbs from the hit element to the direct child of the flow root. It gives an
    // empty string when nothing is hit or that child has no id, which becomes NaN here and leaves
    // no anchor.
    const double top = pageTopOfElementWithIdentifier(identifier);
    if (std::isfinite(top)) {
        m_scrollResizeAnchorElementIdentifier = identifier;
        // The distance from the visible top to the element's top, negative when the element begins
        // above the visible area.
        m_scrollResizeAnchorElementTopOffset = top - visible.y();
    }
}

void VTLFlowWebkitEditingViewController::scrollToScrollResizeAnchor()
{
    // The page reflows to the new width and the view takes its new height.
    if (m_webView && m_view && m_webView->parentWidget() == m_view)
        m_webView->resize(m_view->width(), m_webView->height());
    // The height is read after the web view has its new width, and the anchor is measured after
    // both.
    followContentHeight();
    updateOverlayViewExtents();
    const double top = pageTopOfElementWithIdentifier(m_scrollResizeAnchorElementIdentifier);
    if (!std::isfinite(top) || !m_flowScrollView || !m_flowScrollView->contentView())
        return;
    VTLClipView* clip = m_flowScrollView->contentView();
    // With an offset of 200, an anchor whose top moved from 1200 to 1500 puts the visible top at
    // 1300, so it stays at the same height on screen.
    clip->scrollToPoint(QPointF(clip->boundsOrigin().x(), top - m_scrollResizeAnchorElementTopOffset));
}

void VTLFlowWebkitEditingViewController::webViewBeginsLiveWidthResize()
{
    if (m_overlayView)
        m_overlayView->setInFlowLiveResize(true);
    // The anchor has to be found before the width changes, while the old layout still shows what
    // is being read.
    findScrollResizeAnchor();
    m_isInWidthResize = true;
}

void VTLFlowWebkitEditingViewController::webViewDidUpdateDuringWidthResize()
{
    // The anchor is not searched again during the drag, so small errors of single steps do not add
    // up.
    scrollToScrollResizeAnchor();
}

void VTLFlowWebkitEditingViewController::webViewDidFinishLiveWidthResize()
{
    if (m_overlayView)
        m_overlayView->setInFlowLiveResize(false);
    m_scrollResizeAnchorElementIdentifier.clear();
    m_isInWidthResize = false;
}

void VTLFlowWebkitEditingViewController::keepReadingPlaceWhileChangingWidth(const std::function<void()>& change)
{
    // The same steps as a drag, in one call. An empty change function still leads to a reflow and
    // a scroll to the anchor.
    findScrollResizeAnchor();
    if (change)
        change();
    scrollToScrollResizeAnchor();
    m_scrollResizeAnchorElementIdentifier.clear();
}

QImage VTLFlowWebkitEditingViewController::flowEditingScrollViewNeedsImageForDocumentView(VTLFlowEditingScrollView*, QWidget*,
                                                                                          double preferredWidth, double preferredHeight)
{
    if (!m_webView || !m_webView->hasDOMDocument() || m_webView->width() <= 0 || m_webView->height() <= 0)
        return {};
    double scale = 1;
    const QSizeF size = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&scale, QSizeF(m_webView->size()),
                                                                               QSizeF(preferredWidth, preferredHeight));
    // A picture less than one pixel wide or high is not drawn. Fractions are rounded up below, so
    // 100.2 by 300.5 gives an image of 101 by 301.
    if (size.width() < 1 || size.height() < 1 || !std::isfinite(scale))
        return {};
    // The shown page drawn scaled down into a picture of its own: the web view is neither zoomed
    // nor laid out again, and the screen is not touched.
    QImage image(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is filled before the page is drawn over it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    m_webView->page()->mainFrame()->render(&painter, QWebFrame::ContentsLayer, QRegion(QRect(QPoint(), m_webView->size())));
    return image;
}

void VTLFlowWebkitEditingViewController::flashMinimapAfterLoadingFlowViewIfNecessary(quint64 generation)
{
    m_minimapFlashPending = false;
    ++m_minimapFlashGeneration;
    // A flash needs a page more than 50 higher than the scroll view: 850 against 800 gives none,
    // 851 does.
    if (!m_webView || !m_flowScrollView || m_webView->height() - m_flowScrollView->height() <= 50.0)
        return;
    m_minimapFlashPending = true;
    const quint64 flash = m_minimapFlashGeneration;
    // Once the scroll view has laid out the loaded page (the next turn).
    QPointer<VTLFlowWebkitEditingViewController> self(this);
    // The load generation drops the check when another page has been loaded since, the flash
    // generation when a newer flash was asked for or the editor was hidden.
    QTimer::singleShot(0, this, [self, generation, flash] {
        if (self && generation == self->m_loadGeneration && flash == self->m_minimapFlashGeneration)
            self->checkMinimapReadiness(generation, kMinimapReadinessChecks);
    });
}

void VTLFlowWebkitEditingViewController::checkMinimapReadiness(quint64 generation, int checksLeft)
{
    const quint64 flash = m_minimapFlashGeneration;
    if (!m_minimapFlashPending || generation != m_loadGeneration)
        return;
    const VTLFlowEditingScrollView* scrollView = m_flowScrollView.data();
    // Without a scroll view the wait ends as well, and the block below then does nothing.
    const bool ready = !scrollView
                       || (scrollView->documentView() && scrollView->contentView() && scrollView->documentView()->width() > 0
                           && scrollView->documentView()->height() > 0 && scrollView->contentView()->width() > 0
                           && scrollView->contentView()->height() > 0);
    QPointer<VTLFlowWebkitEditingViewController> self(this);
    if (ready) {
        m_minimapFlashPending = false;
        // The block is not tied to this object's lifetime as the timers are, hence the guarded
        // pointer.
        VTLRunloopScheduleBlockBeforeNextRunloopIteration([self] {
            if (self && self->m_flowScrollView)
                self->m_flowScrollView->flashMinimapViewWithDuration(2.5);
        });
        return;
    }
    // The count includes this call: 3 means checks now, after 100 ms and after 200 ms, and then
    // the flash is given up.
    if (checksLeft <= 1) {
        m_minimapFlashPending = false;
        return;
    }
    QTimer::singleShot(100, this, [self, generation, checksLeft, flash] {
        if (self && flash == self->m_minimapFlashGeneration)
            self->checkMinimapReadiness(generation, checksLeft - 1);
    });
}
