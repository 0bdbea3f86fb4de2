/*
 * Lets page scripts call listed methods and read listed properties of registered QObjects through
 * one channel object. Each new main frame window gets the bridge script together with install
 * commands for the registered objects; later registrations and withdrawals leave a command on the
 * channel and have the script sync. Calls come back through the channel with an exported name, and
 * the bridge looks up the object, checks its lists and invokes through the meta-object system.
 * Objects are held weakly, so every walk over them allows for null entries. The last part is the
 * object a web view exports about itself.
 */
#include "web/VTLJavascriptBridge.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebResourceScript.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QWebFrame>
#include <QWebPage>

// The one native object a page's bridge script talks to. It is captured by the bridge script
// and removed from the window before page scripts run; it checks every call against the
// white lists again.
class VTLJavascriptBridgeChannel : public QObject
{
    Q_OBJECT
public:
    // The bridge is also the parent: it deletes the channel, so the plain back pointer needs no
    // null check.
    explicit VTLJavascriptBridgeChannel(VTLJavascriptBridge* bridge) : QObject(bridge), m_bridge(bridge) {}
    Q_INVOKABLE QVariant invoke(const QString& name, const QString& function, const QVariantList& args)
    {
        return m_bridge->scriptInvoke(name, function, args);
    }
    Q_INVOKABLE QVariant valueForKey(const QString& name, const QString& key)
    {
        return m_bridge->scriptValueForKey(name, key);
    }
    // The install / withdraw commands C++ left for the bridge script, handed out once.
    Q_INVOKABLE QString takeCommands() { return std::exchange(commands, QString()); }
    // Compact JSON holding an array of commands, ["install", name, functions, keys] or
    // ["withdraw", name]; empty when nothing is pending.
    QString commands;

private:
    VTLJavascriptBridge* m_bridge;
};

QString VTLJavascriptBridgeScriptNameForSelector(const QString& selector)
{
    // "jsWebViewLog:" gives "jsWebViewLog"; a selector without ":" takes no arguments and is its
    // own script name.
    const int colon = selector.indexOf(QLatin1Char(':'));
    return colon < 0 ? selector : selector.left(colon);
}

// A cross-cast, as the interface does not derive from QObject; null for a null object or one that
// does not implement it.
static const VTLJavascriptBridgeExportingObject* exporting(const QObject* object)
{
    return dynamic_cast<const VTLJavascriptBridgeExportingObject*>(object);
}

// Names that can be window properties and script function names without escaping surprises.
static bool isPlainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    return re.match(name).hasMatch();
}

VTLJavascriptBridge::VTLJavascriptBridge(VTLWebView* webView)
    : QObject(webView), m_webView(webView)
{
    if (!webView)
        return;
    // Set up in every new window of the main frame with the frame's runtime, in one evaluation.
    QWebFrame* frame = webView->page()->mainFrame();
    // The first function builds the call for a new window, the second gets its answer. Commands
    // are cleared whatever the answer, so a script that failed to take them leaves nothing for a
    // later sync to run.
    VTLWebScriptRuntime::forFrame(frame)->setCompanionScript(
        this, [this, frame] { return installCall(frame); },
        [this, frame](const QVariant& answer) {
            if (m_channel)
                m_channel->commands.clear();
            if (!answer.toBool())
                VTLLog(QStringLiteral("bridge installation failed in %@"),
                       VTLWebLogEscaped(frame->url().toDisplayString(QUrl::RemoveUserInfo)));
        });
}

VTLJavascriptBridge::~VTLJavascriptBridge() = default;

VTLWebView* VTLJavascriptBridge::webView() const
{
    // The cast holds because the constructor, which takes a VTLWebView, is the one place that sets
    // the pointer; null once the view is gone.
    return static_cast<VTLWebView*>(m_webView.data());
}

VTLWebResourceFunctionCall VTLJavascriptBridge::installCall(QWebFrame* frame)
{
    // One channel for the bridge's life: a window the engine keeps for the next document (the
    // first document after the initial blank one) keeps the bridge script it has, and its channel.
    if (!m_channel)
        m_channel = new VTLJavascriptBridgeChannel(this);
    // An unguessable name: no page can have prepared a trap for it.
    const QString name = VTLWebUnguessableName(QStringLiteral("__vtlBridgeChannel"));
    // Added with the default ownership, so the script engine does not delete the channel when the
    // window goes away.
    frame->addToJavaScriptWindowObject(name, m_channel);
    // The registered objects go in with the bridge, in the same call: the script syncs once it is
    // set up (a window that kept its bridge syncs that one).
    compact();
    // The whole list is rebuilt for each window, which is how objects registered before any page
    // loaded get in. Objects with an empty command are left out.
    QJsonArray commands;
    for (const QPointer<QObject>& object : std::as_const(m_objects)) {
        const QJsonArray command = installCommand(object);
        if (!command.isEmpty())
            commands.append(command);
    }
    m_channel->commands = commandText(commands);
    // The comma expression yields true once sync() has returned, whatever sync() itself returns;
    // the answer function set in the constructor tests for that.
    return {QStringLiteral("vtl-bridge.js"), name, QString(), QStringLiteral("__vtlBridge"),
            QStringLiteral("(window.__vtlBridge.sync(),true)")};
}

void VTLJavascriptBridge::compact()
{
    // Backwards, so that removing an entry does not shift those still to be visited.
    for (int i = m_objects.size() - 1; i >= 0; --i)
        if (m_objects.at(i).isNull())
            m_objects.removeAt(i);
}

QList<QObject*> VTLJavascriptBridge::registeredObjects() const
{
    QList<QObject*> list;
    for (const QPointer<QObject>& object : m_objects)
        if (object)
            list << object.data();
    return list;
}

QString VTLJavascriptBridge::exportedNameForObject(const QObject* object)
{
    if (!object)
        return {};
    if (const auto* e = exporting(object)) {
        const QString name = e->javascriptBridgeExportedName();
        if (!name.isEmpty())
            return name;
    }
    // A class in a namespace gives a name with "::", which installCommand then refuses as no plain
    // identifier.
    return QString::fromLatin1(object->metaObject()->className());
}

bool VTLJavascriptBridge::isSelectorExcludedFromWebScript(const QObject* object, const QString& selector)
{
    const auto* e = exporting(object);
    // The whole selector is compared, colons included: with "jsWebViewLog:" listed, "jsWebViewLog"
    // is still excluded. An object without the interface exports nothing.
    return !e || !e->javascriptBridgeExportedSelectors().contains(selector);
}

bool VTLJavascriptBridge::isKeyExcludedFromWebScript(const QObject* object, const QString& key)
{
    const auto* e = exporting(object);
    return !e || !e->javascriptBridgeExportedKeys().contains(key);
}

// For a plain VTLWebViewJavascriptExports this gives
// ["install","VTLWebView",["jsWebViewRequestsExecutionOfContentRenderedBlock","jsWebViewLog"],[]].
// An empty array means there is nothing to install, and callers skip it.
QJsonArray VTLJavascriptBridge::installCommand(QObject* object) const
{
    const auto* e = exporting(object);
    if (!e || !m_webView)
        return {};
    const QString name = exportedNameForObject(object);
    if (!isPlainIdentifier(name)) {
        VTLLog(QStringLiteral("not exported, unusable name: %@"), VTLWebLogEscaped(name, 100));
        return {};
    }
    QStringList functions;
    for (const QString& selector : e->javascriptBridgeExportedSelectors()) {
        const QString scriptName = VTLJavascriptBridgeScriptNameForSelector(selector);
        if (isPlainIdentifier(scriptName))
            functions << scriptName;
    }
    QStringList keys;
    for (const QString& key : e->javascriptBridgeExportedKeys())
        if (isPlainIdentifier(key))
            keys << key;
    return QJsonArray{QStringLiteral("install"), name, QJsonArray::fromStringList(functions), QJsonArray::fromStringList(keys)};
}

QString VTLJavascriptBridge::commandText(const QJsonArray& commands)
{
    return commands.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(commands).toJson(QJsonDocument::Compact));
}

void VTLJavascriptBridge::sendCommand(const QJsonArray& command)
{
    // Without a channel no window has been set up yet; installCall will send the registered
    // objects then.
    if (!m_channel || !m_webView || command.isEmpty())
        return;
    // The text must be in place before the evaluation, which runs synchronously. A window without
    // the bridge does nothing, and the command is dropped afterwards; an object being installed is
    // still in m_objects for the next window.
    m_channel->commands = commandText(QJsonArray{command});
    webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.__vtlBridge&&window.__vtlBridge.sync()"));
    if (m_channel)
        m_channel->commands.clear();
}

void VTLJavascriptBridge::withdrawName(const QString& name)
{
    if (!m_webView || !isPlainIdentifier(name))
        return;
    sendCommand(QJsonArray{QStringLiteral("withdraw"), name});
}

void VTLJavascriptBridge::registerObjectExports(QObject* object)
{
    compact();
    if (!object || m_objects.contains(object) || !exporting(object))
        return;
    // Appended before sending, so the object can already be found if a script calls it as soon as
    // it is installed.
    m_objects.append(object);
    sendCommand(installCommand(object));
}

void VTLJavascriptBridge::unregisterObjectExports(QObject* object)
{
    compact();
    const int index = m_objects.indexOf(object);
    if (!object || index < 0)
        return;
    // Removed first: from here on calls by this name no longer find the object, even if the page
    // kept a reference to its script object.
    m_objects.removeAt(index);
    withdrawName(exportedNameForObject(object));
}

bool VTLJavascriptBridge::objectHasSelector(const QObject* object, const QString& selector)
{
    if (!object)
        return false;
    const QByteArray name = VTLJavascriptBridgeScriptNameForSelector(selector).toUtf8();
    const int argc = selector.count(QLatin1Char(':'));
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        // The argument count must match exactly: "jsWebViewLog:" needs a method of that name with
        // one parameter. Inherited methods count too, so having a selector says nothing about
        // exporting it.
        if (m.methodType() != QMetaMethod::Signal && m.access() == QMetaMethod::Public && m.name() == name
            && m.parameterCount() == argc)
            return true;
    }
    return false;
}

// Does not look at the white list; forwardInvocation checks it beforehand and scriptInvoke passes
// selectors taken from it. On false, `result` is left untouched.
bool VTLJavascriptBridge::invokeSelector(QObject* object, const QString& selector, const QVariantList& args,
                                         QVariant* result)
{
    if (!object)
        return false;
    const QByteArray name = VTLJavascriptBridgeScriptNameForSelector(selector).toUtf8();
    const int argc = selector.count(QLatin1Char(':'));
    // QMetaMethod::invoke takes at most ten arguments, which is also the size of the array below.
    if (argc > 10)
        return false;
    const QMetaObject* meta = object->metaObject();
    // From the end, since a class's own methods come after the inherited ones in the meta-object:
    // the most derived declaration wins. There is no second try with another overload if a
    // conversion fails.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal || m.access() != QMetaMethod::Public || m.name() != name
            || m.parameterCount() != argc)
            continue;
        // Missing script arguments are undefined; extra ones are ignored.
        QVariantList converted;
        for (int p = 0; p < argc; ++p) {
            QVariant value = args.value(p);
            const int type = m.parameterType(p);
            if (type != QMetaType::QVariant && value.userType() != type) {
                // For a QString parameter a missing argument becomes an empty string and the
                // number 5 becomes "5"; a value that cannot be converted fails the whole call.
                if (!value.isValid())
                    value = QVariant(type, nullptr);
                else if (!value.convert(type))
                    return false;
            }
            converted << value;
        }
        // These hold bare pointers into `converted`, which must not change or go away before the
        // invoke. A QVariant parameter gets the address of the variant itself, other types that of
        // the value inside. Unused entries stay empty and end the argument list.
        QGenericArgument a[10];
        for (int p = 0; p < argc; ++p) {
            const int type = m.parameterType(p);
            a[p] = type == QMetaType::QVariant ? QGenericArgument("QVariant", &converted[p])
                                                : QGenericArgument(converted[p].typeName(), converted[p].constData());
        }
        QVariant ret;
        QGenericReturnArgument r;
        if (m.returnType() != QMetaType::Void) {
            if (m.returnType() == QMetaType::QVariant)
                r = QGenericReturnArgument("QVariant", &ret);
            else {
                // The method writes its result into this storage, so a value of the return type
                // must exist beforehand. A void method leaves `ret` invalid.
                ret = QVariant(m.returnType(), nullptr);
                r = QGenericReturnArgument(ret.typeName(), ret.data());
            }
        }
        // Direct, so the method has finished and the return value is filled in before the local
        // storage goes away.
        const bool ok = m.invoke(object, Qt::DirectConnection, r, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                 a[8], a[9]);
        if (ok && result)
            *result = ret;
        return ok;
    }
    return false;
}

bool VTLJavascriptBridge::respondsToSelector(const QString& selector) const
{
    for (const QPointer<QObject>& object : m_objects) {
        if (!object || !objectHasSelector(object, selector))
            continue;
        const auto* e = exporting(object);
        if (!e)
            continue;
        // The first object that has the method decides, even with "no": a later object that
        // exports the same selector is not asked, whereas forwardInvocation would pass on to it.
        return e->javascriptBridgeExportedSelectors().contains(selector);
    }
    return false;
}

bool VTLJavascriptBridge::forwardInvocation(const QString& selector, const QVariantList& args, QVariant* result)
{
    // A copy, because the invoked method may register or unregister objects and so change
    // m_objects during the loop.
    const QList<QPointer<QObject>> objects = m_objects;
    for (const QPointer<QObject>& object : objects) {
        if (!object || !objectHasSelector(object, selector) || isSelectorExcludedFromWebScript(object, selector))
            continue;
        return invokeSelector(object, selector, args, result);
    }
    return false;
}

// `function` is a script name without colons, so the selector, and with it the argument count,
// comes from the object's own list. If "find:" and "find:in:" were both listed, the earlier one
// would take every call to "find". Failed and refused calls are logged and return an invalid
// variant.
QVariant VTLJavascriptBridge::scriptInvoke(const QString& name, const QString& function, const QVariantList& args)
{
    const QList<QPointer<QObject>> objects = m_objects;
    for (const QPointer<QObject>& object : objects) {
        if (!object || exportedNameForObject(object) != name)
            continue;
        for (const QString& selector : exporting(object)->javascriptBridgeExportedSelectors()) {
            if (VTLJavascriptBridgeScriptNameForSelector(selector) != function)
                continue;
            QVariant result;
            if (!invokeSelector(object, selector, args, &result))
                VTLLog(QStringLiteral("script call failed: %@ %@"), VTLWebLogEscaped(name, 100), VTLWebLogEscaped(selector, 100));
            return result;
        }
        // The first object of that name settles the call; others under the same name are not
        // tried.
        VTLLog(QStringLiteral("script call refused: %@ %@"), VTLWebLogEscaped(name, 100), VTLWebLogEscaped(function, 100));
        return {};
    }
    return {};
}

QVariant VTLJavascriptBridge::scriptValueForKey(const QString& name, const QString& key)
{
    for (const QPointer<QObject>& object : std::as_const(m_objects)) {
        if (!object || exportedNameForObject(object) != name)
            continue;
        // The page supplies the key, so it is checked here on each read before it reaches
        // property(), which would answer for any property of the object.
        if (isKeyExcludedFromWebScript(object, key))
            return {};
        return object->property(key.toUtf8().constData());
    }
    return {};
}

// ---- web view exports -----------------------------------------------------------------------

VTLWebView* VTLWebViewJavascriptExports::wrappedWebView() const
{
    return static_cast<VTLWebView*>(m_wrappedWebView.data());
}

void VTLWebViewJavascriptExports::setWrappedWebView(VTLWebView* webView)
{
    m_wrappedWebView = webView;
}

QStringList VTLWebViewJavascriptExports::javascriptBridgeExportedSelectors() const
{
    // The number of colons must equal the parameter count of the invokable method, none and one
    // here, or invokeSelector will not find it.
    return {QStringLiteral("jsWebViewRequestsExecutionOfContentRenderedBlock"), QStringLiteral("jsWebViewLog:")};
}

void VTLWebViewJavascriptExports::jsWebViewRequestsExecutionOfContentRenderedBlock()
{
    VTLWebView* view = wrappedWebView();
    if (!view)
        return;
    const VTLWebView::WebViewBlock block = view->contentRenderedBlock();
    // The block may let go of the view; it must then be deleted later, not at once.
    QPointer<VTLWebView> guard(view);
    // The guard is tested after the block has run, as the view may be gone by then. A block
    // answering false stays set and runs again on the next request.
    if (block && block(view) && guard)
        guard->setContentRenderedBlock(nullptr);
}

void VTLWebViewJavascriptExports::jsWebViewLog(const QString& message)
{
    // One whole line on the system log, not a log call: the page's message is not an error.
    const VTLWebView* webView = wrappedWebView();
    const QVariant view = webView ? QVariant(QStringLiteral("<VTLWebView: 0x%1>").arg(quintptr(webView), 0, 16)) : QVariant();
    VTLSystemLog(VTLStringWithFormat(QStringLiteral("%@: %@"), {view, message}));
}

#include "VTLJavascriptBridge.moc"
