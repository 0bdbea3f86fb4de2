/*
 * Shows a small picture of one content box or one text, with its title above, in a web view that
 * takes no input. The constructor loads a skeleton page; until that has finished, the setters only
 * store what to show, and the load callback renders it. Later setter calls render at once. Each
 * rendering clears the page, puts in the new content, measures it in the DOM and fits the web view
 * to it. The setters keep at most one of m_element and m_textAsset set, which is how the callback
 * knows what to draw.
 */
#include "flow/VTLFlowLayoutStructureBoxPreviewPopoverViewController.h"

#include "assets/VTLTextAsset.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebkitContent.h"

#include <QFile>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <cmath>

namespace {

const QString kFlowPreviewSkeleton = QStringLiteral("HTMLEmitterTemplates/html-emitter-template-flow-layout-structure-preview-popover.html");
const QString kFlowPreviewTextTemplate = QStringLiteral("MiscTemplates/text-asset-flow-preview.html");
const QString kFlowPreviewTextContainer = QStringLiteral("asset-content");

// Text assets can give their abbreviation, any asset its title; a missing asset or one of another
// type gives an empty string.
QString flowPreviewAssetTitle(const VTLModelObjectPtr& asset, bool abbreviated)
{
    if (abbreviated) {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset);
        return text ? text->abbreviation() : QString();
    }
    const auto any = std::dynamic_pointer_cast<VTLAsset>(asset);
    return any ? any->title() : QString();
}

} // namespace

VTLFlowLayoutStructureBoxPreviewPopoverViewController::VTLFlowLayoutStructureBoxPreviewPopoverViewController()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("flowStructurePreview"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_titleLabel = new QLabel(m_view);
    m_titleLabel->setObjectName(QStringLiteral("flowStructurePreviewTitle"));
    // Titles come from projects: never read as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_titleLabel);
    m_webView = new VTLEditingWebView(m_view);
    m_webView->setObjectName(QStringLiteral("flowStructurePreviewWebView"));
    m_webView->setFocusPolicy(Qt::NoFocus);
    // The preview is for looking at only: mouse events pass through to what lies beneath, and the
    // view never takes the keyboard focus by click or tab.
    m_webView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The page's transparent base and the cleared opaque paint attribute belong together: both are
    // needed for the background behind the web view to show through.
    QPalette palette = m_webView->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    m_webView->page()->setPalette(palette);
    m_webView->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The zoom scales the whole preview, not its text alone: a box too large shows whole.
    m_webView->settings()->setAttribute(QWebSettings::ZoomTextOnly, false);
    m_webView->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    m_webView->page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    // A placeholder size until the first rendering has measured its content.
    m_webView->setFixedSize(1, 1);
    layout->addWidget(m_webView);

    const QString skeleton = VTLResourcePath(kFlowPreviewSkeleton);
    // Without the skeleton no callback is installed and nothing is loaded, so the setters go on
    // storing their object without drawing it.
    if (skeleton.isEmpty() || !QFile::exists(skeleton))
        return;
    // The callback captures this, so it also holds a weak reference to m_alive and tests it before
    // touching any member. Subframes finish loading too; only the main frame means that the
    // skeleton is ready.
    std::weak_ptr<char> alive = m_alive;
    m_webView->setLoadFinishedBlock([this, alive](VTLWebView* webView, QWebFrame* frame) {
        if (alive.expired() || frame != webView->mainFrame())
            return false;
        m_templateLoaded = true;
        if (m_textAsset)
            renderTextAsset();
        else if (m_element)
            renderContentElement();
        return true;
    });
    // Loading starts after the callback is set, so that the end of the load cannot be missed.
    m_webView->loadHTMLFromPath(skeleton);
}

VTLFlowLayoutStructureBoxPreviewPopoverViewController::~VTLFlowLayoutStructureBoxPreviewPopoverViewController()
{
    // The token goes first, so a callback that still runs during the teardown sees it expired.
    // Deleting the parent widget then deletes the label and the web view with it.
    m_alive.reset();
    if (m_webView)
        m_webView->setLoadFinishedBlock(nullptr);
    delete m_view.data();
}

QLabel* VTLFlowLayoutStructureBoxPreviewPopoverViewController::titleLabel() const
{
    return m_titleLabel.data();
}

VTLEditingWebView* VTLFlowLayoutStructureBoxPreviewPopoverViewController::webView() const
{
    return m_webView.data();
}

void VTLFlowLayoutStructureBoxPreviewPopoverViewController::setContentElement(const VTLModelObjectPtr& element)
{
    // The text is dropped before the comparison, so that it no longer counts as the thing to show
    // even when the method returns early. In turn setMainTextAsset empties m_element, so going
    // back to the same box after a text compares as different and renders again.
    m_textAsset.reset();
    m_baseAttributes.clear();
    if (element == m_element)
        return;
    m_element = element;
    if (m_templateLoaded)
        renderContentElement();
}

void VTLFlowLayoutStructureBoxPreviewPopoverViewController::setMainTextAsset(const VTLModelObjectPtr& asset, const QVariantMap& baseAttributes)
{
    m_element.reset();
    if (asset == m_textAsset)
        return;
    // Asset and attributes are stored together before rendering, because a load that is still
    // running reads both only when it finishes.
    m_textAsset = asset;
    m_baseAttributes = baseAttributes;
    if (m_templateLoaded)
        renderTextAsset();
}

void VTLFlowLayoutStructureBoxPreviewPopoverViewController::prepareForRendering()
{
    // The zoom must return to 1 before anything is measured: it is set again only for content that
    // is too large, so a small box shown after a large one would otherwise keep the large one's
    // scale.
    m_webView->clearDOMAndCss();
    m_webView->setContentZoomFactor(1.0);
}

void VTLFlowLayoutStructureBoxPreviewPopoverViewController::renderContentElement()
{
    if (!m_webView)
        return;
    prepareForRendering();
    ++m_renderCount;
    // The cast gives null for an empty m_element as well as for an object that emits no HTML; the
    // page then stays cleared and only the title is updated.
    auto* emitting = dynamic_cast<VTLWebkitHTMLEmittingNode*>(m_element.get());
    if (emitting) {
        // The element's own project relays its changes (a widget's snapshot arriving) to this view.
        m_webView->associateWithProject(m_element->document());
        const VTLDOMDocument document = m_webView->domDocument();
        // As the page editor shows it: a widget's code is the rendering helper's snapshot.
        const QVariantMap attributes{{QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 2},
                                     {QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), 1}};
        // The nodes have to be in the document before the lookup by identifier below can find the
        // box.
        m_webView->addDomElementsAndStylesFromDictionary(emitting->vtlEmittedDomNodesAndStylesForDocument(document, attributes));
        // The box shows at the top left, wherever it stands on its page.
        const VTLDOMElement element = VTLDOMElementForIdentifier(document, m_element->identifier());
        if (!element.isNull()) {
            // The important priority lets these inline values win over the position that the
            // emitted styles give the box.
            element.setStyleProperty(QStringLiteral("left"), QStringLiteral("0px"), QStringLiteral("important"));
            element.setStyleProperty(QStringLiteral("top"), QStringLiteral("0px"), QStringLiteral("important"));
        }
        // Measuring comes last, when content and styles are in place.
        updateWebViewExtentsForElementIdentifier(m_element->identifier());
    }
    m_titleLabel->setText(titleForObject(m_element));
}

void VTLFlowLayoutStructureBoxPreviewPopoverViewController::renderTextAsset()
{
    if (!m_webView)
        return;
    prepareForRendering();
    ++m_renderCount;
    // Any text: a library asset, or one its boxes hold of their own.
    if (const VTLContentTextAsset* text = VTLContentTextAssetFromObject(m_textAsset)) {
        // The path is looked up at the first text rendering and then kept for the rest of the run.
        static const QString templatePath = VTLResourcePath(kFlowPreviewTextTemplate);
        const auto asset = std::dynamic_pointer_cast<VTLTextAsset>(m_textAsset);
        const QUrl templateURL = QUrl::fromLocalFile(templatePath);
        // A library asset renders itself; any other text is passed as content and formats to the
        // static function. Both use the same template and length limit.
        const QString html = asset ? asset->HTMLStringByRenderingIntoHTMLTemplateAtURL(templateURL, kMaximumTextLength, m_baseAttributes)
                                     : VTLTextAsset::HTMLStringByRenderingTextIntoHTMLTemplateAtURL(
                                           text->textContent(), text->textFormatList(), QString(), templateURL, kMaximumTextLength, m_baseAttributes);
        const VTLDOMElement root = m_webView->editingContentRootElement();
        // The container looked up next is part of this HTML, so the order cannot be swapped.
        VTLDOMSetInnerHTML(root, html);
        const VTLDOMElement container = VTLDOMElementForIdentifier(m_webView->domDocument(), kFlowPreviewTextContainer);
        // Dots mark a text that was cut; one of exactly kMaximumTextLength gets none. They join
        // the last text node, so they take its style and continue its line.
        if (text->textLength() > kMaximumTextLength && !container.isNull()) {
            const VTLDOMNode last = VTLDOMFindLastTextNodeInContainer(container);
            if (!last.isNull())
                VTLDOMAppendStringToTextNode(last, QStringLiteral("..."));
        }
        updateWebViewExtentsForElementIdentifier(kFlowPreviewTextContainer);
    }
    m_titleLabel->setText(titleForObject(m_textAsset));
}

void VTLFlowLayoutStructureBoxPreviewPopoverViewController::updateWebViewExtentsForElementIdentifier(const QString& identifier)
{
    const VTLDOMElement element = VTLDOMElementForIdentifier(m_webView->domDocument(), identifier);
    // A missing element gives the invalid size of -1 by -1, which passes the limit test and ends
    // as 1 by 1 below.
    QSizeF size = element.isNull() ? QSizeF() : VTLCSSDOMElementFrame(element).size();
    // One side over the limit is enough: 600 by 150 in a maximum of 300 by 200 is scaled for its
    // width alone. The same call yields the new size and the zoom, so the view and its content
    // shrink together.
    if (size.width() > m_maximumPreviewSize.width() || size.height() > m_maximumPreviewSize.height()) {
        double scale = 1;
        size = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&scale, size, m_maximumPreviewSize);
        m_webView->setContentZoomFactor(scale);
    }
    // Fractions are cut off, so 150.7 becomes 150, and each side keeps at least one pixel.
    m_previewSize = QSize(std::max(1, int(std::floor(size.width()))), std::max(1, int(std::floor(size.height()))));
    m_webView->setFixedSize(m_previewSize);
    // A hidden view gets its resize later: the page draws at the new size at once.
    m_webView->page()->setViewportSize(m_previewSize);
}

// Text boxes are titled by the abbreviation of their asset, image boxes by its title, shapes and
// lines by a fixed localized name. A null object fails every cast and gets an empty title, as does
// a text that is not a VTLTextAsset.
QString VTLFlowLayoutStructureBoxPreviewPopoverViewController::titleForObject(const VTLModelObjectPtr& object)
{
    const auto element = std::dynamic_pointer_cast<VTLContentElement>(object);
    if (std::dynamic_pointer_cast<VTLContentTextBox>(object))
        return flowPreviewAssetTitle(element->anyAssignedAsset(), true);
    if (std::dynamic_pointer_cast<VTLContentImageBox>(object))
        return flowPreviewAssetTitle(element->anyAssignedAsset(), false);
    if (std::dynamic_pointer_cast<VTLContentShapeBox>(object))
        return VTLLocalizedString(QStringLiteral("FlowLayoutStructurePreviewShapeBoxTitle"), QStringLiteral("EditingLocalizable"));
    if (std::dynamic_pointer_cast<VTLContentLineBox>(object))
        return VTLLocalizedString(QStringLiteral("FlowLayoutStructurePreviewLineBoxTitle"), QStringLiteral("EditingLocalizable"));
    if (const auto text = std::dynamic_pointer_cast<VTLTextAsset>(object))
        return text->abbreviation();
    return {};
}
