// The text editing's read-back of an edited container in one page call: what it reads before it
// changes anything, the text nodes merged with the selection on the same characters, the
// synthesized hyphens gone only from a marked container, the box scrolled back unless asked to
// stay, and a snapshot whose attributes match as getAttribute does.
#include "VTLWebTestSupport.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLEditingWebView.h"

#include <gtest/gtest.h>

namespace {

struct EditedPage
{
    // A 40 pixel box (scrolled down by 10) holding far more text, in two paragraphs; the first one's
    // text split into the nodes "\nab" and "cd" (as typing can leave them), a hyphen at the end.
    explicit EditedPage(bool marked) : view(QRect(0, 0, 400, 300))
    {
        loaded = VTLWebTest::loadHTML(
            view, QStringLiteral("<!DOCTYPE html><html><body style='margin:0;font:20px monospace'>"
                                 "<div id='box' style='height: 40px; overflow: hidden'><div id='c' contenteditable='true' %1>"
                                 "<div id='p1'>\nab</div><div id='p2'>\nline<br>line<br>line<br>wo<ins data-hyphen=''>-</ins></div>"
                                 "</div></div></body></html>")
                           .arg(marked ? QStringLiteral("data-mark=''") : QString()));
        document = view.domDocument();
        container = document.elementById(QStringLiteral("c"));
        box = document.elementById(QStringLiteral("box"));
        const VTLDOMElement p1 = document.elementById(QStringLiteral("p1"));
        p1.appendChild(document.createTextNode(QStringLiteral("cd")));
        box.setProperty(QStringLiteral("scrollTop"), 10);
    }
    VTLDOMEditedContainerRead read(const VTLDOMRange& selection, bool keepScroll) const
    {
        VTLDOMEditedContainerReadOptions options;
        options.measureOverflow = true;
        options.keepScrollWhenOverflowing = keepScroll;
        options.hyphenMarkAttribute = QStringLiteral("data-mark");
        options.hyphenAttribute = QStringLiteral("data-hyphen");
        options.attributes = QStringList{QStringLiteral("id")};
        options.computedFontOfRootOnly = true;
        return VTLDOMReadEditedContainer(container, selection, options);
    }
    VTLEditingWebView view;
    bool loaded = false;
    VTLDOMDocument document;
    VTLDOMElement container, box;
};

} // namespace

TEST(VTLDOMEditedContainerRead, MergesTextKeepingTheSelectionAndStripsHyphensOnlyWhenMarked)
{
    struct Case
    {
        bool marked, keepScroll, collapsed;
        quint64 location;
        qint64 length;
        int scrollTop;
    };
    // "\nab|cd": the caret after "c" (in the second node) is character 4; "bc" starts at 2.
    const Case cases[] = {{true, false, true, 4, 0, 0}, {false, true, true, 4, 0, 10}, {true, true, false, 2, 2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "marked " << c.marked << " keepScroll " << c.keepScroll << " collapsed " << c.collapsed);
        EditedPage page(c.marked);
        ASSERT_TRUE(page.loaded);
        const VTLDOMElement p1 = page.document.elementById(QStringLiteral("p1"));
        const VTLDOMNode ab = p1.childAt(0), cd = p1.childAt(1);
        const VTLDOMRange selection =
            c.collapsed ? VTLDOMCreateRangeInDocument(page.document, cd, 1, cd, 1) : VTLDOMCreateRangeInDocument(page.document, ab, 2, cd, 1);
        page.view.setSelectedDOMRange(selection);

        const VTLDOMEditedContainerRead read = page.read(selection, c.keepScroll);
        ASSERT_FALSE(read.isNull);
        ASSERT_TRUE(read.hasTextRange);
        EXPECT_EQ(read.textRange.location(), c.location);
        EXPECT_EQ(read.textRange.length(), c.length);
        EXPECT_TRUE(read.overflows);
        EXPECT_EQ(read.scrolledBack, !c.keepScroll);
        EXPECT_EQ(page.box.property(QStringLiteral("scrollTop")).toInt(), c.scrollTop);

        // One text node, and the selection on the same characters of it.
        ASSERT_EQ(p1.childNodes().size(), 1);
        const VTLDOMRange selected = page.view.selectedDOMRange();
        ASSERT_FALSE(selected.isNull());
        EXPECT_EQ(selected.startContainer(), p1.firstChild());
        EXPECT_EQ(selected.startOffset(), int(c.location));
        EXPECT_EQ(selected.endOffset(), int(c.location + quint64(c.length)));

        // The snapshot is of the element as left: merged, the hyphen gone only from a marked one.
        const QString text = QStringLiteral("\nabcd\nlinelinelinewo") + (c.marked ? QString() : QStringLiteral("-"));
        EXPECT_EQ(read.snapshot.root.textContent(), text);
        EXPECT_EQ(VTLDOMTextContent(page.container), text);
        ASSERT_EQ(read.snapshot.root.children.size(), 2);
        EXPECT_EQ(read.snapshot.root.children.at(0).children.size(), 1);
        EXPECT_EQ(read.snapshot.root.children.at(1).attributes.value(QStringLiteral("id")), QStringLiteral("p2"));
        // The container's computed font alone.
        EXPECT_FALSE(read.snapshot.root.computedFontFamily.isEmpty());
        EXPECT_TRUE(read.snapshot.root.children.at(0).computedFontFamily.isEmpty());
    }
}

TEST(VTLDOMEditedContainerRead, WithoutSelectionOrOverflowAndOnNothing)
{
    EditedPage page(false);
    ASSERT_TRUE(page.loaded);
    page.box.setStyleProperty(QStringLiteral("height"), QStringLiteral("auto"));
    const VTLDOMEditedContainerRead read = page.read({}, true);
    ASSERT_FALSE(read.isNull);
    EXPECT_FALSE(read.hasTextRange);
    EXPECT_FALSE(read.overflows);
    EXPECT_TRUE(read.scrolledBack);
    EXPECT_EQ(page.document.elementById(QStringLiteral("p1")).childNodes().size(), 1);

    EXPECT_TRUE(VTLDOMReadEditedContainer({}, {}, {}).isNull);
}

// The snapshot's attributes are those getAttribute answers: an asked name matches an HTML
// element's attribute whatever its case, an SVG element's only as written; the first of two
// attributes of one name; no inline style read from an element without one.
TEST(VTLDOMTextSnapshot, AttributesMatchAsGetAttributeDoes)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(
        view, QStringLiteral("<html><body><div id='c' title='t' style='color: red'><span class='x'>a</span>"
                             "<svg viewBox='0 0 1 1'><text>b</text></svg></div>"
                             "<script>var s = document.querySelector('span'); s.setAttributeNS('urn:x', 'class', 'second');</script>"
                             "</body></html>")));
    const VTLDOMElement c = view.domDocument().elementById(QStringLiteral("c"));
    const VTLDOMTextSnapshot snapshot = VTLDOMTextSnapshotOfElement(
        c, {QStringLiteral("Title"), QStringLiteral("class"), QStringLiteral("viewBox"), QStringLiteral("viewbox")},
        {QStringLiteral("color"), QStringLiteral("font")}, false);
    ASSERT_FALSE(snapshot.isNull);
    EXPECT_EQ(snapshot.root.attributes, (QHash<QString, QString>{{QStringLiteral("Title"), QStringLiteral("t")}}));
    EXPECT_EQ(snapshot.root.style, (QHash<QString, QString>{{QStringLiteral("color"), QStringLiteral("red")}}));
    ASSERT_EQ(snapshot.root.children.size(), 2);
    EXPECT_EQ(snapshot.root.children.at(0).attributes, (QHash<QString, QString>{{QStringLiteral("class"), QStringLiteral("x")}}));
    EXPECT_TRUE(snapshot.root.children.at(0).style.isEmpty());
    EXPECT_EQ(snapshot.root.children.at(1).attributes,
              (QHash<QString, QString>{{QStringLiteral("viewBox"), QStringLiteral("0 0 1 1")}}));
    EXPECT_EQ(snapshot.root.textContent(), QStringLiteral("ab"));
}

namespace {

bool sameSnapshotNode(const VTLDOMTextSnapshotNode& a, const VTLDOMTextSnapshotNode& b)
{
    if (a.kind != b.kind || a.text != b.text || a.tagName != b.tagName || a.isHTML != b.isHTML || a.attributes != b.attributes
        || a.style != b.style || a.computedFontFamily != b.computedFontFamily || a.computedFontWeight != b.computedFontWeight
        || a.computedFontStyle != b.computedFontStyle || a.children.size() != b.children.size())
        return false;
    for (int i = 0; i < a.children.size(); ++i)
        if (!sameSnapshotNode(a.children.at(i), b.children.at(i)))
            return false;
    return true;
}

} // namespace

// A read-back given the snapshot the container's last read-back answered gets only the texts that
// changed since, when nothing else did, and answers the snapshot a whole read would. A mark left in
// the held snapshot (an attribute the page does not have) shows which way it went: it stays only
// where the held snapshot was patched.
TEST(VTLDOMEditedContainerRead, AfterOnlyTextChangedTheHeldSnapshotTakesTheChangedTexts)
{
    struct Case
    {
        const char* change;
        std::function<void(EditedPage&)> apply;
        bool patched;
        qint64 versionOffset = 0;
    };
    const QString mark = QStringLiteral("data-held");
    const Case cases[] = {
        {"text of two nodes", [](EditedPage& page) {
             VTLDOMTextReplaceText(page.document.elementById(QStringLiteral("p1")).firstChild(), QStringLiteral("\nabXcd"));
             VTLDOMTextReplaceText(page.document.elementById(QStringLiteral("p2")).firstChild(), QStringLiteral("\nLINE"));
         }, true},
        {"nothing", [](EditedPage&) {}, true},
        {"a node added", [](EditedPage& page) {
             page.document.elementById(QStringLiteral("p2")).appendChild(page.document.createTextNode(QStringLiteral("more")));
         }, false},
        {"an attribute", [](EditedPage& page) { page.document.elementById(QStringLiteral("p1")).setAttribute(QStringLiteral("id"), QStringLiteral("q1")); }, false},
        {"text, but another version held", [](EditedPage& page) {
             VTLDOMTextReplaceText(page.document.elementById(QStringLiteral("p1")).firstChild(), QStringLiteral("\nabYcd"));
         }, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        EditedPage page(false);
        ASSERT_TRUE(page.loaded);
        VTLDOMEditedContainerReadOptions options;
        options.attributes = QStringList{QStringLiteral("id"), mark};
        options.computedFontOfRootOnly = true;
        const VTLDOMEditedContainerRead first = VTLDOMReadEditedContainer(page.container, {}, options);
        ASSERT_FALSE(first.isNull);
        ASSERT_GE(first.snapshotVersion, 0);
        VTLDOMTextSnapshot held = first.snapshot;
        ASSERT_EQ(held.root.children.size(), 2);
        held.root.children[1].attributes.insert(mark, QStringLiteral("x"));

        c.apply(page);
        options.heldSnapshot = &held;
        options.heldSnapshotVersion = first.snapshotVersion + c.versionOffset;
        // The selection's facts only where the call changed the container (merged its text).
        options.selectionFacts = page.view.selectionFactsRequest(VTLEditingSelectionFacts::TextPositions);
        options.selectionFactsOnlyIfTouched = true;
        const VTLDOMEditedContainerRead next = VTLDOMReadEditedContainer(page.container, {}, options);
        ASSERT_FALSE(next.isNull);
        const bool touched = c.versionOffset == 0 && !c.patched;
        EXPECT_EQ(next.untouched, !touched);
        EXPECT_EQ(next.selectionFacts.isNull(), !touched);
        EXPECT_GT(next.snapshotVersion, first.snapshotVersion);
        EXPECT_EQ(next.snapshot.root.children.value(1).attributes.contains(mark), c.patched);
        VTLDOMTextSnapshot expected = VTLDOMTextSnapshotOfElement(page.container, options.attributes, {}, false);
        ASSERT_FALSE(expected.isNull);
        VTLDOMTextSnapshot answered = next.snapshot;
        answered.root.children[1].attributes.remove(mark);
        // The whole read asked for no computed font; the container's is compared on its own.
        EXPECT_EQ(answered.root.computedFontFamily, first.snapshot.root.computedFontFamily);
        answered.root.computedFontFamily = answered.root.computedFontWeight = answered.root.computedFontStyle = QString();
        EXPECT_TRUE(sameSnapshotNode(answered.root, expected.root));
        EXPECT_EQ(next.snapshot.root.textContent(), VTLDOMTextContent(page.container));
    }
}
