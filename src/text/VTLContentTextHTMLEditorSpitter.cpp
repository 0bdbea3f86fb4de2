/*
 * Supplies the rules by which a run's attributes are written as HTML for the editor. A rule takes
 * one attribute value and puts its share into the outputs it is handed: CSS declarations, tag
 * attributes or the tags themselves, with a marker for the first tag or the span. The rules for
 * paragraphs, missing fonts and font sizes are written out here; the others come from shared
 * makers. They are joined in one dictionary that is built once and shared by all instances.
 */
#include "text/VTLContentTextHTMLEditorSpitter.h"

#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLRules.h"

// This attribute and the next two are written bare, without a value: their presence on the
// paragraph's first tag is the whole message.
const QString kVTLContentTextFormatHTMLEditorPlayoutBlockWrappedBoxesAttr = QStringLiteral("data-flow-wrapped");
const QString kVTLContentTextFormatHTMLEditorPlayoutBlockWillWrapBoxesAttr = QStringLiteral("data-flow-will-wrap");
const QString kVTLContentTextFormatHTMLEditorPlayoutBlockParagraphAttr = QStringLiteral("data-paragraph");
const QString kVTLContentTextFormatHTMLEditorPlayoutMissingFontAttr = QStringLiteral("data-missingfont");
// Not written to the HTML by the rules here: it is the key under which a run's format attributes
// hold the class name.
const QString kVTLContentTextFormatHTMLEditorPlayoutFlowLayoutParagraphClassName = QStringLiteral("flowlayout-classname");

namespace {

// Handles both ends of a paragraph. The start opens the div and fills in its attributes, the end
// only closes it, so each opening needs a later call with isStart false to balance the tags.
void paragraphRule(const VTLContentTextFormat& format, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext& context,
                   bool isStart, quint64 textPosition, const VTLRange& box, VTLContentTextHTMLPlayoutItems&,
                   VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags& tags)
{
    if (!isStart) {
        tags.append(QStringLiteral("</div>"));
        return;
    }
    tags.append(QStringLiteral("<div>"));
    // A paragraph may be spread over several boxes. For one from 10 to 50, a text position of 30
    // marks it as wrapped (10 < 30), and a box end of 40 marks it as going on after this box (40 <
    // 50). A box end of 50 or a negative one sets no second mark.
    if (format.startIdx() < textPosition)
        attributes.set(kVTLContentTextFormatHTMLEditorPlayoutBlockWrappedBoxesAttr, kVTLContentTextHTMLPlayoutFirstTag);
    if (box.end() >= 0 && quint64(box.end()) < format.endIdx())
        attributes.set(kVTLContentTextFormatHTMLEditorPlayoutBlockWillWrapBoxesAttr, kVTLContentTextHTMLPlayoutFirstTag);
    attributes.set(kVTLContentTextFormatHTMLEditorPlayoutBlockParagraphAttr, kVTLContentTextHTMLPlayoutFirstTag);
    // The value ends up between double quotes, so it is escaped first; a quote in it would
    // otherwise close the attribute early.
    attributes.set(QStringLiteral("id=\"%1\"").arg(VTLContentTextHTMLAttributeEscapedString(value.toString())), kVTLContentTextHTMLPlayoutFirstTag);
    const QVariant className = format.formatAttributes().value(kVTLContentTextFormatHTMLEditorPlayoutFlowLayoutParagraphClassName);
    if (className.isValid())
        attributes.set(QStringLiteral("class=\"%1\"").arg(VTLContentTextHTMLAttributeEscapedString(className.toString())),
                       kVTLContentTextHTMLPlayoutFirstTag);
    // A div without content has no line of its own in a browser, so an empty paragraph gets a line
    // break to keep its height. It goes through the context because it belongs inside the tag, not
    // among the attributes.
    if (format.formatIsEmptyBlockElement())
        context.synthesizedInnerContent.append(QStringLiteral("<br>"));
}

void missingFontRule(const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&, bool, quint64,
                     const VTLRange&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags&)
{
    // Both places are filled by a single arg call, so a percent sign followed by a digit in the
    // value stays as it is.
    attributes.set(QStringLiteral("%1=\"%2\"").arg(kVTLContentTextFormatHTMLEditorPlayoutMissingFontAttr,
                                                   VTLContentTextHTMLAttributeEscapedString(value.toString())),
                   kVTLContentTextHTMLPlayoutSpan);
}

void fontSizeRule(const VTLContentTextFormat&, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext& context, bool,
                  quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems& css, VTLContentTextHTMLPlayoutItems&,
                  VTLContentTextHTMLTags&)
{
    // The whole pixel number is the cache key, so sizes that come to the same number share one
    // string, such as "font-size:14px;" for 14. The context must carry a font cache, as its
    // pointer is used directly.
    const quint64 size = VTLContentTextHTMLWholePixels(value);
    QHash<quint64, QString>& declarations = context.fontCache->sizeDeclarations;
    auto declaration = declarations.constFind(size);
    if (declaration == declarations.cend())
        declaration = declarations.insert(size, QStringLiteral("font-size:%1px;").arg(size));
    // The iterator points at the found or the newly inserted entry, so both cases end here without
    // a second lookup.
    css.set(*declaration, kVTLContentTextHTMLPlayoutSpan);
}

VTLContentTextHTMLRulesDictionary makeRules()
{
    // One rule serves face, weight and style, so a run that holds only one of them still reaches
    // the font rule.
    const VTLContentTextHTMLPlayoutRule font = VTLContentTextHTMLFontRule(VTLContentTextHTMLFontNaming::WebkitFamily);
    const VTLContentTextHTMLPlayoutRule link = VTLContentTextHTMLLinkRule(false);
    // The first list names the keys in order, the table after it gives each its rule. Both hold
    // the same keys, though in a different order, so a key added to one belongs in the other too.
    return VTLContentTextHTMLMakeRulesDictionary(
        {kVTLContentTextFormatParagraphWrapped, kVTLContentTextFormatFontFace, kVTLContentTextFormatFontSize,
         kVTLContentTextFormatAlignment, kVTLContentTextFormatLineHeight, kVTLContentTextFormatMarginBottom,
         kVTLContentTextFormatMarginTop, kVTLContentTextFormatColor, kVTLContentTextFormatDecoration,
         kVTLContentTextFormatTempMissingFontFace, kVTLContentTextFormatHyphenationActive, kVTLContentTextFormatFontWeight,
         kVTLContentTextFormatFontStyle, kVTLContentTextFormatLinkURLAuto, kVTLContentTextFormatLinkURL},
        {{kVTLContentTextFormatParagraphWrapped, paragraphRule},
         {kVTLContentTextFormatFontFace, font},
         {kVTLContentTextFormatFontWeight, font},
         {kVTLContentTextFormatFontStyle, font},
         {kVTLContentTextFormatFontSize, fontSizeRule},
         {kVTLContentTextFormatAlignment, VTLContentTextHTMLAlignmentRule()},
         {kVTLContentTextFormatLineHeight, VTLContentTextHTMLPixelDeclarationRule(QStringLiteral("line-height:%1px;"))},
         {kVTLContentTextFormatMarginBottom, VTLContentTextHTMLPixelDeclarationRule(QStringLiteral("margin-bottom:%1px;"))},
         {kVTLContentTextFormatMarginTop, VTLContentTextHTMLPixelDeclarationRule(QStringLiteral("margin-top:%1px;"), true)},
         {kVTLContentTextFormatColor, VTLContentTextHTMLColorRule()},
         {kVTLContentTextFormatDecoration, VTLContentTextHTMLDecorationRule(QStringLiteral("strike"))},
         {kVTLContentTextFormatTempMissingFontFace, missingFontRule},
         {kVTLContentTextFormatHyphenationActive, VTLContentTextHTMLHyphenationRule()},
         {kVTLContentTextFormatLinkURLAuto, link},
         {kVTLContentTextFormatLinkURL, link}});
}

} // namespace

const VTLContentTextHTMLRulesDictionary* VTLContentTextHTMLEditorSpitter::rulesDictionary() const
{
    // Built on the first call, not while globals are being initialised, since the rules use key
    // strings defined elsewhere. The pointer stays valid until the program ends and the caller
    // does not own it.
    static const VTLContentTextHTMLRulesDictionary rules = makeRules();
    return &rules;
}
