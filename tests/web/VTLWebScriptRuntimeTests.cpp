#include "VTLWebTestSupport.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebResourceScript.h"

#include "web/VTLCSSElementFrames_p.h"
#include "web/VTLDOMFunctions.h"
#include <gtest/gtest.h>
#include <QWebElement>
#include <QWebFrame>
#include <cmath>

namespace {

const QString kPage = QStringLiteral(
    "<html><head><style id='s'>p { color: red; }\n@media print { p { color: black; } }</style></head>"
    "<body style='margin:0'><div id='box' data-x='1' style='width:100px;font:16px sans-serif'>"
    "<p id='p'>ab<span>cd</span></p></div></body></html>");

} // namespace

TEST(VTLWebScriptRuntime, NodesTextNodesAndAttributesCrossAsHandles)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    const VTLDOMDocument document = view.domDocument();
    ASSERT_FALSE(document.isNull());
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.tagName(), QStringLiteral("p"));
    EXPECT_EQ(p, document.elementById(QStringLiteral("p")));  // same node, same handle

    const QList<VTLDOMNode> children = p.childNodes();
    ASSERT_EQ(children.size(), 2);
    EXPECT_TRUE(children.at(0).isTextNode());
    EXPECT_TRUE(VTLDOMElement(children.at(0)).isNull());  // a text node is no element
    EXPECT_EQ(children.at(0).nodeValue(), QStringLiteral("ab"));
    EXPECT_EQ(children.at(1).textContent(), QStringLiteral("cd"));
    EXPECT_EQ(children.at(1).parentNode(), p);
    EXPECT_TRUE(p.contains(children.at(1)));

    const VTLDOMElement box = p.parentElement();
    EXPECT_EQ(box.attribute(QStringLiteral("data-x")), QStringLiteral("1"));
    EXPECT_TRUE(box.attribute(QStringLiteral("missing")).isNull());
    box.setAttribute(QStringLiteral("data-x"), QStringLiteral("quote\" back\\ end</script> \u2028 \U0001F600"));
    EXPECT_EQ(box.attribute(QStringLiteral("data-x")), QStringLiteral("quote\" back\\ end</script> \u2028 \U0001F600"));
    EXPECT_EQ(box.styleProperty(QStringLiteral("width")), QStringLiteral("100px"));
    box.setStyleProperty(QStringLiteral("height"), QStringLiteral("40px"), QStringLiteral("important"));
    EXPECT_EQ(box.stylePropertyPriority(QStringLiteral("height")), QStringLiteral("important"));
    EXPECT_EQ(box.computedStyleProperty(QStringLiteral("height")), QStringLiteral("40px"));
    EXPECT_EQ(box.boundingClientRect(), QRectF(0, 0, 100, 40));

    // Text crosses the runtime's JSON both ways: quotes, backslashes, control characters, line
    // separators and surrogate pairs come back as they went.
    const QString awkward = QStringLiteral("q\" b\\ </script> \u2028 \U0001F600 \t\r\n") + QChar(1) + QChar(0x1f) + QChar(0x7f);
    EXPECT_EQ(document.createTextNode(awkward).nodeValue(), awkward);

    // Creating and moving nodes.
    const VTLDOMNode text = document.createTextNode(QStringLiteral("ef"));
    p.appendChild(text);
    EXPECT_EQ(p.textContent(), QStringLiteral("abcdef"));
    EXPECT_EQ(p.lastChild(), text);
    EXPECT_EQ(p.childNodeCount(), 3);
    EXPECT_EQ(p.childAt(2), text);
    EXPECT_TRUE(p.childAt(9).isNull());

    // The C++ element API's elements map onto handles too.
    const QWebElement webElement = view.mainFrame()->findFirstElement(QStringLiteral("#box"));
    EXPECT_EQ(VTLDOMElement::fromWebElement(webElement), box);
    EXPECT_FALSE(webElement.hasAttribute(QStringLiteral("data-vtl-handle-probe")));
}

TEST(VTLWebScriptRuntime, RangesRulesAndLineBoxes)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    const VTLDOMNode ab = p.firstChild();
    const VTLDOMNode cd = p.lastChild().firstChild();

    const VTLDOMRange range = document.createRange();
    ASSERT_FALSE(range.isNull());
    range.setStart(ab, 1);
    range.setEnd(cd, 1);
    EXPECT_EQ(range.toString(), QStringLiteral("bc"));
    EXPECT_EQ(range.startContainer(), ab);
    EXPECT_EQ(range.endOffset(), 1);
    EXPECT_EQ(range.commonAncestorContainer(), p);
    EXPECT_FALSE(range.collapsed());
    const QList<QRectF> rects = range.clientRects();
    ASSERT_FALSE(rects.isEmpty());
    for (const QRectF& r : rects)
        EXPECT_GT(r.width(), 0);

    // A narrow box wraps text into several line boxes.
    const VTLDOMElement box = document.elementById(QStringLiteral("box"));
    box.setStyleProperty(QStringLiteral("width"), QStringLiteral("20px"));
    p.setTextContent(QStringLiteral("aaa bbb ccc"));
    const VTLDOMRange all = document.createRange();
    all.invoke(QStringLiteral("selectNodeContents"), {QVariant::fromValue<VTLDOMObject>(p)});
    EXPECT_EQ(all.clientRects().size(), 3);

    // Style sheets and their rules.
    const VTLDOMObject sheet = document.elementById(QStringLiteral("s")).property(QStringLiteral("sheet")).value<VTLDOMObject>();
    ASSERT_EQ(sheet.kind(), QStringLiteral("sheet"));
    const QVariantList rules = sheet.property(QStringLiteral("cssRules")).toList();
    ASSERT_EQ(rules.size(), 2);
    const VTLDOMObject styleRule = rules.at(0).value<VTLDOMObject>();
    EXPECT_EQ(styleRule.kind(), QStringLiteral("rule"));
    EXPECT_EQ(styleRule.subtype(), 1);
    EXPECT_EQ(styleRule.property(QStringLiteral("selectorText")).toString(), QStringLiteral("p"));
    EXPECT_EQ(rules.at(1).value<VTLDOMObject>().subtype(), 4);  // media rule
    const VTLDOMObject declaration = styleRule.property(QStringLiteral("style")).value<VTLDOMObject>();
    EXPECT_EQ(declaration.kind(), QStringLiteral("style"));
    declaration.invoke(QStringLiteral("setProperty"), {QStringLiteral("color"), QStringLiteral("green")});
    EXPECT_EQ(styleRule.property(QStringLiteral("cssText")).toString(), QStringLiteral("p { color: green; }"));
}

TEST(VTLWebScriptRuntime, BatchesRunInOneEvaluationWithReferencesToEarlierSteps)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    VTLWebScriptBatch batch;
    const QVariant document = batch.op(QStringLiteral("document"));
    const QVariant box = batch.call(document, QStringLiteral("getElementById"), {QStringLiteral("box")});
    batch.call(box, QStringLiteral("getAttribute"), {QStringLiteral("data-x")});
    const QVariant missing = batch.call(document, QStringLiteral("getElementById"), {QStringLiteral("nothing")});
    batch.call(missing, QStringLiteral("getAttribute"), {QStringLiteral("data-x")});  // null target: null, no failure
    batch.get(box, QStringLiteral("childElementCount"));
    batch.call(box, QStringLiteral("appendChild"), {QVariant()});  // throws in the page: null, reported
    batch.set(box, QStringLiteral("title"), QStringLiteral("t"));
    const QVariantList results = runtime->run(batch);
    ASSERT_EQ(results.size(), 8);
    EXPECT_EQ(VTLDOMDocument(results.at(0).value<VTLDOMObject>()), view.domDocument());
    EXPECT_EQ(VTLDOMElement::fromVariant(results.at(1)).identifier(), QStringLiteral("box"));
    EXPECT_EQ(results.at(2).toString(), QStringLiteral("1"));
    EXPECT_TRUE(results.at(3).isNull());
    EXPECT_TRUE(results.at(4).isNull());
    EXPECT_EQ(results.at(5).toLongLong(), 1);
    EXPECT_TRUE(results.at(6).isNull());
    EXPECT_TRUE(results.at(7).toBool());
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("box")).attribute(QStringLiteral("title")), QStringLiteral("t"));
}

// Every kind of request value reaches the page as the value it is (here handed back by Array.of).
TEST(VTLWebScriptRuntime, RequestValuesReachThePageAsTheyAre)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    const QVariantMap map{{QStringLiteral("k\"e\\y\n"), 1}, {QStringLiteral("list"), QVariantList{2.5, QStringLiteral("x")}}};
    const struct
    {
        QVariant sent;
        QVariant answered;
    } cases[] = {
        {7, qint64(7)},
        {qint64(1) << 40, qint64(1) << 40},
        {-2.5, -2.5},
        {1e21, 1e21},
        {1.5e-7, 1.5e-7},
        {0.1, 0.1},
        {std::nan(""), QVariant()},
        {HUGE_VAL, QVariant()},
        {true, true},
        {QVariant(), QVariant()},
        {QStringList{QStringLiteral("a"), QStringLiteral("b\"")}, QVariantList{QStringLiteral("a"), QStringLiteral("b\"")}},
        {map, QVariantMap{{QStringLiteral("k\"e\\y\n"), qint64(1)}, {QStringLiteral("list"), QVariantList{2.5, QStringLiteral("x")}}}},
        {QUrl(QStringLiteral("file:///a b")), QStringLiteral("file:///a b")},
    };
    VTLWebScriptBatch batch;
    const QVariant array = batch.get(QVariant::fromValue(runtime->global(QStringLiteral("window"))), QStringLiteral("Array"));
    QVariantList sent;
    for (const auto& c : cases)
        sent << c.sent;
    // Also as a step's target and name: a handle, and a name that needs escaping (none such).
    batch.call(array, QStringLiteral("of"), sent);
    batch.call(array, QStringLiteral("no\"such"), {});
    const QVariantList results = runtime->run(batch);
    ASSERT_EQ(results.size(), 3);
    const QVariantList answered = results.at(1).toList();
    ASSERT_EQ(answered.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].answered.isValid())
            EXPECT_EQ(answered.at(int(i)), cases[i].answered) << i;
        else
            EXPECT_TRUE(answered.at(int(i)).isNull()) << i;
    }
    EXPECT_TRUE(results.at(2).isNull());
}

TEST(VTLWebScriptRuntime, HandlesGoStaleWithTheirDocumentAndAreReleased)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    // Handles known in the page; asking also sends the pending releases first.
    const auto pageHandles = [&] { return runtime->op(QStringLiteral("handleCount")).toInt(); };
    // The runtime keeps the document's handle while the document stays.
    view.domDocument();
    const int before = pageHandles();
    EXPECT_EQ(runtime->liveHandleCount(), 1);
    {
        const VTLDOMElement p = view.domDocument().elementById(QStringLiteral("p"));
        const QList<VTLDOMNode> kids = p.childNodes();
        // p and its two children.
        EXPECT_EQ(runtime->liveHandleCount(), 1 + 3);
        EXPECT_EQ(pageHandles(), before + 3);
    }
    // The runtime keeps the elements it converted lately (p) until it is told to let go.
    EXPECT_EQ(runtime->liveHandleCount(), 2);
    runtime->releaseDroppedHandles();
    EXPECT_EQ(runtime->liveHandleCount(), 1);
    EXPECT_EQ(pageHandles(), before);

    const VTLDOMElement old = view.domDocument().elementById(QStringLiteral("p"));
    ASSERT_FALSE(old.isNull());
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><p id='p'>new</p></body></html>")));
    view.domDocument();
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(old.textContent().isNull());
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("p")).textContent(), QStringLiteral("new"));
}

// The document is asked of the page once; a document that replaces it (the view's own load, the
// page's document.write) is answered afresh.
TEST(VTLWebScriptRuntime, TheDocumentIsAskedOncePerDocument)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    const VTLDOMDocument first = view.domDocument();
    const quint64 calls = VTLWebPageChangeCount();
    EXPECT_EQ(view.domDocument(), first);
    EXPECT_EQ(VTLWebPageChangeCount(), calls);

    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><p id='p'>set</p></body></html>")));
    const VTLDOMDocument second = view.domDocument();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second.elementById(QStringLiteral("p")).textContent(), QStringLiteral("set"));

    view.mainFrame()->evaluateJavaScript(
        QStringLiteral("document.open(); document.write(\"<p id='q'>written</p>\"); document.close();"));
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("q")).textContent(), QStringLiteral("written"));
    EXPECT_TRUE(view.domDocument().elementById(QStringLiteral("p")).isNull());
}

// Elements converted lately convert again without a call, as the same handle; an element that
// took another's identifier, or a new document, is asked for.
TEST(VTLWebScriptRuntime, ElementsConvertedLatelyAnswerWithoutACall)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    ASSERT_FALSE(p.isNull());
    const qint64 handle = p.handle();
    VTLDOMNode text = p.firstChild();
    const VTLDOMElement span = VTLDOMElement(text.nextSibling());
    ASSERT_EQ(span.tagName(), QStringLiteral("span"));
    quint64 calls = VTLWebPageChangeCount();
    EXPECT_EQ(document.elementById(QStringLiteral("p")).handle(), handle);
    EXPECT_EQ(VTLDOMElement::fromWebElement(view.mainFrame()->findFirstElement(QStringLiteral("span"))), span);
    EXPECT_TRUE(document.elementById(QStringLiteral("none")).isNull());
    EXPECT_EQ(VTLWebPageChangeCount(), calls);

    // The same elements asked for again by the page answer the same handles (the page keeps them).
    EXPECT_EQ(VTLDOMElement(span.parentNode()).handle(), handle);
    calls = VTLWebPageChangeCount();
    EXPECT_EQ(VTLDOMElement(span.parentNode()).attribute(QStringLiteral("id")), QStringLiteral("p"));
    EXPECT_EQ(VTLWebPageChangeCount(), calls + 1);

    view.mainFrame()->evaluateJavaScript(QStringLiteral(
        "var o = document.getElementById('p'); o.id = 'old'; var n = document.createElement('p'); n.id = 'p';"
        " n.textContent = 'new'; document.body.appendChild(n);"));
    const VTLDOMElement fresh = document.elementById(QStringLiteral("p"));
    EXPECT_NE(fresh, p);
    EXPECT_EQ(fresh.textContent(), QStringLiteral("new"));
    EXPECT_EQ(p.identifier(), QStringLiteral("old"));

    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><p id='p'>next</p></body></html>")));
    const VTLDOMElement next = view.domDocument().elementById(QStringLiteral("p"));
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(next.textContent(), QStringLiteral("next"));
}

// Only the current window's runtime stays connected: the runtimes of the documents the view left
// (and the nodes their handles hold) are let go, so a view loaded again and again neither keeps
// them alive nor calls each of them on every call.
TEST(VTLWebScriptRuntime, WindowsTheFrameLeftNoLongerHearCalls)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    for (int load = 0; load < 4; ++load) {
        ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><p id='p'>%1</p></body></html>").arg(load)));
        EXPECT_EQ(view.domDocument().elementById(QStringLiteral("p")).textContent(), QString::number(load));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(runtime->connectedWindowCount(), 1) << load;
    }
}

// Elements asked for ahead are made at the start of the next call, under their own handles.
TEST(VTLWebScriptRuntime, ElementsMadeLaterResolveAtTheNextCall)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    const auto pageHandles = [&] { return runtime->op(QStringLiteral("handleCount")).toInt(); };
    const VTLDOMDocument document = view.domDocument();
    const int before = pageHandles();
    const VTLDOMElement a(runtime->makeElementLater(document, QStringLiteral("div"), QVariantList{QVariant(QVariantList{"id", "a"})}));
    const VTLDOMElement b(runtime->makeElementLater(document, QStringLiteral("span"), {}));
    ASSERT_FALSE(a.isNull());
    EXPECT_NE(a, b);
    // Used in the same call that makes them.
    document.elementById(QStringLiteral("box")).appendChild(a);
    a.appendChild(b);
    EXPECT_EQ(view.mainFrame()->findFirstElement(QStringLiteral("#box > #a > span")).tagName(), QStringLiteral("SPAN"));
    // (Without the box the runtime kept as an element converted lately.)
    runtime->releaseDroppedHandles();
    EXPECT_EQ(pageHandles(), before + 2);
    {
        // Dropped before any call: made and released in the same call, nothing stays.
        const VTLDOMObject dropped = runtime->makeElementLater(document, QStringLiteral("p"), {});
    }
    EXPECT_EQ(pageHandles(), before + 2);
    EXPECT_TRUE(runtime->makeElementLater(VTLDOMObject(), QStringLiteral("p"), {}).isNull());
    // Asked for in a document that is replaced before the next call: null.
    const VTLDOMElement late(runtime->makeElementLater(document, QStringLiteral("p"), {}));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body></body></html>")));
    view.domDocument();
    EXPECT_TRUE(late.isNull());
    EXPECT_TRUE(a.isNull());
}

// Attributes set on an element that is not made yet go into its request (no call), with the
// result of setting them on a made element.
TEST(VTLWebScriptRuntime, AttributesOfAnElementMadeLaterGoWithIt)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    const VTLDOMDocument document = view.domDocument();
    using Step = QPair<QString, QString>;  // a null value removes
    const QList<QList<Step>> cases{
        {{"id", "a"}, {"class", "k l"}},
        {{"data-x", "1"}, {"title", "t"}, {"data-x", "2"}},
        {{"title", "t"}, {"title", QString()}},
        {{"a", "1"}, {"b", "2"}, {"a", QString()}, {"a", "3"}},
        {{"data-e", ""}, {"ID", "upper"}, {"data-f", "after"}},  // an upper-case name makes the element first
        {{"bad name", "x"}, {"ok", "y"}},
        {{"id", "start"}, {"x", QString()}}};
    const VTLDOMElement box = document.elementById(QStringLiteral("box"));
    for (const auto& steps : cases) {
        const VTLDOMElement now = document.createElement(QStringLiteral("i"));
        const VTLDOMElement later(runtime->makeElementLater(document, QStringLiteral("i"), {}));
        const auto apply = [&](const VTLDOMElement& element) {
            for (const Step& step : steps) {
                if (step.second.isNull())
                    element.removeAttribute(step.first);
                else
                    element.setAttribute(step.first, step.second);
            }
        };
        apply(later);
        // Read back from the request (class, id and the probe name: set, removed, never set).
        const QString laterClass = later.attribute(QStringLiteral("class")), laterId = later.attribute(QStringLiteral("id"));
        const bool laterHasA = later.hasAttribute(QStringLiteral("a"));
        const bool stillWaiting = runtime->changePendingElementAttribute(later, QStringLiteral("probe"), QString());
        apply(now);
        EXPECT_EQ(stillWaiting, steps.first().first != QLatin1String("data-e") && steps.first().first != QLatin1String("bad name"));
        box.appendChild(now);
        box.appendChild(later);
        EXPECT_EQ(later.webElement().toOuterXml(), now.webElement().toOuterXml()) << qPrintable(now.webElement().toOuterXml());
        EXPECT_EQ(laterClass, now.attribute(QStringLiteral("class")));
        EXPECT_EQ(laterClass.isNull(), now.attribute(QStringLiteral("class")).isNull());
        EXPECT_EQ(laterId, now.attribute(QStringLiteral("id")));
        EXPECT_EQ(laterHasA, now.hasAttribute(QStringLiteral("a")));
    }
}

// Appends among elements not made yet wait for them (no call), with the element API's result:
// in order, a node moved by a later append, a cycle refused.
TEST(VTLWebScriptRuntime, AppendsAmongElementsMadeLaterWaitForThem)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement box = document.elementById(QStringLiteral("box"));
    const QList<QPair<int, int>> appends{{0, 1}, {0, 2}, {0, 3}, {1, 3}, {3, 0}, {2, 2}};
    QString expected;
    for (bool later : {false, true}) {
        QList<VTLDOMElement> elements;
        for (const char* tag : {"div", "p", "i", "b"}) {
            elements << (later ? VTLDOMElement(runtime->makeElementLater(document, QLatin1String(tag), {}))
                               : document.createElement(QLatin1String(tag)));
        }
        for (const auto& append : appends)
            VTLDOMAppendNode(elements.at(append.first), elements.at(append.second));
        if (later)
            EXPECT_TRUE(runtime->changePendingElementAttribute(elements.first(), QStringLiteral("probe"), QString()));
        box.appendChild(elements.first());
        const QString html = elements.first().webElement().toOuterXml();
        if (later)
            EXPECT_EQ(html, expected);
        expected = html;
    }
    EXPECT_EQ(expected, QStringLiteral("<div><p><b></b></p><i></i></div>"));
}

// Calls set up in one evaluation: a call that throws answers 0 and stops none of the others, and
// no channel or function property stays in the window.
TEST(VTLWebScriptRuntime, ResourceFunctionCallsLeaveNoChannelBehind)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, kPage));
    QObject first, second;
    const QString one = VTLWebUnguessableName(QStringLiteral("__vtlTestChannel"));
    const QString two = VTLWebUnguessableName(QStringLiteral("__vtlTestChannel"));
    view.mainFrame()->addToJavaScriptWindowObject(one, &first);
    view.mainFrame()->addToJavaScriptWindowObject(two, &second);
    const QVariantList answers = VTLWebCallResourceFunctions(
        view.mainFrame(),
        {{QStringLiteral("vtl-bridge.js"), one, QStringLiteral(",(function(){throw 1;})()"), QStringLiteral("__vtlTestNone"), QStringLiteral("1")},
         {QStringLiteral("vtl-bridge.js"), two, QString(), QStringLiteral("__vtlTestNone"), QStringLiteral("1")},
         {QStringLiteral("no-such-script.js"), two, QString(), QStringLiteral("__vtlTestNone"), QStringLiteral("1")}});
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.at(0).toInt(), 0);
    EXPECT_EQ(answers.at(1), QVariant(true));
    EXPECT_FALSE(answers.at(2).isValid());
    const QString left = view.mainFrame()
                             ->evaluateJavaScript(QStringLiteral("Object.getOwnPropertyNames(window).filter(function(k){"
                                                                 "return /^__vtl(TestChannel|ResourceFunction)/.test(k);}).join()"))
                             .toString();
    EXPECT_EQ(left, QString());
}

TEST(VTLWebScriptRuntime, PageScriptsCannotReplaceTheRuntime)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><p id='p'>x</p><script>try { window.__vtlRT = null; } catch (e) {}"
        " try { delete window.__vtlRT; } catch (e) {}</script></body></html>")));
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("p")).textContent(), QStringLiteral("x"));
}

// Our scripts are evaluated without their comment lines and indentation; a text whose lines may
// not all be code stays whole.
TEST(VTLWebScriptRuntime, ScriptTextsLoseCommentLinesOnlyWhereEveryLineIsCode)
{
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("// head\n(function () {\n    // inner\n    var u = 'file:///a'; // trailing\n\n    return u;\n})"),
         QStringLiteral("(function () {\nvar u = 'file:///a'; // trailing\nreturn u;\n})\n")},
        {QStringLiteral("// a\nvar t = `x\n    // y`;"), QString()},
        {QStringLiteral("/* a\n    b */\nvar x;"), QString()},
        {QStringLiteral("var s = 'a\\\n    // b';"), QString()},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(VTLWebScriptTextForEvaluation(source), expected.isNull() ? source : expected) << qPrintable(source);
    // The shipped scripts lose their comments and still run (every test here goes through them).
    const QString runtime = VTLWebResourceScript(QStringLiteral("vtl-runtime.js"));
    EXPECT_FALSE(runtime.contains(QStringLiteral("\n//"))) << runtime.left(200).toStdString();
    EXPECT_FALSE(runtime.contains(QStringLiteral("\n    "))) << runtime.left(200).toStdString();
    // Its parts are read in place of the lines that include them.
    EXPECT_FALSE(runtime.contains(QStringLiteral("#include")));
    for (const char* part : {"function watchOf(", "selectionFacts:", "sheetOf:", "flowMeasure:", "editReadback:"})
        EXPECT_TRUE(runtime.contains(QLatin1String(part))) << part;
}
