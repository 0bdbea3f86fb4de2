// VTLContentTextHTMLFlowViewSpitter: the HTML of text on the flow page (an article as one column
// whose text sizes follow the window width). It wraps another spitter (the editor's by default,
// the release one for exported flow pages), which does the playout and keeps the font stacks, and
// changes three of its rules:
// - font sizes become attributes naming a size class ("flow-fs-size", with the unscaled size in
//   "flow-fs-original-size"; body text "flow-fs-body"); the flow page writes one CSS rule per
//   class for the current width, so no font-size declaration is written;
// - a paragraph's alignment can be overridden ("flow-text-align-override" of the run), its own is
//   kept in "flow-original-align";
// - line heights and paragraph margins are left out (the column sets its own).
// Every size and body scale written is recorded until cleared, so that the page knows which rules
// it needs. A shown page follows a new size multiplier or alignment override through the two DOM
// updates, without a new playout.
//
// Main thread (the DOM updates); one playout at a time per spitter.
#pragma once

#include "text/VTLContentTextHTMLSpitter.h"

#include <QSet>
#include <deque>

class VTLDOMElement;

// Format keys the flow page puts into the runs it plays out.
extern const QString kVTLContentTextHTMLFlowViewSpitterBodyTextKey;            // "flow-body-text"
extern const QString kVTLContentTextHTMLFlowViewSpitterBodyTextScaleKey;       // "flow-body-text-scale"
extern const QString kVTLContentTextHTMLFlowViewSpitterTextAlignOverrideKey;   // "flow-text-align-override"
// HTML attributes written.
extern const QString kVTLContentTextHTMLFlowViewSpitterFontSizeAttr;           // "flow-fs-size"
extern const QString kVTLContentTextHTMLFlowViewSpitterOriginalFontSizeAttr;   // "flow-fs-original-size"
extern const QString kVTLContentTextHTMLFlowViewSpitterBodyFontSizeAttr;       // "flow-fs-body"
extern const QString kVTLContentTextHTMLFlowViewSpitterOriginalAlignAttr;      // "flow-original-align"

// A font size as written, with the multiplier it was written at.
struct VTLContentTextHTMLFlowViewSpitterScaledFontSize
{
    double fontSize = 0;
    double fontScale = 1;
    bool operator==(const VTLContentTextHTMLFlowViewSpitterScaledFontSize& other) const
    {
        return fontSize == other.fontSize && fontScale == other.fontScale;
    }
};
size_t qHash(const VTLContentTextHTMLFlowViewSpitterScaledFontSize& size, size_t seed = 0);

class VTLContentTextHTMLFlowViewSpitter : public VTLContentTextHTMLSpitter
{
public:
    // Wraps a new editor spitter with that base font.
    explicit VTLContentTextHTMLFlowViewSpitter(const VTLFont& baseFont = VTLFont());
    // Wraps `wrapped` (an editor spitter when null).
    explicit VTLContentTextHTMLFlowViewSpitter(VTLContentTextHTMLSpitterPtr wrapped);
    // Not copied: the cached rules record into the spitter that derived them.
    VTLContentTextHTMLFlowViewSpitter(const VTLContentTextHTMLFlowViewSpitter&) = delete;
    VTLContentTextHTMLFlowViewSpitter& operator=(const VTLContentTextHTMLFlowViewSpitter&) = delete;

    const VTLContentTextHTMLSpitterPtr& wrappedSpitter() const { return m_wrapped; }

    // Sizes of later playouts are written at this multiplier (1 at creation); the DOM updates
    // leave it alone.
    double fontSizeMultiplier() const { return m_fontSizeMultiplier; }
    void setFontSizeMultiplier(double multiplier) { m_fontSizeMultiplier = multiplier; }

    QSet<VTLContentTextHTMLFlowViewSpitterScaledFontSize> layoutFontSizes() const { return m_fontSizes; }
    void clearLayoutFontSizes() { m_fontSizes.clear(); }
    void registerFontSize(double size, double scale) { m_fontSizes.insert({size, scale}); }
    // Scales are kept rounded to hundredths; after a clear the set holds 1 again.
    QSet<double> layoutBodyFontScales() const { return m_bodyFontScales; }
    void clearBodyFontScales();
    void registerBodyFontScale(double scale);

    // The size times the scale, rounded to a whole number.
    static double fontSizeForFontSize(double size, double scale);

    // The wrapped spitter's engine with the rules derived from `rules`.
    QString HTML5PlayoutForFormat(const VTLContentTextFormat& format, bool isStart, QString* synthesizedContent,
                                  quint64 textPosition, const VTLRange& boxTextRange,
                                  const VTLContentTextHTMLRulesDictionary* rules) override;
    // The wrapped spitter's.
    void HTML5PostProcessOutputString(QString* output) const override;
    const VTLContentTextHTMLRulesDictionary* rulesDictionary() const override;

    // Attributes as written (flow-fs-size="f_16_0") and the selectors matching them
    // ([flow-fs-size="f_16_0"]), under which the flow page writes its size rules.
    static QString htmlAttrForFontSize(double size, double scale);
    static QString htmlAttrForOriginalFontSize(double size);
    static QString htmlAttrForBodyFontSizeWithScale(double scale);
    static QString htmlAttrForOriginalTextAlignment(const QString& alignment);
    static QString cssSelectorForFontSize(double size, double scale);
    static QString cssSelectorForBodyFontSizeWithScale(double scale);
    // The size class of a size at a scale: "f_16_0", or "sf_20_0" when the scale is not 1.
    static QString fontSizeValue(double size, double scale);
    // The body class of a scale: "120" for 1.2.
    static QString bodyFontSizeValue(double scale);

    // Rewrites the size classes below `element` for a new multiplier (from each element's unscaled
    // size; the element's own size class is left, its body class is rewritten) and records them.
    void updateFontSizeMultiplierInDOMElement(const VTLDOMElement& element, double newMultiplier);
    // Sets the inline text-align of `element` and the paragraphs below it: the inspector alignment
    // (0 left ... 3 justify), or with 4 (none) each paragraph's own.
    void updateOverrideTextAlignInDOMElement(const VTLDOMElement& element, quint64 newTextAlign);

private:
    std::shared_ptr<const VTLContentTextHTMLRulesDictionary> rulesForBaseRules(const VTLContentTextHTMLRulesDictionary* base);

    VTLContentTextHTMLSpitterPtr m_wrapped;
    double m_fontSizeMultiplier = 1.0;
    QSet<VTLContentTextHTMLFlowViewSpitterScaledFontSize> m_fontSizes;
    QSet<double> m_bodyFontScales;
    // Derived tables by the content serial of their base, newest last (at most 10). Their rules
    // refer to this spitter, so the cache lives with it.
    std::deque<std::pair<quint64, std::shared_ptr<const VTLContentTextHTMLRulesDictionary>>> m_rulesCache;
};
