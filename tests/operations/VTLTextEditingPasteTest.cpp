// Pasting: pasted paragraphs are spliced into the paragraph at the caret, pasted text takes the
// styled span it lands in, and hostile clipboard markup reaches the page only as plain paragraphs
// while the editor keeps running.
#include "VTLTextEditingTestSupport.h"

#include "operations/VTLContentOperationTextEditingPaste.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatListParsing.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLHTMLPasteCleaning.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <QTimer>
#include <QDropEvent>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <cstdio>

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
    // Cleaned markup, as the text editing operation takes it.
    bool webViewShouldInsertCleanedParagraphs(VTLEditingWebView*, const VTLHTMLPasteParagraphs& paragraphs,
                                              const VTLDOMRange& range, VTLWebViewInsertAction action) override
    {
        ++inserts;
        return VTLTextEditingInsertCleanedParagraphs(m_host, paragraphs, range, action);
    }
    int inserts = 0;

private:
    DOMHost& m_host;
};

int paragraphCount(const DOMHost& host)
{
    return host.container().querySelectorAll("div[data-paragraph]").size();
}

// Puts `mime` on the clipboard and pastes it as the editor's Paste command does; true once the
// paste reached the delegate.
bool pasteThroughView(DOMHost& host, PasteDelegate& delegate, QMimeData* mime)
{
    QApplication::clipboard()->setMimeData(mime);
    const int before = delegate.inserts;
    const bool engine = host.view->pageShouldTriggerAction(QWebPage::Paste);
    return !engine && VTLTest::waitUntil([&] { return delegate.inserts > before; }, 60000);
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
    huge.reserve(20 * 1024 * 1024 + 64);
    while (huge.size() < 20 * 1024 * 1024)
        huge += "<p>hello <b>world</b> <img src=x onerror=alert(1)></p>";
    QString large;  // below the maximum: it goes in
    while (large.size() < 64 * 1024)
        large += "<p>hello <b>world</b> <img src=x onerror=alert(1)></p>";
    const QStringList hostile{
        "<script>window.pwned=1</script>safe",
        "<img src=x onerror=\"window.pwned=1\">img",
        "<a href=\"javascript:window.pwned=1\">link</a>",
        "<a href=\" JaVaScRiPt:window.pwned=1\">spaced</a>",
        "<iframe src=\"data:text/html,<script>parent.pwned=1</script>\"></iframe>frame",
        "<svg onload=\"window.pwned=1\"><text>vector</text></svg>",
        "<div onmouseover=\"window.pwned=1\" style=\"background:url(javascript:1)\">div</div>",
        nested,
        large,
        huge,
    };
    for (const QString& html : hostile) {
        host.caretAt(host.textOf("p1"), 1);
        auto* mime = new QMimeData;
        mime->setHtml(html);
        mime->setText("plain");
        QApplication::clipboard()->setMimeData(mime);
        const int before = delegate.inserts;
        // A timer of the main thread: it keeps firing while the paste is cleaned on a worker.
        int ticksBeforeInsert = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
            ticksBeforeInsert += delegate.inserts == before ? 1 : 0;
        });
        ticker.start();
        EXPECT_FALSE(host.view->pageShouldTriggerAction(QWebPage::Paste));  // never the engine's own paste
        ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.inserts > before; }, 60000)) << html.left(60).toStdString();
        ticker.stop();
        longestGap = std::max(longestGap, sinceTick.elapsed());
        if (html.size() > 100000)
            std::printf("  paste of %d characters of markup: the main thread's timer fired %d times before it was "
                        "inserted, longest gap %lld ms\n", int(html.size()), ticksBeforeInsert, qlonglong(longestGap));
        if (html.size() > 20 * 1000 * 1000) {
            EXPECT_GT(ticksBeforeInsert, 0);  // cleaned on a worker: the editor kept handling events
            // Beyond what a text box holds: refused with its size named, the page as it was.
            ASSERT_EQ(host.refusedPastes.size(), 1);
            EXPECT_GT(host.refusedPastes.last(), kVTLTextEditingPasteMaximumCharacters);
            EXPECT_EQ(VTLDOMTextContent(host.container()), "\nab");
        } else {
            EXPECT_GT(VTLDOMTextContent(host.container()).size(), 3) << html.left(60).toStdString();
        }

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

TEST(VTLTextEditingPaste, APasteBeyondTheMaximumIsRefusedWithItsSizeAndLeavesThePageAsItWas)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nab")));
    PasteDelegate delegate(host);
    host.view->pushEditingDelegate(&delegate);
    const int maximum = int(kVTLTextEditingPasteMaximumCharacters);
    const int lines = int(kVTLTextEditingPasteMaximumLines);
    const QString letters = QString(maximum, 'x');
    // Markup counts its paragraph's line feed too; each paragraph and each line break is a line.
    const struct { const char* name; bool markup; QString content; qsizetype refusedCharacters, refusedLines; } cases[] = {
        {"markup at the maximum", true, "<p>" + letters.left(maximum - 1) + "</p>", 0, 0},
        {"markup beyond it", true, "<p>" + letters + "</p>", maximum + 1, 1},
        {"plain text at the maximum", false, letters, 0, 0},
        {"plain text beyond it", false, letters + "x", maximum + 1, 0},
        {"few characters in too many paragraphs", true, QString("<p>x</p>").repeated(lines + 1), 2 * (lines + 1), lines + 1},
        {"few characters with too many line breaks", true, QString("x<br>").repeated(lines), 2 * lines + 1, lines + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.load(paragraph("p1", "\nab")));
        host.caretAt(host.textOf("p1"), 1);
        host.refusedPastes.clear();
        host.refusedLines.clear();
        auto* mime = new QMimeData;
        if (c.markup)
            mime->setHtml(c.content);
        else
            mime->setText(c.content);
        ASSERT_TRUE(pasteThroughView(host, delegate, mime));
        if (c.refusedCharacters == 0) {
            EXPECT_TRUE(host.refusedPastes.isEmpty());
            EXPECT_EQ(VTLDOMTextContent(host.container()), "\n" + QString(c.content).remove("<p>").remove("</p>") + "ab");
        } else {
            EXPECT_EQ(host.refusedPastes, QList<qsizetype>{c.refusedCharacters});
            EXPECT_EQ(host.refusedLines, QList<qsizetype>{c.refusedLines});
            EXPECT_EQ(VTLDOMTextContent(host.container()), "\nab");
        }
    }
    EXPECT_TRUE(VTLTextEditingPasteTooLargeMessage(1234567, 0).contains(QLocale().toString(1234567)));
    EXPECT_TRUE(VTLTextEditingPasteTooLargeMessage(200002, 100001).contains(QLocale().toString(100001)));
    host.view->popEditingDelegate(&delegate);
}

TEST(VTLTextEditingPaste, CleanedMarkupBecomesTheEditorsParagraphsInOneStep)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nab")));
    host.caretAt(host.textOf("p1"), 2);  // between "a" and "b"
    const VTLHTMLPasteParagraphs cleaned =
        VTLHTMLPasteCleanedParagraphs("<div>\n  one <b> bold </b>\n</div><p style='color:red'>two<br>lines</p><p>three</p>");
    EXPECT_FALSE(VTLTextEditingInsertCleanedParagraphs(host, cleaned, host.selection, kVTLWebViewInsertActionPasted));
    EXPECT_EQ(VTLDOMTextContent(host.container()), "\naone bold\ntwolines\nthreeb");
    const QList<VTLDOMElement> paragraphs = host.container().querySelectorAll("div[data-paragraph]");
    ASSERT_EQ(paragraphs.size(), 3);
    QSet<QString> identifiers;
    for (const VTLDOMElement& p : paragraphs)
        identifiers.insert(p.attribute("id"));
    EXPECT_EQ(identifiers.size(), 3);
    EXPECT_EQ(paragraphs.at(0).querySelector("b").textContent(), "bold");
    EXPECT_FALSE(paragraphs.at(1).querySelector("br").isNull());
    EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 25u);  // after "three"
    EXPECT_EQ(host.didChange, 1);

    // Nothing cleaned: nothing inserted, no pass.
    EXPECT_FALSE(VTLTextEditingInsertCleanedParagraphs(host, VTLHTMLPasteCleanedParagraphs("<script>x</script>"), host.selection,
                                                       kVTLWebViewInsertActionPasted));
    EXPECT_EQ(host.didChange, 1);
}

// Markup dropped from elsewhere is cleaned on a worker like a paste: a 20 MB drop never stalls the
// editor (it is refused, as large as it is, with its size named), and a small one lands cleaned.
TEST(VTLTextEditingPaste, DroppedMarkupIsCleanedOffTheMainThreadLikeAPaste)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nab")));
    PasteDelegate delegate(host);
    host.view->pushEditingDelegate(&delegate);
    const QRect paragraphRect = host.view->page()->mainFrame()->findFirstElement(QStringLiteral("#p1")).geometry();
    const QPoint at = paragraphRect.center();
    const auto dropMarkup = [&](const QString& html) {
        QMimeData mime;
        mime.setHtml(html);
        mime.setText(QStringLiteral("plain"));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.view.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.view.get(), &move);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.view.get(), &drop);
        return drop.isAccepted();
    };
    // Three drops in turn: our own work grows with the markup and shows in every drop, while a
    // pause of the machine (charged to whichever thread is on a processor) shows in one now and then.
    constexpr int kDrops = 3;
    std::vector<double> busiestRuns;
    std::vector<qint64> longestGaps;
    for (int i = 0; i < kDrops; ++i) {
        QString huge;
        huge.reserve(20 * 1024 * 1024 + 64);
        while (huge.size() < 20 * 1024 * 1024)
            huge += "<p>hello <b>world</b> <img src=x onerror=alert(1)></p>";
        VTLTest::MainLoopGapProbe probe;
        ASSERT_TRUE(dropMarkup(huge));
        huge.clear();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.inserts > i; }, 60000));
        EXPECT_GT(probe.ticks(), 0);
        std::printf("  drop of 20 MB of markup: busiest main-loop gap ran %.1f ms (%.1f ms by the clock), longest gap "
                    "less waits for a processor %lld ms\n",
                    probe.busiestGapRunMilliseconds(), probe.busiestGapWallMilliseconds(),
                    qlonglong(probe.longestMilliseconds()));
        busiestRuns.push_back(probe.busiestGapRunMilliseconds());
        longestGaps.push_back(probe.longestMilliseconds());
    }
    // Cleaning such a drop on the main thread stalled it for seconds. In the median drop, the
    // thread's own work in its busiest gap is held to a frame, and the gap less the thread's waits
    // for a processor (where a loaded machine's pauses still add) to 500 ms.
    std::sort(busiestRuns.begin(), busiestRuns.end());
    std::sort(longestGaps.begin(), longestGaps.end());
    EXPECT_LT(busiestRuns[kDrops / 2], 50.0);
    EXPECT_LT(longestGaps[kDrops / 2], 500);
    ASSERT_EQ(host.refusedPastes.size(), kDrops);
    EXPECT_EQ(VTLDOMTextContent(host.container()), "\nab");

    // This host inserts at its own selection (the editor's follows the view's, which the drop set).
    host.caretAt(host.textOf("p1"), 2);
    ASSERT_TRUE(dropMarkup(QStringLiteral("<p>dropped <img src=x onerror=alert(1)></p>")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.inserts > kDrops; }, 10000));
    EXPECT_TRUE(VTLDOMTextContent(host.container()).contains(QStringLiteral("dropped")));
    EXPECT_TRUE(host.container().querySelectorAll(QStringLiteral("img")).isEmpty());
}

// A paste at a caret goes into the model without the page: the cleaned paragraphs read as a
// snapshot must give the text and the runs the parser reads from the same paragraphs in the page.
TEST(VTLTextEditingPaste, CleanedParagraphsReadWithoutThePageGiveWhatThePageGives)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\n")));
    host.caretAt(host.textOf("p1"), 1);
    const VTLHTMLPasteParagraphs cleaned = VTLHTMLPasteCleanedParagraphs(
        "<p>one <b>bold <i>both</i></b> &amp; &lt;tags&gt; \"q\" 'a' &nbsp;x</p>"
        "<p><b>starts bold</b> then <a href='https://example.com/?a=1&amp;b=2'>link</a></p>"
        "<p><font face='DejaVu Serif' color='#ff0000' size='5'>font</font> "
        "<span style=\"color:rgb(0,128,0);font-size:20px;font-weight:bold;font-family:'DejaVu Serif'\">span</span></p>"
        "<p><i>it <span style='font:bold 14px serif'>shorthand</span></i> <em style='font-style:normal'>upright</em></p>"
        "<p>line<br>break</p>");
    VTLTextEditingInsertCleanedParagraphs(host, cleaned, host.selection, kVTLWebViewInsertActionPasted);
    const VTLDOMElement container = host.container();
    VTLDOMNormalize(container, host.selection);  // as the pass reads it: adjacent texts merged

    VTLDOMTextSnapshotNode snapshot = VTLHTMLPasteSnapshotOfParagraphs(cleaned);
    const VTLDOMTextSnapshot font = VTLDOMTextSnapshotOfElement(container, {}, {}, true, 0);
    snapshot.computedFontFamily = font.root.computedFontFamily;
    snapshot.computedFontWeight = font.root.computedFontWeight;
    snapshot.computedFontStyle = font.root.computedFontStyle;
    ASSERT_EQ(snapshot.textContent(), VTLDOMTextContent(container));

    // Each run as its range and attributes (paragraph identifiers are made afresh either way).
    const auto described = [](const VTLContentTextFormatListPtr& list) {
        QStringList runs;
        for (const VTLContentTextFormatPtr& run : list->formats()) {
            QString text = QStringLiteral("%1-%2").arg(run->startIdx()).arg(run->endIdx());
            const QVariantMap& attributes = run->formatAttributes();
            for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
                text += " " + it.key() + "=" + (it.key() == kVTLContentTextFormatParagraphWrapped ? QString() : it.value().toString());
            runs << text;
        }
        runs.sort();
        return runs;
    };
    const QStringList page =
        described(VTLContentTextFormatList::listForContainerElement(container, host.document(), 0, nullptr));
    const QStringList withoutPage =
        described(VTLContentTextFormatListForContainerSnapshot(snapshot, host.document(), 0, nullptr));
    EXPECT_EQ(withoutPage.join("\n").toStdString(), page.join("\n").toStdString());
    EXPECT_TRUE(page.join("\n").contains("https://example.com/?a=1&b=2")) << page.join("\n").toStdString();
}
