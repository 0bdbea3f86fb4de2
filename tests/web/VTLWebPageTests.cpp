#include "VTLWebTestSupport.h"
#include "web/VTLWebPage.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QWebFrame>

TEST(VTLWebPage, LoopingPageScriptsAreInterruptedAndTheApplicationGoesOn)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    QElapsedTimer timer;
    timer.start();
    // Twenty seconds of looping, in the page's own script and in a script called later.
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<p id='p'>after</p><script>"
                                                          "var t = Date.now(); while (Date.now() - t < 20000) { }</script>"), 30000));
    view.mainFrame()->evaluateJavaScript(QStringLiteral("for (;;) { }"));
    EXPECT_LT(timer.elapsed(), 4 * kVTLWebScriptTimeLimitMs);
    // The page is still usable, its content and our calls too.
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("p")).textContent(), QStringLiteral("after"));
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("1 + 1")).toInt(), 2);
}
