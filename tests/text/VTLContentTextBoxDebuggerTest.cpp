// The text flow debugger: the preference opens one panel showing the flow view, closing the panel
// turns the preference off, and the view goes back to unpainted offscreen use.
#include "common/VTLTestSupport.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextBoxDebugger.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

int panelCount()
{
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QLatin1String("debug ALL the text-flows"))
            ++count;
    return count;
}

} // namespace

TEST(VTLContentTextBoxDebuggerTest, PreferenceOpensOnePanelAndClosingThePanelTurnsItOff)
{
    QTemporaryDir dir;
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    defaults.useSettingsFile(dir.filePath(QStringLiteral("defaults.ini")));
    const QString key = kVTLEnableDebugTextEditingFlowWebViewDefaultsKey;
    VTLEditingWebView* flow = VTLContentTextBoxSharedFlowWebView();
    VTLContentTextBoxDebugger& debugger = VTLContentTextBoxDebugger::sharedDebugger();
    ASSERT_EQ(debugger.webView(), flow);

    for (int round = 0; round < 2; ++round) {
        defaults.setBool(true, key);
        QWidget* panel = debugger.debugWindow();
        defaults.setBool(true, key);
        debugger.setEnabled(true);
        ASSERT_TRUE(panel);
        EXPECT_EQ(debugger.debugWindow(), panel);
        EXPECT_EQ(debugger.windowExists(), 1);
        EXPECT_EQ(panelCount(), 1);
        EXPECT_EQ(flow->parentWidget(), panel);
        EXPECT_TRUE(flow->updatesEnabled());

        // A new view moves into the open panel, the previous one out of it.
        QWidget other;
        debugger.setWebView(&other);
        EXPECT_EQ(other.parentWidget(), panel);
        EXPECT_NE(flow->parentWidget(), panel);
        debugger.setWebView(flow);
        EXPECT_EQ(flow->parentWidget(), panel);

        panel->close();
        EXPECT_FALSE(defaults.boolForKey(key));
        EXPECT_FALSE(debugger.isEnabled());
        EXPECT_EQ(debugger.windowExists(), 0);
        EXPECT_EQ(panelCount(), 0);
        // Back to offscreen use: in a hidden window, not painted.
        EXPECT_NE(flow->parentWidget(), nullptr);
        EXPECT_FALSE(flow->updatesEnabled());
    }
}
