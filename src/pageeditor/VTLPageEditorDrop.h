// Drops onto the page being edited: what a drag over the page offers and highlights, and what a
// drop makes of assets, asset tags, articles, text and files from outside the application.
//
// The host view routes every drag over the page to the editing web view, which asks its delegate
// first: VTLPageEditorDrops, one per page editor controller, the delegate of the controller's web
// view. What it leaves (no drag operation) goes to the engine, which takes text dropped into text
// being edited.
//
// A drag reads what it needs to decide once, when it enters: the formats it offers and the small
// types of dragged models, never the data of other formats (megabytes of markup stay unread until
// a drop). Each update then decides per item (decision codes below) where the pointer is. A drop
// assigns assets to the element under the pointer or makes new boxes centred on the drop point,
// attaches subarticles, gives a dragged tag to the element, and imports files through the import
// service of the project (registered by the application; the asset library is built after this
// folder). Dropping an image onto an image box that shows another image asks, with a small menu,
// whether to replace the image or to make the box a slideshow (one undo step
// "undoConvertToSlideshow").
//
// Files: the import runs in the background; its report places the imported assets at the drop
// point on the page of the drop (also when the editor has moved on to another page or closed),
// shows the import's errors, and records everything it adds as one undo step that holds nothing
// else: no commit lock is held while the import runs, so edits made meanwhile keep their own steps
// and an import that never reports leaves nothing locked. Main thread only.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelObject.h"
#include "web/VTLEditingWebViewDelegates.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMimeData;
class VTLChangeStream;
class VTLClass;
class VTLDocument;
class VTLPage;
class VTLPageEditorController;
class VTLPasteboard;

// Decisions for one dragged item.
enum VTLPageEditorDropDecision : int {
    kVTLDropDecisionNotDescendant = -2,   // the article is not a subarticle of the page being edited
    kVTLDropDecisionAlreadyAssigned = -1, // the target already has the item
    kVTLDropDecisionCannotDrop = 0,
    kVTLDropDecisionCanDrop = 1,
};

// What the page editor needs of the asset library's importing (registered per project by the
// application): reading files and image data of a drop, and importing files as new assets.
class VTLPageEditorDropImportService
{
public:
    // The new assets (already in the project's library) and one error per failed file.
    using FinishBlock = std::function<void(const QList<VTLModelObjectPtr>& assets, const QList<VTLError>& errors)>;

    virtual ~VTLPageEditorDropImportService() = default;
    // Files or image data that can become assets.
    virtual bool canImportFromPasteboard(const QMimeData* data) const = 0;
    // Whether the drop can give an asset of one of the classes (registered class names).
    virtual bool canProvideAssetFromAssetClasses(const QStringList& classNames, const QMimeData* data) const = 0;
    // The dropped files to import (image data written to temporary files first).
    virtual QList<QUrl> importableFileURLsFromPasteboard(const QMimeData* data) = 0;
    // Starts importing; answers how many files it will import or report as refused (0: nothing
    // started, no report). `finished` runs once, on the main thread, while `undoStream` is the
    // current change stream, so the assets added and what the block does become one undo step.
    virtual int importFiles(const QList<QUrl>& files, const std::shared_ptr<VTLChangeStream>& undoStream,
                            FinishBlock finished) = 0;
    // Shows the files a drop's import refused or failed on, as every import into the project shows
    // them (by default the document's error panel).
    virtual void showImportErrors(const std::shared_ptr<VTLDocument>& document, const QList<VTLError>& errors);
    // Removes the temporary files made for dropped image data.
    virtual void cleanUpPromisedURLs() = 0;
};
using VTLPageEditorDropImportServiceLookup =
    std::function<std::shared_ptr<VTLPageEditorDropImportService>(const std::shared_ptr<VTLDocument>&)>;
void VTLPageEditorSetDropImportServiceLookup(VTLPageEditorDropImportServiceLookup lookup);
std::shared_ptr<VTLPageEditorDropImportService> VTLPageEditorDropImportServiceForDocument(const std::shared_ptr<VTLDocument>& document);

class VTLPageEditorDrops : public VTLEditingWebViewDelegate
{
public:
    // One dragged item: a model class and identifier, or a text (class-less).
    struct Item
    {
        const VTLClass* cls = nullptr;
        bool isString = false;
        QString identifier;  // the text for a string
    };

    explicit VTLPageEditorDrops(VTLPageEditorController& controller);
    ~VTLPageEditorDrops() override;

    // The web view's drag callbacks (points in the web view's widget coordinates).
    Qt::DropAction editingWebViewDraggingDidEnter(VTLEditingWebView* webView, QDropEvent* info) override;
    Qt::DropAction editingWebViewDraggingDidUpdate(VTLEditingWebView* webView, QDropEvent* info) override;
    void editingWebViewDraggingDidExit(VTLEditingWebView* webView, QDropEvent* info) override;
    void editingWebViewDraggingDidEnd(VTLEditingWebView* webView, QDropEvent* info) override;
    bool editingWebViewPrepareForDragOperation(VTLEditingWebView* webView, QDropEvent* info) override;
    bool editingWebViewPerformDragOperation(VTLEditingWebView* webView, QDropEvent* info) override;

    // The items of a drag: models of the asset and magazine-items types, else its text.
    static QList<Item> draggedItems(const VTLPasteboard& pasteboard, bool textStandsInForModels);
    // The decision for one item at a point of the web view; `target` receives the element the drop
    // would go to (nullptr for none).
    int canDropItem(const Item& item, const QPointF& webViewPoint, VTLModelObjectPtr* target);
    // The operation offered: none, copy (something new or an import) or link (onto an element);
    // an element that takes other dragged content answers its own.
    Qt::DropAction dragOperation(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations);
    bool prepareForDrop(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations);
    void updateHighlight(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations);
    void clearHighlight();
    // The action text key of a drop onto the element.
    static QString dropActionTextKey(const VTLModelObjectPtr& element);
    bool performDrop(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations);

    // The page frame of a new box of the size centred on a point of the web view, kept on the page.
    QRectF contentBoxFrameCenteredAtViewPoint(const QPointF& webViewPoint, const QSizeF& size) const;
    // The size of a new image box for an image of this size.
    static QSizeF imageBoxSizeForImageSize(const QSizeF& imageSize);

    // The replace-or-slideshow menu: tests answer it in place of a user (nullptr: the real menu).
    // The presenter gets the menu and where it pops up (global), and returns the chosen action.
    using MenuPresenter = std::function<QAction*(QMenu& menu, const QPoint& globalPosition)>;
    static void setMenuPresenter(MenuPresenter presenter);
    // File imports started and not yet reported.
    int pendingFileImports() const { return m_pendingFileImports; }

private:
    // What a drag offers, read once per drag (cleared when it leaves or ends).
    struct DragState
    {
        QPointer<const QMimeData> data;
        std::shared_ptr<VTLPasteboard> pasteboard;  // reads the drag's data in place
        QList<Item> models;                         // the dragged models
        bool modelsFirst = false;                   // a models type comes before the tag type
        bool hasText = false;                       // plain text (a widget's video), read on drop only
        bool hasTag = false;
        std::shared_ptr<VTLPageEditorDropImportService> service;
        bool canImport = false;
        QHash<QString, bool> canProvide;  // per the classes an element accepts
    };
    DragState& dragState(const QMimeData* data);
    bool dragCanProvideAssetFromAssetClasses(DragState& drag, const QStringList& classNames);

    VTLModelObjectPtr elementAt(const QPointF& webViewPoint) const;
    std::shared_ptr<VTLPage> shownPage() const;
    Qt::DropAction dragCallback(QDropEvent* info);
    void resetDropFields();
    bool handleDroppedItem(const VTLModelObjectPtr& item, const QPointF& webViewPoint);
    bool internalHandleDroppedItem(const VTLModelObjectPtr& item, const QPointF& webViewPoint);
    bool handleDroppedFileURLs(const std::shared_ptr<VTLPageEditorDropImportService>& service, const QList<QUrl>& urls,
                               const QPointF& webViewPoint);
    bool handleDroppedString(const QString& text, const QPointF& webViewPoint);
    bool addContentElementForAsset(const VTLModelObjectPtr& asset, const QPointF& webViewPoint);
    bool addSubarticleBox(const VTLModelObjectPtr& article, const QPointF& webViewPoint);
    // Needs nothing of the editor: an import that ends after the editor has gone still places its boxes.
    static void placeImportedAssetsOnPage(const std::shared_ptr<VTLPage>& page, const QList<VTLModelObjectPtr>& assets,
                                          const QPointF& pagePoint);
    bool shouldConvertImageBoxToSlideShow(const QPointF& webViewPoint);
    VTLModelObjectPtr convertImageToSlideShow(const VTLModelObjectPtr& imageBox);
    void activateWebViewWindow() const;

    VTLPageEditorController& m_controller;
    // Per drop: the menu was shown, an item became a new element, the menu's answer, a choice made.
    bool m_contextMenuShown = false;
    bool m_addedContentElement = false;
    bool m_replaceImageBoxBySlideShow = false;
    bool m_clicked = true;
    int m_pendingFileImports = 0;
    std::unique_ptr<DragState> m_drag;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
