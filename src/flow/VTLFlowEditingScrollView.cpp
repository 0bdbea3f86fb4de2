/*
 * Shows a document in a scroll view whose side handles change the document's width, and fades in a
 * small picture of the whole document while the user scrolls. Wheel events and mouse handling in
 * the scroller are marked while they run, so a change of the clip view's bounds can be told apart
 * as the user's or the program's. The user's scrolling flashes the minimap, which loads its
 * picture, shows the visible part as a highlight and starts a delayed hide task; that task asks
 * again later for as long as hiding is refused. Mouse events on the minimap come back to the
 * scroll view as fractions of the picture and scroll the document. Both sides share these
 * fractions, where 0 is the top or left and 1 the bottom or right.
 */
#include "flow/VTLFlowEditingScrollView.h"

#include "editor/VTLRulerAnimatingClipView.h"
#include "foundation/VTLCollatedAsynchronousBlockTask.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLColor.h"
#include "graphics/VTLImageScaling.h"
#include "platform/VTLDispatchQueue.h"
#include "ui/VTLContainerViews.h"
#include "ui/VTLEvent.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>
#include <limits>

namespace {

// The picture's greatest width in points; a long document's picture gets narrower, because its
// height is limited too.
constexpr double kMinimapWidth = 120;
// Seconds, used both after the last scroll by the user and between two attempts to hide.
constexpr double kMinimapHideDelay = 0.5;

// An invisible edge handle: only its cursor shows.
class VTLFlowEditingScrollViewHandleView : public VTLDocumentWidthDraggableScrollViewHandleView
{
public:
    VTLFlowEditingScrollViewHandleView() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// Walks up the parents, so the container itself counts as inside. Null for either argument gives
// false.
bool isWidgetOrInside(const QWidget* widget, const QWidget* container)
{
    for (; widget && container; widget = widget->parentWidget())
        if (widget == container)
            return true;
    return false;
}

} // namespace

// ---- the scroller -------------------------------------------------------------------------------

void VTLFlowViewScroller::mousePressEvent(QMouseEvent* event)
{
    // The flag is up just for the base class call: the value changes inside it, and
    // clipViewBoundsDidChange() reads the flag during that change.
    m_handlingMouse = true;
    QScrollBar::mousePressEvent(event);
    m_handlingMouse = false;
}

void VTLFlowViewScroller::mouseMoveEvent(QMouseEvent* event)
{
    // Moving over the scroller without the left button held is not scrolling, so it leaves the
    // flag down.
    m_handlingMouse = (event->buttons() & Qt::LeftButton);
    QScrollBar::mouseMoveEvent(event);
    m_handlingMouse = false;
}

// ---- the minimap view -----------------------------------------------------------------------------

VTLFlowEditingScrollViewMiniMapView::VTLFlowEditingScrollViewMiniMapView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("flowMinimap"));
    setAttribute(Qt::WA_TranslucentBackground);
}

VTLFlowEditingScrollViewMiniMapView::~VTLFlowEditingScrollViewMiniMapView() = default;

void VTLFlowEditingScrollViewMiniMapView::setMouseHandlers(MouseHandler down, MouseHandler dragged, MouseHandler up)
{
    m_down = std::move(down);
    m_dragged = std::move(dragged);
    m_up = std::move(up);
}

void VTLFlowEditingScrollViewMiniMapView::setMapImage(const QImage& image)
{
    m_mapImage = image;
    layOutHighlight();
    update();
}

void VTLFlowEditingScrollViewMiniMapView::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void VTLFlowEditingScrollViewMiniMapView::fadeIn()
{
    // A fade-out still running has to stop first, or its end would hide the map that is being
    // shown again.
    if (m_fade)
        m_fade->stop();
    setOpacity(0);
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(250);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOpacity(value.toDouble()); });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLFlowEditingScrollViewMiniMapView::fadeOutWithFinishBlock(std::function<void(bool finished)> block)
{
    if (m_fade)
        m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(250);
    // Starts at the present opacity, so that a fade-in broken off at 0.6 goes down from 0.6
    // without a jump to full strength.
    fade->setStartValue(m_opacity);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOpacity(value.toDouble()); });
    // A fade-in started meanwhile stops this one: its block then hears that it did not finish.
    QPointer<VTLFlowEditingScrollViewMiniMapView> self(this);
    connect(fade, &QAbstractAnimation::finished, this, [self, block] {
        if (block)
            block(self && self->m_opacity == 0.0);
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLFlowEditingScrollViewMiniMapView::setStandardizedVisibleRect(QRectF rect)
{
    if (rect.y() < 0)
        rect.moveTop(0);
    if (rect.bottom() > 1)
        rect.moveTop(1 - rect.height());
    m_standardizedVisibleRect = rect;
    layOutHighlight();
    update();
}

// Turns the fractions into view coordinates: with a picture 400 points high, top 0.25 and height
// 0.1 give a highlight 100 points down and 40 high. It depends on the visible rect and on the
// picture's place, so it has to run after a change of either.
void VTLFlowEditingScrollViewMiniMapView::layOutHighlight()
{
    const QRectF image = imageRect();
    const QRectF& r = m_standardizedVisibleRect;
    m_highlightFrame = QRectF(image.x(), image.y() + r.y() * image.height(), image.width(), r.height() * image.height());
}

void VTLFlowEditingScrollViewMiniMapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutHighlight();
}

// The inverse of the highlight's mapping. Points beside the picture give values below 0 or above
// 1, which callers must accept; a picture without area gives (0, 0) instead of a division by zero.
QPointF VTLFlowEditingScrollViewMiniMapView::standardizedPointForViewPoint(const QPointF& point) const
{
    const QRectF image = imageRect();
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    return QPointF((point.x() - image.x()) / image.width(), (point.y() - image.y()) / image.height());
}

void VTLFlowEditingScrollViewMiniMapView::paintEvent(QPaintEvent*)
{
    if (m_mapImage.isNull() || m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    const QRectF image = imageRect();
    // A soft shadow round the dimmed picture, the visible part at full strength, its frame.
    painter.fillRect(image.adjusted(-1, -1, 1, 1), QColor::fromRgbF(0.4, 0.4, 0.4, 0.35));
    painter.setOpacity(m_opacity * 0.25);
    painter.drawImage(image, m_mapImage);
    painter.setOpacity(m_opacity);
    const QRectF& r = m_standardizedVisibleRect;
    // The source is the same fraction of the image's own pixels, so the bright part lies exactly
    // over the dimmed one even when the image has more pixels than the view has points.
    const QRectF source(0, r.y() * m_mapImage.height(), m_mapImage.width(), r.height() * m_mapImage.height());
    painter.drawImage(m_highlightFrame, m_mapImage, source);
    QPen pen(VTLColor::flowViewUIPrincipalColor().toQColor(), 2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(m_highlightFrame.adjusted(-1, -1, 1, 1), 2, 2);
}

void VTLFlowEditingScrollViewMiniMapView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = standardizedPointForViewPoint(event->localPos());
    if (m_down)
        m_down(event, p.x(), p.y());
}

void VTLFlowEditingScrollViewMiniMapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = standardizedPointForViewPoint(event->localPos());
    if (m_dragged && (event->buttons() & Qt::LeftButton))
        m_dragged(event, p.x(), p.y());
}

void VTLFlowEditingScrollViewMiniMapView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF p = standardizedPointForViewPoint(event->localPos());
    if (m_up)
        m_up(event, p.x(), p.y());
}

// ---- the scroll view ------------------------------------------------------------------------------

VTLFlowEditingScrollView::VTLFlowEditingScrollView(QWidget* parent) : VTLDocumentWidthDraggableScrollView(parent)
{
    setObjectName(QStringLiteral("flowEditingScrollView"));
    // clipViewBoundsDidChange() looks for this scroller class with a cast; with a plain scroll
    // bar, dragging it would no longer flash the minimap.
    setVerticalScrollBar(new VTLFlowViewScroller());
    // Made without a parent: flashMinimap() adopts it the first time it shows, and until then the
    // destructor has to delete it.
    m_scrollMapView = new VTLFlowEditingScrollViewMiniMapView();
    m_scrollMapView->hide();
    QPointer<VTLFlowEditingScrollView> self(this);
    m_scrollMapView->setMouseHandlers([self](QMouseEvent* e, double x, double y) { if (self) self->mouseDownOnMiniMapView(e, x, y); },
                                      [self](QMouseEvent* e, double x, double y) { if (self) self->mouseDraggedOnMiniMapView(e, x, y); },
                                      [self](QMouseEvent* e, double x, double y) { if (self) self->mouseUpOnMiniMapView(e, x, y); });
}

VTLFlowEditingScrollView::~VTLFlowEditingScrollView()
{
    // Hide blocks may still wait in the main queue; once this is reset they find it expired and do
    // nothing.
    m_alive.reset();
    if (m_hideMapTask)
        m_hideMapTask->cancel();
    m_minimapDelegate = nullptr;
    if (m_scrollMapView) {
        // A map that is already a child lives on until the base class deletes its children, so its
        // handlers are taken away here. One that never showed has no parent and is deleted below.
        m_scrollMapView->setMouseHandlers({}, {}, {});
        if (!m_scrollMapView->parent())
            delete m_scrollMapView.data();
    }
}

void VTLFlowEditingScrollView::setContentView(VTLClipView* clipView)
{
    VTLRulerAnimatingScrollView::setContentView(clipView);
    // The unique connection keeps a clip view that is set twice from reporting each change twice.
    if (clipView)
        connect(clipView, &VTLClipView::boundsChanged, this, &VTLFlowEditingScrollView::clipViewBoundsDidChange, Qt::UniqueConnection);
}

// The keys are the identifiers that the layout and the drag delta compare with, so they must stay
// the same in all three methods; the object names are separate from them.
QMap<QString, QWidget*> VTLFlowEditingScrollView::createDragHandleViews()
{
    QMap<QString, QWidget*> handles;
    for (const QString& identifier : {QStringLiteral("leftDragHandle"), QStringLiteral("rightDragHandle")}) {
        auto* handle = new VTLFlowEditingScrollViewHandleView();
        handle->setObjectName(identifier == QLatin1String("leftDragHandle") ? QStringLiteral("flowWidthHandleLeft")
                                                                             : QStringLiteral("flowWidthHandleRight"));
        handles.insert(identifier, handle);
    }
    return handles;
}

// Centres the handle on an edge of the document's visible part: with that part from 100 to 868 and
// a handle 10 wide, the left one starts at 95 and the right one at 863. Where the document reaches
// beyond the clip view, the handle sits at the clip view's edge and stays reachable.
void VTLFlowEditingScrollView::layoutDragHandleView(QWidget* view, const QString& identifier)
{
    const bool left = identifier == QLatin1String("leftDragHandle");
    if (!left && identifier != QLatin1String("rightDragHandle"))
        return;
    QWidget* document = documentView();
    if (!document || !contentView())
        return;
    // The visible part of the document, in the scroll view.
    const QRect documentRect(document->mapTo(this, QPoint()), document->size());
    const QRect clipRect(contentView()->mapTo(this, QPoint()), contentView()->size());
    const QRectF visible = QRectF(documentRect).intersected(QRectF(clipRect));
    const double edge = left ? visible.x() : visible.x() + visible.width();
    view->setGeometry(QRectF(edge - m_handleWidth / 2, std::max(0.0, visible.y()), m_handleWidth, visible.height()).toRect());
    view->raise();
}

// Dragging outwards is positive on both sides, so the left handle's x is negated: from 200 to 180
// gives +20. An unknown identifier gives no movement.
QPointF VTLFlowEditingScrollView::dragWidthDeltaForDragHandleViewWithIdentifier(const QString& identifier, const QPointF& start,
                                                                                const QPointF& end)
{
    if (identifier == QLatin1String("rightDragHandle"))
        return end - start;
    if (identifier == QLatin1String("leftDragHandle"))
        return QPointF(-(end.x() - start.x()), end.y() - start.y());
    return {};
}

bool VTLFlowEditingScrollView::viewportEvent(QEvent* event)
{
    // Scrolling while a wheel event is handled is the user's.
    if (event->type() != QEvent::Wheel)
        return VTLDocumentWidthDraggableScrollView::viewportEvent(event);
    // A depth and not a flag, so that a wheel event handled inside another does not end the outer
    // one's mark too early.
    ++m_wheelDepth;
    const bool handled = VTLDocumentWidthDraggableScrollView::viewportEvent(event);
    --m_wheelDepth;
    return handled;
}

// Scrolling by the program never brings the minimap up; it just moves the highlight of one already
// showing.
void VTLFlowEditingScrollView::clipViewBoundsDidChange()
{
    const auto* scroller = qobject_cast<VTLFlowViewScroller*>(verticalScrollBar());
    if (m_wheelDepth > 0 || (scroller && scroller->isHandlingMouse()))
        flashMinimap(kMinimapHideDelay, false);
    else if (m_isShowingMap && m_scrollMapView)
        m_scrollMapView->setStandardizedVisibleRect(standardizedVisibleDocumentRect());
}

bool VTLFlowEditingScrollView::minimapMayShow()
{
    // During a live resize the answer is no without asking the delegate. Without a delegate the
    // minimap may show.
    if (m_isInLiveResize)
        return false;
    return !m_minimapDelegate || m_minimapDelegate->flowEditingScrollViewWillShowMinimap(this);
}

// Repeated calls while the map shows just move the highlight and renew the delay, so the picture
// is not made again for each scroll step unless forceUpdate asks for it.
void VTLFlowEditingScrollView::flashMinimap(double seconds, bool forceUpdate)
{
    if (!minimapMayShow() || !m_scrollMapView)
        return;
    if (m_isShowingMap && forceUpdate)
        loadMinimapImageAndPlace();
    if (!m_isShowingMap) {
        m_isShowingMap = true;
        loadMinimapImageAndPlace();
        // Changing a widget's parent hides it, so show() has to come after this.
        m_scrollMapView->setParent(this);
        m_scrollMapView->show();
        m_scrollMapView->raise();
        m_scrollMapView->fadeIn();
        makeHideTask();
    }
    m_scrollMapView->setStandardizedVisibleRect(standardizedVisibleDocumentRect());
    // A task made just above began with the default delay; this replaces it with the caller's.
    if (m_hideMapTask)
        m_hideMapTask->updateCollationTimeout(seconds);
}

// Replaces the pending task, so at most one can lead to a hide. The expiration block passes the
// work on to the main queue, since it touches widgets.
void VTLFlowEditingScrollView::makeHideTask()
{
    if (m_hideMapTask)
        m_hideMapTask->cancel();
    QPointer<VTLFlowEditingScrollView> self(this);
    std::weak_ptr<char> alive = m_alive;
    m_hideMapTask = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock([self, alive](VTLCollatedAsynchronousBlockTask& task) {
        // Kept for comparison alone and never dereferenced, because the task may be gone when the
        // queued block runs.
        const auto* fired = &task;
        VTLDispatchQueue::main().async([self, alive, fired] {
            // Only the task still pending hides; one replaced meanwhile does nothing.
            if (!alive.expired() && self && self->m_hideMapTask.get() == fired)
                self->hideStep();
        });
    });
    m_hideMapTask->updateCollationTimeout(kMinimapHideDelay);
}

bool VTLFlowEditingScrollView::viewUnderMouseKeepsMinimap() const
{
    const QPoint point = VTLEventCurrentMousePositonInView(this).toPoint();
    if (!rect().contains(point))
        return false;
    const QWidget* under = childAt(point);
    // The scroll bar may sit in a container of its own, which then counts as well. If its parent
    // is this view, null is passed instead: otherwise each child of the view would count and the
    // map would stay up wherever the mouse is.
    return isWidgetOrInside(under, m_scrollMapView.data()) || isWidgetOrInside(under, verticalScrollBar())
           || isWidgetOrInside(under, verticalScrollBar()->parentWidget() != this ? verticalScrollBar()->parentWidget() : nullptr);
}

void VTLFlowEditingScrollView::hideStep()
{
    // The mouse is tested first, so the delegate is not asked while the pointer rests on the map
    // or the scroller.
    const bool mayHide = !viewUnderMouseKeepsMinimap() && (!m_minimapDelegate || m_minimapDelegate->flowEditingScrollViewWillHideMinimap(this));
    if (!mayHide) {
        // A refusal is not final: a new task tries again after the default delay.
        makeHideTask();
        emit minimapHideChecked(false);
        return;
    }
    QPointer<VTLFlowEditingScrollView> self(this);
    QPointer<VTLFlowEditingScrollViewMiniMapView> map(m_scrollMapView);
    if (map)
        map->fadeOutWithFinishBlock([self, map](bool finished) {
            if (finished && self && map)
                map->hide();
        });
    m_hideMapTask.reset();
    // Cleared when the fade begins, not when it ends, so that scrolling during the fade shows the
    // map afresh and stops the fade.
    m_isShowingMap = false;
    emit minimapHideChecked(true);
}

// For a document 4000 high, scrolled to 1000 in a clip view 800 high, top is 0.25 and height 0.2.
// The intersection keeps a document smaller than the clip view at a height of at most 1. Without a
// document, or with one that has no area, the rect is empty.
QRectF VTLFlowEditingScrollView::standardizedVisibleDocumentRect() const
{
    QWidget* document = documentView();
    if (!document || !contentView() || document->width() <= 0 || document->height() <= 0)
        return {};
    const QRectF visible = QRectF(contentView()->boundsOrigin(), QSizeF(contentView()->size())).intersected(QRectF(QPointF(), QSizeF(document->size())));
    return QRectF(visible.x() / document->width(), visible.y() / document->height(), visible.width() / document->width(),
                  visible.height() / document->height());
}

void VTLFlowEditingScrollView::loadMinimapImageAndPlace()
{
    QWidget* document = documentView();
    constexpr double epsilon = std::numeric_limits<double>::epsilon();
    if (!document || !contentView() || document->width() < epsilon || document->height() < epsilon)
        return;
    const QRectF clip(contentView()->mapTo(this, QPoint()), QSizeF(contentView()->size()));
    double scale = 1;
    // The picture must fit both limits. A document of 768 by 4000 in a clip view 800 high gets a
    // box of 120 by 750 and a picture of 120 by 625.
    const QSizeF box(kMinimapWidth, std::max(clip.height() - 50, 1.0));
    // Rounding a very narrow picture's width up must not make it higher than the room it has.
    const QSizeF preferred = VTLGeometryRoundSizeEmphasizingWidth(
        VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&scale, QSizeF(document->size()), box)).boundedTo(box);
    // Leaves before the map is touched, so it keeps its former picture and place.
    if (preferred.width() < 1 || preferred.height() < 1)
        return;
    QImage image = m_minimapDelegate ? m_minimapDelegate->flowEditingScrollViewNeedsImageForDocumentView(this, document, preferred.width(),
                                                                                                          preferred.height())
                                     : QImage();
    const double screenScale = VTLScreenLargestBackingScaleFactorOfAllScreens();
    // In pixels of the sharpest screen: 120 by 625 points become 240 by 1250 at a scale of 2.
    const QSize target(int(std::floor(preferred.width() * screenScale)), int(std::floor(preferred.height() * screenScale)));
    if (image.isNull()) {
        // The document draws itself at the minimap's size: a long flow never takes its full height.
        image = QImage(target.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // The render flags below leave out the window background, so the white has to be laid down
        // first.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(double(image.width()) / document->width(), double(image.height()) / document->height());
        document->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // A difference of one pixel comes from rounding and is not worth a rescale. If scaling fails,
    // the unscaled image stays, as painting fits it to the picture's rect anyway.
    if (std::abs(image.width() - target.width()) > 1 || std::abs(image.height() - target.height()) > 1) {
        const QImage scaled = VTLImageScaleAndSharpen(image, target.width(), target.height(), 0);
        if (!scaled.isNull())
            image = scaled;
    }
    const QSizeF viewSize = VTLFlowEditingScrollViewMiniMapView::viewSizeForImageSize(preferred);
    // Sets the picture 28 points in from the clip view's right edge, centred in its height.
    const double x = clip.x() + clip.width() - preferred.width() - 28;
    const double y = clip.y() + (clip.height() - viewSize.height()) / 2;
    m_scrollMapView->setGeometry(QRectF(QPointF(x, y), viewSize).toRect());
    m_scrollMapView->setMapImage(image);
}

void VTLFlowEditingScrollView::scrollToStandardizedPoint(const QPointF& point)
{
    QWidget* document = documentView();
    if (!document || !contentView())
        return;
    const double height = document->height();
    // The point goes to the middle of the view: 0.5 of a document 4000 high in a clip view 800
    // high scrolls to 2000 - 400 = 1600. Near the top the result would be negative and becomes 0.
    // The horizontal position is kept.
    const double y = std::clamp(point.y() * height - contentView()->height() / 2.0, 0.0, std::max(0.0, height));
    contentView()->scrollToPoint(QPointF(contentView()->boundsOrigin().x(), y));
}

void VTLFlowEditingScrollView::mouseDownOnMiniMapView(QMouseEvent* event, double x, double y)
{
    m_didDragMinimapAfterMouseDown = false;
    // The highlight test needs view coordinates, while x and y are already fractions, so the
    // position is taken from the event again.
    const QPointF local = m_scrollMapView ? QPointF(m_scrollMapView->mapFromGlobal(event->globalPos())) : QPointF();
    m_isDraggingHighlight = m_scrollMapView && m_scrollMapView->viewpointIsOnHighlightLayer(local);
    if (m_isDraggingHighlight) {
        // A drag is measured from these two values and not from the previous move, so rounding in
        // the scroll position does not add up.
        m_draggingHighlightStartPos = QPointF(x, y);
        m_draggingDocumentRect = standardizedVisibleDocumentRect();
    }
}

void VTLFlowEditingScrollView::mouseDraggedOnMiniMapView(QMouseEvent*, double x, double y)
{
    m_didDragMinimapAfterMouseDown = true;
    if (!m_isDraggingHighlight)
        return;
    // Keeps the grabbed spot under the mouse: pressed at 0.30 with the top at 0.25, a move to 0.40
    // puts the top at 0.35. Half the height is added below because the scroll method expects the
    // middle.
    const double newY = y - m_draggingHighlightStartPos.y() + m_draggingDocumentRect.y();
    scrollToStandardizedPoint(QPointF(m_draggingDocumentRect.center().x(), newY + m_draggingDocumentRect.height() / 2));
    if (m_scrollMapView)
        m_scrollMapView->setStandardizedVisibleRect(QRectF(QPointF(m_draggingDocumentRect.x(), newY), m_draggingDocumentRect.size()));
    (void)x;
}

void VTLFlowEditingScrollView::mouseUpOnMiniMapView(QMouseEvent*, double x, double y)
{
    // Only a plain click beside the highlight jumps there. A click on the highlight, or a drag
    // that began beside it, leaves the document where it is.
    if (!m_didDragMinimapAfterMouseDown && !m_isDraggingHighlight) {
        scrollToStandardizedPoint(QPointF(x, y));
        if (m_scrollMapView)
            m_scrollMapView->setStandardizedVisibleRect(standardizedVisibleDocumentRect());
    }
    m_isDraggingHighlight = false;
}
