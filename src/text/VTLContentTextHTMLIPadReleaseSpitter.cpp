#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"

#include "text/VTLContentTextFormatCSS.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLRules.h"
#include "web/VTLCSSReleaseRewriting.h"

#include <cmath>
#include <limits>

const QString kVTLContentTextHTMLReleaseWrapAttr = QStringLiteral("vtlwrap");

namespace {

constexpr double kReleaseEpsilon = std::numeric_limits<double>::epsilon();

bool paragraphGoesOnInNextBox(const VTLContentTextFormat& paragraph, const VTLRange& box)
{
    return box.end() >= 0 && quint64(box.end()) < paragraph.endIdx();
}

void releaseParagraphRule(const VTLContentTextFormat& format, const QVariant&, VTLContentTextFormatHTML5PlayoutContext& context,
                   bool isStart, quint64, const VTLRange& box, VTLContentTextHTMLPlayoutItems&,
                   VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags& tags)
{
    if (!isStart) {
        // The last line of a paragraph that ends here: in a justified paragraph the element keeps
        // it from being justified (release-lines.css).
        if (!paragraphGoesOnInNextBox(format, box) && !format.formatIsEmptyBlockElement())
            tags.append(QStringLiteral("<span class=\"vtl-last-line\"></span>"));
        tags.append(QStringLiteral("</p>"));
        return;
    }
    tags.append(QStringLiteral("<p>"));
    if (paragraphGoesOnInNextBox(format, box))
        attributes.set(kVTLContentTextHTMLReleaseWrapAttr, kVTLContentTextHTMLPlayoutFirstTag);
    if (format.formatIsEmptyBlockElement())
        context.synthesizedInnerContent.append(QStringLiteral("<br>"));
}

// A hard break the reader cannot move or drop, whatever its measure; the text keeps its spaces,
// so that copied text and text read aloud keep the words of two lines apart. Nothing follows the
// box's end in this box: no break there. A word split inside the box shows no hyphen, as in the
// editor; one split at the box's end shows the hyphen the editor adds there.
void releaseLineEndRule(const VTLContentTextFormat& format, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool isStart,
                 quint64, const VTLRange& box, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags& tags)
{
    if (!isStart)
        return;
    const bool atBoxEnd = box.end() >= 0 && format.startIdx() >= quint64(box.end());
    QString tag;
    if (atBoxEnd && format.formatAttributes().value(kVTLContentTextFormatExportFixedHyphen).toString() == kVTLContentTextFormatYES)
        tag += kVTLWebkitContentFakeHyphenString;
    if (value.toString() == kVTLContentTextFormatYES && !atBoxEnd)
        tag += QStringLiteral("<br>");
    tags.append(tag);
}

void releaseAlignmentRule(const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool, quint64,
                          const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags&)
{
    const QString alignment = value.toString();
    if (!VTLContentTextFormatAlignmentIsInherit(alignment))
        css.set(VTLContentTextHTMLReleaseAlignmentCSS(VTLContentTextFormatAlignmentCSSString(alignment)), kVTLContentTextHTMLPlayoutFirstTag);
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
         {kVTLContentTextFormatAlignment, releaseAlignmentRule},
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

QString VTLContentTextHTMLReleaseAlignmentCSS(const QString& alignment)
{
    // Every line of a justified paragraph but its last ends in a hard break, so the lines before
    // a break are justified too; the paragraph's last line is kept from it by its closing element.
    const bool justified = alignment == QLatin1String("justify");
    return QStringLiteral("text-align:%1;text-align-last:%2;--vtl-last-line:%3;")
        .arg(alignment, justified ? alignment : QStringLiteral("auto"), justified ? QStringLiteral("inline-block") : QStringLiteral("none"));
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
