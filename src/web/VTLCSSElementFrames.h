// Placing absolutely positioned box elements and reading their frames back, and the z-order
// questions of the editor over the box elements of a page (divs with a box type).
#pragma once

#include "web/VTLDOMObject.h"

#include <QRectF>
#include <QString>
#include <functional>

class VTLWebView;

// The content-box rectangle for an element meant to cover `rect`: standardised, reduced by the
// computed padding and borders (never below 0), then made integral. Without a document or an
// element only the integral rectangle.
QRectF VTLCSSNSRectToDOMFrameRect(const VTLDOMDocument& document, const VTLDOMNode& element, const QRectF& rect);
// The bounding box in page coordinates; empty for a null element.
QRectF VTLCSSDOMElementFrame(const VTLDOMNode& element);
// A rectangle of the main frame's document in the view's coordinates.
QRectF VTLCSSDOMConvertRectToWebView(const VTLWebView* view, const QRectF& rect);
// Inline left, top, width, height; a side not above 0 raises both sides to at least 1.
void VTLCSSSetDOMElementFrame(const VTLDOMNode& element, const QRectF& rect);
// The element with `identifier` in the view's main-frame document placed to cover `rect` (as
// VTLCSSNSRectToDOMFrameRect, then VTLCSSSetDOMElementFrame) through the engine's element API,
// no script involved (VTLWebScriptRuntime::setFrameById): the live frame update of a box while it
// is dragged. False when no element has the identifier.
bool VTLCSSSetDOMElementFrameForIdentifierCoveringRect(const VTLWebView* view, const QString& identifier, const QRectF& rect);
QString VTLCSSStyleTextForDOMElementFrame(const QRectF& rect);
QString VTLCSSStyleTextForStandardizedDOMElementFrame(double baseWidth, double baseHeight, const QRectF& rect);
QString VTLCSSStyleTextToFillParentElement();

// The smallest rectangle with whole-number edges holding `rect`; empty for no area.
QRectF VTLCSSIntegralRect(const QRectF& rect);

struct VTLCSSZIndexRange
{
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const VTLCSSZIndexRange& o) const { return location == o.location && length == o.length; }
};

// Calls `block` (element, computed style) for every div under `container` in document order
// whose box type is `type`; type 0 takes every known box type.
void VTLCSSPerformBlockOnAllChildrenMatchingVantoloType(
    const VTLDOMDocument& document, const VTLDOMNode& container, int type,
    const std::function<void(const VTLDOMElement& element, const VTLDOMObject& computedStyle)>& block);
// Computed z-index (auto counts 0); -1 for a null document or element.
double VTLCSSZIndexForElement(const VTLDOMDocument& document, const VTLDOMNode& element);
void VTLCSSSetZIndexForElement(const VTLDOMNode& element, double zIndex);
// Lowest z-index and highest - lowest over the container's boxes; (0, 0) without boxes.
VTLCSSZIndexRange VTLCSSFindBoxZIndexRange(const VTLDOMDocument& document, const VTLDOMNode& container);
// Lowest z-index first; equal ones in document order.
QList<VTLDOMElement> VTLCSSBoxesSortedByZIndex(const VTLDOMDocument& document, const VTLDOMNode& container);
