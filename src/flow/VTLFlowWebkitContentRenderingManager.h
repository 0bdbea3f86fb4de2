// Makes the flow page of an article for the flow editor and keeps a shown page current.
//
// The page is the flow layout skeleton with, in its content root, the flow root element
// ("flowroot_" + the article's identifier) whose children are the flow items in flow order: for
// each box a wrapper "flowwrap-<box>" (class "reorderable", "flow_hidden" when hidden) holding
// the box element (id = the box identifier), for each main-text paragraph a wrapper
// "flowwrap-<paragraph>" (class "main-text-paragraph") holding the paragraph. A wrapper's padding
// carries the element's flow margins in their own units, its first child the maximum width.
//
// Boxes are drawn as plain blocks of their page frame's proportions, text boxes and paragraphs
// as their text; everything outside input is escaped.
//
// Live updates change the shown page in place (a box's margins and maximum width, the strip
// margin and text size): no new render. Main thread only.
#pragma once

#include "web/VTLCSS.h"
#include "web/VTLWebkitContent.h"

#include <QString>
#include <QVariantMap>
#include <memory>

class VTLArticle;
class VTLFlowEditingWebView;
class VTLFlowLayoutArticleConfiguration;
class VTLFlowLayoutBoxParameters;

extern const QString kVTLFlowWebkitContentRenderingManagerAttributeArticle;               // "flowContentRenderingArticle"
extern const QString kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration;  // "flowContentRenderingArticleConfiguration"

class VTLFlowWebkitContentRenderingManager : public VTLWebkitContentProvider
{
public:
    VTLFlowWebkitContentRenderingManager();
    ~VTLFlowWebkitContentRenderingManager() override;

    // Renders the page of the attributes' article and configuration and calls `ready` with it
    // (at once); nothing without the skeleton, nullopt without an article.
    void vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready) override;
    quint64 width() const override { return 0; }
    quint64 height() const override { return 0; }

    QString flowRootIdentifier() const { return m_flowRootIdentifier; }
    // How many pages were rendered whole.
    quint64 renderCount() const { return m_renderCount; }

    // The flow HTML of the article (the flow root and its items).
    QString flowRootHTML(VTLArticle& article, const VTLFlowLayoutArticleConfiguration& configuration);

    // A change of the configuration ("flowStripMargin", "flowStripTextSize") shown in `webView`.
    void updateForChangeOfFlowConfiguration(const VTLFlowLayoutArticleConfiguration& configuration,
                                            VTLFlowEditingWebView* webView, const QString& keyPath);
    // A change of a box's margins or maximum width shown in `webView`.
    void updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters, VTLFlowEditingWebView* webView,
                                        const QString& keyPath);

    // The wrapper's padding for stored margins and units ("padding: ...;").
    static QString wrapperPaddingText(const VTLCSSBox& margin, const VTLCSSBox& units);

private:
    QString m_flowRootIdentifier;
    quint64 m_renderCount = 0;
};
