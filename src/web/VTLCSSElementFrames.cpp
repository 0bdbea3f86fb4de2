/*
 * Reads and writes where page elements sit, mostly as inline left, top, width and height, and
 * ranks boxes by z-index. To make an element cover a rect, its padding and border are measured,
 * taken off the rect's size, the rest is rounded outwards to whole pixels, and the sides are
 * written. Queries over many boxes share one page operation whose rows are filtered by type. Two
 * counters shared by the whole process stand apart from this and are reached only through their
 * own functions.
 */
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSElementFrames_p.h"

#include "foundation/VTLCFormat.h"
#include "web/VTLCSS.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLWebElementGeometry.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QWebElement>
#include <QWebFrame>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

QVariant elementFramesRunOp(const VTLDOMObject& object, const char* op, QVariantList args = {})
{
    return VTLDOMRunOperation(object, op, std::move(args));
}

struct Box
{
    VTLDOMElement element;
    VTLDOMObject style;
    // 0 when the z-index text holds no number, as with "auto", so such boxes rank level with an
    // explicit 0.
    double z = 0;
};

// Box elements under the container with their computed style and z-index, in document order.
QList<Box> boxes(const VTLDOMNode& container, int type)
{
    QList<Box> list;
    // One operation brings back element, type text, style and z-index text for all candidates,
    // which avoids separate page reads for each box.
    for (const QVariant& item : elementFramesRunOp(container, "typedDivs", {QString::fromLatin1(kVTLEditingVantoloTypeAttributeName)}).toList()) {
        const QVariantList row = item.toList();
        if (row.size() != 4)
            continue;
        const int boxType = VTLEditorVantoloTypeFromString(row.at(1).toString());
        // The "any" type still drops boxes whose type text is not recognised; a specific type must
        // match exactly.
        if (type == VTLEditorVantoloTypeAny ? boxType == VTLEditorVantoloTypeUnknown : boxType != type)
            continue;
        list << Box{VTLDOMElement::fromVariant(row.at(0)), row.at(2).value<VTLDOMObject>(),
                    VTLCSSParsePixelValue(row.at(3).toString())};
    }
    return list;
}

} // namespace

// Floors the left and top edges and ceils the right and bottom ones, so the result never cuts into
// the input: (10.4, 20.6, 30.2, 5.1) ends at 40.6 and 25.7 and becomes (10, 20, 31, 6). The
// negated tests send NaN sizes to the null rect along with zero and negative ones.
QRectF VTLCSSIntegralRect(const QRectF& rect)
{
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return QRectF();
    const double left = std::floor(rect.left()), top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

// Without a document or an element there is nothing to measure, so the rect is only rounded.
QRectF VTLCSSNSRectToDOMFrameRect(const VTLDOMDocument& document, const VTLDOMNode& element, const QRectF& rect)
{
    if (document.isNull() || !element.isElement())
        return VTLCSSIntegralRect(rect);
    return VTLCSSContentRectCoveringRect(rect, VTLCSSWebElementPaddingAndBorder(element.webElement()));
}

// The result is a pair of sums, not the element's size: width is left plus right, height is top
// plus bottom. Padding "4px 10px" with a 1px border gives 22 by 10.
QSizeF VTLCSSWebElementPaddingAndBorder(const QWebElement& element)
{
    // The computed shorthands give all four sides in two reads ("top right bottom left", shorter
    // where sides are equal); anything else is read side by side.
    auto sides = [&element](const QString& shorthand, const char* const longhands[4], double out[4]) {
        const QString text = element.styleProperty(shorthand, QWebElement::ComputedStyle);
        const QVector<QStringRef> parts = text.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Empty text yields no parts and so goes to the side-by-side reading, as does a single
        // part that is not a plain px number.
        bool parsed = parts.size() >= 1 && parts.size() <= 4;
        double values[4] = {0, 0, 0, 0};
        for (int i = 0; parsed && i < parts.size(); ++i) {
            parsed = parts.at(i).endsWith(QLatin1String("px"));
            values[i] = parsed ? parts.at(i).chopped(2).toDouble(&parsed) : 0;
        }
        if (parsed) {
            // CSS side order: a missing right is the top, a missing bottom the top, a missing left the right.
            out[0] = values[0];
            out[1] = parts.size() > 1 ? values[1] : values[0];
            out[2] = parts.size() > 2 ? values[2] : values[0];
            out[3] = parts.size() > 3 ? values[3] : out[1];
        } else {
            for (int i = 0; i < 4; ++i)
                out[i] = VTLCSSParsePixelValue(element.styleProperty(QLatin1String(longhands[i]), QWebElement::ComputedStyle));
        }
        // Keeps one unusable side from spoiling the sums, which later get subtracted from a rect.
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(out[i]))
                out[i] = 0;
    };
    static const char* const paddings[4] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
    static const char* const borders[4] = {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"};
    double padding[4], border[4];
    sides(QStringLiteral("padding"), paddings, padding);
    sides(QStringLiteral("border-width"), borders, border);
    return QSizeF(padding[1] + padding[3] + border[1] + border[3], padding[0] + padding[2] + border[0] + border[2]);
}

// Only the size shrinks; the origin stays, since CSS left and top place the outer edge while width
// and height here mean the content. With insets 22 by 10, (10.4, 20, 100, 50) shrinks to 78 by 40
// and rounds to (10, 20, 79, 40). Insets larger than the rect clamp to 0, which ends as a null
// rect.
QRectF VTLCSSContentRectCoveringRect(const QRectF& rect, const QSizeF& insets)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return QRectF();
    QRectF r = rect.normalized();
    r.setWidth(qMax(0.0, r.width() - insets.width()));
    r.setHeight(qMax(0.0, r.height() - insets.height()));
    return VTLCSSIntegralRect(r);
}

// Returns the rect in effect, which a caller can hand back as `written` next time to skip
// unchanged sides. That holds only while nothing else has altered those four styles in between.
QRectF VTLCSSPlaceWebElementCoveringRect(QWebElement& element, const QRectF& rect, const QSizeF& insets,
                                         const std::optional<QRectF>& written)
{
    QRectF placed = VTLCSSContentRectCoveringRect(rect, insets);
    // An empty result loses its position too: the element becomes one pixel at the origin.
    if (placed.isEmpty())
        placed = QRectF(0, 0, 1, 1);
    // Whole numbers, written as such (far beyond any page in the C form).
    auto px = [](double v) {
        if (!(std::fabs(v) < 1e15))
            return VTLStringWithCFormat("%.2fpx", v);
        char text[24];
        // The 22 characters offered hold any qint64, so the conversion cannot fail, and two remain
        // for the unit. No terminator is written, hence the explicit length below.
        char* end = std::to_chars(text, text + sizeof text - 2, qint64(v)).ptr;
        *end++ = 'p';
        *end++ = 'x';
        return QString::fromLatin1(text, int(end - text));
    };
    if (!written || written->x() != placed.x())
        element.setStyleProperty(QStringLiteral("left"), px(placed.x()));
    if (!written || written->y() != placed.y())
        element.setStyleProperty(QStringLiteral("top"), px(placed.y()));
    if (!written || written->width() != placed.width())
        element.setStyleProperty(QStringLiteral("width"), px(placed.width()));
    if (!written || written->height() != placed.height())
        element.setStyleProperty(QStringLiteral("height"), px(placed.height()));
    return placed;
}

namespace {
// Both only ever rise, so a caller compares two readings rather than judging one value. They are
// plain integers without locking and must not be touched from several threads at once.
quint64 webPageChanges = 0;
quint64 webPageCalls = 0;
} // namespace

quint64 VTLWebPageCallCount()
{
    return webPageCalls;
}

void VTLWebNotePageCall()
{
    ++webPageCalls;
}

quint64 VTLWebPageChangeCount()
{
    return webPageChanges;
}

void VTLWebNotePageChange()
{
    ++webPageChanges;
}

QRectF VTLCSSDOMElementFrame(const VTLDOMNode& element)
{
    if (!element.isElement())
        return QRectF();
    // The element API's geometry is in page coordinates already, where it is exact.
    const QWebElement webElement = element.webElement();
    QRectF rect;
    // The client rect is relative to the visible area; adding the scroll position makes it a page
    // rect, so a top of 50 scrolled by 200 becomes 250.
    if (VTLWebElementExactClientRect(webElement, &rect))
        return rect.translated(webElement.webFrame()->scrollPosition());
    return VTLDOMRectFromVariant(elementFramesRunOp(element, "pageRect"));
}

// Converting both corners, not just the origin, lets any scaling by the view reach the width and
// height.
QRectF VTLCSSDOMConvertRectToWebView(const VTLWebView* view, const QRectF& rect)
{
    if (!view || !view->mainFrame())
        return QRectF();
    const QPointF origin = view->viewPointForHtmlPoint(rect.topLeft());
    const QPointF end = view->viewPointForHtmlPoint(rect.bottomRight());
    return QRectF(origin, end);
}

// Writes the rect as given, with two decimals and without taking off padding or border.
void VTLCSSSetDOMElementFrame(const VTLDOMNode& element, const QRectF& rect)
{
    if (!element.isElement())
        return;
    double width = rect.width(), height = rect.height();
    // One non-positive side raises both to at least 1: 0 by 0.5 becomes 1 by 1, while 0.5 by 0.5
    // stays.
    if (!(width > 0) || !(height > 0)) {
        width = qMax(width, 1.0);
        height = qMax(height, 1.0);
    }
    const VTLDOMElement el(element);
    auto px = [](double v) { return VTLStringWithCFormat("%.2fpx", v); };
    el.setStyleProperty(QStringLiteral("left"), px(rect.x()));
    el.setStyleProperty(QStringLiteral("top"), px(rect.y()));
    el.setStyleProperty(QStringLiteral("width"), px(width));
    el.setStyleProperty(QStringLiteral("height"), px(height));
}

bool VTLCSSSetDOMElementFrameForIdentifierCoveringRect(const VTLWebView* view, const QString& identifier, const QRectF& rect)
{
    // A null view or empty identifier leaves the runtime null and ends in false.
    VTLWebScriptRuntime* runtime = view && !identifier.isEmpty() ? VTLWebScriptRuntime::forFrame(view->mainFrame()) : nullptr;
    if (!runtime)
        return false;
    const auto* editing = qobject_cast<const VTLEditingWebView*>(view);
    return runtime->setFrameById(identifier, rect, editing && editing->isRelayingLiveChange());
}

// Each number is rounded to the nearest pixel by itself, so unlike the covering functions the
// result may be slightly smaller than the rect.
QString VTLCSSStyleTextForDOMElementFrame(const QRectF& rect)
{
    return VTLStringWithCFormat("position:absolute;left:%.0fpx;top:%.0fpx;width:%.0fpx;height:%.0fpx;", rect.x(), rect.y(),
                                rect.width(), rect.height());
}

// Percentages of the base size let the box scale with its container: x 50 on a base width of 200
// gives left 25%. Both base sizes are divisors and must not be zero.
QString VTLCSSStyleTextForStandardizedDOMElementFrame(double baseWidth, double baseHeight, const QRectF& rect)
{
    return VTLStringWithCFormat("position:absolute;left:%.10f%%;top:%.10f%%;width:%.10f%%;height:%.10f%%;",
                                rect.x() / baseWidth * 100.0, rect.y() / baseHeight * 100.0,
                                rect.width() / baseWidth * 100.0, rect.height() / baseHeight * 100.0);
}

QString VTLCSSStyleTextToFillParentElement()
{
    return QStringLiteral("display:-webkit-box;-webkit-box-orient:vertical;width:100%;height:100%;");
}

void VTLCSSPerformBlockOnAllChildrenMatchingVantoloType(
    const VTLDOMDocument& document, const VTLDOMNode& container, int type,
    const std::function<void(const VTLDOMElement& element, const VTLDOMObject& computedStyle)>& block)
{
    if (document.isNull() || !block)
        return;
    // The list is complete before the first call, so the block may add or remove elements without
    // upsetting the loop.
    for (const Box& box : boxes(container, type))
        block(box.element, box.style);
}

double VTLCSSZIndexForElement(const VTLDOMDocument& document, const VTLDOMNode& element)
{
    if (document.isNull() || !element.isElement())
        return -1;
    return VTLCSSParsePixelValue(VTLDOMElement(element).computedStyleProperty(QStringLiteral("z-index")));
}

// CSS takes whole z-index values only; halves round away from zero, so 2.5 is written as 3 and
// -2.5 as -3.
void VTLCSSSetZIndexForElement(const VTLDOMNode& element, double zIndex)
{
    if (element.isElement())
        VTLDOMElement(element).setStyleProperty(QStringLiteral("z-index"), QString::number(qint64(std::round(zIndex))));
}

// The second number is the distance from lowest to highest, not the highest itself: z values 3, 7
// and 5 give 3 and 4, and a single box gives 0.
VTLCSSZIndexRange VTLCSSFindBoxZIndexRange(const VTLDOMDocument& document, const VTLDOMNode& container)
{
    if (document.isNull())
        return {};
    double lowest = 2147483647.0, highest = -2147483648.0;
    const QList<Box> list = boxes(container, VTLEditorVantoloTypeAny);
    if (list.isEmpty())
        return {};
    for (const Box& box : list) {
        lowest = qMin(lowest, box.z);
        highest = qMax(highest, box.z);
    }
    return {qint64(lowest), qint64(highest - lowest)};
}

QList<VTLDOMElement> VTLCSSBoxesSortedByZIndex(const VTLDOMDocument& document, const VTLDOMNode& container)
{
    if (document.isNull())
        return {};
    QList<Box> list = boxes(container, VTLEditorVantoloTypeAny);
    // Lowest comes first. Stability matters: boxes with equal z keep document order, so z values
    // 2, 0, 2 give the second, first, then third box.
    std::stable_sort(list.begin(), list.end(), [](const Box& a, const Box& b) { return a.z < b.z; });
    QList<VTLDOMElement> result;
    for (const Box& box : list)
        result << box.element;
    return result;
}
