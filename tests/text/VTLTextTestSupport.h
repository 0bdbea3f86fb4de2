// Helpers of the rich-text tests: short ways to make runs and to read them back.
#pragma once

#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"

#include <QString>
#include <QVariantMap>

namespace VTLTextTest {

inline VTLContentTextFormatPtr run(quint64 start, quint64 end, const QVariantMap& attributes = {})
{
    return VTLContentTextFormat::createFast(start, end, attributes);
}

// "[start, end) {key: value, ...}" for readable failure messages.
inline QString text(const VTLContentTextFormat& format)
{
    QStringList entries;
    const QVariantMap& attributes = format.formatAttributes();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        entries.append(it.key() + QStringLiteral(": ") + it.value().toString());
    return QStringLiteral("[%1, %2) {%3}").arg(format.startIdx()).arg(format.endIdx()).arg(entries.join(QStringLiteral(", ")));
}

template <class Array>  // QList or QVector of runs
inline QStringList texts(const Array& formats)
{
    QStringList result;
    for (const VTLContentTextFormatPtr& format : formats)
        result.append(text(*format));
    return result;
}

} // namespace VTLTextTest
