/*
 * Checks how rectangles become CSS frames on elements of a loaded page, and how elements and their
 * stacking order are found again. Each test loads a small HTML page into a web view, calls the
 * functions under test, then reads the resulting inline styles or attributes back from the DOM.
 * Frames go in by two routes: computing a rectangle and setting it on an element, or one call by
 * identifier that runs through the page's script runtime. The tests on repeated updates and
 * searches work in steps on one view, so each step starts from what the step before left in the
 * page, and their order matters.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLWebScriptRuntime.h"

#include <QWebElement>
#include <QWebFrame>

#include <gtest/gtest.h>

// The two-step path taken apart: first the conversion from a covering rectangle to a content
// frame, then the writing of a frame to the element's style, and last the percentage form of a
// frame.
TEST(VTLCSSElementFrames, FramesFromRectangles)
{
    VTLWebView view(QRect(0, 0, 400, 300));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<body style='margin:0'><div id='b' style='position:absolute;padding:2px;border:1px solid black'></div></body>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement b = document.elementById(QStringLiteral("b"));
    // The rectangle is first widened to whole pixels, then padding and border are taken off. From
    // 10.5 to 110.5 becomes 10 to 111, so 101 wide, less 2 + 2 of padding and 1 + 1 of border
    // gives 95; the height is 50 - 6 = 44.
    EXPECT_EQ(VTLCSSNSRectToDOMFrameRect(document, b, QRectF(10.5, 10, 100, 50)), QRectF(10, 10, 95, 44));
    // A negative width is turned round first: 50 with -20 means 30 to 50, so the left edge is 30
    // and the width 20 - 6 = 14.
    EXPECT_EQ(VTLCSSNSRectToDOMFrameRect(document, b, QRectF(50, 0, -20, 10)), QRectF(30, 0, 14, 4));
    // Without a document and an element there is no padding or border to read, and the answer is
    // an empty rectangle.
    EXPECT_EQ(VTLCSSNSRectToDOMFrameRect({}, {}, QRectF(50, 0, -20, 10)), QRectF());

    // A width of zero is written as 1px, while the height of 5 beside it is written as given.
    VTLCSSSetDOMElementFrame(b, QRectF(3, 4, 0, 5));
    EXPECT_EQ(b.styleProperty(QStringLiteral("width")), QStringLiteral("1px"));
    EXPECT_EQ(b.styleProperty(QStringLiteral("height")), QStringLiteral("5px"));
    // The minimum replaces a zero size only: a fraction such as 0.5 is neither raised to 1 nor
    // rounded.
    VTLCSSSetDOMElementFrame(b, QRectF(3, 4, 0.5, 0.5));
    EXPECT_EQ(b.styleProperty(QStringLiteral("width")), QStringLiteral("0.5px"));
    // The border box: 6 px of padding and border on each axis.
    EXPECT_EQ(VTLCSSDOMElementFrame(b), QRectF(3, 4, 6.5, 6.5));
    // Each side is a share of the 200 x 100 container: 50 / 200 and 25 / 100 are both 25 %, 100 /
    // 200 and 50 / 100 both 50 %. The text is compared whole, so the order of the properties and
    // the ten decimals count too.
    EXPECT_EQ(VTLCSSStyleTextForStandardizedDOMElementFrame(200, 100, QRectF(50, 25, 100, 50)),
              QStringLiteral("position:absolute;left:25.0000000000%;top:25.0000000000%;width:50.0000000000%;height:50.0000000000%;"));
}

// The one-call live update places an element as the two-step path does.
TEST(VTLCSSElementFrames, FrameForIdentifierMatchesTheTwoStepPath)
{
    // The sides differ on purpose: across, 1 + 1 of padding and 3 + 1 of border; down, 2 + 2 and 1
    // + 1. Both axes still lose 6, but a calculation that doubled one side would be out
    // horizontally.
    VTLWebView view(QRect(0, 0, 400, 300));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<body style='margin:0'><div id='b' style='position:absolute;padding:2px 1px;border:1px solid black;border-left-width:3px'></div>"
        "<div id='a\\\"b' style='position:absolute'></div></body>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement b = document.elementById(QStringLiteral("b"));
    const struct
    {
        // The rectangle to cover, in page pixels, followed by the inline style values expected
        // after the call. For the last row, -7.25 to 13.25 widens to -8 to 14, which is 22 less 6
        // = 16; 2.75 to 12.75 widens to 2 to 13, which is 11 less 6 = 5.
        QRectF rect;
        const char* left;
        const char* top;
        const char* width;
        const char* height;
    } cases[] = {
        {QRectF(10.5, 10, 100, 50), "10px", "10px", "95px", "44px"},
        {QRectF(50, 0, -20, 10), "30px", "0px", "14px", "4px"},       // normalised first
        {QRectF(3, 4, 7, 30), "3px", "4px", "1px", "24px"},
        {QRectF(3, 4, 6, 30), "0px", "0px", "1px", "1px"},  // nothing left inside padding and border
        {QRectF(-7.25, 2.75, 20.5, 10), "-8px", "2px", "16px", "5px"},
    };
    // The rows share one element, so each call must overwrite all four sides the previous row
    // left.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height());
        ASSERT_TRUE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("b"), c.rect));
        EXPECT_EQ(b.styleProperty(QStringLiteral("left")), QLatin1String(c.left));
        EXPECT_EQ(b.styleProperty(QStringLiteral("top")), QLatin1String(c.top));
        EXPECT_EQ(b.styleProperty(QStringLiteral("width")), QLatin1String(c.width));
        EXPECT_EQ(b.styleProperty(QStringLiteral("height")), QLatin1String(c.height));
        // Ties the one call to the two-step path: the border box it leaves must be the two-step
        // content size plus the 6 pixels of each axis. An empty two-step result is left out
        // because the one call still writes a size of 1px there, so the sizes could not agree.
        const QRectF twoStep = VTLCSSNSRectToDOMFrameRect(document, b, c.rect);
        if (!twoStep.isEmpty())
            EXPECT_EQ(VTLCSSDOMElementFrame(b).size(), twoStep.size() + QSizeF(6, 6));
    }
    // Identifiers are data, not selectors; a missing element is reported.
    EXPECT_TRUE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("a\\\"b"), QRectF(1, 2, 3, 4)));
    // This element has neither padding nor border, so the full width of 3 is written. Its
    // identifier holds a backslash and a quotation mark, which would break a selector or a script
    // string built from it unescaped.
    EXPECT_EQ(document.elementById(QStringLiteral("a\\\"b")).styleProperty(QStringLiteral("width")), QStringLiteral("3px"));
    EXPECT_FALSE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("missing"), QRectF(1, 2, 3, 4)));
    EXPECT_FALSE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QString(), QRectF(1, 2, 3, 4)));
    EXPECT_FALSE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(nullptr, QStringLiteral("b"), QRectF(1, 2, 3, 4)));
}

// The runtimes of the documents a view showed before still hear the frame update: only the
// current document's places the element and answers, so an old one without the element reports
// no miss, and one with it moves nothing there.
TEST(VTLCSSElementFrames, FrameForIdentifierReachesTheCurrentDocumentOnly)
{
    // One view shows two documents in turn, and no identifier is in both: "old" is only in the
    // first, "b" only in the second.
    VTLWebView view(QRect(0, 0, 400, 300));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><p id='old'>first</p></body>")));
    // Makes sure the first document was really reached, so that the miss on the next line is about
    // "b" and not about a page that failed to load.
    ASSERT_FALSE(view.domDocument().elementById(QStringLiteral("old")).isNull());
    EXPECT_FALSE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("b"), QRectF(1, 2, 3, 4)));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><div id='b' style='position:absolute'></div></body>")));
    const VTLDOMElement b = view.domDocument().elementById(QStringLiteral("b"));
    // Repeated calls with a moving left edge, as in a drag: each must succeed and show its own
    // value, even though an earlier document without "b" was shown in this view.
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("b"), QRectF(step, 2, 30, 40)));
        EXPECT_EQ(b.styleProperty(QStringLiteral("left")), QStringLiteral("%1px").arg(step));
    }
    // The first document had this element, but the current one does not, so the answer is a miss.
    EXPECT_FALSE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("old"), QRectF(1, 2, 3, 4)));
    // Values that are no numbers cross as such: nothing is left to cover, as for an empty rectangle.
    ASSERT_TRUE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("b"), QRectF(2, 2, qInf(), 40)));
    // The same result as for a rectangle that padding and border use up: position 0 and size 1px,
    // not the 2 that was passed as the left edge.
    EXPECT_EQ(b.styleProperty(QStringLiteral("width")), QStringLiteral("1px"));
    EXPECT_EQ(b.styleProperty(QStringLiteral("left")), QStringLiteral("0px"));
}

// The updates of a drag keep what they read of an element (padding, borders, the sides written)
// only while this layer changes nothing else in the page; any other change, another element with
// the id, or the update that is not live reads it all again.
TEST(VTLCSSElementFrames, LiveUpdatesKeepWhatTheyReadOnlyWhileNothingElseChanged)
{
    VTLWebView view(QRect(0, 0, 400, 300));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<body style='margin:0'><div id='p'><div id='b' style='position:absolute;padding:2px'></div></div></body>")));
    // Taken after the page is loaded and used directly, because the choice between a live update
    // and a final one is an argument of the runtime's own call.
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    // Searches afresh at each use: one of the steps replaces the element, and a handle kept from
    // before would then read the styles of the one taken out.
    auto element = [&] { return view.domDocument().elementById(QStringLiteral("b")); };
    // Runs the change as page script, so it does not pass through the DOM wrappers whose changes
    // this layer can notice.
    auto behindOurBack = [&](const char* script) { view.mainFrame()->evaluateJavaScript(QLatin1String(script)); };
    const struct
    {
        const char* what;
        // Runs ahead of the update. The first step has none, and the loop tests for that, since
        // calling an empty std::function throws.
        std::function<void()> before;
        bool live;
        const char* width;  // of a 50 x 30 rectangle at (10, 10)
    } steps[] = {
        {"first live update", nullptr, true, "46px"},
        {"padding set through this layer", [&] { element().setStyleProperty(QStringLiteral("padding"), QStringLiteral("5px")); }, true, "40px"},
        {"width set through this layer", [&] { VTLCSSSetDOMElementFrame(element(), QRectF(0, 0, 7, 7)); }, true, "40px"},
        {"another element with the id", [&] {
             // The new element has a 4px border and no padding, so 50 - 8 = 42 is expected; with
             // the 5px padding kept from its predecessor the width would stay 40.
             view.domDocument().elementById(QStringLiteral("p")).setInnerHTML(
                 QStringLiteral("<div id='b' style='position:absolute;border:4px solid'></div>"));
         }, true, "42px"},
        // A page's own change is seen at the latest by the update that ends the drag.
        {"page script, then the end", [&] { behindOurBack("document.getElementById('b').style.borderWidth = '1px'"); }, false, "48px"},
        {"live again after the end", [&] { behindOurBack("document.getElementById('b').style.borderWidth = '3px'"); }, true, "44px"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.before)
            step.before();
        // The width shows which padding and border were used: 50 - 2 x 2 = 46, then 50 - 2 x 5 =
        // 40. In the last step 50 - 2 x 3 = 44 proves that the final update left nothing for the
        // next live one to reuse, since the 1px border it read would give 48.
        ASSERT_TRUE(runtime->setFrameById(QStringLiteral("b"), QRectF(10, 10, 50, 30), step.live));
        EXPECT_EQ(element().styleProperty(QStringLiteral("width")), QLatin1String(step.width));
        EXPECT_EQ(element().styleProperty(QStringLiteral("left")), QStringLiteral("10px"));
    }
    // What was kept for "b" must not answer for another identifier, even in a live update.
    EXPECT_FALSE(runtime->setFrameById(QStringLiteral("missing"), QRectF(10, 10, 50, 30), true));
}

// The element found by identifier is answered again only while it is still in the current
// document under that identifier: whatever the page did to it meanwhile, the answer is what a
// fresh search finds.
TEST(VTLCSSElementFrames, ElementByIdAnswersWhatIsInTheDocumentNow)
{
    VTLWebView view(QRect(0, 0, 400, 300));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><div id='p'><div id='b' data-n='1'></div></div></body>")));
    // The same runtime pointer serves the whole test, including the search after a second page is
    // loaded.
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    auto script = [&](const char* text) { view.mainFrame()->evaluateJavaScript(QLatin1String(text)); };
    // Tells the elements apart by data-n, as they share the identifier. When no element is found
    // the attribute is empty, which is what the steps with an empty expectation compare with.
    auto found = [&] { return runtime->elementById(QStringLiteral("b")).attribute(QStringLiteral("data-n")); };
    const struct
    {
        const char* what;
        const char* script;
        const char* n;  // of the element answered; empty for none
    } steps[] = {
        {"first search", nullptr, "1"},
        {"again", nullptr, "1"},
        {"removed", "document.getElementById('b').remove()", ""},
        {"a new one", "document.getElementById('p').innerHTML = \"<div id='b' data-n='2'></div>\"", "2"},
        {"renamed, another takes the id", "var b = document.getElementById('b'); b.id = 'c';"
                                          "document.body.insertAdjacentHTML('beforeend', \"<div id='b' data-n='3'></div>\")", "3"},
        {"its parent taken out", "var b = document.getElementById('b'); var q = document.createElement('div');"
                                 "document.body.appendChild(q); q.appendChild(b); window.keep = q; q.remove()", ""},
    };
    // The steps build on each other. In the last one, window.keep holds the detached parent, so
    // the element still exists with its identifier and its parent; only a check that reaches up to
    // the document shows that it is gone.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.script)
            script(step.script);
        EXPECT_EQ(found(), QLatin1String(step.n));
    }
    // A new document under the same runtime: the answer must come from it, not from an element
    // remembered from the page before.
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><div id='b' data-n='4'></div></body>")));
    EXPECT_EQ(found(), QStringLiteral("4"));
}

// Only children with a known data-vantolo-type count as boxes. The child "x" has the highest
// z-index, 99, but an unknown type, so it would show up in the range and in the order if types
// were not checked.
TEST(VTLCSSElementFrames, ZOrderOfBoxes)
{
    VTLWebView view(QRect(0, 0, 400, 300));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<body><div id='c'>"
        "<div id='a' data-vantolo-type='box' style='position:absolute;z-index:3'></div>"
        "<div id='b' data-vantolo-type='image' style='position:absolute;z-index:1'></div>"
        "<div id='x' data-vantolo-type='nonsense' style='position:absolute;z-index:99'></div>"
        "<div id='d' data-vantolo-type='text' style='position:absolute;z-index:7'></div>"
        "<div id='e' data-vantolo-type='text' style='position:absolute'></div>"
        "</div><div id='empty'></div></body>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement c = document.elementById(QStringLiteral("c"));
    // Takes "e" out of the boxes after loading, so the results below depend on the attribute as it
    // is now, not as the HTML gave it.
    document.elementById(QStringLiteral("e")).setAttribute(QStringLiteral("data-vantolo-type"), QStringLiteral("none"));
    // The boxes left have z-indexes 1, 3 and 7: the range starts at 1 and its second number is the
    // distance to the highest, 7 - 1 = 6. Without boxes both numbers are 0.
    EXPECT_EQ(VTLCSSFindBoxZIndexRange(document, c), (VTLCSSZIndexRange{1, 6}));
    EXPECT_EQ(VTLCSSFindBoxZIndexRange(document, document.elementById(QStringLiteral("empty"))), (VTLCSSZIndexRange{0, 0}));
    QStringList order;
    for (const VTLDOMElement& e : VTLCSSBoxesSortedByZIndex(document, c))
        order << e.identifier();
    // Ordered from lowest to highest z-index (1, 3, 7), not in document order, which would put "a"
    // first.
    EXPECT_EQ(order, (QStringList{"b", "a", "d"}));

    // Counts the calls, because the expectation inside the block would pass unnoticed if the block
    // never ran.
    int texts = 0;
    VTLCSSPerformBlockOnAllChildrenMatchingVantoloType(document, c, 2, [&](const VTLDOMElement&, const VTLDOMObject& style) {
        ++texts;
        EXPECT_EQ(style.kind(), QStringLiteral("style"));
    });
    EXPECT_EQ(texts, 1);

    const VTLDOMElement a = document.elementById(QStringLiteral("a"));
    // A fractional z-index does not survive, as CSS takes whole numbers only: 2.5 comes back as 3.
    VTLCSSSetZIndexForElement(a, 2.5);
    EXPECT_EQ(VTLCSSZIndexForElement(document, a), 3.0);
    a.setStyleProperty(QStringLiteral("z-index"), QStringLiteral("auto"));
    // "auto" is no number and reads as 0, whereas a missing document gives -1, so a caller can
    // tell the two apart. An element whose z-index really is -1 would look like the latter.
    EXPECT_EQ(VTLCSSZIndexForElement(document, a), 0.0);
    EXPECT_EQ(VTLCSSZIndexForElement({}, a), -1.0);
}
