// A case of the windows a project window opens, run with no window manager and under openbox
// (INSTANTIATE_TEST_SUITE_P with "none" and "openbox"): where they come up and how they close.
#pragma once
#include "VTLE2EHarness.h"

class VTLEndToEndWindowsTest : public VTLEndToEndTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        VTLEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure() || QLatin1String(GetParam()) == QLatin1String("none"))
            return;
        const QString manager = QStandardPaths::findExecutable(QString::fromLatin1(GetParam()));
        ASSERT_FALSE(manager.isEmpty()) << GetParam() << " is missing (scripts/install-deps.sh installs it)";
        m_windowManager.setProcessEnvironment(m_environment);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start(manager, QStringList());
        ASSERT_TRUE(m_windowManager.waitForStarted(5000));
        settle(1500);  // it takes the screen over
    }
    void TearDown() override
    {
        VTLEndToEndTest::TearDown();
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
    }
    // The window `pattern` names shows over the project window, inside its frame or beside it.
    void expectOverProjectWindow(const VTLE2EWindow& window, const char* what)
    {
        ASSERT_NE(window.id, 0u) << what << " never showed\n" << qPrintable(diagnostics());
        EXPECT_GT(stackingIndex(window.id), stackingIndex(m_window.id)) << what << " is behind the project window";
        EXPECT_NE(window.frame.topLeft(), QPoint(0, 0)) << what << " sits in the screen's corner";
    }
    // Escape, typed into the window, closes it.
    void closeWithEscape(const VTLE2EWindow& window, const QString& pattern, const char* what)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.id)});
        settle(200);
        key(QStringLiteral("Escape"));
        EXPECT_TRUE(waitFor([&] { return findWindow(pattern).id == 0; }, kSettleTimeoutMs)) << what << " stayed open after Escape";
        refocus();
    }
    QProcess m_windowManager;
};
