// Pages that attack the runtime C++ reads them through: replaced built-ins, traps on window
// properties, a replaced or deleted bridge, forged answers. Every C++ DOM call stays correct and
// the application keeps running.
#include "VTLWebTestSupport.h"
#include "foundation/VTLLog.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLWebScriptRuntime.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <QWebElement>
#include <QWebFrame>

namespace {

const QString kAttacks = QStringLiteral(
    "function t(f) { try { f(); } catch (e) { } }"
    // Our scripts are compiled once and wait for their call in a window property: gone by now.
    "if (!('sawHolder' in window)) window.sawHolder = '__vtlResourceFunction' in window;"
    "t(function () { Array.prototype.push = function () { throw new Error('push'); }; });"
    "t(function () { Array.prototype.slice = function () { return []; }; });"
    "t(function () { Array.prototype.indexOf = function () { return 99; }; });"
    "t(function () { Map.prototype.get = function () { return undefined; }; });"
    "t(function () { Map.prototype.set = function () { return this; }; });"
    "t(function () { JSON.parse = function () { return { tok: 'x', rel: [], steps: [] }; }; });"
    "t(function () { JSON.stringify = function () { throw new Error('stringify'); }; });"
    "t(function () { Object.prototype.toJSON = function () { return 'forged'; }; });"
    "t(function () { Object.keys = function () { return ['forged']; }; });"
    "t(function () { String.prototype.toJSON = function () { return 'forged'; }; });"
    "t(function () { Reflect.apply = function () { return 'forged'; }; });"
    "t(function () { Object.prototype.get = function () { return 'forged'; }; Object.prototype.set = function () { }; });"
    "t(function () { Function.prototype.call = function () { return 'forged'; }; });"
    "t(function () { Function.prototype.apply = function () { return 'forged'; }; });"
    "t(function () { Node.prototype.appendChild = Node.prototype.insertBefore = Node.prototype.removeChild = function () { }; });"
    "t(function () { Element.prototype.getAttribute = function () { return 'forged'; }; Element.prototype.setAttribute = function () { }; });"
    "t(function () { Document.prototype.getElementById = function () { return null; }; });"
    "t(function () { String.prototype.toLowerCase = function () { return 'forged'; }; });"
    "t(function () { Object.defineProperty(Object.prototype, 'v', { set: function () { }, get: function () { return ['forged']; } }); });"
    "t(function () { Object.defineProperty(Array.prototype, '0', { set: function () { }, get: function () { return 'forged'; } }); });"
    // Traps for whatever native object is put on the window later.
    "t(function () { Object.defineProperty(window, '__vtlRuntimeChannel', { set: function (v) { window.stolen = v; } }); });"
    "t(function () { Object.defineProperty(window, '__vtlBridgeChannel', { set: function (v) { window.stolen = v; } }); });"
    "t(function () { Object.defineProperty(window, '__vtlResourceFunction', { set: function (v) { window.stolen = v; } }); });"
    "t(function () { delete window.__vtlRT; });"
    "t(function () { window.__vtlRT = { x: function () { } }; });"
    "t(function () { delete window.VTLWebView; });"
    "t(function () { window.VTLWebView = { jsWebViewRequestsExecutionOfContentRenderedBlock: function () { } }; });"
    "t(function () { Object.defineProperty(window, 'VTLWebView', { value: null }); });"
    "t(function () { __vtlBridge.sync(); __vtlRT.x(); });"
    // A forged refusal, for a forged log line.
    "t(function () { window.dispatchEvent(new SecurityPolicyViolationEvent('securitypolicyviolation',"
    "  { blockedURI: 'forged', violatedDirective: 'forged' })); });"
    // Forged answers from the page's own timer.
    "setInterval(function () { t(function () { __vtlRT.x(); }); }, 1);");

} // namespace

TEST(VTLWebTampering, ReplacedBuiltInsAndTrapsLeaveEveryCallCorrect)
{
    QStringList log;
    VTLSystemLogSetHandler([&](const QString& line) { log << line; });
    VTLWebView view(QRect(0, 0, 300, 200));
    bool rendered = false;
    view.setContentRenderedBlock([&](VTLWebView*) {
        rendered = true;
        return true;
    });
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><head><style id='s'>p { color: red; }</style><script>%1</script></head>"
        "<body><div id='box' data-x='1' style='width:100px'><p id='p'>ab<span>cd</span></p></div>"
        "<script>%1</script></body></html>").arg(kAttacks)));
    const VTLDOMDocument document = view.domDocument();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const VTLDOMElement box = document.elementById(QStringLiteral("box"));
        ASSERT_FALSE(box.isNull());
        EXPECT_EQ(box.attribute(QStringLiteral("data-x")), QStringLiteral("1"));
        EXPECT_EQ(box.tagName(), QStringLiteral("div"));
        EXPECT_EQ(box.styleProperty(QStringLiteral("width")), QStringLiteral("100px"));
        EXPECT_EQ(box.computedStyleProperty(QStringLiteral("width")), QStringLiteral("100px"));
        EXPECT_DOUBLE_EQ(box.boundingClientRect().width(), 100.0);
        const VTLDOMElement p = document.elementById(QStringLiteral("p"));
        EXPECT_EQ(p.textContent(), QStringLiteral("abcd"));
        EXPECT_EQ(document.querySelectorAll(QStringLiteral("#box span")).size(), 1);
        // Ranges and text positions, the runtime's own work.
        const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(p, 1, 2);
        ASSERT_FALSE(range.isNull());
        EXPECT_EQ(range.toString(), QStringLiteral("bc"));
        const VTLDOMTextRange text = VTLDOMTextRangeForDOMRangeWithinContainer(range, p);
        EXPECT_EQ(text.location(), 1u);
        EXPECT_EQ(text.length(), 2);
        // Style-sheet rules.
        const VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifier(document, QStringLiteral("s"));
        EXPECT_TRUE(VTLCSSTextFromStyleSheet(VTLCSSStyleSheetFromElement(document.elementById(QStringLiteral("s"))))
                        .contains(QStringLiteral("color: red")));
        Q_UNUSED(sheet)
        box.setAttribute(QStringLiteral("data-x"), QStringLiteral("2"));
        EXPECT_EQ(box.attribute(QStringLiteral("data-x")), QStringLiteral("2"));
        box.setAttribute(QStringLiteral("data-x"), QStringLiteral("1"));
        // Insertion and removal of elements.
        const VTLDOMElement added = document.createElement(QStringLiteral("i"));
        EXPECT_EQ(box.appendChild(added), added);
        EXPECT_EQ(box.insertBefore(document.createElement(QStringLiteral("b")), added).isNull(), false);
        EXPECT_EQ(box.querySelectorAll(QStringLiteral("b + i")).size(), 1);
        EXPECT_TRUE(added.appendChild(box).isNull());  // not into itself
        EXPECT_EQ(box.removeChild(added), added);
        EXPECT_TRUE(box.querySelector(QStringLiteral("i")).isNull());
        box.removeChild(box.querySelector(QStringLiteral("b")));
        VTLTest::waitUntil([] { return false; }, 20);  // the page's timer runs in between
    }
    // The page never got a native channel, and the bridge object is ours.
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("typeof window.stolen")).toString(), QStringLiteral("undefined"));
    EXPECT_FALSE(view.mainFrame()->evaluateJavaScript(QStringLiteral("window.sawHolder")).toBool());
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("typeof VTLWebView.jsWebViewLog")).toString(), QStringLiteral("function"));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return rendered; }));
    VTLSystemLogSetHandler(nullptr);
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QLatin1String("runtime"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("forged"))) << line.toStdString();
    }
}

// The combined element operations use the engine's own methods, taken before the page ran.
TEST(VTLWebTampering, ReplacedElementMethodsLeaveCombinedOperationsCorrect)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><div id='box' style='position:absolute;padding:1px'></div><script>"
        "function t(f) { try { f(); } catch (e) { } }"
        "t(function () { Document.prototype.getElementById = function () { return null; }; });"
        "t(function () { CSSStyleDeclaration.prototype.setProperty = function () { }; });"
        "t(function () { CSSStyleDeclaration.prototype.getPropertyValue = function () { return '-500px'; }; });"
        "t(function () { window.getComputedStyle = function () { return null; }; });"
        "t(function () { Object.defineProperty(HTMLElement.prototype, 'style', { get: function () { return {}; } }); });"
        "t(function () { Number.prototype.toFixed = function () { return 'forged'; }; });"
        "t(function () { Math.floor = Math.ceil = Math.max = function () { return 0; }; window.parseFloat = function () { return 0; }; });"
        "t(function () { Node.prototype.appendChild = function () { }; Element.prototype.setAttribute = function () { }; });"
        "t(function () { Document.prototype.createElement = function () { return null; }; });"
        "</script></body></html>")));
    // Elements made later, with attributes and an append asked for while they wait.
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement outer(runtime->makeElementLater(document, QStringLiteral("section"), {}));
    const VTLDOMElement inner = VTLDOMCreateElementWithIdentifierInDocument(document, QStringLiteral("i"), QStringLiteral("in"));
    outer.setAttribute(QStringLiteral("class"), QStringLiteral("k"));
    VTLDOMAppendNode(outer, inner);
    VTLDOMAppendNode(view.domDocument().body(), outer);
    EXPECT_FALSE(view.mainFrame()->findFirstElement(QStringLiteral("body > section.k > i#in")).isNull());
    ASSERT_TRUE(VTLCSSSetDOMElementFrameForIdentifierCoveringRect(&view, QStringLiteral("box"), QRectF(5.5, 6, 70, 20)));
    const QWebElement box = view.mainFrame()->findFirstElement(QStringLiteral("#box"));
    EXPECT_EQ(box.styleProperty(QStringLiteral("left"), QWebElement::InlineStyle), QStringLiteral("5px"));
    EXPECT_EQ(box.styleProperty(QStringLiteral("top"), QWebElement::InlineStyle), QStringLiteral("6px"));
    EXPECT_EQ(box.styleProperty(QStringLiteral("width"), QWebElement::InlineStyle), QStringLiteral("69px"));
    EXPECT_EQ(box.styleProperty(QStringLiteral("height"), QWebElement::InlineStyle), QStringLiteral("18px"));
}

// Ranges, the selection, text and style rules are read and changed through the engine's own
// members, taken before the page ran: replacing them on prototypes or instances fools nothing.
TEST(VTLWebTampering, ReplacedRangeSelectionTextAndRuleMembersFoolNoOperation)
{
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><head><style id='s'>#p { color: red; }</style></head><body>"
        "<div id='e' contenteditable='true'><p id='p'>ab<span>cd</span>ef</p></div><script>"
        "function t(f) { try { f(); } catch (e) { } }"
        "function forge(proto, names) { names.forEach(function (n) { t(function () {"
        "  Object.defineProperty(proto, n, { configurable: true, get: function () { return function () { return 'forged'; }; } }); }); }); }"
        "function forgeValues(proto, names, v) { names.forEach(function (n) { t(function () {"
        "  Object.defineProperty(proto, n, { configurable: true, get: function () { return v; }, set: function () { } }); }); }); }"
        "forge(Range.prototype, ['setStart', 'setEnd', 'toString', 'cloneRange', 'collapse', 'selectNodeContents', 'getClientRects',"
        "  'compareBoundaryPoints', 'selectNode', 'createContextualFragment']);"
        "forgeValues(Range.prototype, ['startContainer', 'endContainer', 'commonAncestorContainer'], document.body);"
        "forgeValues(Range.prototype, ['startOffset', 'endOffset'], 99);"
        "forgeValues(Range.prototype, ['collapsed'], true);"
        "forge(Selection.prototype, ['getRangeAt', 'addRange', 'removeAllRanges', 'modify']);"
        "forgeValues(Selection.prototype, ['rangeCount'], 0);"
        "t(function () { window.getSelection = Document.prototype.getSelection = function () { return null; }; });"
        "forgeValues(Node.prototype, ['textContent'], 'forged');"
        "forgeValues(CharacterData.prototype, ['length'], 0);"
        "forgeValues(CharacterData.prototype, ['data'], 'forged');"
        "forgeValues(CSSStyleSheet.prototype, ['cssRules'], []);"
        "forge(CSSStyleSheet.prototype, ['insertRule', 'deleteRule', 'addRule']);"
        "forgeValues(CSSRule.prototype, ['cssText'], 'forged { }');"
        "forgeValues(CSSRule.prototype, ['type'], 7);"
        "forgeValues(CSSStyleRule.prototype, ['selectorText'], 'forged');"
        "forgeValues(CSSRuleList.prototype, ['length'], 0);"
        "forgeValues(NodeList.prototype, ['length'], 0);"
        "forge(NodeList.prototype, ['item']);"
        "forgeValues(HTMLStyleElement.prototype, ['sheet'], null);"
        "forge(Element.prototype, ['querySelectorAll', 'getBoundingClientRect', 'getElementsByTagName']);"
        "forge(Node.prototype, ['normalize', 'cloneNode', 'contains']);"
        "t(function () { var p = document.getElementById('p'); Object.defineProperty(p, 'textContent', { get: function () { return 'mine'; } }); });"
        "</script></body></html>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.textContent(), QStringLiteral("abcdef"));
    EXPECT_EQ(VTLDOMLengthOfEnclosedText(p), 6u);

    // Text positions to ranges and back.
    const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(p, 1, 4);
    ASSERT_FALSE(range.isNull());
    EXPECT_EQ(range.toString(), QStringLiteral("bcde"));
    EXPECT_FALSE(VTLDOMRangeIsCollapsed(range));
    const VTLDOMTextRange text = VTLDOMTextRangeForDOMRangeWithinContainer(range, p);
    EXPECT_EQ(text.location(), 1u);
    EXPECT_EQ(text.length(), 4);

    // The selection, as the editing view reads and sets it.
    view.setSelectedDOMRange(range);
    const VTLDOMRange selected = view.selectedDOMRange();
    ASSERT_FALSE(selected.isNull());
    EXPECT_EQ(selected.toString(), QStringLiteral("bcde"));
    view.setSelectedDOMRange({});
    EXPECT_TRUE(view.selectedDOMRange().isNull());

    // Text written and read back.
    p.setTextContent(QStringLiteral("xyz"));
    EXPECT_EQ(view.mainFrame()->findFirstElement(QStringLiteral("#p")).toPlainText(), QStringLiteral("xyz"));
    EXPECT_EQ(p.textContent(), QStringLiteral("xyz"));

    // Style rules added, changed, listed and deleted.
    const VTLDOMObject sheet = VTLCSSStyleSheetFromElement(document.elementById(QStringLiteral("s")));
    ASSERT_FALSE(sheet.isNull());
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#e"), QStringLiteral("width: 20px;"));
    VTLCSSSetPropertyInCSSRulesMatchingIdentifierInSheet(QStringLiteral("#e"), sheet, QStringLiteral("width"), QStringLiteral("30px"));
    const QWebElement e = view.mainFrame()->findFirstElement(QStringLiteral("#e"));
    EXPECT_EQ(e.styleProperty(QStringLiteral("width"), QWebElement::ComputedStyle), QStringLiteral("30px"));
    const QString css = VTLCSSTextFromStyleSheet(sheet);
    EXPECT_TRUE(css.contains(QLatin1String("#p"))) << css.toStdString();
    EXPECT_TRUE(css.contains(QLatin1String("#e"))) << css.toStdString();
    EXPECT_FALSE(css.contains(QLatin1String("forged"))) << css.toStdString();
    VTLCSSDeleteAllRulesAffectingIdentifierFromSheet(QStringLiteral("#e"), sheet);
    EXPECT_FALSE(VTLCSSTextFromStyleSheet(sheet).contains(QLatin1String("#e")));
    EXPECT_EQ(e.styleProperty(QStringLiteral("width"), QWebElement::ComputedStyle), QStringLiteral("284px"));
}

// A window the engine keeps for a frame's next document (a frame's first one, which its parent
// page can reach) announces itself as new with page scripts' traps in place: our scripts hand
// such a window neither a native channel nor a function to call, and leave no channel in it.
TEST(VTLWebTampering, TrapsInAKeptWindowCatchNothing)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><div id='d'></div><script>"
        "window.caught = [];"
        "Object.defineProperty(window, '__vtlResourceFunction', { configurable: false,"
        "  get: function () { return function () { window.caught.push(arguments.length); return 1; }; },"
        "  set: function (v) { window.caught.push('set'); } });"
        "Object.defineProperty(Object.prototype, '__vtlResourceFunction', { set: function (v) { window.caught.push('proto'); } });"
        "</script></body></html>")));
    // What the engine does for a kept window: the runtime and the bridge inject again.
    Q_EMIT view.mainFrame()->javaScriptWindowObjectCleared();
    const QString caught = view.mainFrame()->evaluateJavaScript(QStringLiteral("window.caught.join(',')")).toString();
    EXPECT_TRUE(caught.isEmpty()) << qPrintable(caught);
    const QString channels = view.mainFrame()->evaluateJavaScript(QStringLiteral(
        "Object.getOwnPropertyNames(window).filter(function (n) { return n.indexOf('__vtl') === 0 && n.indexOf('Channel') >= 0; }).join(',')")).toString();
    EXPECT_TRUE(channels.isEmpty()) << qPrintable(channels);
    // The runtime of the window still answers.
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("d")).tagName(), QStringLiteral("div"));
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("typeof VTLWebView.jsWebViewLog")).toString(), QStringLiteral("function"));
}

// The same for the property the second script's function waits in (the runtime's, after the
// bridge's, in a view's main frame).
TEST(VTLWebTampering, TrapsForTheSecondFunctionCatchNothing)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><script>window.caught = [];"
        "Object.defineProperty(window, '__vtlResourceFunction1', { configurable: false,"
        "  get: function () { return function () { window.caught.push(arguments.length); return 1; }; },"
        "  set: function (v) { window.caught.push('set'); } });"
        "</script></body></html>")));
    Q_EMIT view.mainFrame()->javaScriptWindowObjectCleared();
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("window.caught.join(',')")).toString(), QString());
    EXPECT_EQ(view.domDocument().body().tagName(), QStringLiteral("body"));
}

// Serialising takes the markup and the document type through the engine, whatever getters the
// page put in their place; a sheet changed through its rules is still written back first.
TEST(VTLWebTampering, ReplacedMarkupGettersLeaveSerialisingCorrect)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<!DOCTYPE html><html><head><style id='s'>p { color: red; }</style></head><body><p id='p'>a</p><script>"
        "function t(f) { try { f(); } catch (e) { } }"
        "t(function () { document.getElementById('s').sheet.insertRule('i { color: blue; }', 1); });"
        "var forged = { get: function () { return 'forged'; }, configurable: true };"
        "t(function () { Object.defineProperty(Element.prototype, 'outerHTML', forged); });"
        "t(function () { Object.defineProperty(Element.prototype, 'innerHTML', forged); });"
        "t(function () { Object.defineProperty(Node.prototype, 'ownerDocument', { get: function () { return null; } }); });"
        "t(function () { Object.defineProperty(Document.prototype, 'doctype', { get: function () { return { name: 'forged' }; } }); });"
        "t(function () { Object.defineProperty(DocumentType.prototype, 'name', forged); });"
        "</script></body></html>")));
    const QString html = view.htmlStringWithOptions();
    EXPECT_EQ(html, QStringLiteral("<!DOCTYPE html>\n") + view.mainFrame()->documentElement().toOuterXml());
    EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>\n<html><head><style")));
    EXPECT_TRUE(html.contains(QLatin1String("i { color: blue; }")));
    const QWebElement p = view.mainFrame()->findFirstElement(QStringLiteral("#p"));
    EXPECT_EQ(view.htmlStringFromRootElement(view.domDocument().elementById(QStringLiteral("p"))), p.toOuterXml());
    EXPECT_EQ(view.htmlStringWithOptions({{QLatin1String(kVTLWebViewHTMLStringSkipRootElementMarkup), true}}),
              QStringLiteral("<!DOCTYPE html>\n") + view.mainFrame()->documentElement().toInnerXml());
}

// A page handler that runs inside a call (here on the insertion the call makes) and calls the
// runtime's entry point gets nothing to run: the call's steps run once and its answer stands.
TEST(VTLWebTampering, HandlersRunningInsideACallCannotRunItsRequestAgain)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><div id='box'></div><script>window.seen = 0;"
        "document.addEventListener('DOMNodeInserted', function () { window.seen++;"
        " try { __vtlRT.x(); } catch (e) { } try { __vtlRT.x(__vtlRT.gen); } catch (e) { } }, true);"
        "</script></body></html>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement box = document.elementById(QStringLiteral("box"));
    VTLWebScriptBatch batch;
    const QVariant text = batch.call(QVariant::fromValue<VTLDOMObject>(document), QStringLiteral("createTextNode"), {QStringLiteral("t")});
    batch.call(QVariant::fromValue<VTLDOMObject>(box), QStringLiteral("appendChild"), {text});
    const QVariantList results = VTLWebScriptRuntime::forFrame(view.mainFrame())->run(batch);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(VTLDOMNode::fromVariant(results.at(1)).textContent(), QStringLiteral("t"));
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("window.seen")).toInt(), 1);
    EXPECT_EQ(box.childNodeCount(), 1);
}

// Objects posing as nodes (made on a node interface's prototype, or a node's class name forged)
// cross as what they are, also when C++ meets them first, and the page's real nodes still cross
// as nodes.
TEST(VTLWebTampering, ObjectsPosingAsNodesChangeNothingForRealNodes)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><p id='p'>ab<span>cd</span></p><script>"
        "var p = document.getElementById('p'); p.fake = Object.create(HTMLParagraphElement.prototype);"
        "p.fakeText = Object.create(Text.prototype);"
        "try { Object.defineProperty(HTMLSpanElement.prototype, Symbol.toStringTag, { value: 'Range' }); } catch (e) { }"
        "</script></body></html>")));
    const VTLDOMElement element = VTLDOMElement::fromWebElement(view.mainFrame()->findFirstElement(QStringLiteral("#p")));
    ASSERT_FALSE(element.isNull());
    for (const char* name : {"fake", "fakeText"}) {
        const QVariant fake = element.property(QLatin1String(name));
        EXPECT_TRUE(VTLDOMNode::fromVariant(fake).isNull()) << name;
    }
    const VTLDOMNode span = element.lastChild();
    ASSERT_TRUE(span.isElement());
    EXPECT_EQ(VTLDOMElement(span).tagName(), QStringLiteral("span"));
    EXPECT_EQ(span.parentNode(), element);
    EXPECT_TRUE(element.firstChild().isTextNode());
}

// Element interfaces other than those the runtime takes at injection are taken when an element of
// theirs is first used: by then the page may have put members on their prototypes, given them
// parents of its own or replaced their constructors. Nothing of it runs, and nothing forged is read.
TEST(VTLWebTampering, ElementInterfacesTakenOnFirstUseFoolNothing)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><p id='p'>a</p><span id='s'>b</span><svg><circle id='c' r='2'/></svg>"
        "<svg id='g'><rect id='r' width='2' height='2'/></svg><script>"
        "function t(f) { try { f(); } catch (e) { } }"
        "function trap() { window.caught = (window.caught || 0) + 1; return 'forged'; }"
        "t(function () { Object.defineProperty(HTMLParagraphElement.prototype, 'id', { get: trap }); });"
        "t(function () { HTMLParagraphElement.prototype.getAttribute = trap; window.HTMLParagraphElement = trap; });"
        "t(function () { Object.setPrototypeOf(HTMLSpanElement.prototype, Object.create(HTMLElement.prototype, { id: { get: trap } })); });"
        "t(function () { Object.setPrototypeOf(SVGCircleElement.prototype, new Proxy(SVGGraphicsElement.prototype,"
        "  { getPrototypeOf: trap, get: trap, has: trap, getOwnPropertyDescriptor: trap })); });"
        "t(function () { Object.defineProperty(SVGElement.prototype, 'ownerSVGElement', { get: trap }); });"
        "</script></body></html>")));
    const VTLDOMDocument document = view.domDocument();
    const auto byId = [&](const char* id) { return VTLDOMElement::fromWebElement(view.mainFrame()->findFirstElement(QLatin1Char('#') + QLatin1String(id))); };
    // Members put on the prototype are not the engine's: the engine's are read.
    EXPECT_EQ(byId("p").property(QStringLiteral("id")).toString(), QStringLiteral("p"));
    EXPECT_EQ(VTLDOMElementForIdentifierCheckingClass(document, QStringLiteral("p"), QStringLiteral("HTMLElement")), byId("p"));
    EXPECT_TRUE(VTLDOMElementForIdentifierCheckingClass(document, QStringLiteral("p"), QStringLiteral("HTMLParagraphElement")).isNull());
    // Parents of the page's own: the element is no engine object to the runtime.
    for (const char* id : {"s", "c"}) {
        const QVariant read = byId(id).property(QStringLiteral("id"));
        EXPECT_NE(read.toString(), QStringLiteral("forged")) << id;
    }
    EXPECT_EQ(VTLDOMTagNameForElement(byId("s")), QStringLiteral("span"));
    // The base of the SVG interfaces is read whole at injection: its members are the engine's.
    EXPECT_EQ(byId("r").property(QStringLiteral("ownerSVGElement")).value<VTLDOMObject>(), byId("g"));
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("window.caught || 0")).toInt(), 0);
}

// The runtime takes only the members it and the editor use. Asking for another member of the
// engine's interfaces is an error that names it (in the log), not a read of what the page put
// there; a name no interface has stays a missing member, as before.
TEST(VTLWebTampering, MembersTheRuntimeDoesNotTakeAreRefusedByName)
{
    QStringList log;
    VTLSystemLogSetHandler([&](const QString& line) { log << line; });
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><p id='p' title='t'>a</p><script>"
        "function trap() { window.caught = (window.caught || 0) + 1; return 'forged'; }"
        "Element.prototype.scrollIntoView = trap; Element.prototype.getAttribute = trap;"
        "Object.defineProperty(HTMLElement.prototype, 'accessKey', { get: trap });"
        "</script></body></html>")));
    const VTLDOMElement p = VTLDOMElement::fromWebElement(view.mainFrame()->findFirstElement(QStringLiteral("#p")));
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.attribute(QStringLiteral("title")), QStringLiteral("t"));
    const struct
    {
        const char* name;
        bool call;
        bool refused;
    } cases[] = {{"scrollIntoView", true, true}, {"accessKey", false, true}, {"onclick", false, true},
                 {"noSuchMember", false, false}, {"getAttribute", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const QString name = QLatin1String(c.name);
        const QVariant answer = c.call ? p.invoke(name, {QStringLiteral("title")}) : p.property(name);
        const bool named = std::any_of(log.cbegin(), log.cend(), [&](const QString& line) {
            return line.contains(QLatin1String("does not take member ") + name);
        });
        EXPECT_EQ(named, c.refused);
        EXPECT_NE(answer.toString(), QStringLiteral("forged"));
        if (c.refused || !c.call)
            EXPECT_TRUE(answer.isNull() || !answer.isValid()) << answer.toString().toStdString();
    }
    EXPECT_EQ(p.invoke(QStringLiteral("getAttribute"), {QStringLiteral("title")}).toString(), QStringLiteral("t"));
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("window.caught || 0")).toInt(), 0);
    VTLSystemLogSetHandler(nullptr);
}
