#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"

#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLRules.h"
#include "web/VTLCSSReleaseRewriting.h"
#include "web/VTLDOMHTMLString.h"

#include <cmath>
#include <limits>

const QString kVTLContentTextHTMLReleaseWrapAttr = QStringLiteral("vtlwrap");

namespace {

constexpr double kReleaseEpsilon = std::numeric_limits<double>::epsilon();

void releaseParagraphRule(const VTLContentTextFormat& format, const QVariant&, VTLContentTextFormatHTML5PlayoutContext& context,
                   bool isStart, quint64, const VTLRange& box, VTLContentTextHTMLPlayoutItems&,
                   VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags& tags)
{
    if (!isStart) {
        tags.append(QStringLiteral("</p>"));
        return;
    }
    tags.append(QStringLiteral("<p>"));
    if (box.end() >= 0 && quint64(box.end()) < format.endIdx())
        attributes.set(kVTLContentTextHTMLReleaseWrapAttr, kVTLContentTextHTMLPlayoutFirstTag);
    if (format.formatIsEmptyBlockElement())
        context.synthesizedInnerContent.append(QStringLiteral("<br>"));
}

void releaseLineEndRule(const VTLContentTextFormat& format, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool isStart,
                 quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags& tags)
{
    if (!isStart)
        return;
    QString tag;
    if (format.formatAttributes().value(kVTLContentTextFormatExportFixedHyphen).toString() == kVTLContentTextFormatYES)
        tag += kVTLWebkitContentFakeHyphenString;
    if (value.toString() == kVTLContentTextFormatYES)
        tag += QStringLiteral("<wbr>");
    tags.append(tag);
}

// Line height and margins: relative to the enclosing size S, or whole pixels. Without an
// enclosing size there is nothing to be relative to: margins fall back to pixels.
VTLContentTextHTMLPlayoutRule sizedDeclarationRule(const QString& property, bool onlyFromStart)
{
    return [property, onlyFromStart](const VTLContentTextFormat& format, const QVariant& value,
                                     VTLContentTextFormatHTML5PlayoutContext& context, bool, quint64 textPosition,
                                     const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&,
                                     VTLContentTextHTMLTags&) {
        if (onlyFromStart && format.startIdx() < textPosition)
            return;
        const double enclosing = context.effectiveFontSize;
        const bool lineHeight = property == QLatin1String("line-height");
        QString declaration;
        if (context.usesRelativeSizes && enclosing > kReleaseEpsilon) {
            declaration = QStringLiteral("%1:%2%3;").arg(property, VTLContentTextHTMLFixed10(value.toDouble() / enclosing),
                                                         lineHeight ? QString() : QStringLiteral("em"));
        } else if (context.usesRelativeSizes && lineHeight) {
            return;
        } else {
            declaration = QStringLiteral("%1:%2px;").arg(property).arg(VTLContentTextHTMLWholePixels(value));
        }
        css.set(declaration, kVTLContentTextHTMLPlayoutFirstTag);
    };
}

void releaseFontSizeRule(const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext& context, bool,
                  quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags&)
{
    const quint64 size = VTLContentTextHTMLWholePixels(value);
    QString written = QStringLiteral("%1px").arg(size);
    if (context.usesRelativeSizes) {
        // The enclosing size is cut to a whole number and divided by: below 1 that would be an
        // infinite percentage, so such a size is written in pixels.
        const double enclosing = std::trunc(context.effectiveFontSize);
        if (enclosing >= 1)
            written = VTLContentTextHTMLFixed10(double(size) / enclosing * 100) + QLatin1Char('%');
        context.effectiveFontSize = double(size);
        context.updatedEffectiveFontSize = true;
    }
    css.set(QStringLiteral("font-size:%1;").arg(written), kVTLContentTextHTMLPlayoutSpan);
}

VTLContentTextHTMLRulesDictionary releaseMakeRules()
{
    const VTLContentTextHTMLPlayoutRule font = VTLContentTextHTMLFontRule(VTLContentTextHTMLFontNaming::PostScriptName);
    const VTLContentTextHTMLPlayoutRule link = VTLContentTextHTMLLinkRule(true);
    return VTLContentTextHTMLMakeRulesDictionary(
        {kVTLContentTextFormatParagraphWrapped, kVTLContentTextFormatExportFixedLineBreak, kVTLContentTextFormatFontFace,
         kVTLContentTextFormatAlignment, kVTLContentTextFormatLineHeight, kVTLContentTextFormatMarginBottom,
         kVTLContentTextFormatMarginTop, kVTLContentTextFormatFontSize, kVTLContentTextFormatColor,
         kVTLContentTextFormatDecoration, kVTLContentTextFormatHyphenationActive, kVTLContentTextFormatFontWeight,
         kVTLContentTextFormatFontStyle, kVTLContentTextFormatLinkURLAuto, kVTLContentTextFormatLinkURL},
        {{kVTLContentTextFormatParagraphWrapped, releaseParagraphRule},
         {kVTLContentTextFormatExportFixedLineBreak, releaseLineEndRule},
         {kVTLContentTextFormatFontFace, font},
         {kVTLContentTextFormatFontWeight, font},
         {kVTLContentTextFormatFontStyle, font},
         {kVTLContentTextFormatAlignment, VTLContentTextHTMLAlignmentRule()},
         {kVTLContentTextFormatLineHeight, sizedDeclarationRule(QStringLiteral("line-height"), false)},
         {kVTLContentTextFormatMarginBottom, sizedDeclarationRule(QStringLiteral("margin-bottom"), false)},
         {kVTLContentTextFormatMarginTop, sizedDeclarationRule(QStringLiteral("margin-top"), true)},
         {kVTLContentTextFormatFontSize, releaseFontSizeRule},
         {kVTLContentTextFormatColor, VTLContentTextHTMLColorRule()},
         {kVTLContentTextFormatDecoration, VTLContentTextHTMLDecorationRule(QStringLiteral("s"))},
         {kVTLContentTextFormatHyphenationActive, VTLContentTextHTMLHyphenationRule()},
         {kVTLContentTextFormatLinkURLAuto, link},
         {kVTLContentTextFormatLinkURL, link}});
}

} // namespace

void VTLContentTextHTMLIPadReleaseSpitter::HTML5PostProcessOutputString(QString* output) const
{
    if (output)
        VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(output, QStringLiteral("wbr"));
}

QString VTLContentTextHTMLIPadReleaseSpitter::cssStringByPostprocessingCssString(const QString& css) const
{
    const QString rewritten = VTLCSSRuleTextProcessBlockForReleaseConfiguration()(css);
    return rewritten.isEmpty() ? css : rewritten;
}

const VTLContentTextHTMLRulesDictionary* VTLContentTextHTMLIPadReleaseSpitter::rulesDictionary() const
{
    static const VTLContentTextHTMLRulesDictionary rules = releaseMakeRules();
    return &rules;
}
