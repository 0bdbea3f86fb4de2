// Issue, ressort, article, article data and the default content of a new project.
#include "VTLIssueTreeTestSupport.h"

#include "content/VTLArticleData.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentDefaultContent.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLUndoManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace VTLIssueTreeTest;

namespace {

// An unopenable file gives an empty object, and so does text that is not valid JSON or whose root
// is not an object. A caller therefore sees a missing file as missing keys in its own
// expectations, not as an error raised here.
QJsonObject readJSON(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(VTLIssueTreeTest, NewObjectsHaveTheirDefaultsAndAcceptOnlyTheirChildren)
{
    // Each test that builds objects without the project fixture registers the content classes
    // first, before anything is created or read back by class.
    VTLContentRegisterClasses();
    const auto issue = VTLModelObject::create<VTLIssue>();
    const auto ressort = VTLModelObject::create<VTLRessort>();
    const auto article = VTLModelObject::create<VTLArticle>();
    const auto page = VTLModelObject::create<VTLPage>();
    EXPECT_EQ(issue->title(), QStringLiteral("Untitled Issue"));
    EXPECT_EQ(ressort->title(), QStringLiteral("Untitled Ressort"));
    EXPECT_EQ(ressort->value(kVTLDocumentStructureModelTypeKey).toString(), QStringLiteral("Ressort"));
    EXPECT_EQ(article->title(), QStringLiteral("Untitled Article"));
    EXPECT_EQ(article->value(kVTLDocumentStructureModelTypeKey).toString(), QStringLiteral("Article"));
    EXPECT_FALSE(article->isSubarticle());
    EXPECT_EQ(page->title(), QStringLiteral("Untitled Page"));
    EXPECT_EQ(page->width(), 1024u);
    EXPECT_EQ(page->height(), 768u);
    EXPECT_EQ(page->pageType(), 1u);
    EXPECT_EQ(page->pageBackgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(page->guideLines().isEmpty());
    // A new article has an empty page list per page type in use.
    EXPECT_EQ(article->typedChildren().keys(), (QList<QString>{QStringLiteral("1"), QStringLiteral("2")}));

    // Each parent is paired with one class it accepts and one it refuses. Together the accepted
    // pairs form the chain issue, ressort, article, page, and a page in turn accepts articles,
    // which is how subarticles nest.
    struct Case { const VTLTreeModelObject* parent; const VTLKeyValueClass* child; bool valid; };
    const Case cases[] = {
        {issue.get(), &VTLRessort::staticClass(), true},   {issue.get(), &VTLArticle::staticClass(), false},
        {ressort.get(), &VTLArticle::staticClass(), true}, {ressort.get(), &VTLPage::staticClass(), false},
        {article.get(), &VTLPage::staticClass(), true},    {article.get(), &VTLRessort::staticClass(), false},
        {page.get(), &VTLArticle::staticClass(), true},    {page.get(), &VTLPage::staticClass(), false},
    };
    // The streamed text names parent and child class, because the failing line alone would not
    // tell which row of the table broke.
    for (const Case& c : cases)
        EXPECT_EQ(c.parent->classValidAsChild(c.child), c.valid) << c.parent->className().toStdString() << " <- "
                                                                 << c.child->name().toStdString();
    // The switch belongs to the single page object and changes the answer for the same class that
    // the table above found valid.
    page->setCanHaveSubarticles(false);
    EXPECT_FALSE(page->classValidAsChild(&VTLArticle::staticClass()));

    // Inspector answers.
    EXPECT_EQ(article->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeProject).last().first, QStringLiteral("viewElementArticle"));
    EXPECT_EQ(ressort->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeProject).last().first, QStringLiteral("viewElementRessort"));
    // A tab the ressort has nothing for is answered with an empty list and an empty name, so
    // asking for it is not an error.
    EXPECT_TRUE(ressort->viewElementIdentifiersForTabItem(3).isEmpty());
    EXPECT_EQ(ressort->nameForTabItem(3), QString());
    // The type key is stored with the article but must stay out of the keys tracked for undo.
    EXPECT_FALSE(article->inspectorKeysForUndoTracking().contains(kVTLDocumentStructureModelTypeKey));
    EXPECT_EQ(page->possibleInspectorBindings().keys(), QStringList{kVTLInspectorPageBackgroundColorKey});
}

TEST(VTLIssueTreeTest, ArticlePagesAreStoredUnderPageTypeStringsAndUnknownTypesStayKeys)
{
    VTLContentRegisterClasses();
    const auto article = VTLModelObject::create<VTLArticle>();
    const auto page = VTLModelObject::create<VTLPage>();
    // The page has the default type 1, so the article files it under "1", which becomes the
    // landscape string in the stored form.
    article->appendChild(page);
    const QJsonObject stored = article->propertiesJSONDictionary();
    const QJsonObject typed = stored.value(kVTLTreeModelObjectTypedChildrenKey).toObject();
    // Both type strings are written although the portrait list is empty. QJsonObject returns its
    // keys sorted, so the expected order does not depend on the order of insertion.
    EXPECT_EQ(typed.keys(), (QStringList{QStringLiteral("kVTLContentPageTypeLandscapeIPad"), QStringLiteral("kVTLContentPageTypePortraitIPad")}));
    EXPECT_EQ(typed.value(QStringLiteral("kVTLContentPageTypeLandscapeIPad")).toArray().size(), 1);
    // The pages appear only in the typed dictionary; a second copy under the plain children key
    // would store them twice.
    EXPECT_FALSE(stored.contains(kVTLTreeModelObjectChildrenKey));

    // Read back under the numbers; a type this version does not know stays a key, written back as read.
    QJsonObject withUnknown = stored;
    typed.value(QStringLiteral("kVTLContentPageTypeLandscapeIPad"));
    // QJsonObject hands out nested objects by value, so the typed dictionary is copied, extended
    // and then inserted again into the outer object.
    QJsonObject typedWithUnknown = typed;
    typedWithUnknown.insert(QStringLiteral("kVTLContentPageTypeFoldable"), QJsonArray());
    withUnknown.insert(kVTLTreeModelObjectTypedChildrenKey, typedWithUnknown);
    const auto read = VTLStorageObjectFromDictionary<VTLArticle>(withUnknown);
    ASSERT_TRUE(read);
    // The lookup returns an optional. Falling back to an empty list makes a missing type show up
    // as size 0 in this expectation.
    EXPECT_EQ(read->childrenOfType(QStringLiteral("1")).value_or(VTLTreeModelObject::ChildList()).size(), 1);
    EXPECT_EQ(read->childrenOfType(QStringLiteral("1"))->first()->identifier(), page->identifier());
    // There is no page type number for this string, so the string itself serves as the key in
    // memory. That lets the next save write it again instead of dropping the list.
    EXPECT_TRUE(read->typedChildren().contains(QStringLiteral("kVTLContentPageTypeFoldable")));
    const QJsonObject rewritten = read->propertiesJSONDictionary().value(kVTLTreeModelObjectTypedChildrenKey).toObject();
    EXPECT_TRUE(rewritten.contains(QStringLiteral("kVTLContentPageTypeFoldable")));
    EXPECT_EQ(rewritten.value(QStringLiteral("kVTLContentPageTypeLandscapeIPad")).toArray().size(), 1);
}

// The flag is checked through a move: an article is a subarticle while its parent is a page and
// stops being one under a ressort. The page's own answer follows its current children in the same
// way.
TEST(VTLIssueTreeTest, SubarticleFlagFollowsTheParent)
{
    VTLContentRegisterClasses();
    const auto ressort = VTLModelObject::create<VTLRessort>();
    const auto page = VTLModelObject::create<VTLPage>();
    const auto article = VTLModelObject::create<VTLArticle>();
    EXPECT_FALSE(page->hasSubarticles());
    page->appendChild(article);
    EXPECT_TRUE(article->isSubarticle());
    EXPECT_TRUE(page->hasSubarticles());
    // The article leaves the page before it joins the ressort, so it never has two parents.
    page->removeChild(article);
    ressort->appendChild(article);
    EXPECT_FALSE(article->isSubarticle());
    EXPECT_FALSE(page->hasSubarticles());
}

TEST(VTLIssueTreeTest, PageValuesSurviveTheStoredForm)
{
    VTLContentRegisterClasses();
    const auto page = VTLModelObject::create<VTLPage>();
    page->setPageBackgroundColor(QColor(0x12, 0x34, 0x56));
    page->setGuideLines({VTLGuideLinesContainerMakeLineDictionary(QStringLiteral("g1"), kVTLGuideLineVertical, QColor(255, 0, 0), 12.5)});
    const QJsonObject stored = page->propertiesJSONDictionary();
    // The colour is stored as a hex string, with the components 0x12, 0x34 and 0x56 giving
    // "#123456".
    EXPECT_EQ(stored.value(kVTLInspectorPageBackgroundColorKey).toString(), QStringLiteral("#123456"));
    const auto read = VTLStorageObjectFromDictionary<VTLPage>(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pageBackgroundColor(), QColor(0x12, 0x34, 0x56));
    ASSERT_EQ(read->guideLines().size(), 1);
    const QVariant color = read->guideLines().first().toMap().value(kVTLGuideLinesContainerLineDictColorKey);
    // The type is checked before the value because QVariant can also convert a colour string to
    // QColor. The value check alone would pass if the guide line still held the stored text.
    EXPECT_EQ(color.userType(), QMetaType::QColor);
    EXPECT_EQ(color.value<QColor>(), QColor(255, 0, 0));
    EXPECT_TRUE(read->canHaveSubarticles());

    // Sizes by page type, and thumbnail sizes (limits, none).
    EXPECT_EQ(VTLPageSizeForPageType(2), QSizeF(768, 1024));
    // Only type 2 has the upright size; 0 and 3 get the same landscape size as type 1.
    for (quint64 type : {0, 1, 3})
        EXPECT_EQ(VTLPageSizeForPageType(type), QSizeF(1024, 768));
    // The page is 1024 by 768, so a width of 100 gives a height of 100 * 768 / 1024 = 75. The
    // width decides here, and the height limit of 50 does not reduce the result.
    EXPECT_EQ(page->thumbSizeWithConstraints(QSizeF(100, 50)), QSizeF(100, 75));
    page->setWidth(768);
    page->setHeight(1024);
    // A default QSizeF is invalid and stands for no limits. The upright page then gets a height of
    // 250 and a width of 250 * 768 / 1024 = 187.5, rounded to 188.
    EXPECT_EQ(page->thumbSizeWithConstraints(QSizeF()), QSizeF(188, 250));
    const QImage blank = page->defaultThumbnailForSize(QSizeF(30, 20));
    // The size must hold before a pixel is read; (29, 19) is the last pixel of a 30 by 20 image,
    // so the white fill is checked up to the far corner.
    ASSERT_EQ(blank.size(), QSize(30, 20));
    EXPECT_EQ(blank.pixel(29, 19), qRgb(255, 255, 255));
    // A size too large for an image yields a null image, which callers have to expect.
    EXPECT_TRUE(page->defaultThumbnailForSize(QSizeF(1e9, 1e9)).isNull());
}

TEST_F(ProjectFixture, ANewProjectKeepsItsTreeThroughSaveAndReopenWithoutUndoSteps)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // The iteration is ended before the undo check, so that a step completed only at the end of an
    // event loop turn would be noticed too.
    VTLContentTest::endEventLoopIteration();
    EXPECT_FALSE(project->undoManager()->canUndo());
    const QString package = dir.filePath(QStringLiteral("Issue.vantoloproject"));
    ASSERT_TRUE(save(project, package));
    project->close();

    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    const auto issue = std::dynamic_pointer_cast<VTLIssue>(reopened->selectedStructureRoot());
    ASSERT_TRUE(issue);
    // The size is asserted first because the second child is fetched by index below. The default
    // issue holds the ressort with the article's two pages and, after it, an empty one.
    ASSERT_EQ(issue->children().size(), 2);
    const auto article = firstArticle(reopened);
    ASSERT_TRUE(article);
    EXPECT_TRUE(std::dynamic_pointer_cast<VTLRessort>(issue->children().at(1))->children().isEmpty());
    ASSERT_EQ(article->children().size(), 2);
    EXPECT_EQ(pageAt(reopened, 0)->title(), QStringLiteral("Hello!"));
    EXPECT_EQ(pageAt(reopened, 1)->title(), QStringLiteral("Untitled Page"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pageAt(reopened, i)->pageType(), kVTLContentPageTypeLandscapeIPad);
    // Reading the tree sets many values, none of which may turn into something the user can undo.
    EXPECT_FALSE(reopened->undoManager()->canUndo());

    // The package is a directory, and its structure file is read directly to check the text on
    // disk. The portrait string must be there although both pages are landscape, since empty lists
    // are written as well.
    const QJsonObject structure = readJSON(package + QStringLiteral("/structure.json"));
    const QByteArray text = QJsonDocument(structure).toJson();
    EXPECT_TRUE(text.contains("\"kVTLContentPageTypeLandscapeIPad\"")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("\"kVTLContentPageTypePortraitIPad\""));
}

// A page rename recorded into the project's stream, as commands record values (inside an open
// default action), is one undo step that brings back the title it had, stored or the class's
// default; redo renames it again.
TEST_F(ProjectFixture, UndoingAPageRenameRestoresTheEarlierTitle)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    VTLContentTest::endEventLoopIteration();
    VTLUndoManager* undo = project->undoManager();
    // Clearing the stack leaves the rename as the only thing the first undo can act on.
    undo->removeAllActions();
    // The window would make the project's stream current.
    VTLChangeStream::setCurrentChangeStreamProvider([&project] { return project->changeStream(); });
    for (int i : {0, 1}) {
        const VTLPage::Ptr page = pageAt(project, i);
        ASSERT_TRUE(page);
        const QString before = page->title();  // "Hello!" is stored, the second page's is the default
        // The order matters: the action is opened, the page records into the stream, the title
        // changes, recording finishes, and the end of the iteration completes the step. Only then
        // can it be undone.
        project->changeStream()->beginDefaultActionWithLabel(QStringLiteral("Rename"));
        page->beginRecordingValueChangesIntoChangeStream(project->changeStream());
        page->setTitle(QStringLiteral("Renamed"));
        page->finishRecordingValueChangesIntoChangeStream();
        VTLContentTest::endEventLoopIteration();
        ASSERT_TRUE(undo->canUndo()) << i;
        undo->undo();
        EXPECT_EQ(page->title(), before) << i;
        ASSERT_TRUE(undo->canRedo()) << i;
        // The first pass ends with its rename redone, so that step is still on the stack when the
        // second page is renamed. A single undo must then take back only the newer one.
        undo->redo();
        EXPECT_EQ(page->title(), QStringLiteral("Renamed")) << i;
    }
    // The provider captures the local project by reference, so it is cleared before that variable
    // goes out of scope.
    VTLChangeStream::setCurrentChangeStreamProvider({});
}

TEST_F(ProjectFixture, TheFirstPageFillerFillsHelloWithoutAnUndoStep)
{
    // The filler has to be set before the project is created, because creation is what runs it. It
    // is cleared straight afterwards so that projects created later do not get these boxes.
    VTLContentSetDefaultFirstPageFiller([](VTLPage& page) {
        for (int x : {20, 140, 260}) {
            auto box = VTLModelObject::create<ChainedTextBox>();
            box->setFrame(QRectF(x, 20, 100, 200));
            page.addContentElement(box);
        }
    });
    VTLMagazineDocumentPtr project = newProject();
    VTLContentSetDefaultFirstPageFiller({});
    VTLContentTest::endEventLoopIteration();
    EXPECT_FALSE(project->undoManager()->canUndo());
    const VTLPage::Ptr hello = pageAt(project, 0);
    ASSERT_TRUE(hello);
    // Filling the page must give back every reference it took; the elements are then acquired
    // anew, which shows that they outlive the filler.
    EXPECT_EQ(hello->contentElementsReferenceCount(), 0);
    const auto manager = hello->acquireContentElementsManager();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->children().size(), 3);
    // Depth follows the order of adding and starts at 0, so the third box has index 2.
    EXPECT_EQ(std::dynamic_pointer_cast<ChainedTextBox>(manager->children().at(2))->zIndex(), 2);
    hello->unrefContentElementsManager();
}

TEST_F(ProjectFixture, ArticleDataIsLoadedOnceAndUnloadedAfterTheLastReference)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto article = firstArticle(project);
    ASSERT_TRUE(article);
    const auto data = article->referenceArticleData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->flowLayoutConfiguration().isEmpty());  // no file yet: a new configuration
    // A second reference returns the same object, so two releases are needed before the data is
    // unloaded.
    EXPECT_EQ(article->referenceArticleData(), data);
    // Article data is kept out of both the project's model manager and the shared one, so it
    // cannot be found by identifier.
    EXPECT_FALSE(project->modelManager()->objectWithIdentifier(data->identifier()));
    EXPECT_FALSE(VTLModelManager::sharedManager().objectWithIdentifier(data->identifier()));

    // A configuration this version cannot read yet is written back as it was read.
    const QVariantMap configuration{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLFlowLayoutArticleConfiguration")},
                                    {QStringLiteral("hiddenBoxes"), QVariantList{QStringLiteral("id-A")}}};
    data->setFlowLayoutConfiguration(configuration);
    const QString file = workingCopyFile(project, QStringLiteral("article-data/%1/article-data.json").arg(article->identifier()));
    // One of two references remains, so nothing is written yet. The file appears with the second
    // release, which is the last.
    article->unreferenceArticleData();
    EXPECT_FALSE(QFile::exists(file));
    article->unreferenceArticleData();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(readJSON(file).value(kVTLArticleDataFlowLayoutConfigurationKey).toObject().toVariantMap(), configuration);

    // This reference comes after the unload, so the configuration has to be read from the file
    // just written.
    const auto reloaded = article->referenceArticleData();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->flowLayoutConfiguration(), configuration);
    article->unreferenceArticleData();

    const auto detached = VTLModelObject::create<VTLArticle>();
    EXPECT_FALSE(detached->referenceArticleData());  // no document: nothing to load from
    // Releasing after a failed reference must be harmless, so a caller need not track whether
    // loading succeeded.
    detached->unreferenceArticleData();
}

TEST_F(ProjectFixture, TheDocumentsPageTypeSelectsTheArticlesPages)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto article = firstArticle(project);
    ASSERT_EQ(article->children().size(), 2);
    auto portrait = VTLModelObject::create<VTLPage>();
    portrait->setPageType(kVTLContentPageTypePortraitIPad);
    project->setSelectedPageType(kVTLContentPageTypePortraitIPad);
    // Setting the document again makes the article take up the newly selected page type. From here
    // on children() shows the portrait list, which is still empty.
    article->setDocument(project);
    EXPECT_TRUE(article->children().isEmpty());
    // The page goes into the list of the selected type: "2" grows to one page while "1" keeps its
    // two landscape pages.
    article->appendChild(portrait);
    EXPECT_EQ(article->childrenOfType(QStringLiteral("2"))->size(), 1);
    EXPECT_EQ(article->childrenOfType(QStringLiteral("1"))->size(), 2);
}

namespace {
// Records what the article hands over for automatic assignment.
class AssigningLibrary : public VTLContentTest::Library
{
public:
    using Library::Library;
    void autoAssignAssetsToContentElementArrayByTagName(const QList<VTLModelObjectPtr>& elements,
                                                        const QList<VTLModelObjectPtr>& assets) override
    {
        // The count tells a call with empty lists apart from no call at all, which the lists alone
        // could not show.
        ++calls;
        handed = elements;
        handedAssets = assets;
    }
    int calls = 0;
    QList<VTLModelObjectPtr> handed, handedAssets;
};
} // namespace

TEST_F(ProjectFixture, AutomaticAssignmentHandsTheElementsInTagOrderPageAfterPage)
{
    VTLMagazineDocumentPtr project = newProject();
    auto library = std::make_shared<AssigningLibrary>(project);
    VTLContentTest::Services services;
    // The library is entered under the project's identifier, so the article's assignment reaches
    // this recorder.
    services.libraries[project->identifier()] = library;
    const auto article = firstArticle(project);
    // The tag order lives in memory only: the first page stays loaded meanwhile.
    pageAt(project, 0)->acquireContentElementsManager();
    QStringList identifiers;
    // Boxes 0 and 1 go on the first page and box 2 on the second. The second page is not kept
    // loaded, which does no harm as its single box needs no order.
    for (int i = 0; i < 3; ++i) {
        auto made = VTLModelObject::create<ChainedTextBox>();
        identifiers << made->identifier();
        pageAt(project, i == 2 ? 1 : 0)->addContentElement(made);
        made->setPropertyValue(qint64(i == 0 ? 5 : 1), kVTLContentElementAssetTagOrderKey);  // no renumbering
    }
    const auto asset = library->addImage(QStringLiteral("a"));

    // Without assets the library is not called at all.
    article->autoAssignAssetsByTag({});
    EXPECT_EQ(library->calls, 0);
    article->autoAssignAssetsByTag({asset});
    ASSERT_EQ(library->calls, 1);
    QStringList handed;
    for (const VTLModelObjectPtr& element : library->handed)
        handed << element->identifier();
    // On the first page order 1 comes before order 5, so box 1 precedes box 0. Box 2 also has
    // order 1 but comes last, because sorting happens within each page; one sort across both pages
    // would place it ahead of box 0.
    EXPECT_EQ(handed, (QStringList{identifiers[1], identifiers[0], identifiers[2]}));
    EXPECT_EQ(library->handedAssets, QList<VTLModelObjectPtr>{asset});
    // The remaining reference is the one this test took; the assignment has released its own on
    // both pages.
    EXPECT_EQ(pageAt(project, 0)->contentElementsReferenceCount(), 1);
    EXPECT_EQ(pageAt(project, 1)->contentElementsReferenceCount(), 0);
    pageAt(project, 0)->unrefContentElementsManager();
}
