/*
 * Compares the string helpers with exact expected results: trimming, prefixes and suffixes,
 * relative paths, HTML entities, runs of white space and names for copies. Further tests do the
 * same for version numbers, unique identifiers, mail links and attributed text. The tests share no
 * state and can run in any order. Where a helper depends on something outside it, the test
 * provides it, such as a predicate over a fixed set of taken names or a property list written to a
 * temporary folder.
 */
#include "foundation/VTLAttributedStringAdditions.h"
#include "foundation/VTLEmailing.h"
#include "foundation/VTLRandomization.h"
#include "foundation/VTLStringAdditions.h"
#include "foundation/VTLSystemOS.h"
#include "common/VTLTestSupport.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(VTLStringAdditions, EmptinessAndTrimming)
{
    // A string of nothing but white space counts as empty, and the Unicode line separator U+2028
    // is white space here too.
    EXPECT_TRUE(VTLStringIsEmptyString(QStringLiteral(" \t\n\u2028")));
    EXPECT_FALSE(VTLStringIsEmptyString(QStringLiteral("a")));
    EXPECT_TRUE(VTLStringIsNotEmptyString(QStringLiteral(" a ")));
    // A null string is neither empty nor not empty: both predicates answer false, so one must not
    // be replaced by the negation of the other.
    EXPECT_FALSE(VTLStringIsEmptyString(QString()));
    EXPECT_FALSE(VTLStringIsNotEmptyString(QString()));
    EXPECT_EQ(VTLStringTrimmedString(QStringLiteral("\n a b\t ")), QStringLiteral("a b"));
    EXPECT_EQ(VTLStringByTrimmingTrailingWhitespace(QStringLiteral(" a \n")), QStringLiteral(" a"));
    EXPECT_EQ(VTLStringByTrimmingTrailingWhitespace(QStringLiteral(" \n")), QStringLiteral(""));
    // With no character to object to, the empty string passes. A tab does not pass, although the
    // emptiness test above takes it for white space.
    EXPECT_TRUE(VTLStringContainsOnlySpacesAndNonBreakingSpaces(QStringLiteral("")));
    EXPECT_TRUE(VTLStringContainsOnlySpacesAndNonBreakingSpaces(QStringLiteral(" \u00A0 ")));
    EXPECT_FALSE(VTLStringContainsOnlySpacesAndNonBreakingSpaces(QStringLiteral(" \t")));
    // Surrounding blanks and leading zeros are accepted. The empty string passes as well, so a
    // caller that needs an actual number has to check for emptiness itself.
    EXPECT_TRUE(VTLStringIsPositiveNumberString(QStringLiteral(" 042 ")));
    EXPECT_TRUE(VTLStringIsPositiveNumberString(QStringLiteral("")));
    EXPECT_FALSE(VTLStringIsPositiveNumberString(QStringLiteral("-1")));
}

TEST(VTLStringAdditions, PrefixesSuffixesAndComponents)
{
    struct Case { QString got; QString expected; };
    // A name equal to the component stays, as nothing would follow it. "Page3" keeps its digit
    // because no space precedes it. From /a/d to /a/b/c the path goes up once and then down,
    // giving ../b/c. Unescaping makes a single pass, so "&amp;amp;" ends as "&amp;", and unknown
    // entities and character zero stay as written. Range (1, 10) of "abc" is cut to its last two
    // characters, while a start of 5 lies past the end and gives an empty string.
    const Case cases[] = {
        {VTLStringByDeletingBeginningComponent(QStringLiteral("docs/a.txt"), QStringLiteral("docs")), QStringLiteral("a.txt")},
        {VTLStringByDeletingBeginningComponent(QStringLiteral("docs"), QStringLiteral("docs")), QStringLiteral("docs")},
        {VTLStringByReplacingSuffix(QStringLiteral("Image.PNG"), QStringLiteral(".png"), QStringLiteral(".jpg"), true), QStringLiteral("Image.jpg")},
        {VTLStringByReplacingSuffix(QStringLiteral("Image.PNG"), QStringLiteral(".png"), QStringLiteral(".jpg")), QStringLiteral("Image.PNG")},
        {VTLStringByReplacingSuffix(QStringLiteral("a.txt"), QStringLiteral(".txt"), QString()), QStringLiteral("a")},
        {VTLStringByReplacingPrefix(QStringLiteral("HTTP://x"), QStringLiteral("http://"), QStringLiteral("https://"), true), QStringLiteral("https://x")},
        {VTLStringByReplacingPrefix(QStringLiteral("abc"), QStringLiteral("a"), QString()), QStringLiteral("bc")},
        {VTLStringByTrimmingNumericCountSuffix(QStringLiteral("Page 3")), QStringLiteral("Page")},
        {VTLStringByTrimmingNumericCountSuffix(QStringLiteral("Page3")), QStringLiteral("Page3")},
        {VTLStringRelativePathFromBaseDirPath(QStringLiteral("/a/b/c"), QStringLiteral("/a/d")), QStringLiteral("../b/c")},
        {VTLStringRelativePathFromBaseDirPath(QStringLiteral("/a/b"), QStringLiteral("/a/b")), QStringLiteral(".")},
        {VTLStringByEscapingHTMLEntities(QStringLiteral("<a href=\"x\">&'")), QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&apos;")},
        {VTLStringByUnescapingHTMLEntities(QStringLiteral("&lt;p&gt; &amp;amp; &#65;&#x42; &bogus; &#0;")), QStringLiteral("<p> &amp; AB &bogus; &#0;")},
        {VTLStringSafeSubstringWithRange(QStringLiteral("abc"), VTLMakeRange(1, 10)), QStringLiteral("bc")},
        {VTLStringSafeSubstringWithRange(QStringLiteral("abc"), VTLMakeRange(5, 1)), QStringLiteral("")},
    };
    // QString's comparison treats null and empty as equal, so the last row does not tell which of
    // the two came back.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_TRUE(VTLStringEndsWithString(QStringLiteral("abab"), QStringLiteral("ab")));
    // An empty or null search string is never found, unlike in QString::contains, which finds the
    // empty string everywhere.
    EXPECT_FALSE(VTLStringEndsWithString(QStringLiteral("abab"), QString()));
    EXPECT_FALSE(VTLStringContainsString(QStringLiteral("abc"), QStringLiteral("")));
    EXPECT_TRUE(VTLStringContainsString(QStringLiteral("abc"), QStringLiteral("B"), Qt::CaseInsensitive));
}

TEST(VTLStringAdditions, RunsOfCharacters)
{
    // Indexes: a is 0, the two spaces 1 and 2, the tab 3, b 4, the newline 5, the space 6 and c 7,
    // so the size is 8.
    const QString s = QStringLiteral("a  \tb\n c");
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainFromIndex(s, 1), VTLMakeRange(1, 3));
    // A start on another character gives an empty range at that index. VTLNotFound is kept for an
    // index outside the string.
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainFromIndex(s, 0), VTLMakeRange(0, 0));
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainFromIndex(s, 5), VTLMakeRange(5, 0));  // newline is no white space
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainFromIndex(s, s.size()), VTLMakeRange(VTLNotFound, 0));
    // The end index is exclusive: looking back from b at 4 takes in characters 1 to 3. Even so,
    // the index must lie on a character, so the string's size is refused on the next line.
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainEndingAtIndex(s, 4), VTLMakeRange(1, 3));
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainEndingAtIndex(s, s.size()), VTLMakeRange(VTLNotFound, 0));
    EXPECT_EQ(VTLStringRangeOfCoherentWhitespaceChainEndingAtIndex(QStringLiteral("  x"), 2), VTLMakeRange(0, 2));

    QList<VTLRange> ranges;
    // Each sharp s becomes SS and adds one character. The recorded locations are those just behind
    // each sharp s in the source, 1 + 1 = 2 and 3 + 1 = 4, and are not moved by earlier growth.
    EXPECT_EQ(VTLStringUppercaseStringRecordingChangedCharacterRanges(QStringLiteral("a\u00DFb\u00DF"), &ranges),
              QStringLiteral("ASSBSS"));
    EXPECT_EQ(ranges, QList<VTLRange>({VTLMakeRange(2, 1), VTLMakeRange(4, 1)}));
    // The list still holds the two ranges from above, so the call has to clear it even when no
    // character changes the length.
    EXPECT_EQ(VTLStringLowercaseStringRecordingChangedCharacterRanges(QStringLiteral("AB"), &ranges), QStringLiteral("ab"));
    EXPECT_TRUE(ranges.isEmpty());
    // Half a surrogate pair has no UTF-8 form. It is replaced by one other character, so the
    // length stays 2.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    EXPECT_EQ(VTLStringByForcingUTF8Encoding(lone).size(), 2);
    EXPECT_NE(VTLStringByForcingUTF8Encoding(lone).at(0), QChar(0xD800));
    // Empty stays empty and null stays null: callers tell "no text" from "no value".
    EXPECT_FALSE(VTLStringByForcingUTF8Encoding(QLatin1String("")).isNull());
    EXPECT_TRUE(VTLStringByForcingUTF8Encoding(QLatin1String("")).isEmpty());
    EXPECT_TRUE(VTLStringByForcingUTF8Encoding(QString()).isNull());
}

TEST(VTLStringAdditions, CopyNamesAndIdentifiers)
{
    const QSet<QString> existing = {QStringLiteral("Page copy"), QStringLiteral("Page copy 2"),
                                    QStringLiteral("Untitled1"), QStringLiteral("1"), QStringLiteral("2")};
    auto exists = [&](const QString& name) { return existing.contains(name); };
    // The trailing number goes first, so "Page 3" becomes "Page copy". That name and "Page copy 2"
    // are taken, which leaves 3.
    EXPECT_EQ(VTLStringNameForCopiedItemWithSuffix(QStringLiteral("Page 3"), QStringLiteral(" copy"), exists),
              QStringLiteral("Page copy 3"));
    EXPECT_EQ(VTLStringNameForCopiedItemWithSuffix(QStringLiteral("Cover"), QStringLiteral(" copy"), exists),
              QStringLiteral("Cover copy"));
    // With a null suffix the name gets no second "copy"; only the number is counted up past the
    // taken names.
    EXPECT_EQ(VTLStringNameForCopiedItemWithSuffix(QStringLiteral("Page copy"), QString(), exists),
              QStringLiteral("Page copy 3"));
    // Without a predicate nobody can say which names are free, so the result is null and not a
    // guess.
    EXPECT_TRUE(VTLStringNameForCopiedItemWithSuffix(QStringLiteral("x"), QString(), nullptr).isNull());
    // Unlike a copy's name, an identifier carries a number from the start, with no space before
    // it: Other1, not Other. A null prefix leaves the bare number, here 3 since 1 and 2 are taken.
    EXPECT_EQ(VTLStringUniqueIdentifierForItemWithPrefix(QStringLiteral("Untitled"), exists), QStringLiteral("Untitled2"));
    EXPECT_EQ(VTLStringUniqueIdentifierForItemWithPrefix(QStringLiteral("Other"), exists), QStringLiteral("Other1"));
    EXPECT_EQ(VTLStringUniqueIdentifierForItemWithPrefix(QString(), exists), QStringLiteral("3"));
}

TEST(VTLSystemHelpers, VersionsUUIDsAndMail)
{
    struct Case { VTLSystemOSVersion v; const char* text; };
    // Trailing zero parts are dropped, but a zero in the middle must stay: 10.0.3 without it would
    // read as 10.3.
    const Case cases[] = {{{10, 0, 0}, "10"}, {{10, 9, 0}, "10.9"}, {{10, 9, 5}, "10.9.5"}, {{10, 0, 3}, "10.0.3"}};
    for (const Case& c : cases)
        EXPECT_EQ(NSStringFromVTLSystemOSVersion(c.v), QString::fromLatin1(c.text));

    QTemporaryDir dir;
    // The build number stands before the product version, so taking the first string in the file
    // would give the wrong answer.
    const QString plist = dir.filePath(QStringLiteral("SystemVersion.plist"));
    VTLTest::writeFile(plist, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProductBuildVersion</key>"
                              "<string>13F34</string><key>ProductVersion</key><string>10.9.5</string></dict></plist>");
    const VTLSystemOSVersion read = VTLSystemOSVersionFromPropertyList(plist);
    EXPECT_EQ(NSStringFromVTLSystemOSVersion(read), QStringLiteral("10.9.5"));
    // A file that cannot be read gives version zero instead of an error, printed as a single "0".
    EXPECT_EQ(NSStringFromVTLSystemOSVersion(VTLSystemOSVersionFromPropertyList(dir.filePath(QStringLiteral("none")))),
              QStringLiteral("0"));
    EXPECT_GT(VTLSystemOSNumberOfCPUCores(), 0u);

    const QString uuid = VTLRandomizationGloballyUniqueString();
    // 32 hexadecimal digits and four hyphens, without braces.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(uuid, VTLRandomizationGloballyUniqueString());

    // "&" and "=" in a subject are escaped so the body survives.
    const QUrl mail = VTLEmailingMailtoURL(QStringLiteral("a@b.c"), QStringLiteral("Q&A = fun"), QString());
    // A null body still leaves an empty "body=" in the link, and spaces become %20, not plus
    // signs.
    EXPECT_EQ(mail.toString(QUrl::FullyEncoded), QStringLiteral("mailto:a@b.c?subject=Q%26A%20%3D%20fun&body="));
}

TEST(VTLAttributedStringAdditions, ImagesAndLinks)
{
    // Empty text gives a null image, so callers have to check before drawing.
    EXPECT_TRUE(VTLAttributedStringImageWithAttributedString(VTLAttributedText{}).isNull());
    VTLAttributedText text;
    text.string = QStringLiteral("Hello");
    const QImage image = VTLAttributedStringImageWithAttributedString(text, Qt::white);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::white));

    const VTLAttributedText link = VTLAttributedStringHyperlinkFromString(QStringLiteral("site"),
                                                                         QUrl(QStringLiteral("https://example.org/a b")));
    // Stops the test here if the count is wrong, since the lines below index the first format.
    ASSERT_EQ(link.formats.size(), 1);
    EXPECT_EQ(link.formats[0].length, 4);
    EXPECT_EQ(link.formats[0].format.anchorHref(), QStringLiteral("https://example.org/a%20b"));
    EXPECT_EQ(link.formats[0].format.underlineStyle(), QTextCharFormat::SingleUnderline);
    // QTextCharFormat has no cursor attribute of its own, so the pointer shape travels as an
    // integer in a custom property.
    EXPECT_EQ(link.formats[0].format.property(kVTLAttributedTextCursorProperty).toInt(), int(Qt::PointingHandCursor));
}
