#include "web/VTLWebScriptRuntime.h"

#include "foundation/VTLLog.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebHandleRecord_p.h"
#include "web/VTLWebResourceScript.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebFrame>
#include <cmath>

// The native end of the runtime's request channel. The runtime script captures it and deletes
// the window property before any page script runs.
class VTLWebScriptRuntimeChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString take() const { return request; }
    Q_INVOKABLE void put(const QString& text) { answer = text; }
    QString request;
    QString answer;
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

VTLWebScriptRuntime::VTLWebScriptRuntime(QWebFrame* frame)
    : QObject(frame), m_frame(frame)
{
    static const int refType = qRegisterMetaType<VTLWebScriptRef>();
    static const int objectType = qRegisterMetaType<VTLDOMObject>();
    Q_UNUSED(refType) Q_UNUSED(objectType)
    // A new document: older handles are stale; the new window gets the runtime before any of the
    // page's own scripts run.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [this] {
        ++m_generation;
        m_handles.clear();
        m_pendingReleases.clear();
        inject();
    });
    inject();
}

void VTLWebScriptRuntime::inject()
{
    const QString source = scriptSource();
    if (source.isEmpty())
        return;
    // One channel for the runtime's life: injection can nest inside a call (evaluating a script
    // is what creates a new document's window), and the call in progress must keep its channel.
    if (!m_channel)
        m_channel = new VTLWebScriptRuntimeChannel(this);
    m_frame->addToJavaScriptWindowObject(QStringLiteral("__vtlRuntimeChannel"), m_channel);
    const QVariant ok = m_frame->evaluateJavaScript(source + QStringLiteral("(%1,window.__vtlRuntimeChannel)").arg(m_generation));
    if (!ok.toBool())
        VTLLog(QStringLiteral("runtime injection failed in %@"), m_frame->url().toDisplayString(QUrl::RemoveUserInfo));
}

void VTLWebScriptRuntime::releaseLater(qint64 id, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_handles.remove(id);
    m_pendingReleases.append(id);
}

int VTLWebScriptRuntime::liveHandleCount() const
{
    int count = 0;
    for (const auto& weak : m_handles)
        count += weak.expired() ? 0 : 1;
    return count;
}

QJsonValue VTLWebScriptRuntime::requestValue(const QVariant& value) const
{
    const int type = value.userType();
    if (type == qMetaTypeId<VTLDOMObject>()) {
        const VTLDOMObject object = value.value<VTLDOMObject>();
        // A handle of another frame or an older document is null here.
        if (object.isNull() || object.runtime() != this)
            return QJsonValue::Null;
        return QJsonObject{{QStringLiteral("$h"), double(object.handle())}};
    }
    if (type == qMetaTypeId<VTLWebScriptRef>())
        return QJsonObject{{QStringLiteral("$r"), value.value<VTLWebScriptRef>().index}};
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return double(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray list;
        for (const QVariant& item : value.toList())
            list.append(requestValue(item));
        return list;
    }
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), requestValue(it.value()));
        return map;
    }
    default:
        if (value.canConvert<QString>())
            return value.toString();
        return QJsonValue::Null;
    }
}

QJsonArray VTLWebScriptRuntime::encodeStep(const VTLWebScriptStep& step) const
{
    static const char* const kinds[] = {"c", "g", "s", "o"};
    QJsonArray args;
    for (const QVariant& arg : step.args)
        args.append(requestValue(arg));
    return QJsonArray{QLatin1String(kinds[step.kind]), requestValue(step.target), step.name, args};
}

QVariant VTLWebScriptRuntime::evaluate(const QList<VTLWebScriptStep>& steps, bool* ok)
{
    *ok = false;
    if (!m_frame || !m_channel)
        return {};
    QJsonArray encoded;
    for (const VTLWebScriptStep& step : steps)
        encoded.append(encodeStep(step));
    QJsonArray releases;
    for (qint64 id : std::as_const(m_pendingReleases))
        releases.append(double(id));
    const QByteArray request =
        QJsonDocument(QJsonObject{{QStringLiteral("rel"), releases}, {QStringLiteral("steps"), encoded}})
            .toJson(QJsonDocument::Compact);
    static const QString call = QStringLiteral("window.__vtlRT&&window.__vtlRT.x()");
    QString answerText;
    for (int attempt = 0; attempt < 2 && answerText.isNull(); ++attempt) {
        if (attempt == 1)
            inject();  // the window was replaced without the runtime (or the page removed it)
        m_channel->request = QString::fromUtf8(request);
        m_channel->answer = QString();
        m_frame->evaluateJavaScript(call);
        answerText = m_channel->answer;
    }
    if (answerText.isNull()) {
        VTLLog(QStringLiteral("runtime call failed: %@"), QString::fromUtf8(request.left(200)));
        return {};
    }
    m_pendingReleases.clear();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(answerText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        VTLLog(QStringLiteral("unreadable runtime answer: %@"), error.errorString());
        return {};
    }
    const QJsonObject answer = json.object();
    for (const QJsonValue& message : answer.value(QStringLiteral("e")).toArray())
        VTLLog(QStringLiteral("script error: %@ in %@"), message.toString(), QString::fromUtf8(request.left(200)));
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

QVariant VTLWebScriptRuntime::op(const QString& operation, const QVariantList& args)
{
    bool ok = false;
    return evaluate({{VTLWebScriptStep::Op, {}, operation, args}}, &ok).toList().value(0);
}

VTLDOMObject VTLWebScriptRuntime::document()
{
    return global(QStringLiteral("document"));
}

VTLDOMObject VTLWebScriptRuntime::global(const QString& name)
{
    return op(name).value<VTLDOMObject>();
}

#include "VTLWebScriptRuntime.moc"
