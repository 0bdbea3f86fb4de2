// The overlay view's part in manual guides: dragging a new guide out of a ruler, picking up,
// moving and removing guides on the page, the position tooltip that follows a dragged guide, and
// the popover a click on a guide opens.
#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLGuideLinePopoverViewController.h"
#include "editor/VTLRulerGeometry.h"
#include "editor/VTLRulerGuideTooltipWindow.h"
#include "editor/VTLRulerView.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <cmath>

namespace {
// The tooltip appears only once a drag has lasted this long.
constexpr int kRulerGuideTooltipDelayMs = 250;
// It fades in when it appears and out when the drag ends.
constexpr int kRulerGuideTooltipFadeMs = 250;
}  // namespace

// Gives null when the page has no such overlay layer. It is looked up afresh on each use and not
// stored, so callers have to test it every time.
std::shared_ptr<VTLEditingManualGuidesLayer> VTLWebkitEditingUIOverlayView::manualGuidesLayer() const
{
    return std::dynamic_pointer_cast<VTLEditingManualGuidesLayer>(
        pageOverlayLayerForClass(QStringLiteral("VTLEditingManualGuidesLayer")));
}

VTLRulerGuideTooltipWindow* VTLWebkitEditingUIOverlayView::rulerTooltipWindow() const
{
    return m_rulerTooltipWindow.data();
}

VTLGuideLinePopoverViewController* VTLWebkitEditingUIOverlayView::guidePopover() const
{
    return qobject_cast<VTLGuideLinePopoverViewController*>(m_guidePopover.data());
}

// Returns the mouse position in the guides layer, or in the hosting layer if there is none, and
// optionally hands out the view position. mapFromGlobal works in whole pixels, so the fraction is
// added back: with the view's origin at 60 on the screen, 100.25 becomes 40 plus 0.25.
QPointF VTLWebkitEditingUIOverlayView::guidesLayerPointForEvent(QMouseEvent* event, QPointF* viewPoint) const
{
    // Ruler events come in the ruler's coordinates: go through the screen.
    const QPointF inView = QPointF(mapFromGlobal(event->globalPos())) + (event->screenPos() - QPointF(event->globalPos()));
    if (viewPoint)
        *viewPoint = inView;
    const QPointF layerPoint = convertPointToLayer(inView);
    auto guides = manualGuidesLayer();
    return guides ? guides->convertPointFromLayer(layerPoint, hostingLayer().get()) : layerPoint;
}

// Cuts the widget's rectangle down to what its ancestors leave visible, in the widget's own
// coordinates. A widget of 300 by 300 placed at (0, -50) in a window of 200 by 200 sees the
// window's origin at (0, 50), so the result is (0, 50) with 200 by 200. A null widget gives an
// empty rectangle.
QRect VTLWebkitEditingUIOverlayView::visibleRectOfWidget(const QWidget* widget)
{
    if (!widget)
        return {};
    QRect visible = widget->rect();
    if (widget->isWindow())
        return visible;
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        visible &= QRect(widget->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        // The window is intersected before the loop ends, so its bounds count as well, but nothing
        // above it does.
        if (ancestor->isWindow())
            break;
    }
    return visible;
}

// ---- From the rulers

void VTLWebkitEditingUIOverlayView::handleMouseDownForRulerView(QWidget* rulerView, QMouseEvent* event)
{
    auto guides = manualGuidesLayer();
    if (!guides || !event)
        return;
    auto* ruler = qobject_cast<VTLRulerView*>(rulerView);
    // Orientation 1 is a vertical guide, whose position is an x value; 0 is a horizontal one with
    // a y value. A widget that is not a VTLRulerView counts as horizontal.
    const unsigned orientation = ruler && ruler->isVertical() ? 1 : 0;
    QPointF viewPoint;
    const QPointF point = guidesLayerPointForEvent(event, &viewPoint);
    const QString identifier = guides->addGuideAtPosition(orientation == 1 ? point.x() : point.y(), orientation);
    // Without an identifier no guide was added. The drag state stays untouched, and the drag and
    // release handlers for the rulers then do nothing.
    if (identifier.isEmpty())
        return;
    m_draggedGuideIdentifier = identifier;
    m_draggedGuideMoved = true;  // a guide from a ruler never opens the popover
    guides->setDraggedGuideIdentifier(identifier);
    displayRulerTooltipWindow(viewPoint, guides->rulerDictForIdentifier(identifier));
}

void VTLWebkitEditingUIOverlayView::handleMouseDraggedForRulerView(QWidget* rulerView, QMouseEvent* event)
{
    Q_UNUSED(rulerView)
    if (!m_draggedGuideIdentifier.isEmpty() && event)
        updateRulerGuideLineForMouseEvent(event);
}

void VTLWebkitEditingUIOverlayView::handleMouseUpForRulerView(QWidget* rulerView, QMouseEvent* event)
{
    Q_UNUSED(rulerView)
    if (!m_draggedGuideIdentifier.isEmpty() && event)
        finishDraggingRulerGuideLineForMouseEvent(event);
}

// ---- On the page

bool VTLWebkitEditingUIOverlayView::checkMouseDownForOverlayLayers(QMouseEvent* event)
{
    auto guides = manualGuidesLayer();
    if (!guides)
        return false;
    QPointF viewPoint;
    const QVariantMap dict = guides->rulerDictForLayerPoint(guidesLayerPointForEvent(event, &viewPoint));
    const QString identifier = dict.value(kVTLGuideLineIdentifierKey).toString();
    if (identifier.isEmpty())
        return false;
    m_draggedGuideIdentifier = identifier;
    m_draggedGuideStartPosition = dict.value(kVTLGuideLinePositionKey).toDouble();
    m_draggedGuideMoved = false;
    m_draggedGuidePressPoint = viewPoint;
    guides->setDraggedGuideIdentifier(identifier);
    displayRulerTooltipWindow(viewPoint, dict);
    return true;
}

// True means a guide used the event, and handleMouseDragged then stops.
bool VTLWebkitEditingUIOverlayView::checkMouseDraggedForOverlayLayers(QMouseEvent* event)
{
    if (m_draggedGuideIdentifier.isEmpty())
        return false;
    updateRulerGuideLineForMouseEvent(event);
    return true;
}

bool VTLWebkitEditingUIOverlayView::checkMouseUpForOverlayLayers(QMouseEvent* event)
{
    if (m_draggedGuideIdentifier.isEmpty())
        return false;
    auto guides = manualGuidesLayer();
    QPointF viewPoint;
    guidesLayerPointForEvent(event, &viewPoint);
    // Ending the drag clears the stored identifier, so a copy is taken first for finding the guide
    // again. The popover comes last, when the drag state and the tooltip are already gone.
    if (!m_draggedGuideMoved && guides) {
        // A click: the guide stays where it was and shows its popover.
        const QString identifier = m_draggedGuideIdentifier;
        guides->setLinePosition(m_draggedGuideStartPosition, identifier);
        concludeMouseUpEventForRulerGuideLine();
        if (auto guide = guides->guidelineLayerForIdentifier(identifier))
            showRulerGuidePopover(viewPoint, guide);
    } else {
        finishDraggingRulerGuideLineForMouseEvent(event);
    }
    return true;
}

// ---- Dragging

void VTLWebkitEditingUIOverlayView::updateRulerGuideLineForMouseEvent(QMouseEvent* event)
{
    auto guides = manualGuidesLayer();
    if (!guides || m_draggedGuideIdentifier.isEmpty())
        return;
    QPointF viewPoint;
    const QPointF point = guidesLayerPointForEvent(event, &viewPoint);
    // Small movements of a click must not shift the guide. With a start distance of 10, an offset
    // of (6, 3) adds up to 9 and does nothing, while (6, 4) starts the drag. The flag then stays
    // set, so moving back near the press point still moves the guide.
    if ((viewPoint - m_draggedGuidePressPoint).manhattanLength() >= QApplication::startDragDistance())
        m_draggedGuideMoved = true;
    if (!m_draggedGuideMoved)
        return;
    const QVariantMap dict = guides->rulerDictForIdentifier(m_draggedGuideIdentifier);
    const unsigned orientation = dict.value(kVTLGuideLineOrientationKey).toUInt();
    guides->updateGuideWithIdentifier(m_draggedGuideIdentifier, orientation == 1 ? point.x() : point.y());
    // The entry is read again after the update, so the tooltip shows the position the layer now
    // holds and not the one from before the move.
    displayRulerTooltipWindow(viewPoint, guides->rulerDictForIdentifier(m_draggedGuideIdentifier));
}

void VTLWebkitEditingUIOverlayView::finishDraggingRulerGuideLineForMouseEvent(QMouseEvent* event)
{
    auto guides = manualGuidesLayer();
    if (guides && !m_draggedGuideIdentifier.isEmpty()) {
        QPointF viewPoint;
        guidesLayerPointForEvent(event, &viewPoint);
        // The release point decides the fate of the guide. Inside the visible part of the view it
        // is moved there and committed.
        if (visibleViewRect().contains(viewPoint.toPoint())) {
            // Set so that the last update is not held back by the start distance.
            m_draggedGuideMoved = true;
            updateRulerGuideLineForMouseEvent(event);
            guides->setDraggedGuideIdentifier({});
            guides->commitGuideWithIdentifier(m_draggedGuideIdentifier);
        } else {
            // Pulled back onto a ruler (or anywhere outside): the guide goes.
            guides->setDraggedGuideIdentifier({});
            guides->removeGuideWithIdentifier(m_draggedGuideIdentifier);
        }
    }
    concludeMouseUpEventForRulerGuideLine();
}

// The common end of each guide gesture, also when the guides layer has gone meanwhile. The empty
// dictionary in the last call takes the tooltip down.
void VTLWebkitEditingUIOverlayView::concludeMouseUpEventForRulerGuideLine()
{
    if (auto guides = manualGuidesLayer())
        guides->setDraggedGuideIdentifier({});
    m_draggedGuideIdentifier.clear();
    m_draggedGuideMoved = false;
    displayRulerTooltipWindow({}, {});
}

// ---- Tooltip

void VTLWebkitEditingUIOverlayView::displayRulerTooltipWindow(const QPointF& viewPoint, const QVariantMap& rulerDict)
{
    // An empty dictionary means hide. Stopping the timer keeps the tooltip from appearing after a
    // drag that was shorter than the delay.
    if (rulerDict.isEmpty()) {
        m_draggedTooltipVisible = false;
        if (m_draggedTooltipTimer) {
            m_draggedTooltipTimer->stop();
            m_draggedTooltipTimer->deleteLater();
        }
        if (QWidget* tooltip = m_rulerTooltipWindow) {
            // Fades out on its own and goes; the next drag makes a new one.
            m_rulerTooltipWindow = nullptr;
            fadeRulerTooltipWindow(tooltip, false);
        }
        return;
    }
    // Stored on each call, so that the timer places the tooltip where the mouse is when it fires
    // and not where the drag began.
    m_draggedTooltipViewPoint = viewPoint;
    if (!m_rulerTooltipWindow) {
        // Moves during the delay do not restart the timer; otherwise a steadily moving mouse would
        // hold the tooltip back for good.
        if (m_draggedTooltipTimer)
            return;
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            auto guides = manualGuidesLayer();
            // The state is tested again when the timer fires, since the drag may have ended or the
            // layer gone during the delay.
            if (m_draggedGuideIdentifier.isEmpty() || !guides || m_rulerTooltipWindow)
                return;
            m_rulerTooltipWindow = new VTLRulerGuideTooltipWindow(QRect(0, 0, 100, 10), window());
            m_draggedTooltipVisible = true;
            // Placed and made transparent before it is shown, so it neither flashes up at its
            // initial rectangle nor appears at full opacity before fading in.
            placeRulerTooltipWindow(m_draggedTooltipViewPoint, guides->rulerDictForIdentifier(m_draggedGuideIdentifier));
            m_rulerTooltipWindow->setWindowOpacity(0.0);
            m_rulerTooltipWindow->show();
            m_rulerTooltipWindow->raise();
            fadeRulerTooltipWindow(m_rulerTooltipWindow, true);
        });
        m_draggedTooltipTimer = timer;
        timer->start(kRulerGuideTooltipDelayMs);
        return;
    }
    placeRulerTooltipWindow(viewPoint, rulerDict);
}

void VTLWebkitEditingUIOverlayView::fadeRulerTooltipWindow(QWidget* tooltip, bool in)
{
    // Each fade is a child of its tooltip, which is how a running one is found. It is disconnected
    // before it is stopped, so an interrupted fade can no longer act on the tooltip.
    for (auto* running : tooltip->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
        running->disconnect();
        running->stop();
    }
    auto* fade = new QPropertyAnimation(tooltip, "windowOpacity", tooltip);
    fade->setDuration(kRulerGuideTooltipFadeMs);
    // Starting from the current opacity avoids a jump: a fade in broken off at 0.4 fades out from
    // 0.4.
    fade->setStartValue(tooltip->windowOpacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    if (!in)
        connect(fade, &QPropertyAnimation::finished, tooltip, [tooltip] {
            tooltip->hide();
            tooltip->deleteLater();
        });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLWebkitEditingUIOverlayView::placeRulerTooltipWindow(const QPointF& viewPoint, const QVariantMap& rulerDict)
{
    VTLRulerGuideTooltipWindow* tooltip = m_rulerTooltipWindow;
    if (!tooltip || !window())
        return;
    const unsigned orientation = rulerDict.value(kVTLGuideLineOrientationKey).toUInt();
    const double position = rulerDict.value(kVTLGuideLinePositionKey).toDouble();
    if (orientation == 1) {
        tooltip->setTooltipDirection(1);
        tooltip->setTooltipLength(5.0);
    } else {
        tooltip->setTooltipDirection(3);
        tooltip->setTooltipLength(8.0);
    }
    // Shown as a whole number, so 12.6 reads "13"; a position that is not finite reads "0". The
    // size is measured after the text is set, as the placement depends on it.
    tooltip->setTooltipText(QString::asprintf("%.0f", std::isfinite(position) ? position : 0.0));
    const QSizeF fit = tooltip->sizeToFitTooltipText();
    const double w = fit.width(), h = fit.height();
    // In window coordinates (y down): left of the view for a horizontal guide, above it for a
    // vertical one, following the mouse along the guide and kept beside the view.
    const QPointF mouse = mapTo(window(), viewPoint.toPoint());
    const QRect column = visibleViewRect();
    const QRectF b(mapTo(window(), column.topLeft()), QSizeF(column.size()));
    QRectF frame(std::ceil(mouse.x()), std::floor(mouse.y()), w, h);
    // Centres the tooltip on the mouse but lets its centre go no further than the edges of the
    // view. With a width of 30, the view from x 100 to 500 and the mouse at 90, the left edge
    // would be 75 and is clamped to 85, which puts the centre at 100. The tooltip's lower edge
    // lies 6 above the view.
    if (orientation == 1) {
        const double c = std::ceil(w / 2);
        frame.moveTo(std::clamp(mouse.x() - c, b.left() - c, b.right() - c), b.top() - h - 6);
    } else {
        // The counterpart for a horizontal guide: a height of 20 and the mouse at y 200 put the
        // top at 190, with a gap of 6 to the left edge of the view.
        frame.moveTo(b.left() - w - 6, std::clamp(mouse.y(), b.top(), b.bottom()) - std::floor(h / 2));
    }
    const QPoint global = window()->mapToGlobal(frame.topLeft().toPoint());
    tooltip->setGeometry(QRect(global, frame.size().toSize()));
    tooltip->update();
}

// ---- Popover

void VTLWebkitEditingUIOverlayView::showRulerGuidePopover(const QPointF& viewPoint,
                                                          const std::shared_ptr<VTLGuidelineLayer>& guide)
{
    // Only one popover is open at a time; the old one closes before the new one takes its place in
    // m_guidePopover.
    closeGuidePopover();
    auto* popover = new VTLGuideLinePopoverViewController(this);
    popover->setGuideIdentifier(guide->identifier());
    popover->setColor(guide->color());
    popover->positionField()->setText(QString::asprintf("%.0fpx", guide->linePosition()));
    // The popover can outlive the guide. The weak pointer turns a colour change into nothing once
    // the guide is gone, and the connection does not keep the layer alive.
    std::weak_ptr<VTLGuidelineLayer> weakGuide = guide;
    connect(popover, &VTLGuideLinePopoverViewController::colorChanged, this, [weakGuide](const QColor& color) {
        if (auto layer = weakGuide.lock())
            layer->setColor(color);
    });
    const QString identifier = guide->identifier();
    // Colour changes go straight to the layer, but the guide is committed only when the popover is
    // about to close.
    connect(popover, &VTLGuideLinePopoverViewController::aboutToClose, this, [this, identifier] {
        if (auto guides = manualGuidesLayer())
            guides->commitGuideWithIdentifier(identifier);
    });
    popover->adjustSize();
    // Beside an 8 x 8 square on the mouse: above it for a horizontal guide, right of it for a vertical one.
    const QPoint anchor = mapToGlobal(viewPoint.toPoint());
    // Read after adjustSize, because the offsets depend on the final size. For a popover of 200 by
    // 100 and the mouse at (300, 300), a vertical guide gives (304, 250) and a horizontal one
    // (200, 196).
    const QSize s = popover->size();
    if (guide->orientation() == 1)
        popover->move(anchor + QPoint(4, -s.height() / 2));
    else
        popover->move(anchor + QPoint(-s.width() / 2, -4 - s.height()));
    m_guidePopover = popover;
    popover->show();
}

void VTLWebkitEditingUIOverlayView::closeGuidePopover()
{
    if (QWidget* popover = m_guidePopover) {
        // Cleared before close(), so that code run by the closing finds no open popover here.
        m_guidePopover = nullptr;
        popover->close();
    }
}
