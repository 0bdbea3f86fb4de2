// Web addresses found in typed text: which become links, the URL each links to, and the schemes
// that never do.
#include "operations/VTLContentOperationTextEditing.h"

#include <gtest/gtest.h>

TEST(VTLTextLinkMatches, OnlyWebAndMailAddressesBecomeLinks)
{
    struct Case
    {
        const char* text;
        const char* found;  // the matched text, nullptr for none
        const char* url;
    };
    const Case cases[] = {
        {"see http://example.com/a?b=1 now", "http://example.com/a?b=1", "http://example.com/a?b=1"},
        {"HTTPS://Example.com.", "HTTPS://Example.com", "HTTPS://Example.com"},
        {"visit www.example.org, then", "www.example.org", "http://www.example.org"},
        {"(www.example.org/wiki/Foo_(bar))", "www.example.org/wiki/Foo_(bar)", "http://www.example.org/wiki/Foo_(bar)"},
        {"write mailto:ann@example.com!", "mailto:ann@example.com", "mailto:ann@example.com"},
        // An address inside another scheme's text links to itself only.
        {"javascript:void(http://a.com)", "http://a.com", "http://a.com"},
        // Never a link: other schemes, schemes alone, addresses inside words.
        {"javascript:alert(1)", nullptr, nullptr},
        {"JavaScript://%0Aalert(1)", nullptr, nullptr},
        {"data:text/html,<b>x</b>", nullptr, nullptr},
        {"file:///etc/passwd vbscript:x ftp://host", nullptr, nullptr},
        {"http:// and https:", nullptr, nullptr},
        {"mailto:nobody", nullptr, nullptr},
        {"www. and www.x", nullptr, nullptr},
        {"xhttp://a.com", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QList<VTLTextLinkMatch> matches = VTLTextLinkMatchesInString(text);
        if (!c.found) {
            EXPECT_TRUE(matches.isEmpty()) << matches.value(0).url.toStdString();
            continue;
        }
        ASSERT_EQ(matches.size(), 1);
        EXPECT_EQ(text.mid(int(matches[0].location), int(matches[0].length)), QString::fromUtf8(c.found));
        EXPECT_EQ(matches[0].url, QString::fromUtf8(c.url));
    }
}

TEST(VTLTextLinkMatches, HugeAndManyAddressesStayBounded)
{
    const QString longAddress = QStringLiteral("http://a.com/") + QString(100000, QLatin1Char('x'));
    const QList<VTLTextLinkMatch> one = VTLTextLinkMatchesInString(longAddress);
    ASSERT_EQ(one.size(), 1);
    EXPECT_LE(one[0].length, 2048);

    QString many;
    for (int i = 0; i < 5000; ++i)
        many += QStringLiteral("www.a%1.com ").arg(i);
    EXPECT_EQ(VTLTextLinkMatchesInString(many, 100).size(), 100);
}
