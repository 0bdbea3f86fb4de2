/*
 * Converts a slideshow image's viewport record to and from its JSON dictionary. Writing goes
 * through storageDictionary and stringFromRect, reading through fromStorageDictionary and
 * rectFromString, and both directions use the same keys. Numbers that are not finite become zero
 * on the way out and are refused on the way in.
 */
#include "content/VTLContentImageViewport.h"

#include "content/VTLContentBox.h"

#include <QLocale>
#include <cmath>

const QString kVTLContentImageViewportInlineViewPortKey = QStringLiteral("inlineViewPort");
const QString kVTLContentImageViewportFullscreenViewPortKey = QStringLiteral("fullscreenViewPort");
const QString kVTLContentImageViewportScaleKey = QStringLiteral("scale");
const QString kVTLContentImageViewportClassName = QStringLiteral("VTLContentImageViewport");

namespace {

const QString kClassNameKey = QStringLiteral("___objc_cls_name");

// QString::number is locale-independent; FloatingPointShortest reads back to the same double.
QString shortest(double value)
{
    // The comparison with 0 also catches negative zero, which would otherwise be written as "-0".
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QStringList VTLContentImageViewport::propertiesForJSONStorage()
{
    return {kVTLContentImageViewportInlineViewPortKey, kVTLContentImageViewportFullscreenViewPortKey,
            kVTLContentImageViewportScaleKey};
}

QString VTLContentImageViewport::stringFromRect(const QRectF& r)
{
    // For example, a rectangle at (0, 0.25) of size 1 by 0.5 gives "{{0, 0.25}, {1, 0.5}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(shortest(r.x()), shortest(r.y()), shortest(r.width()), shortest(r.height()));
}

QRectF VTLContentImageViewport::rectFromString(const QString& text)
{
    // The box's reader takes any four numbers ("{0,0,1,1}" too) and answers the zero rectangle
    // for other text.
    const QRectF rect = VTLContentBoxRectFromText(text);
    // One number that is not finite discards the whole rectangle, whereas stringFromRect replaces
    // just the number concerned.
    const bool finite = std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
    return finite ? rect : QRectF();
}

QJsonObject VTLContentImageViewport::storageDictionary() const
{
    return {
        {kVTLContentImageViewportInlineViewPortKey, stringFromRect(m_inline)},
        {kVTLContentImageViewportFullscreenViewPortKey, stringFromRect(m_fullscreen)},
        {kVTLContentImageViewportScaleKey, std::isfinite(m_scale) ? m_scale : 0.0},
        {kClassNameKey, kVTLContentImageViewportClassName},
    };
}

std::optional<VTLContentImageViewport> VTLContentImageViewport::fromStorageDictionary(const QJsonValue& stored)
{
    if (!stored.isObject())
        return std::nullopt;
    const QJsonObject dictionary = stored.toObject();
    // Starts from zero values and fills in the keys that read well, each on its own, so one
    // damaged entry does not lose the others. The class name is not checked.
    VTLContentImageViewport record;
    if (const QJsonValue v = dictionary.value(kVTLContentImageViewportInlineViewPortKey); v.isString())
        record.m_inline = rectFromString(v.toString());
    if (const QJsonValue v = dictionary.value(kVTLContentImageViewportFullscreenViewPortKey); v.isString())
        record.m_fullscreen = rectFromString(v.toString());
    // A number stored as text, such as "1.5", is not a JSON number and leaves the scale at 0.
    if (const QJsonValue v = dictionary.value(kVTLContentImageViewportScaleKey); v.isDouble() && std::isfinite(v.toDouble()))
        record.m_scale = v.toDouble();
    return record;
}

QString VTLContentImageViewport::description() const
{
    return QStringLiteral("<VTLContentImageViewport inline: %1 %2 %3 %4, fullscreen: %5 %6 %7 %8, scale: %9>")
        .arg(shortest(m_inline.x()), shortest(m_inline.y()), shortest(m_inline.width()), shortest(m_inline.height()),
             shortest(m_fullscreen.x()), shortest(m_fullscreen.y()), shortest(m_fullscreen.width()),
             shortest(m_fullscreen.height()), shortest(m_scale));
}
