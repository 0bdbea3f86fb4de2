// Drops onto the page: drags sent to the host view's top widget (the overlay above the web view)
// as a user's drag arrives there, the decisions and highlight texts they give, what a drop makes
// of assets, text, tags and files, and the drop highlight overlay itself.
#include "VTLPageEditorLayoutSupport.h"

#include "content/VTLArticle.h"
#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentImageTestSupport.h"
#include "content/VTLContentServices.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLDocumentStorageUI.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "pageeditor/VTLPageEditorDrop.h"
#include "pageeditor/VTLPageEditorDropHighlightLayer.h"
#include "platform/VTLPasteboard.h"
#include "platform/VTLUndoManager.h"
#include "ui/VTLDropTargetLayer.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QWebFrame>
#include <QWebPage>

using namespace VTLPageEditorTest;

namespace {

// An image of the library: the class name the boxes accept ("VTLImageAsset", shared with the
// other tests of this program, since a class name can be registered once), with its working size.
using DropImageAsset = VTLContentTest::PictureAsset;

// A tag as the tags window drags it.
class DropTag : public VTLModelObject
{
public:
    // The function-local static builds the class declaration on the first call and hands out that
    // same object afterwards, so the name "VTLDropTestTag" is declared once however many tags are
    // made. The factory inside it creates instances through the default constructor.
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLDropTestTag"), &VTLModelObject::staticClass(), [] { return std::make_shared<DropTag>(); }, {}, {}});
        return cls;
    }
    explicit DropTag(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
};

// The inspector: records the tag it is told to give the selected element.
class DropInspector : public VTLModelObject, public VTLPageEditorInspectorManager
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // The asset tag key has to be declared here because the tag test reads the value back from
        // this object under that key. The caption key starts as false, while the tag key has no
        // default.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLDropTestInspector"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<DropInspector>(); },
            {VTLKey(QStringLiteral("imageCaptionsVisible"), VTLValueType::Bool).defaultValue(false),
             VTLKey(kVTLContentElementAssetTagIdentifierKey, VTLValueType::String)},
            {},
        });
        return cls;
    }
    explicit DropInspector(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    // Both binding calls do nothing: the tests read what was written to the inspector's own keys
    // and need no link between it and the selected box.
    void bindModelToInspector(const VTLModelObjectPtr&) override {}
    void unbindModelFromCurrentDocument(const VTLModelObjectPtr&) override {}
};

// One library for every project of a test.
class DropLibrary : public VTLContentAssetLibrary, public VTLChangeActionAssetCollection
{
public:
    // The working and the original size get the same value, so a test can work out the expected
    // box from this one size. The image is stored under its own identifier, which is how a dropped
    // reference to it is found again through assetForIdentifier.
    std::shared_ptr<DropImageAsset> addImage(const VTLModelDocumentContextPtr& document, const QSizeF& size)
    {
        auto image = VTLModelObject::create<DropImageAsset>();
        image->workingSize = size;
        image->originalSize = size;
        image->setDocument(document);
        assets.insert(image->identifier(), image);
        return image;
    }
    VTLModelObjectPtr assetForIdentifier(const QString& identifier) const override { return assets.value(identifier); }
    // Identifiers that are not in the library are left out of the result, so the hash can be
    // smaller than the list asked for. The flag is ignored.
    QHash<QString, VTLModelObjectPtr> assetsForIdentifiers(const QStringList& identifiers, bool) const override
    {
        QHash<QString, VTLModelObjectPtr> found;
        for (const QString& identifier : identifiers)
            if (assets.contains(identifier))
                found.insert(identifier, assets.value(identifier));
        return found;
    }
    bool isDefaultAssetIdentifier(const QString&) const override { return false; }
    VTLModelObjectPtr defaultAssetForClass(const QString&) override { return nullptr; }
    // An asset is filed under its identifier, so adding one with an identifier already in use
    // replaces the earlier entry. Both importAsset overloads end here too, which means that
    // importing hands back the very object passed in and makes no copy.
    VTLModelObjectPtr addAsset(const VTLModelObjectPtr& asset) override
    {
        assets.insert(asset->identifier(), asset);
        return asset;
    }
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset, VTLContentAssetLibrary*) override { return addAsset(asset); }
    void registerAssignmentPath(const VTLModelObjectPath&, const QString&) override {}
    int numImportingAssets() const override { return 0; }
    // Reports at once with neither assets nor errors. The file drops of these tests get their
    // images from FakeImportService::complete instead, which adds them to this library.
    void importFilesAsNewAssets(const QList<QUrl>&, ImportFinishBlock finished) override { finished({}, {}); }
    void suspendAutomaticUnreferencedAssetDeletion() override {}
    void resumeAutomaticUnreferencedAssetDeletion() override {}
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override { return addAsset(asset); }

    QHash<QString, VTLModelObjectPtr> assets;
};

// The asset library's importing as the page editor sees it: files ending in ".png" import; the
// test finishes the import when it likes, as the library does on the main thread with the
// drop's change stream locked as the current one.
class FakeImportService : public VTLPageEditorDropImportService
{
public:
    bool canImportFromPasteboard(const QMimeData* data) const override { return data->hasUrls(); }
    // Both conditions count: the drag must carry URLs and the asking box must accept images. The
    // URLs' endings are not looked at here, so during the drag a file that later fails to import
    // is answered like one that succeeds.
    bool canProvideAssetFromAssetClasses(const QStringList& classNames, const QMimeData* data) const override
    {
        return data->hasUrls() && classNames.contains(QStringLiteral("VTLImageAsset"));
    }
    QList<QUrl> importableFileURLsFromPasteboard(const QMimeData* data) override
    {
        // Set so that a test can tell which service was asked for the files. A new service is made
        // for each look-up, and the one that imports must be the one that read the files.
        readFiles = true;
        return data->urls();
    }
    // Starts nothing by itself: the files, the stream and the finish block are kept until the test
    // calls complete(). The return value counts the files that will import, so five ".png" files
    // and one ".tif" give 5, although all six are kept in started.
    int importFiles(const QList<QUrl>& files, const std::shared_ptr<VTLChangeStream>& undoStream, FinishBlock finished) override
    {
        started = files;
        stream = undoStream;
        finish = std::move(finished);
        return int(std::count_if(files.begin(), files.end(), [](const QUrl& url) { return url.path().endsWith(".png"); }));
    }
    void cleanUpPromisedURLs() override { ++cleanUps; }

    // Reports the import: the ".png" files as images of the size, an error for every other file.
    void complete(DropLibrary& library, const VTLModelDocumentContextPtr& document, const QSizeF& size)
    {
        QList<VTLModelObjectPtr> assets;
        QList<VTLError> errors;
        // The lock spans both the adding of the images and the finish block, so changes made in
        // either are recorded while the drop's stream is the current one. It must be released
        // again after the block, or later edits of the test would run with that stream still
        // current.
        VTLChangeStream::lockCurrentChangeStream(stream.lock());
        for (const QUrl& url : std::as_const(started)) {
            if (url.path().endsWith(".png"))
                assets << library.addImage(document, size);
            else
                errors << VTLError(QStringLiteral("VTLTestImport"), 1, {{QStringLiteral("file"), url.toString()}});
        }
        // The block is moved out before it runs, so it is called at most once, even if complete()
        // were entered again. Images and errors go over in one call, with the images in the order
        // of the files.
        if (finish)
            std::exchange(finish, {})(assets, errors);
        VTLChangeStream::unlockCurrentChangeStream();
    }

    QList<QUrl> started;
    // Held weakly, so this object does not keep the drop's change stream alive. If its owners have
    // let it go by the time complete() runs, lock() yields null.
    std::weak_ptr<VTLChangeStream> stream;
    FinishBlock finish;
    bool readFiles = false;  // it wrote what the drop offered to files (dropped image data)
    int cleanUps = 0;
};

// Error panels, recorded.
class RecordingStorageUI : public VTLDocumentStorageUI
{
public:
    void showProgress(VTLDocument&, QObject*, std::function<void()>) override {}
    void configureProgress(VTLDocument&, const VTLDocumentStorageProgressConfiguration&) override {}
    void hideProgress(VTLDocument&) override {}
    bool isShowingProgress(const VTLDocument&) const override { return false; }
    // Adds one list per panel, so the outer size of shown tells how many panels appeared and each
    // inner size how many errors one panel held. The completion callback is not called.
    bool showErrorPanel(VTLDocument&, QObject*, const QList<VTLError>& errors, const QString&, const QString&,
                        std::function<void()>) override
    {
        shown << errors;
        return true;
    }
    bool presentError(QObject*, const VTLError& error) override
    {
        shown << QList<VTLError>{error};
        return true;
    }
    QList<QList<VTLError>> shown;
};

// Looks up the expected text in the string table at run time, so the comparisons hold whichever
// language the table is loaded in.
QString editingText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("EditingLocalizable"));
}

// The fixture puts recorders in place of the services a drop reaches for: one library behind both
// asset look-ups, the inspector, the file import, the error panels and the menu. A test sets
// menuChoice before a drop, or before an import completes, and afterwards reads menus, services,
// storageUI and the inspector's values.
class PageEditorDrops : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        // The class declarations are function-local statics that come into being on the first
        // call, so these calls have all three in place before a test body runs.
        DropImageAsset::staticClass();
        DropTag::staticClass();
        DropInspector::staticClass();
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
        VTLChangeActionServices actions;
        // Hands out the same library as the content services above. An asset that a change action
        // adds is thus found by the boxes that look it up by identifier, and the other way round.
        actions.assetCollection = [this](const VTLModelDocumentContextPtr&) -> VTLChangeActionAssetCollection* { return &library; };
        VTLChangeActionSetServices(actions);
        VTLPageEditorSetInspectorManagerLookup([this](const std::shared_ptr<VTLDocument>&) -> std::shared_ptr<VTLKeyValueObject> {
            return inspector;
        });
        // A new service per look-up, as the application makes one per importing manager.
        VTLPageEditorSetDropImportServiceLookup([this](const std::shared_ptr<VTLDocument>&) {
            // Every look-up is recorded, including those that do not lead to an import. That is
            // why tests go through importing() to find the service that received files, and do not
            // take the first or last entry.
            services << std::make_shared<FakeImportService>();
            return services.last();
        });
        // The storage UI in place before is kept, because it belongs to the process and not to
        // this fixture. TearDown puts it back.
        previousStorageUI = VTLDocumentStorageUIInstance();
        VTLDocumentSetStorageUI(storageUI);
        // Stands in for the pop-up so that a drop does not wait for a user. It records the titles
        // of each menu and answers with the action at index menuChoice. An index outside the menu,
        // such as the initial -1, gives null, which is how a dismissed menu looks to the drop.
        VTLPageEditorDrops::setMenuPresenter([this](QMenu& menu, const QPoint&) -> QAction* {
            QStringList titles;
            for (QAction* action : menu.actions())
                titles << action->text();
            menus << titles;
            return menuChoice >= 0 && menuChoice < menu.actions().size() ? menu.actions().at(menuChoice) : nullptr;
        });
    }
    void TearDown() override
    {
        // The installed functions capture this fixture, so they must not outlive it. The asset
        // services are cleared only after the base fixture has torn down, so the library can still
        // be looked up while the editors and their projects go away.
        VTLPageEditorDrops::setMenuPresenter(nullptr);
        VTLDocumentSetStorageUI(previousStorageUI);
        VTLPageEditorSetDropImportServiceLookup(nullptr);
        PageEditorFixture::TearDown();
        VTLChangeActionSetServices({});
        VTLContentSetServices({});
    }

    // A new project's page without its default boxes.
    Editor& emptyEditor()
    {
        Editor& editor = newEditor();
        editor.place({});
        return editor;
    }

    // The box gets its frame before it joins the page and its asset after it. Undo registration is
    // off for the whole set-up, so the box does not show up as an undo step of the test, and the
    // two global calls must stay paired.
    template <class Box>
    std::shared_ptr<Box> addBox(Editor& editor, const QRectF& frame, const VTLModelObjectPtr& asset = nullptr)
    {
        auto box = VTLModelObject::create<Box>();
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        editor.manager->appendChild(box);
        if (asset)
            box->assignAsset(asset);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }

    // What a drag carries, as the views that start drags write it.
    static std::unique_ptr<QMimeData> modelDrag(const QList<VTLModelObjectPtr>& items, const QString& type)
    {
        // The items take the path of a real drag: they are written to a pasteboard of their own
        // under the given type, and the MIME data is made from that. The data must be taken before
        // the pasteboard is released, and the caller then owns it.
        const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        VTLModelObjectsPBoardManager().writeModelItems(items, pasteboard.get(), type);
        std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
        pasteboard->releaseGlobally();
        return data;
    }
    static std::unique_ptr<QMimeData> assetDrag(const QList<VTLModelObjectPtr>& assets)
    {
        return modelDrag(assets, kVTLPasteboardAssetsPBoardType);
    }
    static std::unique_ptr<QMimeData> textDrag(const QString& text)
    {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        return data;
    }
    static std::unique_ptr<QMimeData> fileDrag(const QStringList& names)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(QStringLiteral("/tmp/") + name);
        // No files are created at these paths. The fake import service judges a file by the ending
        // of its path alone.
        data->setUrls(urls);
        return data;
    }

    // ---- A drag as it reaches the window: the widget under the pointer gets it.
    struct DragAnswer
    {
        Qt::DropAction action = Qt::IgnoreAction;
        bool accepted = false;
    };
    static QWidget* topWidget(Editor& editor, const QPoint& point)
    {
        // Asks the window which widget lies under the point instead of taking the overlay
        // directly, so the expectation fails if another widget comes to lie above it and would
        // catch the user's drags.
        QWidget* top = editor.window.childAt(point);
        EXPECT_EQ(top, static_cast<QWidget*>(editor.overlay())) << "the overlay lies above the web view";
        return top;
    }
    // Sends an enter and then one move at the same point, with the point converted from window to
    // widget coordinates. The result is the answer to the move. A refused move counts as
    // IgnoreAction, whatever action the event still carries.
    static DragAnswer dragOver(Editor& editor, QMimeData& data, const QPoint& point)
    {
        QWidget* top = topWidget(editor, point);
        const QPoint local = top->mapFrom(&editor.window, point);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(local, offered, &data, Qt::LeftButton, {});
        QApplication::sendEvent(top, &enter);
        QDragMoveEvent move(local, offered, &data, Qt::LeftButton, {});
        // The move starts out with the enter's answer, as it does in a running drag, so a handler
        // that leaves the event alone keeps the earlier decision.
        move.setDropAction(enter.dropAction());
        move.setAccepted(enter.isAccepted());
        QApplication::sendEvent(top, &move);
        return {move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, move.isAccepted()};
    }
    // Runs a complete drag first, so the handlers see enter, move and drop in that order. The drop
    // event is sent even when the drag was refused. A false result therefore speaks for the drop
    // handling itself and not just for the answer given while hovering.
    static bool drop(Editor& editor, QMimeData& data, const QPoint& point)
    {
        const DragAnswer answer = dragOver(editor, data, point);
        QWidget* top = topWidget(editor, point);
        QDropEvent dropped(top->mapFrom(&editor.window, point), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                           Qt::LeftButton, {});
        // The drop carries the action that the last move settled on, which is IgnoreAction after a
        // refusal.
        dropped.setDropAction(answer.action);
        QApplication::sendEvent(top, &dropped);
        return dropped.isAccepted();
    }
    static void leave(Editor& editor)
    {
        QDragLeaveEvent left;
        QApplication::sendEvent(editor.overlay(), &left);
    }
    // Finds the layer by its class name among the overlay's page layers. The layer itself can stay
    // in place without a highlight. Whether one is showing is told by its dropLayer().
    static std::shared_ptr<VTLEditingDragAndDropHighlightLayer> highlight(Editor& editor)
    {
        return std::dynamic_pointer_cast<VTLEditingDragAndDropHighlightLayer>(
            editor.overlay()->pageOverlayLayerForClass(QStringLiteral("VTLEditingDragAndDropHighlightLayer")));
    }
    // Gives an empty string when there is no highlight, which is what the cases without a text
    // compare against.
    static QString highlightText(Editor& editor)
    {
        const auto layer = highlight(editor);
        return layer && layer->dropLayer() ? layer->dropLayer()->text() : QString();
    }
    static QSizeF highlightSize(Editor& editor)
    {
        // Without a highlight this is a default QSizeF, whose sides are -1, and not a size of
        // zero. A case that expects no highlight therefore writes {} for its size.
        const auto layer = highlight(editor);
        return layer && layer->dropLayer() ? layer->dropLayer()->frame().size() : QSizeF();
    }
    // The page's boxes without the captions of image boxes and the indicators of slideshows.
    QList<VTLContentBox::Ptr> boxesOf(Editor& editor) const
    {
        QList<VTLContentBox::Ptr> boxes;
        // Keeps the order of the page's children, which lets tests take last() as the newest box.
        // The left-out boxes would spoil the counts, since one dropped image can bring a caption
        // along with its box.
        for (const VTLModelObjectPtr& child : editor.manager->children())
            if (auto box = std::dynamic_pointer_cast<VTLContentBox>(child); box && !box->isSecondaryBox() && !box->isPassiveBox())
                boxes << box;
        return boxes;
    }
    // Text being edited in place: an editable element ("edited", 600, 600, 200 x 100) with the caret in it.
    static void editTextInPlace(QWebFrame* frame)
    {
        // The element covers x from 600 to 800 and y from 600 to 700, so the point (700, 620) used
        // by the tests lies inside it. It is focused right away, since the text engine needs an
        // editable place for what is dropped.
        frame->evaluateJavaScript(QStringLiteral(
            "var e = document.createElement('div'); e.id = 'edited'; e.contentEditable = 'true';"
            "e.style.cssText = 'position:absolute;left:600px;top:600px;width:200px;height:100px;font-size:20px';"
            "e.textContent = 'abc'; document.body.appendChild(e); e.focus();"));
    }
    static void clearUndo(Editor& editor)
    {
        // The iteration is ended before the stack is emptied, so that whatever this adds to the
        // stack is cleared as well. In the reverse order a leftover of the set-up could count as a
        // step of the test.
        endEventLoopIteration();
        editor.project->undoManager()->removeAllActions();
    }

    DropLibrary library;
    std::shared_ptr<DropInspector> inspector = VTLModelObject::create<DropInspector>();
    QList<std::shared_ptr<FakeImportService>> services;
    // The service that was asked to import.
    std::shared_ptr<FakeImportService> importing() const
    {
        // Returns the first service that was handed files, or null when no import began. Tests
        // assert on it before they complete the import.
        for (const auto& service : services)
            if (!service->started.isEmpty())
                return service;
        return nullptr;
    }
    std::shared_ptr<RecordingStorageUI> storageUI = std::make_shared<RecordingStorageUI>();
    std::shared_ptr<VTLDocumentStorageUI> previousStorageUI;
    QList<QStringList> menus;
    // Index of the menu item the presenter picks. It keeps its value from one drop to the next
    // until a test changes it.
    int menuChoice = -1;
};

// The same drops in each of the window's layouts.
class PageEditorDropLayouts : public PageEditorDrops, public ::testing::WithParamInterface<PaneLayout>
{
};

} // namespace

TEST_P(PageEditorDropLayouts, ADropLandsOnThePagePointUnderThePointer)
{
    Editor& editor = emptyEditor();
    // The pane is arranged before it is shown, and the drop point goes through atPage, so the same
    // page point (400, 300) is hit in each layout. Only the way from window to page coordinates
    // differs between the runs.
    Pane pane = arrangePane(editor, GetParam());
    ASSERT_TRUE(showInPane(editor, pane, GetParam()));
    const auto image = library.addImage(editor.project, {1024, 1024});
    EXPECT_TRUE(drop(editor, *assetDrag({image}), atPage(editor, QPointF(400, 300))));
    ASSERT_EQ(boxesOf(editor).size(), 1);
    // The 1024 x 1024 image is scaled by 0.375 to fit the largest box of 512 x 384, giving 384 x
    // 384. Centred on (400, 300), its corner is at 400 - 192 = 208 and 300 - 192 = 108.
    EXPECT_EQ(boxesOf(editor).last()->frame(), QRectF(208, 108, 384, 384));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageEditorDropLayouts,
                         ::testing::Values(PaneLayout::Flush, PaneLayout::Centred, PaneLayout::Scrolled, PaneLayout::Resized),
                         paneLayoutName);

TEST_F(PageEditorDrops, DragsOverThePageAreDecidedAndHighlightedByTheController)
{
    Editor& editor = emptyEditor();
    const auto shown = library.addImage(editor.project, {800, 600});
    const auto other = library.addImage(editor.project, {800, 600});
    // The five boxes do not overlap, so each point in the table below hits one of them at most.
    // For example (100, 100) lies in the empty image box, (570, 70) in the 60 x 60 box that shows
    // an image, and (800, 600) outside them all.
    const auto emptyImage = addBox<VTLContentImageBox>(editor, {50, 50, 200, 150});
    const auto slideShow = addBox<VTLContentSlideShowBox>(editor, {300, 50, 200, 150});
    const auto showing = addBox<VTLContentImageBox>(editor, {550, 50, 60, 60}, shown);
    const auto widget = addBox<VTLContentWidgetBox>(editor, {50, 400, 200, 150});
    const auto plain = addBox<VTLContentBox>(editor, {300, 400, 200, 150});
    ASSERT_TRUE(editor.show());
    const auto article = std::dynamic_pointer_cast<VTLArticle>(editor.page->parentObject());
    ASSERT_TRUE(article) << "the page lies in an article";
    // An article dragged onto its own page has no box to mark, so its refusal is drawn across the
    // whole web view.
    const QSizeF wholeView = editor.controller->webView()->size();

    struct Case
    {
        const char* name;
        // A function and not the data itself: QMimeData cannot be copied, and each case gets a
        // fresh object, as each drag of a user would.
        std::function<std::unique_ptr<QMimeData>()> data;
        QPoint at;
        Qt::DropAction action;
        const char* text;  // nullptr: no highlight
        QSizeF highlighted;
    };
    const std::vector<Case> cases{
        {"image over an empty image box", [&] { return assetDrag({other}); }, {100, 100}, Qt::LinkAction, "DropTargetAssignText", {200, 150}},
        {"image over a slideshow", [&] { return assetDrag({other}); }, {350, 100}, Qt::LinkAction, "DropTargetAddItem", {200, 150}},
        {"image over the box showing it", [&] { return assetDrag({shown}); }, {570, 70}, Qt::IgnoreAction,
         "CantDropTargetAlreadyAssigned", {60, 60}},
        {"image over empty space", [&] { return assetDrag({other}); }, {800, 600}, Qt::CopyAction, nullptr, {}},
        {"the page's own article", [&] { return modelDrag({article}, kVTLPasteboardMagazineItemsPBoardType); }, {800, 600},
         Qt::IgnoreAction, "CantDropTargetNotDescendant", wholeView},
        {"text over a widget box", [&] { return textDrag("https://example.com/v"); }, {100, 450}, Qt::LinkAction, "DropTargetAssignText",
         {200, 150}},
        {"text over another box", [&] { return textDrag("https://example.com/v"); }, {350, 450}, Qt::IgnoreAction, nullptr, {}},
        {"a file over an image box", [&] { return fileDrag({"a.png"}); }, {100, 100}, Qt::CopyAction, "DropTargetImportText", {200, 150}},
        {"a tag over a box", [&] { return modelDrag({VTLModelObject::create<DropTag>()}, kVTLPasteboardAssetTagPBoardType); },
         {350, 450}, Qt::LinkAction, "DropTargetSetTagText", {200, 150}},
        {"two images, the second already shown", [&] { return assetDrag({other, shown}); }, {570, 70}, Qt::LinkAction,
         "DropTargetAssignText", {60, 60}},
    };
    // The size of the highlight shows which box was marked: 200 x 150 for the large boxes, 60 x 60
    // for the small one. Text over the plain box is refused without a highlight, whereas an image
    // already shown is refused with one that says why.
    for (const Case& c : cases) {
        const auto data = c.data();
        const DragAnswer answer = dragOver(editor, *data, c.at);
        EXPECT_EQ(answer.action, c.action) << c.name;
        EXPECT_EQ(highlightText(editor), c.text ? editingText(c.text) : QString()) << c.name;
        EXPECT_EQ(highlightSize(editor), c.highlighted) << c.name;
        // Each case ends with a leave, so that no highlight carries over and passes for the next
        // case's. The layer is still found afterwards and only its drop layer is gone.
        leave(editor);
        EXPECT_FALSE(highlight(editor)->dropLayer()) << c.name << ": leaving removes the highlight";
    }

    // Refused drops change nothing: an image already shown, and two images of which one is.
    const int boxCount = boxesOf(editor).size();
    // The pair of images was answered with LinkAction while hovering in the table above, so its
    // refusal is visible only in the answer to the drop. The box must keep its one image in both
    // rounds.
    for (const auto& items : {QList<VTLModelObjectPtr>{shown}, QList<VTLModelObjectPtr>{other, shown}}) {
        const auto data = assetDrag(items);
        EXPECT_FALSE(drop(editor, *data, {570, 70}));
        EXPECT_EQ(showing->assignedAssetIdentifiers(), QStringList{shown->identifier()});
        EXPECT_FALSE(highlight(editor)->dropLayer()) << "the end of a drag removes the highlight";
    }
    EXPECT_EQ(boxesOf(editor).size(), boxCount);
    (void)emptyImage, (void)slideShow, (void)widget, (void)plain;
}

TEST_F(PageEditorDrops, DroppedImagesBecomeBoxesCentredOnTheDropPointAndKeptOnThePage)
{
    Editor& editor = emptyEditor();
    ASSERT_TRUE(editor.show());
    const QSizeF page = editor.controller->webView()->size();
    // Images are fitted into 512 x 384, and small ones are enlarged. A 256 x 128 image doubles to
    // 512 x 256, so on (400, 300) its corner is at (144, 172). Near the lower right corner the box
    // is pushed back until its edges meet the page's. The box for the image without a size would
    // start at (-246, -182) and is moved to (0, 0).
    const struct
    {
        QSizeF image;
        QPoint at;
        QRectF frame;
    } cases[] = {
        {{1024, 1024}, {400, 300}, {208, 108, 384, 384}},
        {{256, 128}, {400, 300}, {144, 172, 512, 256}},
        {{256, 128}, {int(page.width()) - 3, int(page.height()) - 3}, {page.width() - 512, page.height() - 256, 512, 256}},
        {{0, 0}, {10, 10}, {0, 0, 512, 384}},  // no size known: the largest box
    };
    for (const auto& c : cases) {
        // The page is emptied for each case. A box left from the previous one could make the new
        // box step aside and change the expected frame.
        editor.place({});
        const auto image = library.addImage(editor.project, c.image);
        const auto data = assetDrag({image});
        EXPECT_TRUE(drop(editor, *data, c.at)) << c.image.width();
        const VTLContentBox::Ptr made = boxesOf(editor).last();
        EXPECT_TRUE(std::dynamic_pointer_cast<VTLContentImageBox>(made));
        EXPECT_EQ(made->frame(), c.frame) << c.image.width() << "x" << c.image.height();
        EXPECT_EQ(made->assignedAssetIdentifiers(), QStringList{image->identifier()});
        // The new box is also the whole selection after the drop.
        EXPECT_EQ(editor.selected(), QSet<QString>{made->identifier()});
    }
    // A box already where a drop would put the new one: the new one steps off it.
    editor.place({{QRectF(208, 108, 384, 384)}});
    // Without the box in the way the frame would start at (208, 108). As that place is taken, it
    // moves by 10 in each direction to (218, 118) and keeps its size.
    EXPECT_EQ(editor.controller->drops()->contentBoxFrameCenteredAtViewPoint(QPointF(400, 300), QSizeF(384, 384)),
              QRectF(218, 118, 384, 384));
}

TEST_F(PageEditorDrops, AnImageOntoAnImageBoxAsksToReplaceItOrMakeASlideshowInOneUndoStep)
{
    Editor& editor = emptyEditor();
    const auto first = library.addImage(editor.project, {800, 600});
    const auto second = library.addImage(editor.project, {800, 600});
    const auto box = addBox<VTLContentImageBox>(editor, {100, 100, 300, 200}, first);
    // The caption is switched on without undo as well, since the test later expects the conversion
    // to be the only step on the stack.
    VTLChangeStream::disableUndoRegistrationGlobally();
    box->applyCaptionVisibility(true);
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    clearUndo(editor);
    ASSERT_TRUE(box->captionBox());
    ASSERT_FALSE(box->captionBox()->frame().isNull());
    // Copied now, because the box leaves the page during the conversion and the slideshow's
    // caption is measured against this frame.
    const QRectF captionFrame = box->captionBox()->frame();

    // Dismissed: nothing is assigned, and the drop says so.
    menuChoice = -1;
    auto data = assetDrag({second});
    // The presenter answers null here, so the menu was shown and recorded but the drop reports
    // failure and the box keeps its first image.
    EXPECT_FALSE(drop(editor, *data, {200, 200}));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.last(), QStringList({editingText("CreateReplaceImageContextMenu"), editingText("CreateAddImageContextMenu")}));
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{first->identifier()});

    // A slideshow with both images in place of the box, undone as one step.
    menuChoice = 1;
    // Index 1 is the second title checked above, the one for adding the image. The data is built
    // anew, since each drop is a drag of its own.
    data = assetDrag({second});
    EXPECT_TRUE(drop(editor, *data, {200, 200}));
    QList<VTLContentBox::Ptr> boxes = boxesOf(editor);
    ASSERT_FALSE(boxes.contains(box));
    std::shared_ptr<VTLContentSlideShowBox> slides;
    for (const auto& candidate : boxes)
        if (auto s = std::dynamic_pointer_cast<VTLContentSlideShowBox>(candidate))
            slides = s;
    ASSERT_TRUE(slides);
    EXPECT_EQ(slides->frame(), QRectF(100, 100, 300, 200));
    ASSERT_TRUE(slides->captionBox());
    // The slideshow takes over the frame of the box exactly, while its caption sits 9 lower than
    // the image's caption did.
    EXPECT_EQ(slides->captionBox()->frame(), captionFrame.translated(0, 9));
    // The order matters: the image already in the box comes first and the dropped one follows it.
    EXPECT_EQ(slides->assignedAssetIdentifiers(), QStringList({first->identifier(), second->identifier()}));
    // Ends the iteration so that the changes of the drop are closed into a step before the undo
    // manager is asked about it.
    endEventLoopIteration();
    VTLUndoManager* undo = editor.project->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), VTLLocalizedString(QStringLiteral("undoConvertToSlideshow"), QStringLiteral("UndoLocalizable")));
    undo->undo();
    boxes = boxesOf(editor);
    EXPECT_FALSE(boxes.contains(slides));
    ASSERT_EQ(boxes.size(), 1);
    // Compared by identifier, so the test asks for the same box on the page and not for the same
    // object in memory.
    EXPECT_EQ(boxes.first()->identifier(), box->identifier());
    // The stack was emptied before the drops, so nothing may be left after a single undo. A
    // conversion recorded in several steps, or a trace of the dismissed drop, would show here.
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(PageEditorDrops, ThreeImagesOnEmptySpaceAskOnceWithTheSlideshowMenu)
{
    Editor& editor = emptyEditor();
    QList<VTLModelObjectPtr> images;
    for (int i = 0; i < 3; ++i)
        images << library.addImage(editor.project, {800, 600});
    ASSERT_TRUE(editor.show());
    menuChoice = 1;
    const auto data = assetDrag(images);
    EXPECT_TRUE(drop(editor, *data, {400, 300}));
    // Three images give one question and not one each. The first item stands for single images,
    // the second, chosen here, for one slideshow that takes all three.
    ASSERT_EQ(menus.size(), 1) << "the menu shows once per drop";
    EXPECT_EQ(menus.first(), QStringList({editingText("CreateSingleImageContextMenu"), editingText("CreateSlideShowContextMenu")}));
    const QList<VTLContentBox::Ptr> boxes = boxesOf(editor);
    ASSERT_EQ(boxes.size(), 1);
    const auto slides = std::dynamic_pointer_cast<VTLContentSlideShowBox>(boxes.first());
    ASSERT_TRUE(slides);
    EXPECT_EQ(slides->assignedAssetIdentifiers().size(), 3);
}

TEST_F(PageEditorDrops, TextBecomesTheVideoOfAWidgetBoxAndTagsGoToTheBoxUnderThePointer)
{
    Editor& editor = emptyEditor();
    const auto widget = addBox<VTLContentWidgetBox>(editor, {50, 50, 300, 200});
    // Far from the widget, which may take the shape of the video it shows.
    const auto plain = addBox<VTLContentBox>(editor, {700, 400, 200, 200});
    ASSERT_TRUE(editor.show());

    auto data = textDrag(QStringLiteral("https://vimeo.com/123"));
    // The point (800, 500) lies in the plain box, which covers 700 to 900 by 400 to 600. The same
    // data is then accepted over the widget box, so the refusal depends on the target and not on
    // the text.
    EXPECT_FALSE(drop(editor, *data, {800, 500})) << "text elsewhere is refused";
    EXPECT_TRUE(drop(editor, *data, {100, 100}));
    EXPECT_EQ(widget->value(kVTLInspectorWidgetDetectVideoURLKey).toString(), QStringLiteral("https://vimeo.com/123"));
    // A text of 100000 characters goes to the same box that just took an address. It must be
    // refused and must leave the earlier address in place.
    data = textDrag(QString(100000, QLatin1Char('x')));
    EXPECT_FALSE(drop(editor, *data, {100, 100})) << "a huge text is no address";
    EXPECT_EQ(widget->value(kVTLInspectorWidgetDetectVideoURLKey).toString(), QStringLiteral("https://vimeo.com/123"));

    const auto tag = VTLModelObject::create<DropTag>();
    // Two tags are dragged but a box takes one, and the check below shows that it is the first.
    data = modelDrag({tag, VTLModelObject::create<DropTag>()}, kVTLPasteboardAssetTagPBoardType);
    EXPECT_TRUE(drop(editor, *data, {800, 500}));
    // The box under the pointer becomes the selection, and the tag reaches it through the
    // inspector, which works on what is selected. The identifier is therefore looked for in the
    // inspector and not in the box.
    EXPECT_EQ(editor.selected(), QSet<QString>{plain->identifier()});
    EXPECT_EQ(inspector->value(kVTLContentElementAssetTagIdentifierKey).toString(), tag->identifier());
}

TEST_F(PageEditorDrops, FilesImportIntoOneUndoStepOfTheirOwnAndFailuresAreReported)
{
    Editor& editor = emptyEditor();
    const auto other = addBox<VTLContentBox>(editor, {800, 600, 50, 50});
    ASSERT_TRUE(editor.show());
    clearUndo(editor);

    const auto data = fileDrag({"1.png", "2.png", "3.png", "4.png", "5.png", "broken.tif"});
    EXPECT_TRUE(drop(editor, *data, {400, 300}));
    const auto importer = importing();
    ASSERT_TRUE(importer);
    // All six files are handed over, the broken one included. It is sorted out by the import,
    // which later reports it as an error.
    EXPECT_EQ(importer->started.size(), 6);
    EXPECT_TRUE(importer->readFiles) << "the files come from the service that imports them";
    // The count goes by drop and not by file: six files in one drop are one pending import.
    EXPECT_EQ(editor.controller->drops()->pendingFileImports(), 1);
    EXPECT_EQ(boxesOf(editor).size(), 1) << "nothing is placed before the import reports";

    // An edit while the import runs keeps its own step.
    editor.controller->deselectAllDomElements();
    editor.controller->highlightDomElementWithIdentifier(other->identifier(), editor.controller->currentSelectionState());
    QTest::keyClick(editor.overlay(), Qt::Key_Left);
    endEventLoopIteration();
    EXPECT_EQ(other->frame().topLeft(), QPointF(799, 600));

    // Set only now because the menu appears when the images arrive and not at the drop. The second
    // image meets the box made for the first, and index 1 turns that box into a slideshow.
    menuChoice = 1;
    importer->complete(library, editor.project, {1024, 768});
    endEventLoopIteration();
    EXPECT_EQ(editor.controller->drops()->pendingFileImports(), 0);
    // The promised files are cleaned up once for the whole import, after it has reported.
    EXPECT_EQ(importer->cleanUps, 1);
    QList<VTLContentBox::Ptr> boxes = boxesOf(editor);
    ASSERT_EQ(boxes.size(), 2);
    const auto slides = std::dynamic_pointer_cast<VTLContentSlideShowBox>(boxes.last());
    ASSERT_TRUE(slides) << "the second image landed on the first one's box and made it a slideshow";
    EXPECT_EQ(slides->assignedAssetIdentifiers().size(), 5);
    // An image of 1024 x 768 halves to 512 x 384, which puts the corner at 400 - 256 = 144 and 300
    // - 192 = 108. The slideshow inherits the frame of the first image's box.
    EXPECT_EQ(slides->frame(), QRectF(144, 108, 512, 384)) << "centred on the drop point";
    // The failure does not hold back the five good images. One panel appears, holding one error,
    // and that error names the file that failed.
    ASSERT_EQ(storageUI->shown.size(), 1);
    ASSERT_EQ(storageUI->shown.first().size(), 1);
    EXPECT_TRUE(storageUI->shown.first().first().userInfo().value(QStringLiteral("file")).toString().endsWith("broken.tif"));

    VTLUndoManager* undo = editor.project->undoManager();
    // The import is undone first although the drop came before the arrow key, since its step is
    // the later one on the stack. The moved box stays at 799 until the second undo takes it back
    // to 800.
    undo->undo();
    EXPECT_EQ(boxesOf(editor).size(), 1) << "one undo removes everything the import placed";
    EXPECT_EQ(other->frame().topLeft(), QPointF(799, 600)) << "and nothing else";
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(other->frame().topLeft(), QPointF(800, 600));
}

TEST_F(PageEditorDrops, AnImportThatReportsAfterTheEditorClosedStillLandsOnThePageOfTheDrop)
{
    Editor& editor = emptyEditor();
    ASSERT_TRUE(editor.show());
    const auto data = fileDrag({"1.png"});
    EXPECT_TRUE(drop(editor, *data, {400, 300}));
    // The controller is let go between the drop and the report, so the finish block has to manage
    // without it. The service is still held by the fixture's list and keeps the block. The result
    // is read from the page's manager, which does not need the controller.
    editor.controller.reset();
    ASSERT_TRUE(importing());
    importing()->complete(library, editor.project, {1024, 1024});
    const QList<VTLContentBox::Ptr> boxes = boxesOf(editor);
    ASSERT_EQ(boxes.size(), 1);
    // The frame is the one a drop into an open editor gives for this image and point, so the drop
    // point was settled before the controller went away.
    EXPECT_EQ(boxes.first()->frame(), QRectF(208, 108, 384, 384));
}

TEST(PageEditorDropHighlight, BadgeSizeRotationAndRemoval)
{
    const struct
    {
        double width;
        double fontSize;
        QSizeF padding;
    } widths[] = {{70, 10, {3, 3}}, {70.5, 16, {6, 6}}};
    // The limit is a width of 70: up to and including it the small font and padding apply, and
    // just above it, at 70.5, the larger ones. The height is the same in both rows and plays no
    // part in the difference.
    for (const auto& w : widths) {
        EXPECT_EQ(VTLEditingDragAndDropHighlightLayer::fontSizeForRect(QRectF(0, 0, w.width, 20)), w.fontSize) << w.width;
        EXPECT_EQ(VTLEditingDragAndDropHighlightLayer::paddingForRect(QRectF(0, 0, w.width, 20)), w.padding) << w.width;
    }

    VTLEditingDragAndDropHighlightLayer overlay;
    const QPolygonF square({{10, 20}, {10, 120}, {110, 120}, {110, 20}});
    // The points span 10 to 110 by 20 to 120, which becomes the drop layer's frame. The layer's
    // own points are taken relative to that corner, so (10, 20) turns into (0, 0). A width of 100
    // is above the limit of 70, hence the font size of 16.
    overlay.setHighlightVertices(square, 0, QStringLiteral("Place"));
    const auto layer = overlay.dropLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->frame(), QRectF(10, 20, 100, 100));
    EXPECT_EQ(layer->vertices().first(), QPointF(0, 0)) << "points in the drop layer's own coordinates";
    EXPECT_EQ(layer->fontSize(), 16);

    // The same points turn the same layer, without an animation, and keep the text.
    overlay.setHighlightVertices(square, 0.5, QStringLiteral("Other"));
    EXPECT_EQ(overlay.dropLayer(), layer);
    EXPECT_EQ(layer->text(), QStringLiteral("Place"));
    // An angle of 0.5 gives an entry of about -0.479. The minus sign fixes the direction of the
    // turn, so a change of sign in the transform fails here.
    EXPECT_NEAR(layer->affineTransform().m12(), -std::sin(0.5), 1e-9);
    bool handled = false;
    // The null action alone could also mean that the overlay has no opinion. The handled flag set
    // to true makes it a decision that the transform changes at once.
    EXPECT_EQ(overlay.actionForLayer(layer.get(), QStringLiteral("transform"), &handled), VTLNullAction());
    EXPECT_TRUE(handled);

    // Neither two points nor none enclose an area, and both calls remove the highlight. It is put
    // back at the start of each round, so the second polygon also has something to remove. The
    // sublayers must be gone as well, and not just the reference to the drop layer.
    for (const QPolygonF& removing : std::vector<QPolygonF>{QVector<QPointF>{{0, 0}, {5, 5}}, QPolygonF()}) {
        overlay.setHighlightVertices(square);
        ASSERT_TRUE(overlay.dropLayer());
        overlay.setHighlightVertices(removing);
        EXPECT_FALSE(overlay.dropLayer()) << removing.size();
        EXPECT_TRUE(overlay.sublayers().empty());
    }
}

TEST_F(PageEditorDrops, TextTheControllerLeavesGoesToTheEngineIntoEditableText)
{
    Editor& editor = emptyEditor();
    ASSERT_TRUE(editor.show());
    QWebFrame* frame = editor.controller->webView()->page()->mainFrame();
    editTextInPlace(frame);
    const auto data = textDrag(QStringLiteral("XYZ"));
    // No box lies under the point, so the controller does not claim the text and the web engine
    // inserts it. The text is searched with contains, since the place within "abc" where it goes
    // in depends on the caret under the pointer.
    EXPECT_TRUE(drop(editor, *data, {700, 620}));
    EXPECT_TRUE(frame->evaluateJavaScript(QStringLiteral("document.getElementById('edited').textContent")).toString().contains("XYZ"));
    EXPECT_FALSE(highlight(editor)->dropLayer());
}

// A drag's data as a source program offers it: each format handed out on request, the requests
// counted per format.
namespace {
// QMimeData answers data(), text() and html() through retrieveData, so each fetch of contents
// passes the counter there. Asking for formats() or hasFormat() is answered from the table and not
// counted, which separates looking at what is offered from reading it.
class CountingMimeData : public QMimeData
{
public:
    void offer(const QString& format, const QByteArray& bytes) { m_offered.insert(format, bytes); }
    QStringList formats() const override { return m_offered.keys(); }
    bool hasFormat(const QString& format) const override { return m_offered.contains(format); }
    int reads(const QString& format) const { return m_reads.value(format); }

protected:
    QVariant retrieveData(const QString& format, QVariant::Type type) const override
    {
        // The counter goes up before the look-up, so a request for a format that was not offered
        // counts too. The method is const in QMimeData, which is why the counters are mutable.
        ++m_reads[format];
        const QByteArray bytes = m_offered.value(format);
        return type == QVariant::String ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
    }

private:
    QMap<QString, QByteArray> m_offered;
    mutable QHash<QString, int> m_reads;
};
} // namespace

TEST_F(PageEditorDrops, ADragReadsTheFormatsItOffersOnlyAndItsMarkupOnlyWhenDropped)
{
    Editor& editor = emptyEditor();
    const auto image = library.addImage(editor.project, {800, 600});
    addBox<VTLContentImageBox>(editor, {50, 50, 200, 150});
    addBox<VTLContentWidgetBox>(editor, {50, 400, 200, 150});
    ASSERT_TRUE(editor.show());
    QWebFrame* frame = editor.controller->webView()->page()->mainFrame();
    editTextInPlace(frame);
    const QString assetsMime = VTLPasteboard::mimeTypeForType(kVTLPasteboardAssetsPBoardType);
    const auto offered = [&](bool withAsset) {
        auto data = std::make_unique<CountingMimeData>();
        // About 220000 bytes of markup, large enough to make a needless read on each move costly.
        // MARKED stands at the very end, so finding it later shows that the markup arrived to its
        // last part.
        data->offer(QStringLiteral("text/html"), ("<p>" + QByteArray("some words ").repeated(20000) + "<b>MARKED</b></p>"));
        data->offer(QStringLiteral("text/plain"), QByteArray("some words ").repeated(20000));
        if (withAsset)
            data->offer(assetsMime, assetDrag({image})->data(assetsMime));
        return data;
    };
    // Over an image box, a widget box, empty space and the edited text, ending in the text.
    QList<QPoint> path;
    // The points run from (100, 100), inside the image box, in steps of (30, 27) to (670, 613).
    // With the extra one at (700, 620), the last two lie in the edited element.
    for (int i = 0; i < 20; ++i)
        path << QPoint(100 + i * 30, 100 + i * 27);
    path << QPoint(700, 620);
    const Qt::DropActions offeredActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Enters at the first point and moves along the others (20 moves); answers the last move.
    const auto dragAlong = [&](QMimeData& data) {
        // Unlike dragOver, this sends a single enter followed by one move per point, as one long
        // drag. It is needed for counting reads per drag, since each call of dragOver enters anew.
        // Every move starts from the answer to the one before.
        QWidget* top = topWidget(editor, path.first());
        QDragEnterEvent enter(top->mapFrom(&editor.window, path.first()), offeredActions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(top, &enter);
        DragAnswer answer{enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction, enter.isAccepted()};
        for (int i = 1; i < path.size(); ++i) {
            QDragMoveEvent move(top->mapFrom(&editor.window, path.at(i)), offeredActions, &data, Qt::LeftButton, {});
            move.setDropAction(answer.action);
            move.setAccepted(answer.accepted);
            QApplication::sendEvent(top, &move);
            answer = {move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, move.isAccepted()};
        }
        return answer;
    };

    // Run once with the asset and once without, so the texts are seen to stay unread whether or
    // not a model format is there to decide by.
    for (const bool withAsset : {false, true}) {
        const auto data = offered(withAsset);
        dragAlong(*data);
        leave(editor);
        EXPECT_EQ(data->reads(QStringLiteral("text/html")), 0) << withAsset;
        EXPECT_EQ(data->reads(QStringLiteral("text/plain")), 0) << withAsset;
        // At most one read over an enter and 20 moves. In the round without the asset the format
        // is not offered, so the limit has to allow 0 as well.
        EXPECT_LE(data->reads(assetsMime), 1) << "the dragged models are read once per drag";
        EXPECT_FALSE(highlight(editor)->dropLayer());
    }

    // Without the asset there are no models to place, so the drop over the edited text is left to
    // the engine. The markup is still unread after the last move, which means the text found below
    // was fetched by the drop.
    const auto data = offered(false);
    const DragAnswer answer = dragAlong(*data);
    EXPECT_EQ(data->reads(QStringLiteral("text/html")), 0);
    QWidget* top = topWidget(editor, path.last());
    QDropEvent dropped(top->mapFrom(&editor.window, path.last()), offeredActions, data.get(), Qt::LeftButton, {});
    dropped.setDropAction(answer.action);
    QApplication::sendEvent(top, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // The insertion is waited for, as it need not be finished when the drop event returns.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        return frame->evaluateJavaScript(QStringLiteral("document.getElementById('edited').textContent")).toString().contains("MARKED");
    })) << "the dropped markup goes into the edited text";
}

TEST_F(PageEditorDrops, SubarticlesOfThePageBecomeOneBoxEachOrAttachToABox)
{
    Editor& editor = emptyEditor();
    auto first = VTLModelObject::create<VTLArticle>();
    auto second = VTLModelObject::create<VTLArticle>();
    // The subarticles are added to the page before any drag, since only articles below this page
    // may be dropped on it. Undo is off because this is set-up.
    VTLChangeStream::disableUndoRegistrationGlobally();
    editor.page->appendChild(first);
    editor.page->appendChild(second);
    VTLChangeStream::enableUndoRegistrationGlobally();
    const auto existing = addBox<VTLContentSubarticleBox>(editor, {600, 400, 200, 150});
    ASSERT_TRUE(editor.show());

    auto data = modelDrag({first}, kVTLPasteboardMagazineItemsPBoardType);
    EXPECT_EQ(dragOver(editor, *data, {300, 300}).action, Qt::CopyAction);
    EXPECT_TRUE(drop(editor, *data, {300, 300}));
    std::shared_ptr<VTLContentSubarticleBox> made;
    // Looks for the box that was not there before and casts it, so made stays null if the drop
    // created a box of another kind.
    for (const auto& box : boxesOf(editor))
        if (box != existing)
            made = std::dynamic_pointer_cast<VTLContentSubarticleBox>(box);
    ASSERT_TRUE(made);
    // The box of 400 x 292 is centred on the drop point (300, 300): 300 - 200 = 100 and 300 - 146
    // = 154.
    EXPECT_EQ(made->frame(), QRectF(100, 154, 400, 292)) << "a landscape page";
    EXPECT_EQ(made->associatedSubarticle(), first);
    EXPECT_TRUE(first->isSubarticle());

    // A second box for it is refused, shown on the box it has.
    const DragAnswer again = dragOver(editor, *data, {300, 300});
    EXPECT_EQ(again.action, Qt::IgnoreAction);
    EXPECT_EQ(highlightText(editor), editingText("CantDropTargetAlreadyAssigned"));
    EXPECT_EQ(highlightSize(editor), QSizeF(400, 292));
    EXPECT_FALSE(drop(editor, *data, {300, 300}));

    // Another subarticle attaches to the box it is dropped on.
    data = modelDrag({second}, kVTLPasteboardMagazineItemsPBoardType);
    // The point (700, 450) lies in the existing box, which covers 600 to 800 by 400 to 550. The
    // drag is therefore answered with a link to that box and not with a copy that makes a new one.
    EXPECT_EQ(dragOver(editor, *data, {700, 450}).action, Qt::LinkAction);
    EXPECT_EQ(highlightText(editor), editingText("DropTargetAssignText"));
    EXPECT_TRUE(drop(editor, *data, {700, 450}));
    EXPECT_EQ(existing->associatedSubarticle(), second);
}

TEST_F(PageEditorDrops, TheReplaceOrSlideshowMenuIsARealPopUpAtTheDropPoint)
{
    Editor& editor = emptyEditor();
    const auto first = library.addImage(editor.project, {800, 600});
    const auto second = library.addImage(editor.project, {800, 600});
    const auto box = addBox<VTLContentImageBox>(editor, {100, 100, 300, 200}, first);
    ASSERT_TRUE(editor.show());
    // Takes away the fixture's presenter, so the drop opens its real menu and waits for an answer.
    VTLPageEditorDrops::setMenuPresenter(nullptr);

    // The user answers the menu while it is open: Escape, then a click on its first item.
    QStringList seen;
    QPoint shownAt;
    // The drop does not return while the menu is open, so the answer has to be arranged
    // beforehand. A timer looks every 10 ms for a visible pop-up menu, notes its titles and
    // position and then answers it. The answer is captured by copy, because the parameter is gone
    // by the time the timer fires.
    const auto answerMenu = [&](const std::function<void(QMenu*)>& answer) {
        auto* poll = new QTimer(&editor.window);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll, answer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            // The timer is given up before the menu is answered, so each arranged answer serves
            // one menu. The second menu needs a call of its own.
            poll->deleteLater();
            seen.clear();
            for (QAction* action : menu->actions())
                seen << action->text();
            shownAt = menu->pos();
            answer(menu);
        });
        poll->start(10);
    };
    answerMenu([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    auto data = assetDrag({second});
    EXPECT_FALSE(drop(editor, *data, {200, 200}));
    EXPECT_EQ(seen, QStringList({editingText("CreateReplaceImageContextMenu"), editingText("CreateAddImageContextMenu")}));
    // The distance is taken as the sum of both axes in screen coordinates. The margin of 40 leaves
    // room for the small shift with which a pop-up may be placed.
    EXPECT_LT((shownAt - editor.window.mapToGlobal(QPoint(200, 200))).manhattanLength(), 40) << "at the drop point";
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{first->identifier()});

    answerMenu([](QMenu* menu) {
        QAction* replace = menu->actions().first();
        // The click goes to the middle of the first item's area, so the choice travels through the
        // menu's own mouse handling and not through a direct call of the action.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(replace).center());
    });
    data = assetDrag({second});
    EXPECT_TRUE(drop(editor, *data, {200, 200}));
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{second->identifier()}) << "the image replaced";
    // Replacing keeps the box itself and changes only its asset, unlike the slideshow choice,
    // which puts another box in its place.
    EXPECT_TRUE(boxesOf(editor).contains(box));
}
