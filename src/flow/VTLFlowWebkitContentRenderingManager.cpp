/*
 * Builds the complete flow page as UTF-8 HTML and later patches the page while it is shown. A full
 * render reads a skeleton, lets the main-text render produce HTML and rules, and then fits the
 * flow root, the media sheet and the main styles into the skeleton. The live updates work on the
 * web view's document instead and depend on what the last render left behind: the text spitter
 * with its recorded sizes, the renderers that were used and the current font size scale. A full
 * render therefore has to come before live updates if these are to match the shown page.
 */
#include "flow/VTLFlowWebkitContentRenderingManager.h"

#include "content/VTLArticle.h"
#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentServices.h"
#include "content/VTLPage.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowLayoutMediaQueryRuleset.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitContentMainText.h"
#include "flow/VTLFlowWebkitContentRenderer.h"
#include "flow/VTLFlowWebkitContentStyleSheets.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"
#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

#include <QFile>
#include <QRegularExpression>

// Keys under which the caller passes the article and its layout configuration as variants. A full
// render needs the article; without the configuration it still yields a page, but with an empty
// flow root.
const QString kVTLFlowWebkitContentRenderingManagerAttributeArticle = QStringLiteral("flowContentRenderingArticle");
const QString kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration =
    QStringLiteral("flowContentRenderingArticleConfiguration");

namespace {

// Skeletons are small; an outside template larger than this is refused.
constexpr qint64 kFlowTemplateMaximumSize = 4 << 20;

// The look of the flow's own elements in the editor (the release reader brings its own).
const char* const kFlowEditorStyles = ".flow_hidden { display: none; }\n"
                                      ".reorderable, .main-text-paragraph { box-sizing: border-box; -webkit-user-drag: element; }\n"
                                      ".VTLRVImage .inner, .VTLRVSlideshow .inner, .VTLRVWidget .inner { background-color: #d8dde3; }\n"
                                      ".VTLRVShape .inner svg { width: 100%; height: auto; display: block; }\n";

// A template URL in the attributes wins over the deployment target's skeleton. A URL that is not a
// local file gives an empty path, which readTemplate turns into an empty page, so the render ends
// without data.
QString templatePath(const QVariantMap& attributes)
{
    const QUrl url = VTLWebkitContentTemplateHtmlURL(attributes);
    if (!url.isEmpty())
        return url.isLocalFile() ? url.toLocalFile() : QString();
    // Release flow pages too use the target's flow layout skeleton: it holds the media element.
    const int configuration = VTLWebkitContentDeploymentConfiguration(attributes);
    // Only the release configuration is mapped to another value; every other configuration is
    // passed on as it is.
    return VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(
        VTLWebkitContentDeploymentTarget(attributes), configuration == kVTLWebkitContentDeploymentConfigurationRelease ? 4 : configuration);
}

// An empty path, a file that cannot be opened and one over the limit all give the same empty
// string. The size is tested before reading, so an oversized file is never loaded; a file of
// exactly 4194304 bytes still passes.
QString readTemplate(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kFlowTemplateMaximumSize)
        return {};
    return QString::fromUtf8(file.readAll());
}

// The start tag of the element with that id, and where its content ends (before its own end
// tag, nested elements of the same name counted). False when the element is not there.
bool findElement(const QString& page, const QString& tagName, const QString& identifier, int* tagStart, int* tagEnd, int* contentEnd)
{
    // The identifier is escaped for the pattern but the tag name goes in as it is, so callers must
    // pass a plain name. The id may stand anywhere among the attributes, in single or double
    // quotes.
    const QRegularExpression start(QStringLiteral("<%1\\b[^>]*\\bid\\s*=\\s*[\"']%2[\"'][^>]*>")
                                       .arg(tagName, QRegularExpression::escape(identifier)),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = start.match(page);
    if (!match.hasMatch())
        return false;
    *tagStart = int(match.capturedStart());
    *tagEnd = int(match.capturedEnd());
    const QRegularExpression nested(QStringLiteral("<(/?)%1\\b[^>]*>").arg(tagName), QRegularExpression::CaseInsensitiveOption);
    // Depth starts at 1 for the matched start tag. For a div holding one inner div it runs 1, 2,
    // 1, 0, and the tag that brings it to 0 is the element's own end tag.
    int depth = 1;
    auto it = nested.globalMatch(page, *tagEnd);
    while (it.hasNext()) {
        const QRegularExpressionMatch tag = it.next();
        depth += tag.captured(1).isEmpty() ? 1 : -1;
        if (depth == 0) {
            *contentEnd = int(tag.capturedStart());
            return true;
        }
    }
    // The end tag is missing. tagStart and tagEnd have already been written here, so the outputs
    // count only when the answer is true.
    return false;
}

// Appends `text` to the content of the style element with that id; false without one.
bool appendToStyleElement(QString& page, const QString& identifier, const QString& text)
{
    // The positions are looked up afresh on each call, because any earlier edit of the page shifts
    // them.
    int tagStart = 0, tagEnd = 0, contentEnd = 0;
    if (!findElement(page, QStringLiteral("style"), identifier, &tagStart, &tagEnd, &contentEnd))
        return false;
    page.insert(contentEnd, text);
    return true;
}

} // namespace

// The spitter exists from the start because the live updates dereference it even when nothing has
// been rendered yet. The paragraph renderer is entered up front for the same reason: paragraph
// changes find it without a prior render.
VTLFlowWebkitContentRenderingManager::VTLFlowWebkitContentRenderingManager()
    : m_htmlSpitter(std::make_shared<VTLContentTextHTMLFlowViewSpitter>())
{
    m_cachedProviders.insert(QStringLiteral("VTLFlowWebkitContentHTMLStringRenderer"), VTLFlowWebkitContentParagraphRenderer());
}

VTLFlowWebkitContentRenderingManager::~VTLFlowWebkitContentRenderingManager() = default;

// Follows the identifier set by the last successful start of a render, so it changes when another
// article is rendered.
QString VTLFlowWebkitContentRenderingManager::rootElementCssSelector() const
{
    return VTLFlowWebkitRootElementCssSelector(m_flowRootIdentifier);
}

// Works on a copy, so the caller's attributes stay unchanged. Release output gets the box prefix,
// replacing one that was passed in. The spitter entered is the current one, so a full render must
// replace m_htmlSpitter before calling this; otherwise the text would record its sizes in the old
// spitter.
QVariantMap VTLFlowWebkitContentRenderingManager::renderAttributes(const QVariantMap& attributes)
{
    QVariantMap render = attributes;
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes))
        render.insert(QString::fromLatin1(kVTLWebkitContentDOMIdentifierPrefixKey), QStringLiteral("flowbox_"));
    render.insert(kVTLContentTextFormatListPlayoutHTMLSpitterKey, QVariant::fromValue(VTLContentTextHTMLSpitterPtr(m_htmlSpitter)));
    return render;
}

// The block is called before this method returns, with nullopt when the page could not be built.
// An empty block is allowed.
void VTLFlowWebkitContentRenderingManager::vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready)
{
    const QByteArray data = renderedPageData(attributes);
    std::optional<VTLWebkitContent> content;
    if (!data.isNull())
        content = VTLWebkitContent::create(data, QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                           VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(attributes));
    if (ready)
        ready(content);
}

// Returns a null byte array when the skeleton, the article or the content root is missing.
QByteArray VTLFlowWebkitContentRenderingManager::renderedPageData(const QVariantMap& attributes)
{
    QString page = readTemplate(templatePath(attributes));
    const auto article = VTLObjectFromVariant<VTLArticle>(attributes.value(kVTLFlowWebkitContentRenderingManagerAttributeArticle));
    const auto configuration =
        VTLObjectFromVariant<VTLFlowLayoutArticleConfiguration>(attributes.value(kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration));
    int rootStart = 0, rootTagEnd = 0, rootContentEnd = 0;
    // These checks come before any member is touched, so a refused render keeps the spitter, root
    // identifier and render count of the one before.
    if (page.isEmpty() || !article || !findElement(page, QStringLiteral("div"), QStringLiteral("vantolo-content-root"), &rootStart, &rootTagEnd, &rootContentEnd))
        return {};
    ++m_renderCount;
    const bool release = VTLHTMLExportServices::shared().isReleaseConfiguration(attributes);
    // A new spitter per render: the media sheet is written from what this render recorded.
    m_htmlSpitter = std::make_shared<VTLContentTextHTMLFlowViewSpitter>(
        release ? VTLContentTextHTMLSpitterPtr(std::make_shared<VTLContentTextHTMLIPadReleaseSpitter>()) : VTLContentTextHTMLSpitterPtr());
    m_htmlSpitter->clearLayoutFontSizes();
    m_htmlSpitter->clearBodyFontScales();
    const QVariantMap render = renderAttributes(attributes);
    // Made with the render attributes, so in release output the root identifier goes through the
    // same prefix and mapping as the boxes.
    m_flowRootIdentifier = QStringLiteral("flowroot_") + VTLFlowWebkitContentRenderer::domIdentifier(article->identifier(), render);

    VTLFlowWebkitMainTextRender flow(*article, configuration.get(), render);
    QString rootHTML;
    QList<VTLCSSRuleRef> rules;
    if (configuration)
        flow.renderInto(&rootHTML, &rules);
    // Keeps the renderers of this render for later box updates. Entries from earlier renders stay
    // unless the same key comes again.
    for (auto it = flow.usedRenderers().cbegin(); it != flow.usedRenderers().cend(); ++it)
        m_cachedProviders.insert(it.key(), it.value());

    // The order matters for the cascade: editor defaults first, then the rules of the objects,
    // then the strip margin of the root.
    QString styles = release ? QString() : QString::fromLatin1(kFlowEditorStyles);
    styles += VTLFlowWebkitStyleTextForRules(rules);
    if (configuration)
        styles += rootElementCssSelector() + QStringLiteral(" { ")
                + VTLFlowWebkitStripMarginDeclarationText(configuration->usableFlowStripMargin()) + QStringLiteral(" }\n");

    // The content root: emptied, with the body size class of scale 1, holding the flow root (or
    // replaced by it when the skeleton asks for that).
    const QString rootElement = QStringLiteral("<div id=\"%1\">%2</div>").arg(m_flowRootIdentifier.toHtmlEscaped(), rootHTML);
    const QString rootTag = page.mid(rootStart, rootTagEnd - rootStart);
    // Position just after the root's end tag. With the content ending at 120 and "</div>"
    // following, the bracket is at 125 and closeEnd is 126.
    const int closeEnd = page.indexOf(QLatin1Char('>'), rootContentEnd) + 1;
    if (rootTag.contains(QStringLiteral("vantolo-replace-with-fragment"))) {
        page.replace(rootStart, closeEnd - rootStart, rootElement);
    } else {
        // The content is replaced before the attribute is inserted into the start tag. The other
        // way round, the insertion would shift rootTagEnd and rootContentEnd. With rootTagEnd at
        // 50 the attribute goes in at 49, just before the closing bracket.
        page.replace(rootTagEnd, rootContentEnd - rootTagEnd, rootElement);
        page.insert(rootTagEnd - 1, QLatin1Char(' ') + VTLContentTextHTMLFlowViewSpitter::htmlAttrForBodyFontSizeWithScale(1.0));
    }
    // The media sheet after the content: the content registered the sizes it needs.
    const double multiplier = configuration ? configuration->usableFlowStripTextSize() : 1.0;
    // The scale is remembered only if the skeleton has the media style element, since later box
    // updates rewrite that sheet with the remembered value.
    const QString media = VTLCSSTextEscapedForStyleElement(
        VTLFlowWebkitMediaStyleSheetText(*m_htmlSpitter, VTLFlowLayoutMediaQueryRuleset::defaultRuleset().get(), multiplier));
    if (appendToStyleElement(page, kVTLFlowWebkitTemplateMediaStyleSheetIdentifier, media))
        m_currentGlobalFontSizeScale = multiplier;
    // A skeleton without the main style element gets one at the end of its head.
    if (!appendToStyleElement(page, QStringLiteral("vantolo-main-style"), styles))
        page.replace(QStringLiteral("</head>"), QStringLiteral("<style id=\"vantolo-main-style\" type=\"text/css\">%1</style></head>").arg(styles));
    return page.toUtf8();
}

void VTLFlowWebkitContentRenderingManager::updateForChangeOfFlowConfiguration(const VTLFlowLayoutArticleConfiguration& configuration,
                                                                              VTLFlowEditingWebView* webView, const QString& keyPath)
{
    if (!webView || !webView->hasDOMDocument())
        return;
    // The scale goes in with the current value and may come back changed. It is stored only when
    // the page has a media sheet, so the member keeps describing what that sheet was written with.
    VTLFlowWebkitShownPageStyles styles;
    styles.mainSheet = VTLCSSStyleSheetFromElement(VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(webView->domDocument()));
    styles.mediaSheet = webView->mediaStyleSheet();
    // Taken from the shown page and not from m_flowRootIdentifier, which belongs to the last
    // render.
    styles.rootSelector = VTLFlowWebkitRootElementCssSelector(webView->flowRootIdentifier());
    styles.fontSizeScale = m_currentGlobalFontSizeScale;
    if (VTLFlowWebkitUpdateStylesForConfigurationChange(configuration, keyPath, styles, *m_htmlSpitter,
                                                        VTLFlowLayoutMediaQueryRuleset::defaultRuleset().get())) {
        if (!styles.mediaSheet.isNull())
            m_currentGlobalFontSizeScale = styles.fontSizeScale;
        webView->updateGeometry();
    }
}

void VTLFlowWebkitContentRenderingManager::updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters,
                                                                          VTLFlowEditingWebView* webView, const QString& keyPath)
{
    updateForChangesOfBoxParameters({{&parameters, keyPath}}, webView);
}

// Handles a batch so that the media sheet and the geometry are updated at most once: five text
// size changes cause five element updates but one sheet write.
void VTLFlowWebkitContentRenderingManager::updateForChangesOfBoxParameters(const std::vector<BoxParametersChange>& changes,
                                                                           VTLFlowEditingWebView* webView)
{
    if (!webView || !webView->hasDOMDocument())
        return;
    bool textSizeChanged = false;
    for (const auto& [parameters, keyPath] : changes) {
        if (!parameters)
            continue;
        // Each renderer is offered the change until one answers that it handled it; the rest are
        // not asked.
        for (const auto& renderer : std::as_const(m_cachedProviders))
            if (renderer->updateForChangeOfBoxParameters(*parameters, webView, keyPath, m_htmlSpitter.get()))
                break;
        textSizeChanged = textSizeChanged || keyPath == kVTLFlowLayoutTextBoxParametersTextSizeKey;
    }
    // The sizes the changed boxes now use get their rules by width.
    if (textSizeChanged) {
        // Runs after the loop, when every renderer has had the chance to record its sizes in the
        // spitter it was handed.
        ++m_mediaStyleSheetWrites;
        VTLFlowWebkitWriteMediaStyleSheet(webView->mediaStyleSheet(), *m_htmlSpitter, VTLFlowLayoutMediaQueryRuleset::defaultRuleset().get(),
                                          m_currentGlobalFontSizeScale);
        webView->updateGeometry();
    }
}

// Replaces one box in the shown page without a full render. Every check that can answer false
// comes before the first change to the document, so a failed call leaves the page as it was.
bool VTLFlowWebkitContentRenderingManager::renderBox(const VTLModelObjectPtr& box, VTLFlowEditingWebView* webView, const QVariantMap& attributes)
{
    if (!box || !webView || !webView->hasDOMDocument())
        return false;
    const QVariantMap render = renderAttributes(attributes);
    const auto configuration =
        VTLObjectFromVariant<VTLFlowLayoutArticleConfiguration>(attributes.value(kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration));
    const std::optional<VTLFlowRenderedFragment> fragment = VTLFlowWebkitRenderOneBox(box, render, configuration.get(), &m_cachedProviders);
    if (!fragment || fragment->html.isEmpty())
        return false;
    // The wrapper is looked up with the same render attributes the fragment was made with, so
    // prefix and mapping agree with the element on the page.
    const QString wrapperId = VTLFlowWebkitContentRenderer::domIdentifier(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(box->identifier()), render);
    const VTLDOMDocument document = webView->domDocument();
    const VTLDOMElement old = VTLDOMElementForIdentifier(document, wrapperId);
    if (old.isNull())
        return false;
    const VTLDOMNode replacement = VTLDOMCreateFragmentInDocumentWithHTMLString(document, QUrl(), fragment->html);
    if (replacement.isNull())
        return false;
    // The box's rules go after the ones of the render, so they win.
    const VTLDOMObject sheet = VTLCSSStyleSheetFromElement(VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(document));
    // Null rules and rules with blank declarations are skipped. The rules are added before the
    // node is swapped, so the new element is styled as soon as it is in the document.
    for (const VTLCSSRuleRef& rule : fragment->css)
        if (rule && !rule->style.trimmed().isEmpty())
            VTLCSSAddRuletoStyleSheet(sheet, rule->selector, rule->style);
    VTLDOMReplaceNode(old, replacement);
    webView->updateGeometry();
    return true;
}
