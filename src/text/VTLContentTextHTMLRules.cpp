/*
 * Supplies the rules from which spitters build their playout tables. Each factory returns a
 * function that is called with a run's value and adds CSS, attributes or tags to the lists it is
 * given; rules that write tags use the start flag to choose between opening and closing. Most
 * rules depend on nothing but the value and their factory argument. The font rule also keeps state
 * in the playout context, such as the font in effect, and shares the context's font cache with the
 * colour rule. VTLContentTextHTMLMakeRulesDictionary joins rules and their order into one table.
 */
#include "text/VTLContentTextHTMLRules.h"

#include "web/VTLWebLinkTarget.h"

#include "foundation/VTLCSSColor.h"
#include "graphics/VTLColor.h"
#include "platform/VTLKeyValue.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatCSS.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QColor>
#include <QStringBuilder>
#include <algorithm>
#include <cmath>

namespace {

// Accepts a QColor, a VTLColor or a colour string. An invalid colour, an unreadable string or
// another type gives an empty result, which makes the colour rule write nothing.
QString colorCSS(const QVariant& value, VTLContentTextHTMLFontCache& cache)
{
    if (value.userType() == QMetaType::QColor) {
        const QColor color = value.value<QColor>();
        if (!color.isValid())
            return {};
        // The string is made from the 8-bit value that is also the cache key, so QColors that
        // differ only in finer precision share one string, whichever came first.
        const QRgb rgba = color.rgba();
        auto it = cache.colorStrings.constFind(rgba);
        if (it == cache.colorStrings.cend())
            it = cache.colorStrings.insert(rgba, VTLCSSStringFromColor(QColor::fromRgba(rgba)));
        return *it;
    }
    if (value.userType() == qMetaTypeId<VTLColor>())
        return value.value<VTLColor>().CSSRepresentation();
    if (value.userType() == QMetaType::QString) {
        // Written again from its components, so nothing but a colour reaches the style.
        if (const auto components = VTLCSSColorComponentsFromString(value.toString()))
            return VTLCSSStringFromColorComponents(*components);
    }
    return {};
}

// The family a run names: the engine's family of the face, or (for the export, whose font sheet
// names each face by its PostScript name) the PostScript name of the face that is drawn, the
// substitute where this machine lacks the named face.
QString familyForNamed(const VTLContentTextHTMLFontCache::Derived& named, const QString& name, bool web)
{
    if (web)
        return named.webkitFamilyName;
    // Where the lookup finds no font or no PostScript name, the requested name itself is written,
    // so the export still names the face.
    return named.font && !named.postScriptName.isEmpty() ? named.postScriptName : name;
}

} // namespace

// Cuts fractions off instead of rounding: 15.9 gives 15 and 0.5 gives 0.
quint64 VTLContentTextHTMLWholePixels(const QVariant& value)
{
    const double number = value.toDouble();
    // The comparison is negated so that NaN, which fails every comparison, also ends up as 0,
    // along with negative values and values that are not numbers.
    if (!(number > 0) || !std::isfinite(number))
        return 0;
    // The cap keeps the conversion defined, as a double beyond the range of quint64 must not be
    // cast to it.
    return quint64(std::min(number, 1e15));
}

// Ten fixed decimals and no exponent: 24.0 / 20 is written as "1.2000000000".
QString VTLContentTextHTMLFixed10(double value)
{
    return QString::number(value, 'f', 10);
}

VTLContentTextHTMLRulesDictionary VTLContentTextHTMLMakeRulesDictionary(
    const QStringList& startOrder, const QHash<QString, VTLContentTextHTMLPlayoutRule>& rules)
{
    VTLContentTextHTMLRulesDictionary dictionary;
    dictionary.processStartOrder = startOrder;
    // The end order is the start order reversed, so tags close in the opposite order to their
    // opening. If decoration comes before link, "<u><span>" is closed by "</span></u>".
    dictionary.processEndOrder = QStringList(startOrder.crbegin(), startOrder.crend());
    dictionary.rules = rules;
    // Comes last, once both orders and the rules are in place.
    dictionary.indexOrders();
    return dictionary;
}

// One rule for face, weight and style, because the three together decide which font is meant. It
// works out the face, writes font-family where needed, then cancels or sets traits, and last adds
// the "<i>" and "<b>" tags. A table should register it under all three keys, since a run may carry
// any one of them alone.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLFontRule(VTLContentTextHTMLFontNaming naming)
{
    return [naming](const VTLContentTextFormat& format, const QVariant&, VTLContentTextFormatHTML5PlayoutContext& context,
                    bool isStart, quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&,
                    VTLContentTextHTMLTags& tags) {
        // The first of the three keys to be processed does the work for all; the calls for the
        // others stop here, which prevents doubled tags.
        if (context.fontTagHandled)
            return;
        context.fontTagHandled = true;
        VTLContentTextHTMLFontCache& cache = *context.fontCache;
        const QVariantMap& values = format.formatAttributes();
        const auto faceValue = values.constFind(kVTLContentTextFormatFontFace);
        const auto weightValue = values.constFind(kVTLContentTextFormatFontWeight);
        const auto styleValue = values.constFind(kVTLContentTextFormatFontStyle);
        const QString face = faceValue != values.cend() ? faceValue->toString() : QString();
        const bool hasWeight = weightValue != values.cend(), hasStyle = styleValue != values.cend();
        // A numeric weight counts as stated in the mask but sets no bold trait, not even 700. It
        // is written as a number further down.
        const bool numericWeight = hasWeight && VTLKeyValueIsNumber(*weightValue);
        const QString weight = hasWeight && !numericWeight ? weightValue->toString() : QString();
        const QString style = hasStyle ? styleValue->toString() : QString();
        // The run's traits and which of them it states (as VTLContentTextFormat answers them).
        uint32_t traits = 0;
        if (weight == kVTLContentTextFormatFontWeightBold || weight == kVTLContentTextFormatFontWeightBolder)
            traits |= kVTLBoldFontMask;
        if (style == kVTLContentTextFormatFontStyleItalic || style == kVTLContentTextFormatFontStyleOblique)
            traits |= kVTLItalicFontMask;
        // A run with only font-style normal gets traits 0 and the italic mask: it says "not
        // italic" and says nothing about bold.
        const uint32_t mask = (hasStyle ? kVTLItalicFontMask : 0) | (hasWeight ? kVTLBoldFontMask : 0);
        // Taken as a copy before the start changes context.effectiveFont, so the trait tests below
        // compare with the font around the run and not with the run's own.
        const VTLFont effective = context.effectiveFont;
        const bool web = naming == VTLContentTextHTMLFontNaming::WebkitFamily;

        // The face: the run's own, unless the box font with the run's traits is another face.
        QString resolved = face;
        // A run flagged as unrelated to the box keeps its own face, as does any run when no font
        // is in effect. Otherwise a run without a face takes the derived one, as a family name for
        // the web and a PostScript name for the export.
        if (!VTLContentTextFormatValueIsTrue(values.value(kVTLContentTextFormatTempFaceUnrelatedToBox)) && effective) {
            const auto& derived = cache.derived(effective, traits, mask);
            if (face.isEmpty() || derived.postScriptName != face)
                resolved = web ? derived.webkitFamilyName : derived.postScriptName;
        }

        QString family;  // what font-family names, empty for nothing
        if (isStart) {
            bool mustWrite;
            if (web) {
                // For the web, font-family is left out when the derived face already is the
                // resolved one and the engine's family for the font in effect equals that font's
                // own family name.
                if (!resolved.isEmpty() && effective) {
                    const auto& derived = cache.derived(effective, traits, mask);
                    mustWrite = derived.postScriptName != resolved
                        || cache.webkitFamilyName(effective) != effective.familyName();
                } else {
                    mustWrite = !face.isEmpty() || !effective;
                }
            } else {
                // The export names the font whenever a face was resolved, even if it matches the
                // font in effect.
                mustWrite = !resolved.isEmpty();
            }
            if (mustWrite) {
                const auto& named = cache.named(resolved);
                family = familyForNamed(named, resolved, web);
                // An unknown face keeps the font in effect, so the end pops what the start pushed.
                if (named.font && !family.isEmpty())
                    context.effectiveFont = named.font;
                context.needsFullFont = true;
            }
        } else if (context.needsFullFont) {
            // The end does not decide again: it names the family only where needsFullFont is set,
            // and leaves effectiveFont alone.
            family = familyForNamed(cache.named(resolved), resolved, web);
        }
        if (!family.isEmpty()) {
            // Declarations are cached by family, so escaping is done once for each. It is needed
            // because a quote in the name would end the CSS string.
            auto declaration = cache.familyDeclarations.constFind(family);
            if (declaration == cache.familyDeclarations.cend())
                declaration = cache.familyDeclarations.insert(
                    family, QStringLiteral("font-family:'%1';").arg(VTLContentTextCSSEscapedString(family)));
            css.set(*declaration, kVTLContentTextHTMLPlayoutSpan);
        }

        bool resetItalic = false, resetBold = false;
        // A trait of the surrounding font is cancelled if the run lacks it and either the base
        // font is in effect or the run states that trait. In a bold font, a run with only
        // font-style normal gets font-weight:normal if the base font is in effect; otherwise it
        // stays bold. The inherit flag turns both resets off.
        if (effective && !VTLContentTextFormatValueIsTrue(values.value(kVTLContentTextFormatTempInheritBoxFontTraits))) {
            const uint32_t effectiveTraits = cache.traits(effective);
            const bool base = context.baseFontIsEffective;
            resetItalic = (effectiveTraits & kVTLItalicFontMask) && !(traits & kVTLItalicFontMask)
                && (base || (mask & kVTLItalicFontMask));
            resetBold = (effectiveTraits & kVTLBoldFontMask) && !(traits & kVTLBoldFontMask) && (base || (mask & kVTLBoldFontMask));
        }
        // Oblique has no tag and needs a declaration. Italic writes none here, as the "<i>" below
        // carries it.
        if (style == kVTLContentTextFormatFontStyleOblique)
            css.set(QStringLiteral("font-style:oblique;"), kVTLContentTextHTMLPlayoutSpan);
        else if (resetItalic || style == kVTLContentTextFormatFontStyleNormal)
            css.set(QStringLiteral("font-style:normal;"), kVTLContentTextHTMLPlayoutSpan);

        // A number takes precedence over the bold reset, and the clamp keeps the conversion to
        // qint64 in range. Fractions are cut: 650.7 is written as 650.
        if (numericWeight)
            css.set(QStringLiteral("font-weight:%1;").arg(qint64(std::clamp(weightValue->toDouble(), -1e9, 1e9))),
                    kVTLContentTextHTMLPlayoutSpan);
        else if (weight == kVTLContentTextFormatFontWeightBolder)
            css.set(QStringLiteral("font-weight:900;"), kVTLContentTextHTMLPlayoutSpan);
        else if (weight == kVTLContentTextFormatFontWeightThin)
            css.set(QStringLiteral("font-weight:200;"), kVTLContentTextHTMLPlayoutSpan);
        else if (weight == kVTLContentTextFormatFontWeightThinner)
            css.set(QStringLiteral("font-weight:100;"), kVTLContentTextHTMLPlayoutSpan);
        else if (weight != kVTLContentTextFormatFontWeightBold && (resetBold || weight == kVTLContentTextFormatFontWeightNormal))
            css.set(QStringLiteral("font-weight:normal;"), kVTLContentTextHTMLPlayoutSpan);

        const bool italic = style == kVTLContentTextFormatFontStyleItalic;
        const bool bold = weight == kVTLContentTextFormatFontWeightBold;
        if (isStart) {
            if (italic)
                tags.append(QStringLiteral("<i>"));
            if (bold)
                tags.append(QStringLiteral("<b>"));
        } else {
            // Closes in the reverse order of the start, so a bold italic run reads
            // "<i><b>...</b></i>".
            if (bold)
                tags.append(QStringLiteral("</b>"));
            if (italic)
                tags.append(QStringLiteral("</i>"));
        }
    };
}

// An inherited alignment writes nothing, so that of the enclosing element applies. The declaration
// goes on the first tag because text-align acts on blocks, not on inline spans.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLAlignmentRule()
{
    return [](const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool, quint64,
              const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags&) {
        const QString alignment = value.toString();
        if (VTLContentTextFormatAlignmentIsInherit(alignment))
            return;
        css.set(QStringLiteral("text-align:%1;").arg(VTLContentTextFormatAlignmentCSSString(alignment)),
                kVTLContentTextHTMLPlayoutFirstTag);
    };
}

// A value that yields no colour adds no declaration, and the text keeps the colour around it.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLColorRule()
{
    return [](const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext& context, bool, quint64,
              const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags&) {
        const QString color = colorCSS(value, *context.fontCache);
        if (!color.isEmpty())
            css.set(QStringLiteral("color:") % color % QLatin1Char(';'), kVTLContentTextHTMLPlayoutSpan);
    };
}

// A false value writes a declaration as well, so a run can differ from the hyphenation setting
// around it.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLHyphenationRule()
{
    return [](const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool, quint64,
              const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags&) {
        css.set(QStringLiteral("-webkit-hyphens:%1;")
                    .arg(VTLContentTextFormatHyphenationCSSStringForState(VTLContentTextFormatValueIsTrue(value))),
                kVTLContentTextHTMLPlayoutSpan);
    };
}

// The caller chooses the tag for struck-out text; the release table passes "s". Other decorations
// write no tag at start or end, so the pairs stay balanced.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLDecorationRule(const QString& lineThroughTag)
{
    return [lineThroughTag](const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&,
                            bool isStart, quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems&,
                            VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags& tags) {
        const QString decoration = value.toString();
        QString tag;
        if (decoration == kVTLContentTextFormatDecorationUnderline)
            tag = QStringLiteral("u");
        else if (decoration == kVTLContentTextFormatDecorationLineThrough)
            tag = lineThroughTag;
        if (!tag.isEmpty())
            tags.append((isStart ? QLatin1String("<") : QLatin1String("</")) + tag + QLatin1Char('>'));
    };
}

// For release, a refused target loses its link and only the text remains. Otherwise the run still
// gets a span that holds the target in a separate attribute instead of href.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLLinkRule(bool release)
{
    return [release](const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool isStart,
                     quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLPlayoutItems&,
                     VTLContentTextHTMLTags& tags) {
        const QString target = value.toString();
        // Tested at the start and at the end alike: in release the end must know whether the start
        // opened a span, or a stray "</span>" would follow.
        const bool allowed = VTLLinkTargetIsAllowed(target);
        if (!allowed && release) {
            if (isStart)
                VTLLinkTargetForOutput(target, "text");
            return;
        }
        // One closing tag serves both kinds of span, allowed and refused.
        if (!isStart)
            tags.append(QStringLiteral("</span>"));
        else if (allowed)
            tags.append(QStringLiteral("<span class=\"extLink\" href=\"") % VTLContentTextHTMLAttributeEscapedString(target)
                        % QLatin1String("\">"));
        else
            tags.append(QStringLiteral("<span ") % QLatin1String(kVTLContentTextRefusedLinkAttribute) % QLatin1String("=\"")
                        % VTLContentTextHTMLAttributeEscapedString(target) % QLatin1String("\">"));
    };
}

// The format needs a %1 for the number: "margin-top:%1px;" with 12.7 gives "margin-top:12px;". A
// negative value is written as 0.
VTLContentTextHTMLPlayoutRule VTLContentTextHTMLPixelDeclarationRule(const QString& format, bool onlyFromStart)
{
    return [format, onlyFromStart](const VTLContentTextFormat& run, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&,
                                   bool, quint64 textPosition, const VTLRange&, VTLContentTextHTMLPlayoutItems& css,
                                   VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags&) {
        // With onlyFromStart, a run that began before textPosition gets no declaration: one
        // starting at 40 is skipped at position 100. This suits a top margin, which belongs only
        // where a paragraph begins.
        if (onlyFromStart && run.startIdx() < textPosition)
            return;
        css.set(format.arg(VTLContentTextHTMLWholePixels(value)), kVTLContentTextHTMLPlayoutFirstTag);
    };
}
