// Objects exposed to page scripts as properties of the page's window object.
//
// Only what an object lists is reachable: a page script sees, under the object's exported name,
// a plain script object with one function per exported selector and one read-only property per
// exported key. The native object itself is never handed to the page (the engine would expose
// every slot, signal and property of a QObject, deleteLater included); calls go through one
// private channel that checks the white list again before invoking.
//
// Selectors are written in their "name:with:" form; the script name is the part before the first
// ":" and the number of ":" is the number of arguments. An exported object is a QObject that
// implements VTLJavascriptBridgeExportingObject; its exported selectors name Q_INVOKABLE methods
// (or public slots) of that script name.
#pragma once

#include "web/VTLWebResourceScript.h"

#include <QJsonArray>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QWebFrame;
class VTLWebView;

class VTLJavascriptBridgeExportingObject
{
public:
    virtual ~VTLJavascriptBridgeExportingObject() = default;
    // Property name on the window object; empty: the class name.
    virtual QString javascriptBridgeExportedName() const { return {}; }
    // Keys (QObject properties) a script may read.
    virtual QStringList javascriptBridgeExportedKeys() const { return {}; }
    // Methods a script may call, e.g. "jsWebViewLog:".
    virtual QStringList javascriptBridgeExportedSelectors() const { return {}; }
};

// Script name of a selector: the part before the first ":".
QString VTLJavascriptBridgeScriptNameForSelector(const QString& selector);

class VTLJavascriptBridgeChannel;

class VTLJavascriptBridge : public QObject
{
    Q_OBJECT
public:
    explicit VTLJavascriptBridge(VTLWebView* webView);
    ~VTLJavascriptBridge() override;

    VTLWebView* webView() const;

    // Exposes `object` (a QObject implementing VTLJavascriptBridgeExportingObject; others are
    // ignored) to the page, now and after every reload; twice does nothing. Held weakly.
    void registerObjectExports(QObject* object);
    // Withdraws it (clears the window property); unknown objects are ignored.
    void unregisterObjectExports(QObject* object);
    QList<QObject*> registeredObjects() const;

    // Exported name of an object: its own answer, else its class name.
    static QString exportedNameForObject(const QObject* object);
    // Whether a script may call `selector` / read `key` of `object`.
    static bool isSelectorExcludedFromWebScript(const QObject* object, const QString& selector);
    static bool isKeyExcludedFromWebScript(const QObject* object, const QString& key);

    // Messages sent to the bridge reach the first registered object that exports them:
    // respondsToSelector answers for the first object that has the method (whether it exports
    // it); forwardInvocation invokes the first object that has and exports it.
    bool respondsToSelector(const QString& selector) const;
    bool forwardInvocation(const QString& selector, const QVariantList& args, QVariant* result = nullptr);

    // Invokes `selector` on `object` with `args` converted to the method's parameter types.
    static bool invokeSelector(QObject* object, const QString& selector, const QVariantList& args,
                               QVariant* result = nullptr);
    static bool objectHasSelector(const QObject* object, const QString& selector);

private:
    friend class VTLJavascriptBridgeChannel;
    void compact();
    VTLWebResourceFunctionCall installCall(QWebFrame* frame);
    QJsonArray installCommand(QObject* object) const;
    static QString commandText(const QJsonArray& commands);
    void withdrawName(const QString& name);
    void sendCommand(const QJsonArray& command);
    QVariant scriptInvoke(const QString& name, const QString& selector, const QVariantList& args);
    QVariant scriptValueForKey(const QString& name, const QString& key);

    QPointer<QObject> m_webView;
    QList<QPointer<QObject>> m_objects;
    VTLJavascriptBridgeChannel* m_channel = nullptr;
};

// What a web view exposes about itself under "VTLWebView": report rendering, write a log line.
class VTLWebViewJavascriptExports : public QObject, public VTLJavascriptBridgeExportingObject
{
    Q_OBJECT
public:
    explicit VTLWebViewJavascriptExports(QObject* parent = nullptr) : QObject(parent) {}

    VTLWebView* wrappedWebView() const;
    void setWrappedWebView(VTLWebView* webView);

    QString javascriptBridgeExportedName() const override { return QStringLiteral("VTLWebView"); }
    // Subclasses append their own selectors to this list.
    QStringList javascriptBridgeExportedSelectors() const override;

    // Runs the web view's content-rendered block; removes it when the block answers true.
    Q_INVOKABLE void jsWebViewRequestsExecutionOfContentRenderedBlock();
    // One line on the log: "<web view>: <message>".
    Q_INVOKABLE void jsWebViewLog(const QString& message);

private:
    QPointer<QObject> m_wrappedWebView;
};
