// The image preview (what it shows for the selection, superseded pictures, the page's re-rendered
// picture, its cache folder) and the slideshow's image list (load, reorder, remove, asset and file
// drops, each one undo step).
#include "inspector/VTLInspectorTestSupport.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLTextAsset.h"
#include "graphics/VTLColor.h"
#include "common/VTLTestSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "inspector/VTLImagePreviewView.h"
#include "inspector/VTLInspectorSlideshowCollectionViewController.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLPasteboard.h"
#include "ui/VTLDraggingInfo.h"
#include "ui/VTLFullViewOverlayProgressView.h"
#include "ui/VTLTrackingOverlayWindows.h"
#include "ui/VTLLayerImageView.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWindow>
#include <QTest>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVariantAnimation>

using namespace VTLInspectorTest;

namespace {

class MediaPaneTest : public InspectorFixture
{
protected:
    void SetUp() override
    {
        // Real asset collections (imports, thumbnails) in the projects made from here on.
        VTLAssetsRegister();
        InspectorFixture::SetUp();
        realPane = VTLInspectorViewController::createForManager(manager);
        host.reset(realPane->view());
        host->resize(270, 800);
        host->show();
        ASSERT_TRUE(files.isValid());
    }
    void TearDown() override
    {
        host.reset();
        realPane.reset();
        InspectorFixture::TearDown();
    }
    std::shared_ptr<VTLAssetCollection> collection() const
    {
        return std::dynamic_pointer_cast<VTLAssetCollection>(project->assetCollection());
    }
    QString picture(const QString& name, const QColor& color, const char* format = "PNG", QSize size = QSize(40, 30))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        // Noise in a large picture makes it slow to read.
        for (int y = 0; size.width() > 40 && y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
        const QString path = QDir(files.path()).filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QList<VTLAssetPtr> importImages(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        bool done = false;
        QList<VTLAssetPtr> imported;
        const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collection()), urls);
        task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
            for (const VTLError& error : errors)
                ADD_FAILURE() << error.localizedDescription().toStdString();
            imported = assets;
            done = true;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        endEventLoopIteration();  // the import's step is committed: later steps are steps of their own
        return imported;
    }
    void select(const QList<VTLModelObjectPtr>& models, std::optional<quint64> tab = std::nullopt)
    {
        manager->unbindAllModelsFromDocument(project);
        for (const VTLModelObjectPtr& model : models)
            manager->bindModelToInspector(model, project);
        manager->choosePendingTabsNow();
        realPane->applyPendingUpdateNow();
        if (tab)
            realPane->viewSelector()->selectorBar()->selectItemWithIdentifier(VTLInspectorItemKeyForItemType(qint32(*tab)));
    }
    VTLImagePreviewView* preview() const
    {
        QWidget* body = realPane->viewSelector()->curBodyContentView();
        return body ? body->findChild<VTLImagePreviewView*>() : nullptr;
    }
    std::shared_ptr<VTLContentSlideShowBox> slideshowWith(const QList<VTLAssetPtr>& images)
    {
        auto box = place<VTLContentSlideShowBox>(QRectF(10, 10, 200, 150));
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->replaceAssignedAssets(QList<VTLModelObjectPtr>(images.begin(), images.end()), false);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
    // Two image boxes, each showing one of the images.
    std::pair<VTLContentImageBox::Ptr, VTLContentImageBox::Ptr> imageBoxesShowing(const VTLAssetPtr& one, const VTLAssetPtr& other)
    {
        auto first = place<VTLContentImageBox>(QRectF(10, 10, 100, 80));
        auto second = place<VTLContentImageBox>(QRectF(200, 10, 100, 80));
        VTLChangeStream::disableUndoRegistrationGlobally();
        first->replaceAssignedAssets({one}, false);
        second->replaceAssignedAssets({other}, false);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return {first, second};
    }
    static QStringList identifiers(const QList<VTLAssetPtr>& assets)
    {
        QStringList ids;
        for (const VTLAssetPtr& asset : assets)
            ids << asset->identifier();
        return ids;
    }

    std::shared_ptr<VTLInspectorViewController> realPane;
    std::unique_ptr<QWidget> host;
    QTemporaryDir files;
};

// Holds every request back until the test answers it.
struct HeldThumbnails
{
    struct Request
    {
        bool page;
        QString identifier;
        std::function<void(const QImage&)> finish;
    };
    QList<Request> requests;
    VTLImagePreviewView::ThumbnailRequest requester()
    {
        return [this](bool page, const VTLModelObjectPtr& object, const QSizeF&, std::function<void(const QImage&)> finish) {
            requests.append({page, object ? object->identifier() : QString(), std::move(finish)});
        };
    }
};

QImage solid(const QColor& color)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class SlideshowDrop : public VTLDraggingInfo
{
public:
    SlideshowDrop(VTLPasteboardPtr pasteboard, QWidget* window, QPointF point, QObject* source = nullptr)
        : m_pasteboard(std::move(pasteboard)), m_window(window), m_point(point), m_source(source) {}
    VTLPasteboardPtr draggingPasteboard() const override { return m_pasteboard; }
    QWidget* draggingDestinationWindow() const override { return m_window; }
    qint64 draggingSequenceNumber() const override { return 7; }
    QPointF draggingLocation() const override { return m_point; }
    QPointF draggedImageLocation() const override { return m_point; }
    QImage draggedImage() const override { return {}; }
    QObject* draggingSource() const override { return m_source; }
    Qt::DropActions draggingSourceOperationMask() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    VTLPasteboardPtr m_pasteboard;
    QWidget* m_window;
    QPointF m_point;
    QObject* m_source;
};

} // namespace

TEST_F(MediaPaneTest, ThePreviewShowsWhatTheSelectionIsAbout)
{
    const QList<VTLAssetPtr> images =
        importImages({picture(QStringLiteral("red.png"), Qt::red), picture(QStringLiteral("blue.png"), Qt::blue)});
    ASSERT_EQ(images.size(), 2);
    const auto [first, second] = imageBoxesShowing(images[0], images[1]);
    auto slideshow = slideshowWith(images);
    VTLChangeStream::disableUndoRegistrationGlobally();
    slideshow->setSlideShowCurrentImageIdentifier(images[1]->identifier());
    VTLChangeStream::enableUndoRegistrationGlobally();

    // The slideshow: its current image, not its first asset.
    select({slideshow}, kVTLInspectorItemTypeSlideshowBox);
    ASSERT_TRUE(preview());
    HeldThumbnails held;
    preview()->setThumbnailRequest(held.requester());
    preview()->handleImageSourceUpdate();
    EXPECT_EQ(preview()->contentType(), VTLImagePreviewView::SlideshowImage);
    ASSERT_EQ(held.requests.size(), 1);
    EXPECT_EQ(held.requests.last().identifier, images[1]->identifier());
    EXPECT_EQ(preview()->borderWidth(), VTLImagePreviewView::kImageBorderWidth);

    // Two boxes with different images (the same preview decides again): nothing.
    VTLImagePreviewView* view = preview();
    manager->unbindAllModelsFromDocument(project);
    manager->bindModelToInspector(first, project);
    manager->bindModelToInspector(second, project);
    view->handleImageSourceUpdate();
    EXPECT_EQ(view->contentType(), VTLImagePreviewView::Nothing);
    EXPECT_TRUE(view->imageView()->isHidden());

    // A subarticle box: the first page of its article, without a border.
    auto article = VTLModelObject::create<VTLArticle>();
    article->setIsSubarticle(true);
    article->setDocument(project);
    auto subarticlePage = VTLModelObject::create<VTLPage>();
    subarticlePage->setDocument(project);
    article->insertChild(subarticlePage, 0);
    VTLChangeStream::disableUndoRegistrationGlobally();
    editor->page->appendChild(article);
    auto subarticle = place<VTLContentSubarticleBox>(QRectF(300, 300, 100, 100));
    subarticle->setAssociatedSubarticle(article);
    VTLChangeStream::enableUndoRegistrationGlobally();
    manager->unbindAllModelsFromDocument(project);
    manager->bindModelToInspector(subarticle, project);
    held.requests.clear();
    view->handleImageSourceUpdate();
    EXPECT_EQ(view->contentType(), VTLImagePreviewView::SubarticlePage);
    ASSERT_FALSE(held.requests.isEmpty());
    EXPECT_TRUE(held.requests.last().page);
    EXPECT_EQ(held.requests.last().identifier, subarticlePage->identifier());
    EXPECT_EQ(view->borderWidth(), 0);

    // Nothing selected: the page being edited.
    project->setActivePage(editor->page);
    select({});
    ASSERT_TRUE(preview());
    held.requests.clear();
    preview()->setThumbnailRequest(held.requester());
    preview()->handleImageSourceUpdate();
    EXPECT_EQ(preview()->contentType(), VTLImagePreviewView::CurrentPage);
    ASSERT_FALSE(held.requests.isEmpty());
    EXPECT_TRUE(held.requests.last().page);
    EXPECT_EQ(held.requests.last().identifier, editor->page->identifier());
    EXPECT_EQ(preview()->borderWidth(), 0);
}

TEST_F(MediaPaneTest, OnlyTheLatestRequestsPictureShowsAndAReRenderedPageFadesInWithoutClearing)
{
    const QList<VTLAssetPtr> images =
        importImages({picture(QStringLiteral("one.png"), Qt::red), picture(QStringLiteral("two.png"), Qt::green)});
    ASSERT_EQ(images.size(), 2);
    const auto [first, second] = imageBoxesShowing(images[0], images[1]);
    select({first}, kVTLInspectorItemTypeImageBox);
    VTLImagePreviewView* view = preview();
    ASSERT_TRUE(view);
    HeldThumbnails held;
    view->setThumbnailRequest(held.requester());
    view->handleImageSourceUpdate();
    manager->unbindAllModelsFromDocument(project);
    manager->bindModelToInspector(second, project);  // the same tab: the same preview decides again
    view->handleImageSourceUpdate();
    ASSERT_GE(held.requests.size(), 2);
    const auto firstRequest = std::find_if(held.requests.begin(), held.requests.end(),
                                           [&](const auto& r) { return r.identifier == images[0]->identifier(); });
    ASSERT_NE(firstRequest, held.requests.end());
    held.requests.last().finish(solid(Qt::green));
    firstRequest->finish(solid(Qt::red));  // late
    endEventLoopIteration();
    ASSERT_FALSE(view->imageView()->image().isNull());
    EXPECT_EQ(view->imageView()->image().pixelColor(5, 5), QColor(Qt::green));

    // The active page's picture rendered again elsewhere: the preview asks anew and fades the new
    // picture in over the old one.
    project->setActivePage(editor->page);
    manager->unbindAllModelsFromDocument(project);
    view->handleImageSourceUpdate();
    ASSERT_EQ(view->contentType(), VTLImagePreviewView::CurrentPage);
    held.requests.last().finish(solid(Qt::white));
    const int replacements = view->imageView()->imageReplacementCount();
    const QString pageIdentifier = editor->page->identifier();
    VTLNotificationCenter::defaultCenter().post(VTLThumbnailWasRenderedNotification, &pageIdentifier,
                                                {{QStringLiteral("identifier"), pageIdentifier}});
    endEventLoopIteration();
    EXPECT_EQ(view->imageView()->imageReplacementCount(), replacements);  // not cleared meanwhile
    EXPECT_EQ(view->state(), VTLImagePreviewView::PageThumbnail);
    held.requests.last().finish(solid(Qt::black));
    EXPECT_EQ(view->imageView()->imageReplacementCount(), replacements + 1);
    ASSERT_TRUE(view->imageView()->runningFade());
    EXPECT_EQ(view->imageView()->runningFade()->duration(), 250);
}

// A picture after an empty preview fades in over 0.15 s (the animation's clock driven by hand); a
// picture replacing a shown one cross-fades instead. The border's hairline follows the screen.
TEST_F(MediaPaneTest, APictureAfterAnEmptyPreviewFadesInAndTheBorderFollowsTheScreen)
{
    VTLImagePreviewView view(manager);
    view.resize(250, 200);
    view.show();
    view.setImage({});
    ASSERT_TRUE(view.imageView()->isHidden());
    view.setImage(solid(Qt::red));
    EXPECT_FALSE(view.imageView()->isHidden());
    auto* fadeIn = view.imageView()->findChild<QPropertyAnimation*>(QStringLiteral("imagePreviewFadeIn"));
    ASSERT_TRUE(fadeIn);
    EXPECT_EQ(fadeIn->duration(), 150);
    EXPECT_EQ(fadeIn->propertyName(), QByteArray("opacity"));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.imageView()->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(fadeIn->targetObject(), effect);
    fadeIn->pause();
    fadeIn->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    fadeIn->setCurrentTime(75);
    EXPECT_NEAR(effect->opacity(), 0.5, 0.01);
    fadeIn->setCurrentTime(150);  // the end: the effect goes once the animation has returned
    endEventLoopIteration();
    EXPECT_FALSE(view.imageView()->graphicsEffect());

    // Shown already: the next picture cross-fades over 0.25 s, with no fade-in.
    view.setImage(solid(Qt::green));
    EXPECT_FALSE(view.imageView()->graphicsEffect());
    ASSERT_TRUE(view.imageView()->runningFade());
    EXPECT_EQ(view.imageView()->runningFade()->duration(), 250);
    // Emptied, then a picture again: it fades in again.
    view.setImage({});
    view.setImage(solid(Qt::blue));
    EXPECT_TRUE(view.imageView()->findChild<QPropertyAnimation*>(QStringLiteral("imagePreviewFadeIn")));

    // The window's screen changes: the hairline is one device pixel of the window's scale again.
    QWindow* window = view.window()->windowHandle();
    ASSERT_TRUE(window);
    const double before = view.borderHairlineWidth();
    emit window->screenChanged(window->screen());
    EXPECT_DOUBLE_EQ(view.borderHairlineWidth(), 1.0 / std::max(1.0, window->devicePixelRatio()));
    EXPECT_DOUBLE_EQ(view.borderHairlineWidth(), before);
}

TEST_F(MediaPaneTest, ThePreviewsCacheFolderGoesWithThePreviewOrItsProject)
{
    select({});
    ASSERT_TRUE(preview());
    const QString folder = preview()->cacheFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QDir(folder).exists());
    auto standalone = std::make_unique<VTLImagePreviewView>(manager);
    const QString own = standalone->cacheFolder();
    EXPECT_TRUE(QDir(own).exists());
    standalone.reset();
    EXPECT_FALSE(QDir(own).exists());

    // Or when its project closes: nothing is asked for any more.
    auto closing = std::make_unique<VTLImagePreviewView>(manager);
    const QString folderOfClosing = closing->cacheFolder();
    HeldThumbnails held;
    closing->setThumbnailRequest(held.requester());
    VTLNotificationCenter::defaultCenter().post(VTLDocumentWillCloseNotification, static_cast<VTLDocument*>(project.get()));
    EXPECT_FALSE(QDir(folderOfClosing).exists());
    EXPECT_TRUE(closing->cacheFolder().isEmpty());
    EXPECT_FALSE(closing->document());
    closing->handleImageSourceUpdate();
    EXPECT_TRUE(held.requests.isEmpty());
}

TEST_F(MediaPaneTest, TheSlideshowListLoadsReordersAndRemovesAsUndoableSteps)
{
    const QList<VTLAssetPtr> images = importImages({picture(QStringLiteral("a.png"), Qt::red), picture(QStringLiteral("b.png"), Qt::green),
                                                    picture(QStringLiteral("c.png"), Qt::blue)});
    ASSERT_EQ(images.size(), 3);
    auto box = slideshowWith(images);
    VTLChangeStream::disableUndoRegistrationGlobally();
    box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, QStringLiteral("not-an-image"));
    VTLChangeStream::enableUndoRegistrationGlobally();
    select({box}, kVTLInspectorItemTypeSlideshowBox);
    VTLInspectorSlideshowCollectionViewController* list = realPane->slideshowViewController();
    ASSERT_TRUE(list->collectionView());
    EXPECT_EQ(list->slideshowBox(), box);  // the pane handed it over with the slideshow tab
    list->load();
    EXPECT_EQ(list->rowImageIdentifiers(), identifiers(images));
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[0]->identifier());
    auto* third = qobject_cast<VTLSlideshowThumbnailCollectionViewItem*>(list->collectionView()->itemAtIndex(2));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->shownText().startsWith(QStringLiteral("3   ")));

    // Selecting a row makes its image current; a current image set elsewhere selects its row.
    list->collectionView()->setSelectionIndexes({1});
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[1]->identifier());
    box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, images[2]->identifier());
    EXPECT_EQ(list->collectionView()->selectionIndexes(), VTLCollectionIndexSet{2});
    list->collectionView()->setSelectionIndexes({1});
    endEventLoopIteration();

    // The last row, not selected, dragged above the first: the box's new order; one undo takes
    // the order and the current image back and the list shows them.
    const int before = int(steps().size());
    VTLCollectionViewInspectorSlideshowView* view = list->collectionView();
    view->setDraggingSessionRunner([](VTLCollectionView* dragged, VTLCollectionViewDraggingSession& session) {
        std::unique_ptr<QMimeData> data(session.item->mimeData());
        const QPoint top(30, 5);  // the upper half of the first row
        const Qt::DropActions actions = session.operationMask | Qt::MoveAction;
        QDragEnterEvent enter(top, actions, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(dragged->viewport(), &enter);
        QDragMoveEvent move(top, actions, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(dragged->viewport(), &move);
        QDropEvent drop(top, actions, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(dragged->viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    });
    QWidget* row = view->itemAtIndex(2)->view();
    ASSERT_TRUE(row);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    QMouseEvent pull(QEvent::MouseMove, QPoint(20, 40), row->mapToGlobal(QPoint(20, 40)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(row, &pull);
    endEventLoopIteration();
    EXPECT_EQ(box->assignedAssetIdentifiers(), (QStringList{images[2]->identifier(), images[0]->identifier(), images[1]->identifier()}));
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[2]->identifier());  // the dragged row is selected
    EXPECT_EQ(int(steps().size()), before + 1);
    for (int pass = 0; pass < 2; ++pass) {
        project->changeStream()->undo();
        endEventLoopIteration();
        EXPECT_EQ(box->assignedAssetIdentifiers(), identifiers(images));
        EXPECT_EQ(list->rowImageIdentifiers(), identifiers(images));
        EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[1]->identifier());
        EXPECT_EQ(list->collectionView()->selectionIndexes(), VTLCollectionIndexSet{1});
        if (pass == 1)
            break;
        // Redo gives the drag again, the dragged image current.
        project->changeStream()->redo();
        endEventLoopIteration();
        EXPECT_EQ(list->rowImageIdentifiers(), (QStringList{images[2]->identifier(), images[0]->identifier(), images[1]->identifier()}));
        EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[2]->identifier());
        EXPECT_EQ(list->collectionView()->selectionIndexes(), VTLCollectionIndexSet{0});
    }

    // Removing the current image, alone or with another row not next to it, makes the row at the
    // first removed one's place (else the new last) current; undo brings the images back with
    // the earlier current image (box, list and inspector), and redo removes them again. A click
    // and Delete are separate event turns, so the click's change is a step of its own.
    struct Removal
    {
        VTLCollectionIndexSet rows;
        int nextCurrent;
    };
    for (const Removal& removal : {Removal{{2}, 1}, Removal{{0, 2}, 1}}) {
        list->collectionView()->setSelectionIndexes({2});
        list->collectionView()->setSelectionIndexes(removal.rows);
        endEventLoopIteration();
        ASSERT_EQ(box->slideShowCurrentImageIdentifier(), images[2]->identifier());
        QStringList remaining = identifiers(images);
        for (auto row = removal.rows.rbegin(); row != removal.rows.rend(); ++row)
            remaining.removeAt(int(*row));
        const QString next = images[removal.nextCurrent]->identifier();
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0)
                list->deleteSelectedRows();
            else
                project->changeStream()->redo();
            endEventLoopIteration();
            EXPECT_EQ(box->assignedAssetIdentifiers(), remaining);
            EXPECT_EQ(list->collectionView()->selectionIndexes(), VTLCollectionIndexSet{remaining.indexOf(next)});
            EXPECT_EQ(box->slideShowCurrentImageIdentifier(), next);
            // The inspector, and with it the preview, shows the new current image.
            EXPECT_EQ(manager->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey).toString(), next);
            project->changeStream()->undo();
            endEventLoopIteration();
            EXPECT_EQ(box->assignedAssetIdentifiers(), identifiers(images));
            EXPECT_EQ(list->rowImageIdentifiers(), identifiers(images));
            EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[2]->identifier());
            EXPECT_EQ(list->collectionView()->selectionIndexes(), VTLCollectionIndexSet{2});
            EXPECT_EQ(manager->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey).toString(), images[2]->identifier());
        }
    }

    // The slideshow tab goes: the list lets go of the box.
    select({});
    EXPECT_FALSE(list->slideshowBox());
}

// A row's caption: the project's default text is grey while its row is not selected; the selected
// row shows the selection colours in the drawn list.
TEST_F(MediaPaneTest, RowsGreyTheDefaultCaptionAndTheSelectedRowIsHighlighted)
{
    struct Case
    {
        QString caption;
        bool selected;
        QColor colour;
    };
    const QColor selectionText = VTLColor::userSelectionTextColor().toQColor();
    const QString defaultText = QStringLiteral("\n") + VTLTextAsset::defaultString();
    for (const Case& c : {Case{defaultText, false, QColor(Qt::gray)}, Case{defaultText, true, selectionText},
                          Case{QStringLiteral("\n A harbour at dawn"), false, QColor(Qt::black)},
                          Case{QStringLiteral("\n A harbour at dawn"), true, selectionText}}) {
        VTLSlideshowThumbnailCollectionViewItem row;
        row.setItemIndex(2);
        row.setCaption(c.caption);
        row.setSelected(c.selected);
        EXPECT_EQ(row.shownTextColor(), c.colour) << c.caption.left(20).toStdString() << " selected " << c.selected;
        EXPECT_EQ(row.hasDefaultCaption(), c.caption == defaultText);
    }

    const QList<VTLAssetPtr> images = importImages({picture(QStringLiteral("h1.png"), Qt::red), picture(QStringLiteral("h2.png"), Qt::green)});
    ASSERT_EQ(images.size(), 2);
    auto box = slideshowWith(images);
    select({box}, kVTLInspectorItemTypeSlideshowBox);
    VTLInspectorSlideshowCollectionViewController* list = realPane->slideshowViewController();
    list->load();
    VTLCollectionViewInspectorSlideshowView* view = list->collectionView();
    ASSERT_TRUE(view);
    view->setSelectionIndexes({1});
    endEventLoopIteration();
    const QImage drawn = view->grab().toImage();
    const QColor highlight = VTLColor::userSelectionColor().toQColor();
    const QRectF second = view->rectForItemAtIndexPath({0, 1});
    const QRectF first = view->rectForItemAtIndexPath({0, 0});
    const QPoint inSecond = view->viewport()->mapTo(view, QPoint(int(second.left()) + 3, int(second.center().y())));
    const QPoint inFirst = view->viewport()->mapTo(view, QPoint(int(first.left()) + 3, int(first.center().y())));
    EXPECT_EQ(drawn.pixelColor(inSecond).rgb(), highlight.rgb());
    EXPECT_EQ(drawn.pixelColor(inFirst).rgb(), QColor::fromRgbF(0.965, 0.969, 0.976).rgb());  // the first row's light ground
}

TEST_F(MediaPaneTest, DroppedAssetsAndFilesAreAddedAtTheDropRow)
{
    const QList<VTLAssetPtr> images = importImages({picture(QStringLiteral("x.png"), Qt::red), picture(QStringLiteral("y.png"), Qt::green),
                                                    picture(QStringLiteral("z.png"), Qt::blue)});
    ASSERT_EQ(images.size(), 3);
    auto box = slideshowWith({images[0], images[1]});
    select({box}, kVTLInspectorItemTypeSlideshowBox);
    // The preview follows each new current image; its pictures are held (no renders left running
    // when the program ends).
    HeldThumbnails held;
    ASSERT_TRUE(preview());
    for (VTLImagePreviewView* shown : realPane->view()->findChildren<VTLImagePreviewView*>())
        shown->setThumbnailRequest(held.requester());
    VTLInspectorSlideshowCollectionViewController* list = realPane->slideshowViewController();
    list->setSlideshowBox(box);
    list->load();
    VTLCollectionViewInspectorSlideshowView* view = list->collectionView();
    ASSERT_TRUE(view);

    const auto assetPasteboard = [](const QList<VTLModelObjectPtr>& assets) {
        VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        VTLModelObjectsPBoardManager().writeModelItems(assets, pasteboard.get(), kVTLPasteboardAssetsPBoardType);
        return pasteboard;
    };
    // An image the slideshow shows already is refused from outside.
    SlideshowDrop shown(assetPasteboard({images[0]}), view->window(), QPointF(1, 1));
    qint64 index = 0;
    EXPECT_EQ(list->collectionViewValidateDrop(view, &shown, &index, nullptr), Qt::IgnoreAction);
    // A new one goes in at the drop row and becomes current, one step.
    SlideshowDrop fresh(assetPasteboard({images[2]}), view->window(), QPointF(1, 1));
    index = -1;
    EXPECT_EQ(list->collectionViewValidateDrop(view, &fresh, &index, nullptr), Qt::CopyAction);
    EXPECT_EQ(index, 2);  // no row under the pointer: appended
    const int before = int(steps().size());
    ASSERT_TRUE(list->collectionViewAcceptDrop(view, &fresh, 1, kVTLCollectionViewDropOn));
    endEventLoopIteration();
    EXPECT_EQ(box->assignedAssetIdentifiers(), (QStringList{images[0]->identifier(), images[2]->identifier(), images[1]->identifier()}));
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), images[2]->identifier());
    // The inspector (and with it the preview) hears of the new current image.
    EXPECT_EQ(manager->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey).toString(), images[2]->identifier());
    EXPECT_EQ(int(steps().size()), before + 1);
    project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(box->assignedAssetIdentifiers(), (QStringList{images[0]->identifier(), images[1]->identifier()}));
    list->load();

    // Two files, a large PNG and a small JPEG (which is read first): imported, then added in the
    // order they were dropped at the drop row.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(picture(QStringLiteral("new.png"), Qt::yellow, "PNG", QSize(2400, 1800))),
                  QUrl::fromLocalFile(picture(QStringLiteral("new.jpg"), Qt::cyan, "JPEG"))});
    SlideshowDrop dropped(VTLPasteboard::pasteboardWithMimeData(&data), view->window(), QPointF(1, 1));
    index = 0;
    EXPECT_EQ(list->collectionViewValidateDrop(view, &dropped, &index, nullptr), Qt::CopyAction);
    const int assetsBefore = int(collection()->allAssets().size());
    bool sawOverlay = false;
    ASSERT_TRUE(list->collectionViewAcceptDrop(view, &dropped, 1, kVTLCollectionViewDropOn));
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        sawOverlay = sawOverlay || list->overlayText().contains(QStringLiteral(" of "));
        return list->runningImports() == 0;
    }, 30000));
    endEventLoopIteration();
    EXPECT_EQ(int(collection()->allAssets().size()), assetsBefore + 2);
    const QStringList now = box->assignedAssetIdentifiers();
    ASSERT_EQ(now.size(), 4);
    EXPECT_EQ(now.first(), images[0]->identifier());
    EXPECT_EQ(now.last(), images[1]->identifier());
    const auto extension = [&](const QString& identifier) {
        const auto image = std::dynamic_pointer_cast<VTLImageAsset>(collection()->assetForIdentifier(identifier));
        return image ? image->originalImagePathExtension().toLower() : QString();
    };
    EXPECT_EQ(extension(now.at(1)), QStringLiteral("png"));
    EXPECT_EQ(extension(now.at(2)), QStringLiteral("jpg"));
    EXPECT_EQ(list->rowImageIdentifiers(), now);
    EXPECT_EQ(manager->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey).toString(), now.at(1));
    EXPECT_TRUE(sawOverlay);
    project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(box->assignedAssetIdentifiers(), (QStringList{images[0]->identifier(), images[1]->identifier()}));

    // The overlay shows only while the inspector does.
    realPane->inspectorWillBeHidden();
    EXPECT_FALSE(list->assetImportOverlayProgressViewEnabled());
    realPane->inspectorWillBeDisplayed();
    EXPECT_TRUE(list->assetImportOverlayProgressViewEnabled());

    // A drop with a file that cannot be imported is refused whole.
    QMimeData mixed;
    const QString text = QDir(files.path()).filePath(QStringLiteral("notes.xyz"));
    QFile(text).open(QIODevice::WriteOnly);
    mixed.setUrls({QUrl::fromLocalFile(picture(QStringLiteral("ok.png"), Qt::gray)), QUrl::fromLocalFile(text)});
    SlideshowDrop refused(VTLPasteboard::pasteboardWithMimeData(&mixed), view->window(), QPointF(1, 1));
    index = 0;
    EXPECT_EQ(list->collectionViewValidateDrop(view, &refused, &index, nullptr), Qt::IgnoreAction);
    EXPECT_FALSE(list->collectionViewAcceptDrop(view, &refused, 0, kVTLCollectionViewDropOn));
    // The rows' and the preview's pictures are drawn on workers: the case ends once none is left
    // running (a render outliving the application crashes the program at its end).
    EXPECT_TRUE(VTLTest::waitUntil([] { return VTLManagedDispatchQueue::globalQueue().numActiveTasks() == 0; }, 20000));
}
