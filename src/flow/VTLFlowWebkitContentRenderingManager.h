// Makes the flow page of an article, for the flow editor and the export, and keeps a shown page
// current.
//
// The page is the flow layout skeleton (or the attributes' "templateHtmlUrl") whose content root
// holds the flow root element ("flowroot_" + the article's DOM identifier), whose children are the
// flow items in flow order: for each box the wrapper its renderer writes
// (VTLFlowWebkitContentRenderer.h), for each main-text paragraph its paragraph wrapper. The main
// style element receives the renderers' rules and the strip margin rule, the media style element
// ("vantolo-media-style", when the skeleton has one) the text sizes by width.
//
// Main texts: every main text asset of the configuration in its order, paragraph by paragraph as
// the article's chain of text boxes shows it (a chain cut where its last box ends; a chain closed
// in a cycle is cut at its first box in article order). One position counter runs across the
// assets, so each positioned box is written exactly once: boxes at free places between the
// paragraphs, the rest after the last paragraph in ascending order.
//
// Release output (deployment configuration 3): hidden boxes are left out, identifiers get the
// "flowbox_" prefix and the export's map, wrappers have no class, boxes carry their release
// classes and attributes. Elsewhere hidden boxes are written and carry "flow_hidden".
//
// The ready block is called exactly once: with the page, or with nothing when there is no
// template or no article (a caller waiting for it never waits without end).
//
// Live updates change the shown page in place (a box's margins, maximum width, line height, text
// size and alignment, the strip margin and text size, one box rendered again): no new render.
// Main thread only.
#pragma once

#include "web/VTLWebkitContent.h"

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <utility>
#include <vector>

class VTLArticle;
class VTLContentTextHTMLFlowViewSpitter;
class VTLFlowEditingWebView;
class VTLFlowLayoutArticleConfiguration;
class VTLFlowLayoutBoxParameters;
class VTLFlowWebkitContentRenderer;

extern const QString kVTLFlowWebkitContentRenderingManagerAttributeArticle;               // "flowContentRenderingArticle"
extern const QString kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration;  // "flowContentRenderingArticleConfiguration"

class VTLFlowWebkitContentRenderingManager : public VTLWebkitContentProvider
{
public:
    VTLFlowWebkitContentRenderingManager();
    ~VTLFlowWebkitContentRenderingManager() override;

    void vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready) override;
    quint64 width() const override { return 0; }
    quint64 height() const override { return 0; }

    // The whole page as UTF-8 HTML; null without a template or an article.
    QByteArray renderedPageData(const QVariantMap& attributes);

    QString flowRootIdentifier() const { return m_flowRootIdentifier; }
    QString rootElementCssSelector() const;
    // The multiplier of the last media style sheet written.
    double currentGlobalFontSizeScale() const { return m_currentGlobalFontSizeScale; }
    // The spitter of the last render (sizes and scales it recorded).
    VTLContentTextHTMLFlowViewSpitter* htmlSpitter() const { return m_htmlSpitter.get(); }
    // How many pages were rendered whole.
    quint64 renderCount() const { return m_renderCount; }

    // A change of the configuration ("flowStripMargin", "flowStripTextSize") shown in `webView`.
    void updateForChangeOfFlowConfiguration(const VTLFlowLayoutArticleConfiguration& configuration,
                                            VTLFlowEditingWebView* webView, const QString& keyPath);
    // A change of a box's or paragraph's flow parameters shown in `webView`, through the renderers
    // of the last render.
    void updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters, VTLFlowEditingWebView* webView,
                                        const QString& keyPath);
    // Changes of many boxes shown in `webView` together (the caller keeps the parameters alive): the
    // media style sheet, which every text size change needs, is written once for all of them.
    using BoxParametersChange = std::pair<const VTLFlowLayoutBoxParameters*, QString>;
    void updateForChangesOfBoxParameters(const std::vector<BoxParametersChange>& changes, VTLFlowEditingWebView* webView);
    // How many times a shown page's media style sheet was written for box changes.
    quint64 mediaStyleSheetWrites() const { return m_mediaStyleSheetWrites; }
    // Renders one box again and swaps its wrapper in `webView`; answers whether it was swapped.
    bool renderBox(const std::shared_ptr<class VTLModelObject>& box, VTLFlowEditingWebView* webView, const QVariantMap& attributes);

private:
    QVariantMap renderAttributes(const QVariantMap& attributes);

    QString m_flowRootIdentifier;
    double m_currentGlobalFontSizeScale = 1.0;
    std::shared_ptr<VTLContentTextHTMLFlowViewSpitter> m_htmlSpitter;
    QHash<QString, std::shared_ptr<VTLFlowWebkitContentRenderer>> m_cachedProviders;
    quint64 m_renderCount = 0;
    quint64 m_mediaStyleSheetWrites = 0;
};
