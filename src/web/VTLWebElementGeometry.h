// An element's client rectangle from the engine's C++ element API, where that API gives the
// same answer as the page's getBoundingClientRect() (the runtime's answer costs a script call).
//
// QWebElement::geometry() is the smallest integral rectangle enclosing the element's box in its
// document, after transforms. It equals the client rectangle (moved by the frame's scroll
// position) exactly when the box itself is integral: an HTML box of a block-like display whose
// border-box size (computed width and height, plus padding and borders for content-box sizing,
// which the engine prints at full precision) is whole and equal to the geometry's size - a
// fractional position would make the enclosing rectangle one pixel larger, a transform or a CSS
// zoom another size. Everything else (inline and table boxes, empty boxes, zoomed pages,
// fractional or transformed boxes) is left to the runtime.
#pragma once

#include <QRectF>

class QWebElement;

// True and the rectangle when the element API answers exactly; false: ask the page.
bool VTLWebElementExactClientRect(const QWebElement& element, QRectF* rect);
