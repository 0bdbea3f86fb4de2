// Pasted markup and plain text made into editor paragraphs, checked as the markup that results
// (fresh paragraph ids written as "#").
#include "text/VTLContentTextFormatListCompatibleDOM.h"

#include "VTLTextWebTestSupport.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMHTMLString.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

// Serialises what is inside the node, then masks each non-empty id value so that exact comparison
// works although ids differ from run to run. An id wrongly kept on a pasted element still shows
// up, as a masked attribute the expected text lacks.
QString markup(const VTLDOMNode& node)
{
    // The leading space keeps the pattern from matching the tail of a longer attribute name such
    // as data-id.
    static const QRegularExpression identifier(QStringLiteral(" id=\"[^\"]+\""));
    return VTLDOMInnerHTML(node).replace(identifier, QStringLiteral(" id=\"#\""));
}

// Parses the html into a fragment owned by the page's document, converts that fragment to editor
// paragraphs and returns their masked markup, so the page must be loaded first.
QString pasted(VTLTextTest::Page& page, const QString& html)
{
    const VTLDOMNode fragment = VTLDOMCreateFragmentInDocumentWithHTMLString(page.document(), {}, html);
    return markup(VTLContentTextFormatListCompatibleDOMNodeFromNode(fragment));
}

} // namespace

TEST(VTLContentTextFormatListCompatibleDOM, PastedMarkup)
{
    VTLTextTest::Page page;
    ASSERT_TRUE(page.load(QString()));
    // The opening of each expected paragraph. The newline after the tag is part of the result, and
    // since the comparison is exact, leaving it out would fail every case.
    const QString paragraph = QStringLiteral("<div data-paragraph=\"\" id=\"#\">\n");
    struct Case
    {
        const char* name;
        const char* html;
        QString expected;
    } cases[] = {
        {"a heading is a paragraph with its text", "<h1>Title</h1>", paragraph + "Title</div>"},
        {"a centred red p keeps only the colour in its span",
         "<p style=\"text-align:center;color:red\">Hello</p>", paragraph + "<span style=\"color:red;\">Hello</span></div>"},
        {"inline elements stay, others keep their text in a plain span",
         "<div>a<b style=\"margin:3px;font-weight:bold\">b</b><em>kept</em><span class=\"Apple-converted-space\">x</span>c  "
         "<script>x()</script></div>",
         paragraph + "a<b style=\"font-weight:bold;\">b</b><span>kept</span> c</div>"},
        {"inline markup of any kind keeps its text", "Hello <strong>world</strong>",
         paragraph + "Hello <span>world</span></div>"},
        {"kept elements keep only what the parser reads",
         "<p><b onmouseover=\"evil()\" id=\"x\" class=\"c\">b</b><font face=\"Serif\" size=\"3\" color=\"red\" onclick=\"evil()\">f</font>"
         "<span data-missingfont=\"x\" style=\"color:red\">s</span></p>",
         paragraph + "<b>b</b><font face=\"Serif\" size=\"3\" color=\"red\">f</font><span style=\"color:red;\">s</span></div>"},
        {"a top-level br is an empty paragraph; text at the top is a paragraph", "loose<br><p>p</p>",
         paragraph + "loose</div>" + paragraph + "<br></div>" + paragraph + "p</div>"},
        {"an allowed link keeps only its target",
         "<p><a href=\"https://example.org/x\" title=\"t\" onclick=\"evil()\">site</a> and <a href=\"page.html\">rel</a></p>",
         paragraph + "<a href=\"https://example.org/x\">site</a> and <a href=\"page.html\">rel</a></div>"},
        {"a javascript: or data: link loses its link and keeps its text",
         "<p><a href=\" java\tscript:alert(1)\">one</a> <a href=\"data:text/html,x\">two</a></p>",
         paragraph + "<span>one</span> <span>two</span></div>"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; EXPECT below lets the remaining cases run after one
        // fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pasted(page, QString::fromUtf8(c.html)).toStdString(), c.expected.toStdString());
    }
    // A null node gives a null node back, not an empty paragraph.
    EXPECT_TRUE(VTLContentTextFormatListCompatibleDOMNodeFromNode({}).isNull());
}

TEST(VTLContentTextFormatListCompatibleDOM, PastedLinkTargets)
{
    // Schemes match in any letter case. A target without a scheme passes, even an empty one, and a
    // colon after a slash or question mark, as in /a:b or ?q=a:b, does not make a scheme.
    for (const char* allowed : {"http://a.b/", "HTTPS://a.b/", "mailto:x@y.z", "tel:+4930", "page.html", "/a:b", "#top", "?q=a:b", ""})
        EXPECT_TRUE(VTLContentTextFormatListPastedLinkTargetIsAllowed(QString::fromLatin1(allowed))) << allowed;
    // URL parsers drop leading spaces and embedded newlines, so java, newline, script: still
    // counts as javascript:. The file: and ftp: entries show that refusal is not limited to
    // schemes that run script.
    for (const char* refused : {"javascript:alert(1)", " JavaScript:x", "java\nscript:x", "data:text/html,x", "file:///etc/passwd",
                                "vbscript:x", "ftp://a.b/"})
        EXPECT_FALSE(VTLContentTextFormatListPastedLinkTargetIsAllowed(QString::fromLatin1(refused))) << refused;
}

TEST(VTLContentTextFormatListCompatibleDOM, PlainText)
{
    VTLTextTest::Page page;
    ASSERT_TRUE(page.load(QString()));
    const QString p = QStringLiteral("<div data-paragraph=\"\" id=\"#\">\n");
    const auto fromString = [&](const QString& text) {
        return markup(VTLContentTextFormatListCompatibleDOMNodeFromString(page.document(), text)).toStdString();
    };
    // Two newlines split this into "a", an empty line and " b "; the empty line becomes a
    // paragraph holding a br, and the spaces around b are trimmed.
    EXPECT_EQ(fromString(QStringLiteral("a\n\n b ")), (p + "a</div>" + p + "<br></div>" + p + "b</div>").toStdString());
    // The carriage return and the newline each end a line, so the pair leaves an empty paragraph
    // between the two words.
    EXPECT_EQ(fromString(QStringLiteral("one\r\ntwo")), (p + "one</div>" + p + "<br></div>" + p + "two</div>").toStdString());
    // Plain text is never parsed as markup: the typed entity is five literal characters, so its
    // ampersand is escaped once more.
    EXPECT_EQ(fromString(QStringLiteral("<b>&amp;</b>")), (p + "&lt;b&gt;&amp;amp;&lt;/b&gt;</div>").toStdString());
    EXPECT_TRUE(VTLContentTextFormatListCompatibleDOMNodeFromString(page.document(), QString()).isNull());
}
