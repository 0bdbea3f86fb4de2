/*
 * Turns the font sizes and alignments of text runs into attributes that can be changed later in a
 * shown page. A playout arrives with a base rules table; rulesForBaseRules supplies an altered
 * copy, and the wrapped spitter runs with that copy. The altered rules write the attributes and
 * record sizes and scales in this object's sets. The DOM updates find those attributes again, and
 * the size update computes its classes with the same static helpers and adds to the same sets.
 * Attribute names and class texts must therefore agree between playout, selectors and updates.
 */
#include "text/VTLContentTextHTMLFlowViewSpitter.h"

#include "web/VTLCSS.h"
#include "web/VTLDOMFunctions.h"

#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatCSS.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"

#include <QStringBuilder>
#include <cmath>
#include <limits>

const QString kVTLContentTextHTMLFlowViewSpitterBodyTextKey = QStringLiteral("flow-body-text");
const QString kVTLContentTextHTMLFlowViewSpitterBodyTextScaleKey = QStringLiteral("flow-body-text-scale");
const QString kVTLContentTextHTMLFlowViewSpitterTextAlignOverrideKey = QStringLiteral("flow-text-align-override");
const QString kVTLContentTextHTMLFlowViewSpitterFontSizeAttr = QStringLiteral("flow-fs-size");
const QString kVTLContentTextHTMLFlowViewSpitterOriginalFontSizeAttr = QStringLiteral("flow-fs-original-size");
const QString kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr = QStringLiteral("flow-fs-body");
const QString kVTLContentTextHTMLFlowViewSpitterOriginalAlignAttr = QStringLiteral("flow-original-align");

namespace {

constexpr size_t kFlowRulesCacheLimit = 10;

// Format 'f' without decimals keeps exponents out of the text: 1000000 stays "1000000" instead of
// "1e+06".
QString wholeNumberText(double value)
{
    return QString::number(value, 'f', 0);
}

// Attributes and selectors are both built from this text, so a class written by a playout and the
// selector for it agree character for character, escaping included.
QString attributeText(const QString& name, const QString& value)
{
    return name % QLatin1String("=\"") % VTLContentTextHTMLAttributeEscapedString(value) % QLatin1Char('"');
}

QString attributeSelector(const QString& name, const QString& value)
{
    return QLatin1Char('[') % attributeText(name, value) % QLatin1Char(']');
}

} // namespace

// The scale is left out of the hash. That is allowed, since entries that compare equal have equal
// sizes and so equal hashes.
size_t qHash(const VTLContentTextHTMLFlowViewSpitterScaledFontSize& size, size_t seed)
{
    // Equal sizes at other scales share a bucket; the set holds few entries.
    const double scaled = size.fontSize * 100010000.0;
    // The cap lies just below 2^64, because converting a larger double to quint64 is undefined.
    // Zero, negative and non-finite sizes all hash from 0.
    const quint64 bits = std::isfinite(scaled) && scaled > 0 ? quint64(std::min(scaled, 1.8e19)) : 0;
    return ::qHash(bits, seed);
}

VTLContentTextHTMLFlowViewSpitter::VTLContentTextHTMLFlowViewSpitter(const VTLFont& baseFont)
    : VTLContentTextHTMLFlowViewSpitter(std::make_shared<VTLContentTextHTMLEditorSpitter>(baseFont))
{
}

// A null argument is replaced here, so the other methods can use m_wrapped without testing it.
VTLContentTextHTMLFlowViewSpitter::VTLContentTextHTMLFlowViewSpitter(VTLContentTextHTMLSpitterPtr wrapped)
    : m_wrapped(wrapped ? std::move(wrapped) : std::make_shared<VTLContentTextHTMLEditorSpitter>())
{
    // Scale 1 goes in here and again in clearBodyFontScales, so the set is not empty between
    // playouts.
    registerBodyFontScale(1);
}

void VTLContentTextHTMLFlowViewSpitter::clearBodyFontScales()
{
    m_bodyFontScales.clear();
    registerBodyFontScale(1);
}

// Rounding merges scales that would get the same class: 1.204 and 1.2 are both kept as 120
// hundredths, and bodyFontSizeValue gives "120" for either.
void VTLContentTextHTMLFlowViewSpitter::registerBodyFontScale(double scale)
{
    m_bodyFontScales.insert(std::round(scale * 100) * 0.01);
}

// Halves round away from zero: size 10 at scale 1.25 is 12.5 and becomes 13.
double VTLContentTextHTMLFlowViewSpitter::fontSizeForFontSize(double size, double scale)
{
    return std::round(size * scale);
}

// The class names the scaled size, not the pair it came from: 16 at 1.25 and 10 at 2 both give
// "sf_20_0". Their CSS rule is the same, although the set of sizes records two entries.
QString VTLContentTextHTMLFlowViewSpitter::fontSizeValue(double size, double scale)
{
    const double scaled = fontSizeForFontSize(size, scale);
    // Only the scale decides the prefix, not whether the size changed: 16 at 1.01 rounds back to
    // 16 but is still "sf_16_0", distinct from "f_16_0".
    const bool unscaled = std::abs(scale - 1) <= std::numeric_limits<double>::epsilon();
    // The second number is the hundredths of the scaled size, which is whole.
    const double hundredths = (scaled - std::trunc(scaled)) * 100;
    return (unscaled ? QLatin1String("f_") : QLatin1String("sf_")) % wholeNumberText(scaled) % QLatin1Char('_')
        % wholeNumberText(hundredths);
}

QString VTLContentTextHTMLFlowViewSpitter::bodyFontSizeValue(double scale)
{
    return wholeNumberText(scale * 100);
}

QString VTLContentTextHTMLFlowViewSpitter::htmlAttrForFontSize(double size, double scale)
{
    return attributeText(kVTLContentTextHTMLFlowViewSpitterFontSizeAttr, fontSizeValue(size, scale));
}

QString VTLContentTextHTMLFlowViewSpitter::htmlAttrForOriginalFontSize(double size)
{
    return attributeText(kVTLContentTextHTMLFlowViewSpitterOriginalFontSizeAttr, wholeNumberText(size));
}

QString VTLContentTextHTMLFlowViewSpitter::htmlAttrForBodyFontSizeWithScale(double scale)
{
    return attributeText(kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr, bodyFontSizeValue(scale));
}

// Keeps the format's own alignment value, not the CSS one; updateOverrideTextAlignInDOMElement
// converts it when it reads it back.
QString VTLContentTextHTMLFlowViewSpitter::htmlAttrForOriginalTextAlignment(const QString& alignment)
{
    return attributeText(kVTLContentTextHTMLFlowViewSpitterOriginalAlignAttr, alignment);
}

QString VTLContentTextHTMLFlowViewSpitter::cssSelectorForFontSize(double size, double scale)
{
    return attributeSelector(kVTLContentTextHTMLFlowViewSpitterFontSizeAttr, fontSizeValue(size, scale));
}

QString VTLContentTextHTMLFlowViewSpitter::cssSelectorForBodyFontSizeWithScale(double scale)
{
    return attributeSelector(kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr, bodyFontSizeValue(scale));
}

// The rules passed in are not used directly: the wrapped spitter gets the derived table, whose
// font-size rule calls back into this object and adds to its sets while the playout runs. Without
// rules the result is an empty string and nothing is recorded.
QString VTLContentTextHTMLFlowViewSpitter::HTML5PlayoutForFormat(const VTLContentTextFormat& format, bool isStart,
                                                                 QString* synthesizedContent, quint64 textPosition,
                                                                 const VTLRange& boxTextRange,
                                                                 const VTLContentTextHTMLRulesDictionary* rules)
{
    if (!rules)
        return {};
    // Held for the call: the cache may drop the table meanwhile (a nested flow spitter).
    const std::shared_ptr<const VTLContentTextHTMLRulesDictionary> derived = rulesForBaseRules(rules);
    return m_wrapped->HTML5PlayoutForFormat(format, isStart, synthesizedContent, textPosition, boxTextRange, derived.get());
}

void VTLContentTextHTMLFlowViewSpitter::HTML5PostProcessOutputString(QString* output) const
{
    m_wrapped->HTML5PostProcessOutputString(output);
}

// This is the unaltered base table. The flow rules come in only when a table is passed to
// HTML5PlayoutForFormat.
const VTLContentTextHTMLRulesDictionary* VTLContentTextHTMLFlowViewSpitter::rulesDictionary() const
{
    return m_wrapped->rulesDictionary();
}

// Copies the base table, replaces the font-size and alignment rules, drops the spacing keys and
// caches the result under the base's serial. The replaced rules read the multiplier when they run,
// not when they are derived, so setFontSizeMultiplier needs no new table.
std::shared_ptr<const VTLContentTextHTMLRulesDictionary>
VTLContentTextHTMLFlowViewSpitter::rulesForBaseRules(const VTLContentTextHTMLRulesDictionary* base)
{
    const quint64 serial = base->contentSerial;
    // Serial 0 is not usable as a cache key: such a table is derived anew at each call and not
    // stored.
    if (serial != 0) {
        for (const auto& [cachedSerial, rules] : m_rulesCache) {
            if (cachedSerial == serial)
                return rules;
        }
    }

    // Works on a copy, because the base can be a table shared by several spitters.
    auto derived = std::make_shared<VTLContentTextHTMLRulesDictionary>(*base);
    // The rule is replaced only where the base has one, so a base without font sizes does not gain
    // them.
    if (derived->rules.contains(kVTLContentTextFormatFontSize)) {
        derived->rules.insert(kVTLContentTextFormatFontSize,
                              [this](const VTLContentTextFormat& format, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&,
                                     bool, quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems&,
                                     VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags&) {
                                  const QVariantMap& values = format.formatAttributes();
                                  // Body text ignores both its own size and m_fontSizeMultiplier;
                                  // its class comes from the run's scale alone, or 1 when the run
                                  // has none. A scale of 1.2 writes flow-fs-body="120".
                                  if (VTLContentTextFormatValueIsTrue(values.value(kVTLContentTextHTMLFlowViewSpitterBodyTextKey))) {
                                      const QVariant scaleValue = values.value(kVTLContentTextHTMLFlowViewSpitterBodyTextScaleKey);
                                      const double scale = scaleValue.isValid() ? scaleValue.toDouble() : 1.0;
                                      attributes.set(htmlAttrForBodyFontSizeWithScale(scale), kVTLContentTextHTMLPlayoutSpan);
                                      registerBodyFontScale(scale);
                                      return;
                                  }
                                  const double size = value.toDouble();
                                  // With size 16 and multiplier 1.25 the run gets
                                  // flow-fs-size="sf_20_0" and flow-fs-original-size="16", and the
                                  // pair {16, 1.25} is recorded. The unscaled size is what a later
                                  // multiplier is applied to.
                                  attributes.set(htmlAttrForFontSize(size, m_fontSizeMultiplier), kVTLContentTextHTMLPlayoutSpan);
                                  attributes.set(htmlAttrForOriginalFontSize(size), kVTLContentTextHTMLPlayoutSpan);
                                  registerFontSize(size, m_fontSizeMultiplier);
                              });
    }
    if (derived->rules.contains(kVTLContentTextFormatAlignment)) {
        derived->rules.insert(kVTLContentTextFormatAlignment,
                              [](const VTLContentTextFormat& format, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext&,
                                 bool, quint64, const VTLRange&, VTLContentTextHTMLPlayoutItems& css,
                                 VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags&) {
                                  const QString own = value.toString();
                                  // An override wins as soon as the key is present, whatever its
                                  // value.
                                  const QVariant override = format.formatAttributes().value(kVTLContentTextHTMLFlowViewSpitterTextAlignOverrideKey);
                                  const QString alignment = override.isValid() ? override.toString() : own;
                                  if (!VTLContentTextFormatAlignmentIsInherit(alignment))
                                      css.set(QStringLiteral("text-align:%1;").arg(VTLContentTextFormatAlignmentCSSString(alignment)),
                                              kVTLContentTextHTMLPlayoutFirstTag);
                                  // Stores the run's own alignment even when an override was
                                  // applied or it inherits. The DOM update finds paragraphs by
                                  // this attribute and needs the value to take an override back.
                                  attributes.set(htmlAttrForOriginalTextAlignment(own), kVTLContentTextHTMLPlayoutFirstTag);
                              });
    }
    // The column sets line heights and paragraph spacing itself.
    for (const QString& key : {kVTLContentTextFormatLineHeight, kVTLContentTextFormatMarginTop, kVTLContentTextFormatMarginBottom}) {
        // The keys leave both orders, while their entries in the rules hash stay.
        derived->processStartOrder.removeAll(key);
        derived->processEndOrder.removeAll(key);
    }
    // Must follow the removals, since the copy started out with the base's orders.
    derived->indexOrders();

    if (serial == 0)
        return derived;
    // Makes room before adding, so the limit holds. The oldest entry goes first; a hit does not
    // move an entry back.
    if (m_rulesCache.size() >= kFlowRulesCacheLimit)
        m_rulesCache.pop_front();
    m_rulesCache.emplace_back(serial, derived);
    return derived;
}

void VTLContentTextHTMLFlowViewSpitter::updateFontSizeMultiplierInDOMElement(const VTLDOMElement& element, double newMultiplier)
{
    // The query covers what lies below the element, which is why its own size class is left alone.
    for (const VTLDOMElement& sized :
         VTLDOMNodesMatchingSelector(element, QLatin1Char('[') % kVTLContentTextHTMLFlowViewSpitterFontSizeAttr % QLatin1Char(']'))) {
        const QString original = VTLDOMAttributeForDomElement(sized, kVTLContentTextHTMLFlowViewSpitterOriginalFontSizeAttr);
        bool isNumber = false;
        const double size = original.toDouble(&isNumber);
        // Without a readable original size there is nothing to scale, so the class stays as it is.
        if (!isNumber)
            continue;
        // Scaling starts from the original size each time, so rounding does not add up: 10 shown
        // at 1.25 is 13, and a change to 2 gives 20, not 26.
        VTLDOMSetAttributeForDomElement(sized, kVTLContentTextHTMLFlowViewSpitterFontSizeAttr, fontSizeValue(size, newMultiplier));
        registerFontSize(size, newMultiplier);
    }
    QList<VTLDOMElement> bodies =
        VTLDOMNodesMatchingSelector(element, QLatin1Char('[') % kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr % QLatin1Char(']'));
    // The element itself may carry the body class and is not among the nodes below it, so it is
    // added by hand.
    if (VTLDOMAttributeExistsForDomElement(element, kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr))
        bodies.append(element);
    if (bodies.isEmpty())
        return;
    // One class serves all body elements: the new multiplier replaces whatever scale each was
    // written with.
    const QString body = bodyFontSizeValue(newMultiplier);
    for (const VTLDOMElement& bodyElement : bodies)
        VTLDOMSetAttributeForDomElement(bodyElement, kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr, body);
    registerBodyFontScale(newMultiplier);
}

// Changes only the inline style. The original alignment attribute is left untouched, so overrides
// can follow one another and still be lifted.
void VTLContentTextHTMLFlowViewSpitter::updateOverrideTextAlignInDOMElement(const VTLDOMElement& element, quint64 newTextAlign)
{
    QList<VTLDOMElement> aligned =
        VTLDOMNodesMatchingSelector(element, QLatin1Char('[') % kVTLContentTextHTMLFlowViewSpitterOriginalAlignAttr % QLatin1Char(']'));
    if (VTLDOMAttributeExistsForDomElement(element, kVTLContentTextHTMLFlowViewSpitterOriginalAlignAttr))
        aligned.append(element);
    const QString override = VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(newTextAlign);
    for (const VTLDOMElement& paragraph : aligned) {
        // With 4 the converted override is ignored and each paragraph goes back to its stored
        // alignment, so paragraphs may end up with different values.
        const QString alignment = newTextAlign == 4
            ? VTLDOMAttributeForDomElement(paragraph, kVTLContentTextHTMLFlowViewSpitterOriginalAlignAttr)
            : override;
        VTLCSSSetStylePropertyForElement(paragraph, QStringLiteral("text-align"), VTLContentTextFormatAlignmentCSSString(alignment));
    }
}
