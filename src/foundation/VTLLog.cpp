/*
 * Turns values and log calls into text and writes it to one process-wide output. logLevel() gets
 * the finished line from formattedLine() and hands it to VTLSystemLog(), which passes it to the
 * installed handler or else to standard error. One mutex guards both the handler and the writing;
 * both live in function-local statics, so they are constructed on first use, even during static
 * initialisation.
 */
#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "platform/VTLKeyValue.h"

#include <QLocale>
#include <QMutex>
#include <cstdio>

namespace {

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& logHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

struct FlagStyle
{
    const char* tag;
    const char* color;
};

FlagStyle styleForFlag(int32_t flag)
{
    // Each test catches what the earlier ones left: flag 4 fails the first two and is tagged
    // [INFO], while 8 and above fall through to [DEBUG].
    if (flag <= 1)
        return {"[ERROR]", "fg214,57,30;"};
    if (flag <= 3)
        return {"[WARN] ", "fg204,121,32;"};
    if (flag <= 7)
        return {"[INFO] ", "fg100,172,255;"};
    return {"[DEBUG]", "fg;"};
}

} // namespace

QString VTLDescriptionOfValue(const QVariant& value, int indent)
{
    // The opening bracket gets no padding because the caller has already begun that line; at
    // indent 1, entries get 8 spaces and the closing bracket 4.
    const QString pad(indent * 4, QLatin1Char(' '));
    const QString inner((indent + 1) * 4, QLatin1Char(' '));
    if (!value.isValid() || value.isNull())
        return QStringLiteral("(null)");
    if (VTLVariantHoldsObject(value)) {
        const VTLKeyValueObjectPtr object = VTLObjectFromVariant(value);
        return QStringLiteral("<%1: 0x%2>").arg(object->className()).arg(quintptr(object.get()), 0, 16);
    }
    if (value.type() == QVariant::Map) {
        // QVariantMap iterates in key order, so insertion order does not change the text, on which
        // content hashes also draw.
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        for (auto it = map.begin(); it != map.end(); ++it)
            text += inner + it.key() + QStringLiteral(" = ") + VTLDescriptionOfValue(it.value(), indent + 1)
                    + QStringLiteral(";\n");
        return text + pad + QLatin1Char('}');
    }
    if (value.type() == QVariant::List || value.type() == QVariant::StringList) {
        const QVariantList list = value.toList();
        QString text = QStringLiteral("(\n");
        for (int i = 0; i < list.size(); ++i)
            text += inner + VTLDescriptionOfValue(list.at(i), indent + 1)
                    + (i + 1 < list.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        return text + pad + QLatin1Char(')');
    }
    // Must come before the general string conversion, which would write "true" or "false".
    if (value.type() == QVariant::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.type() == QVariant::Double || value.userType() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

void VTLSystemLog(const QString& text)
{
    // Stays locked while the handler runs, so a handler must not call VTLSystemLog() or
    // VTLSystemLogSetHandler(): the mutex is not recursive and the thread would deadlock.
    QMutexLocker lock(&logMutex());
    if (logHandler()) {
        logHandler()(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

void VTLSystemLogSetHandler(std::function<void(const QString&)> handler)
{
    QMutexLocker lock(&logMutex());
    logHandler() = std::move(handler);
}

QString VTLLogHelper::formattedLine(int32_t level, int32_t flag, const char* function, int32_t line,
                                    const QString& format, const QVariantList& args, bool colors)
{
    // A null format suppresses the line, but an empty one still gives tag, function and line
    // number, so logLevel() can take empty text to mean there is nothing to print.
    if (flag > level || format.isNull())
        return QString();
    const FlagStyle style = styleForFlag(flag);
    const QString message = VTLStringWithFormat(format, args);
    // "%@ %@:%d %@": tag, function, line, message.
    const QString text = QLatin1String(style.tag) + QLatin1Char(' ') + QString::fromUtf8(function ? function : "")
                         + QLatin1Char(':') + QString::number(line) + QLatin1Char(' ') + message;
    if (!colors)
        return text;
    const QChar esc(27);
    return esc + QLatin1Char('[') + QLatin1String(style.color) + text + esc + QLatin1String("[;");
}

void VTLLogHelper::logLevel(int32_t level, int32_t flag, int64_t context, const char* file, const char* function,
                            int32_t line, const QString& format, const QVariantList& args)
{
    Q_UNUSED(context);
    Q_UNUSED(file);
    const bool colors = qgetenv("XcodeColors") == "YES";
    const QString text = formattedLine(level, flag, function, line, format, args, colors);
    if (!text.isEmpty())
        VTLSystemLog(text);
}
