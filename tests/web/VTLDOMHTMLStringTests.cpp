/*
 * Checks helpers that produce, read and edit HTML as plain strings, and a few that work on a live
 * view. The string tests compare exact results, mostly from tables whose rows are independent of
 * each other. Where a browser engine decides whether a string is right, the result is loaded or
 * written into a page and read back, as for escaped attributes and padding. The cross-fade test
 * needs a real image file and has to wait, because the page changes its style some time after the
 * call returns.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLDOMHTMLString.h"

#include <gtest/gtest.h>

TEST(VTLDOMHTMLString, InnerHTMLOfFragmentsEscapesTextAndTidyMakesADocument)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><p id='p'>a &lt;b&gt; c</p></body>")));
    const VTLDOMDocument document = view.domDocument();
    // A fragment has no innerHTML property of its own in the DOM, so its markup has to be put
    // together from its children.
    const VTLDOMNode fragment = document.createDocumentFragment();
    fragment.appendChild(document.createTextNode(QStringLiteral("1 < 2 & <i>")));
    fragment.appendChild(document.createElement(QStringLiteral("br")));
    EXPECT_EQ(VTLDOMInnerHTML(fragment), QStringLiteral("1 &lt; 2 &amp; &lt;i&gt;<br>"));
    // A text node asked directly gives its characters unescaped, unlike the same kind of text
    // inside the fragment above. That answer is text and not markup.
    EXPECT_EQ(VTLDOMInnerHTML(document.elementById(QStringLiteral("p")).firstChild()), QStringLiteral("a <b> c"));

    // A bare paragraph comes back as a whole document. Only the presence of the parts is checked,
    // as the layout around them is not fixed here.
    const QString tidy = VTLHTMLTidyDocumentFromString(QStringLiteral("<p>Hello</p>"));
    EXPECT_TRUE(tidy.contains(QStringLiteral("<!DOCTYPE html>"), Qt::CaseInsensitive)) << tidy.toStdString();
    EXPECT_TRUE(tidy.contains(QStringLiteral("<head>")));
    EXPECT_TRUE(tidy.contains(QStringLiteral("<p>Hello</p>")));
    EXPECT_TRUE(VTLDOMInnerHTMLTidy(document.elementById(QStringLiteral("p"))).contains(QStringLiteral("<body>")));
}

TEST(VTLDOMHTMLString, AttributesAndFontSizes)
{
    // The string goes in just before the first tag's closing bracket and must bring its own
    // leading blank. Without it the tag name and the attribute would run together.
    EXPECT_EQ(VTLDOMAppendStringInsideFirstNodeHTMLString(QStringLiteral("<p>x</p>"), QStringLiteral(" a=\"1\"")),
              QStringLiteral("<p a=\"1\">x</p>"));
    // Only the first tag is searched. In the second string the id belongs to the inner p, so the
    // answer is null rather than "y".
    EXPECT_EQ(VTLDOMIdentifierByExtractingFromHTMLString(QStringLiteral("<div id=\"x1\"><p id=\"y\">")), QStringLiteral("x1"));
    EXPECT_TRUE(VTLDOMIdentifierByExtractingFromHTMLString(QStringLiteral("<div><p id=\"y\">")).isNull());
    EXPECT_EQ(VTLDOMAttributeNameByExtractingFromString(QStringLiteral(" data-a=\"v\"")), QStringLiteral("data-a"));
    EXPECT_EQ(VTLDOMAttributeValueByExtractingFromString(QStringLiteral(" data-a=\"v\"")), QStringLiteral("v"));
    // Legacy sizes count from 1 to 7, as numbers or as strings, so 8 gives 0 both ways. Blanks
    // around a value are dropped, pixel values lose their fraction ("12.5px" gives 12), and the
    // size names depend on case: "small" is 13 but "Small" is 0. A 0 means that the value was not
    // understood.
    const struct { QVariant value; int pixels; } sizes[] = {
        {1, 10}, {8, 0}, {QStringLiteral(" 7 "), 48}, {QStringLiteral("12.5px"), 12}, {QStringLiteral("x-small"), 10},
        {QStringLiteral("Small"), 0}, {3, 16}, {QStringLiteral("3"), 16}, {QStringLiteral(" 12px "), 12},
        {QStringLiteral("small"), 13}, {QStringLiteral("8"), 0}, {QStringLiteral("word"), 0}, {QVariant(), 0},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(VTLDOMPixelSizeForFontSizeDirective(c.value), c.pixels) << c.value.toString().toStdString();
    // The way back agrees with the table above: 48 pixels is size 7, and 10 pixels is "x-small".
    EXPECT_EQ(VTLDOMLegacyFontSizeForPixelSize(48), 7);
    EXPECT_EQ(VTLDOMLegacyFontSizeStringForPixelSize(10), QStringLiteral("x-small"));
}

TEST(VTLDOMHTMLString, WhitespaceTrimsPassOverTags)
{
    QString html = QStringLiteral("a <b> c");
    // The walk starts on the blank at 1, passes over the tag and also takes the blank behind it.
    // The return value is the number of characters removed, here 2, which a caller needs to
    // correct later positions.
    EXPECT_EQ(VTLDOMTrimWhitespaceRightOfIndexInHTMLString(&html, 1), 2);
    EXPECT_EQ(html, QStringLiteral("a<b>c"));

    // Each row gives the string, the start index, the direction, the number of characters removed
    // and the string afterwards. An index outside the string, such as -1 or the length itself,
    // removes nothing.
    const struct { const char* in; int index; bool left; int removed; const char* out; } walks[] = {
        {"ab  c", 3, true, 1, "ab c"},           // a left walk started on a blank removes that blank only
        {"a \t<i x=\" \">", 3, true, 2, "a<i x=\" \">"},  // from the tag's "<": the white space before it
        {"<i a=\" \"> \n x", 0, false, 3, "<i a=\" \">x"},  // blanks inside the tag stay
        {"ab", 2, false, 0, "ab"},               // index at the end: nothing
        {"ab", -1, true, 0, "ab"},
    };
    for (const auto& w : walks) {
        // The functions edit the string in place, so each row gets a copy of its own.
        QString s = QString::fromLatin1(w.in);
        EXPECT_EQ(w.left ? VTLDOMTrimWhitespaceLeftOfIndexInHTMLString(&s, w.index)
                         : VTLDOMTrimWhitespaceRightOfIndexInHTMLString(&s, w.index), w.removed) << w.in;
        EXPECT_EQ(s, QString::fromLatin1(w.out)) << w.in;
    }
    EXPECT_EQ(VTLDOMTrimWhitespaceLeftOfIndexInHTMLString(nullptr, 0), 0);

    html = QStringLiteral("x <span>  ab  </span> y");
    // The left walk starts on the range's first blank (and goes on with the blank after it).
    EXPECT_EQ(VTLDOMTrimWhitespaceAroundRangeInHTMLString(&html, VTLMakeRange(8, 6)), VTLMakeRange(6, 1));
    EXPECT_EQ(html, QStringLiteral("x <span>ab  </span>y"));

    // Tags of other names do not stop a walk. The one going left from the last p passes over the b
    // tag and removes the blank after "c" too, and the line break at the end goes like any blank.
    html = QStringLiteral("a <p> b <p>c <b> <p>\n");
    VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(&html, QStringLiteral("p"));
    EXPECT_EQ(html, QStringLiteral("a<p>b<p>c<b><p>"));
    // A null tag name and a null string must simply be put up with. Nothing is compared
    // afterwards.
    VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(&html, QString());
    VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(nullptr, QStringLiteral("p"));
}

TEST(VTLDOMHTMLString, WhitespaceRunsOfTextNodesAndPadding)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><p id='p'></p></body>")));
    const VTLDOMDocument document = view.domDocument();
    // Each run is a location and a length. The skip flag leaves out a leading line break, yet the
    // answer counts from the unshortened text: in "\n  ab" the index 2 becomes 1, the blank at 0
    // is passed over, and the one at 1 is reported as 2. Where no run is found the length is 0 at
    // the index asked for.
    const struct { const char* text; qint64 index; bool skip; VTLRange run; } runs[] = {
        {" x", 1, false, {1, 0}},        // the first character is never part of the run
        {"\n  ab", 2, true, {2, 1}},     // position 0 of the shortened text is not scanned
        {"ab   cd", 3, false, {2, 3}},
        {"ab   ", 9, false, {2, 3}},     // past the end: the run before the end
        {"ab", 1, false, {1, 0}},
    };
    for (const auto& r : runs) {
        // The node is never put into the page, so the answer can rest only on its characters and
        // not on layout.
        const VTLDOMNode text = document.createTextNode(QString::fromLatin1(r.text));
        EXPECT_EQ(VTLDOMTextWhitespaceRangeAroundIndex(text, r.index, r.skip), r.run) << r.text;
    }
    EXPECT_EQ(VTLDOMTextWhitespaceRangeAroundIndex(VTLDOMNode(), 0, false), VTLMakeRange(VTLNotFound, 0));

    // U+00A0 is the no-break space, which does not collapse. In the patterns no two plain spaces
    // touch and none stands at either end, so the engine has nothing to drop.
    const QChar n(0x00A0);
    const QString pads[] = {QString(), QString(n), QString(2, n), QString(3, n), QString(n) + ' ' + n + n,
                            QString(n) + ' ' + n + n + n, QString(n) + ' ' + n + ' ' + n + n};
    for (int length = 0; length <= 6; ++length) {
        EXPECT_EQ(VTLDOMTextWhitespacePaddingForLength(length, false, false), pads[length]) << length;
        // With the second argument true the padding is one character shorter, so length + 1 gives
        // the same pattern as length does without it. A length of 0 stays empty instead of going
        // below zero.
        EXPECT_EQ(VTLDOMTextWhitespacePaddingForLength(length + 1, true, false), pads[length]) << length;
    }
    EXPECT_EQ(VTLDOMTextWhitespacePaddingForLength(0, true, false), QString());
    EXPECT_EQ(VTLDOMTextWhitespacePaddingForLength(3, true, true), QStringLiteral("  "));

    // Replacement padding survives the engine's white-space collapsing.
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    // The text is "a", five padding characters and "b", which makes 7. Plain spaces would collapse
    // to a single one and leave 3, and innerText shows this because it gives the text as rendered.
    p.setTextContent(QLatin1Char('a') + VTLDOMTextWhitespacePaddingForLength(5, false, false) + QLatin1Char('b'));
    EXPECT_EQ(p.property(QStringLiteral("innerText")).toString().size(), 7);
}

TEST(VTLDOMHTMLString, AttributeStringsAreEscaped)
{
    // An empty dictionary gives a null string, so nothing, not even a blank, would be put into a
    // tag.
    EXPECT_TRUE(VTLDOMHTMLAttributeStringFromAttributesDictionary({}).isNull());
    const QString attributes = VTLDOMHTMLAttributeStringFromAttributesDictionary(
        {{QStringLiteral("data-a"), QStringLiteral("1")}, {QStringLiteral("title"), QStringLiteral("x\" onload=\"y & <z>")}});
    // Every attribute starts with a blank, which lets the whole string go straight behind a tag
    // name in the next step.
    EXPECT_EQ(attributes, QStringLiteral(" data-a=\"1\" title=\"x&quot; onload=&quot;y &amp; &lt;z&gt;\""));
    const QString div = VTLDOMAppendStringInsideFirstNodeHTMLString(QStringLiteral("<div>x</div>"), attributes);

    // The page reads back the value as given and gets no extra attribute.
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body>") + div + QStringLiteral("</body>")));
    // Nothing stands between the body tag and the div, so the first child is the div itself.
    const VTLDOMElement element(view.domDocument().body().firstChild());
    EXPECT_EQ(element.attribute(QStringLiteral("title")), QStringLiteral("x\" onload=\"y & <z>"));
    // Left unescaped, the quote after "x" would have closed the title, and the rest would have
    // been parsed as an onload attribute.
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("onload")));
    EXPECT_EQ(VTLDOMAttributeNameByExtractingFromString(QStringLiteral(" flow-fs-body=\"1.5\"")), QStringLiteral("flow-fs-body"));
    EXPECT_EQ(VTLDOMAttributeValueByExtractingFromString(QStringLiteral(" flow-fs-body=\"1.5\"")), QStringLiteral("1.5"));
}

TEST(VTLDOMHTMLString, CaretRangeAtAPoint)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body style='margin:0;font:20px monospace'><p id='p' style='margin:0'>"
                                                          "abcdef</p></body>")));
    // Without margins the line starts at the view's corner, so the point (1, 10) falls on the left
    // edge of the "a" and the caret lands before it.
    const VTLDOMRange range = VTLDOMCaretRangeFromPoint(&view, 1, 10);
    ASSERT_FALSE(range.isNull());
    EXPECT_EQ(range.startContainer(), view.domDocument().elementById(QStringLiteral("p")).firstChild());
    EXPECT_EQ(range.startOffset(), 0);
    EXPECT_TRUE(range.collapsed());
    // Only "greater than 0" is asked for, because the exact character at 50 pixels depends on the
    // width of the installed monospace font.
    EXPECT_GT(VTLDOMCaretRangeFromPoint(&view, 50, 10).startOffset(), 0);
    EXPECT_TRUE(VTLDOMCaretRangeFromPoint(nullptr, 1, 1).isNull());
}

TEST(VTLDOMHTMLString, CrossFadesLoadTheImageThenSwapTheBackground)
{
    // A file name that must be quoted in CSS.
    VTLWebTest::allowTemporaryFolder();
    // The blank, the quote and the bracket would each end or break an unquoted CSS url().
    const QString path = QDir::tempPath() + QStringLiteral("/vtl cross\"fade).png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The file has to exist and be a valid image, since the background is swapped only once the
    // image has loaded.
    ASSERT_TRUE(image.save(path));
    const QString url = QUrl::fromLocalFile(path).toString();
    // No file is written for the foreground. The test looks only at where its address stands in
    // the style.
    const QString foreground = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/fg.png")).toString();

    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><div id='d' style='width:10px;height:10px'></div>"
                                                          "<div id='e'></div></body>")));
    const VTLDOMElement d = view.domDocument().elementById(QStringLiteral("d"));
    const VTLDOMElement e = view.domDocument().elementById(QStringLiteral("e"));
    // No element has this id, so the call reports failure.
    EXPECT_FALSE(VTLDOMReplaceBackgroundImageWithCrossFade(&view, QStringLiteral("none"), url, 0.5));

    ASSERT_TRUE(VTLDOMReplaceBackgroundImageWithCrossFade(&view, QStringLiteral("d"), url, 0.25));
    // The call returns true before the image has loaded, so the style is polled until the page has
    // set it.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !d.styleProperty(QStringLiteral("background-image")).isEmpty(); }));
    EXPECT_EQ(d.styleProperty(QStringLiteral("-webkit-transition-duration")), QStringLiteral("0.25s"));
    // The quote in the file name must arrive percent-encoded as %22, with "?r=" following the
    // name. What comes after that is left open by the check.
    EXPECT_TRUE(d.styleProperty(QStringLiteral("background-image")).contains(QStringLiteral("cross%22fade).png?r=")))
        << d.styleProperty(QStringLiteral("background-image")).toStdString();

    ASSERT_TRUE(VTLDOMReplaceBackgroundImageWithCrossFadeAndStaticForegroundImage(&view, QStringLiteral("e"), url, foreground, 1));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !e.styleProperty(QStringLiteral("background-image")).isEmpty(); }));
    const QString layers = e.styleProperty(QStringLiteral("background-image"));
    // CSS paints the first listed background layer on top, so the foreground has to come before
    // the image that is faded in.
    EXPECT_TRUE(layers.indexOf(QStringLiteral("fg.png")) >= 0 && layers.indexOf(QStringLiteral("fg.png")) < layers.indexOf(QStringLiteral("?r=")))
        << layers.toStdString();
    QFile::remove(path);
}
