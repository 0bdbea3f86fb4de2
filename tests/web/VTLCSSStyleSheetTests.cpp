/*
 * Exercises style sheets mostly in live pages: finding or creating a sheet by identifier, changing
 * its rules through the sheet interface, merging rule texts, relinking linked sheets and writing
 * rules back into style elements. Rules added through a sheet live in the sheet object first, and
 * reach the element's text or the serialised page only when they are written back or the view is
 * serialised. The merging cases work on plain values and need no page; the other tests load small
 * pages through SheetPage and read results with ruleTexts or computed styles.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"

#include <gtest/gtest.h>

namespace {

// Loads the given HTML into a view of its own and keeps the document handle. A constructor cannot
// return a result, so the outcome of the load goes into loaded, which a test has to assert before
// it relies on the document.
struct SheetPage
{
    // The default page has a head without style elements, so counts start at zero, and one
    // paragraph that can be matched by its id or by either of two classes.
    explicit SheetPage(const QString& html = QStringLiteral("<html><head></head><body><p id='p' class='a b'>x</p></body></html>"))
        : view(QRect(0, 0, 300, 200))
    {
        loaded = VTLWebTest::loadHTML(view, html);
        document = view.domDocument();
    }
    // Queries the whole document afresh on each call, so it also notices a style element inserted
    // in the wrong place.
    int styleElementCount() const { return document.querySelectorAll(QStringLiteral("style")).size(); }
    // Reads the computed colour, which is the outcome of the whole cascade, and not the text of
    // one rule.
    QString pColor() const { return document.elementById(QStringLiteral("p")).computedStyleProperty(QStringLiteral("color")); }

    // Declared before document, because members are destroyed in reverse order and the handle then
    // goes before the view it came from.
    VTLWebView view;
    bool loaded = false;
    VTLDOMDocument document;
};

// Collects the cssText of each rule in sheet order. The stop flag is left alone, so the walk runs
// to the last rule, and an empty sheet gives an empty list.
QStringList ruleTexts(const VTLDOMObject& sheet)
{
    QStringList texts;
    VTLCSSIterateOverRulesInStyleSheetWithBlock(sheet, false, [&](const VTLDOMObject& rule, int, bool*) {
        texts << rule.property(QStringLiteral("cssText")).toString();
    });
    return texts;
}

} // namespace

TEST(VTLCSSStyleSheet, IdentifierSheetsAreCreatedOnceInTheHead)
{
    SheetPage page;
    ASSERT_TRUE(page.loaded);
    // With creation turned off, a missing sheet gives a null object and the page is left without a
    // new element.
    EXPECT_TRUE(VTLCSSStyleSheetWithIdentifierCreateIfMissing(page.document, QStringLiteral("t1"), false).isNull());
    EXPECT_EQ(page.styleElementCount(), 0);

    const VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifier(page.document, QStringLiteral("t1"));
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet.kind(), QStringLiteral("sheet"));
    // A second request must find the first element again; a new one each time would scatter the
    // rules of one identifier over several sheets.
    EXPECT_EQ(VTLCSSStyleSheetWithIdentifier(page.document, QStringLiteral("t1")), sheet);
    EXPECT_EQ(page.styleElementCount(), 1);
    // The identifier becomes the element's id behind a fixed prefix, so t1 is found as
    // vantolo-style-sheet-t1. Later tests build on this when they write such an id into HTML and
    // fetch the sheet by its short identifier.
    const VTLDOMElement element = page.document.elementById(QStringLiteral("vantolo-style-sheet-t1"));
    EXPECT_EQ(element.parentNode(), page.document.head());
    EXPECT_EQ(element.attribute(QStringLiteral("type")), QStringLiteral("text/css"));
    EXPECT_EQ(VTLCSSStyleSheetFromElement(element), sheet);
    EXPECT_TRUE(VTLCSSStyleSheetFromElement(page.document.body()).isNull());

    VTLCSSRemoveStyleSheetWithIdentifier(page.document, QStringLiteral("t1"));
    EXPECT_EQ(page.styleElementCount(), 0);
    VTLCSSRemoveStyleSheetWithIdentifier(page.document, QStringLiteral("t1"));  // absent: nothing to do

    // Without a head nothing is inserted and there is no sheet.
    page.document.head().parentNode().removeChild(page.document.head());
    EXPECT_TRUE(VTLCSSCreateStyleSheetWithIdentifier(page.document, QStringLiteral("t2")).isNull());
    EXPECT_EQ(page.styleElementCount(), 0);
}

TEST(VTLCSSStyleSheet, RulesAreAddedChangedDeletedAndWrittenBackAsText)
{
    SheetPage page;
    ASSERT_TRUE(page.loaded);
    VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifier(page.document, QStringLiteral("s"));
    // Neither a declaration of blanks alone nor a null selector may leave a rule behind, so the
    // sheet is still empty after both calls.
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#p"), QStringLiteral("   "));
    VTLCSSAddRuletoStyleSheet(sheet, QString(), QStringLiteral("color: red"));
    EXPECT_TRUE(ruleTexts(sheet).isEmpty());

    // The order of these four rules matters below: the second #q has to be last, at index 3, and
    // only #p.a matches the paragraph, so its colour shows whether a change reached the wrong
    // rule.
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#p.a"), QStringLiteral("color: rgb(1, 2, 3)"));
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#q"), QStringLiteral("content: \"#p\""));
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#pq"), QStringLiteral("margin: 1px"));
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#q"), QStringLiteral("color: blue"));
    // The engine restyles after CSSOM changes on its own schedule.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return page.pColor() == QStringLiteral("rgb(1, 2, 3)"); }));
    EXPECT_EQ(ruleTexts(sheet).size(), 4);

    // The walk stops after the block asks it to; the reverse walk starts at the last rule.
    QList<int> seen;
    VTLCSSIterateOverRulesInStyleSheetWithBlock(sheet, false, [&](const VTLDOMObject&, int i, bool* stop) {
        seen << i;
        *stop = i == 1;
    });
    EXPECT_EQ(seen, (QList<int>{0, 1}));
    seen.clear();
    // Indexes are positions in the sheet in either direction, so the reverse walk reports 3 down
    // to 0 and does not count up from 0.
    VTLCSSIterateOverRulesInStyleSheetWithBlock(sheet, true, [&](const VTLDOMObject&, int i, bool*) { seen << i; });
    EXPECT_EQ(seen, (QList<int>{3, 2, 1, 0}));

    // Exact selector only.
    VTLCSSSetPropertyInCSSRulesMatchingIdentifierInSheet(QStringLiteral("#q"), sheet, QStringLiteral("color"), QStringLiteral("green"));
    EXPECT_EQ(ruleTexts(sheet).at(3), QStringLiteral("#q { color: green; }"));
    EXPECT_EQ(page.pColor(), QStringLiteral("rgb(1, 2, 3)"));

    // Written back: the element's text shows the rules added through the sheet interface.
    VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(page.document, {});
    const VTLDOMElement element = page.document.elementById(QStringLiteral("vantolo-style-sheet-s"));
    EXPECT_EQ(element.textContent(), ruleTexts(sheet).join(QLatin1Char('\n')));
    // This overload takes one element in place of the document. What the block returns becomes the
    // element's text, so the added prefix has to be at its very start.
    VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(element, [](const QString& css) { return QStringLiteral("/*x*/") + css; });
    EXPECT_TRUE(element.textContent().startsWith(QStringLiteral("/*x*/#p.a {"))) << element.textContent().toStdString();
    // New text, new sheet: the element's sheet is asked for again.
    sheet = VTLCSSStyleSheetWithIdentifier(page.document, QStringLiteral("s"));
    EXPECT_EQ(VTLCSSStringFromStyleSheetWithProcessBlock(sheet, {}), ruleTexts(sheet).join(QLatin1Char('\n')));

    // "#p" before the brace: "#p.a" and "#pq" go, "#q" mentions it only in its declarations.
    VTLCSSDeleteAllRulesAffectingIdentifierFromSheet(QStringLiteral("#p"), sheet);
    const QStringList kept = ruleTexts(sheet);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept.at(0).startsWith(QStringLiteral("#q { content:"))) << kept.at(0).toStdString();
    EXPECT_EQ(kept.at(1), QStringLiteral("#q { color: green; }"));
    // An identifier that no selector contains must leave both remaining rules in place.
    VTLCSSDeleteAllRulesAffectingIdentifierFromSheet(QStringLiteral("#nowhere"), sheet);
    EXPECT_EQ(ruleTexts(sheet).size(), 2);

    VTLCSSStyleSheetSetTextContent(sheet, QStringLiteral("#p { color: rgb(9, 9, 9); }"));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return page.pColor() == QStringLiteral("rgb(9, 9, 9)"); }));
    // The handle is taken from the element once more because its content has just been replaced;
    // clearing is then checked on the current sheet.
    sheet = VTLCSSStyleSheetFromElement(element);
    VTLCSSClearStyleSheet(sheet);
    EXPECT_TRUE(ruleTexts(sheet).isEmpty());
}

// A later rule may join the earlier block of its selector only when nothing in between sets a
// related property, since moving it up would change which declaration wins. With .a red, .b blue,
// .a green, an element of both classes ends up green; folding green into the first block would
// leave it blue.
TEST(VTLCSSStyleSheet, MergedTextKeepsTheCascade)
{
    using R = VTLCSSSheetRuleText;
    // Each rule is a selector, its text and an optional flag. At-rules have an empty selector and
    // carry their whole text; the flag is set for the font face, which moves to the front, and not
    // for the media rule, which stays put and stops merging across it.
    const struct { QList<R> rules; const char* text; } cases[] = {
        // Two rules of one selector and a font face: the font face first, then one block.
        {{{".a", "color: red;"}, {"", "@font-face { font-family: f; }", true}, {".a", "margin: 0px;"}},
         "@font-face { font-family: f; }.a{color: red;margin: 0px;}"},
        // A rule in between sets no property of the later one: merged.
        {{{".a", "color: red;"}, {".b", "margin: 1px;"}, {".a", "padding: 0px;"}}, ".a{color: red;padding: 0px;}.b{margin: 1px;}"},
        // A rule in between sets the same property (or its shorthand, or a prefixed form): kept apart.
        {{{".a", "color: red;"}, {".b", "color: blue;"}, {".a", "color: green;"}}, ".a{color: red;}.b{color: blue;}.a{color: green;}"},
        {{{".a", "margin-top: 1px;"}, {".b", "margin: 2px;"}, {".a", "margin-top: 3px;"}},
         ".a{margin-top: 1px;}.b{margin: 2px;}.a{margin-top: 3px;}"},
        {{{".a", "color: red;"}, {".b", "-webkit-transform: none;"}, {".a", "transform: none;"}},
         ".a{color: red;}.b{-webkit-transform: none;}.a{transform: none;}"},
        // Shorthands that are no prefix of their longhands.
        {{{".a", "color: red;"}, {".b", "border-color: blue;"}, {".a", "border-top-color: green;"}},
         ".a{color: red;}.b{border-color: blue;}.a{border-top-color: green;}"},
        {{{".a", "border-width: 1px;"}, {".b", "border-left-width: 2px;"}, {".a", "border-width: 3px;"}},
         ".a{border-width: 1px;}.b{border-left-width: 2px;}.a{border-width: 3px;}"},
        {{{".a", "color: red;"}, {".b", "border-radius: 2px;"}, {".a", "border-top-left-radius: 1px;"}},
         ".a{color: red;}.b{border-radius: 2px;}.a{border-top-left-radius: 1px;}"},
        {{{".a", "color: red;"}, {".b", "font: 12px serif;"}, {".a", "line-height: 2;"}},
         ".a{color: red;}.b{font: 12px serif;}.a{line-height: 2;}"},
        // A media rule keeps its place and is not crossed.
        {{{".a", "color: red;"}, {"", "@media screen { .a { color: blue; } }"}, {".a", "padding: 0px;"}},
         ".a{color: red;}@media screen { .a { color: blue; } }.a{padding: 0px;}"},
        // A block that took a later rule in stands between with the properties of both.
        {{{".a", "color: red;"}, {".b", "margin: 1px;"}, {".b", "padding: 1px;"}, {".a", "padding: 2px;"}},
         ".a{color: red;}.b{margin: 1px;padding: 1px;}.a{padding: 2px;}"},
        // After a split, later rules join the latest block of the selector.
        {{{".a", "color: red;"}, {".b", "color: blue;"}, {".a", "color: green;"}, {".a", "margin: 0px;"}},
         ".a{color: red;}.b{color: blue;}.a{color: green;margin: 0px;}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLCSSMergedTextFromRules(c.rules), QString::fromLatin1(c.text)) << c.text;
}

TEST(VTLCSSStyleSheet, TextFromASheetStylesThePageAsTheSheetDoes)
{
    // The paragraph has both classes and the selectors are equally specific, so source order alone
    // decides: the third colour wins over the first two, and the last top border colour wins over
    // the border-color before it.
    SheetPage page(QStringLiteral("<html><head><style id='st'>.a { color: rgb(1, 0, 0); } .b { color: rgb(0, 1, 0); }"
                                  " .a { color: rgb(0, 0, 1); } @font-face { font-family: f; src: url(\"f.woff\"); }"
                                  " .a { margin-left: 4px; } .b { border-color: rgb(0, 0, 9); } .a { border-top-color: rgb(9, 0, 0); }"
                                  "</style></head><body><p id='p' class='a b'>x</p></body></html>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement style = page.document.elementById(QStringLiteral("st"));
    const QString before = page.pColor();
    // Pins the starting colour first, so that the comparison after the rewrite cannot pass on two
    // equally wrong values.
    ASSERT_EQ(before, QStringLiteral("rgb(0, 0, 1)"));
    const QString text = VTLCSSTextFromStyleSheet(VTLCSSStyleSheetFromElement(style));
    EXPECT_TRUE(text.startsWith(QStringLiteral("@font-face"))) << text.toStdString();
    // The blue .a rule cannot cross the colour of .b, so it opens a second .a block, which
    // margin-left then joins. The border-color of .b moves up into the first .b block, which
    // leaves nothing between the second .a block and border-top-color, so no third block appears.
    EXPECT_EQ(text.count(QStringLiteral(".a{")), 2) << text.toStdString();

    // The merged text differs from the source in layout and order, so the check is on what the
    // engine computes from it: colour, margin and border must come out as the original sheet gave
    // them.
    style.setTextContent(text);
    EXPECT_EQ(page.pColor(), before);
    EXPECT_EQ(page.document.elementById(QStringLiteral("p")).computedStyleProperty(QStringLiteral("margin-left")), QStringLiteral("4px"));
    EXPECT_EQ(page.document.elementById(QStringLiteral("p")).computedStyleProperty(QStringLiteral("border-top-color")),
              QStringLiteral("rgb(9, 0, 0)"));
}

TEST(VTLCSSStyleSheet, LinkedSheetsPointToTheApplicationsCopy)
{
    // The two links differ in whether the application has a sheet of that file name. The first
    // also carries a folder and a query, neither of which may prevent the match.
    SheetPage page(QStringLiteral("<html><head><link id='l1' rel='stylesheet' href='css/editor.css?v=2'>"
                                  "<link id='l2' rel='stylesheet' href='other.css'></head><body></body></html>"));
    ASSERT_TRUE(page.loaded);
    const QUrl bundled = VTLCSSURLForBundledCSS(QStringLiteral("textbox-no-transform.css"));
    ASSERT_TRUE(bundled.isLocalFile());
    EXPECT_TRUE(VTLCSSURLForBundledCSS(QStringLiteral("missing.css")).isEmpty());
    // A name that steps out of its folder with ../ gets the same empty URL as an unknown one.
    EXPECT_TRUE(VTLCSSURLForBundledCSS(QStringLiteral("../web/vtl-runtime.js")).isEmpty());

    // The folder here is app-css while the link says css, so the two agree in the file name
    // editor.css only. This test creates no file at that path.
    const QUrl copy = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/app-css/editor.css"));
    VTLDOMCSSRelinkStyleSheetsInDocument(page.document, {copy});
    EXPECT_EQ(page.document.elementById(QStringLiteral("l1")).attribute(QStringLiteral("href")), copy.toString());
    EXPECT_EQ(page.document.elementById(QStringLiteral("l2")).attribute(QStringLiteral("href")), QStringLiteral("other.css"));
}

TEST(VTLCSSStyleSheet, WrittenBackRulesCannotEndTheirStyleElement)
{
    // A rule whose string holds "</style><script>": serialised and read again, the page keeps the
    // rule's value and gains no script, with and without a rule-text block.
    const QString hostile = QStringLiteral("content: \"</style><script>document.title='hit'</script>\"");
    for (const bool withBlock : {false, true}) {
        SheetPage page;
        ASSERT_TRUE(page.loaded);
        VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifier(page.document, QStringLiteral("s"));
        VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#p::after"), hostile);
        QVariantMap options;
        // The block hands its text back unchanged, so both passes must meet the same expectations.
        // The type is spelled out because a bare lambda would be stored in the QVariant under its
        // own type.
        if (withBlock)
            options.insert(QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock),
                           QVariant::fromValue<VTLCSSRuleTextProcessBlock>([](const QString& css) { return css; }));
        const QString html = page.view.htmlStringWithOptions(options);
        EXPECT_FALSE(html.contains(QStringLiteral("</style><script>"))) << withBlock << qPrintable(html);

        SheetPage reread(html);
        ASSERT_TRUE(reread.loaded);
        EXPECT_TRUE(reread.document.querySelectorAll(QStringLiteral("script")).isEmpty()) << withBlock;
        EXPECT_EQ(reread.document.querySelectorAll(QStringLiteral("style")).size(), 1) << withBlock;
        // The reloaded page already has the element under this identifier, so the call finds the
        // parsed sheet and does not create one. The engine decodes the escape, which is why the
        // literal characters show up again in the rule's text.
        const QStringList texts = ruleTexts(VTLCSSStyleSheetWithIdentifier(reread.document, QStringLiteral("s")));
        ASSERT_EQ(texts.size(), 1) << withBlock;
        EXPECT_TRUE(texts.first().contains(QStringLiteral("</style><script>"))) << withBlock << qPrintable(texts.first());
    }
}

// The escaped text means what the rule text meant: read by the engine from a style element it
// gives the rule the engine makes of the original text added through the sheet (no HTML parsing).
TEST(VTLCSSStyleSheet, EscapingForAStyleElementKeepsTheMeaningOfBackslashes)
{
    // Pairs a declaration as written with the exact text expected after escaping; raw strings keep
    // the number of backslashes readable.
    struct Case
    {
        QString css, escaped;
    };
    // A less-than sign turns into "\3c " and the blank ends the hex digits; without it, a
    // following b would be read as part of the number. The count of backslashes before the sign
    // decides the rest: a single one already escapes it and is reused, while a pair is a literal
    // backslash, so a third is added.
    const QList<Case> cases{
        {QStringLiteral(R"(content: "a<b")"), QStringLiteral(R"(content: "a\3c b")")},
        {QStringLiteral(R"(content: "\<")"), QStringLiteral(R"(content: "\3c ")")},
        {QStringLiteral(R"(content: "\\<")"), QStringLiteral(R"(content: "\\\3c ")")},
        {QStringLiteral(R"(content: "\\\<x")"), QStringLiteral(R"(content: "\\\3c x")")},
        {QStringLiteral(R"(content: "\"<" )"), QStringLiteral(R"(content: "\"\3c " )")},
        {QStringLiteral(R"(content: "\\" "<")"), QStringLiteral(R"(content: "\\" "\3c ")")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css.toStdString());
        EXPECT_EQ(VTLCSSTextEscapedForStyleElement(c.css), c.escaped);
        SheetPage direct;
        ASSERT_TRUE(direct.loaded);
        const VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifier(direct.document, QStringLiteral("s"));
        VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#p::after"), c.css);
        // The original text goes in through the sheet interface and the escaped text through the
        // HTML parser. The id carries the identifier prefix, so asking for e below returns this
        // parsed sheet.
        SheetPage parsed(QStringLiteral("<html><head><style id='vantolo-style-sheet-e'>#p::after { ") + VTLCSSTextEscapedForStyleElement(c.css)
                         + QStringLiteral(" }</style></head><body><p id='p'>x</p></body></html>"));
        ASSERT_TRUE(parsed.loaded);
        const VTLDOMObject parsedSheet = VTLCSSStyleSheetWithIdentifier(parsed.document, QStringLiteral("e"));
        EXPECT_EQ(ruleTexts(parsedSheet), ruleTexts(sheet));
        // Two empty lists would compare equal as well, so the count proves that there was a rule
        // to compare.
        EXPECT_EQ(ruleTexts(sheet).size(), 1);
    }
}

TEST(VTLCSSStyleSheet, APagesOwnRulesKeepTheirTextWhenRulesAreAddedToTheirSheet)
{
    // The engine writes a single-quoted content string back as an empty rule; the page's own
    // rules must come back as written once the runtime has changed their sheet.
    const QString own = QStringLiteral("p::before { content: 'a'; }\n"
                                       "@media screen { .k { background-image: url(img/z.png); } }\n"
                                       "/* note } ; */ .m { font-family: 'Gill Sans'; color: red }");
    SheetPage page(QStringLiteral("<html><head><style id='st'>%1</style></head><body><p id='p'>x</p></body></html>").arg(own));
    ASSERT_TRUE(page.loaded);
    const VTLDOMObject sheet = VTLCSSStyleSheetFromElement(page.document.elementById(QStringLiteral("st")));
    ASSERT_FALSE(sheet.isNull());
    // Changing the sheet is the point of the setup: from here on the element's text no longer
    // lists all the rules, so the text has to be put together from the authored rules and the
    // added one.
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("p:after"), QStringLiteral("content: \"last\""));

    const QString html = page.view.htmlStringWithOptions();
    for (const QString& value : {QStringLiteral("content: 'a'"), QStringLiteral("url(img/z.png)"), QStringLiteral("'Gill Sans'"),
                                 QStringLiteral("content: \"last\"")})
        EXPECT_TRUE(html.contains(value)) << value.toStdString() << "\n" << html.toStdString();
    VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(page.document, nullptr);
    const QString text = page.document.elementById(QStringLiteral("st")).textContent();
    EXPECT_TRUE(text.contains(QStringLiteral("p::before { content: 'a'; }"))) << text.toStdString();
    // The added rule keeps its single-colon selector and its double quotes, and gains the closing
    // semicolon that was left out when it was added.
    EXPECT_TRUE(text.contains(QStringLiteral("p:after { content: \"last\"; }"))) << text.toStdString();
    // Three authored rules, with the media rule counted as one, plus the added rule make four. A
    // higher count would mean that writing back had duplicated some.
    EXPECT_EQ(ruleTexts(sheet).size(), 4);
}

TEST(VTLCSSStyleSheet, RuleTextsWrittenBackKeepTheAuthorsValues)
{
    const QString authored = QStringLiteral("p:before { content: \"first\"; }\n"
                                            ".i { background-image: url(img/x.png); font-family: \"Times New Roman\"; }");
    SheetPage page(QStringLiteral("<html><head><style id='st'>%1</style></head><body><p id='p'>x</p></body></html>").arg(authored));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement style = page.document.elementById(QStringLiteral("st"));

    // A sheet whose rules are its text keeps its text, with or without a rule-text block.
    VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(page.document, nullptr);
    EXPECT_EQ(style.textContent(), authored);
    // A block that returns its input must not cause a reformatting: the line break and spacing
    // between the two rules have to survive exactly.
    VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(page.document, [](const QString& text) { return text; });
    EXPECT_EQ(style.textContent(), authored);

    // Rules added through the style objects come back as they were written, in the merged
    // text, the serialised page and the written-back style element.
    const VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifier(page.document, QStringLiteral("added"));
    ASSERT_FALSE(sheet.isNull());
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("p:after"), QStringLiteral("content: \"last\""));
    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral(".j"), QStringLiteral("background-image: url(img/y.png); font-family: \"Gill Sans\";"));
    const QString merged = VTLCSSTextFromStyleSheet(sheet);
    for (const QString& value : {QStringLiteral("content: \"last\""), QStringLiteral("url(img/y.png)"), QStringLiteral("\"Gill Sans\"")})
        EXPECT_TRUE(merged.contains(value)) << merged.toStdString();
    const QString html = page.view.htmlStringWithOptions();
    // The first two values come from the page's own element and the other three from the added
    // sheet. No write-back call came after those additions, so serialising has to pick them up by
    // itself. The URLs must stay relative, as they were typed.
    for (const QString& value : {QStringLiteral("content: \"first\""), QStringLiteral("url(img/x.png)"), QStringLiteral("content: \"last\""),
                                 QStringLiteral("url(img/y.png)"), QStringLiteral("\"Gill Sans\"")})
        EXPECT_TRUE(html.contains(value)) << value.toStdString() << "\n" << html.toStdString();
}
