/*
 * Checks how type names and integer type codes convert into each other, and how typed elements are
 * found in a loaded page. The first test works on strings alone. The second loads a small page
 * into a view and queries it by document order, by identifier and by parent element.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLEditorTypes.h"

#include <gtest/gtest.h>

TEST(VTLEditorTypes, StringsConvertBothWays)
{
    // Surrounding whitespace and case do not count, so " image \n" and "IMAGE" both give 3. A near
    // miss such as "img", an empty string and a null string give -1.
    const struct { QString text; int type; } cases[] = {
        {QStringLiteral(" image \n"), 3}, {QStringLiteral("IMAGE"), 3}, {QStringLiteral("img"), -1},
        {QStringLiteral("any"), 0}, {QStringLiteral("indicator"), 9}, {QStringLiteral(""), -1}, {QString(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLEditorVantoloTypeFromString(c.text), c.type) << c.text.toStdString();
    for (int type = 0; type <= 9; ++type)
        EXPECT_EQ(VTLEditorVantoloTypeFromString(VTLEditorStringFromVantoloType(type)), type);
    EXPECT_EQ(VTLEditorStringFromVantoloType(9), QStringLiteral("indicator"));
    // 10 and -1 lie just outside the range 0 to 9 and get a name instead of an empty string.
    EXPECT_EQ(VTLEditorStringFromVantoloType(10), QStringLiteral("unknown"));
    EXPECT_EQ(VTLEditorStringFromVantoloType(-1), QStringLiteral("unknown"));
}

TEST(VTLEditorTypes, TypedElementsOfADocument)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body><div id='b' data-vantolo-type='box'>text<span id='plain'></span>"
        "<div id='t' data-vantolo-type='Text'></div><div id='i' data-vantolo-type='image'></div></div>"
        "<div id='odd' data-vantolo-type='img'></div></body></html>")));
    const VTLDOMDocument document = view.domDocument();
    QStringList ids;
    for (const VTLDOMElement& element : VTLEditorAllVantoloTypedElementsInDocument(document))
        ids << element.identifier();
    // Carrying the attribute is enough to be listed: "odd" is in although its value "img" names no
    // type, while "plain" has no attribute and is left out.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("i"), QStringLiteral("odd")}));

    EXPECT_EQ(VTLEditorVantoloTypeForElementWithIdentifier(document, QStringLiteral("b")), VTLEditorVantoloTypeBox);
    // Unknown covers three cases here: an unrecognised value, an element without the attribute,
    // and an identifier that no element has.
    EXPECT_EQ(VTLEditorVantoloTypeForElementWithIdentifier(document, QStringLiteral("odd")), VTLEditorVantoloTypeUnknown);
    EXPECT_EQ(VTLEditorVantoloTypeForElementWithIdentifier(document, QStringLiteral("plain")), VTLEditorVantoloTypeUnknown);
    EXPECT_EQ(VTLEditorVantoloTypeForElementWithIdentifier(document, QStringLiteral("none")), VTLEditorVantoloTypeUnknown);

    const VTLDOMElement box = document.elementById(QStringLiteral("b"));
    EXPECT_EQ(VTLEditorElementChildWithVantoloType(box, VTLEditorVantoloTypeImage).identifier(), QStringLiteral("i"));
    EXPECT_EQ(VTLEditorElementChildWithVantoloType(box, VTLEditorVantoloTypeText).identifier(), QStringLiteral("t"));
    // A child without the attribute counts as unknown. The text before the span is passed over, as
    // it is no element.
    EXPECT_EQ(VTLEditorElementChildWithVantoloType(box, VTLEditorVantoloTypeUnknown).identifier(), QStringLiteral("plain"));
    EXPECT_TRUE(VTLEditorElementChildWithVantoloType(box, VTLEditorVantoloTypeShape).isNull());
}
