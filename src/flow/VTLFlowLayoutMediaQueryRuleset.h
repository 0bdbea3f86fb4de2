// VTLFlowLayoutMediaQueryRuleset: the media queries that size the text of an article's flow form
// by screen width. A configuration of width breakpoints (the resource
// "FlowMediaRules/flow-media-defaults.json") maps every text size of the article from the range
// of a reference breakpoint onto each breakpoint's own range, one "@media" block per breakpoint.
//
// Configuration: {"font_breaks": [{"break", "min", "max", "body"}, ...], "font_base_break": n};
// the breakpoints are sorted by "break" when read; "font_base_break" names the reference one (0
// or absent: the smallest). A reference range whose "max" equals its "min" maps every size to the
// breakpoint's "min" (it would divide by zero).
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

// A text size of the article as laid out, and its scale.
struct VTLFlowLayoutMediaQueryRulesetFontSize
{
    double size = 0;
    double scale = 0;
};
Q_DECLARE_METATYPE(VTLFlowLayoutMediaQueryRulesetFontSize)

QVariant VTLFlowLayoutMediaQueryRulesetValueForFont(double size, double scale);
// Both members 0 for a value that is not one.
VTLFlowLayoutMediaQueryRulesetFontSize VTLFlowLayoutMediaQueryRulesetValue(const QVariant& value);

class VTLFlowLayoutMediaQueryRuleset
{
public:
    // nullptr configuration: no CSS text at all.
    explicit VTLFlowLayoutMediaQueryRuleset(const QVariantMap* configuration);
    // nullptr when the file cannot be read or is not a JSON object.
    static std::unique_ptr<VTLFlowLayoutMediaQueryRuleset> rulesetWithConfigurationFile(const QString& path);
    // Read from the resource at every call; nullptr when it is missing or unreadable.
    static std::unique_ptr<VTLFlowLayoutMediaQueryRuleset> defaultRuleset();

    QVariantMap configDict() const { return m_config; }
    bool hasConfiguration() const { return m_hasConfig; }

    // `fonts`: selector -> font size value; `bodyScales`: selector -> scale of body text.
    QString cssTextForFontDictionary(const QVariantMap& fonts, const QVariantMap& bodyScales, double multiplier = 1.0) const;

private:
    QVariantMap m_config;
    bool m_hasConfig = false;
};
