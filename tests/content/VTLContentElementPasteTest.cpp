/*
 * Copies a slideshow element through the general pasteboard and checks what becomes of its assets
 * in another project, in its own project and on a template page. The fixture writes the element
 * from the source project, and pasteInto reads it back and takes it through the paste steps. The
 * results are judged by the target's library, by the options the copy saw with each assignment and
 * by the source's undo history, which a paste into the target must leave alone. A test that alters
 * the element or the clipboard has to write the pasteboard again before it pastes.
 */
#include "VTLContentTestSupport.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// The paste protocol of a view: read, make the context current, prepare, insert, finish.
QList<std::shared_ptr<SlideshowElement>> pasteInto(Project& target, const std::shared_ptr<Page>& page = nullptr)
{
    // Without an explicit page the paste goes to the target project's own page.
    const std::shared_ptr<Page> container = page ? page : target.page;
    const VTLModelObjectsPBoardManager manager;
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    const QList<VTLModelObjectPtr> objects =
        manager.readModelsFromPasteboard(general.get(), {kVTLPasteboardContentElementsPBoardType});
    QList<std::shared_ptr<SlideshowElement>> pasted;
    // Nothing readable gives an empty list. The return also guards the call of first() below,
    // which needs at least one object.
    if (objects.isEmpty())
        return pasted;
    // The context names the document the objects come from, taken from the first of them, and the
    // one they go to. It stays current until the last object is finished.
    auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, objects.first()->document(),
                                                                                    target.document);
    for (const VTLModelObjectPtr& object : objects) {
        // Each object passes through all three steps before the next one starts: prepared while
        // still outside the page, then inserted, then finished in its place.
        object->prepareForPastingIntoContainer(container, object, target.document);
        container->manager->appendChild(object);
        object->finishPastingIntoContainer(container, object, target.document);
        // An object of another class is added as a null pointer, so the size still equals the
        // number of objects read; callers check the pointer before using it.
        pasted.append(std::dynamic_pointer_cast<SlideshowElement>(object));
    }
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
    return pasted;
}

// The page class of page templates, recognised by its stored class name.
class TemplatePage : public Page
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // A function-local static is built once, on the first call, so every caller gets the same
        // class object. It names Page's class as its parent.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTemplatePage"), &Page::staticClass(), [] { return std::make_shared<TemplatePage>(); }, {}, {}});
        return cls;
    }
    // The class object goes on to Page, so an instance carries the stored name "VTLTemplatePage"
    // instead of that of Page.
    explicit TemplatePage(const VTLKeyValueClass& cls = staticClass()) : Page(cls) {}
};

// Two projects registered side by side, each with its own default image. The source's slideshow is
// already on the pasteboard when a test begins, and the target's stream is the current one.
struct PasteFixture : ::testing::Test
{
    Services services;
    Project source, target;
    std::shared_ptr<ImageAsset> placeholder, a, b, targetPlaceholder;
    std::shared_ptr<SlideshowElement> element;

    void SetUp() override
    {
        services.add(source);
        services.add(target);
        placeholder = source.library->addImage(QStringLiteral("placeholder"), true);
        a = source.library->addImage(QStringLiteral("a"));
        b = source.library->addImage(QStringLiteral("b"));
        targetPlaceholder = target.library->addImage(QStringLiteral("target placeholder"), true);
        // Placing the slideshow gives it the source's placeholder, so after the two assignments
        // below it holds three assets: placeholder, a, b.
        element = source.place<SlideshowElement>();
        element->assignAsset(a);
        element->assignAsset(b);
        VTLModelObjectsPBoardManager().writeModelItems({element}, VTLPasteboard::generalPasteboard().get(),
                                                        kVTLPasteboardContentElementsPBoardType);
        VTLChangeStream::lockCurrentChangeStream(target.stream());
        // Closes the records made during the set-up, so that they cannot turn up later as steps
        // caused by the paste.
        endEventLoopIteration();
    }
    void TearDown() override { VTLChangeStream::unlockCurrentChangeStream(); }

    // Local identifiers change on import while the global one stays, so this is how an imported
    // asset is matched with its original. An identifier the library cannot resolve to an Asset
    // gives an empty string.
    QString global(const QString& identifier, Library& library)
    {
        auto* asset = dynamic_cast<Asset*>(library.assetForIdentifier(identifier).get());
        return asset ? asset->globalIdentifier() : QString();
    }
};

TEST_F(PasteFixture, PastingIntoAnotherProjectImportsTheAssets)
{
    ASSERT_EQ(element->assignedAssetIdentifiers().size(), 3);  // the placeholder stays in a slideshow
    const int sourceSteps = source.stream()->changes().size();
    const auto pasted = pasteInto(target);
    ASSERT_EQ(pasted.size(), 1);
    const auto& copy = pasted.first();
    ASSERT_TRUE(copy);
    const QStringList ids = copy->assignedAssetIdentifiers();
    ASSERT_EQ(ids.size(), 3);
    // The source's placeholder is exchanged for the target's and not imported, which is why the
    // library counts two imports for three assets.
    EXPECT_EQ(ids.at(0), targetPlaceholder->identifier());
    EXPECT_EQ(global(ids.at(1), *target.library), QStringLiteral("a"));
    EXPECT_EQ(global(ids.at(2), *target.library), QStringLiteral("b"));
    EXPECT_FALSE(source.library->assets.contains(ids.at(1)));
    EXPECT_EQ(target.library->imports, 2);
    EXPECT_EQ(copy->assignedAssets().size(), 3);

    // Imported assets come without notification and keep the box's state; the default asset
    // is assigned as the user would.
    ASSERT_EQ(copy->optionsSeen.size(), 3);
    // One row for each assignment in list order: the target's placeholder, then a, then b.
    const struct
    {
        bool notify, keepBoxState;
    } expected[] = {{true, false}, {false, true}, {false, true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->optionsSeen.at(i).value(kVTLContentElementAssignAssetOptionNotify).toBool(), expected[i].notify) << i;
        EXPECT_EQ(copy->optionsSeen.at(i).value(kVTLContentElementAssignAssetOptionKeepBoxState).toBool(),
                  expected[i].keepBoxState)
            << i;
    }
    // The paste's records belong to the target project.
    endEventLoopIteration();
    EXPECT_EQ(source.stream()->changes().size(), sourceSteps);
    EXPECT_EQ(element->assignedAssetIdentifiers().size(), 3);
}

TEST_F(PasteFixture, PastingIntoTheSameProjectKeepsTheIdentifiers)
{
    const QStringList before = element->assignedAssetIdentifiers();
    const auto pasted = pasteInto(source);
    ASSERT_EQ(pasted.size(), 1);
    ASSERT_TRUE(pasted.first());
    // The element gets a new identifier but its assets keep theirs; the library still holds the
    // same three images.
    EXPECT_NE(pasted.first()->identifier(), element->identifier());
    EXPECT_EQ(pasted.first()->assignedAssetIdentifiers(), before);
    EXPECT_EQ(source.library->assets.size(), 3);
    // The copy is known to the library under its path in the page.
    const QStringList path{source.page->identifier(), pasted.first()->identifier()};
    EXPECT_TRUE(source.library->registeredPaths.contains({path, a->identifier()}));
}

// An element without assets read from the clipboard is not given (nor recorded) its source's
// default asset; pasted, it gets the target's.
TEST_F(PasteFixture, AnEmptyElementGetsTheTargetsDefaultAssetOnly)
{
    // The pasteboard still holds the three assets written during set-up, so the emptied element is
    // written again.
    element->setAssignedAssetIdentifiers({});
    VTLModelObjectsPBoardManager().writeModelItems({element}, VTLPasteboard::generalPasteboard().get(),
                                                    kVTLPasteboardContentElementsPBoardType);
    const int sourceSteps = source.stream()->changes().size();
    const auto pasted = pasteInto(target);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.first()->assignedAssetIdentifiers(), QStringList{targetPlaceholder->identifier()});
    endEventLoopIteration();
    EXPECT_EQ(source.stream()->changes().size(), sourceSteps);
}

// Into a page template the default asset keeps the box's state and is not announced.
TEST_F(PasteFixture, IntoATemplatePageTheDefaultAssetKeepsTheBoxState)
{
    auto templatePage = VTLModelObject::create<TemplatePage>();
    templatePage->setDocument(target.document);
    // The page gets a manager of its own, tied to it as owner and to the target's document,
    // because pasteInto appends to the manager of the page it is given.
    templatePage->manager = VTLModelObject::create<ElementsManager>();
    templatePage->manager->setSubtreeManager(true);
    templatePage->manager->setManagedSubtreeOwner(templatePage);
    templatePage->manager->setDocument(target.document);
    const auto pasted = pasteInto(target, templatePage);
    ASSERT_EQ(pasted.size(), 1);
    ASSERT_FALSE(pasted.first()->optionsSeen.isEmpty());
    // The default asset is assigned first, so the first recorded options are the ones that belong
    // to it.
    const QVariantMap options = pasted.first()->optionsSeen.first();
    EXPECT_FALSE(options.value(kVTLContentElementAssignAssetOptionNotify).toBool());
    EXPECT_TRUE(options.value(kVTLContentElementAssignAssetOptionKeepBoxState).toBool());
    EXPECT_EQ(pasted.first()->assignedAssetIdentifiers().first(), targetPlaceholder->identifier());
}

// A clipboard whose snapshots are not assets (another element, a number) still pastes: each
// such asset comes from the source library instead.
TEST_F(PasteFixture, SnapshotsThatAreNotAssetsAreIgnored)
{
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    QJsonArray list = general->propertyListForType(kVTLPasteboardContentElementsPBoardType).toArray();
    ASSERT_EQ(list.size(), 1);
    QJsonObject entry = list.at(0).toObject();
    QJsonObject snapshots = entry.value(kVTLContentElementSnapshotAssetsPasteboardKey).toObject();
    ASSERT_EQ(snapshots.size(), 3);
    snapshots.insert(a->identifier(), entry);  // an element, with these very snapshots inside
    snapshots.insert(b->identifier(), 7);
    // Qt's JSON containers are values, so the altered snapshots must go back into the entry, the
    // entry into the list and the list onto the pasteboard; otherwise the paste would read the old
    // data.
    entry.insert(kVTLContentElementSnapshotAssetsPasteboardKey, snapshots);
    list.replace(0, entry);
    general->setPropertyList(list, kVTLPasteboardContentElementsPBoardType);

    const auto pasted = pasteInto(target);
    ASSERT_EQ(pasted.size(), 1);
    const QStringList ids = pasted.first()->assignedAssetIdentifiers();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(global(ids.at(1), *target.library), QStringLiteral("a"));
    EXPECT_EQ(global(ids.at(2), *target.library), QStringLiteral("b"));
    // The element smuggled in as a snapshot must not appear on the page as a second child.
    EXPECT_EQ(target.page->manager->numChildren(), 1);
}

} // namespace
