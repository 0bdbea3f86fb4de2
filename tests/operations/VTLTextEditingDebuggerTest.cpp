// The text editing debugger follows its user default; closing its window turns the default off.
#include "common/VTLTestSupport.h"

#include "operations/VTLContentOperationTextEditingDebugger.h"
#include "platform/VTLUserDefaults.h"

#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

// Drives the shared debugger through the user default and through its window's own close, then
// reads back what the text views hold. The debugger and the defaults are shared objects, so the
// test forces the default to false first and leaves it false at the end. No event loop runs
// between a change of the default and the checks after it, so the window must come and go within
// the call itself.
TEST(VTLTextEditingDebugger, FollowsItsDefaultAndClosingTurnsItOff)
{
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    VTLContentOperationTextEditingDebugger& debugger = VTLContentOperationTextEditingDebugger::sharedDebugger();
    defaults.setBool(false, kVTLContentOperationTextEditingDebuggerDefaultsKey);
    EXPECT_FALSE(debugger.enabled());
    debugger.setStringForKey("dropped", kVTLContentOperationTextEditingDebugViewFullFmtKey);  // no window: nothing

    defaults.setBool(true, kVTLContentOperationTextEditingDebuggerDefaultsKey);
    ASSERT_TRUE(debugger.enabled());
    ASSERT_EQ(debugger.windowExists(), 1);
    // Asserted, because the next lines dereference the window.
    ASSERT_TRUE(debugger.debugWindow());
    EXPECT_EQ(debugger.debugWindow()->windowTitle(), "debug ALL the text-editings!");
    EXPECT_TRUE(debugger.debugWindow()->isVisible());

    debugger.setStringForKey("plain text", kVTLContentOperationTextEditingDebugViewFullFmtKey);
    QTextEdit* full = debugger.textViewForKey(kVTLContentOperationTextEditingDebugViewFullFmtKey);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->toPlainText(), "plain text");
    // QFont::family() gives the requested name, not the matched font, so Menlo need not be
    // installed.
    EXPECT_EQ(full->currentFont().family(), QFont("Menlo", 10).family());
    debugger.setHTMLForKey("<div data-paragraph>x</div>", kVTLContentOperationTextEditingDebugViewWebkitHTMLKey);
    // The view shows the markup as source: rendered, it would read just "x".
    EXPECT_TRUE(debugger.textViewForKey(kVTLContentOperationTextEditingDebugViewWebkitHTMLKey)->toPlainText().startsWith("<div"));
    debugger.setStringForKey("nowhere", "unknown-key");  // no column: shown nowhere
    for (const QString& key : {kVTLContentOperationTextEditingDebugViewWebkitHTMLKey, kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey,
                               kVTLContentOperationTextEditingDebugViewExtractedFmtKey, kVTLContentOperationTextEditingDebugViewFullFmtKey})
        EXPECT_FALSE(debugger.textViewForKey(key)->toPlainText().contains("nowhere"));

    // Closing the window switches the default off and the window goes.
    debugger.debugWindow()->close();
    EXPECT_FALSE(defaults.boolForKey(kVTLContentOperationTextEditingDebuggerDefaultsKey));
    EXPECT_FALSE(debugger.enabled());
    EXPECT_EQ(debugger.windowExists(), 0);
    // Without a window the lookup gives null, so callers must check it.
    EXPECT_FALSE(debugger.textViewForKey(kVTLContentOperationTextEditingDebugViewFullFmtKey));

    // Switched on again: a fresh window.
    defaults.setBool(true, kVTLContentOperationTextEditingDebuggerDefaultsKey);
    EXPECT_EQ(debugger.windowExists(), 1);
    // "plain text" from the first window is not carried over.
    EXPECT_TRUE(debugger.textViewForKey(kVTLContentOperationTextEditingDebugViewFullFmtKey)->toPlainText().isEmpty());
    defaults.setBool(false, kVTLContentOperationTextEditingDebuggerDefaultsKey);
    // The other direction: here the default closes the window.
    EXPECT_EQ(debugger.windowExists(), 0);
}
