// Active content from a project, a paste or a template, tried as an attacker would: link targets,
// navigations of editor pages, documents that would carry no content policy, pages whose encoding
// could hide the policy, and pasted markup.
#include "VTLWebLoopbackServer.h"
#include "VTLWebTestSupport.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLPasteCleaning.h"
#include "web/VTLWebLinkTarget.h"
#include "web/VTLWebPage.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

namespace {

// A script that tries to reach `server` every way a page can and sets `marker` on the top window
// (through the parent chain, when it may).
QString attackScript(const QString& server)
{
    // The same host and port serve both kinds of request: a base starting with http: gives a
    // socket address starting with ws:, so one connection counter covers them all.
    QString socket = server;
    socket.replace(QLatin1String("http:"), QLatin1String("ws:"));
    // Each attempt has its own try block, so one that throws does not keep the next from running.
    // The marker comes first: it tells that the script ran, separately from whether it could
    // connect. Both addresses are filled in by one arg call, so text inserted for the first is not
    // searched for the second placeholder.
    return QStringLiteral(
               "function vtlTry(f) { try { f(); } catch (e) { } }"
               "vtlTry(function () { top.vtlMarker = 1; });"
               "vtlTry(function () { new WebSocket('%2/ws'); });"
               "vtlTry(function () { var x = new XMLHttpRequest(); x.open('GET', '%1/xhr'); x.send(); });"
               "vtlTry(function () { new EventSource('%1/events'); });"
               "vtlTry(function () { var b = new Blob([\"new WebSocket('%2/worker')\"], {type: 'text/javascript'});"
               "  new Worker(URL.createObjectURL(b)); });")
        .arg(server, socket);
}

// The result of the wait is dropped on purpose. In a passing test with nothing to detect, the
// condition stays false and the full time is used; a true condition only ends the wait early.
// Callers must check the outcome themselves afterwards.
void settleFor(int ms, const std::function<bool()>& done)
{
    // A refused load or a connection, had one been made, shows within this time.
    VTLTest::waitUntil(done, ms);
}

// A temporary folder registered as a document root for as long as the fixture lives, together with
// a loopback server that counts connections. Registration and removal must use the same key, or
// the root would outlive the folder.
struct FolderFixture
{
    QTemporaryDir folder;
    VTLWebLoopbackServer server;
    QString base;

    FolderFixture()
    {
        // The last character, the slash after the port, is dropped because attackScript appends
        // paths that begin with one.
        base = server.url(QString()).toString();
        base.chop(1);
        VTLWebNetworkAccessManager::registerDocumentRoots(QStringLiteral("active content"), {folder.path()});
    }
    ~FolderFixture() { VTLWebNetworkAccessManager::unregisterDocumentRoots(QStringLiteral("active content")); }
    QString path(const QString& name) const { return folder.filePath(name); }
    // A failed ASSERT returns only from this function, not from the test that called it; the test
    // is marked as failed but goes on.
    void write(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(VTLTest::writeFile(path(name), bytes)); }
};

// Gives 0 while no script has set the marker, since an undefined value falls back to 0.
// attackScript sets 1 and the other.html page of the navigation test sets 2, so the number tells
// which one ran.
int marker(VTLWebView& view)
{
    return view.mainFrame()->evaluateJavaScript(QStringLiteral("window.vtlMarker || 0")).toInt();
}

} // namespace

TEST(VTLWebActiveContent, LinkTargetsOfTheAllowList)
{
    // A colon makes a scheme only when it comes before any slash, question mark or hash: "?q=a:b"
    // and "/a:b" are relative targets and pass. Schemes are matched without regard to case, and an
    // empty target is allowed.
    for (const char* allowed : {"http://a.b/", "HTTPS://a.b/x?y#z", "mailto:x@y.z", "tel:+4930", "page2.html", "#top", "?q=a:b",
                                "sub/page.html", "/a:b", ""})
        EXPECT_TRUE(VTLLinkTargetIsAllowed(QString::fromLatin1(allowed))) << allowed;
    // Covers spellings that a plain prefix comparison would miss: a leading space or control
    // character, a line break inside the scheme, and mixed case. Targets starting with two slashes
    // or two backslashes have no scheme but name another host, so they are refused too.
    for (const char* refused : {"javascript:alert(1)", " JavaScript:x", "java\nscript:x", "data:text/html,x",
                                "vbscript:x", "file:///etc/passwd", "ftp://a.b/", "//evil.example/x", "\\\\evil.example\\x",
                                "blob:x", "about:blank", "\x01javascript:x"})
        EXPECT_FALSE(VTLLinkTargetIsAllowed(QString::fromLatin1(refused))) << refused;
    // Output: the refused target is left out.
    EXPECT_EQ(VTLLinkTargetForOutput(QStringLiteral("javascript:x"), "test"), QString());
    // An allowed target comes back unchanged. For the refused one above, null and empty strings
    // compare equal, so that check accepts either.
    EXPECT_EQ(VTLLinkTargetForOutput(QStringLiteral("page2.html"), "test"), QStringLiteral("page2.html"));
}

TEST(VTLWebActiveContent, PastedMarkupKeepsItsTextAndLosesWhatRunsOrLoads)
{
    // Each row gives the pasted markup and the plain text that must remain. Block boundaries and
    // br become line breaks, and runs of white space shrink to one space. Script, style and iframe
    // contents vanish, and so does a button's label, but the fallback text inside an object stays:
    // that row gives "fallbacke", the last letter coming from after the embed.
    const struct { const char* name; const char* html; const char* text; } cases[] = {
        {"inline markup", "Hello <strong>world</strong>", "Hello world"},
        {"top-level text", "top <p>para</p> tail", "top\npara\ntail"},
        {"white space as shown", "<p>\n  two \t\n words \n</p><p>a <b> b</b> <br> c</p>", "two words\na b\nc"},
        {"handlers", "<img src=x onerror=alert(1)>text<b onmouseover=x()>b</b>", "textb"},
        {"script", "a<script>top.vtlMarker=1</script>b", "ab"},
        {"style with urls", "<style>b{background:url(http://x)}</style><span style='color:red;background:url(javascript:x)'>c</span>", "c"},
        {"frames", "<iframe srcdoc='<script>top.vtlMarker=1</script>'>f</iframe>after", "after"},
        {"objects", "<object data='x.svg'>fallback</object><embed src='y.swf'>e", "fallbacke"},
        {"meta and base", "<meta http-equiv=refresh content='0;url=data:text/html,x'><base href='http://evil/'>t", "t"},
        {"forms", "<form action='http://x'><input value=secret><button>go</button>label</form>", "label"},
        {"links", "<a href='javascript:x()'>js</a> <a href='http://a.b/'>ok</a> <a href='data:text/html,x'>d</a>", "js ok d"},
        {"svg", "<svg><script>top.vtlMarker=1</script><a xlink:href='javascript:x'><text>svg</text></a></svg>", "svg"},
        {"breakouts", "\"><svg onload=alert(1)></style></script>x", "\">x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cleaned = VTLHTMLPasteCleanedMarkup(QString::fromUtf8(c.html));
        EXPECT_EQ(VTLHTMLPasteText(QString::fromUtf8(c.html)).toStdString(), std::string(c.text)) << cleaned.toStdString();
        // The whole list is searched for in the cleaned markup of each row, not just the entry
        // that row is about. The visible text of a new row must therefore not contain one of these
        // strings, or the check fails for the wrong reason.
        for (const char* gone : {"<script", "<style", "<iframe", "<object", "<embed", "<img", "<meta", "<base", "<form", "<input",
                                 "<svg", "onerror", "onload", "onmouseover", "javascript:", "data:", "url("})
            EXPECT_FALSE(cleaned.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << " in " << cleaned.toStdString();
    }
    // The single-quoted value is written back in double quotes, so its own quotes and the
    // ampersand have to be escaped; otherwise the quote before the 2 would end the attribute
    // early.
    EXPECT_TRUE(VTLHTMLPasteCleanedMarkup(QStringLiteral("<a href='http://a.b/?x=1&y=\"2\"'>l</a>"))
                    .contains(QLatin1String("<a href=\"http://a.b/?x=1&amp;y=&quot;2&quot;\">l</a>")));

    // Hostile sizes: 100,000 nested elements and 20 MB keep every word, in time and memory
    // proportional to their size.
    QString deep;
    // None of these elements is closed except the innermost, so the tree is as deep as the loop
    // count and code that recurses per level could run out of stack. Being inline, they add no
    // line break: the result is "deepafter".
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("<b>");
    deep += QStringLiteral("deep</b>after");
    EXPECT_EQ(VTLHTMLPasteText(deep), QStringLiteral("deepafter"));
    QString big;
    int paragraphs = 0;
    // The size counts UTF-16 units, so the string takes about twice as many bytes in memory. The
    // counter is raised after use, which makes paragraphs - 1 the number in the last paragraph.
    while (big.size() < 20 * 1024 * 1024) {
        big += QStringLiteral("<p onclick=x()>word%1 <b>bold</b><script>x()</script></p>").arg(paragraphs++);
    }
    const QString text = VTLHTMLPasteText(big);
    EXPECT_TRUE(text.startsWith(QLatin1String("word0 bold\nword1 bold")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("word%1 bold").arg(paragraphs - 1)));
    EXPECT_FALSE(text.contains(QLatin1String("x()")));
}

namespace {
// A snapshot's tree as text: kinds, tags, attributes and style sorted, texts.
QString pasteSnapshotDescription(const VTLDOMTextSnapshotNode& node)
{
    // A text node becomes its text in quotes, and any other node a bracketed list of tag name,
    // attributes, style and children. Empty attribute and style lists still take their place, so a
    // p holding only "a" gives (p   "a") with three spaces, and an attribute cannot be mistaken
    // for a style.
    if (node.kind == VTLDOMTextSnapshotNode::Text)
        return QStringLiteral("\"%1\"").arg(node.text);
    QStringList parts{node.tagName};
    for (const auto* values : {&node.attributes, &node.style}) {
        QStringList pairs;
        for (auto it = values->constBegin(); it != values->constEnd(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        // Sorting makes equal sets of pairs give equal text, whatever order the containers hand
        // them out in.
        pairs.sort();
        parts << pairs.join(QLatin1Char(','));
    }
    for (const VTLDOMTextSnapshotNode& child : node.children)
        parts << pasteSnapshotDescription(child);
    return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}
} // namespace

// A long paste is parsed in pieces on several threads: cut wherever, the pieces must give the
// paragraphs one parse of the whole gives, however the markup nests, quotes or hides its tags.
TEST(VTLWebActiveContent, LongPastedMarkupParsedInPiecesGivesWhatOneParseGives)
{
    // Each document is the head, the unit repeated count times with its number filled in, and the
    // tail. The units place paragraph ends where a cut would be wrong, such as inside quotes,
    // scripts, comments or open inline elements. The last two rows have three elements per unit,
    // which makes 19,800 and 20,400 elements, one on each side of the bound their names speak of.
    const struct { const char* name; const char* unit; const char* head; const char* tail; int count; } cases[] = {
        {"paragraphs", "<p style=\"margin:4px;color:#222\">para %1 <b>bold</b> <a href=\"http://x/%1\" onclick=\"x()\">link</a></p>\n", "", "", 3000},
        {"end tags quoted", "<p title=\"a</p>\n<p>b\">quoted %1</p><p title='</div> <div>'>q</p>\n", "", "", 3000},
        {"unclosed paragraphs", "<p>one %1<p>two %1</p>\n", "", "", 3000},
        {"misnested", "<p>a %1</p> <b><p>bold %1</b></p>\n<p>after</p>", "", "", 3000},
        {"an open inline", "<p><b>open %1</p>\n<p>next</p>", "", "", 2000},
        {"scripts and styles", "<p>a %1</p><script>var s = \"</p><p>\";</script>\n<style>p{}</style><p>b</p>", "", "", 3000},
        {"comments", "<!-- </p>\n<p> --><p>c %1</p>\n<!-- x -->", "", "", 3000},
        {"a wrapped fragment", "<p>w %1 <i>i</i></p>\r\n", "<html><head><meta charset=\"utf-8\"><title>t</title></head><body><!--StartFragment-->",
         "<!--EndFragment--></body></html>", 4000},
        {"text between", "<p>p %1</p> loose %1 <b>b</b> <div>d</div>\n", "", "", 3000},
        {"divisions", "<div><p>in %1</p></div>\n<div>d<br/>e<span/>f</div>\n", "", "", 3000},
        {"upper case and spaces", "<P CLASS=x>u %1</P >\n<DIV>v</DIV\n>", "", "", 3000},
        {"an inline around paragraphs", "<span style=\"color:red\"><p>r %1</p>\n<p>s</p></span>\n<font color=blue><div>f</div>\n<p>g</p></font>", "", "", 2000},
        {"an end tag the parser ignores", "<b><div>x %1</b></div>\n<p>y</p>\n", "", "", 3000},
        {"paragraphs in a cell", "<table><tr><td><p>x %1</p>\n<p>y</p></td></tr></table>\n", "", "", 2000},
        {"lists and tables", "<ul><li>a %1<li>b</ul><table><tr><td>c</td></tr></table><p>t</p>\n", "", "", 2000},
        {"text after the body", "<p>x %1</p>\n", "<body>", "</body><p>after</p>", 4000},
        {"near the element bound", "<p><b><i>%1</i></b></p>\n", "", "", 6600},
        {"past the element bound", "<p><b><i>%1</i></b></p>\n", "", "", 6800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString html = QString::fromUtf8(c.head);
        // Every %1 in a unit gets the same number, so no two repeats are alike and a lost, doubled
        // or swapped paragraph shows in the comparison.
        for (int i = 0; i < c.count; ++i)
            html += QString::fromUtf8(c.unit).arg(i);
        html += QString::fromUtf8(c.tail);
        // One piece means a single parse of the whole, which is the reference for everything
        // compared below.
        const VTLHTMLPasteParagraphs whole = VTLHTMLPasteCleanedParagraphsInPieces(html, 1);
        const VTLHTMLPasteParagraphs pieces = VTLHTMLPasteCleanedParagraphsInPieces(html, 8);
        // The sizes must agree before the loop, which indexes both lists with the same number.
        // Inside it, ASSERT stops at the first difference instead of reporting thousands that
        // follow from it.
        ASSERT_EQ(pieces.paragraphs.size(), whole.paragraphs.size());
        for (int i = 0; i < whole.paragraphs.size(); ++i)
            ASSERT_EQ(pieces.paragraphs[i].toStdString(), whole.paragraphs[i].toStdString()) << "paragraph " << i;
        EXPECT_EQ(pieces.textLength, whole.textLength);
        EXPECT_EQ(pieces.lines, whole.lines);
        // The ordinary entry point takes no piece count, and whatever it chooses must not change
        // the result.
        EXPECT_EQ(VTLHTMLPasteCleanedParagraphs(html).paragraphs, whole.paragraphs);
        // Each piece reads its paragraphs' snapshot too: in order, as the whole's are read.
        VTLDOMTextSnapshotNode snapshot;
        // Reading the snapshot along with the paragraphs must not alter the paragraphs. The
        // snapshot itself is compared, as text, with one built afterwards from the reference
        // paragraphs.
        const VTLHTMLPasteParagraphs withSnapshot = VTLHTMLPasteCleanedParagraphsAndSnapshotInPieces(html, 8, &snapshot);
        EXPECT_EQ(withSnapshot.paragraphs, whole.paragraphs);
        EXPECT_EQ(pasteSnapshotDescription(snapshot).toStdString(),
                  pasteSnapshotDescription(VTLHTMLPasteSnapshotOfParagraphs(whole)).toStdString());
    }
}

TEST(VTLWebActiveContent, EditorPagesRefuseEveryNavigationTheyDidNotStart)
{
    FolderFixture f;
    // If any of the page's links, the form or a script did lead here, the marker would become 2.
    f.write(QStringLiteral("other.html"), "<html><body><script>top.vtlMarker = 2;</script>other</body></html>");
    VTLEditingWebView view(QRect(0, 0, 600, 400));
    view.show();
    const QString data = QStringLiteral("data:text/html,<script>") + attackScript(f.base) + QStringLiteral("</script>");
    // The links are blocks 40 pixels high, so the centre of each one's geometry is a point a mouse
    // click can hit. The data address is HTML-escaped because it contains quotes and angle
    // brackets and sits inside a quoted attribute.
    const QString page = QStringLiteral(
                             "<!DOCTYPE html><html><body style='margin:0'><div id='root' contenteditable='true'>editable</div>"
                             "<a id='data' href=\"%1\" style='display:block;height:40px'>data</a>"
                             "<a id='page' href='other.html' style='display:block;height:40px'>page</a>"
                             "<a id='blank' href='other.html' target='_blank' style='display:block;height:40px'>blank</a>"
                             "<a id='top' href=\"%1\" target='_top' style='display:block;height:40px'>top</a>"
                             "<form id='f' action='other.html'></form></body></html>")
                             .arg(data.toHtmlEscaped());
    bool finished = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { finished = true; });
    view.loadVTLWebkitContent(VTLWebTest::content(page));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }));
    const QUrl url = view.mainFrame()->url();
    auto* webPage = qobject_cast<VTLWebPage*>(view.page());
    ASSERT_TRUE(webPage);
    EXPECT_TRUE(webPage->refusesForeignNavigation());
    // Taken after the view's own load, so that only refusals caused by the attempts below are
    // counted.
    const int refusedBefore = webPage->refusedNavigationCount();
    // Clicks on every link, with and without a modifier (a new window), then the page's own
    // attempts: a location change, a form submission, history.
    for (const QString& id : {QStringLiteral("data"), QStringLiteral("page"), QStringLiteral("blank"), QStringLiteral("top")}) {
        // The position is looked up anew for each link. It is used as a widget position, which
        // holds because the page is not scrolled.
        const QPoint centre = view.mainFrame()->findFirstElement(QLatin1Char('#') + id).geometry().center();
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, centre);
    }
    view.mainFrame()->evaluateJavaScript(QStringLiteral("location.href = 'other.html';"));
    view.mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('f').submit();"));
    view.mainFrame()->evaluateJavaScript(QStringLiteral("location.reload();"));
    // Any sign of success ends the wait: a connection, a marker or a changed address. Normally
    // none appears and the full second passes.
    settleFor(1000, [&] { return f.server.connections > 0 || marker(view) != 0 || view.mainFrame()->url() != url; });
    EXPECT_EQ(view.mainFrame()->url(), url);
    EXPECT_FALSE(view.mainFrame()->findFirstElement(QStringLiteral("#root")).isNull());
    EXPECT_EQ(marker(view), 0);
    EXPECT_EQ(f.server.connections, 0);
    // Four links clicked twice make 8 attempts, and the location change, the form and the reload
    // bring them to 11. At least 7 have to be counted as refused; the unchanged address and page
    // content checked above cover all of them.
    EXPECT_GE(webPage->refusedNavigationCount() - refusedBefore, 7);

    // The view's own loads still go through.
    finished = false;
    // The flag was reset just before, because the loadFinished handler from the first load is
    // still connected and sets the same variable.
    view.loadHTMLFromPath(f.path(QStringLiteral("other.html")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }));
    EXPECT_EQ(view.mainFrame()->url(), QUrl::fromLocalFile(f.path(QStringLiteral("other.html"))));
    // Only HTML files are loaded from a path (others would show without the policy).
    f.write(QStringLiteral("image.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    view.loadHTMLFromPath(f.path(QStringLiteral("image.svg")));
    // The address still names the HTML file loaded before, so the request for the SVG file did not
    // replace the page.
    EXPECT_EQ(view.mainFrame()->url(), QUrl::fromLocalFile(f.path(QStringLiteral("other.html"))));
}

TEST(VTLWebActiveContent, DocumentsWithoutThePolicyNeverLoadInAnyFrame)
{
    FolderFixture f;
    const QString script = attackScript(f.base);
    // The same script is wrapped in each document type that can run it, so whichever file gets
    // loaded in a frame would give itself away by a connection or the marker.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg'><script>" + script.toUtf8() + "</script></svg>";
    f.write(QStringLiteral("doc.svg"), svg);
    f.write(QStringLiteral("doc.xhtml"), "<html xmlns='http://www.w3.org/1999/xhtml'><body><script>" + script.toUtf8()
                                             + "</script></body></html>");
    f.write(QStringLiteral("doc.xsl"), "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                       "<xsl:template match='/'><html><body><script>" + script.toHtmlEscaped().toUtf8()
                                           + "</script></body></html></xsl:template></xsl:stylesheet>");
    // This file has no script of its own. One appears only if the engine applies doc.xsl and shows
    // the HTML it produces.
    f.write(QStringLiteral("doc.xml"), "<?xml version='1.0'?><?xml-stylesheet type='text/xsl' href='doc.xsl'?><r/>");
    f.write(QStringLiteral("doc.txt"), "<script>" + script.toUtf8() + "</script>");
    // An HTML file over the size the policy is inserted into: refused, never served without it.
    QByteArray large = "<html><body><script>" + script.toUtf8() + "</script>";
    // The script stands in front of 64 MiB of spaces, so the file is over that size by the length
    // of its markup, and the script would run early if any of it were served.
    large.append(QByteArray(64 * 1024 * 1024, ' '));
    f.write(QStringLiteral("large.html"), large);
    // Frees the buffer of more than 64 MiB before the views are created.
    large.clear();
    const QString data = QStringLiteral("data:text/html,<script>") + script + QStringLiteral("</script>");
    // The first placeholder goes into HTML attributes and is HTML-escaped; the second goes into a
    // double-quoted JavaScript string, so its quotes get backslashes. The backslash in the inner
    // closing script tag keeps the HTML parser from ending the outer script there. The last two
    // frames get their address from script, one of them a blob, so loads begun after parsing are
    // covered as well.
    const QString page = QStringLiteral(
                             "<!DOCTYPE html><html><body>"
                             "<iframe src=\"%1\"></iframe><iframe sandbox='allow-scripts' src=\"%1\"></iframe>"
                             "<iframe src='doc.svg'></iframe><iframe src='doc.xhtml'></iframe><iframe src='doc.xml'></iframe>"
                             "<iframe src='doc.txt'></iframe><iframe src='large.html'></iframe>"
                             "<object data='doc.svg' type='image/svg+xml'></object><embed src='doc.svg' type='image/svg+xml'>"
                             "<object data=\"%1\"></object>"
                             "<iframe id='later'></iframe>"
                             "<script>"
                             "var b = new Blob([\"<script>%2<\\/script>\"], {type: 'text/html'});"
                             "var fr = document.createElement('iframe'); fr.src = URL.createObjectURL(b); document.body.appendChild(fr);"
                             "document.getElementById('later').src = 'doc.svg';"
                             "</script></body></html>")
                             .arg(data.toHtmlEscaped(), QString(script).replace(QLatin1Char('"'), QLatin1String("\\\"")));
    // Both view classes must refuse these documents, so the page is loaded afresh in each, with
    // its own loadFinished flag.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing view" : "web view");
        std::unique_ptr<VTLWebView> view(editing ? new VTLEditingWebView(QRect(0, 0, 400, 300)) : new VTLWebView(QRect(0, 0, 400, 300)));
        f.write(QStringLiteral("main.html"), page.toUtf8());
        bool finished = false;
        QObject::connect(view->mainFrame(), &QWebFrame::loadFinished, [&](bool) { finished = true; });
        view->loadHTMLFromPath(f.path(QStringLiteral("main.html")));
        ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 10000));
        settleFor(1500, [&] { return f.server.connections > 0 || marker(*view) != 0; });
        // Both checks are needed. The frame with sandbox='allow-scripts' has an origin of its own
        // and cannot set the marker on the top window, so its script would show only as a
        // connection. The main page's own script does not set the marker.
        EXPECT_EQ(f.server.connections, 0);
        EXPECT_EQ(marker(*view), 0);
    }
}

TEST(VTLWebActiveContent, APageDeclaringAStatefulEncodingKeepsThePolicy)
{
    FolderFixture f;
    // ISO-2022-JP switches to two-byte mode at ESC $ B: an element inserted as bytes after the
    // document type would be read as Japanese text.
    const QByteArray page = "<!DOCTYPE html \x1b$B>\x1b(B<html><head><meta charset='iso-2022-jp'></head><body><p id='t'>text</p><script>"
                            + attackScript(f.base).toUtf8() + "</script></body></html>";
    // The second escape sequence, ESC ( B, switches back to ASCII before the html tag, so the rest
    // of the page is read as ordinary markup.
    f.write(QStringLiteral("jp.html"), page);
    VTLWebView view(QRect(0, 0, 400, 300));
    bool finished = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { finished = true; });
    view.loadHTMLFromPath(f.path(QStringLiteral("jp.html")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 10000));
    // The marker is left out of this condition because here it is expected to be set; including it
    // would end the wait before a late connection could show.
    settleFor(1000, [&] { return f.server.connections > 0; });
    EXPECT_EQ(f.server.connections, 0);
    EXPECT_EQ(marker(view), 1);  // the page's script ran: it was the policy that stopped it
}

TEST(VTLWebActiveContent, TheEngineAppliesThePolicyHeaderOfHttpReplies)
{
    // The page comes from one loopback server without any policy in it; its scripts try another.
    VTLLoopbackFileServer pages;
    // A separate server for the script's attempts: loading the page necessarily connects to the
    // first one, so a shared counter could not stay at 0.
    VTLWebLoopbackServer target;
    QString base = target.url(QString()).toString();
    base.chop(1);
    pages.serve(QStringLiteral("/page.html"),
                ("<!DOCTYPE html><html><body><script>" + attackScript(base) + "</script></body></html>").toUtf8(), "text/html");
    VTLWebView view(QRect(0, 0, 400, 300));
    // Loopback addresses are allowed for this view, so the page can load from one and a count of 0
    // at the target is not owed to a block on such addresses.
    view.networkAccessManager()->setAllowsLoopbackForTesting(true);
    bool finished = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { finished = true; });
    {
        // Marks the load as the view's own. The block ends right after load is called, so
        // navigations that the page itself might start later are not covered by it.
        VTLWebPageOwnNavigation own(view.page());
        view.mainFrame()->load(QNetworkRequest(pages.url(QStringLiteral("/page.html"))));
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 10000));
    settleFor(1000, [&] { return target.connections > 0; });
    // The script must have run; otherwise the missing connections below would prove nothing about
    // the policy header.
    EXPECT_EQ(marker(view), 1);
    EXPECT_EQ(target.connections, 0);
}

TEST(VTLWebActiveContent, PastingIntoAnEditorPageWithoutADelegateInsertsOnlyTheCleanedMarkup)
{
    VTLEditingWebView view(QRect(0, 0, 400, 200));
    view.show();
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><div id='e' contenteditable='true'>abc</div></body></html>")));
    // The key press reaches the editable element only if the window is active and both the view
    // and the element in the page have focus.
    QApplication::setActiveWindow(&view);
    view.setFocus();
    const VTLDOMElement editable = view.domDocument().elementById(QStringLiteral("e"));
    VTLDOMFocusDomElement(editable);
    VTLDOMRange range = view.domDocument().createRange();
    // The offset counts child nodes, not characters: the element has one text node, so offset 1 is
    // the position after "abc". Collapsed there, the range is a caret and the paste is appended.
    range.setStart(editable, editable.childNodeCount());
    range.collapse(true);
    view.setSelectedDOMRange(range);
    // Allocated without a parent and not deleted here, because the clipboard takes ownership in
    // setMimeData.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<img src=x onerror='top.vtlMarker=1'>Hello <strong>world</strong>"
                                 "<iframe srcdoc='<script>top.vtlMarker=1</script>'></iframe><a href='javascript:top.vtlMarker=1'>link</a>"));
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return editable.textContent() != QLatin1String("abc"); }));
    // Waits again after the text has changed, since an image's error handler or a frame's script
    // would run only once the inserted content starts loading.
    settleFor(500, [&] { return marker(view) != 0; });
    EXPECT_EQ(marker(view), 0);
    EXPECT_EQ(editable.textContent(), QStringLiteral("abcHello worldlink"));
    // The link's text stays in the element, as the text check shows, but no a element may still
    // carry an href.
    EXPECT_TRUE(VTLDOMNodesMatchingSelector(editable, QStringLiteral("img, iframe, [onerror], a[href]")).isEmpty());
}

TEST(VTLWebActiveContent, AReplacedNodeTypeLeavesNodeTextAndRangeCallsCorrect)
{
    // The node kind getter replaced on the prototype (and JSON and Array built-ins) before any C++
    // call reaches the page.
    const QString attacks = QStringLiteral(
        "function t(f) { try { f(); } catch (e) { } }"
        "function forge(proto, names, value) { names.forEach(function (n) { t(function () {"
        "  Object.defineProperty(proto, n, { get: function () { return value; }, set: function () { }, configurable: true }); }); }); }"
        "forge(Node.prototype, ['nodeType'], 1);"
        "t(function () { JSON.parse = function () { return {}; }; JSON.stringify = function () { return 'forged'; }; });"
        "t(function () { Array.prototype.push = function () { throw new Error('push'); }; Array.prototype.slice = function () { return []; }; });");
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    // The script stands at the end of the body and runs while the page loads, so the built-ins are
    // already replaced when the first call from C++ arrives. From then on nodeType reads 1, the
    // value for elements, on text nodes as well.
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><div id='box' contenteditable='true'><p id='p'>ab<b title='t'>cd</b>ef</p></div><script>%1</script></body></html>")
        .arg(attacks)));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    ASSERT_FALSE(p.isNull());
    // Nodes: kinds, tree, text.
    EXPECT_TRUE(p.isElement());
    // The children are the text "ab", the b element and the text "ef". The first must still be
    // recognised as text although its nodeType now claims an element.
    EXPECT_EQ(p.childNodes().size(), 3);
    EXPECT_TRUE(p.firstChild().isTextNode());
    // Ranges of text, the runtime's own work, and the selection.
    const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(p, 1, 3);
    ASSERT_FALSE(range.isNull());
    // In "abcdef", location 1 and length 3 start after the "a" in the first text node and end
    // after the "d" inside the b element, so the range crosses an element boundary and depends on
    // telling text from elements.
    EXPECT_EQ(range.toString(), QStringLiteral("bcd"));
    // The reverse conversion must lead back to the location and length the range was made from.
    const VTLDOMTextRange text = VTLDOMTextRangeForDOMRangeWithinContainer(range, p);
    EXPECT_EQ(text.location(), 1u);
    EXPECT_EQ(text.length(), 3);
    // Sends the range through the page's selection and reads it back, a separate path that must
    // give the same text.
    view.setSelectedDOMRange(range);
    const VTLDOMRange selected = view.selectedDOMRange();
    ASSERT_FALSE(selected.isNull());
    EXPECT_EQ(selected.toString(), QStringLiteral("bcd"));
    // The text parser's snapshot.
    const VTLDOMTextSnapshot snapshot = VTLDOMTextSnapshotOfElement(p, {QStringLiteral("title")}, {}, false, 64);
    // The snapshot was asked for the title attribute, so the b element, child 1, must carry its
    // value "t", and the texts on both sides of it must be joined in document order.
    ASSERT_FALSE(snapshot.isNull);
    EXPECT_EQ(snapshot.root.tagName, QStringLiteral("p"));
    EXPECT_EQ(snapshot.root.textContent(), QStringLiteral("abcdef"));
    ASSERT_EQ(snapshot.root.children.size(), 3);
    EXPECT_EQ(snapshot.root.children.at(1).attributes.value(QStringLiteral("title")), QStringLiteral("t"));
}
