// The body of a flow render: the main texts' paragraphs, each played out on its own with the
// formatting of the text box that shows it, and the positioned boxes between them
// (VTLFlowWebkitContentRenderingManager.h has the page around it).
//
// One position counter runs across the main texts in the configuration's order: a place with a
// box entry holds that box, a free place the next shown paragraph. Boxes whose places lie past
// the last paragraph follow it in ascending order; every box is written at most once. Main
// thread only.
#pragma once

#include "flow/VTLFlowWebkitContentRenderer.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <vector>

class VTLArticle;
class VTLContentTextBox;
class VTLFlowLayoutArticleConfiguration;

// The article's text boxes showing `asset` (subclasses included), in chain order: from the last
// box without a predecessor, each next the first remaining box whose predecessor is the one
// before. A chain closed in a cycle (no box without a predecessor) starts at its first box in
// article order; every box is taken once, so a walk always ends.
QList<std::shared_ptr<VTLContentTextBox>> VTLFlowWebkitTextBoxChainForTextAsset(const VTLModelObjectPtr& asset,
                                                                               const QList<VTLModelObjectPtr>& elements);

// One box through the renderer of its class, with its page's identifier and type in the
// attributes; nullopt without a renderer, for a state the renderer does not show, and in release
// output for a box the configuration hides. The renderer is kept in `cache` under its class.
std::optional<VTLFlowRenderedFragment> VTLFlowWebkitRenderOneBox(const VTLModelObjectPtr& box, const QVariantMap& attributes,
                                                                 const VTLFlowLayoutArticleConfiguration* configuration,
                                                                 QHash<QString, VTLFlowWebkitContentRendererPtr>* cache);

class VTLFlowWebkitMainTextRender
{
public:
    // `attributes` are the render's (spitter, prefix); the article's page element managers are
    // referenced for the life of the object.
    VTLFlowWebkitMainTextRender(VTLArticle& article, const VTLFlowLayoutArticleConfiguration* configuration, const QVariantMap& attributes);
    ~VTLFlowWebkitMainTextRender();

    // Appends the flow items' HTML and their rules.
    void renderInto(QString* html, QList<VTLCSSRuleRef>* rules);
    const QHash<QString, VTLFlowWebkitContentRendererPtr>& usedRenderers() const { return m_renderers; }

private:
    void renderBoxesAtPosition();
    void renderRemainingBoxes();
    void renderBox(const QString& identifier);
    void renderMainText(const VTLModelObjectPtr& asset);
    void append(const std::optional<VTLFlowRenderedFragment>& fragment);

    VTLArticle& m_article;
    const VTLFlowLayoutArticleConfiguration* m_configuration;
    QVariantMap m_attributes;
    QList<VTLModelObjectPtr> m_elements;
    QHash<QString, VTLModelObjectPtr> m_supplementalBoxes;
    QHash<quint64, QString> m_boxAtPosition;
    std::vector<std::pair<quint64, QString>> m_sortedPositions;
    QSet<QString> m_written;
    quint64 m_position = 0;
    QString* m_html = nullptr;
    QList<VTLCSSRuleRef>* m_rules = nullptr;
    QHash<QString, VTLFlowWebkitContentRendererPtr> m_renderers;
};
