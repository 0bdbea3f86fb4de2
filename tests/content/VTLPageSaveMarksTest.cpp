// Saves write only the pages whose change marks are set. An editing session over the box kinds of
// this library (values, frames set directly, slideshow images, viewports and captions, tags,
// insertion, removal, paste, undo and redo) checks after every edit that no page counts as
// unchanged while its stored form differs from its file (the debug check of the marks), and that
// the package reopened holds every page as it was in memory.
#include "VTLContentSlideShowTestSupport.h"
#include "VTLIssueTreeTestSupport.h"

#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "model/VTLChangeStream.h"
#include "model/VTLPersistenceManager.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace VTLContentTest;
using namespace VTLIssueTreeTest;

namespace {

class PageSaveMarksFixture : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        registerSlideShowClasses();
        package = dir.filePath(QStringLiteral("Marks.vantoloproject"));
    }
    void TearDown() override
    {
        releasePages();
        ProjectFixture::TearDown();
    }

    void useLibraryFor(const VTLDocumentPtr& document)
    {
        if (!library)
            library = std::make_shared<Library>(document);
        services.libraries[document->identifier()] = library;
    }
    // Every page's elements, held (as an open page editor holds them) until released.
    QList<VTLPage::ManagerPtr> holdPages(const VTLDocumentPtr& document)
    {
        releasePages();
        held = document;
        QList<VTLPage::ManagerPtr> managers;
        for (const VTLModelObjectPtr& child : firstArticle(document)->children())
            if (auto page = std::dynamic_pointer_cast<VTLPage>(child))
                managers << page->acquireContentElementsManager();
        heldCount = managers.size();
        // Loaded pages count as changed until they were compared with their files.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return !awaitsVerification(document); }, 10000));
        return managers;
    }
    void releasePages()
    {
        if (const VTLDocumentPtr document = held.lock())
            for (const VTLModelObjectPtr& child : firstArticle(document)->children())
                if (auto page = std::dynamic_pointer_cast<VTLPage>(child))
                    for (int i = 0; i < heldCount; ++i)
                        page->unrefContentElementsManager();
        held.reset();
    }
    static bool awaitsVerification(const VTLDocumentPtr& document)
    {
        return document->persistenceManager().loadedSubtreesAwaitVerification(kVTLPersistenceContentElementsSubtreeIdentifier);
    }
    // The debug check: pages a save would skip although they differ from their file.
    static std::string unreported(const VTLDocumentPtr& document)
    {
        return document->persistenceManager()
            .loadedSubtreesWithUnreportedChanges(document->activeDocumentURL(), kVTLPersistenceContentElementsSubtreeIdentifier)
            .join(QLatin1Char(' '))
            .toStdString();
    }
    static QHash<QString, QByteArray> storedPages(const QList<VTLPage::ManagerPtr>& managers)
    {
        QHash<QString, QByteArray> stored;
        for (const VTLPage::ManagerPtr& manager : managers)
            stored.insert(manager->managedSubtreeOwner()->identifier(), manager->propertiesJSONData());
        return stored;
    }

    SlideShowCaptionMaker maker;
    Services services;
    std::shared_ptr<Library> library;
    std::weak_ptr<VTLDocument> held;
    int heldCount = 0;
    QString package;
};

} // namespace

TEST_F(PageSaveMarksFixture, EveryEditOfAnOpenProjectsPagesReachesTheNextSave)
{
    // A saved project of three pages with boxes of each kind, reopened.
    {
        VTLMagazineDocumentPtr project = newProject();
        ASSERT_TRUE(project);
        useLibraryFor(project);
        const auto article = firstArticle(project);
        while (article->children().size() < 3)
            article->appendChild(VTLModelObject::create<VTLPage>());
        addPicture(*library, QSizeF(100, 100), QSizeF(1000, 1000), QUrl(), true);
        addText(*library, QStringLiteral("default text"), true);
        const QList<VTLPage::ManagerPtr> managers = holdPages(project);
        ASSERT_EQ(managers.size(), 3);
        auto shape = VTLModelObject::create<VTLContentShapeBox>();
        shape->setFrame(QRectF(10, 10, 50, 50));
        pageAt(project, 0)->addContentElement(shape);
        pageAt(project, 0)->addContentElement(VTLModelObject::create<VTLContentLineBox>());
        auto slideShow = VTLModelObject::create<VTLContentSlideShowBox>();
        pageAt(project, 1)->addContentElement(slideShow);
        slideShow->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 300, 200));
        for (const char* name : {"one", "two"}) {
            auto picture = addPicture(*library, QSizeF(200, 100), QSizeF(2000, 1000));
            picture->setValue(QStringLiteral("globalIdentifier"), QString::fromLatin1(name));
            slideShow->assignAsset(picture);
        }
        pageAt(project, 2)->addContentElement(VTLModelObject::create<VTLContentImageBox>());
        ASSERT_TRUE(save(project, package));
        releasePages();
        project->close();
    }
    VTLDocumentPtr document = open(package);
    ASSERT_TRUE(document);
    useLibraryFor(document);
    QList<VTLPage::ManagerPtr> pages = holdPages(document);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(unreported(document), "");
    const auto child = [&](int page, int index) { return std::dynamic_pointer_cast<VTLContentBox>(pages[page]->children().at(index)); };
    const auto slideShow = std::dynamic_pointer_cast<VTLContentSlideShowBox>(child(1, 0));
    ASSERT_TRUE(slideShow);
    ASSERT_EQ(slideShow->assignedAssetIdentifiers().size(), 2);
    const VTLModelObjectPtr tag = services.tags.addTag(QStringLiteral("headline"));
    const auto looseTag = VTLModelObject::create<Tag>();
    const VTLChangeStreamPtr stream = std::dynamic_pointer_cast<VTLMagazineDocument>(document)->changeStream();
    ASSERT_TRUE(stream);

    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    const QList<Edit> edits = {
        {"a box value", [&] { child(0, 0)->setValue(kVTLInspectorMetricsOpacityKey, 0.5); }},
        {"a frame set directly", [&] { child(0, 1)->setFrame(QRectF(5, 6, 70, 8)); }},
        {"a key set without reports", [&] { child(2, 0)->setValue(kVTLContentImageBoxScaleKey, 2.0); }},
        {"an image viewport", [&] { std::dynamic_pointer_cast<VTLContentImageBox>(child(2, 0))->setViewport(QRectF(0.1, 0.1, 0.5, 0.5)); }},
        {"the current slideshow image", [&] { slideShow->setSlideShowCurrentImageIdentifier(slideShow->assignedAssetIdentifiers().at(0)); }},
        {"a slideshow caption mapping",
         [&] { slideShow->mapImageId(slideShow->assignedAssetIdentifiers().at(1), QStringLiteral("id-TEXT")); }},
        {"a slideshow image removed",
         [&] { slideShow->unassignAsset(library->assetForIdentifier(slideShow->assignedAssetIdentifiers().at(1)), false); }},
        {"a slideshow image appended (announced as an insertion)",
         [&] { slideShow->assignAsset(addPicture(*library, QSizeF(300, 100), QSizeF(3000, 1000))); }},
        {"an element tag", [&] { child(2, 0)->setElementTag(tag); }},
        {"the order of a held tag",
         [&] {
             ASSERT_TRUE(child(2, 0)->elementTag());
             child(2, 0)->elementTag()->setValue(QStringLiteral("order"), qint64(7));
         }},
        // A tag the store does not know stays the object given: two boxes of two pages hold it.
        {"one tag on boxes of two pages",
         [&] {
             child(2, 0)->setElementTag(looseTag);
             slideShow->setElementTag(looseTag);
         }},
        {"children sorted",
         [&] { pages[0]->sortChildrenUsingBlock([](const VTLModelObjectPtr& a, const VTLModelObjectPtr& b) {
                   return a->className() < b->className();
               }); }},
        {"the order of the shared tag", [&] { looseTag->setValue(QStringLiteral("order"), qint64(9)); }},
        {"a box inserted", [&] { pageAt(document, 2)->addContentElement(VTLModelObject::create<VTLContentShapeBox>()); }},
        {"a box removed", [&] { pageAt(document, 2)->deleteElementWithIdentifier(child(2, 1)->identifier()); }},
        {"a box pasted",
         [&] {
             const VTLModelObjectPtr copy = child(0, 0)->copyByPasteboardingIntoContainer(pageAt(document, 1), document);
             ASSERT_TRUE(copy);
             pageAt(document, 1)->addContentElement(copy);
         }},
        {"an undoable insertion",
         [&] {
             stream->beginUndoGrouping();
             pages[2]->appendChild(VTLModelObject::create<VTLContentLineBox>());
             stream->endUndoGrouping();
         }},
        {"its undo", [&] { stream->undo(); }},
        {"its redo", [&] { stream->redo(); }},
    };
    for (int i = 0; i < edits.size(); ++i) {
        const Edit& edit = edits[i];
        SCOPED_TRACE(edit.name);
        edit.apply();
        EXPECT_EQ(unreported(document), "");
        // Every other edit is saved at once; the rest pile up for a later save.
        if (i % 2 == 0)
            ASSERT_TRUE(save(document, package));
    }
    const QHash<QString, QByteArray> expected = storedPages(pages);
    ASSERT_TRUE(save(document, package));
    releasePages();
    document->close();

    // Reopened, every page is as it was in memory.
    document = open(package);
    ASSERT_TRUE(document);
    useLibraryFor(document);
    pages = holdPages(document);
    const QHash<QString, QByteArray> reopened = storedPages(pages);
    ASSERT_EQ(reopened.keys().size(), 3);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(reopened.value(it.key()).toStdString(), it.value().toStdString());
}

// Loading may change a page: an element read without assets gets the library's default one when
// its page is loaded. That page differs from its file, so the next save writes it.
TEST_F(PageSaveMarksFixture, ADefaultAssignedWhileAPageLoadsReachesTheNextSave)
{
    QString boxIdentifier, pageIdentifier;
    {
        VTLMagazineDocumentPtr project = newProject();
        ASSERT_TRUE(project);
        useLibraryFor(project);
        holdPages(project);
        auto box = VTLModelObject::create<VTLContentImageBox>();
        boxIdentifier = box->identifier();
        pageIdentifier = pageAt(project, 0)->identifier();
        pageAt(project, 0)->addContentElement(box);
        ASSERT_TRUE(save(project, package));
        releasePages();
        project->close();
    }
    // Saved before the library had a default image: the box has no asset.
    QFile stored(package + QStringLiteral("/page-elements/") + pageIdentifier + QStringLiteral("/elements.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stored.readAll().contains("\"assignedAssetIdentifiers\":[]"));
    stored.close();

    const auto placeholder = addPicture(*library, QSizeF(100, 100), QSizeF(1000, 1000), QUrl(), true);
    VTLDocumentPtr document = open(package);
    ASSERT_TRUE(document);
    useLibraryFor(document);
    const QList<VTLPage::ManagerPtr> pages = holdPages(document);
    ASSERT_FALSE(pages.isEmpty());
    const auto box = std::dynamic_pointer_cast<VTLContentElement>(pages[0]->childForIdentifier(boxIdentifier));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{placeholder->identifier()});
    EXPECT_EQ(unreported(document), "");
    ASSERT_TRUE(save(document, package));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains(placeholder->identifier().toUtf8()));
}
