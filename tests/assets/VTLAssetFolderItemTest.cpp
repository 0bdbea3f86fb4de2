/*
 * Checks what asset folders show, store and paste, and how image and caption pairs are converted
 * and compared. The folder tests run on a real project whose collection supplies the hierarchy:
 * three fixed items first, with the test's own folders appended behind them. A folder holds only
 * identifiers, and its assets are looked up through the collection, so the tests change the
 * collection and then ask the folder. Pasting needs a second project and a pasteboard context that
 * is current for the length of the copy.
 */
#include "VTLAssetImportTestSupport.h"

#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLImageTextAssetContainer.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardContext.h"

using namespace VTLAssetTest;

namespace {

class VTLAssetFolderItemTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        // A fatal failure during SetUp keeps the test body from running, so the tests use the
        // project without checking it.
        project = newProject();
        ASSERT_TRUE(project);
    }
    // The identifiers are passed on unchecked, and tests below rely on that to list internal,
    // repeated and nonexistent assets. Appending to a parent puts the folder into that project's
    // tree.
    static std::shared_ptr<VTLAssetSourceListHierarchyItem> folder(const std::shared_ptr<VTLSourceListHierarchyItem>& parent,
                                                                   const QString& name, const QStringList& identifiers)
    {
        auto item = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
        item->setName(name);
        item->setRepresentedIdentifiers(identifiers);
        parent->appendChild(item);
        return item;
    }
    // No list and an empty list give the same set here, so where the difference counts the
    // optional itself is tested. Order and duplicates are lost as well.
    static QSet<QString> identifiersOf(const std::optional<QList<VTLAssetPtr>>& assets)
    {
        QSet<QString> identifiers;
        for (const VTLAssetPtr& asset : assets.value_or(QList<VTLAssetPtr>()))
            identifiers.insert(asset->identifier());
        return identifiers;
    }
    // Index 0 is the header, 1 all assets and 2 the last import. This holds while test folders are
    // only appended.
    static std::shared_ptr<VTLAssetSourceListHierarchyItem> fixedItem(const VTLDocumentPtr& document, int index)
    {
        return std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(collectionOf(document)->assetHierarchy()->children().at(index));
    }

    VTLMagazineDocumentPtr project;
};

} // namespace

TEST_F(VTLAssetFolderItemTest, ItemsShowTheirAssetsByRoleAndNeverInternalOnes)
{
    const auto collection = collectionOf(project);
    const VTLTextAssetPtr a = addText(project, "A"), b = addText(project, "B"), c = addText(project, "C");
    const VTLTextAssetPtr hidden = addText(project, "hidden");
    hidden->setInternalOnly(true);
    const auto root = collection->assetHierarchy();
    const auto outer = folder(root, "Outer", {a->identifier(), hidden->identifier()});
    folder(outer, "Inner", {b->identifier()});
    collection->setLastImportIdentifiers({c->identifier(), hidden->identifier()});

    // The folder keeps the internal asset in its identifiers; it is left out only when assets are
    // looked up, as the next line shows. That line also finds B, which belongs to the inner
    // folder.
    EXPECT_EQ(outer->representedIdentifiers(), QStringList({a->identifier(), hidden->identifier()}));
    EXPECT_EQ(identifiersOf(outer->representedAssets()), QSet<QString>({a->identifier(), b->identifier()}));
    const auto header = fixedItem(project, 0), all = fixedItem(project, 1), last = fixedItem(project, 2);
    // The header stands for no assets at all, so it returns no list rather than an empty one.
    EXPECT_FALSE(header->representedAssets());
    EXPECT_EQ(identifiersOf(all->representedAssets()), QSet<QString>({a->identifier(), b->identifier(), c->identifier()}));
    // Compared as a list, so the order counts too: the one in which the texts were added.
    EXPECT_EQ(all->representedAssetIdentifiers().value(), QStringList({a->identifier(), b->identifier(), c->identifier()}));
    EXPECT_EQ(identifiersOf(last->representedAssets()), QSet<QString>({c->identifier()}));
    EXPECT_TRUE(all->impliesFinalDeletionOfAssets() && last->impliesFinalDeletionOfAssets());
    EXPECT_FALSE(outer->impliesFinalDeletionOfAssets());
    // The last import is fixed: no renaming, dragging or children of any role.
    EXPECT_FALSE(last->canBeEdited() || last->canBeDragged() || last->canHaveChildren());
    for (quint64 role : {0, 1, 3, 4})
        EXPECT_FALSE(last->roleValidAsChild(role));
    EXPECT_TRUE(outer->roleValidAsChild(0));
    EXPECT_EQ(outer->operationTraitsForChangeStreamRecording(), 8u);

    // The fixed items store neither identifiers nor children.
    for (const auto& item : {header, all, last}) {
        // What these items show comes from the collection, such as the identifiers given to
        // setLastImportIdentifiers, so a stored copy could only go out of date.
        const QJsonObject stored = item->propertiesJSONDictionary();
        EXPECT_FALSE(stored.contains("representedIdentifiers") || stored.contains("children"));
    }
    EXPECT_EQ(VTLModelObject::create<VTLAssetSourceListHierarchyItem>()->name(), QStringLiteral("Untitled assets folder"));
}

TEST_F(VTLAssetFolderItemTest, RemovedAssetsLeaveTheFoldersOfTheirDocumentOnly)
{
    const VTLMagazineDocumentPtr other = newProject();
    const VTLTextAssetPtr a = addText(project, "A");
    // Listed twice so that removal has to take out each occurrence, not just the first.
    const auto here = folder(collectionOf(project)->assetHierarchy(), "Here", {a->identifier(), a->identifier()});
    // The other project's folder names the same identifier although the asset was never added
    // there; a removal must not reach across documents.
    const auto there = folder(collectionOf(other)->assetHierarchy(), "There", {a->identifier()});
    collectionOf(project)->removeAsset(a);
    EXPECT_TRUE(here->representedIdentifiers().isEmpty());
    EXPECT_EQ(there->representedIdentifiers(), QStringList({a->identifier()}));
}

TEST_F(VTLAssetFolderItemTest, APastedFolderListsTheTargetsAssetsOnceEach)
{
    const VTLMagazineDocumentPtr other = newProject();
    const VTLTextAssetPtr shared = addText(project, "shared"), fresh = addText(project, "fresh");
    // The target already holds the shared content (same global identifier).
    const auto present = std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(other)->importAsset(shared, collectionOf(project).get()));
    ASSERT_TRUE(present);
    // Four entries become two: shared turns into the target's existing asset, fresh into a new
    // copy, the second shared is a repeat, and id-gone has no asset behind it.
    const auto source = folder(collectionOf(project)->assetHierarchy(), "Folder",
                               {shared->identifier(), fresh->identifier(), shared->identifier(), "id-gone"});

    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({source}, project, other);
    const auto pasted = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(
        source->copyByPasteboardingIntoContainer(collectionOf(other)->assetHierarchy(), other));
    // Ended before the first assertion, because a failing ASSERT_TRUE returns at once and would
    // leave the context current for later tests.
    context->unsetAsCurrentContext();
    ASSERT_TRUE(pasted);
    const QStringList listed = pasted->representedIdentifiers();
    ASSERT_EQ(listed.size(), 2);
    // The first entry must point to the asset the target already had; a second copy of the same
    // content would show up as a different identifier.
    EXPECT_EQ(listed.first(), present->identifier());
    const auto copy = std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(other)->assetForIdentifier(listed.last()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->identifier(), fresh->identifier());
    EXPECT_EQ(copy->textContent(), fresh->textContent());

    // On the template folders' pasteboard it poses as a template folder.
    const QJsonObject asTemplate = source->propertyListForPasteboardType(kVTLPasteboardTemplateHierarchyItemsPBoardType);
    EXPECT_EQ(asTemplate.value("___objc_cls_name").toString(), QStringLiteral("VTLTemplateSourceListHierarchyItem"));
    EXPECT_TRUE(asTemplate.value("__isAssetFolder").toBool());
}

TEST_F(VTLAssetFolderItemTest, ImageAndCaptionPairsConvertAndCompare)
{
    auto image = [] { return std::static_pointer_cast<VTLModelObject>(VTLModelObject::create<VTLImageAsset>()); };
    const VTLModelObjectPtr i1 = image(), i2 = image(), i3 = image();
    const VTLModelObjectPtr t1 = addText(project, "one"), t2 = addText(project, "two");
    // The middle pair has no caption, which is allowed. It keeps its place as a null entry in the
    // text list, so index i means the same pair in both lists.
    const QList<VTLImageTextAssetContainer> pairs{{i1, t1}, {i2, nullptr}, {i3, t2}};
    EXPECT_EQ(VTLImageTextAssetContainerImageAssetArray(pairs), QList<VTLModelObjectPtr>({i1, i2, i3}));
    EXPECT_EQ(VTLImageTextAssetContainerTextAssetArray(pairs), QList<VTLModelObjectPtr>({t1, nullptr, t2}));
    // A text where an image belongs, or an image as caption: nothing.
    EXPECT_TRUE(VTLImageTextAssetContainerImageAssetArray({{i1, t1}, {t1, nullptr}}).isEmpty());
    // One wrong kind of object empties the whole result instead of being skipped, since leaving
    // out a single entry would shift the remaining images against their captions.
    EXPECT_TRUE(VTLImageTextAssetContainerTextAssetArray({{i1, i2}}).isEmpty());

    const struct
    {
        const char* name;
        QList<VTLImageTextAssetContainer> other;
        bool equal;
    } cases[] = {
        {"same pairs, same order (one caption missing on both sides)", {{i1, t1}, {i2, nullptr}, {i3, t2}}, true},
        {"reordered", {{i2, nullptr}, {i1, t1}, {i3, t2}}, false},
        {"caption missing on one side", {{i1, nullptr}, {i2, nullptr}, {i3, t2}}, false},
        {"shorter", {{i1, t1}, {i2, nullptr}}, false},
    };
    // Equality goes pair by pair in order: the same three pairs with the first two swapped are
    // unequal, and a missing caption equals only another missing one.
    for (const auto& c : cases)
        EXPECT_EQ(VTLImageTextAssetContainerArraysAreEqual(pairs, c.other), c.equal) << c.name;
}
