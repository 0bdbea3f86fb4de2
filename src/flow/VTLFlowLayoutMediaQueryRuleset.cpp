/*
 * Turns a table of width breakpoints into CSS text. The constructor copies the table and sorts it
 * once; cssTextForFontDictionary then walks it in that order, so blocks for wider screens come
 * later and win in the cascade when several min-width conditions hold. Font sizes travel as
 * QVariants, packed and unpacked by the two free functions.
 */
#include "flow/VTLFlowLayoutMediaQueryRuleset.h"

#include "foundation/VTLResources.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const QString kBreaks = QStringLiteral("font_breaks");
const QString kBaseBreak = QStringLiteral("font_base_break");

// Passing through float drops the digits beyond single precision; whole numbers up to 16777216
// survive unchanged, which keeps the comparison with the base break exact for them.
double singlePrecision(const QVariant& value)
{
    return double(float(value.toDouble()));
}

struct Breakpoint
{
    double width, min, max, body;
};

// A missing key reads as 0, and "body" alone keeps its double precision.
Breakpoint breakpointOf(const QVariant& entry)
{
    const QVariantMap map = entry.toMap();
    return {singlePrecision(map.value(QStringLiteral("break"))), singlePrecision(map.value(QStringLiteral("min"))),
            singlePrecision(map.value(QStringLiteral("max"))), map.value(QStringLiteral("body")).toDouble()};
}

QString mediaLine(const QString& selector, double pixels)
{
    return QStringLiteral("\t%1 { font-size: %2px; }\n").arg(selector, QString::number(pixels, 'f', 0));
}

} // namespace

QVariant VTLFlowLayoutMediaQueryRulesetValueForFont(double size, double scale)
{
    return QVariant::fromValue(VTLFlowLayoutMediaQueryRulesetFontSize{size, scale});
}

VTLFlowLayoutMediaQueryRulesetFontSize VTLFlowLayoutMediaQueryRulesetValue(const QVariant& value)
{
    // Only the exact type is accepted: a plain number is not converted but gives size 0 and scale
    // 0, which ends up as a font size of 0px.
    if (value.userType() != qMetaTypeId<VTLFlowLayoutMediaQueryRulesetFontSize>())
        return {};
    return value.value<VTLFlowLayoutMediaQueryRulesetFontSize>();
}

VTLFlowLayoutMediaQueryRuleset::VTLFlowLayoutMediaQueryRuleset(const QVariantMap* configuration)
{
    if (!configuration)
        return;
    m_hasConfig = true;
    m_config = *configuration;
    if (m_config.contains(kBreaks)) {
        QVariantList breaks = m_config.value(kBreaks).toList();
        // Entries with the same "break" keep their order from the configuration, and one without a
        // "break" sorts as 0.
        std::stable_sort(breaks.begin(), breaks.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap().value(QStringLiteral("break")).toDouble() < b.toMap().value(QStringLiteral("break")).toDouble();
        });
        m_config.insert(kBreaks, breaks);
    }
}

std::unique_ptr<VTLFlowLayoutMediaQueryRuleset> VTLFlowLayoutMediaQueryRuleset::rulesetWithConfigurationFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    // At most 1048576 bytes are read; if that cuts the object short, parsing fails and the answer
    // is nullptr.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20));
    if (!document.isObject())
        return nullptr;
    const QVariantMap configuration = document.object().toVariantMap();
    return std::make_unique<VTLFlowLayoutMediaQueryRuleset>(&configuration);
}

std::unique_ptr<VTLFlowLayoutMediaQueryRuleset> VTLFlowLayoutMediaQueryRuleset::defaultRuleset()
{
    return rulesetWithConfigurationFile(VTLResourcePath(QStringLiteral("FlowMediaRules/flow-media-defaults.json")));
}

QString VTLFlowLayoutMediaQueryRuleset::cssTextForFontDictionary(const QVariantMap& fonts, const QVariantMap& bodyScales,
                                                                 double multiplier) const
{
    // Without fonts there is no output, even when bodyScales has entries.
    if (fonts.isEmpty() || !m_hasConfig)
        return QString(QLatin1String(""));
    const QVariantList breaks = m_config.value(kBreaks).toList();
    if (breaks.isEmpty())
        return QString(QLatin1String(""));
    const qint64 base = m_config.value(kBaseBreak).toLongLong();
    // The table is sorted, so this is the narrowest breakpoint; it also stays the reference when
    // no entry matches a nonzero base.
    Breakpoint reference = breakpointOf(breaks.first());
    if (base != 0) {
        for (const QVariant& entry : breaks) {
            const Breakpoint candidate = breakpointOf(entry);
            if (candidate.width == double(base)) {
                reference = candidate;
                break;
            }
        }
    }
    QString css;
    for (const QVariant& entry : breaks) {
        const Breakpoint point = breakpointOf(entry);
        css += QStringLiteral("@media screen and (min-width: %1px) {\n").arg(QString::number(point.width, 'f', 0));
        for (auto it = fonts.cbegin(); it != fonts.cend(); ++it) {
            const VTLFlowLayoutMediaQueryRulesetFontSize font = VTLFlowLayoutMediaQueryRulesetValue(it.value());
            // std::clamp needs its lower bound first, hence the min and max around a range that
            // may be reversed. With a reference range of 10 to 20 and a target of 20 to 40, size
            // 15 maps to 30, and size 25 is held at 20 and maps to 40.
            const double clamped = std::clamp(font.size, std::min(reference.min, reference.max), std::max(reference.min, reference.max));
            const double span = reference.max - reference.min;
            // An empty reference range maps every size to the breakpoint's smallest.
            double mapped = span != 0 ? (clamped - reference.min) / span * (point.max - point.min) + point.min : point.min;
            if (!std::isfinite(mapped))
                mapped = point.min;
            // Rounding before the multiplier matters: 30.4 at scale 1 and multiplier 1.5 gives 30,
            // then 45, where a single rounding would give 46.
            const double size = std::round(std::round(mapped * font.scale) * multiplier);
            css += mediaLine(it.key(), std::isfinite(size) ? size : 0);
        }
        for (auto it = bodyScales.cbegin(); it != bodyScales.cend(); ++it) {
            // A body size that is absent, zero or negative falls back to the breakpoint's smallest
            // size. The product below is rounded once, unlike the font sizes above.
            const double bodyBase = point.body > DBL_EPSILON ? point.body : point.min;
            const double size = std::round(it.value().toDouble() * (bodyBase * multiplier));
            css += mediaLine(it.key(), std::isfinite(size) ? size : 0);
        }
        css += QStringLiteral("}\n\n");
    }
    return css;
}
