// Pasting: pasted paragraphs are spliced into the paragraph at the caret, pasted text takes the
// styled span it lands in, and hostile clipboard markup reaches the page only as plain paragraphs
// while the editor keeps running.
#include "VTLTextEditingTestSupport.h"

#include "operations/VTLContentOperationTextEditingPaste.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QWebPage>

using namespace VTLTextEditingTest;

namespace {

// The editing delegate of the view, as the text editing operation answers it.
class PasteDelegate : public VTLWebEditingDelegate
{
public:
    explicit PasteDelegate(DOMHost& host) : m_host(host) {}
    bool webViewShouldInsertNode(VTLEditingWebView*, const VTLDOMNode& node, const VTLDOMRange& range,
                                 VTLWebViewInsertAction action) override
    {
        ++inserts;
        return VTLTextEditingShouldInsertNode(m_host, node, range, action);
    }
    int inserts = 0;

private:
    DOMHost& m_host;
};

int paragraphCount(const DOMHost& host)
{
    return host.container().querySelectorAll("div[data-paragraph]").size();
}

} // namespace

TEST(VTLTextEditingPaste, TwoPastedParagraphsSplitTheCurrentOne)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nHello World")));
    host.caretAt(host.textOf("p1"), 6);  // after "Hello"
    EXPECT_FALSE(VTLTextEditingShouldInsertText(host, " one\ntwo ", host.selection, kVTLWebViewInsertActionPasted));
    EXPECT_EQ(VTLDOMTextContent(host.container()), "\nHelloone\ntwo World");
    EXPECT_EQ(paragraphCount(host), 2);
    EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 13u);  // after "two"
    EXPECT_EQ(host.didChange, 1);

    // Over a selection: the selection goes first.
    host.select(host.textOf("p1"), 1, host.textOf("p1"), 6);
    EXPECT_FALSE(VTLTextEditingShouldInsertText(host, "Hi", host.selection, kVTLWebViewInsertActionPasted));
    EXPECT_EQ(VTLDOMTextContent(host.container()).left(6), "\nHione");

    // Nothing to paste: the web view may go on (it has nothing either).
    EXPECT_TRUE(VTLTextEditingShouldInsertText(host, QString(), host.selection, kVTLWebViewInsertActionPasted));
}

TEST(VTLTextEditingPaste, PastedTextTakesTheStyledSpanItLandsIn)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nab<span style=\"color: red;\">cd</span>")));
    const VTLDOMNode cd = VTLDOMFindFirstTextNodeInContainer(host.element("p1").querySelector("span"));
    host.caretAt(cd, 1);
    EXPECT_FALSE(VTLTextEditingShouldInsertText(host, "X", host.selection, kVTLWebViewInsertActionPasted));
    EXPECT_EQ(VTLDOMTextContent(host.container()), "\nabcXd");
    const QList<VTLDOMElement> spans = host.element("p1").querySelectorAll("span");
    bool wrapped = false;
    for (const VTLDOMElement& span : spans)
        wrapped = wrapped || (span.textContent() == "X" && span.attribute("style").contains("red"));
    EXPECT_TRUE(wrapped) << host.html().toStdString();
}

TEST(VTLTextEditingPaste, HostileClipboardMarkupReachesThePageOnlyAsPlainParagraphs)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nab")));
    PasteDelegate delegate(host);
    host.view->pushEditingDelegate(&delegate);

    QString nested;
    for (int i = 0; i < 10000; ++i)
        nested += "<div><span>";
    nested += "deep";
    QString huge;
    huge.reserve(256 * 1024 + 64);
    while (huge.size() < 256 * 1024)
        huge += "<p>hello <b>world</b> <img src=x onerror=alert(1)></p>";
    const QStringList hostile{
        "<script>window.pwned=1</script>safe",
        "<img src=x onerror=\"window.pwned=1\">img",
        "<a href=\"javascript:window.pwned=1\">link</a>",
        "<a href=\" JaVaScRiPt:window.pwned=1\">spaced</a>",
        "<iframe src=\"data:text/html,<script>parent.pwned=1</script>\"></iframe>frame",
        "<svg onload=\"window.pwned=1\"><text>vector</text></svg>",
        "<div onmouseover=\"window.pwned=1\" style=\"background:url(javascript:1)\">div</div>",
        nested,
        huge,
    };
    for (const QString& html : hostile) {
        host.caretAt(host.textOf("p1"), 1);
        auto* mime = new QMimeData;
        mime->setHtml(html);
        mime->setText("plain");
        QApplication::clipboard()->setMimeData(mime);
        const int before = delegate.inserts;
        bool loopRan = false, loopRanBeforeInsert = false;
        QTimer::singleShot(0, [&] {
            loopRan = true;
            loopRanBeforeInsert = delegate.inserts == before;
        });
        EXPECT_FALSE(host.view->pageShouldTriggerAction(QWebPage::Paste));  // never the engine's own paste
        ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.inserts > before && loopRan; }, 60000)) << html.left(60).toStdString();
        if (html.size() > 100000)
            EXPECT_TRUE(loopRanBeforeInsert);  // cleaned on a worker: the editor kept handling events

        const QString inner = host.html();
        for (const char* banned : {"script", "onerror", "onload", "onmouseover", "javascript", "iframe", "svg", "<img"})
            EXPECT_FALSE(inner.contains(QLatin1String(banned), Qt::CaseInsensitive)) << banned << " after " << html.left(60).toStdString();
        for (const VTLDOMElement& element : host.container().querySelectorAll("*"))
            EXPECT_TRUE(QStringList({"div", "span", "b", "i", "br", "font", "a"}).contains(element.tagName())) << element.tagName().toStdString();
        EXPECT_FALSE(host.view->mainFrame()->evaluateJavaScript("window.pwned").toBool());

        // What the model would read back: text and plain runs, no link to a script.
        const VTLContentTextFormatListPtr list =
            VTLContentTextFormatList::listForContainerElement(host.container(), host.document(), 0, nullptr);
        ASSERT_TRUE(list);
        for (const VTLContentTextFormatPtr& run : list->formats())
            EXPECT_FALSE(run->formatAttributes().value(kVTLContentTextFormatLinkURL).toString().contains("javascript", Qt::CaseInsensitive));
        ASSERT_TRUE(host.load(paragraph("p1", "\nab")));  // a fresh page for the next paste
    }
    host.view->popEditingDelegate(&delegate);
}
