// The flow structure outline: the lower list of flow mode's left pane. It shows the article's flow
// (VTLFlowLayoutArticleConfiguration) in order, one row per main text and one per box at its
// place, the boxes standing between a main text's paragraphs marked as its children; rows are
// drawn by VTLFlowLayoutStructureTableCellView.
//
// The user reorders boxes by dragging rows (between rows, or onto another box to swap the two;
// the drag's data, an array of box identifiers under "vtlFlowLayoutStructureItemsPBoard", is what
// the flow editor takes too), hides and shows boxes with a row's button, and sees a preview while
// the pointer rests on a row's picture. Every change goes through the configuration as one undo
// step (VTLFlowLayoutEditing.h); the rows follow the configuration's announcements, undo included.
//
// Selection: main-text rows can't be selected. A selection the user makes is published to the
// selection handler; rows selected by code (the flow editor's selection) are not.
//
// The outline holds one hold on the content-element managers of its article's pages (it reads
// the boxes' elements for titles, pictures and previews), taken on the pages it read and given
// back to those same pages when the article changes and when the outline goes. Main thread only;
// row pictures made elsewhere arrive on the main thread.
#pragma once

#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutStructureNode.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QTreeView;
class QWidget;
class VTLArticle;
class VTLPage;
class VTLFlowLayoutStructureBoxPreviewPopoverViewController;
class VTLFlowLayoutStructureTableCellView;

class VTLFlowLayoutStructureViewController : public QAbstractListModel
{
    Q_OBJECT
public:
    // Asks for the picture of an image box's asset; `done` runs on the main thread (with a null
    // image when there is none).
    using ThumbnailSource = std::function<void(const VTLModelObjectPtr& asset, std::function<void(const QImage&)> done)>;
    static constexpr int kRowImageSide = 52;

    explicit VTLFlowLayoutStructureViewController(QObject* parent = nullptr);
    ~VTLFlowLayoutStructureViewController() override;

    QWidget* view() const { return m_view.data(); }
    QTreeView* outlineView() const;
    QLabel* headerView() const;

    std::shared_ptr<VTLArticle> article() const { return m_article; }
    // A new article: the old one's holds are given back and the new one's elements read; the
    // rows follow at the next reloadData (the flow editor's, once it shows the article).
    void setArticle(const std::shared_ptr<VTLArticle>& article);
    // Reads the article's elements again (the pane is shown again).
    void reloadArticleData();
    VTLFlowLayoutArticleConfiguration::Ptr layoutConfiguration() const { return m_configuration; }
    void setLayoutConfiguration(const VTLFlowLayoutArticleConfiguration::Ptr& configuration);
    // Builds the rows again (nothing without an article and a configuration) and shows them.
    void reloadData();

    const QList<VTLFlowLayoutStructureNodePtr>& elementNodes() const { return m_nodes; }
    const QHash<QString, VTLModelObjectPtr>& articleContentElements() const { return m_elements; }
    const QHash<QString, QVariantMap>& mainTextAssetsBaseAttributes() const { return m_baseAttributes; }

    // ---- selection
    // Selects the rows of the boxes (identifiers without a row are left out); not published.
    void selectRowsForBoxesWithIdentifiers(const QStringList& identifiers);
    // The boxes the user selected here, in row order; empty when none.
    QStringList selectedBoxIdentifiers() const { return m_selectedBoxIdentifiers; }
    void setSelectionHandler(std::function<void(const QStringList&)> handler) { m_selectionHandler = std::move(handler); }

    // ---- the row's button and the preview (the cell's and the pointer's reports)
    void showHideButtonClicked(int row);
    // Shows the preview of the row beside `anchor` (the row's picture, in the outline's viewport).
    void showPreviewForRow(int row, const QRect& anchor);
    void closePreview();
    // The preview (made on first use) and its window.
    VTLFlowLayoutStructureBoxPreviewPopoverViewController* previewPopoverController() const { return m_previewController.get(); }
    QWidget* previewPopover() const { return m_previewPopover.data(); }

    void setThumbnailSource(ThumbnailSource source) { m_thumbnailSource = std::move(source); }

    // ---- the list's model
    enum Role { NodeRole = Qt::UserRole + 1 };
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The box identifiers of the rows (main-text rows left out) in row order; null when none.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // A drop onto a box row (`parent` is the row, `row` -1) swaps; between rows (`row` the index
    // before which, the row count after the last) moves, except before a box standing inside a
    // main text; everything else is refused.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;
    // A drag of the rows begins: its box rows become the selection (not published), the preview closes.
    void prepareDragOfRows(const QModelIndexList& indexes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readArticleElements(const std::shared_ptr<VTLArticle>& article);
    void releasePages();
    void handleConfigurationChange(const VTLKeyValueChange& change);
    void updateHiddenFlags();
    void selectionDidChange();
    void fillBoxNode(const VTLFlowLayoutStructureNodePtr& node, const VTLModelObjectPtr& element);
    QString nodeTitleForContentElement(const VTLModelObjectPtr& element) const;
    void prepareImageForContentElement(const VTLModelObjectPtr& element, const VTLFlowLayoutStructureNodePtr& node);
    void setImageForNode(const QImage& image, const std::weak_ptr<VTLFlowLayoutStructureNode>& node);
    void rowChanged(const VTLFlowLayoutStructureNode* node);
    int rowOfNode(const VTLFlowLayoutStructureNode* node) const;
    QStringList draggedIdentifiers(const QMimeData* data) const;

    QPointer<QWidget> m_view;
    QPointer<QTreeView> m_outlineView;
    QPointer<QLabel> m_headerView;
    VTLFlowLayoutStructureTableCellView* m_cells = nullptr;
    std::shared_ptr<VTLArticle> m_article;
    // The pages whose managers hold one hold of ours.
    QList<std::shared_ptr<VTLPage>> m_heldPages;
    VTLFlowLayoutArticleConfiguration::Ptr m_configuration;
    VTLFlowLayoutArticleConfiguration::KeyValueObservers m_configurationObservations;
    std::vector<VTLKeyValueObservation> m_dictionaryObservations;
    QHash<QString, VTLModelObjectPtr> m_elements;
    QHash<QString, QVariantMap> m_baseAttributes;
    QList<VTLFlowLayoutStructureNodePtr> m_nodes;
    QStringList m_selectedBoxIdentifiers;
    std::function<void(const QStringList&)> m_selectionHandler;
    bool m_selectingByCode = false;
    std::unique_ptr<VTLFlowLayoutStructureBoxPreviewPopoverViewController> m_previewController;
    QPointer<QWidget> m_previewPopover;
    int m_hoveredRow = -1;
    ThumbnailSource m_thumbnailSource;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
