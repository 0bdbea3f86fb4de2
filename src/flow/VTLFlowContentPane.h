// The panes of flow mode in the project window: the centre pane shows the chosen article's flow
// page in the flow editor, between pixel rulers in the flow editing scroll view, at a width the
// user drags at the page's edges or picks from the presets in the rulers' corner (the ruler shows
// the width while it is dragged); the left pane lists the project's articles in order. The project window (src/app)
// places them; what is chosen on the left reaches the centre through the window's selection.
//
// The shown article's data is referenced while it is shown, and its flow configuration is kept
// there (made from the article the first time), so it is saved with the project. Main thread only.
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/VTLKeyValue.h"
#include "platform/VTLNotificationCenter.h"

class QListWidget;
class QToolButton;
class QWidget;
class VTLArticle;
class VTLDocument;
class VTLFlowLayoutArticleConfiguration;
class VTLFlowEditingScrollView;
class VTLFlowWebkitEditingViewController;
class VTLFlowWidthRulerIndicatorView;
class VTLModelObject;

extern const QString kVTLFlowWidthPresetsPreferenceKey;  // "flowWidthPresets"

// The article whose flow shows for a structure model: an article (a subarticle's host article),
// a page's article; null for anything else (an issue, a ressort).
std::shared_ptr<VTLArticle> VTLFlowArticleForStructureModel(const std::shared_ptr<VTLModelObject>& model);

// What flow mode shows for a structure model: its article as above, else the first article below
// it (a ressort's or an issue's first article, so that the flow shows what layout mode showed).
std::shared_ptr<VTLArticle> VTLFlowArticleShownForStructureModel(const std::shared_ptr<VTLModelObject>& model);

// The presets of a stored value (name -> width), sorted by width: entries whose width is not a
// finite number above 0 and at most 100,000 are left out (logged once per value); the others are
// clamped to 320 ... 1024.
QList<QPair<QString, double>> VTLFlowUsableWidthPresets(const QVariant& stored);

class VTLFlowContentPane : public QObject
{
    Q_OBJECT
public:
    static constexpr double kMinimumWidth = 320;
    static constexpr double kMaximumWidth = 1024;

    explicit VTLFlowContentPane(const std::shared_ptr<VTLDocument>& document, QObject* parent = nullptr);
    ~VTLFlowContentPane() override;

    QWidget* view() const { return m_view.data(); }
    VTLFlowWebkitEditingViewController* editor() const { return m_editor.get(); }
    std::shared_ptr<VTLArticle> article() const { return m_article; }
    std::shared_ptr<VTLFlowLayoutArticleConfiguration> configuration() const { return m_configuration; }

    // Shows the flow of the model's article; `finished` runs once, when it shows (at once when it
    // shows already or there is none). YES when a load started.
    bool showArticleForModel(const std::shared_ptr<VTLModelObject>& model, std::function<void()> finished);
    // Leaves the article (the pane is hidden).
    void clear();
    // The layout page the part of the flow being read belongs to: the page of the flow item 40
    // points below the top of the view, in its middle (a paragraph's page is that of the main
    // text box showing the paragraph's start); the article's first page when the whole flow fits;
    // null when nothing is found.
    std::shared_ptr<class VTLPage> approximatePageForCurrentScrollPosition() const;

    double flowWidth() const { return m_width; }
    // Within 320 ... 1024; not finite or not positive changes nothing. The reading place is kept.
    void setFlowWidth(double width);
    QList<QPair<QString, double>> widthPresets() const;
    VTLFlowEditingScrollView* scrollView() const;
    // The edge handles ("flowWidthHandleLeft", "flowWidthHandleRight"): a drag changes the width
    // by twice the mouse movement, snapping to the presets.
    QWidget* widthHandle(bool right) const;
    bool isDraggingWidth() const;
    // The ruler's width label while the width is dragged; null otherwise.
    VTLFlowWidthRulerIndicatorView* widthIndicator() const;
    // The corner button is lit while the width is exactly a preset's.
    bool cornerButtonIsActive() const;

private:
    class WidthDragDelegate;
    void buildScrollView();
    void widthDragDidBegin();
    void widthDragDidResize(double width);
    void widthDragDidFinish();
    void updateCornerButtonState();
    void showPresetsMenu(class QMenu* menu);
    // After a load for a page: the page's highest flow item (its main text's first paragraph on
    // it, or a box the flow shows) is scrolled to 20 points below the top, unless partly visible.
    void initializeScrollPositionForPage(const std::shared_ptr<class VTLPage>& page);
    void releaseArticle();
    // Boxes added to or taken from the shown article's pages (undo and redo included): once per
    // turn, the configuration follows the article and the flow is shown again.
    void articleElementsDidChange(const std::shared_ptr<VTLModelObject>& page);
    void followArticle();

    std::weak_ptr<VTLDocument> m_document;
    QPointer<QWidget> m_view;
    QPointer<VTLFlowEditingScrollView> m_scrollView;
    QPointer<QToolButton> m_presetsButton;
    QPointer<VTLFlowWidthRulerIndicatorView> m_widthIndicator;
    std::unique_ptr<WidthDragDelegate> m_widthDragDelegate;
    std::unique_ptr<VTLFlowWebkitEditingViewController> m_editor;
    std::shared_ptr<VTLArticle> m_article;
    std::shared_ptr<VTLFlowLayoutArticleConfiguration> m_configuration;
    double m_width = 768;
    std::vector<VTLObserverToken> m_elementObservers;
    VTLKeyValueObservation m_showRulersObservation;  // the project's "documentShowRulers"
    bool m_followScheduled = false;
};

// The left pane of flow mode: the articles of the project in tree order (subarticles left out).
class VTLFlowArticleList : public QObject
{
    Q_OBJECT
public:
    explicit VTLFlowArticleList(const std::shared_ptr<VTLDocument>& document, QObject* parent = nullptr);
    ~VTLFlowArticleList() override;

    QWidget* view() const;
    // Reads the articles again.
    void reload();
    // Selects the row of the model's article (no signal); nothing for a model without one.
    void selectArticleForModel(const std::shared_ptr<VTLModelObject>& model);
    std::shared_ptr<VTLArticle> selectedArticle() const;
    QList<std::shared_ptr<VTLArticle>> articles() const { return m_articles; }
    // Told when the user picks an article.
    void setSelectionHandler(std::function<void(const std::shared_ptr<VTLArticle>&)> handler) { m_selected = std::move(handler); }

private:
    std::weak_ptr<VTLDocument> m_document;
    QPointer<QListWidget> m_list;
    QList<std::shared_ptr<VTLArticle>> m_articles;
    std::function<void(const std::shared_ptr<VTLArticle>&)> m_selected;
    bool m_selecting = false;
};

// The ruler's label while the width is dragged: the document's width in pixels, followed by the
// name of the preset of exactly that width ("375px \u2014 Phone"), centred between two edge lines
// (the ruler makes its frame 2 points wider than the document).
class VTLFlowWidthRulerIndicatorView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLFlowWidthRulerIndicatorView(const QList<QPair<QString, double>>& presets, QWidget* parent = nullptr);
    QString text() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPair<QString, double>> m_presets;
    QString m_text;
};
