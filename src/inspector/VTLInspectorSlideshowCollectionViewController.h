// The slideshow's image list in the inspector ("viewElementSlideshowCollection"): one row per image
// of the selected slideshow box with its number, thumbnail and caption. The list edits the box:
// selecting a row makes its image the current one (and a current image changed elsewhere selects
// its row), dragging rows reorders the images, the delete keys remove the selected ones, assets
// dropped from the asset browser or another project are added at the drop row, and dropped image
// files are imported into the project's assets and then added, while an overlay over the list
// counts the import. Every change is one undo step of the box's project.
//
// - VTLInspectorSlideshowCollectionViewController: the controller, one per inspector pane (the
//   pane hands it the slideshow box when the slideshow tab shows).
// - VTLCollectionViewInspectorSlideshowView: the list (a VTLCollectionView in list layout) with
//   its own thumbnail manager, whose disk cache lives in a folder removed with the list.
// - VTLSlideshowThumbnailCollectionViewItem: one row.
//
// Rows represent {"image": asset identifier, "caption": text asset identifier, "position": row}. Dropped assets
// are read through the asset pasteboard checks (only assets of open projects are taken). Main
// thread; import counts may arrive from import threads.
#pragma once

#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QTemporaryDir;
class VTLAssetRenderingManager;
class VTLContentSlideShowBox;
class VTLDocument;
class VTLFullViewOverlayProgressView;
class VTLInspectorManager;
class VTLKeyValueObservation;
class VTLSimpleCAImageView;
class VTLObserverToken;

extern const QString kVTLSlideshowRowImageKey;    // "image"
extern const QString kVTLSlideshowRowCaptionKey;  // "caption"
extern const QString kVTLSlideshowRowPositionKey; // "position" (0-based)

class VTLSlideshowThumbnailCollectionViewItem : public VTLCollectionViewItem
{
    Q_OBJECT
public:
    VTLSlideshowThumbnailCollectionViewItem();
    VTLCollectionViewItem* createItemOfSameClass() const override { return new VTLSlideshowThumbnailCollectionViewItem; }

    QString caption() const { return m_caption; }
    // One leading line break, then one leading blank, are dropped.
    void setCaption(const QString& caption);
    quint64 itemIndex() const { return m_itemIndex; }
    void setItemIndex(quint64 index);
    void setSelected(bool selected) override;
    void setThumbnailImage(const QImage& image);
    void setBackgroundColor(const QColor& color);
    // A row is dragged from anywhere on it.
    QRectF draggableRect() const override;
    // The caption's text as shown ("<number>   <caption>") and its colour.
    QString shownText() const;
    QColor shownTextColor() const;
    // The project's default text, which an image without a caption of its own shows: its row's
    // caption is grey while not selected.
    bool hasDefaultCaption() const { return m_defaultCaption; }

protected:
    QWidget* loadView() override;

private:
    void applyLook();
    void applyLookTo(QWidget* row);

    QString m_caption;
    bool m_defaultCaption = false;
    quint64 m_itemIndex = 0;
    QColor m_backgroundColor = Qt::white;
    QColor m_selectionBackgroundColor;
    QColor m_textColor = Qt::black;
    QColor m_selectionTextColor;
    QPointer<QLabel> m_captionField;
    QPointer<VTLSimpleCAImageView> m_thumbnailView;
    QImage m_thumbnail;
};

class VTLCollectionViewInspectorSlideshowView : public VTLCollectionView
{
    Q_OBJECT
public:
    static constexpr double kRowHeight = 56;
    explicit VTLCollectionViewInspectorSlideshowView(QWidget* parent = nullptr);
    ~VTLCollectionViewInspectorSlideshowView() override;

    std::shared_ptr<VTLDocument> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<VTLDocument>& document) { m_document = document; }
    std::shared_ptr<VTLAssetRenderingManager> renderingManager();

    QString draggingPasteboardType() const override;
    QStringList registeredDraggingTargetTypes() const override;
    VTLCollectionViewItem* newItemForRepresentedObject(const QVariant& object) override;

signals:
    void deleteKeyPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::weak_ptr<VTLDocument> m_document;
    std::unique_ptr<QTemporaryDir> m_cacheFolder;
    std::shared_ptr<VTLAssetRenderingManager> m_renderer;
};

class VTLInspectorSlideshowCollectionViewController : public QObject, public VTLCollectionViewDraggingDelegate
{
    Q_OBJECT
public:
    explicit VTLInspectorSlideshowCollectionViewController(const std::shared_ptr<VTLInspectorManager>& manager,
                                                           QObject* parent = nullptr);
    ~VTLInspectorSlideshowCollectionViewController() override;

    void setView(VTLCollectionViewInspectorSlideshowView* list);
    VTLCollectionViewInspectorSlideshowView* collectionView() const { return m_list; }
    // Keeps the box (weakly) and loads the list before the next event turn.
    void setSlideshowBox(const std::shared_ptr<VTLContentSlideShowBox>& box);
    std::shared_ptr<VTLContentSlideShowBox> slideshowBox() const { return m_box.lock(); }
    void load();

    QStringList rowImageIdentifiers() const;
    // Removes the images of the selected rows (the delete keys).
    void deleteSelectedRows();
    // The list's reorder: the new row order becomes the box's image order. A single dragged row
    // (its index before the move) becomes current in the same step, as the list selects it.
    void rowsWereReordered(const QVariantList& rows, const VTLCollectionIndexSet& dragged = {});

    bool assetImportOverlayProgressViewEnabled() const { return m_overlayEnabled; }
    void setAssetImportOverlayProgressViewEnabled(bool enabled);
    VTLFullViewOverlayProgressView* overlayProgressView() const;
    // The overlay's text now (empty without an overlay).
    QString overlayText() const;
    // The running import's counts (what the collection says runs now, the most since none ran).
    int numImportingAssets() const { return m_numImportingAssets.load(); }
    int totalNumImportingAssets() const { return m_totalNumImportingAssets.load(); }
    int runningImports() const { return m_runningImports; }

    // Dragging delegate.
    bool collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView* view, const VTLCollectionIndexSet& indexes,
                                                       VTLPasteboard* pasteboard) override;
    Qt::DropAction collectionViewValidateDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64* proposedIndex,
                                              VTLCollectionViewDropOperation* dropOperation) override;
    bool collectionViewAcceptDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64 index,
                                  VTLCollectionViewDropOperation dropOperation) override;

private:
    void selectionChanged(const VTLCollectionIndexSet& selection);
    void currentImageChanged();
    void assignedAssetsChanged(bool present);
    void updateImportingAssetsCount(int count);
    void observeBox();
    bool acceptAssetDrop(const VTLPasteboard* pasteboard, qint64 index);
    bool acceptFileDrop(const VTLPasteboard* pasteboard, qint64 index);
    void endOverlay();
    void deleteFinishedOverlays();

    std::weak_ptr<VTLInspectorManager> m_manager;
    std::weak_ptr<VTLContentSlideShowBox> m_box;
    std::weak_ptr<VTLDocument> m_document;
    QPointer<VTLCollectionViewInspectorSlideshowView> m_list;
    QPointer<VTLFullViewOverlayProgressView> m_overlay;
    // Overlays told to finish: once faded out they belong to no window, and are deleted here.
    std::vector<QPointer<VTLFullViewOverlayProgressView>> m_finishedOverlays;
    bool m_overlayEnabled = true;
    bool m_settingUp = false;
    bool m_settingIndex = false;
    bool m_loadPending = false;
    int m_runningImports = 0;
    std::atomic<int> m_numImportingAssets{0};
    std::atomic<int> m_totalNumImportingAssets{0};
    std::vector<std::unique_ptr<VTLKeyValueObservation>> m_boxObservations;
    std::vector<std::unique_ptr<VTLKeyValueObservation>> m_observations;
    std::vector<std::unique_ptr<VTLObserverToken>> m_tokens;
};
