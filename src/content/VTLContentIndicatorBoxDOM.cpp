// The indicator's editor DOM (a container of one dot per slideshow image), its four rules and its
// live updates (see VTLContentIndicatorBox.h). The dots are drawn by the resource
// "images/slideshow_indicator.svg": a 5 x 5 dot, the selected dot 6 pixels lower.
#include "content/VTLContentIndicatorBox.h"

#include "content/VTLContentSlideShowBox.h"
#include "foundation/VTLResources.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

namespace {

// These two must stay equal to kDotSize and kDotGap in VTLContentIndicatorBox.cpp: the strip's
// width is computed from those, while the rules below draw the dots with these.
constexpr int kDotSide = 5;
constexpr int kDOMDotGap = 2;

// Appends one dot per image of the slideshow; " indicatorlast" marks the last one when asked.
void appendDots(const VTLDOMDocument& document, const VTLDOMElement& container, const VTLContentSlideShowBox& slideShow,
                bool markLast)
{
    const QStringList assigned = slideShow.assignedAssetIdentifiers();
    const QString current = slideShow.slideShowCurrentImageIdentifier();
    for (qsizetype position = 0; position < assigned.size(); ++position) {
        const VTLDOMElement dot = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
        // Matched by identifier, so an image that is assigned twice shows two selected dots while
        // it is current.
        QString classes = assigned.at(position) == current ? QStringLiteral("indicator selected") : QStringLiteral("indicator");
        // By position: an image assigned twice still marks only the very last dot.
        if (markLast && position == assigned.size() - 1)
            classes += QStringLiteral(" indicatorlast");
        VTLDOMSetAttributeForDomElement(dot, QStringLiteral("class"), classes);
        VTLDOMAppendNode(container, dot);
    }
}

void markAsIndicator(const VTLDOMElement& element)
{
    VTLDOMSetAttributeForDomElement(element, QLatin1String(kVTLEditingVantoloTypeAttributeName),
                                    QLatin1String(kVTLEditingVantoloTypeAttributeIndicatorValue));
}

} // namespace

QRectF VTLContentIndicatorBox::frameFromMainBoxInDocument(const VTLDOMDocument& document) const
{
    const auto main = m_mainBox.lock();
    if (!main)
        return frame();
    // The model frame, rounded outwards to whole pixels, serves when the slideshow has no element
    // in the document. For example, x 10.4 with width 100.2 becomes x 10 with width 101.
    QRectF rect = main->frame().normalized().toAlignedRect();
    const VTLDOMElement image = VTLDOMElementForIdentifier(document, main->containerIdentifier());
    // An element on the page takes precedence, so the strip is centred on the image as the
    // document lays it out.
    if (!image.isNull())
        rect = VTLCSSNSRectToDOMFrameRect(document, image, main->frame());
    return relativePositionForPassiveBoxFromMainBoxRect(rect);
}

QList<VTLDOMNode> VTLContentIndicatorBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                                  const QVariantMap& attributes)
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const auto* slideShow = dynamic_cast<const VTLContentSlideShowBox*>(m_mainBox.lock().get());
    // A main box that is no slideshow has no current image to mark, so it is treated like a hidden
    // indicator and yields no nodes.
    if (exporter.isReleaseConfiguration(attributes) || !slideShow || !visible())
        return {};
    // Made with the page's boxes, in one call.
    const VTLDOMElement container = VTLDOMCreateElementWithIdentifierInDocument(document, QStringLiteral("div"),
                                                                         exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
    // Checked before containerNode is touched, so a failed creation leaves that node without the
    // indicator mark or a frame.
    if (container.isNull())
        return {};
    markAsIndicator(containerNode);
    appendDots(document, container, *slideShow, true);
    VTLCSSSetDOMElementFrame(containerNode, frameFromMainBoxInDocument(document));
    // The dot container is returned, not appended here; containerNode itself only receives its
    // mark and its frame.
    return {container};
}

QList<VTLCSSRuleRef> VTLContentIndicatorBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool thumbnail = exporter.isThumbnailRecipe(attributes);
    // The thumbnail recipe is let through even when it counts as a release configuration.
    if (exporter.isReleaseConfiguration(attributes) && !thumbnail)
        return {};
    const QString fill = thumbnail ? QString() : VTLCSSStyleTextToFillParentElement();
    const QString svg = VTLResourcePath(QStringLiteral("images/slideshow_indicator.svg"));
    // The path is quoted so that a folder name cannot end the url( ).
    const QString image = QStringLiteral("background-image:url(%1);").arg(VTLCSSQuotedString(QUrl::fromLocalFile(svg).toString()));
    // The dot image is scaled to 5 x 11 pixels and seen through a 5 x 5 window. At offset 0 the
    // window shows rows 0 to 5, and at -6px rows 6 to 11, so selecting a dot changes only the
    // background position. The selected and last rules name two classes and therefore win over the
    // plain .indicator rule.
    const QList<VTLCSSRuleRef> rules{
        // Escaped: an identifier read from a file must not change what the selector selects.
        VTLCSSRuleMake(QStringLiteral("div#") + VTLCSSIdentifierEscaped(containerIdentifier()),
                       fill + QString::asprintf("overflow:hidden;\t\tline-height:%dpx;\t\tz-index:100;", kDotSide)),
        VTLCSSRuleMake(QStringLiteral(".indicator"),
                       fill + QString::asprintf("width:%dpx;\t\theight:%dpx;\t\tbackground-size:5px 11px;\t\t", kDotSide, kDotSide) + image
                           + QString::asprintf("\t\tdisplay:inline-block;\t\tmargin:0 %dpx 0 0;\t\ttop:0;\t\tleft:0;", kDOMDotGap)),
        VTLCSSRuleMake(QStringLiteral(".indicator.selected"), QStringLiteral("background-position:0 -6px;")),
        VTLCSSRuleMake(QStringLiteral(".indicator.indicatorlast"), QStringLiteral("margin-right:0;")),
    };
    return rules;
}

void VTLContentIndicatorBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    if (!view) {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    const VTLDOMDocument document = view->domDocument();
    // Whether this element exists decides the branch below: an existing strip is moved or
    // refilled, a missing one can only be built.
    const VTLDOMElement container = VTLDOMElementForIdentifier(document, containerIdentifier());
    const auto* slideShow = dynamic_cast<const VTLContentSlideShowBox*>(m_mainBox.lock().get());
    const bool dotsKey = keyPath == kVTLContentSlideShowBoxCurrentImageIdentifierKey || keyPath == kVTLContentElementAssignedAssetIdentifiersKey;

    if (!container.isNull() && keyPath == kVTLInspectorMetricsFrameKey) {
        // The frame is recomputed from the document before the base class runs, so anything the
        // base class reads from the model is already up to date.
        setFrame(frameFromMainBoxInDocument(document));
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
    } else if (!container.isNull() && dotsKey) {
        // With no slideshow to read from, the dots on the page are left as they are.
        if (!slideShow)
            return;
        // Both the selection and the number of dots may have changed, so the strip is rebuilt
        // whole. Without emptying it first, the new dots would follow the old ones.
        VTLDOMElementRemoveAllChildren(container);
        appendDots(document, container, *slideShow, true);
        // The width depends on the number of dots: going from 3 to 4 images widens the strip from
        // 19 to 26 points, and its left edge moves 3.5 points to stay centred. The frame belongs
        // to the outer element, found by identifier(), not to the dot container.
        VTLCSSSetDOMElementFrame(VTLDOMElementForIdentifier(document, identifier()), frameFromMainBoxInDocument(document));
    } else if (container.isNull() && keyPath == kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey
               && userInfo.value(QStringLiteral("newValue")).toBool()) {
        // Reached when the indicators are switched on while the page has no strip. Two nested
        // elements are made: an outer box that carries identifier() and the frame, and an inner
        // container that carries containerIdentifier() and the dots.
        const VTLDOMElement root = view->editingContentRootElement();
        const VTLDOMElement made = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
        const VTLDOMElement box = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
        // All three are tested before anything is attached, so a failure leaves the page
        // unchanged.
        if (root.isNull() || made.isNull() || box.isNull())
            return;
        VTLDOMSetIdentifierForDomElement(made, containerIdentifier());
        markAsIndicator(made);
        // The last dot is marked here too, else it would keep a gap and the strip would sit off centre.
        if (slideShow)
            appendDots(document, made, *slideShow, true);
        VTLDOMSetIdentifierForDomElement(box, identifier());
        markAsIndicator(box);
        VTLCSSSetDOMElementFrame(box, frameFromMainBoxInDocument(document));
        VTLDOMAppendNode(box, made);
        // Attached last, when the identifiers, dots and frame are in place, so the page receives a
        // finished strip.
        VTLDOMAppendNode(root, box);
    } else {
        // Also takes the dot keys when there is no strip on the page, and the switch that turns
        // the indicators off.
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
    }
}
