// The box's element and CSS rules for the editor and release output, and the live update of its
// element in the editing web view (see VTLContentBox.h).
#include "content/VTLContentBox.h"

#include "graphics/VTLColor.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebLinkTarget.h"

#include <algorithm>
#include <cmath>

namespace {

// Single-precision epsilon: smaller differences from 1 (opacity) or 0 (angle) write nothing.
constexpr double kFloatEpsilon = 1.1920928955078125e-7;

QString css(const QColor& color)
{
    return VTLColor::fromQColor(color).CSSRepresentation();
}

// An identifier as a CSS identifier: everything but letters, digits, "-" and "_" escaped, so an
// identifier read from a damaged or hostile file cannot end the selector and add rules.
QString cssIdentifier(const QString& identifier)
{
    // The worst case is longer than the reserved size, since an escaped character takes several;
    // the string then simply grows.
    QString escaped;
    escaped.reserve(identifier.size());
    for (int i = 0; i < identifier.size(); ++i) {
        const QChar c = identifier.at(i);
        // A digit is plain except in first place, because a CSS identifier may not start with one.
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || c == QLatin1Char('-') || c == QLatin1Char('_')
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9') && i > 0);
        // The escape is a backslash, the hexadecimal code and a space. The space ends the escape,
        // so a following letter such as "a" is not read as another hexadecimal digit: "1a" becomes
        // "\31 a".
        if (plain)
            escaped.append(c);
        else
            escaped.append(QString::asprintf("\\%x ", c.unicode()));
    }
    return escaped;
}

// The editor attributes of a box that is shown again.
QVariantMap editorAttributes()
{
    // The numbers 2 and 1 are the positions of the Vantolo editor target and the editor
    // configuration in the string tables of VTLContentConstants.cpp.
    return {{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 2},
            {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1}};
}

} // namespace

// Escaping belongs to the selector alone. The element's id attribute is set to the unescaped
// identifier, which is what the escaped selector matches.
QString VTLContentBox::boxSelectorForDOMIdentifier(const QString& domIdentifier)
{
    return VTLCSSSelectorForTagNameAndIdentifier(QStringLiteral("div"), cssIdentifier(domIdentifier));
}

// The id attribute and the selectors must both be derived from this result with the same
// attributes, or the rules would not find the element.
QString VTLContentBox::domIdentifierWithAttributes(const QVariantMap& attributes) const
{
    return VTLHTMLExportServices::shared().domIdentifierForIdentifier(identifier(), attributes);
}

QString VTLContentBox::currentCSSTransformString() const
{
    // Written as a negated comparison so that an angle that is not a number also counts as no
    // rotation. An angle of 45 gives "rotate3d(0,0,1,45.00000deg)".
    if (!(std::fabs(m_angle) > kFloatEpsilon))
        return {};
    return QString::asprintf("rotate3d(0,0,1,%.5fdeg)", m_angle);
}

// Gives the border as style text, or an empty string when there is nothing to draw; callers test
// for empty and then add no style. Release output puts the text on the box itself, editor output
// on its child divs.
QString VTLContentBox::contentBorderStyleStringWithAttributes(const QVariantMap& attributes) const
{
    // Without a valid colour there is no border, whatever the widths are.
    if (!m_borderColor.isValid())
        return {};
    const QString color = css(m_borderColor);
    const VTLCSSBox& b = m_contentBorder;
    const QSizeF page = sizeOfContentElementContainer();
    // Relative widths need a page to be relative to.
    const bool relative = VTLHTMLExportServices::shared().shouldGenerateRelativeSizes(attributes) && page.width() > 0
                       && page.height() > 0;
    // Four equal widths collapse into one shorthand, with the width rounded to whole pixels: 2 on
    // all sides gives "border: 2px solid" and the colour. Four zeros give an empty string.
    if (!relative && b.left == b.right && b.left == b.top && b.left == b.bottom)
        return b.left == 0 ? QString() : QString::asprintf("border: %.0fpx solid %s;", b.left, qPrintable(color));
    QString text(QLatin1String(""));
    const struct
    {
        const char* side;
        double width;
        double base;
    } sides[] = {{"left", b.left, page.width()}, {"right", b.right, page.width()}, {"top", b.top, page.height()},
                 {"bottom", b.bottom, page.height()}};
    for (const auto& side : sides) {
        // Zero sides are skipped, so four zeros also end in an empty string when relative sizes
        // are asked for.
        if (side.width == 0)
            continue;
        if (relative)
            text += QString::asprintf("border-%s: %.10f%% solid %s;", side.side, side.width / side.base * 100.0, qPrintable(color));
        else
            text += QString::asprintf("border-%s: %.0fpx solid %s;", side.side, side.width, qPrintable(color));
    }
    return text;
}

// The properties for the live update of a shown box. They use the CSS shorthand "background",
// which resets image and colour together, so a change from gradient to plain colour leaves no
// gradient on top. The emitted rule starts from nothing and names the single properties instead. A
// type outside the three gives an empty list.
QList<QPair<QString, QString>> VTLContentBox::backgroundStyleProperties() const
{
    switch (m_boxBackgroundType) {
    case kVTLContentBoxBackgroundGradient:
        return {{QStringLiteral("background"), QStringLiteral("-webkit-linear-gradient(top, %1, %2)")
                                                   .arg(css(m_boxBackgroundColor1), css(m_boxBackgroundColor2))}};
    case kVTLContentBoxBackgroundColor:
        return {{QStringLiteral("background"), css(m_backgroundColor)}};
    case kVTLContentBoxBackgroundTransparent:
        return {{QStringLiteral("background"), QStringLiteral("transparent")}};
    default:
        return {};
    }
}

// Shared by the live update and the first rendering in the editor, so both write the same outline.
// An outline takes no room in the CSS layout, so the stroke does not change the box's size.
// Without a stroke the style alone is written, as "none", which hides an outline whose colour and
// width are still set.
QList<QPair<QString, QString>> VTLContentBox::strokeStyleProperties() const
{
    switch (m_boxStrokeType) {
    case kVTLContentBoxStrokeSolid:
        return {{QStringLiteral("outline-style"), QStringLiteral("solid")},
                {QStringLiteral("outline-color"), css(m_boxStrokeColor)},
                {QStringLiteral("outline-width"), QString::asprintf("%fpx", m_boxStrokeWidth)}};
    case kVTLContentBoxStrokeNone:
        return {{QStringLiteral("outline-style"), QStringLiteral("none")}};
    default:
        return {};
    }
}

QList<VTLCSSRuleRef> VTLContentBox::contentCssSharedRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    // In release output the border is part of the box's own rule, so a rule for the children would
    // draw it a second time.
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes))
        return {};
    const QString border = contentBorderStyleStringWithAttributes(attributes);
    if (border.isEmpty())
        return {};
    // Aims at the div children of the box, the same level of the page where the live update sets
    // the border sides.
    const QString selector = VTLCSSSelectorForChildrenWithSelector(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)),
                                                                   VTLCSSSelectorForTagName(QStringLiteral("div")));
    return {VTLCSSRuleMake(selector, border)};
}

QStringList VTLContentBox::boxBaseCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    // The same test decides about the link attribute in the method below, so class and attribute
    // appear together or not at all. An active link whose target is refused gets neither.
    if (linkActive() && !VTLLinkTargetForOutput(linkURL(), "box").isEmpty())
        return {kVTLContentBoxExternalLinkCSSClassName};
    return {};
}

QList<QPair<QString, QString>> VTLContentBox::boxBaseHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    // A stored target the allow-list refuses stays in the file and is left out here.
    const QString target = linkActive() ? VTLLinkTargetForOutput(linkURL(), "box") : QString();
    if (!target.isEmpty())
        return {{kVTLContentBoxExternalLinkAttributeName, target}};
    return {};
}

// Builds the box's element and its CSS rules in a fixed order: attributes and own rule first, then
// the element, then the content nodes, which need the element as their parent, and last the
// collected rules. The result is empty for a hidden box and when the page cannot create the
// element.
VTLWebkitHTMLEmittedContent VTLContentBox::vtlEmittedDomNodesAndStylesForDocument(const VTLDOMDocument& document,
                                                                                 const QVariantMap& attributes)
{
    // A hidden box has no element at all, rather than an invisible one; updateEditingWebView calls
    // this method again when the box is shown.
    if (m_hidden)
        return {};
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool release = exporter.isReleaseConfiguration(attributes);
    const QSizeF page = sizeOfContentElementContainer();
    // The same condition as for the border, so that position and border switch to relative sizes
    // together. A page without width or height falls back to absolute values.
    const bool relative = exporter.shouldGenerateRelativeSizes(attributes) && page.width() > 0 && page.height() > 0;
    const QString domIdentifier = domIdentifierWithAttributes(attributes);

    // The element is made with all its attributes in one call into the page.
    VTLDOMElementAttributes elementAttributes;
    elementAttributes.set(QStringLiteral("id"), domIdentifier);
    if (release)
        elementAttributes.addClass(kVTLContentBoxExportedCSSClassName);
    else
        elementAttributes.set(QLatin1String(kVTLEditingVantoloTypeAttributeName), QLatin1String(kVTLEditingVantoloTypeAttributeBoxValue));

    const QString position = relative ? VTLCSSStyleTextForStandardizedDOMElementFrame(page.width(), page.height(), m_frame)
                                      : VTLCSSStyleTextForDOMElementFrame(m_frame);
    // All styles of the box itself are gathered in this one rule; the rules for its content are
    // joined to it further down.
    const VTLCSSRuleRef rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifier), position);
    VTLCSSRuleAppendStyle(rule, QString::asprintf("z-index: %lld;", static_cast<long long>(m_zIndex)));
    // Clipping content at the frame is added for the editor and left out of the release rule.
    if (!release)
        VTLCSSRuleAppendStyle(rule, QStringLiteral("overflow: hidden;"));
    switch (m_boxBackgroundType) {
    case kVTLContentBoxBackgroundGradient:
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: -webkit-linear-gradient(top, %1, %2);")
                                        .arg(css(m_boxBackgroundColor1), css(m_boxBackgroundColor2)));
        break;
    case kVTLContentBoxBackgroundColor:
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-color: %1;").arg(css(m_backgroundColor)));
        break;
    case kVTLContentBoxBackgroundTransparent:
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-color: transparent;"));
        break;
    default:
        break;
    }
    // In release output the border sits on the element that also carries the frame size. With
    // border-box sizing its width is counted inside that size, so the box does not grow by its
    // border.
    if (release) {
        const QString border = contentBorderStyleStringWithAttributes(attributes);
        if (!border.isEmpty())
            VTLCSSRuleAppendStyle(rule, border);
        VTLCSSRuleAppendStyle(rule, QStringLiteral("box-sizing: border-box;"));
    } else if (m_boxStrokeType == kVTLContentBoxStrokeSolid) {
        // The editor shows the outline from the start, as its live update writes it; a reopened
        // page would otherwise lose it until the stroke is edited. Release output has none.
        for (const auto& property : strokeStyleProperties())
            VTLCSSRuleAppendStyle(rule, property.first + QStringLiteral(": ") + property.second);
    }
    const double alpha = opacity();
    // Full opacity, and anything above it, is left unwritten because 1 is the CSS default. A value
    // of 0.5 is written as 0.50.
    if (1.0 - alpha > kFloatEpsilon)
        VTLCSSRuleAppendStyle(rule, QString::asprintf("opacity: %.2f", alpha));
    const QString transform = currentCSSTransformString();
    if (!transform.isEmpty())
        VTLCSSRuleAppendStyle(rule, QStringLiteral("-webkit-transform: %1;").arg(transform));

    // These must be complete before the element is created below, since the attributes are handed
    // over in that single call. The extra classes and attributes go in ahead of those for the
    // link.
    if (release) {
        for (const QString& name : extraCssClassesForReleaseWithAttributes(attributes))
            elementAttributes.addClass(name);
        for (const auto& attribute : extraHtmlAttributesForReleaseWithAttributes(attributes))
            elementAttributes.set(attribute.first, attribute.second);
        for (const QString& name : boxBaseCssClassesForReleaseWithAttributes(attributes))
            elementAttributes.addClass(name);
        for (const auto& attribute : boxBaseHtmlAttributesForReleaseWithAttributes(attributes))
            elementAttributes.set(attribute.first, attribute.second);
    }
    const VTLDOMElement element = VTLDOMCreateElementWithAttributesInDocument(document, QStringLiteral("div"), elementAttributes);
    // Leaves before any content is made, so no rules are returned for an element that does not
    // exist.
    if (element.isNull())
        return {};

    for (const VTLDOMNode& node : contentNodesForDocument(document, element, attributes)) {
        // A font error marked on a content node is moved up to the box's element, so that the box
        // as a whole carries the mark, and carries it once however many nodes had it.
        if (VTLDOMElementHasClass(node, kVTLContentBoxFontErrorCSSClassName)) {
            VTLDOMElementRemoveClass(node, kVTLContentBoxFontErrorCSSClassName);
            VTLDOMElementAddClass(element, kVTLContentBoxFontErrorCSSClassName);
        }
        VTLDOMAppendNode(element, node);
    }

    QList<VTLCSSRuleRef> rules{rule};
    rules += contentCssSharedRulesForDocument(document, attributes);
    rules += contentCssRulesForDocument(document, attributes);
    rules = VTLCSSRulesNormalize(rules);
    // A stable sort keeps rules with equal selectors in the order they were collected. That order
    // matters in CSS, where the later of two equally specific rules wins.
    std::stable_sort(rules.begin(), rules.end(), [](const VTLCSSRuleRef& a, const VTLCSSRuleRef& b) {
        return a->selector.compare(b->selector, Qt::CaseInsensitive) < 0;
    });

    VTLWebkitHTMLEmittedContent content;
    content.domElements = {element};
    content.domStyles = rules;
    return content;
}

// Tells a pure move from a resize by comparing the sizes of the old and new rectangles: going from
// (10, 20, 100, 50) to (30, 20, 100, 50) is a move, and a new width of 120 is not. Other key paths
// give false.
bool VTLContentBox::relayedChangeMovesFrameOnly(const QString& keyPath, const QVariantMap& userInfo)
{
    return keyPath == kVTLInspectorMetricsFrameKey
           && userInfo.value(QStringLiteral("oldValue")).toRectF().size() == userInfo.value(QStringLiteral("newValue")).toRectF().size();
}

// Applies one changed property to the page already shown. The frame is tried first, then a box
// that is shown again, which has no element yet, and after that the changes that need an existing
// element. What is not handled here goes to the base class. The values written come from the
// members, so the model must already hold the change when this is called.
void VTLContentBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    if (!view)
        return;
    // Moving and resizing send a change per mouse event: one call into the page each. A box
    // without an element (not on this view's page) goes the general way below.
    if (keyPath == kVTLInspectorMetricsFrameKey && VTLCSSSetDOMElementFrameForIdentifierCoveringRect(view, identifier(), m_frame))
        return;
    const QVariant oldValue = userInfo.value(QStringLiteral("oldValue"));
    const QVariant newValue = userInfo.value(QStringLiteral("newValue"));
    const VTLDOMDocument document = view->domDocument();
    // An invalid variant converts to false, so the new value must be checked for validity;
    // otherwise a change without a new value would count as showing the box.
    if (keyPath == kVTLInspectorMetricsHiddenKey && oldValue.toBool() && newValue.isValid() && !newValue.toBool()) {
        // Every view of the project hears of the change: only the one showing the box's page
        // takes it back (there is no element to find yet).
        const VTLModelObjectPtr container = contentElementContainer();
        // The test is skipped when the box has no container or the view names no source model, and
        // the box is then added.
        if (container && !view->sourceModelIdentifier().isEmpty() && view->sourceModelIdentifier() != container->identifier())
            return;
        // Shown again: the whole element anew, without what an earlier showing left behind.
        view->removeDOMAndCssForIdentifier(identifier());
        // Works because m_hidden is already false at this point; with the flag still set the
        // emitted content would be empty.
        view->addDomElementsAndStylesFromDictionary(vtlEmittedDomNodesAndStylesForDocument(document, editorAttributes()));
        return;
    }
    // The editing page is rendered without an identifier prefix: the element's id is the identifier.
    const VTLDOMElement element = VTLDOMElementForIdentifier(document, identifier());
    // No element on this page, for instance while the box is hidden: the base class decides what
    // to do with the change.
    if (element.isNull()) {
        VTLContentElement::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    // Back at angle zero the transform text is empty, and "none" is written in its place so that
    // the earlier rotation is taken off.
    if (keyPath == kVTLInspectorMetricsRotationAngleKey) {
        const QString transform = currentCSSTransformString();
        VTLCSSSetStylePropertiesForElement(
            element, {{QStringLiteral("-webkit-transform"), transform.isEmpty() ? QStringLiteral("none") : transform}});
    } else if (keyPath == kVTLInspectorBoxContentBorderColorKey || keyPath == kVTLInspectorBoxContentBorderWidthKey) {
        const QString color = css(m_borderColor);
        const VTLCSSBox& b = m_contentBorder;
        auto side = [&color](double width) { return QString::asprintf("%.0fpx solid %s", width, qPrintable(color)); };
        QList<VTLDOMNode> children;
        // Text nodes and other children that are not elements carry no style and are passed over.
        for (const VTLDOMNode& child : element.childNodes())
            if (child.isElement())
                children.append(child);
        // All four sides are written even when a width is zero, so a side that was just reduced to
        // 0 loses its earlier border.
        VTLCSSSetStylePropertiesForElements(children, {{QStringLiteral("border-left"), side(b.left)},
                                                       {QStringLiteral("border-right"), side(b.right)},
                                                       {QStringLiteral("border-top"), side(b.top)},
                                                       {QStringLiteral("border-bottom"), side(b.bottom)}});
    } else if (keyPath == kVTLInspectorMetricsZIndexPropertyKey) {
        VTLCSSSetZIndexForElement(element, double(m_zIndex));
    } else if (keyPath == kVTLInspectorBoxBackgroundTypeKey || keyPath == kVTLInspectorBoxBackgroundColorKey
               || keyPath == kVTLInspectorBoxBackgroundColor1Key || keyPath == kVTLInspectorBoxBackgroundColor2Key) {
        // A change of the type or of one colour rewrites the whole background, because the type
        // decides which of the colours count.
        VTLCSSSetStylePropertiesForElement(element, backgroundStyleProperties());
    } else if (keyPath == kVTLInspectorBoxStrokeTypeKey || keyPath == kVTLInspectorBoxStrokeColorKey
               || keyPath == kVTLInspectorBoxStrokeWidthKey) {
        // As with the background, the whole set is written whichever of the three keys has
        // changed.
        VTLCSSSetStylePropertiesForElement(element, strokeStyleProperties());
    } else if (keyPath == kVTLInspectorMetricsOpacityKey) {
        // Unlike the emitted rule, full opacity is written as well, as 1.00, to replace a lower
        // value set before.
        VTLCSSSetStylePropertiesForElement(element, {{QStringLiteral("opacity"), QString::asprintf("%.2f", opacity())}});
    } else if (keyPath == kVTLInspectorMetricsHiddenKey && newValue.toBool() && !oldValue.toBool()) {
        // Reached on a real change from shown to hidden. Just the element is taken out here; its
        // styles are cleared when the box is shown again.
        VTLDOMRemoveNode(element);
    } else {
        VTLContentElement::updateEditingWebView(webView, keyPath, userInfo);
    }
}
