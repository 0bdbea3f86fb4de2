/*
 * Checks the place an element holds among the elements that share its asset tag. Orders count from
 * 1 without gaps: a new element goes last, and a changed order, a removal or an undo moves the
 * others along. The tag reached through an element carries that element's order and is stored with
 * it, so both come back from storage even when the shared tag is gone. The tests work on the
 * page's manager and the project's stream, and read the orders back by key.
 */
#include "VTLContentTestSupport.h"

#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// A missing or unreadable value comes out as 0, which cannot be mistaken for a real order, since
// those start at 1.
qint64 orderOf(const VTLModelObjectPtr& element)
{
    return element->value(kVTLContentElementAssetTagOrderKey).toLongLong();
}

struct TagsFixture : ::testing::Test
{
    Services services;
    Project project;
    // Initialised from services.tags, so both tags have to stay declared below services.
    VTLModelObjectPtr red = services.tags.addTag(QStringLiteral("red"));
    VTLModelObjectPtr blue = services.tags.addTag(QStringLiteral("blue"));

    void SetUp() override
    {
        services.add(project);
        VTLChangeStream::lockCurrentChangeStream(project.stream());
    }
    void TearDown() override { VTLChangeStream::unlockCurrentChangeStream(); }

    // The element joins at the end of its tag: the first call for a tag gives order 1, the next
    // one 2.
    std::shared_ptr<ImageElement> tagged(const VTLModelObjectPtr& tag)
    {
        auto element = project.place<ImageElement>();
        element->setValue(kVTLContentElementAssetTagIdentifierKey, tag->identifier());
        return element;
    }
};

TEST_F(TagsFixture, OrderAmongTheElementsOfATag)
{
    struct Case
    {
        qint64 wanted;
        qint64 second, first;
    };
    // Two elements with orders 1 and 2; the second is given a new order.
    const Case cases[] = {{1, 1, 2}, {0, 1, 2}, {99, 2, 1}};
    for (const Case& c : cases) {
        auto first = tagged(red);
        auto second = tagged(red);
        ASSERT_EQ(orderOf(first), 1);
        ASSERT_EQ(orderOf(second), 2);
        second->setValue(kVTLContentElementAssetTagOrderKey, c.wanted);
        EXPECT_EQ(orderOf(second), c.second) << c.wanted;
        EXPECT_EQ(orderOf(first), c.first) << c.wanted;
        // The element's tag reports the element's own order while its identifier remains that of
        // red.
        EXPECT_EQ(second->elementTag()->value(kVTLContentTagOrderKey).toLongLong(), c.second) << c.wanted;
        EXPECT_EQ(second->elementTag()->identifier(), red->identifier());
        // Both leave the page so that the next round starts again with orders 1 and 2.
        project.page->manager->removeChild(first);
        project.page->manager->removeChild(second);
    }

    // A new tag puts the element last among that tag's elements.
    auto blueOne = tagged(blue);
    auto redOne = tagged(red);
    redOne->setValue(kVTLContentElementAssetTagIdentifierKey, blue->identifier());
    EXPECT_EQ(orderOf(blueOne), 1);
    EXPECT_EQ(orderOf(redOne), 2);

    // Without a tag the order is always 1; an unknown identifier leaves the tag as it was.
    auto plain = project.place<ImageElement>();
    plain->setValue(kVTLContentElementAssetTagOrderKey, 5);
    EXPECT_EQ(orderOf(plain), 1);
    plain->setValue(kVTLContentElementAssetTagIdentifierKey, QStringLiteral("id-unknown"));
    EXPECT_FALSE(plain->elementTag());
    EXPECT_EQ(plain->value(kVTLContentElementAssetTagIdentifierKey).toString(), QStringLiteral("id-unknown"));
    EXPECT_EQ(orderOf(plain), 1);
    // A null value takes the tag away again.
    redOne->setValue(kVTLContentElementAssetTagIdentifierKey, QVariant());
    EXPECT_FALSE(redOne->elementTag());
}

TEST_F(TagsFixture, TheStoredTagBringsIdentifierAndOrderBack)
{
    auto first = tagged(red);
    auto second = tagged(red);
    // Taken from the second element, because its order 2 differs from the 1 that an element
    // without a tag reports.
    const QJsonObject stored = second->propertiesJSONDictionary();
    ASSERT_TRUE(stored.value(kVTLContentElementAssetTagKey).isObject());
    auto read = VTLStorageObjectFromDictionary<ImageElement>(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(kVTLContentElementAssetTagIdentifierKey).toString(), red->identifier());
    EXPECT_EQ(orderOf(read), 2);
    // Also when the application-wide tag is gone: the element keeps its copy and its order.
    services.tags.tags.remove(red->identifier());
    auto orphan = VTLStorageObjectFromDictionary<ImageElement>(stored);
    ASSERT_TRUE(orphan && orphan->elementTag());
    EXPECT_EQ(orderOf(orphan), 2);
    EXPECT_EQ(orphan->elementTag()->value(kVTLContentTagOrderKey).toLongLong(), 2);

    // A box kind without tags ignores them and does not store them.
    auto untagged = project.place<UntaggedElement>();
    // The setter has no effect on this kind of element, so there is nothing to store and no tag
    // binding to offer, while the binding for assets remains.
    untagged->setElementTag(red);
    EXPECT_FALSE(untagged->elementTag());
    EXPECT_FALSE(untagged->propertiesJSONDictionary().contains(kVTLContentElementAssetTagKey));
    EXPECT_FALSE(untagged->possibleInspectorBindings().value(kVTLContentElementAssetTagIdentifierKey).toBool());
    EXPECT_TRUE(untagged->possibleInspectorBindings().value(kVTLContentElementAssignedAssetIdentifiersKey).toBool());
    EXPECT_TRUE(untagged->inspectorKeysForUndoTracking().isEmpty());
    EXPECT_TRUE(first->inspectorKeysForUndoTracking().value(kVTLContentElementAssetTagOrderKey).toBool());
}

TEST_F(TagsFixture, DeletingAndUndoingRestoresAssetsInOrderAndTheTagPlace)
{
    auto a = project.library->addImage(QStringLiteral("a"));
    auto b = project.library->addImage(QStringLiteral("b"));
    auto c = project.library->addImage(QStringLiteral("c"));
    auto first = tagged(red);
    auto deleted = project.place<SlideshowElement>();
    deleted->setValue(kVTLContentElementAssetTagIdentifierKey, red->identifier());
    auto third = tagged(red);
    // Assigned as c, a, b, unlike the order in which the images were added, so a restore in
    // library order would be noticed.
    for (const auto& asset : {c, a, b})
        deleted->assignAsset(asset);
    // Ends the step here, so that the undo below takes back the deletion alone.
    endEventLoopIteration();
    const QStringList assets = deleted->assignedAssetIdentifiers();
    const QString identifier = deleted->identifier();
    ASSERT_EQ(orderOf(deleted), 2);
    ASSERT_EQ(orderOf(third), 3);

    // The gap closes: the third element moves from order 3 to 2, and the library drops the path it
    // had noted on the asset.
    project.page->manager->removeChild(deleted);
    endEventLoopIteration();
    EXPECT_EQ(orderOf(first), 1);
    EXPECT_EQ(orderOf(third), 2);
    EXPECT_TRUE(a->paths.isEmpty());

    project.stream()->undo();
    // Looked up by identifier, since the element is to be checked as the page holds it after the
    // undo and not through the old pointer.
    auto restored = std::dynamic_pointer_cast<SlideshowElement>(project.page->manager->childForIdentifier(identifier));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->assignedAssetIdentifiers(), assets);
    EXPECT_EQ(orderOf(restored), 2);
    EXPECT_EQ(orderOf(first), 1);
    // The restored element takes order 2 again and pushes the third back to 3.
    EXPECT_EQ(orderOf(third), 3);
    EXPECT_EQ(a->paths, QList<QStringList>{restored->modelObjectPath()->identifierPath()});

    // Redo removes the element once more, and the third closes up to 2 as it did the first time.
    project.stream()->redo();
    EXPECT_FALSE(project.page->manager->childForIdentifier(identifier));
    EXPECT_EQ(orderOf(third), 2);
}

} // namespace
