/*
 * Runs the DOM helper functions on small pages loaded into a real web view and compares the tree,
 * the attributes or the returned nodes afterwards. Each test builds its own page, checks that it
 * loaded, then calls the helpers in sequence. The steps share one page, so an expected value often
 * holds the result of the calls before it, and moving or dropping a step changes what later ones
 * must see. Results are read back through the element wrappers or as a short list of child ids.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLDOMFunctions.h"

#include <gtest/gtest.h>

namespace {

// A view loaded with `body` inside a plain page.
struct Page
{
    // The body is pasted in as markup, so a script element in it runs while the page loads. A
    // gtest ASSERT cannot be used in a constructor, so the outcome is only stored here, and the
    // tests assert it before they touch the document.
    explicit Page(const QString& body)
        : view(QRect(0, 0, 400, 300))
    {
        loaded = VTLWebTest::loadHTML(view, QStringLiteral("<!DOCTYPE html><html><head></head><body style='margin:0'>")
                                                + body + QStringLiteral("</body></html>"));
        document = view.domDocument();
    }
    // Looks the element up afresh on each call, so it finds a node wherever earlier steps have
    // moved it.
    VTLDOMElement byId(const char* id) const { return document.elementById(QLatin1String(id)); }
    // Declared before the document, so it is destroyed after the document handle that was taken
    // from it.
    VTLWebView view;
    bool loaded = false;
    VTLDOMDocument document;
};

// Gives the order of the children as one string: elements by id, other nodes by their text. With
// elements A and x and a text node "t" it gives "A,x,t".
QString ids(const VTLDOMNode& parent)
{
    QStringList list;
    for (const VTLDOMNode& child : parent.childNodes())
        list << (child.isElement() ? VTLDOMElement(child).identifier() : child.textContent());
    return list.join(QLatin1Char(','));
}

} // namespace

TEST(VTLDOMFunctions, SwapInsertMoveAndIndexes)
{
    Page page(QStringLiteral("<div id='r'><i id='A'></i><i id='B'></i><i id='C'></i><i id='D'></i></div><b id='x'></b>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement r = page.byId("r");
    // The nodes trade places and those between them stay: B at 1 and D at 3 turn A,B,C,D into
    // A,D,C,B.
    VTLDOMSwapNodes(page.byId("B"), page.byId("D"));
    EXPECT_EQ(ids(r), QStringLiteral("A,D,C,B"));
    VTLDOMSwapNodes(page.byId("B"), page.byId("x"));  // not siblings: nothing
    EXPECT_EQ(ids(r), QStringLiteral("A,D,C,B"));

    // Indexes count from 0. A node that is not a child of r gives -1, and index 4, one past the
    // last of the four children, gives a null node.
    EXPECT_EQ(VTLDOMIndexOfChild(r, page.byId("C")), 2);
    EXPECT_EQ(VTLDOMIndexOfChild(r, page.byId("x")), qint64(-1));
    EXPECT_TRUE(VTLDOMChildAtIndex(r, 4).isNull());

    // x hangs outside r until now, so the insert also takes it away from its old parent.
    VTLDOMInsertNodeAtPosition(r, page.byId("x"), 1);
    EXPECT_EQ(ids(r), QStringLiteral("A,x,D,C,B"));
    // A position past the end appends: 99 puts the text after the five children present.
    VTLDOMInsertNodeAtPosition(r, VTLDOMCreateTextElementInDocument(page.document, QStringLiteral("t")), 99);
    EXPECT_EQ(ids(r), QStringLiteral("A,x,D,C,B,t"));
    // The position is the one the node has afterwards, counted with the node taken out. Without A
    // the list is x,D,C,B,t, and place 3 there lies before B. Counting with A still at the front
    // would put it before C instead.
    VTLDOMMoveNodeToPosition(page.byId("A"), 3);
    EXPECT_EQ(ids(r), QStringLiteral("x,D,C,A,B,t"));
    VTLDOMMoveNodeToPosition(page.byId("B"), 0);
    EXPECT_EQ(ids(r), QStringLiteral("B,x,D,C,A,t"));

    // Siblings only for elements under an element.
    const VTLDOMNode t = VTLDOMLastChild(r);
    // The text node is given no previous sibling although A stands before it. The rule is for the
    // node asked about, not for the answer: from the element A the next sibling is this same text
    // node.
    EXPECT_TRUE(t.isTextNode());
    EXPECT_TRUE(VTLDOMFindPreviousSiblingOfNode(t).isNull());
    EXPECT_EQ(VTLDOMFindPreviousSiblingOfNode(page.byId("x")), page.byId("B"));
    EXPECT_EQ(VTLDOMFindNextSiblingOfNode(page.byId("A")), t);
}

TEST(VTLDOMFunctions, ClassesAttributesAndLookup)
{
    Page page(QStringLiteral("<p id='p' class='a'></p><p id='q' class=' '></p><div id='o'><span id='o-in'></span></div>"
                             "<div id='n'></div><span id='n-in'></span>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement p = page.byId("p");
    // The rows run in order on the one element p, so each expected value starts from the row
    // before. From "a", adding "b" gives "a b", adding "a" again changes nothing, and the two
    // removals leave an empty attribute for "c" to start from.
    const struct { const char* op; const char* cls; const char* expected; } cases[] = {
        {"add", "b", "a b"}, {"add", "a", "a b"}, {"remove", "a", "b"}, {"remove", "b", ""}, {"add", "c", "c"},
        // Names from project files: one token or nothing (a reader script acts on some classes).
        {"add", "x rewind", "c"}, {"add", "x\tpass-gestures", "c"}, {"add", "", "c"},
        {"add", "\"><svg/onload=x>", "c \"><svg/onload=x>"},
    };
    for (const auto& c : cases) {
        if (QLatin1String(c.op) == QLatin1String("add"))
            VTLDOMElementAddClass(p, QLatin1String(c.cls));
        else
            VTLDOMElementRemoveClass(p, QLatin1String(c.cls));
        EXPECT_EQ(p.attribute(QStringLiteral("class")), QLatin1String(c.expected)) << c.op << " " << c.cls;
    }
    EXPECT_TRUE(VTLDOMElementHasClass(p, QStringLiteral("c")));
    EXPECT_FALSE(VTLDOMElementHasClass(p, QStringLiteral("rewind")));
    // The old value is a single blank. The result has to be "b" alone, without that blank kept in
    // front.
    VTLDOMElementAddClass(page.byId("q"), QStringLiteral("b"));
    EXPECT_EQ(page.byId("q").attribute(QStringLiteral("class")), QStringLiteral("b"));

    VTLDOMSetAttributeForDomElement(p, QStringLiteral("title"), QStringLiteral("a\"<b>"));
    EXPECT_EQ(VTLDOMAttributeForDomElement(p, QStringLiteral("title")), QStringLiteral("a\"<b>"));
    // A null string as the value removes the attribute, so that it no longer exists rather than
    // being empty.
    VTLDOMSetAttributeForDomElement(p, QStringLiteral("title"), QString());
    EXPECT_FALSE(VTLDOMAttributeExistsForDomElement(p, QStringLiteral("title")));
    // A text node has neither attributes nor a tag name, and both questions are answered with a
    // null string.
    const VTLDOMNode text = VTLDOMCreateTextElementInDocument(page.document, QStringLiteral("x"));
    EXPECT_TRUE(VTLDOMAttributeForDomElement(text, QStringLiteral("id")).isNull());
    EXPECT_TRUE(VTLDOMTagNameForElement(text).isNull());

    EXPECT_EQ(VTLDOMElementForIdentifierCheckingClass(page.document, QStringLiteral("o"), QStringLiteral("HTMLDivElement")),
              page.byId("o"));
    // An element with the id "p" exists, but it is a paragraph, so asking for a div gives null.
    EXPECT_TRUE(VTLDOMElementForIdentifierCheckingClass(page.document, QStringLiteral("p"), QStringLiteral("HTMLDivElement"))
                    .isNull());
    // Of the three identifiers only "o" yields an entry. "n-in" is in the page but stands beside
    // "n", not inside it, and "none" names no element. The result is keyed by the full id, "o-in".
    const auto inner = VTLDOMDescendantsWithIdentifierSuffixFromIdentifiers(
        page.document, {QStringLiteral("o"), QStringLiteral("n"), QStringLiteral("none")}, QStringLiteral("-in"));
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner.value(QStringLiteral("o-in")), page.byId("o-in"));
    EXPECT_EQ(VTLDOMWebViewForElement(p), &page.view);

    VTLDOMSetContentEditableForDomElement(p, true);
    EXPECT_TRUE(VTLDOMContentEditableForDomNode(p));
    // Disabling writes the inline property with the important priority, and enabling has to take
    // the property away altogether, not just set another value.
    VTLDOMDisableUserSelect(p);
    EXPECT_EQ(p.stylePropertyPriority(QStringLiteral("-webkit-user-select")), QStringLiteral("important"));
    VTLDOMEnableUserSelect(p);
    EXPECT_TRUE(p.styleProperty(QStringLiteral("-webkit-user-select")).isEmpty());
    // The display property is set beforehand because the redraw must leave the element's own
    // inline value and its priority as they were. A value restored without "important" would fail
    // the second check.
    p.setStyleProperty(QStringLiteral("display"), QStringLiteral("block"), QStringLiteral("important"));
    VTLDOMForceRedrawingOfNode(p);
    EXPECT_EQ(p.styleProperty(QStringLiteral("display")), QStringLiteral("block"));
    EXPECT_EQ(p.stylePropertyPriority(QStringLiteral("display")), QStringLiteral("important"));
}

// An element made in one call ends as the same attribute calls one by one would leave it, also
// where the page replaced the DOM methods.
TEST(VTLDOMFunctions, ElementMadeWithItsAttributes)
{
    // With these replacements a creation that went through the page's own methods would give null,
    // or an element without attributes.
    Page page(QStringLiteral("<script>Document.prototype.createElement = function () { return null; };"
                             "Element.prototype.setAttribute = function () { };</script>"));
    ASSERT_TRUE(page.loaded);
    // The list is edited before the element exists. The class stays where its first name was
    // added, after id, and gathers "x y". The second "x" adds nothing, and the name with a blank
    // in it is left out of the attributes.
    VTLDOMElementAttributes attributes;
    attributes.set(QStringLiteral("id"), QStringLiteral("b\"1"));
    attributes.addClass(QStringLiteral("x"));
    attributes.set(QStringLiteral("title"), QStringLiteral("t"));
    attributes.addClass(QStringLiteral("y"));
    attributes.addClass(QStringLiteral("x"));
    attributes.addClass(QStringLiteral("z selected"));  // no class
    attributes.set(QStringLiteral("title"), QString());  // removed again
    attributes.set(QStringLiteral("data-a"), QStringLiteral("<&>"));
    attributes.set(QStringLiteral("bad name"), QStringLiteral("passed over"));
    const VTLDOMElement made = VTLDOMCreateElementWithAttributesInDocument(page.document, QStringLiteral("div"), attributes);
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made.outerHTML().toStdString(), "<div id=\"b&quot;1\" class=\"x y\" data-a=\"&lt;&amp;&gt;\"></div>");
    EXPECT_TRUE(VTLDOMCreateElementWithAttributesInDocument({}, QStringLiteral("div"), attributes).isNull());
}

TEST(VTLDOMFunctions, IndexPathsWalksAndMoves)
{
    Page page(QStringLiteral("<div id='r'>x<p id='p'>a<b id='b'>c</b></p></div><div id='s'><i>1</i>2</div>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement r = page.byId("r"), b = page.byId("b");
    const VTLDOMNode c = b.firstChild();
    // The path starts with a 0 for the root itself, then gives the child index at each level: p is
    // child 1 of r, b is child 1 of p, and the text "c" is child 0 of b. The root alone is
    // therefore {0}.
    EXPECT_EQ(VTLDOMIndexPathForNode(r, c), (QList<int>{0, 1, 1, 0}));
    EXPECT_EQ(VTLDOMIndexPathForNode(r, r), (QList<int>{0}));
    EXPECT_EQ(VTLDOMNodeAtIndexPath(r, {0, 1, 1, 0}), c);
    // A path that starts with 1 answers the root here, whatever follows, while an index past a
    // node's children, as in {0, 5}, gives null.
    EXPECT_EQ(VTLDOMNodeAtIndexPath(r, {1, 0}), r);
    EXPECT_TRUE(VTLDOMNodeAtIndexPath(r, {0, 5}).isNull());
    // The answer is the text "a", p's first child, although the text "c" lies deeper under b.
    EXPECT_EQ(VTLDOMFindInnermostNodeWithinNode(page.byId("p")), page.byId("p").firstChild());
    // From the text "c" the answer is b, which has a single child itself. Its parent p is the one
    // with two children.
    EXPECT_EQ(VTLDOMFindOutermostNodeWithMultipleChildrenFromNode(c), b);

    QStringList visited;
    // Children come in document order, each before its own children, and r itself is not reported.
    // Setting the flag at b ends the walk before the text "c" inside it.
    VTLDOMPerformBlockOnChildrenWithRecursion(r, true, [&](const VTLDOMNode& n, bool* stop) {
        visited << n.nodeName();
        *stop = n == b;
    });
    EXPECT_EQ(visited, (QStringList{"#text", "P", "#text", "B"}));

    const VTLDOMElement s = page.byId("s");
    // The first argument receives and the second is emptied. The moved nodes go behind r's own, so
    // "xac" is followed by "12".
    VTLDOMAppendAllChildrenOfNodeToNode(r, s);
    EXPECT_EQ(s.childNodeCount(), 0);
    EXPECT_EQ(r.textContent(), QStringLiteral("xac12"));
}

TEST(VTLDOMFunctions, SplitNormaliseAndStrip)
{
    Page page(QStringLiteral("<p id='p'>hello <b>big</b> world</p><p id='e'><span id='o'><span></span></span><br></p>"
                             "<p id='n'></p>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement p = page.byId("p");
    VTLDOMRange range = page.document.createRange();
    range.setStart(p.firstChild(), 3);               // hel|lo
    range.setEnd(p.childAt(1).firstChild(), 2);      // bi|g
    // The parts are what lies before and after the range: "hello " is cut after "hel", and "big"
    // after "bi". The covered "lo bi" is in neither, and the "g" keeps its b element around it.
    const QList<VTLDOMNode> parts = VTLDOMSplitNodeAtRangeEdges(p, range);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(VTLDOMElement(parts.at(0)).innerHTML(), QStringLiteral("hel"));
    EXPECT_EQ(VTLDOMElement(parts.at(1)).innerHTML(), QStringLiteral("<b>g</b> world"));
    EXPECT_EQ(p.textContent(), QStringLiteral("hello big world"));  // the original stays
    EXPECT_TRUE(VTLDOMSplitNodeAtRangeEdges(p, VTLDOMRange()).isEmpty());

    // Three text nodes merged; the range keeps covering "cd" of "abcdef".
    const VTLDOMElement n = page.byId("n");
    for (const char* piece : {"ab", "cd", "ef"})
        n.appendChild(page.document.createTextNode(QLatin1String(piece)));
    // The range is reused from the split above. Its new start lies behind the old end in p, which
    // pulls the end along until setEnd places it.
    range.setStart(n.childAt(1), 0);
    range.setEnd(n.childAt(2), 0);
    // The range runs from the start of "cd" to the start of "ef". In the merged text these become
    // offsets 2 and 4, so a range left on the old nodes would no longer give "cd".
    VTLDOMNormalize(n, range);
    EXPECT_EQ(n.childNodeCount(), 1);
    EXPECT_EQ(range.toString(), QStringLiteral("cd"));

    const VTLDOMElement e = page.byId("e");
    // The span inside o goes. o has nothing left in it afterwards but stays, and so does the br,
    // which has no children either.
    VTLDOMStripEmptyNodes(e);
    EXPECT_EQ(e.innerHTML(), QStringLiteral("<span id=\"o\"></span><br>"));
}
