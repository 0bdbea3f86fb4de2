// The template manager window through the program.
#include "VTLE2EHarness.h"

// The project's save keys keep working while the template manager is in front: Ctrl+S there
// asks where to save the frontmost project and saves it.
TEST_F(VTLEndToEndTest, CtrlSInTheTemplateManagerSavesTheFrontmostProject)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    // Window > Template Manager (the third item).
    key(QStringLiteral("alt+w"));
    settle(400);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    const VTLE2EWindow manager = waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    settle(300);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(manager.id)});
    settle(300);
    // The keys go to the template manager, not to the project window.
    ASSERT_EQ(xdotool({QStringLiteral("getwindowfocus")}, 5000).trimmed(), QString::number(manager.id));
    const QString path = projectPath(QStringLiteral("SavedFromTemplates"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    EXPECT_EQ(readFirstArticlePageIdentifiers(path).size(), 2);
}
