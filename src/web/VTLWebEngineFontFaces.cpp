/*
 * Builds the style element that carries the engine's font face rules into a page, from a
 * registered provider, and strips that element from HTML again, finding it by its marker
 * attribute.
 */
#include "web/VTLWebEngineFontFaces.h"

#include <QRegularExpression>

namespace {

std::function<QString()>& provider()
{
    // Constructed on first use, so a provider can be registered during static initialisation;
    // empty until then, which yields no element.
    static std::function<QString()> registered;
    return registered;
}

} // namespace

void VTLWebSetEngineFontFaceRulesProvider(std::function<QString()> rules)
{
    provider() = std::move(rules);
}

QByteArray VTLWebEngineFontFaceStyleElement()
{
    const QString rules = provider() ? provider()() : QString();
    // The rules escape "<" in every string they hold, so no text of theirs ends the element.
    if (rules.isEmpty() || rules.contains(QLatin1Char('<')))
        return {};
    return QByteArrayLiteral("<style ") + kVTLWebEngineFontFacesMarkerAttribute + QByteArrayLiteral(">") + rules.toUtf8()
           + QByteArrayLiteral("</style>");
}

QString VTLWebEngineFontFaceStyleElementRemoved(const QString& html)
{
    if (!html.contains(QLatin1String(kVTLWebEngineFontFacesMarkerAttribute)))
        return html;
    // The lazy match stops at the first closing tag, which is the element's own because rules
    // containing "<" are not inserted.
    static const QRegularExpression element(QStringLiteral("<style %1[^>]*>[\\s\\S]*?</style>")
                                                .arg(QLatin1String(kVTLWebEngineFontFacesMarkerAttribute)),
                                            QRegularExpression::CaseInsensitiveOption);
    QString cleaned = html;
    return cleaned.remove(element);
}
