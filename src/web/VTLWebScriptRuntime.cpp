#include "web/VTLWebScriptRuntime.h"

#include "foundation/VTLLog.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames_p.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebHandleRecord_p.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebResourceScript.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QWebElement>
#include <QScopeGuard>
#include <QWebFrame>
#include <algorithm>
#include <cmath>

// The signals the runtime of one window hears. Each window's runtime connects to the object made
// for its injection (handed out once, `takeSignals`); the object of a window the frame has left
// is deleted, which drops its connections and with them what they hold of that window (its
// runtime, its handles and so its document).
class VTLWebScriptRuntimeSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool taken = false;
    int windowCount() const { return receivers(SIGNAL(requested(double, QString))); }

Q_SIGNALS:
    // Runs the live runtime's entry point with the request: no script is compiled or evaluated
    // per call, and the request needs no crossing of its own. Only the runtime of generation
    // `live` acts (a window the engine keeps for a frame's next document may still hear it).
    // The runtime connects a function of its own that no page script reaches.
    void requested(double live, const QString& request);
};

// The native end of the runtime's request channel. The runtime script captures it and deletes
// the window property before any page script runs. A request is handed out once (with the
// signal, or taken here by the runtime's public entry point when the signal reached no runtime)
// and only one answer is taken per request, so whatever reaches the runtime's entry point out
// of turn (a page calling it, a nested call) neither sees a request nor answers one.
class VTLWebScriptRuntimeChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Only the runtime of the frame's current window (its generation) gets the request.
    Q_INVOKABLE QString take(double generation)
    {
        if (generation != double(live) || handedBySignal)
            return {};
        awaiting = !request.isEmpty();
        return std::exchange(request, QString());
    }
    Q_INVOKABLE void put(const QString& text)
    {
        if (std::exchange(awaiting, false))
            answer = text;
    }
    // Elements crossing between the runtime and the engine's C++ element API.
    // A connection the content policy stopped in the page (trusted events only). Logged, escaped,
    // at most kMaximumRefusalLines times per runtime so that a looping page cannot flood the log.
    Q_INVOKABLE void policyRefused(const QString& directive, const QString& uri)
    {
        static constexpr int kMaximumRefusalLines = 50;
        if (++refusals <= kMaximumRefusalLines)
            VTLLog(QStringLiteral("content policy refused %@ %@"), VTLWebLogEscaped(directive, 60), VTLWebLogEscaped(uri, 300));
    }
    int refusals = 0;
    Q_INVOKABLE void putElement(const QWebElement& element) { elements.append(element); }
    Q_INVOKABLE int elementCount() const { return int(elements.size()); }
    Q_INVOKABLE QWebElement elementAt(int index) const { return elements.value(index); }
    QString request;
    QString answer;
    bool awaiting = false;
    // The request went with the signal: nothing takes it here meanwhile.
    bool handedBySignal = false;
    quint64 live = 0;
    QList<QWebElement> elements;
    // The document whose window holds the live runtime (its root element).
    QWebElement liveDocument;
    // The signals object made for the injection in progress, handed to its script once.
    Q_INVOKABLE QObject* takeSignals()
    {
        VTLWebScriptRuntimeSignals* taken = std::exchange(pendingSignals, nullptr).data();
        if (taken)
            taken->taken = true;
        return taken;
    }
    QPointer<VTLWebScriptRuntimeSignals> pendingSignals;
};

VTLWebHandleRecord::~VTLWebHandleRecord()
{
    if (runtime)
        runtime->releaseLater(id, generation);
}

// ---- batch ----------------------------------------------------------------------------------

QVariant VTLWebScriptBatch::add(VTLWebScriptStep step)
{
    m_steps.append(std::move(step));
    return QVariant::fromValue(VTLWebScriptRef{int(m_steps.size() - 1)});
}

QVariant VTLWebScriptBatch::call(const QVariant& target, const QString& method, const QVariantList& args)
{
    return add({VTLWebScriptStep::Call, target, method, args});
}

QVariant VTLWebScriptBatch::get(const QVariant& target, const QString& property)
{
    return add({VTLWebScriptStep::Get, target, property, {}});
}

QVariant VTLWebScriptBatch::set(const QVariant& target, const QString& property, const QVariant& value)
{
    return add({VTLWebScriptStep::Set, target, property, {value}});
}

QVariant VTLWebScriptBatch::op(const QString& operation, const QVariantList& args)
{
    return add({VTLWebScriptStep::Op, {}, operation, args});
}

// ---- runtime --------------------------------------------------------------------------------

QString VTLWebScriptRuntime::scriptSource()
{
    return VTLWebResourceScript(QStringLiteral("vtl-runtime.js"));
}

VTLWebScriptRuntime* VTLWebScriptRuntime::forFrame(QWebFrame* frame)
{
    if (!frame)
        return nullptr;
    if (auto* existing = frame->findChild<VTLWebScriptRuntime*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new VTLWebScriptRuntime(frame);
}

struct VTLWebScriptRuntime::ElementsById
{
    QHash<QString, QWebElement> elements;
};

VTLWebScriptRuntime::VTLWebScriptRuntime(QWebFrame* frame)
    : QObject(frame), m_frame(frame), m_elementsById(std::make_shared<ElementsById>())
{
    static const int refType = qRegisterMetaType<VTLWebScriptRef>();
    static const int objectType = qRegisterMetaType<VTLDOMObject>();
    Q_UNUSED(refType) Q_UNUSED(objectType)
    // A new document: older handles are stale; the new window gets the runtime before any of the
    // page's own scripts run.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [this] {
        ++m_generation;
        m_document.reset();
        m_knownElements.clear();
        m_handles.clear();
        m_pendingReleases.clear();
        m_pendingElements.clear();
        m_pendingElementIndex.clear();
        m_pendingAppends.clear();
        m_livePlacements.clear();
        m_elementsById->elements.clear();
        inject();
    });
    inject();
}

void VTLWebScriptRuntime::inject()
{
    if (scriptSource().isEmpty())
        return;
    // One channel for the runtime's life: injection can nest inside a call (evaluating a script
    // is what creates a new document's window), and the call in progress must keep its channel.
    if (!m_channel)
        m_channel = new VTLWebScriptRuntimeChannel(this);
    // An unguessable name: no page can have prepared a trap for it.
    const QString name = VTLWebUnguessableName(QStringLiteral("__vtlRuntimeChannel"));
    QPointer<VTLWebScriptRuntimeSignals> windowSignals = new VTLWebScriptRuntimeSignals(this);
    m_channel->pendingSignals = windowSignals;
    m_frame->addToJavaScriptWindowObject(name, m_channel);
    QList<VTLWebResourceFunctionCall> calls;
    const bool withCompanion = m_companionOwner && m_companionPrepare;
    if (withCompanion)
        calls << m_companionPrepare();
    // Answers the generation of the runtime the window holds (an earlier one when the engine kept
    // the window for the new document).
    calls << VTLWebResourceFunctionCall{QStringLiteral("vtl-runtime.js"), name, QStringLiteral(",%1").arg(m_generation),
                                        QStringLiteral("__vtlRT"), QStringLiteral("window.__vtlRT.gen")};
    const QVariantList answers = VTLWebCallResourceFunctions(m_frame, calls);
    if (withCompanion && m_companionOwner && m_companionDone)
        m_companionDone(answers.first());
    const quint64 live = answers.last().toULongLong();
    if (m_channel)
        m_channel->pendingSignals = nullptr;
    if (!live)
        VTLLog(QStringLiteral("runtime injection failed in %@"),
               VTLWebLogEscaped(m_frame->url().toDisplayString(QUrl::RemoveUserInfo)));
    m_channel->live = live;
    m_channel->liveDocument = QWebElement();
    // A runtime that took its signals is the window's: the signals of the window before go, and
    // with them its runtime. A window that had one already (or a nested injection that installed
    // it) keeps hearing the signals it took.
    if (windowSignals && windowSignals->taken) {
        if (m_signals)
            m_signals->deleteLater();
        m_signals = windowSignals;
    } else {
        delete windowSignals;
    }
}

void VTLWebScriptRuntime::setCompanionScript(QObject* owner, std::function<VTLWebResourceFunctionCall()> prepare,
                                             std::function<void(const QVariant&)> done)
{
    m_companionOwner = owner;
    m_companionPrepare = std::move(prepare);
    m_companionDone = std::move(done);
}

void VTLWebScriptRuntime::releaseLater(qint64 id, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_handles.remove(id);
    m_pendingReleases.append(id);
}

bool VTLWebScriptRuntime::answersInCurrentDocument() const
{
    return m_frame && m_channel && m_channel->live && !m_channel->liveDocument.isNull()
        && m_channel->liveDocument == m_frame->documentElement();
}

int VTLWebScriptRuntime::connectedWindowCount() const
{
    int count = 0;
    for (const auto* windowSignals : findChildren<VTLWebScriptRuntimeSignals*>(QString(), Qt::FindDirectChildrenOnly))
        count += windowSignals->windowCount();
    return count;
}

int VTLWebScriptRuntime::liveHandleCount() const
{
    int count = 0;
    for (const auto& weak : m_handles)
        count += weak.expired() ? 0 : 1;
    return count;
}

namespace {

// JSON text straight into the request: the batches that build a page carry tens of kilobytes,
// which a QJsonDocument would take as values, write as UTF-8 and have decoded again.
void appendJSONString(QString& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    const QChar* begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* run = begin;
    for (const QChar* c = begin; c != end; ++c) {
        const char16_t u = c->unicode();
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        out.append(run, int(c - run));
        run = c + 1;
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            out += QLatin1String("\\u00");
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 15]);
        }
    }
    out.append(run, int(end - run));
    out += QLatin1Char('"');
}

void appendJSONNumber(QString& out, double d)
{
    // JSON has no infinities and no NaN.
    if (std::isfinite(d))
        out += QString::number(d, 'g', QLocale::FloatingPointShortest);
    else
        out += QLatin1String("null");
}

void appendHandle(QString& out, const char* key, qint64 id)
{
    out += QLatin1String("{\"");
    out += QLatin1String(key);
    out += QLatin1String("\":");
    out += QString::number(id);
    out += QLatin1Char('}');
}

} // namespace

void VTLWebScriptRuntime::appendRequestValue(QString& out, const QVariant& value) const
{
    const int type = value.userType();
    if (type == qMetaTypeId<VTLDOMObject>()) {
        const VTLDOMObject object = value.value<VTLDOMObject>();
        // A handle of another frame or an older document is null here.
        if (object.isNull() || object.runtime() != this)
            out += QLatin1String("null");
        else
            appendHandle(out, "$h", object.handle());
        return;
    }
    if (type == qMetaTypeId<VTLWebScriptRef>()) {
        appendHandle(out, "$r", value.value<VTLWebScriptRef>().index);
        return;
    }
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += QLatin1String("null");
        return;
    case QMetaType::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        appendJSONNumber(out, double(value.toLongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        appendJSONNumber(out, value.toDouble());
        return;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        out += QLatin1Char('[');
        const QVariantList list = value.toList();
        for (int i = 0; i < list.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            appendRequestValue(out, list.at(i));
        }
        out += QLatin1Char(']');
        return;
    }
    case QMetaType::QVariantMap: {
        out += QLatin1Char('{');
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin())
                out += QLatin1Char(',');
            appendJSONString(out, it.key());
            out += QLatin1Char(':');
            appendRequestValue(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    default:
        if (value.canConvert<QString>())
            appendJSONString(out, value.toString());
        else
            out += QLatin1String("null");
    }
}

QVariant VTLWebScriptRuntime::evaluate(const QList<VTLWebScriptStep>& steps, bool* ok, bool readsOnly)
{
    *ok = false;
    VTLWebNotePageCall();
    // Any call may change the page, except one that only reads it and makes no element first.
    if (!readsOnly || !m_pendingElements.isEmpty() || !m_pendingAppends.isEmpty())
        VTLWebNotePageChange();
    if (!m_frame || !m_channel)
        return {};
    // Each request carries a token of its own; an answer without it is not the runtime's.
    const QString token = QString::number(QRandomGenerator::global()->generate64(), 16);
    // {"tok": token, "mk": [[id, document, tag name, [[name, value], ...]], ...],
    //  "ap": [[parent id, child id], ...], "rel": [id, ...], "steps": [[kind, target, name, [args]], ...]}
    QString request;
    request.reserve(256);
    request += QLatin1String("{\"tok\":\"");
    request += token;
    request += QLatin1String("\",\"mk\":[");
    // Taken now: a call nested in this one does not make them twice.
    const QList<PendingElement> elements = std::exchange(m_pendingElements, {});
    m_pendingElementIndex.clear();
    for (int i = 0; i < elements.size(); ++i) {
        const PendingElement& pending = elements.at(i);
        request += i ? QLatin1String(",[") : QLatin1String("[");
        request += QString::number(pending.id);
        request += QLatin1Char(',');
        appendHandle(request, "$h", pending.document);
        request += QLatin1Char(',');
        appendJSONString(request, pending.tagName);
        request += QLatin1String(",[");
        for (int a = 0; a < pending.attributes.size(); ++a) {
            request += a ? QLatin1String(",[") : QLatin1String("[");
            appendJSONString(request, pending.attributes.at(a).first);
            request += QLatin1Char(',');
            appendRequestValue(request, pending.attributes.at(a).second);
            request += QLatin1Char(']');
        }
        request += QLatin1String("]]");
    }
    request += QLatin1String("],\"ap\":[");
    const QList<QPair<qint64, qint64>> appends = std::exchange(m_pendingAppends, {});
    for (int i = 0; i < appends.size(); ++i) {
        request += i ? QLatin1String(",[") : QLatin1String("[");
        request += QString::number(appends.at(i).first);
        request += QLatin1Char(',');
        request += QString::number(appends.at(i).second);
        request += QLatin1Char(']');
    }
    request += QLatin1String("],\"rel\":[");
    for (int i = 0; i < m_pendingReleases.size(); ++i) {
        if (i)
            request += QLatin1Char(',');
        request += QString::number(m_pendingReleases.at(i));
    }
    request += QLatin1String("],\"steps\":[");
    static const char* const kinds[] = {"[\"c\",", "[\"g\",", "[\"s\",", "[\"o\","};
    for (int i = 0; i < steps.size(); ++i) {
        const VTLWebScriptStep& step = steps.at(i);
        if (i)
            request += QLatin1Char(',');
        request += QLatin1String(kinds[step.kind]);
        appendRequestValue(request, step.target);
        request += QLatin1Char(',');
        appendJSONString(request, step.name);
        request += QLatin1String(",[");
        for (int a = 0; a < step.args.size(); ++a) {
            if (a)
                request += QLatin1Char(',');
            appendRequestValue(request, step.args.at(a));
        }
        request += QLatin1String("]]");
    }
    request += QLatin1String("]}");
    // The runtime is never injected again into a document whose scripts have run (they could
    // have prepared its built-ins); a document without it answers nothing.
    static const QString call = QStringLiteral("window.__vtlRT&&window.__vtlRT.x()");
    QPointer<VTLWebScriptRuntimeChannel> channel = m_channel;
    // A call can nest inside another (a page handler the outer call set off calls C++, which
    // reads the page): the outer call's state comes back afterwards.
    const QString outerRequest = channel->request;
    const QString outerAnswer = channel->answer;
    const bool outerAwaiting = channel->awaiting;
    const bool outerHanded = channel->handedBySignal;
    auto restoreOuter = qScopeGuard([&] {
        if (channel) {
            channel->request = outerRequest;
            channel->answer = outerAnswer;
            channel->awaiting = outerAwaiting;
            channel->handedBySignal = outerHanded;
        }
    });
    channel->request = request;
    channel->answer = QString();
    channel->awaiting = false;
    channel->handedBySignal = false;
    // The signal reaches the runtime of the window it was injected into; a new document whose
    // window the engine has not made yet is reached by evaluating, which makes the window (and
    // injects the runtime) first.
    if (channel->live && channel->liveDocument == m_frame->documentElement() && !channel->liveDocument.isNull() && m_signals) {
        channel->handedBySignal = true;
        channel->awaiting = true;
        Q_EMIT m_signals->requested(double(channel->live), request);
        // A runtime that heard it always answers; one of another generation leaves it to the
        // evaluation below.
        if (channel) {
            channel->handedBySignal = false;
            channel->awaiting = false;
        }
    }
    if (channel && channel->answer.isNull() && !channel->request.isEmpty()) {
        m_frame->evaluateJavaScript(call);
        // The window that answered is the current document's: later calls can signal it.
        if (channel && !channel->answer.isNull())
            channel->liveDocument = m_frame->documentElement();
    }
    if (!channel) {
        VTLLog(QStringLiteral("runtime channel gone"));
        return {};
    }
    const QString answerText = channel->answer;
    if (answerText.isNull()) {
        VTLLog(QStringLiteral("runtime call failed: %@"), VTLWebLogEscaped(request, 200));
        return {};
    }
    m_pendingReleases.clear();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(answerText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()
        || json.object().value(QStringLiteral("tok")).toString() != token) {
        VTLLog(QStringLiteral("refused a runtime answer that is not the runtime's: %@"), VTLWebLogEscaped(answerText, 200));
        return {};
    }
    const QJsonObject answer = json.object();
    for (const QJsonValue& message : answer.value(QStringLiteral("e")).toArray())
        VTLLog(QStringLiteral("script error: %@ in %@"), VTLWebLogEscaped(message.toString(), 300),
               VTLWebLogEscaped(request, 200));
    *ok = true;
    return decode(answer.value(QStringLiteral("v")).toVariant());
}

QVariant VTLWebScriptRuntime::decode(const QVariant& json)
{
    switch (json.userType()) {
    case QMetaType::QVariantList: {
        QVariantList list = json.toList();
        for (QVariant& item : list)
            item = decode(item);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = json.toMap();
        const auto handle = map.constFind(QStringLiteral("$h"));
        if (handle != map.cend()) {
            const qint64 id = handle->toLongLong();
            std::shared_ptr<VTLWebHandleRecord> record = m_handles.value(id).lock();
            if (!record) {
                record = std::make_shared<VTLWebHandleRecord>();
                record->runtime = this;
                record->generation = m_generation;
                record->id = id;
                m_handles.insert(id, record);
            }
            return QVariant::fromValue(VTLDOMObject(record, map.value(QStringLiteral("k")).toString(),
                                                    map.value(QStringLiteral("t")).toInt()));
        }
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = decode(it.value());
        return map;
    }
    case QMetaType::Double: {
        // Whole numbers come back as integers, as the DOM's counts and indexes are.
        const double d = json.toDouble();
        if (d == std::floor(d) && std::abs(d) < 9007199254740992.0)
            return QVariant(qint64(d));
        return d;
    }
    default:
        return json;
    }
}

QVariantList VTLWebScriptRuntime::run(const VTLWebScriptBatch& batch)
{
    if (batch.isEmpty())
        return {};
    bool ok = false;
    const QVariant result = evaluate(batch.steps(), &ok);
    return ok ? result.toList() : QVariantList();
}

QVariantList VTLWebScriptRuntime::run(const VTLWebScriptBatch& batch, QList<QWebElement>& nativeElements)
{
    nativeElements.clear();
    if (batch.isEmpty() || !m_channel)
        return {};
    m_channel->elements.clear();
    const QVariantList result = run(batch);
    if (m_channel)
        nativeElements = std::exchange(m_channel->elements, {});
    return result;
}

QVariant VTLWebScriptRuntime::call(const QVariant& target, const QString& method, const QVariantList& args)
{
    bool ok = false;
    return evaluate({{VTLWebScriptStep::Call, target, method, args}}, &ok).toList().value(0);
}

QVariant VTLWebScriptRuntime::get(const QVariant& target, const QString& property)
{
    bool ok = false;
    return evaluate({{VTLWebScriptStep::Get, target, property, {}}}, &ok).toList().value(0);
}

bool VTLWebScriptRuntime::set(const QVariant& target, const QString& property, const QVariant& value)
{
    bool ok = false;
    return evaluate({{VTLWebScriptStep::Set, target, property, {value}}}, &ok).toList().value(0).toBool();
}

void VTLWebScriptRuntime::releaseDroppedHandles()
{
    m_knownElements.clear();
    if (!m_pendingReleases.isEmpty())
        op(QStringLiteral("released"));
}

QVariant VTLWebScriptRuntime::op(const QString& operation, const QVariantList& args)
{
    bool ok = false;
    return evaluate({{VTLWebScriptStep::Op, {}, operation, args}}, &ok).toList().value(0);
}

QVariant VTLWebScriptRuntime::readingOp(const QString& operation, const QVariantList& args)
{
    bool ok = false;
    return evaluate({{VTLWebScriptStep::Op, {}, operation, args}}, &ok, true).toList().value(0);
}

struct VTLWebScriptRuntime::LiveFramePlacement
{
    QWebElement element;
    QSizeF insets;
    QRectF written;
    quint64 pageChanges = 0;
};

bool VTLWebScriptRuntime::setFrameById(const QString& identifier, const QRectF& rect, bool live)
{
    // The element API, no script: a drag writes frames many times a second, and page scripts
    // cannot change what it reads or writes.
    QWebElement element = elementById(identifier);
    if (element.isNull()) {
        m_livePlacements.remove(identifier);
        return false;
    }
    if (!live) {
        m_livePlacements.remove(identifier);
        VTLCSSPlaceWebElementCoveringRect(element, rect, VTLCSSWebElementPaddingAndBorder(element));
        return true;
    }
    std::shared_ptr<LiveFramePlacement>& kept = m_livePlacements[identifier];
    const bool valid = kept && kept->element == element && kept->pageChanges == VTLWebPageChangeCount();
    if (!valid) {
        kept = std::make_shared<LiveFramePlacement>();
        kept->element = element;
        kept->insets = VTLCSSWebElementPaddingAndBorder(element);
        kept->pageChanges = VTLWebPageChangeCount();
    }
    kept->written = VTLCSSPlaceWebElementCoveringRect(element, rect, kept->insets,
                                                      valid ? std::optional<QRectF>(kept->written) : std::nullopt);
    return true;
}

QWebElement VTLWebScriptRuntime::elementById(const QString& identifier)
{
    if (!m_frame || identifier.isEmpty())
        return {};
    // Elements waiting to be made may hold the id: any call makes them.
    if (!m_pendingElements.isEmpty())
        op(QStringLiteral("released"));
    if (!m_frame)
        return {};
    // The boxes of a changed selection are looked up once or twice each per change: a selector
    // query each time costs several times what checking the element found last time does.
    QHash<QString, QWebElement>& known = m_elementsById->elements;
    const auto kept = known.constFind(identifier);
    if (kept != known.constEnd() && kept->attribute(QStringLiteral("id")) == identifier) {
        QWebElement top = *kept;
        for (QWebElement up = top.parent(); !up.isNull(); up = up.parent())
            top = up;
        if (top == m_frame->documentElement())
            return *kept;
    }
    const QWebElement found = m_frame->findFirstElement(QLatin1Char('#') + VTLCSSIdentifierEscaped(identifier));
    if (found.isNull()) {
        known.remove(identifier);
        return found;
    }
    // Bounded: identifiers of removed boxes are dropped with the rest now and then.
    if (known.size() >= 4096)
        known.clear();
    known.insert(identifier, found);
    return found;
}

QWebElement VTLWebScriptRuntime::webElement(const VTLDOMObject& object)
{
    if (object.isNull() || object.runtime() != this || !m_channel)
        return {};
    m_channel->elements.clear();
    op(QStringLiteral("toNative"), {QVariant::fromValue(object)});
    const QWebElement element = m_channel ? m_channel->elements.value(0) : QWebElement();
    if (m_channel)
        m_channel->elements.clear();
    if (!element.isNull() && !object.isNull()) {
        object.m_record->element = element;
        object.m_record->elementKnown = true;
        keepKnownElement(object.m_record);
    }
    return element;
}

void VTLWebScriptRuntime::keepKnownElement(const std::shared_ptr<VTLWebHandleRecord>& record)
{
    static constexpr int kKnownElementLimit = 32;
    const int at = int(m_knownElements.indexOf(record));
    if (at > 0)
        m_knownElements.move(at, 0);
    else if (at < 0)
        m_knownElements.prepend(record);
    if (m_knownElements.size() > kKnownElementLimit)
        m_knownElements.removeLast();
}

QList<VTLDOMObject> VTLWebScriptRuntime::objectsForWebElements(const QList<QWebElement>& elements)
{
    QList<VTLDOMObject> objects;
    if (elements.isEmpty() || !m_channel)
        return objects;
    // Elements converted lately answer without a call (the page keeps their handles while they
    // are kept here); a null element is a null handle.
    QList<QWebElement> asked;
    QList<int> askedAt;
    for (int i = 0; i < elements.size(); ++i) {
        const QWebElement& element = elements.at(i);
        objects << VTLDOMObject();
        if (element.isNull())
            continue;
        const auto known = std::find_if(m_knownElements.cbegin(), m_knownElements.cend(), [&](const auto& record) {
            return record->element == element && record->generation == m_generation;
        });
        if (known != m_knownElements.cend()) {
            objects.last() = VTLDOMObject(*known, QStringLiteral("node"), kVTLDOMElementNode);
            continue;
        }
        asked << element;
        askedAt << i;
    }
    if (!asked.isEmpty()) {
        m_channel->elements = asked;
        const QVariantList list = op(QStringLiteral("fromNative")).toList();
        if (m_channel)
            m_channel->elements.clear();
        for (int i = 0; i < list.size() && i < asked.size(); ++i) {
            const VTLDOMObject object = list.at(i).value<VTLDOMObject>();
            objects[askedAt.at(i)] = object;
            if (!object.isNull()) {
                object.m_record->element = asked.at(i);
                object.m_record->elementKnown = true;
            }
        }
    }
    // Only the few asked for one at a time: a list of a whole page's elements would push out the
    // elements the editing works on.
    if (elements.size() <= 4)
        for (const VTLDOMObject& object : objects)
            if (!object.isNull() && object.subtype() == kVTLDOMElementNode)
                keepKnownElement(object.m_record);
    return objects;
}

VTLDOMObject VTLWebScriptRuntime::makeElementLater(const VTLDOMObject& document, const QString& tagName,
                                                   const QVariantList& attributes)
{
    if (document.isNull() || document.runtime() != this || tagName.isEmpty())
        return {};
    const qint64 base = qint64(m_generation) * 4294967296LL + 2147483648LL;
    if (m_nextOwnId < base || m_nextOwnId >= base + 2147483647LL)
        m_nextOwnId = base;
    auto record = std::make_shared<VTLWebHandleRecord>();
    record->runtime = this;
    record->generation = m_generation;
    record->id = m_nextOwnId++;
    m_handles.insert(record->id, record);
    m_pendingElementIndex.insert(record->id, int(m_pendingElements.size()));
    PendingElement pending{record->id, document.handle(), tagName, {}};
    for (const QVariant& attribute : attributes) {
        const QVariantList pair = attribute.toList();
        pending.attributes.append({pair.value(0).toString(), pair.value(1)});
    }
    m_pendingElements.append(std::move(pending));
    return VTLDOMObject(record, QStringLiteral("node"), 1);
}

const VTLWebScriptRuntime::PendingElement* VTLWebScriptRuntime::pendingElement(const VTLDOMObject& object,
                                                                                 const QString& attributeName) const
{
    if (object.isNull() || object.runtime() != this || attributeName.isEmpty())
        return nullptr;
    const auto index = m_pendingElementIndex.constFind(object.handle());
    if (index == m_pendingElementIndex.cend())
        return nullptr;
    // Names the engine takes as they are (an HTML element lowercases others, and refuses some).
    for (const QChar c : attributeName)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return nullptr;
    if (!attributeName.at(0).isLetter())
        return nullptr;
    return &m_pendingElements.at(*index);
}

bool VTLWebScriptRuntime::pendingElementAttribute(const VTLDOMObject& object, const QString& name, QString* value) const
{
    const PendingElement* pending = pendingElement(object, name);
    if (!pending)
        return false;
    *value = QString();
    for (const auto& attribute : pending->attributes) {
        // The request's own attributes may name others the engine would refuse or change: those
        // are not known here.
        if (attribute.first.compare(name, Qt::CaseInsensitive) == 0 && attribute.first != name)
            return false;
        if (attribute.first == name)
            *value = attribute.second.toString();
    }
    return true;
}

bool VTLWebScriptRuntime::appendPendingElement(const VTLDOMObject& parent, const VTLDOMObject& child)
{
    if (parent.isNull() || child.isNull() || parent.runtime() != this || child.runtime() != this
        || !m_pendingElementIndex.contains(parent.handle())
        || !m_pendingElementIndex.contains(child.handle()))
        return false;
    m_pendingAppends.append({parent.handle(), child.handle()});
    return true;
}

bool VTLWebScriptRuntime::changePendingElementAttribute(const VTLDOMObject& object, const QString& name, const QString& value)
{
    if (!pendingElement(object, name))
        return false;
    auto& attributes = m_pendingElements[m_pendingElementIndex.value(object.handle())].attributes;
    if (!value.isNull()) {
        // Set after the earlier ones: a name set before keeps its place, as on an element.
        attributes.append({name, value});
        return true;
    }
    for (int i = int(attributes.size()) - 1; i >= 0; --i)
        if (attributes.at(i).first == name)
            attributes.removeAt(i);
    return true;
}

VTLDOMObject VTLWebScriptRuntime::document()
{
    // Asked once per document: the handle is kept for the generation while the window that gave
    // it still holds the frame's document (a document the frame took since, whose window the
    // engine has not made yet, is asked for; asking makes the window and a new generation).
    // Elements waiting to be made are made by the call, as callers that look them up next
    // through the element API expect.
    if (m_document && m_document->generation == m_generation && m_pendingElements.isEmpty()
        && m_pendingAppends.isEmpty() && answersInCurrentDocument())
        return VTLDOMObject(m_document, QStringLiteral("node"), kVTLDOMDocumentNode);
    const VTLDOMObject document = global(QStringLiteral("document"));
    m_document = document.subtype() == kVTLDOMDocumentNode && document.runtime() == this ? document.m_record : nullptr;
    return document;
}

VTLDOMObject VTLWebScriptRuntime::global(const QString& name)
{
    return op(name).value<VTLDOMObject>();
}

#include "VTLWebScriptRuntime.moc"
