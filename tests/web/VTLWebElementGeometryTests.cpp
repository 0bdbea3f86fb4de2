/*
 * Holds the shortcut that reads a box's client rectangle from the element API against the
 * rectangle the page's own script reports. One page lays out boxes of many kinds, and a table says
 * for each whether the shortcut may answer. A single lambda walks that table and compares the
 * shortcut, the DOM wrapper and the page-coordinate frame with the script's answer. It runs twice
 * on the same view, before and after a scroll, and the page zoom is set last because the table
 * does not hold for a zoomed page.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebElementGeometry.h"

#include <gtest/gtest.h>
#include <QWebElement>
#include <QWebFrame>

namespace {

// The page's own answer, read in this trusted test page.
QRectF engineRect(VTLWebView& view, const QString& id)
{
    const QVariantList r = view.mainFrame()
                               ->evaluateJavaScript(QStringLiteral("(function () { var r = document.getElementById('%1')"
                                                                   ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
                                                        .arg(id))
                               .toList();
    // An id that is not in the page makes the script throw, so the list comes back empty and the
    // result is a null rectangle.
    return r.size() == 4 ? QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()) : QRectF();
}

} // namespace

// The element API answers only where its answer is the page's, to the last bit; the rest goes to
// the runtime and comes back the same through the public functions.
TEST(VTLWebElementGeometry, ElementAPIAnswersOnlyWholeUntransformedBoxes)
{
    VTLWebView view(QRect(0, 0, 400, 300));
    // The body is far taller than the 300 px view, which leaves room for the later scroll by 100.
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body style='margin:0; height:3000px'>"
        "<div id='whole' style='position:absolute; left:10px; top:20px; width:30px; height:40px'></div>"
        "<div id='padded' style='position:absolute; left:3px; top:5px; width:20px; height:10px; padding:2px 3px; border:1px solid'></div>"
        "<div id='borderbox' style='position:absolute; left:7px; top:9px; width:12px; height:10px; box-sizing:border-box; padding:1.5px'></div>"
        "<div id='moved' style='position:absolute; left:4px; top:4px; width:10px; height:10px; -webkit-transform:translate(3px, 5px)'></div>"
        "<div id='flowed' style='margin:7px 11px; height:13px'></div>"
        "<div id='halfleft' style='position:absolute; left:10.5px; top:5px; width:10px; height:10px'></div>"
        "<div id='halfwidth' style='position:absolute; left:10px; top:5px; width:10.5px; height:10px'></div>"
        "<div id='third' style='position:absolute; left:0; top:0; width:33.3333%; height:10px'></div>"
        "<div id='rotated' style='position:absolute; left:50px; top:50px; width:10px; height:20px; -webkit-transform:rotate(45deg)'></div>"
        "<div id='scaled' style='position:absolute; left:50px; top:50px; width:10px; height:10px; -webkit-transform:scale(2)'></div>"
        "<div style='zoom:2'><div id='zoomed' style='width:10px; height:10px'></div></div>"
        "<div id='empty' style='position:absolute; left:10.5px; top:3px; width:0; height:0'></div>"
        "<div id='hidden' style='display:none; width:5px; height:5px'></div>"
        "<p><span id='inline'>inline text</span></p>"
        "<table><tr><td id='cell' style='width:20px; height:20px'>x</td></tr></table>"
        "<svg><rect id='svg' width='10' height='10'/></svg>"
        "</body></html>")));
    // What counts is the final border box: 'padded' is 20 + 2*3 + 2*1 = 28 wide and 10 + 2*2 + 2*1
    // = 16 high, and 'moved' lands on 4 + 3 = 7 and 4 + 5 = 9, all whole numbers. A half pixel in
    // either position or size is enough for a refusal.
    const struct { const char* id; bool elementAPI; } cases[] = {
        {"whole", true}, {"padded", true}, {"borderbox", true}, {"moved", true}, {"flowed", true},
        {"halfleft", false}, {"halfwidth", false}, {"third", false}, {"rotated", false}, {"scaled", false},
        {"zoomed", false}, {"empty", false}, {"hidden", false}, {"inline", false}, {"cell", false}, {"svg", false},
    };
    // An ASSERT in here leaves only the lambda, so a missing element ends this pass but not the
    // test.
    auto check = [&](const char* phase) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(phase) + " " + c.id);
            const QString id = QLatin1String(c.id);
            const QWebElement element = view.mainFrame()->findFirstElement(QLatin1Char('#') + id);
            ASSERT_FALSE(element.isNull());
            // Read again in each pass, since scrolling moves every client rectangle.
            const QRectF expected = engineRect(view, id);
            QRectF rect;
            EXPECT_EQ(VTLWebElementExactClientRect(element, &rect), c.elementAPI);
            // After a refusal the rectangle is not looked at. The comparisons are exact, without a
            // tolerance.
            if (c.elementAPI) {
                EXPECT_EQ(rect.x(), expected.x());
                EXPECT_EQ(rect.y(), expected.y());
                EXPECT_EQ(rect.width(), expected.width());
                EXPECT_EQ(rect.height(), expected.height());
            }
            const VTLDOMElement domElement = VTLDOMElement::fromWebElement(element);
            if (!domElement.isNull()) {
                // Refused elements are compared too, which covers the way through the runtime.
                EXPECT_EQ(domElement.boundingClientRect(), expected);
                // Inline content may have one rectangle per line, so the single-rectangle check is
                // kept to the accepted boxes.
                if (c.elementAPI)
                    EXPECT_EQ(domElement.clientRects(), QList<QRectF>{expected});
                // The frame in page coordinates.
                EXPECT_EQ(VTLCSSDOMElementFrame(domElement), expected.translated(view.mainFrame()->scrollPosition()));
            }
        }
    };
    check("unscrolled");
    // Client rectangles are relative to the scrolled viewport.
    view.mainFrame()->setScrollPosition(QPoint(0, 100));
    // Had the scroll not taken effect, the second pass would merely repeat the first.
    ASSERT_EQ(view.mainFrame()->scrollPosition(), QPoint(0, 100));
    // Now 'whole' has its client top at 20 - 100 = -80, and adding the scroll position gives 20
    // again for the page frame.
    check("scrolled");
    // A zoomed page is left to the runtime.
    view.setZoomFactor(1.5);
    QRectF rect;
    // The same box was accepted in both passes, so the refusal comes from the zoom factor.
    EXPECT_FALSE(VTLWebElementExactClientRect(view.mainFrame()->findFirstElement(QStringLiteral("#whole")), &rect));
}
