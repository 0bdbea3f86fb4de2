#include "web/VTLWebScriptRuntime.h"

#include "foundation/VTLResources.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebHandleRecord_p.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QWebFrame>
#include <cmath>

Q_LOGGING_CATEGORY(lcVTLWebRuntime, "vtl.web.runtime")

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
    static const QString source = [] {
        QFile file(VTLResourcePath(QStringLiteral("web/vtl-runtime.js")));
        if (!file.open(QIODevice::ReadOnly)) {
            qCCritical(lcVTLWebRuntime) << "runtime script missing:" << file.fileName();
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return source;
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
    const QVariant ok = m_frame->evaluateJavaScript(source + QStringLiteral("(%1)").arg(m_generation));
    if (!ok.toBool())
        qCWarning(lcVTLWebRuntime) << "runtime injection failed in" << m_frame->url();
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

static QString jsStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Control characters, line/paragraph separators (line ends in older engines) and
            // "<" (so that "</script>" never appears) are escaped.
            if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == '<' || u == 0x7f)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString VTLWebScriptRuntime::literal(const QVariant& value) const
{
    const int type = value.userType();
    if (type == qMetaTypeId<VTLDOMObject>()) {
        const VTLDOMObject object = value.value<VTLDOMObject>();
        // A handle of another frame or an older document is null here.
        if (object.isNull() || object.runtime() != this)
            return QStringLiteral("null");
        return QStringLiteral("R.n(%1)").arg(object.handle());
    }
    if (type == qMetaTypeId<VTLWebScriptRef>())
        return QStringLiteral("r[%1]").arg(value.value<VTLWebScriptRef>().index);
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return std::isfinite(d) ? QString::number(d, 'g', 17) : QStringLiteral("null");
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant& item : value.toList())
            parts << literal(item);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << jsStringLiteral(it.key()) + QLatin1Char(':') + literal(it.value());
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    default:
        if (value.canConvert<QString>())
            return jsStringLiteral(value.toString());
        return QStringLiteral("null");
    }
}

QString VTLWebScriptRuntime::encodeStep(const VTLWebScriptStep& step) const
{
    QStringList args;
    for (const QVariant& arg : step.args)
        args << literal(arg);
    const QString name = jsStringLiteral(step.name);
    switch (step.kind) {
    case VTLWebScriptStep::Call:
        return QStringLiteral("R.c(%1,%2,[%3])").arg(literal(step.target), name, args.join(QLatin1Char(',')));
    case VTLWebScriptStep::Get:
        return QStringLiteral("R.g(%1,%2)").arg(literal(step.target), name);
    case VTLWebScriptStep::Set:
        return QStringLiteral("R.s(%1,%2,%3)").arg(literal(step.target), name, args.value(0, QStringLiteral("null")));
    case VTLWebScriptStep::Op:
        return QStringLiteral("R.c(R.ops,%1,[%2])").arg(name, args.join(QLatin1Char(',')));
    }
    return QStringLiteral("null");
}

QVariant VTLWebScriptRuntime::evaluateBody(const QString& body, bool* ok)
{
    *ok = false;
    if (!m_frame)
        return {};
    QString releases;
    if (!m_pendingReleases.isEmpty()) {
        QStringList ids;
        for (qint64 id : std::as_const(m_pendingReleases))
            ids << QString::number(id);
        releases = ids.join(QLatin1Char(','));
    }
    const QString script = QStringLiteral("(function(R){return R.run([%1],function(){%2});})(window.__vtlRT)")
                               .arg(releases, body);
    QVariant raw = m_frame->evaluateJavaScript(script);
    if (raw.userType() != QMetaType::QString) {
        // The window was replaced without the runtime (or the page removed it): inject, retry once.
        inject();
        raw = m_frame->evaluateJavaScript(script);
        if (raw.userType() != QMetaType::QString) {
            qCWarning(lcVTLWebRuntime) << "runtime call failed:" << body.left(200);
            return {};
        }
    }
    m_pendingReleases.clear();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(raw.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        qCWarning(lcVTLWebRuntime) << "unreadable runtime answer:" << error.errorString();
        return {};
    }
    const QVariantMap answer = json.object().toVariantMap();
    const QVariantList errors = answer.value(QStringLiteral("e")).toList();
    for (const QVariant& message : errors)
        qCWarning(lcVTLWebRuntime) << "script error:" << message.toString() << "in" << body.left(200);
    *ok = true;
    return decode(answer.value(QStringLiteral("v")));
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
    QString body = QStringLiteral("var r=[];");
    for (int i = 0; i < batch.steps().size(); ++i)
        body += QStringLiteral("r[%1]=%2;").arg(i).arg(encodeStep(batch.steps().at(i)));
    body += QStringLiteral("return r;");
    bool ok = false;
    const QVariant result = evaluateBody(body, &ok);
    return ok ? result.toList() : QVariantList();
}

QVariant VTLWebScriptRuntime::call(const QVariant& target, const QString& method, const QVariantList& args)
{
    bool ok = false;
    return evaluateBody(QStringLiteral("return ") + encodeStep({VTLWebScriptStep::Call, target, method, args}) + QLatin1Char(';'), &ok);
}

QVariant VTLWebScriptRuntime::get(const QVariant& target, const QString& property)
{
    bool ok = false;
    return evaluateBody(QStringLiteral("return ") + encodeStep({VTLWebScriptStep::Get, target, property, {}}) + QLatin1Char(';'), &ok);
}

bool VTLWebScriptRuntime::set(const QVariant& target, const QString& property, const QVariant& value)
{
    bool ok = false;
    const QVariant result = evaluateBody(QStringLiteral("return ") + encodeStep({VTLWebScriptStep::Set, target, property, {value}}) + QLatin1Char(';'), &ok);
    return ok && result.toBool();
}

QVariant VTLWebScriptRuntime::op(const QString& operation, const QVariantList& args)
{
    bool ok = false;
    return evaluateBody(QStringLiteral("return ") + encodeStep({VTLWebScriptStep::Op, {}, operation, args}) + QLatin1Char(';'), &ok);
}

VTLDOMObject VTLWebScriptRuntime::document()
{
    return global(QStringLiteral("document"));
}

VTLDOMObject VTLWebScriptRuntime::global(const QString& name)
{
    return op(name).value<VTLDOMObject>();
}
