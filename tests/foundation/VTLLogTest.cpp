/*
 * Checks how log lines are built and delivered, and how exceptions become report text. The format
 * test calls the line builder directly, while the delivery test goes through the logging call and
 * collects what reaches the system log handler. The exception test builds one report by hand and
 * then converts a thrown C++ exception.
 */
#include "foundation/VTLLog.h"
#include "foundation/VTLUncaughtException.h"
#include "foundation/VTLSystemOS.h"

#include <gtest/gtest.h>

TEST(VTLLogHelper, LineFormatByFlagWithAndWithoutColours)
{
    const QString esc(QChar(27));
    struct Case { int level; int flag; bool colors; QString expected; };
    // The flags 3, 5 and 9 must give the same labels as 2, 4 and 8: an extra low bit does not turn
    // the line into an ERROR. WARN and INFO carry a second space so that the text lines up with
    // the longer labels.
    const Case cases[] = {
        {1, 1, false, QStringLiteral("[ERROR] fn:12 a 3")},
        {7, 2, false, QStringLiteral("[WARN]  fn:12 a 3")},
        {7, 4, false, QStringLiteral("[INFO]  fn:12 a 3")},
        {9, 8, false, QStringLiteral("[DEBUG] fn:12 a 3")},
        {7, 8, false, QString()},  // flag above the level: nothing
        {1, 1, true, esc + QStringLiteral("[fg214,57,30;[ERROR] fn:12 a 3") + esc + QStringLiteral("[;")},
        {3, 3, true, esc + QStringLiteral("[fg204,121,32;[WARN]  fn:12 a 3") + esc + QStringLiteral("[;")},
        {7, 5, true, esc + QStringLiteral("[fg100,172,255;[INFO]  fn:12 a 3") + esc + QStringLiteral("[;")},
        {9, 9, true, esc + QStringLiteral("[fg;[DEBUG] fn:12 a 3") + esc + QStringLiteral("[;")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLLogHelper::formattedLine(c.level, c.flag, "fn", 12, QStringLiteral("%@ %ld"),
                                              {QStringLiteral("a"), 3}, c.colors),
                  c.expected)
            << c.level << " " << c.flag;
    EXPECT_TRUE(VTLLogHelper::formattedLine(1, 1, "fn", 1, QString(), {}, false).isEmpty());
}

TEST(VTLLogHelper, WritesToTheSystemLogWithTheColourSwitch)
{
    QStringList lines;
    VTLSystemLogSetHandler([&](const QString& line) { lines.append(line); });
    const QByteArray saved = qgetenv("XcodeColors");
    qputenv("XcodeColors", "YES");
    VTLLogHelper::logLevel(1, 1, 0, "file.cpp", "caller", 7, QStringLiteral("coloured"));
    qputenv("XcodeColors", "NO");
    VTLLogHelper::logLevel(1, 1, 0, "file.cpp", "caller", 8, QStringLiteral("plain %@"), {QStringLiteral("x")});
    VTLLogHelper::logLevel(1, 1, 0, "file.cpp", "caller", 9, QString());
    VTLLogHelper::logLevel(1, 2, 0, "file.cpp", "caller", 9, QStringLiteral("warning below error level"));
    qputenv("XcodeColors", saved);
    // The handler writes to the local list by reference, so it is removed before the list goes out
    // of scope.
    VTLSystemLogSetHandler({});
    // Four calls leave two lines: the empty format and the warning flag 2 at level 1 produce
    // nothing. The assertion guards the indexing below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QChar(27) + QStringLiteral("[fg214,57,30;[ERROR] caller:7 coloured")));
    EXPECT_EQ(lines[1], QStringLiteral("[ERROR] caller:8 plain x"));
}

TEST(VTLUncaughtException, ReportText)
{
    VTLException e{QStringLiteral("NSRangeException"), QStringLiteral("index 3 beyond bounds"),
                   {{QStringLiteral("k"), QStringLiteral("v")}}, {QStringLiteral("0 a"), QStringLiteral("1 b")}};
    const QString os = VTLSystemOSVersionString();
    EXPECT_EQ(VTLUncaughtExceptionReportText(e),
              QStringLiteral("Name: NSRangeException \u2013 Reason: index 3 beyond bounds \u2013 OS: ") + os
                  + QStringLiteral("\nUserInfo: {\n    k = v;\n}\nBacktrace:\n(\n    0 a,\n    1 b\n)"));
    // An empty user info is printed as (null), not as empty braces.
    e.userInfo.clear();
    EXPECT_TRUE(VTLUncaughtExceptionReportText(e).contains(QStringLiteral("\nUserInfo: (null)\n")));

    try {
        throw std::out_of_range("too far");
    } catch (...) {
        // The function takes no argument, so it must be called while the catch block is still
        // handling the exception.
        const VTLException current = VTLExceptionFromCurrentException();
        EXPECT_EQ(current.name, QStringLiteral("std::out_of_range"));
        EXPECT_EQ(current.reason, QStringLiteral("too far"));
        EXPECT_FALSE(current.callStackSymbols.isEmpty());
    }
}
