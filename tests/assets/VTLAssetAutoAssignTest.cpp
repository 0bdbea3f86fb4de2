/*
 * Runs an article's assignment by tag over image boxes on one page and checks which asset each box
 * takes. Boxes and assets carry tags made here from a name and an order number; the boxes go into
 * the page's elements manager, the assets into the project's collection. Names match regardless of
 * case, lower orders are served first, and an asset taken by one box is not given to another. The
 * project's change stream is emptied and made current before the call, so the recorded step can be
 * read from it.
 */
#include "VTLAssetImportTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentTagStore.h"
#include "model/VTLChangeAction.h"

using namespace VTLAssetTest;

namespace {

// A tag as the tag store makes them: a name and an order number.
class AutoAssignTestTag : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLAutoAssignTestTag"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<AutoAssignTestTag>(); },
            {VTLKey(QStringLiteral("name"), VTLValueType::String).stored(),
             VTLKey(kVTLContentTagOrderKey, VTLValueType::UInt).stored().defaultValue(quint64(1))},
            {},
        });
        return cls;
    }
    AutoAssignTestTag() : VTLModelObject(staticClass()) {}

    static std::shared_ptr<AutoAssignTestTag> make(const QString& name, quint64 order)
    {
        auto tag = VTLModelObject::create<AutoAssignTestTag>();
        tag->setValue(QStringLiteral("name"), name);
        tag->setValue(kVTLContentTagOrderKey, order);
        return tag;
    }
};

class VTLAssetAutoAssignTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        project = newProject();
        ASSERT_TRUE(project);
        page = pageAt(project, 1);
        ASSERT_TRUE(page);
        manager = page->acquireContentElementsManager();
        heldPages.append(page);
    }
    // Every box tag has order 1, so boxes differ only by tag name; an empty name leaves the box
    // without a tag.
    std::shared_ptr<VTLContentImageBox> box(const QString& tagName)
    {
        auto element = VTLModelObject::create<VTLContentImageBox>();
        manager->appendChild(element);
        if (!tagName.isEmpty())
            element->setElementTag(AutoAssignTestTag::make(tagName, 1));
        return element;
    }
    // The tags are set before the asset joins the collection, and the collection's own object is
    // returned for the checks. An empty list gives an asset without tags.
    VTLAssetPtr tagged(const VTLAssetPtr& asset, const QList<std::pair<QString, quint64>>& tags)
    {
        QVariantList list;
        for (const auto& [name, order] : tags)
            list.append(VTLVariantFromObject(AutoAssignTestTag::make(name, order)));
        asset->setValue(kVTLAssetTagsKey, list);
        return std::dynamic_pointer_cast<VTLAsset>(collectionOf(project)->addAsset(asset));
    }
    VTLAssetPtr image(const QList<std::pair<QString, quint64>>& tags) { return tagged(VTLModelObject::create<VTLImageAsset>(), tags); }

    VTLMagazineDocumentPtr project;
    VTLPage::Ptr page;
    std::shared_ptr<VTLContentElementsManager> manager;
};

} // namespace

TEST_F(VTLAssetAutoAssignTest, BoxesTakeTheMatchingAssetsInTagOrderEachOnce)
{
    VTLContentTest::endEventLoopIteration();
    // Clears what building the page recorded, so the action read below comes from the assignment.
    project->changeStream()->removeAllActions();
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return project->changeStream(); });
    // The deleter runs even for a null pointer, at the end of the test or on an early ASSERT
    // return. Without it the provider, which is static, would go on using this test's project.
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });

    const auto first = box("Photo"), second = box("photo"), caption = box("Caption"), untagged = box(QString());
    const VTLAssetPtr third = image({{"Photo", 3}}), one = image({{"PHOTO", 1}}), two = image({{"Other", 2}, {"Photo", 9}});
    // A text tagged for the image box that asks for it is skipped: image boxes take images only.
    const VTLAssetPtr text = tagged(addText(project, "words"), {{"Caption", 0}});
    const VTLAssetPtr plain = image({});
    // The list starts with third, yet one (order 1) goes to the first box. Next comes two: its
    // Other tag has order 2, ahead of third's 3, although its matching Photo tag has 9.
    firstArticle(project)->autoAssignAssetsByTag({third, one, two, text, plain});

    EXPECT_TRUE(first->hasAsset(one));
    EXPECT_TRUE(second->hasAsset(two));  // through its second tag
    // No box is left for third, and a missing tag is no match: plain does not go to the untagged
    // box.
    for (const VTLAssetPtr& asset : {third, text, plain}) {
        EXPECT_FALSE(first->hasAsset(asset) || second->hasAsset(asset) || caption->hasAsset(asset) || untagged->hasAsset(asset));
    }
    EXPECT_FALSE(caption->hasAsset(text));
    const VTLChangeActionPtr step = project->changeStream()->currentDefaultAction();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label(), QStringLiteral("Assign Tagged Assets"));

    // A box already showing its match keeps it, and the match is not offered again.
    VTLContentTest::endEventLoopIteration();
    // Here one stays in the first box and is used up, so the second, whose asset two is not in
    // this list, takes third.
    firstArticle(project)->autoAssignAssetsByTag({one, third});
    EXPECT_TRUE(first->hasAsset(one));
    EXPECT_TRUE(second->hasAsset(third));
}
