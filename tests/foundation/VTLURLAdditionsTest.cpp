/*
 * Compares the URL helpers with exact results: finding base directories, adding query parameters,
 * cutting paths down to relative ones, testing for a parent, and telling file types. Results are
 * compared in fully encoded form, so a missing trailing slash or an unescaped space counts as a
 * difference. The type checks work on small files in a temporary folder, because they concern
 * files on disk.
 */
#include "foundation/VTLURLAdditions.h"
#include "common/VTLTestSupport.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(VTLURLAdditions, BuildingAndTrimming)
{
    const QUrl page(QStringLiteral("http://h/x/y/page.html"));
    struct Case { QUrl got; const char* expected; };
    const Case cases[] = {
        {VTLURLBaseDirectoryURL(page), "http://h/x/y/"},
        {VTLURLBaseDirectoryURL(QUrl(QStringLiteral("http://h/x/y/"))), "http://h/x/y/"},
        {VTLURLByAppendingQueryParameter(page, QStringLiteral("a"), QStringLiteral("1")), "http://h/x/y/page.html?a=1"},
        {VTLURLByAppendingQueryParameter(QUrl(QStringLiteral("http://h/p?a=1")), QStringLiteral("b"), QStringLiteral("2")), "http://h/p?a=1&b=2"},
        {VTLURLByAppendingQueryParameter(page, QString(), QStringLiteral("1")), "http://h/x/y/page.html"},
        {VTLURLByRemovingBaseDirectory(QUrl::fromLocalFile(QStringLiteral("/w/a/b/a/c.txt")), QStringLiteral("/w/a")), "b/a/c.txt"},
        {VTLURLByRemovingBaseDirectoryWithPathExtension(QUrl::fromLocalFile(QStringLiteral("/u/P.vantoloproject/assets/i.png")), QStringLiteral("vantoloproject")), "assets/i.png"},
        {VTLURLByRemovingBaseDirectoryWithPathExtension(QUrl::fromLocalFile(QStringLiteral("/u/P.vantoloproject")), QStringLiteral("vantoloproject")), "file:///u/P.vantoloproject"},
        {VTLURLByRemovingBaseDirectoryUpUntilSubfolderWithName(QUrl::fromLocalFile(QStringLiteral("/u/p/assets/i.png")), QStringLiteral("assets")), "assets/i.png"},
        {VTLURLByRemovingBaseDirectoryUpUntilSubfolderWithName(QUrl::fromLocalFile(QStringLiteral("/u/p/assets")), QStringLiteral("assets")), "file:///u/p/assets"},
        {VTLURLByRemovingRelativePath(QUrl::fromLocalFile(QStringLiteral("/r/a/b/c")), QStringLiteral("b/c")), "file:///r/a"},
        {VTLURLByRemovingRelativePath(QUrl::fromLocalFile(QStringLiteral("/r/a/b/c")), QStringLiteral("x/c")), "file:///r/a/b"},
        {VTLURLWithIsDirectoryFlag(QUrl::fromLocalFile(QStringLiteral("/r/a")), true), "file:///r/a/"},
        {VTLURLAbsoluteURLOrRelativeURLWithString(QStringLiteral("https://e.org/x"), page), "https://e.org/x"},
        {VTLURLAbsoluteURLOrRelativeURLWithString(QStringLiteral("img 1.png"), QUrl(QStringLiteral("http://h/base"))), "http://h/base/img%201.png"},
        {VTLURLAbsoluteURLOrRelativeURLWithString(QString(), page), "http://h/x/y/page.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected));
    // Null input gives an empty URL, which callers can test for.
    EXPECT_TRUE(VTLURLSafeURLFromString(QString()).isEmpty());
    EXPECT_TRUE(VTLURLSafeFileURLWithPath(QString()).isEmpty());
    const QUrl reload = VTLURLWithRandomGETParameterToForceReloading(page);
    // Name and value are both random, so only the length can be checked: two texts of 36
    // characters and the "=" between them.
    EXPECT_EQ(reload.query().size(), 36 + 1 + 36);
}

TEST(VTLURLAdditions, ParentTestComparesComponents)
{
    struct Case { const char* parent; const char* child; bool expected; };
    // Whole components are compared, not text, so /a/b is no parent of /a/bc. Dots are resolved
    // first: /a/x/../b/c counts as /a/b/c. A URL is its own parent, with or without a trailing
    // slash, and a different host rules the relation out whatever the paths say.
    const Case cases[] = {
        {"file:///a/b", "file:///a/b/c", true},
        {"file:///a/b/", "file:///a/b/c/d", true},
        {"file:///a/b", "file:///a/b", true},
        {"file:///a/b", "file:///a/bc", false},
        {"file:///a/b/c", "file:///a/b", false},
        {"file:///a/./b", "file:///a/x/../b/c", true},
        {"http://h/a", "http://other/a/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLURLIsURLParentOfURL(QUrl(QString::fromLatin1(c.parent)), QUrl(QString::fromLatin1(c.child))), c.expected)
            << c.parent << " " << c.child;
    // An empty URL is a parent of nothing, although its empty path could pass for a prefix of any
    // other.
    EXPECT_FALSE(VTLURLIsURLParentOfURL(QUrl(), QUrl(QStringLiteral("file:///a"))));
}

TEST(VTLURLAdditions, TypesAndPasteboardItems)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("pic.png"));
    const QString woff = dir.filePath(QStringLiteral("font.woff"));
    // Neither file holds more than a few bytes, so the type must come from the name or the opening
    // bytes, not from decoding the content.
    VTLTest::writeFile(png, QByteArray::fromHex("89504e470d0a1a0a"));
    VTLTest::writeFile(woff, "wOFF");
    const QUrl pngURL = QUrl::fromLocalFile(png);
    // The answer is a MIME name, while the checks below take uniform type identifiers, so the
    // helpers have to translate between the two.
    EXPECT_EQ(VTLURLFileUTI(pngURL), QStringLiteral("image/png"));
    // A more general type matches as well: a PNG is also a public.image.
    EXPECT_TRUE(VTLURLIsFileURLForUTI(pngURL, QStringLiteral("public.image")));
    // One match in the list is enough; the PDF entry does not spoil it.
    EXPECT_TRUE(VTLURLIsFileURLForAnyUTI(pngURL, {QStringLiteral("com.adobe.pdf"), QStringLiteral("public.png")}));
    EXPECT_FALSE(VTLURLIsFileURLForUTI(pngURL, QString()));
    EXPECT_FALSE(VTLURLIsFileURLForUTI(pngURL, QStringLiteral("public.text")));
    EXPECT_EQ(VTLURLMimeType(pngURL), QStringLiteral("image/png"));
    // WOFF keeps this older name here, not the registered font/woff.
    EXPECT_EQ(VTLURLMimeType(QUrl::fromLocalFile(woff)), QStringLiteral("application/font-woff"));
    EXPECT_EQ(VTLURLPreferredFileExtensionForUTI(QStringLiteral("public.jpeg")), QStringLiteral("jpg"));

    QMimeData item;
    // An item without URLs gives an empty URL, not an error.
    EXPECT_TRUE(VTLURLFileURLFromPasteboardItem(&item).isEmpty());
    item.setUrls({pngURL});
    EXPECT_EQ(VTLURLFileURLFromPasteboardItem(&item), pngURL);
}
