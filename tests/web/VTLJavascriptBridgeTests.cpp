/*
 * Checks which parts of a native QObject a web page can see and call through the view's scripting
 * bridge. Small exporting objects are registered with a real web view, scripts are run in its main
 * frame, and both the script's answer and the object's own counters are compared with what was
 * exported. Registration is tried before and after the page loads, across reloads and with two
 * objects sharing a method name. The last test calls the naming and exclusion functions directly,
 * with no view at all.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLJavascriptBridge.h"

#include <gtest/gtest.h>
#include <QWebFrame>

namespace {

// Exports two of its three invokable methods.
class ActionExports : public QObject, public VTLJavascriptBridgeExportingObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString secret READ secret)
public:
    QString javascriptBridgeExportedName() const override { return QStringLiteral("ActionController"); }
    // The first selector has two colons for its two arguments; scripts call it by the part before
    // the first colon. A selector left out of this list must stay unreachable even though the
    // method is invokable.
    QStringList javascriptBridgeExportedSelectors() const override
    {
        return {QStringLiteral("jsHandleClickOfActionIconAtIndex:actionName:"), QStringLiteral("jsCount")};
    }
    QStringList javascriptBridgeExportedKeys() const override { return {QStringLiteral("title")}; }
    QString title() const { return QStringLiteral("Actions"); }
    QString secret() const { return QStringLiteral("hidden"); }

    // Records the arguments as they arrive, so a script call with 2 and 'share' leaves "2:share"
    // in clicks. The returned "ok" shows that a result travels back to the script.
    Q_INVOKABLE QString jsHandleClickOfActionIconAtIndex(int index, const QString& name)
    {
        clicks << QStringLiteral("%1:%2").arg(index).arg(name);
        return QStringLiteral("ok");
    }
    Q_INVOKABLE int jsCount() { return clicks.size(); }
    // Invokable but not listed in the exported selectors. The counter shows from the native side
    // that no script call got through, whatever the script itself reported.
    Q_INVOKABLE void jsNotExported() { ++notExportedCalls; }

    QStringList clicks;
    int notExportedCalls = 0;
};

// No exported name: appears under its class name.
class UnnamedExports : public QObject, public VTLJavascriptBridgeExportingObject
{
    Q_OBJECT
public:
    QStringList javascriptBridgeExportedSelectors() const override { return {QStringLiteral("ping")}; }
    Q_INVOKABLE int ping() { return 7; }
};

// Has the method but does not export it.
class SilentExports : public QObject, public VTLJavascriptBridgeExportingObject
{
    Q_OBJECT
public:
    QString javascriptBridgeExportedName() const override { return QStringLiteral("Silent"); }
    // A call that wrongly landed here would show twice: it would return 1 instead of the 7 of
    // UnnamedExports, and calls would no longer be 0.
    Q_INVOKABLE int ping() { return ++calls; }
    int calls = 0;
};

// The value is that of the script's last expression, which is how a try/catch script below can
// answer with a plain string.
QVariant eval(VTLWebView& view, const QString& script)
{
    return view.mainFrame()->evaluateJavaScript(script);
}

} // namespace

TEST(VTLJavascriptBridge, PageCallsExportedMethodsOnlyAndExportsSurviveReload)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    ActionExports exports;
    // Registered before any page is loaded, so the object has to be put into a window that is
    // created later.
    view.scriptingBridge()->registerObjectExports(&exports);
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body></body></html>")));

    // The second round runs on the page reloaded at the end of the first, which is why clicks
    // holds two equal entries afterwards.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(eval(view, QStringLiteral("ActionController.jsHandleClickOfActionIconAtIndex(2, 'share')")).toString(),
                  QStringLiteral("ok"));
        EXPECT_EQ(eval(view, QStringLiteral("typeof ActionController.jsNotExported")).toString(), QStringLiteral("undefined"));
        EXPECT_EQ(eval(view, QStringLiteral("try { ActionController.jsNotExported(); 'called' } catch (e) { 'refused' }")).toString(),
                  QStringLiteral("refused"));
        // Nothing of the native object leaks: no QObject slots, signals or properties.
        EXPECT_EQ(eval(view, QStringLiteral("[typeof ActionController.deleteLater, typeof ActionController.destroyed,"
                                            " typeof ActionController.objectName, typeof ActionController.secret,"
                                            " Object.getOwnPropertyNames(window).filter(function (n) { return /^__vtl.*Channel/.test(n); }).join('+')].join()")).toString()
                      .toStdString(),
                  "undefined,undefined,undefined,undefined,");
        EXPECT_EQ(eval(view, QStringLiteral("ActionController.title")).toString(), QStringLiteral("Actions"));
        // The test registers nothing under this name, so the view has to supply the object itself,
        // and again after the reload.
        EXPECT_EQ(eval(view, QStringLiteral("typeof VTLWebView.jsWebViewLog")).toString(), QStringLiteral("function"));
        view.reload();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return eval(view, QStringLiteral("typeof ActionController")).toString() == QStringLiteral("object"); }));
    }
    EXPECT_EQ(exports.clicks, (QStringList{QStringLiteral("2:share"), QStringLiteral("2:share")}));
    EXPECT_EQ(exports.notExportedCalls, 0);
}

TEST(VTLJavascriptBridge, RegistrationIsOnceAndWithdrawalClearsTheProperty)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body></body></html>")));
    ActionExports exports;
    // Here the page is already loaded; the script call below must find the object without a
    // reload. The repeated registration must not add a second entry.
    view.scriptingBridge()->registerObjectExports(&exports);
    view.scriptingBridge()->registerObjectExports(&exports);
    EXPECT_EQ(view.scriptingBridge()->registeredObjects().count(&exports), 1);
    EXPECT_EQ(eval(view, QStringLiteral("ActionController.jsCount()")).toInt(), 0);

    view.scriptingBridge()->unregisterObjectExports(&exports);
    // The property must be gone from the page that is already open, not just from the next one
    // loaded.
    EXPECT_EQ(eval(view, QStringLiteral("typeof ActionController")).toString(), QStringLiteral("undefined"));
    // Unknown objects and non-exporting objects are ignored.
    QObject plain;
    view.scriptingBridge()->unregisterObjectExports(&plain);
    view.scriptingBridge()->registerObjectExports(&plain);
    EXPECT_FALSE(view.scriptingBridge()->registeredObjects().contains(&plain));
}

TEST(VTLJavascriptBridge, ObjectWithoutExportedNameUsesItsClassName)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body></body></html>")));
    UnnamedExports exports;
    view.scriptingBridge()->registerObjectExports(&exports);
    EXPECT_EQ(VTLJavascriptBridge::exportedNameForObject(&exports), QStringLiteral("UnnamedExports"));

    EXPECT_EQ(eval(view, QStringLiteral("UnnamedExports.ping()")).toInt(), 7);
}

TEST(VTLJavascriptBridge, FirstObjectWithTheMethodDecidesRespondsButForwardingReachesTheExporter)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    SilentExports silent;
    UnnamedExports exporter;
    // The order matters: SilentExports comes first and has ping without exporting it, so it
    // decides the answer of respondsToSelector, while forwardInvocation passes it over and gets 7
    // from the second object.
    view.scriptingBridge()->registerObjectExports(&silent);
    view.scriptingBridge()->registerObjectExports(&exporter);
    EXPECT_FALSE(view.scriptingBridge()->respondsToSelector(QStringLiteral("ping")));
    QVariant result;
    EXPECT_TRUE(view.scriptingBridge()->forwardInvocation(QStringLiteral("ping"), {}, &result));
    EXPECT_EQ(result.toInt(), 7);
    EXPECT_EQ(silent.calls, 0);
    // No registered object has this method, so nothing is called. The result pointer may be left
    // out.
    EXPECT_FALSE(view.scriptingBridge()->forwardInvocation(QStringLiteral("nothing"), {}));
}

TEST(VTLJavascriptBridge, ScriptNamesAndExclusion)
{
    ActionExports exports;
    EXPECT_EQ(VTLJavascriptBridgeScriptNameForSelector(QStringLiteral("jsHandleClickOfActionIconAtIndex:actionName:")),
              QStringLiteral("jsHandleClickOfActionIconAtIndex"));
    EXPECT_EQ(VTLJavascriptBridgeScriptNameForSelector(QStringLiteral("jsCount")), QStringLiteral("jsCount"));
    EXPECT_FALSE(VTLJavascriptBridge::isSelectorExcludedFromWebScript(&exports, QStringLiteral("jsCount")));
    EXPECT_TRUE(VTLJavascriptBridge::isSelectorExcludedFromWebScript(&exports, QStringLiteral("jsNotExported")));
    EXPECT_FALSE(VTLJavascriptBridge::isKeyExcludedFromWebScript(&exports, QStringLiteral("title")));
    EXPECT_TRUE(VTLJavascriptBridge::isKeyExcludedFromWebScript(&exports, QStringLiteral("secret")));
    QObject plain;
    // An object that exports nothing has all its selectors excluded, even a real slot such as
    // deleteLater that every QObject has.
    EXPECT_TRUE(VTLJavascriptBridge::isSelectorExcludedFromWebScript(&plain, QStringLiteral("deleteLater")));
}

#include "VTLJavascriptBridgeTests.moc"
