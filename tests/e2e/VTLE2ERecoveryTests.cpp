// What a start after a killed run offers and opens: the working copy the kill left.
#include "VTLE2EHarness.h"

// A saved project killed with an edit and started again: its recovered copy, opened from the
// offer, comes up beside the reopened project's window, not exactly over it, and is taller by the
// bar that says where its work came from and how to keep it.
TEST_F(VTLEndToEndTest, TheRecoveredCopyOpensBesideTheProjectItCameFrom)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Kept"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    // An edit after the save: the working copy differs from the package.
    click(page + QPoint(20 + 50, 20 + 100));
    settle(400);
    key(QStringLiteral("Right"));
    settle(400);
    m_editor.kill();  // SIGKILL; a gone process has pid 0, which would be our whole group
    m_editor.waitForFinished(5000);

    ASSERT_GE(startEditor(QStringLiteral("Kept")), 0) << qPrintable(diagnostics());
    const VTLE2EWindow original = m_window;
    const VTLE2EWindow offer = waitForWindow(QStringLiteral("^Vantolo"), kSettleTimeoutMs);
    ASSERT_NE(offer.id, 0u) << "the working copy left by the kill was not offered";
    // "Open Them" is the offer's default button; a key that went elsewhere is sent again.
    const QString question = QString::number(offer.id);
    VTLE2EWindow recovered;
    for (int attempt = 0; attempt < 3 && recovered.id == 0; ++attempt) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question}, 5000);
        settle(300);
        if (visibleWindowIds(QStringLiteral("^Vantolo")).contains(question))
            key(QStringLiteral("Return"));
        recovered = waitForWindow(QStringLiteral("^Recovered "), kWindowTimeoutMs / 3);
    }
    ASSERT_NE(recovered.id, 0u) << "the recovered copy did not open\n" << qPrintable(diagnostics());
    EXPECT_NE(recovered.frame.topLeft(), original.frame.topLeft()) << "the recovered copy lies exactly over its project's window";
    // The bar's text lies right below the toolbar, where a project window shows the page's ruler
    // (grey, no ink) over the middle column.
    const QRect belowTheToolbar(230, 64, 670, 36);
    EXPECT_TRUE(waitFor([&] { return inkPixels(grab(recovered), belowTheToolbar) > 200; }, kSettleTimeoutMs))
        << "the recovered copy shows no bar about its work";
    m_window = recovered;
    shoot(QStringLiteral("recovered-copy"));
}
