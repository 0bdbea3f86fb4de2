/*
 * Draws highlights over selected boxes of a web page and lets the user drag their margins. The
 * selection layer keeps one highlight per element identifier, measures the element's parent in the
 * page and places the highlight over it. A mouse press is offered to the highlights in turn; the
 * one that takes it receives the later moves and writes new margins into the box parameters. The
 * layer observes those parameters and measures again later, which brings the highlights into step
 * with the page. Releasing the mouse records the whole drag as a single undo step.
 */
#include "flow/VTLFlowBoxSelectionLayer.h"

#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLLayerHostWidget.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebView.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWebElement>
#include <cmath>

namespace {

// Added on each side when looking for a handle, so a strip 6 thick can be caught over a thickness
// of 14.
constexpr double kFlowHandleGrowth = 4;
constexpr double kFlowDimmedOpacity = 0.25;

// The pixel number of a computed CSS length ("16px"); 0 when it is none.
double flowPixelNumber(const QString& text)
{
    QString number = text.trimmed();
    if (number.endsWith(QLatin1String("px")))
        number.chop(2);
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Position and size are rounded separately: x 10.4 with width 20.4 becomes 10 and 20, so the right
// edge lies at 30.
QRectF flowSnapped(const QRectF& rect)
{
    return QRectF(std::round(rect.x()), std::round(rect.y()), std::round(rect.width()), std::round(rect.height()));
}

// One undo step of the project from the margins at the press to the released ones.
void flowRecordMarginDrag(VTLFlowLayoutBoxParameters& parameters, const VTLCSSBox& from)
{
    const VTLCSSBox to = parameters.flowBoxMargin();
    // A press and release without a net change leaves no undo step.
    if (from.left == to.left && from.right == to.right && from.top == to.top && from.bottom == to.bottom)
        return;
    const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(parameters.document());
    const VTLChangeStreamPtr stream = document ? document->changeStream() : nullptr;
    const VTLModelObjectPathPtr path = parameters.modelObjectPath();
    // While an action is being played the stream must not gain a new one from the change it is
    // replaying.
    if (!stream || !path || !stream->shouldRegisterUndo() || stream->isPlayingAnAction())
        return;
    stream->beginDefaultActionWithLabel(
        VTLLocalizedString(QStringLiteral("FlowLayoutBoxMarginDragUndo"), QStringLiteral("UndoLocalizable")));
    // The margins were already set during the drag, so the operation describes a change that has
    // happened, with both values for going back and forth.
    stream->appendOperationToDefaultAction(std::make_shared<VTLChangeActionChangeValueOperation>(
        *path, document, kVTLFlowLayoutBoxParametersMarginKey, QVariant::fromValue(from), QVariant::fromValue(to)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Highlight

VTLFlowSelectionHighlightLayer::VTLFlowSelectionHighlightLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    setMasksToBounds(false);
    setAnchorPoint({0, 0});
}

// Takes pixels, whatever unit the parameters store. The start margin of a drag is instead kept in
// the stored units.
void VTLFlowSelectionHighlightLayer::setMargin(const VTLCSSBox& margin)
{
    m_margin = margin;
    setNeedsDisplay();
}

// Takes off the border that configure adds around the measured frame, which leaves the frame of
// the element's parent in this layer's coordinates.
QRectF VTLFlowSelectionHighlightLayer::marginBox() const
{
    const QSizeF inset = highlightLayerInset();
    return bounds().adjusted(inset.width(), inset.height(), -inset.width(), -inset.height());
}

// The bottom margin is added at the low y side, as y grows upward here. A margin box of 200 by 100
// at the origin with left 10, right 20, top 5 and bottom 15 gives x 10, y 15, width 170 and height
// 80.
QRectF VTLFlowSelectionHighlightLayer::contentBox() const
{
    const QRectF r = marginBox();
    return QRectF(r.x() + m_margin.left, r.y() + m_margin.bottom, r.width() - m_margin.left - m_margin.right,
                  r.height() - m_margin.bottom - m_margin.top);
}

// Left, right and top lie along the content box, but the bottom strip lies along the lower edge of
// the margin box. The grips drawn by gripRect are centred on these strips, so the two methods must
// be changed together.
QRectF VTLFlowSelectionHighlightLayer::handleArea(unsigned handle) const
{
    const QRectF r = marginBox();
    const QRectF c = contentBox();
    switch (handle) {
    case Left: return QRectF(c.x() - 3.5, c.y(), 6, c.height());
    case Right: return QRectF(c.x() + c.width() - 3, c.y(), 6, c.height());
    case Top: return QRectF(c.x(), c.y() + c.height() - 3, c.width(), 6);
    case Bottom: return QRectF(r.x(), r.y() - 3.5, r.width(), 6);
    default: return {};
    }
}

QRectF VTLFlowSelectionHighlightLayer::gripRect(unsigned handle) const
{
    const QRectF r = marginBox();
    const QRectF c = contentBox();
    switch (handle) {
    case Left: return QRectF(c.x() - 3.5, c.y() + (c.height() - 6) / 2, 6, 6);
    case Right: return QRectF(c.x() + c.width() - 3, c.y() + (c.height() - 6) / 2, 6, 6);
    case Top: return QRectF(c.x() + (c.width() - 6) / 2, c.y() + c.height() - 3, 6, 6);
    case Bottom: return QRectF(r.x() + (r.width() - 6) / 2, r.y() - 3.5, 6, 6);
    default: return {};
    }
}

// The grown strips overlap at the corners, where the first in the order left, right, top, bottom
// wins. Near the upper left corner of the content that is the left handle.
unsigned VTLFlowSelectionHighlightLayer::handleAt(const QPointF& point) const
{
    for (unsigned handle = Left; handle <= Bottom; ++handle)
        if (handleArea(handle).adjusted(-kFlowHandleGrowth, -kFlowHandleGrowth, kFlowHandleGrowth, kFlowHandleGrowth).contains(point))
            return handle;
    return NoHandle;
}

// Returns true for a hit even without parameters; the drag is then captured but changes nothing.
// The caller reads the start margin kept here again at the release, for the undo step.
bool VTLFlowSelectionHighlightLayer::mouseDownAtLayerPoint(const QPointF& point, VTLFlowLayoutBoxParameters* parameters)
{
    const unsigned handle = handleAt(point);
    if (handle == NoHandle)
        return false;
    m_dragHandle = handle;
    // Tracked in the tree's top space, which moves with nothing the drag changes.
    m_dragStartPoint = convertPointToLayer(point, nullptr);
    m_dragStartMargin = parameters ? parameters->flowBoxMargin() : VTLCSSBox();
    m_beingDragged = true;
    return true;
}

// The new margin comes from the start margin and the whole distance since the press, so repeated
// moves do not add up rounding. Setting it on the parameters is what makes the selection layer
// measure and redraw later; the highlight's own margin is not touched here.
void VTLFlowSelectionHighlightLayer::mouseDraggedToLayerPoint(const QPointF& point, VTLFlowLayoutBoxParameters* parameters)
{
    if (!m_beingDragged || !parameters)
        return;
    const QPointF delta = convertPointToLayer(point, nullptr) - m_dragStartPoint;
    // Indexed by the handle number, so the order must match the handle numbering, which begins
    // with the left one.
    const VTLFlowBoxSide sides[] = {VTLFlowBoxSide::Left, VTLFlowBoxSide::Right, VTLFlowBoxSide::Top, VTLFlowBoxSide::Bottom};
    const VTLFlowBoxSide side = sides[m_dragHandle];
    const int unit = int(VTLFlowCSSBoxSide(parameters->flowBoxMarginRelativeMask(), side));
    double moved = (m_dragHandle == Left || m_dragHandle == Right) ? delta.x() : delta.y();
    // Unit 2 stores multiples of the font size: 8 pixels at a font size of 16 are 0.5. The lower
    // bound of 1 avoids a division by zero when no font size could be read.
    if (unit == 2) {
        moved /= std::max(1.0, m_referenceFontSize);
    } else if (unit == 1) {
        // A container without a width gives no fraction: the margin stays as it is.
        const double width = m_referenceDomRect.width();
        if (!(width > 0) || !std::isfinite(width))
            return;
        // Unit 1 stores a fraction of the container's width, for top and bottom margins too, as
        // CSS does with percentages. 40 pixels in a container 400 wide are 0.1.
        moved /= width;
    }
    const double start = VTLFlowCSSBoxSide(m_dragStartMargin, side);
    // Moving right widens the left margin and narrows the right one. With y growing upward, moving
    // up narrows the top margin and moving down widens the bottom one. A left margin of 20 dragged
    // 15 to the right becomes 35; below 0 the margin stops.
    const double value = std::max(0.0, m_dragHandle == Left ? start + moved : start - moved);
    if (!std::isfinite(value))
        return;
    VTLCSSBox margin = m_dragStartMargin;
    VTLFlowCSSBoxSetSide(margin, side, value);
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginKey, QVariant::fromValue(margin));
}

void VTLFlowSelectionHighlightLayer::mouseUpAtLayerPoint(const QPointF& point, VTLFlowLayoutBoxParameters* parameters)
{
    (void)point, (void)parameters;
    // The start margin stays, because the selection layer still needs it after this call.
    m_beingDragged = false;
}

std::optional<Qt::CursorShape> VTLFlowSelectionHighlightLayer::cursorForLayerPoint(const QPointF& point) const
{
    // During a drag the cursor stays that of the dragged handle, even when the pointer has left
    // its strip.
    const unsigned handle = m_beingDragged ? m_dragHandle : handleAt(point);
    if (handle == NoHandle)
        return std::nullopt;
    // Relies on the left and right handles being numbered before top and bottom.
    return handle <= Right ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

void VTLFlowSelectionHighlightLayer::drawInContext(QPainter& painter)
{
    // The width of one device pixel: 0.5 at a contents scale of 2. Scales below 1 count as 1.
    const double w = 1.0 / std::max(1.0, contentsScale());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double inset = 5 - (1 + w) / 2;
    QRectF outer = bounds().adjusted(inset, inset, -inset, -inset);
    outer.setWidth(outer.width() - 1);
    outer.setHeight(outer.height() - 1);
    const QColor magenta(Qt::magenta);
    if (m_margin.left != 0 || m_margin.right != 0 || m_margin.top != 0 || m_margin.bottom != 0) {
        const QRectF inner = flowSnapped(QRectF(outer.x() + m_margin.left, outer.y() + m_margin.bottom,
                                                outer.width() - m_margin.left - m_margin.right,
                                                outer.height() - m_margin.bottom - m_margin.top));
        const QRectF frame = flowSnapped(outer);
        painter.save();
        // The hatching covers the margins only. Clipped out rather than cleared afterwards: a
        // layer drawn straight onto the view (while it changes) would clear the page below to black.
        QPainterPath band;
        band.addRect(frame);
        QPainterPath hole;
        // Margins larger than the box give the inner rectangle a negative size; normalizing turns
        // it into a proper one for the clip path.
        hole.addRect(inner.normalized());
        painter.setClipPath(band.subtracted(hole));
        painter.setPen(QPen(magenta, w));
        // The lines run at 45 degrees, since they cross the frame's height while moving as far
        // sideways. Starting them from minus to plus width and height together reaches the corners
        // in both directions; the clip cuts off the rest.
        const double span = frame.width() + frame.height();
        for (double d = -span; d <= span; d += 7) {
            painter.drawLine(QPointF(frame.left() + d, frame.top()), QPointF(frame.left() + d + frame.height(), frame.bottom()));
            painter.drawLine(QPointF(frame.left() + d, frame.bottom()), QPointF(frame.left() + d + frame.height(), frame.top()));
        }
        painter.restore();
        // Restoring removed the clip and also the pen set inside it, so the pen is set again.
        painter.setPen(QPen(magenta, w));
        painter.drawRect(inner);
    }
    painter.setPen(QPen(VTLColor::flowViewBoxSelectionFrameColor().toQColor(), w));
    painter.drawRect(flowSnapped(outer));
    // Drawn last, so the grips lie over the hatching and the frames. Each is 6 points grown by a
    // device pixel per side, then rounded to whole points.
    for (unsigned handle = Left; handle <= Bottom; ++handle) {
        const QRectF grip = flowSnapped(gripRect(handle).adjusted(-w, -w, w, w));
        painter.fillRect(grip, Qt::white);
        painter.setPen(QPen(magenta, w));
        painter.drawRect(grip);
    }
}

// ---------------------------------------------------------------------------------------------
// Selection layer

VTLFlowBoxSelectionLayer::VTLFlowBoxSelectionLayer()
{
    setMasksToBounds(false);
}

VTLFlowBoxSelectionLayer::~VTLFlowBoxSelectionLayer() = default;

// Negative, so that adjusting a rectangle by it makes the rectangle larger.
QPointF VTLFlowBoxSelectionLayer::documentRectInset() const
{
    const QSizeF inset = VTLFlowSelectionHighlightLayer::highlightLayerInset();
    return {-inset.width(), -inset.height()};
}

// Looked up anew at each call instead of being stored. Null when the configuration is gone or has
// no parameters for this element.
std::shared_ptr<VTLFlowLayoutBoxParameters> VTLFlowBoxSelectionLayer::parametersOf(const Selection& selection) const
{
    const auto configuration = selection.configuration.lock();
    return configuration ? configuration->parametersForBoxIdentifier(selection.element.identifier()) : nullptr;
}

std::shared_ptr<VTLFlowSelectionHighlightLayer> VTLFlowBoxSelectionLayer::highlightLayerForIdentifier(const QString& identifier) const
{
    const auto found = m_selections.value(identifier);
    return found ? found->highlight : nullptr;
}

void VTLFlowBoxSelectionLayer::observeParameters(Selection& selection)
{
    selection.observations.clear();
    const auto parameters = parametersOf(selection);
    if (!parameters)
        return;
    // Measured after the change is announced (the editor then brings the page into step), at the
    // end of the turn, when the page shows it.
    std::weak_ptr<VTLLayer> weakSelf = weak_from_this();
    std::weak_ptr<VTLFlowLayoutBoxParameters> weakParameters = parameters;
    // The weak pointers let a scheduled call outlive the layer or the parameters: a vanished layer
    // is skipped, and parameters without a document lead straight to the deferred measuring.
    const auto changed = [weakSelf, weakParameters](const VTLKeyValueChange&) {
        const auto parameters = weakParameters.lock();
        const auto again = [weakSelf] {
            if (const auto self = std::static_pointer_cast<VTLFlowBoxSelectionLayer>(weakSelf.lock()))
                self->configureAllHighlightLayersLater();
        };
        if (parameters && parameters->document())
            parameters->scheduleBlockAfterDocumentWideKeyUpdateNotification(again);
        else
            again();
    };
    selection.observations.push_back(parameters->observe(kVTLFlowLayoutBoxParametersMarginKey, changed));
    selection.observations.push_back(parameters->observe(kVTLFlowLayoutBoxParametersMarginRelativeMaskKey, changed));
}

// Showing an identifier that already has a highlight replaces it, so the map and the layer tree
// hold one for it. A null element or configuration changes nothing.
void VTLFlowBoxSelectionLayer::showSelectionLayerForDomElement(const VTLDOMElement& element,
                                                               const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration)
{
    if (element.isNull() || !configuration)
        return;
    auto selection = std::make_shared<Selection>();
    selection->configuration = configuration;
    selection->element = element;
    selection->highlight = std::make_shared<VTLFlowSelectionHighlightLayer>();
    // The highlight derives its line width from its scale, so it gets this layer's scale before it
    // is shown.
    selection->highlight->setContentsScale(contentsScale());
    configure(*selection);
    addSublayer(selection->highlight);
    if (const auto previous = m_selections.value(element.identifier()))
        previous->highlight->removeFromSuperlayer();
    m_selections.insert(element.identifier(), selection);
    observeParameters(*selection);
}

void VTLFlowBoxSelectionLayer::hideSelectionLayerForIdentifier(const QString& identifier)
{
    const auto selection = m_selections.take(identifier);
    if (!selection)
        return;
    selection->highlight->removeFromSuperlayer();
    selection->observations.clear();
    // Hiding the dragged highlight ends the drag, and later moves and the release are no longer
    // captured. The dimming of the others is therefore taken back here, as the release would have
    // done it.
    if (m_dragged == selection) {
        m_dragged.reset();
        for (const auto& other : std::as_const(m_selections))
            other->highlight->setOpacity(1);
    }
}

// Places one highlight and hands it what dragging needs: the container's frame, the font size and
// the margin in pixels. If the configuration, parent element, host or web view is missing, the
// highlight keeps its former state.
void VTLFlowBoxSelectionLayer::configure(Selection& selection, QHash<QString, QRectF>* containerFrames)
{
    ++m_highlightConfigurations;
    // Has to be a named local: it holds until the method returns, so the new frame is not
    // animated.
    VTLLayerTransaction::ActionsDisabled noAnimation;
    const auto configuration = selection.configuration.lock();
    const VTLDOMElement wrapper = selection.element.parentElement();
    auto* host = qobject_cast<VTLLayerHostWidget*>(hostView());
    VTLWebView* webView = VTLDOMWebViewForElement(selection.element);
    if (!configuration || wrapper.isNull() || !host || !webView)
        return;
    const QRectF inWebView = VTLCSSDOMConvertRectToWebView(webView, VTLCSSDOMElementFrame(wrapper));
    // Going through global coordinates gives the offset between the two widgets without one having
    // to contain the other. A web view at (300, 200) and a host at (100, 150) give a shift of
    // (200, 50).
    const QRectF inHost = inWebView.translated(webView->mapToGlobal(QPoint(0, 0)) - host->mapToGlobal(QPoint(0, 0)));
    const QRectF inLayer = host->convertRectToLayer(inHost, this);
    const QPointF inset = documentRectInset();
    selection.highlight->setFrame(inLayer.adjusted(inset.x(), inset.y(), -inset.x(), -inset.y()));
    const VTLDOMElement container = wrapper.parentElement();
    QRectF reference;
    if (!container.isNull()) {
        const QString key = container.identifier();
        // Boxes in the same container share one measurement. A container without an identifier is
        // not stored, because others without one would then get its frame.
        if (containerFrames && !key.isEmpty() && containerFrames->contains(key)) {
            reference = containerFrames->value(key);
        } else {
            reference = VTLCSSDOMElementFrame(container);
            if (containerFrames && !key.isEmpty())
                containerFrames->insert(key, reference);
        }
    }
    // Read from the engine's computed style directly: a script call for each of hundreds of
    // highlights is what made measuring them slow.
    const double fontSize = flowPixelNumber(wrapper.webElement().styleProperty(QStringLiteral("font-size"), QWebElement::ComputedStyle));
    selection.highlight->setReferenceDomRect(reference);
    selection.highlight->setReferenceFontSize(fontSize);
    const auto parameters = parametersOf(selection);
    selection.highlight->setMargin(parameters ? parameters->pixelMarginWithRelativeFrame(reference, fontSize) : VTLCSSBox());
}

void VTLFlowBoxSelectionLayer::configureAllHighlightLayers()
{
    // Cleared first, so a direct call also settles a pending one: the timer then finds the flag
    // false and does nothing.
    m_configurePending = false;
    // Lives for this pass only, since the frames may differ the next time the page is measured.
    QHash<QString, QRectF> containerFrames;
    for (const auto& selection : std::as_const(m_selections))
        configure(*selection, &containerFrames);
}

// Several changes within one turn of the event loop lead to a single measuring, as the flag turns
// away further requests until it has run.
void VTLFlowBoxSelectionLayer::configureAllHighlightLayersLater()
{
    if (m_configurePending)
        return;
    m_configurePending = true;
    std::weak_ptr<VTLLayer> weakSelf = weak_from_this();
    QTimer::singleShot(0, [weakSelf] {
        const auto self = std::static_pointer_cast<VTLFlowBoxSelectionLayer>(weakSelf.lock());
        if (self && self->m_configurePending)
            self->configureAllHighlightLayers();
    });
}

void VTLFlowBoxSelectionLayer::updateForChangedDocumentRect(const QRectF& rect, const QRectF& oldRect)
{
    if (rect != oldRect)
        configureAllHighlightLayers();
}

// The first highlight that accepts the point gets the drag and the others are dimmed. False means
// that no handle was hit, and the state stays as it was.
bool VTLFlowBoxSelectionLayer::shouldCaptureMouseDownAtLayerPoint(const QPointF& point)
{
    for (const auto& selection : std::as_const(m_selections)) {
        const auto parameters = parametersOf(*selection);
        const QPointF inHighlight = selection->highlight->convertPointFromLayer(point, this);
        // Measured afresh: the page may have moved since the highlight was placed.
        if (!selection->highlight->mouseDownAtLayerPoint(inHighlight, parameters.get()))
            continue;
        m_dragged = selection;
        m_draggedParameters = parameters;
        for (const auto& other : std::as_const(m_selections))
            if (other != selection)
                other->highlight->setOpacity(kFlowDimmedOpacity);
        return true;
    }
    return false;
}

bool VTLFlowBoxSelectionLayer::shouldCaptureMouseDidDragToLayerPoint(const QPointF& point)
{
    if (!m_dragged)
        return false;
    // The parameters may vanish during a drag. The moves are then still captured, but the
    // highlight ignores them.
    const auto parameters = m_draggedParameters.lock();
    m_dragged->highlight->mouseDraggedToLayerPoint(m_dragged->highlight->convertPointFromLayer(point, this), parameters.get());
    return true;
}

bool VTLFlowBoxSelectionLayer::shouldCaptureMouseUpAtLayerPoint(const QPointF& point)
{
    if (!m_dragged)
        return false;
    // The drag state is taken out before anything else runs, so the layer no longer counts as
    // dragging while the undo step is recorded; the local pointer keeps the selection alive until
    // the end.
    const auto dragged = std::exchange(m_dragged, nullptr);
    const auto parameters = std::exchange(m_draggedParameters, {}).lock();
    dragged->highlight->mouseUpAtLayerPoint(dragged->highlight->convertPointFromLayer(point, this), parameters.get());
    if (parameters)
        flowRecordMarginDrag(*parameters, dragged->highlight->dragStartMargin());
    for (const auto& selection : std::as_const(m_selections))
        selection->highlight->setOpacity(1);
    return true;
}

std::optional<Qt::CursorShape> VTLFlowBoxSelectionLayer::cursorForLayerPoint(const QPointF& point)
{
    for (const auto& selection : std::as_const(m_selections))
        if (const auto cursor = selection->highlight->cursorForLayerPoint(selection->highlight->convertPointFromLayer(point, this)))
            return cursor;
    return std::nullopt;
}
