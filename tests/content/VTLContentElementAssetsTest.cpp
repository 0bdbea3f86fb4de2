/*
 * Checks how a content element keeps its list of assigned assets: the default asset given on
 * attachment, the swap in an element that takes one asset, the refill when the last real asset
 * goes, and what is announced and recorded on the way. An assignment runs from the element to the
 * library, which notes the element's path on the asset, and to the project's change stream, where
 * the records up to endEventLoopIteration form one undo step. Tests that count steps therefore end
 * the iteration first. The last two tests use no fixture, since they need two projects or a
 * project without registered services.
 */
#include "VTLContentTestSupport.h"

#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"

#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Keeps the order of the arguments, so a comparison with an element's list checks the order of the
// assets as well as their presence. The pointers are dereferenced and must not be null.
QStringList ids(const std::initializer_list<VTLModelObjectPtr>& assets)
{
    QStringList list;
    for (const VTLModelObjectPtr& asset : assets)
        list.append(asset->identifier());
    return list;
}

// Counts the notifications of one name whose sender is the element.
struct Posted
{
    // Declared before the token, so it is already zero when the constructor registers the observer
    // that raises it.
    int count = 0;
    // The observer's callback holds the address of this object, so a Posted has to stay where it
    // was built; the count of a copy would not rise.
    VTLObserverToken token;
    Posted(const QString& name, const void* sender)
        : token(VTLNotificationCenter::defaultCenter().addObserver(name, sender, [this](const VTLNotification&) { ++count; }))
    {
    }
};

// One project with a default image and two ordinary ones, whose stream is locked as the current
// one for the length of a test.
struct AssetsFixture : ::testing::Test
{
    // Declared before the project, so it is destroyed after it.
    Services services;
    Project project;
    std::shared_ptr<ImageAsset> placeholder, first, second;

    void SetUp() override
    {
        services.add(project);
        VTLChangeStream::lockCurrentChangeStream(project.stream());
        // The second argument makes this the library's default asset, the one an ImageElement
        // receives when it is placed.
        placeholder = project.library->addImage(QStringLiteral("placeholder"), true);
        first = project.library->addImage(QStringLiteral("first"));
        second = project.library->addImage(QStringLiteral("second"));
    }
    void TearDown() override { VTLChangeStream::unlockCurrentChangeStream(); }
    // Senders are compared as bare addresses, so the element is first brought to its
    // VTLModelObject address; a pointer to a derived type need not have the same value once it is
    // a void pointer.
    const void* sender(const VTLModelObjectPtr& element) { return static_cast<const VTLModelObject*>(element.get()); }
};

TEST_F(AssetsFixture, ReplacingTheImageOfASingleAssetElementIsOneUndoStep)
{
    auto element = project.place<ImageElement>();
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({placeholder}));  // given on attachment
    element->assignAsset(first);
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({first}));  // the placeholder gave way
    // Closes the step of the first assignment, so that the replacement below cannot merge with it.
    endEventLoopIteration();
    // Any value but "full" would do: the replacement resets the viewport to "full", and only a
    // different start makes that reset and its undo visible.
    element->setValue(QStringLiteral("viewport"), QStringLiteral("cropped"));
    const int steps = project.stream()->changes().size();

    // Registered after the first assignment, so only the replacement is counted.
    Posted assigned(VTLContentElementDidAssignAssetNotification, sender(element));
    element->assignAsset(second);
    endEventLoopIteration();
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({second}));
    EXPECT_EQ(element->viewport(), QStringLiteral("full"));
    EXPECT_EQ(assigned.count, 1);
    ASSERT_EQ(project.stream()->changes().size(), steps + 1);
    EXPECT_EQ(project.stream()->undoActionName(), QStringLiteral("Replace Asset"));
    EXPECT_EQ(project.stream()->changes().last()->numChanges(), 2);  // unassign + assign
    // The library's record moves with the assignment: the new asset lists the element's path and
    // the replaced one lists none.
    EXPECT_EQ(second->paths, QList<QStringList>{element->modelObjectPath()->identifierPath()});
    EXPECT_TRUE(first->paths.isEmpty());

    // A single undo has to bring back both the earlier asset and the viewport that the replacement
    // had reset.
    project.stream()->undo();
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({first}));
    EXPECT_EQ(element->viewport(), QStringLiteral("cropped"));
    project.stream()->redo();
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({second}));
    EXPECT_EQ(element->viewport(), QStringLiteral("full"));
    EXPECT_EQ(project.stream()->changes().size(), steps + 1);  // undo and redo recorded nothing new
}

TEST_F(AssetsFixture, UnassigningTheLastRealAssetPutsTheDefaultBack)
{
    auto element = project.place<ImageElement>();
    element->assignAsset(first);
    QList<QVariant> announced;
    // The null sender lets changes of any object in the document through, so the callback keeps
    // only those of the asset list's key path.
    VTLObserverToken token = project.document->notificationCenter()->addObserver(
        VTLModelObjectDidChangeValueForKeyPathNotification, nullptr, [&](const VTLNotification& n) {
            if (n.userInfo.value(QStringLiteral("keyPath")) == kVTLContentElementAssignedAssetIdentifiersKey)
                announced.append(n.userInfo.value(QStringLiteral("newValue")));
        });
    Posted unassigned(VTLContentElementDidUnassignAssetNotification, sender(element));
    element->unassignAsset(first);
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({placeholder}));
    // The removal itself is not announced: one store, with the default asset already in it.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().toList(), QVariantList{placeholder->identifier()});
    EXPECT_EQ(unassigned.count, 1);
    EXPECT_FALSE(element->hasAnyAssetExceptDefaultAsset());
    EXPECT_TRUE(element->lastAssignedAssetIdentifier() == placeholder->identifier());

    // Unassigning the default asset (or one not assigned) refills nothing.
    element->unassignAsset(second);
    // Only the loss of a real asset triggers the refill. The placeholder is the sole entry here,
    // so removing it leaves the list empty and the last assigned identifier null.
    element->unassignAsset(placeholder);
    EXPECT_TRUE(element->assignedAssetIdentifiers().isEmpty());
    EXPECT_TRUE(element->lastAssignedAssetIdentifier().isNull());
}

TEST_F(AssetsFixture, AcceptanceListsAndIdentifiers)
{
    // The base element accepts nothing: no default asset on attachment.
    auto base = project.place<VTLContentElement>();
    EXPECT_FALSE(base->hasAnyAsset());
    base->assignAsset(first);
    EXPECT_FALSE(base->hasAnyAsset());

    auto slideshow = project.place<SlideshowElement>();
    slideshow->assignAsset(first);  // the lone default asset stays: several assets are taken
    slideshow->assignAsset(second);
    slideshow->assignAsset(second);  // already there
    EXPECT_EQ(slideshow->assignedAssetIdentifiers(), ids({placeholder, first, second}));
    EXPECT_EQ(slideshow->uniqueIdentifierForAssignedAsset(first),
              slideshow->identifier() + QLatin1Char('-') + first->identifier() + QStringLiteral("-1"));
    // The new image is in the library but not in this element's list, and that alone makes the
    // identifier null.
    EXPECT_TRUE(slideshow->uniqueIdentifierForAssignedAsset(project.library->addImage(QStringLiteral("x"))).isNull());

    // Identifiers that resolve nowhere are skipped and kept.
    slideshow->setAssignedAssetIdentifiers({QStringLiteral("id-gone"), first->identifier()});
    EXPECT_EQ(slideshow->assignedAssets(), QList<VTLModelObjectPtr>{first});
    EXPECT_EQ(slideshow->anyAssignedAsset(), first);
    EXPECT_EQ(slideshow->assignedAssetIdentifiers().size(), 2);

    // The given assets take the front in the given order, and the identifier that resolves nowhere
    // moves behind them instead of being lost: "id-gone", first becomes second, first, "id-gone".
    slideshow->replaceAssignedAssets({second, first}, true);
    EXPECT_EQ(slideshow->assignedAssetIdentifiers(), ids({second, first}) << QStringLiteral("id-gone"));
}

TEST_F(AssetsFixture, PlacementOnThePage)
{
    auto element = project.place<ImageElement>();
    EXPECT_EQ(element->contentElementContainer(), project.page);
    EXPECT_FALSE(element->containerPage());  // the test page is no "VTLPage"
    EXPECT_EQ(element->sizeOfContentElementContainer(), QSizeF(1024, 768));
    EXPECT_EQ(element->modelObjectPath()->identifierPath(), (QStringList{project.page->identifier(), element->identifier()}));
    // Created but never placed, so it has no container and its container size falls back to zero.
    auto loose = VTLModelObject::create<ImageElement>();
    EXPECT_FALSE(loose->contentElementContainer());
    EXPECT_EQ(loose->sizeOfContentElementContainer(), QSizeF(0, 0));

    // Unassigning everything reaches the element's own assets (the placeholder comes back).
    element->assignAsset(first);
    element->unassignAllAssets();
    EXPECT_EQ(element->assignedAssetIdentifiers(), ids({placeholder}));
}

TEST_F(AssetsFixture, SignificantChangesPostThePageElementsNotification)
{
    auto element = project.place<ImageElement>();
    // Created after the element was placed, so the placement itself is not counted.
    Posted changed(VTLPageElementsDidChangeNotification, sender(element));
    struct Case
    {
        QString key;
        QVariant value;
        int posts;
    };
    // The rows run in order on the same element: the second repeats the value of the first and so
    // changes nothing. Moving it to the front would make it post.
    const Case cases[] = {
        {QStringLiteral("viewport"), QStringLiteral("a"), 1},  // flagged YES
        {QStringLiteral("viewport"), QStringLiteral("a"), 0},  // unchanged
        {QStringLiteral("caption"), QStringLiteral("c"), 0},   // flagged NO
        {QStringLiteral("crop"), QStringLiteral("c"), 1},      // depends on a YES key
    };
    for (const Case& c : cases) {
        // The counter runs on through all rows, so each one is judged by its own rise.
        const int before = changed.count;
        element->setValue(c.key, c.value);
        EXPECT_EQ(changed.count - before, c.posts) << qPrintable(c.key);
    }
}

// The fault mended: with two projects open, an assignment is recorded in the element's own
// project, never in the current stream of the other.
TEST(VTLContentElementTwoProjectsTest, AnAssignmentLeavesTheOtherProjectsUndoHistoryAlone)
{
    Services services;
    Project one, other;
    services.add(one);
    services.add(other);
    auto image = one.library->addImage(QStringLiteral("image"));
    auto element = one.place<ImageElement>();
    VTLChangeStream::lockCurrentChangeStream(other.stream());  // the other project is frontmost

    element->assignAsset(image);
    endEventLoopIteration();
    EXPECT_TRUE(other.stream()->changes().isEmpty());
    EXPECT_FALSE(other.stream()->canUndo());
    ASSERT_TRUE(one.stream()->canUndo());

    // The list ends up empty rather than with a placeholder, because this project's library has no
    // default image.
    one.stream()->undo();
    endEventLoopIteration();
    EXPECT_TRUE(element->assignedAssetIdentifiers().isEmpty());
    EXPECT_TRUE(other.stream()->changes().isEmpty());
    VTLChangeStream::unlockCurrentChangeStream();
}

} // namespace

namespace {

// Until the asset library registers itself nothing resolves, and nothing empties the lists read.
TEST(VTLContentElementWithoutLibraryTest, TheListStaysAsRead)
{
    // The project is deliberately not added to any Services, which leaves its asset library
    // unregistered.
    Project project;
    auto element = project.place<SlideshowElement>();
    element->setAssignedAssetIdentifiers({QStringLiteral("id-a"), QStringLiteral("id-b")});
    auto read = VTLStorageObjectFromDictionary<SlideshowElement>(element->propertiesJSONDictionary());
    ASSERT_TRUE(read);
    const QStringList stored{QStringLiteral("id-a"), QStringLiteral("id-b")};
    EXPECT_EQ(read->assignedAssetIdentifiers(), stored);
    EXPECT_TRUE(read->assignedAssets().isEmpty());
    // Appending, restoring and both paste steps follow one another on the element read from
    // storage; the two unresolved identifiers must survive them all, in order.
    project.page->manager->appendChild(read);
    read->modelObjectHasBeenRestored();
    read->prepareForPastingIntoContainer(project.page, read, project.document);
    read->finishPastingIntoContainer(project.page, read, project.document);
    EXPECT_EQ(read->assignedAssetIdentifiers(), stored);
}

} // namespace
