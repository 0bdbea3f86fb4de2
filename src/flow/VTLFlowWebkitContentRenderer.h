// The renderers of the flow page: each writes one object of the page (a box, a text box, a
// main-text paragraph) as its HTML element and the CSS rules that size and style it, inside the
// wrapper through which the flow editor selects, moves and spaces it.
//
// Wrapper: div "flowwrap-<identifier>" (class "reorderable", or "main-text-paragraph" for a
// paragraph; empty class in release output) with the flow margins as padding and the maximum
// width. Box element: div <identifier> with the renderer's class ("VTLRVImage" ...; release
// classes after it in release output), holding a div "inner" (the picture as its background, or
// the shape's SVG) or, for text, the text's HTML.
//
// Every identifier and value that comes from the project goes into the markup escaped for its
// attribute and into the CSS as an escaped identifier or a quoted string, so a box identifier or
// release value cannot close an element or a rule. DOM identifiers come from the HTML export's
// services (the "domIdentifierPrefix" in front and, in release output, the export's map).
//
// Renderers hold no state; one is made per object through VTLFlowWebkitContentRendererForObject,
// which picks it by the object's exact class (subclasses such as caption text boxes have none).
// Main thread only.
#pragma once

#include "model/VTLModelObject.h"
#include "web/VTLCSS.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class VTLContentBox;
class VTLContentTextHTMLFlowViewSpitter;
class VTLFlowEditingWebView;
class VTLFlowLayoutArticleConfiguration;
class VTLFlowLayoutBoxParameters;

extern const QString kVTLFlowWebkitContentRendererInnerClassName;  // "inner"

// What a renderer answers: the element's HTML and its CSS rules.
struct VTLFlowRenderedFragment
{
    QString html;
    QList<VTLCSSRuleRef> css;
};

class VTLFlowWebkitContentRenderer
{
public:
    virtual ~VTLFlowWebkitContentRenderer() = default;

    // The class the renderer is registered for ("VTLFlowWebkitContentImageBoxRenderer" ...).
    virtual QString rendererClassName() const = 0;
    // YES unless the element takes assets and shows its document's default (placeholder) asset.
    virtual bool supportsRenderingOfContentElementState(const VTLModelObjectPtr& element) const;
    // The wrapped fragment of a model object; nullopt when the renderer makes nothing of it.
    std::optional<VTLFlowRenderedFragment> renderedHTMLForObject(const VTLModelObjectPtr& object, const QVariantMap& attributes,
                                                                 const VTLFlowLayoutArticleConfiguration* configuration) const;
    // Live update of the shown page after a change of `parameters` under `keyPath`: margins and
    // maximum width here, text values in the text renderers. Answers whether it was handled.
    virtual bool updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters, VTLFlowEditingWebView* webView,
                                                const QString& keyPath, VTLContentTextHTMLFlowViewSpitter* spitter) const;

    // ---- shared pieces ----
    // The CSS class of the box element; empty in the base class.
    virtual QString elementCssClass() const { return {}; }
    // The wrapper's classes: none in release output, else "reorderable" (and "flow_hidden" for a
    // box the configuration hides).
    virtual QStringList wrapperCssClasses(const QString& identifier, const QVariantMap& attributes,
                                          const VTLFlowLayoutArticleConfiguration* configuration) const;
    // The wrapper rule's declarations: margins as padding, maximum width centred.
    virtual void populateWrapperCSSRule(const VTLCSSRuleRef& rule, const QString& identifier, const QVariantMap& attributes,
                                        const VTLFlowLayoutArticleConfiguration* configuration) const;
    // Wraps a content fragment for `identifier`.
    // `wrapperAttributeText` (' name="value"', already escaped) goes into the wrapper's start tag.
    VTLFlowRenderedFragment wrapFragment(const VTLFlowRenderedFragment& content, const QString& identifier, const QVariantMap& attributes,
                                         const VTLFlowLayoutArticleConfiguration* configuration,
                                         const QString& wrapperAttributeText = {}) const;

    // The padding of stored margins and units: per side (top, right, bottom, left) "%.15f% " for
    // unit 1 (fraction of the width), "%.15fem " for 2, whole pixels otherwise.
    static QString marginStringForMargin(const VTLCSSBox& margin, const VTLCSSBox& units);
    // The DOM identifier of a model identifier under the attributes.
    static QString domIdentifier(const QString& identifier, const QVariantMap& attributes);
    // "div#<escaped DOM identifier>".
    static QString selectorForDOMIdentifier(const QString& domIdentifier);
    // ' class="<element class> <extra> ..."' (escaped); empty when there is no class at all.
    QString classAttributeText(const QStringList& extraClasses) const;
    // In release output the box's release classes, else none.
    static QStringList releaseClassesForBox(const VTLContentBox* box, const QVariantMap& attributes);
    // In release output ' name="value"' for the box's release attributes (the base attributes
    // win); names that are not plain attribute names are left out.
    static QString releaseAttributeTextForBox(const VTLContentBox* box, const QVariantMap& attributes);
    // The attributes without "domIdentifierPrefix", as the box models derive release paths.
    static QVariantMap contentAttributesWithoutFlowSpecificSettings(const QVariantMap& attributes);
    // The box's background declaration (gradient, colour, transparent) on `rule`.
    static void appendBackgroundColorToRule(const VTLCSSRuleRef& rule, const VTLContentBox& box);
    // The full-width box rule and the inner rule keeping the page's aspect ratio.
    static void generateSizingRules(VTLCSSRuleRef* outer, VTLCSSRuleRef* inner, const VTLContentBox& box, const QVariantMap& attributes);

protected:
    // The content of one object, before wrapping; nullopt for objects the renderer does not make.
    virtual std::optional<VTLFlowRenderedFragment> htmlContentForObject(const VTLModelObjectPtr& object, const QVariantMap& attributes,
                                                                        const VTLFlowLayoutArticleConfiguration* configuration) const
    {
        (void)object, (void)attributes, (void)configuration;
        return std::nullopt;
    }
};
using VTLFlowWebkitContentRendererPtr = std::shared_ptr<VTLFlowWebkitContentRenderer>;

// The renderer of an object's exact class; null for classes without one.
VTLFlowWebkitContentRendererPtr VTLFlowWebkitContentRendererForObject(const VTLModelObjectPtr& object);
// The one paragraph renderer of main texts (VTLFlowWebkitContentTextRenderers.cpp).
VTLFlowWebkitContentRendererPtr VTLFlowWebkitContentParagraphRenderer();
// Wraps a main-text paragraph's played-out HTML under its block identifier, with the wrapper's
// extra attribute text (the body size class) in its start tag.
std::optional<VTLFlowRenderedFragment> VTLFlowWebkitRenderParagraph(const QString& html, const QString& blockIdentifier,
                                                                    const QString& wrapperAttributeText, const QVariantMap& attributes,
                                                                    const VTLFlowLayoutArticleConfiguration* configuration);

// The text of rules as they go into a style element: "selector { declarations }" per rule with
// declarations, made safe for the element (VTLCSSTextEscapedForStyleElement).
QString VTLFlowWebkitStyleTextForRules(const QList<VTLCSSRuleRef>& rules);
