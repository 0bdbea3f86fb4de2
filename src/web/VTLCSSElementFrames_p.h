// Internal: placing box elements through the engine's C++ element API, shared by the live frame
// update of a dragged box (VTLWebScriptRuntime::setFrameById) and the two-step path of
// VTLCSSElementFrames.h. Nothing here runs page script or looks at what page scripts changed.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <optional>

class QWebElement;

// The computed padding and border widths of the element, summed per axis (left + right, top +
// bottom); a side the engine gives no pixel length for counts 0. Reading them makes the engine
// bring the page's style up to date first.
QSizeF VTLCSSWebElementPaddingAndBorder(const QWebElement& element);
// The content-box rectangle for an element with `insets` of padding and border meant to cover
// `rect`: standardised, reduced by the insets (never below 0), made integral. Nothing left (or a
// value that is no finite number): the empty rectangle.
QRectF VTLCSSContentRectCoveringRect(const QRectF& rect, const QSizeF& insets);
// Writes inline left, top, width and height placing the element (with `insets`) to cover `rect`
// (as VTLCSSContentRectCoveringRect; with nothing left at (0, 0) with 1 x 1) and answers what it
// placed. A side equal to the one in `written` (what the element was last given) is not written
// again.
QRectF VTLCSSPlaceWebElementCoveringRect(QWebElement& element, const QRectF& rect, const QSizeF& insets,
                                         const std::optional<QRectF>& written = std::nullopt);

// A count of the changes this layer made to any page other than placing frames (element writes,
// every call into a page's runtime), main thread only: what the frame placement keeps of an
// element between the updates of a drag holds while the count stays the same.
quint64 VTLWebPageChangeCount();
void VTLWebNotePageChange();
// A count of the calls into any page's runtime, main thread only (what the benchmarks report).
quint64 VTLWebPageCallCount();
void VTLWebNotePageCall();
