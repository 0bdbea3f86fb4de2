// The left pane of flow mode: the article list (each article with its first page's picture)
// above, the flow structure outline of the article shown below, in a split view whose divider
// stops at whole points. The project window (src/app)
// passes its left-pane requests here; they go to the article list. Showing the pane again reads
// the list and then the outline's article again. Main thread only.
#pragma once

#include "model/VTLModelObject.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QSplitter;
class QWidget;
class VTLDocument;
class VTLFlowArticleList;
class VTLFlowLayoutStructureViewController;

class VTLFlowNavigationViewController : public QObject
{
    Q_OBJECT
public:
    explicit VTLFlowNavigationViewController(const std::shared_ptr<VTLDocument>& document, QObject* parent = nullptr);
    ~VTLFlowNavigationViewController() override;

    QWidget* view() const;
    QSplitter* splitView() const;
    VTLFlowArticleList& articleSelectionController() const { return *m_articleList; }
    VTLFlowLayoutStructureViewController& layoutStructureController() const { return *m_structure; }

    // The project window's left-pane requests.
    void prepareForBeingShown();
    void prepareForBeingHidden() {}
    void ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model);
    void selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models);

    // Where the divider stops for a proposed position: the nearest whole point.
    static int constrainSplitPosition(double proposed);

private:
    // Each article's first page as its row's picture.
    void showCovers();

    std::weak_ptr<VTLDocument> m_document;
    QPointer<QSplitter> m_splitView;
    std::unique_ptr<VTLFlowArticleList> m_articleList;
    std::unique_ptr<VTLFlowLayoutStructureViewController> m_structure;
};
