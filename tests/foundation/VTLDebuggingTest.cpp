/*
 * Checks the HTML tag highlighter, the balanced call log and the test probe lookup against literal
 * expected results. The highlighter returns an optional that pairs the output text with its colour
 * ranges, so both halves are checked. The log is fed hand-made stack frames, which fixes the exact
 * text of an entry. The probe part registers a class in the shared registry, which outlives the
 * test body, so the check that no test is running has to come before the registration.
 */
#include "foundation/VTLDebugging.h"
#include "platform/VTLClassRegistry.h"

#include <gtest/gtest.h>

TEST(VTLDebugging, HighlighterColoursTagsAndAddsDivNewlines)
{
    const auto text = VTLDebuggingHighlightTagsInHTMLString(QStringLiteral("<div>a</div>b"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string, QStringLiteral("<div>a</div>\n\nb"));
    ASSERT_EQ(text->formats.size(), 2);
    EXPECT_EQ(text->formats[0].start, 0);
    EXPECT_EQ(text->formats[0].length, 5);
    EXPECT_EQ(text->formats[1].start, 6);
    EXPECT_EQ(text->formats[1].length, 6);
    EXPECT_EQ(text->formats[0].format.foreground().color(), VTLDebuggingHighlightColor());

    // An unclosed last tag is coloured to the end; nothing without html or colour.
    const auto open = VTLDebuggingHighlightTagsInHTMLStringAndInsertDivNewlines(QStringLiteral("x <p>y <b"), false);
    // In "x <p>y <b" the second "<" stands at index 7 and two characters remain, which gives the
    // range 7 with length 2.
    ASSERT_EQ(open->formats.size(), 2);
    EXPECT_EQ(open->formats[1].start, 7);
    EXPECT_EQ(open->formats[1].length, 2);
    EXPECT_FALSE(VTLDebuggingHighlightTagsInHTMLString(QString()).has_value());
    EXPECT_FALSE(VTLDebuggingHighlightTagsInHTMLStringWithColorAndInsertDivNewlines(QStringLiteral("<a>"), QColor(), true));
    EXPECT_FALSE(VTLDebuggingFeaturesEnabled());
    EXPECT_FALSE(VTLDebuggingPreferencesBooleanForKey(QStringLiteral("anything")));
}

TEST(VTLDebugging, BalancedCallLogAndTestProbe)
{
    VTLBalancedCallLog log;
    const QStringList stack = {QStringLiteral("0 App 0x10 log"), QStringLiteral("1 App 0x11 helper"),
                               QStringLiteral("2 App 0x12 -[Page acquire] + 4"),
                               QStringLiteral("3 App 0x13 -[Editor load] + 8")};
    // Frames 0 and 1 are dropped as the log's own, and the next two are joined outermost first:
    // frame 3, the arrow, frame 2. A message is appended to both halves of the entry.
    log.logCallForIdentifierWithCallStack(QStringLiteral("elements"), QString(), stack);
    log.logCallForIdentifierWithCallStack(QStringLiteral("elements"), QStringLiteral("again"), stack);
    // Only three frames are passed here, one too few for a caller pair, so no third entry appears
    // in the list below.
    log.logCallForIdentifierWithCallStack(QStringLiteral("elements"), QString(), stack.mid(0, 3));
    EXPECT_EQ(log.log().value(QStringLiteral("elements")),
              QStringList({QStringLiteral("-[Editor load] + 8 -> -[Page acquire] + 4"),
                           QStringLiteral("-[Editor load] + 8 : again -> -[Page acquire] + 4 : again")}));
    log.logCallForIdentifier(QStringLiteral("live"));  // a real stack has enough frames
    EXPECT_EQ(log.log().value(QStringLiteral("live")).size(), 1);
    log.clearLogForIdentifier(QStringLiteral("elements"));
    EXPECT_FALSE(log.log().contains(QStringLiteral("elements")));

    EXPECT_FALSE(VTLTestingIsHappening());
    VTLClass* probe = VTLClassRegistry::shared().registerClass(QStringLiteral("XCTestProbe"));
    probe->setOperation(QStringLiteral("isTesting"), std::function<bool()>([] { return true; }));
    EXPECT_TRUE(VTLTestingIsHappening());
}
