// The asset collection, the asset base class and the text asset without a document on disk.
#include "assets/VTLAssetAssignmentsList.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLLoremIpsumTextAsset.h"
#include "assets/VTLTextAsset.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The fixture builds its objects in memory; collections come straight from createForDocumentClass,
// so asset, collection and stored form can be checked without opening a project.
class VTLAssetCollectionTest : public ::testing::Test
{
protected:
    // Runs before each test, so registration is repeated within one process and has to bear that.
    void SetUp() override { VTLAssetsRegister(); }

    // The format list comes first because defaultListForString takes the string by pointer and may
    // change it. Storing the content afterwards keeps text and runs matched; storing the text
    // argument instead could leave runs that cover other positions than the characters do.
    static VTLTextAssetPtr textAsset(const QString& text)
    {
        auto asset = VTLModelObject::create<VTLTextAsset>();
        QString content = text;
        asset->setTextFormatList(VTLContentTextFormatList::defaultListForString(&content));
        asset->setTextContent(content);
        return asset;
    }
};

} // namespace

TEST_F(VTLAssetCollectionTest, ANewProjectCollectionHoldsOneDefaultTextAndATemplatePackEight)
{
    auto collection = VTLAssetCollection::createForDocumentClass(QStringLiteral("VTLMagazineDocument"));
    ASSERT_TRUE(collection);
    // Checked before the first request for a default asset, so it describes the collection exactly
    // as created.
    EXPECT_TRUE(collection->allAssets().isEmpty());
    const auto text = std::dynamic_pointer_cast<VTLTextAsset>(collection->defaultAssetForClass(&VTLTextAsset::staticClass()));
    ASSERT_TRUE(text);
    EXPECT_EQ(collection->assetForIdentifier(text->identifier()), text);
    EXPECT_EQ(collection->assetForGlobalIdentifier(text->globalIdentifier()), text);
    // The placeholder is shared, so it must be copy-on-write: assetByUpdatingValue then hands out
    // a copy instead of changing it for everyone. Being internal keeps it out of what asset
    // folders show.
    EXPECT_TRUE(text->copyOnWrite());
    EXPECT_TRUE(text->isInternalOnly());
    EXPECT_TRUE(collection->isDefaultAssetIdentifier(text->identifier()));
    // The stored text begins with a line feed, so the first visible character is at index 1, not
    // 0.
    EXPECT_EQ(text->textContent(), QLatin1Char('\n') + VTLTextAsset::defaultString());
    EXPECT_TRUE(text->textFormatList());
    // The default folder tree: header, all assets, last import.
    const auto& folders = collection->assetHierarchy()->children();
    ASSERT_EQ(folders.size(), 3);
    // Row i holds role and subRole of child i, so the order of the folders is checked too. A
    // missing key also converts to 0, which means the zeros in the second column do not prove that
    // subRole is stored.
    const quint64 roles[][2] = {{1, 0}, {3, 0}, {4, 500}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(folders[i]->value(QStringLiteral("role")).toULongLong(), roles[i][0]);
        EXPECT_EQ(folders[i]->value(QStringLiteral("subRole")).toULongLong(), roles[i][1]);
    }

    // A template pack cycles through eight placeholder texts, wrapping after the last.
    auto pack = VTLAssetCollection::createForDocumentClass(QStringLiteral("VTLTemplatePackDocument"));
    // The placeholders are filed under the name of the class that is asked for, not under their
    // own class, and all eight are there before any is handed out.
    ASSERT_EQ(pack->defaultAssets().value(QStringLiteral("VTLTextAsset")).size(), 8);
    QList<VTLAssetPtr> handedOut;
    // Nine requests against eight texts: results 0 to 7 must all differ and result 8 must be the
    // first text again.
    for (int i = 0; i < 9; ++i)
        handedOut.append(pack->defaultAssetForClass(&VTLTextAsset::staticClass()));
    // Raw pointers compare object identity, so two placeholders with equal text would still count
    // as two. The list above keeps the objects alive, which rules out a reused address.
    QSet<const VTLAsset*> distinct;
    for (int i = 0; i < 8; ++i)
        distinct.insert(handedOut[i].get());
    EXPECT_EQ(distinct.size(), 8);
    EXPECT_EQ(handedOut[8], handedOut[0]);
    EXPECT_TRUE(dynamic_cast<VTLLoremIpsumTextAsset*>(handedOut[0].get()));
    EXPECT_TRUE(pack->isDefaultAsset(handedOut[3]));

    EXPECT_TRUE(VTLAsset::allAssetClasses().contains(&VTLTextAsset::staticClass()));
    // The placeholder class stands in for VTLTextAsset and is obtained through it, so it must not
    // show up as an asset class of its own.
    EXPECT_FALSE(VTLAsset::allAssetClasses().contains(&VTLLoremIpsumTextAsset::staticClass()));
    // A number without a name falls back to the None name, and None reads back as 0, so the
    // conversion does not round-trip for such values: 3 becomes kVTLAssetTypeNone, which becomes
    // 0.
    EXPECT_EQ(VTLAssetTypeToString(3), QStringLiteral("kVTLAssetTypeNone"));
    EXPECT_EQ(VTLAssetTypeToString(1), QStringLiteral("kVTLAssetTypeText"));
    EXPECT_EQ(VTLAssetTypeFromString(QStringLiteral("kVTLAssetTypeNone")), 0u);
    EXPECT_EQ(VTLAssetTypeFromString(QStringLiteral("kVTLAssetTypeImage")), 2u);
    EXPECT_EQ(VTLAssetCollectionPathPartialForDirectoryType(3), QStringLiteral("assets/text/"));
    EXPECT_EQ(VTLAssetCollectionDirectoryTypeFromPathPartial(QStringLiteral("assets/fonts/")), 4u);
    // The trailing slash is part of the match: with it the fonts path gives 4, without it 0, the
    // result for an unknown path.
    EXPECT_EQ(VTLAssetCollectionDirectoryTypeFromPathPartial(QStringLiteral("assets/fonts")), 0u);
}

TEST_F(VTLAssetCollectionTest, AddingFindsAssetsByGlobalIdentifierThenIdentifier)
{
    auto collection = VTLAssetCollection::createForDocumentClass(QString());
    const auto first = textAsset(QStringLiteral("one"));
    // addAsset returns the asset the collection holds from then on. Callers have to continue with
    // that result, because it is not the argument when a match already exists.
    EXPECT_EQ(collection->addAsset(first), first);
    auto sameContent = textAsset(QStringLiteral("other"));
    // Only the global identifier is made equal; the texts are "one" and "other". The match
    // therefore rests on the identifier, and the content is not compared.
    sameContent->setGlobalIdentifier(first->globalIdentifier());
    EXPECT_EQ(collection->addAsset(sameContent), first);
    auto sameIdentifier = textAsset(QStringLiteral("third"));
    // This one keeps its own global identifier, so the first lookup misses and the plain
    // identifier has to catch it.
    sameIdentifier->setIdentifier(first->identifier());
    EXPECT_EQ(collection->addAsset(sameIdentifier), first);
    // Three calls, one asset: neither rejected duplicate was added on the side.
    EXPECT_EQ(collection->allAssets().size(), 1);
    EXPECT_EQ(collection->addAsset(nullptr), nullptr);
    // Within one collection an imported asset is the asset itself.
    EXPECT_EQ(collection->importAsset(first, collection.get()), first);
}

TEST_F(VTLAssetCollectionTest, UnreferencedAssetsWaitWhileDeletionIsSuspended)
{
    auto collection = VTLAssetCollection::createForDocumentClass(QString());
    const auto asset = textAsset(QStringLiteral("copy"));
    // Without this flag losing the last assignment path would be no reason to delete the asset,
    // and the test would show nothing.
    asset->setDeleteWhenUnreferenced(true);
    collection->addAsset(asset);
    const QStringList path{QStringLiteral("id-PAGE"), QStringLiteral("id-BOX")};
    const auto registerPath = [&] { collection->registerAssignmentPath(*VTLModelObjectPath::create(path), asset->identifier()); };

    registerPath();
    // Suspensions are counted. Two calls bring the count to 2, the first resume leaves 1 and
    // deletes nothing, the second reaches 0 and removes the asset whose last path went away
    // meanwhile.
    collection->suspendAutomaticUnreferencedAssetDeletion();
    collection->suspendAutomaticUnreferencedAssetDeletion();
    collection->unregisterAssignmentPath(path, asset->identifier());
    collection->resumeAutomaticUnreferencedAssetDeletion();
    EXPECT_EQ(collection->assetForIdentifier(asset->identifier()), asset);  // still suspended once
    collection->resumeAutomaticUnreferencedAssetDeletion();
    // The local pointer still owns the asset after the collection has dropped it, so asking for
    // its identifier here is valid.
    EXPECT_EQ(collection->assetForIdentifier(asset->identifier()), nullptr);
    EXPECT_TRUE(collection->allAssets().isEmpty());

    // A path registered in between keeps it; resuming more often than suspending stays at zero.
    const auto kept = textAsset(QStringLiteral("kept"));
    kept->setDeleteWhenUnreferenced(true);
    collection->addAsset(kept);
    collection->registerAssignmentPath(*VTLModelObjectPath::create(path), kept->identifier());
    // The count is already 0 here. If it fell to -1, the next suspend would only bring it back to
    // 0, deletion would be active, and unregistering the path would remove the asset at once.
    collection->resumeAutomaticUnreferencedAssetDeletion();
    collection->suspendAutomaticUnreferencedAssetDeletion();
    // For a moment the asset has no path at all. It survives because the decision is made at the
    // resume, from the paths registered then, not from the fact that it was once unreferenced.
    collection->unregisterAssignmentPath(path, kept->identifier());
    collection->registerAssignmentPath(*VTLModelObjectPath::create(path), kept->identifier());
    collection->resumeAutomaticUnreferencedAssetDeletion();
    EXPECT_EQ(collection->assetForIdentifier(kept->identifier()), kept);
    EXPECT_TRUE(collection->automaticUnreferencedAssetDeletionEnabled());
}

TEST_F(VTLAssetCollectionTest, AssignmentPathsAreListedOnceAndRoundTrip)
{
    auto list = VTLModelObject::create<VTLAssetAssignmentsList>();
    const QStringList a{QStringLiteral("id-P"), QStringLiteral("id-A")}, b{QStringLiteral("id-P"), QStringLiteral("id-B")};
    list->addAssignmentPath(a, QStringLiteral("id-X"));
    // The same path for the same asset is ignored the second time, and an empty asset identifier
    // records nothing. Two of the four calls count, and they are listed in the order they were
    // added.
    list->addAssignmentPath(a, QStringLiteral("id-X"));
    list->addAssignmentPath(b, QStringLiteral("id-X"));
    list->addAssignmentPath(a, QString());
    EXPECT_EQ(list->assignmentPathsForAssetIdentifier(QStringLiteral("id-X")), (QList<QStringList>{a, b}));
    EXPECT_TRUE(list->assignmentPathsForAssetIdentifier(QString()).isEmpty());

    const QJsonObject stored = list->propertiesJSONDictionary();
    const QJsonObject path = stored.value("assetAssignments").toObject().value("id-X").toArray().first().toObject();
    // Each path is stored as an object carrying its class name, with the identifiers in an array
    // inside it, rather than as a bare array.
    EXPECT_EQ(path.value("___objc_cls_name").toString(), QStringLiteral("VTLAssetAssignmentPath"));
    EXPECT_EQ(path.value("identifierPath").toArray().size(), 2);
    VTLError error;
    auto again = std::dynamic_pointer_cast<VTLAssetAssignmentsList>(
        VTLStorageObjectFromData(list->propertiesJSONData(), QStringLiteral("asset-assignments.json"), &error));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->assetAssignments(), list->assetAssignments());

    // Taking away the last path must also remove the asset's entry. An empty list left under id-X
    // would keep the map from being empty.
    list->removeAssignmentPath(a, QStringLiteral("id-X"));
    list->removeAssignmentPath(b, QStringLiteral("id-X"));
    EXPECT_TRUE(list->assetAssignments().isEmpty());
}

// Identifier lists from files: a number where an identifier belongs (beyond a double's 53 bits it
// would come back rounded) never becomes an identifier; the strings around it stay.
TEST_F(VTLAssetCollectionTest, NumbersInStoredIdentifierListsAreLeftOut)
{
    VTLError error;
    // 9007199254740993 is 2^53 + 1; as a double it turns into 9007199254740992, so a converted
    // identifier would name something else. 1.5e300 fits no 64-bit integer at all.
    const QByteArray folder = R"({"___objc_cls_name":"VTLAssetSourceListHierarchyItem","identifier":"f","name":"F",)"
                              R"("representedIdentifiers":["id-A",9007199254740993,"id-B",1.5e300]})";
    const auto item = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(
        VTLStorageObjectFromData(folder, QStringLiteral("assets-hierarchy.json"), &error));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->representedIdentifiers(), (QStringList{QStringLiteral("id-A"), QStringLiteral("id-B")}));

    auto asset = textAsset(QStringLiteral("x"));
    // In a path the whole entry is dropped, not just the number. Keeping the rest would leave id-P
    // alone, a shorter path that leads to a different object.
    asset->setValue(kVTLAssetAssignedIdentifiersForUndoKey,
                    QVariantList{QVariantList{QStringLiteral("id-P"), qlonglong(9007199254740993)},
                                 QVariantList{QStringLiteral("id-P"), QStringLiteral("id-Q")}});
    EXPECT_EQ(VTLAssetAssignmentPathsFromVariant(asset->value(kVTLAssetAssignedIdentifiersForUndoKey)),
              (QList<QStringList>{{QStringLiteral("id-P"), QStringLiteral("id-Q")}}));
}

TEST_F(VTLAssetCollectionTest, CopyOnWriteGivesAPrivateCopyOnlyForADifferentValue)
{
    auto collection = VTLAssetCollection::createForDocumentClass(QString());
    const auto shared = std::dynamic_pointer_cast<VTLTextAsset>(collection->defaultAssetForClass(&VTLTextAsset::staticClass()));
    ASSERT_TRUE(shared);
    // Without a document the copy is not added anywhere, but it is a copy.
    EXPECT_EQ(shared->assetByUpdatingValue(VTLVariantFromObject(shared->textFormatList()->copy()), kVTLAssetTextFormatListKey), shared);
    QString other = QStringLiteral("\nOther");
    const auto list = VTLContentTextFormatList::defaultListForString(&other);
    // The bold run makes this list differ from the placeholder's. It starts at 1, behind the line
    // feed at index 0.
    list->addFormatSorted(VTLContentTextFormat::createFast(1, 3, {{QStringLiteral("fFontWeight"), QStringLiteral("bold")}}));
    const auto copy = std::dynamic_pointer_cast<VTLTextAsset>(shared->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, shared);
    EXPECT_FALSE(copy->copyOnWrite());
    EXPECT_TRUE(copy->isInternalOnly());
    EXPECT_TRUE(copy->deleteWhenUnreferenced());
    // Both identifiers must be new. addAsset looks up either one, so a copy that kept one would be
    // answered with the shared asset instead of being added.
    EXPECT_NE(copy->identifier(), shared->identifier());
    EXPECT_NE(copy->globalIdentifier(), shared->globalIdentifier());
    // Only the value passed in changes: the list was made for "\nOther", yet the copy keeps the
    // placeholder's text.
    EXPECT_EQ(copy->textContent(), shared->textContent());
    // The copy holds the very list that was passed, not a duplicate, so later changes to that list
    // reach the copy.
    EXPECT_EQ(copy->textFormatList(), list);
    EXPECT_NE(shared->textFormatList(), list);

    // Abbreviations and the equality of serialized assets apart from identifiers.
    EXPECT_EQ(textAsset(QStringLiteral("  Short text  "))->abbreviation(), QStringLiteral("Short text"));  // 15 with its line feed
    // The limit is 15 characters including the ellipsis: 40 letters become 14 and the ellipsis.
    // The short text above just fits and only loses its outer spaces. An asset without text falls
    // back to the untitled name.
    const auto longText = textAsset(QString(40, QLatin1Char('x')));
    EXPECT_EQ(longText->abbreviation(), QString(14, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(VTLModelObject::create<VTLTextAsset>()->abbreviation(), QStringLiteral("Untitled Asset"));
    const QJsonObject before = copy->propertyListForPasteboardType(QString());
    copy->setTextFormatList(copy->textFormatList()->copy());  // new run identifiers, same runs
    EXPECT_TRUE(VTLTextAsset::serializedTextAssetIsEqualToSerializedTextAsset(before, copy->propertyListForPasteboardType(QString())));
    EXPECT_FALSE(VTLTextAsset::serializedTextAssetIsEqualToSerializedTextAsset(before, shared->propertyListForPasteboardType(QString())));
}

TEST_F(VTLAssetCollectionTest, PastingKeepsTheGlobalIdentifierOfSharedAssetsOnly)
{
    auto target = VTLAssetCollection::createForDocumentClass(QString());
    const auto shared = textAsset(QStringLiteral("shared"));
    const auto pasted = std::dynamic_pointer_cast<VTLTextAsset>(shared->copyByPasteboardingIntoContainer(target, nullptr));
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted->identifier(), shared->identifier());
    // The identifier is new in the target, while the global one stays the same so that another
    // collection can recognise the content, as addAsset and importAsset do.
    EXPECT_EQ(pasted->globalIdentifier(), shared->globalIdentifier());
    EXPECT_EQ(pasted->textContent(), shared->textContent());
    // A pasted text is internal, not copy-on-write, and goes when unreferenced.
    EXPECT_TRUE(pasted->isInternalOnly());
    EXPECT_FALSE(pasted->copyOnWrite());
    EXPECT_TRUE(pasted->deleteWhenUnreferenced());
    // The text travels beside the stored keys and never becomes one.
    EXPECT_FALSE(pasted->propertiesJSONDictionary().contains(kVTLAssetTextContentKey));

    // The same asset is pasted again with only this flag changed, so the new global identifier
    // below is due to the flag: internal assets are private and must not be matched across
    // collections.
    shared->setInternalOnly(true);
    const auto internal = std::dynamic_pointer_cast<VTLAsset>(shared->copyByPasteboardingIntoContainer(target, nullptr));
    ASSERT_TRUE(internal);
    EXPECT_NE(internal->identifier(), shared->identifier());
    EXPECT_NE(internal->globalIdentifier(), shared->globalIdentifier());
}

TEST_F(VTLAssetCollectionTest, StoredDefaultAssetsKeepTheirIdentifiers)
{
    auto collection = VTLAssetCollection::createForDocumentClass(QString());
    // Requested before the data is taken, so that its identifiers belong to what the stored form
    // has to carry.
    const auto text = collection->defaultAssetForClass(&VTLTextAsset::staticClass());
    const QByteArray stored = collection->propertiesJSONData();
    VTLError error;
    auto again = std::dynamic_pointer_cast<VTLAssetCollection>(VTLStorageObjectFromData(stored, QStringLiteral("assets.json"), &error));
    ASSERT_TRUE(again) << error.localizedDescription().toStdString();
    // Asked for by class, not by identifier: a collection that made a fresh default after loading
    // would return a text here too, but with other identifiers, and assignments to the old one
    // would lead nowhere.
    const auto textAgain = again->defaultAssetForClass(&VTLTextAsset::staticClass());
    ASSERT_TRUE(textAgain);
    EXPECT_EQ(textAgain->identifier(), text->identifier());
    EXPECT_EQ(textAgain->globalIdentifier(), text->globalIdentifier());
    // Byte equality means that loading neither adds, drops nor reorders anything, so opening and
    // saving leaves the data as it was.
    EXPECT_EQ(again->propertiesJSONData(), stored);
    EXPECT_TRUE(again->damageErrors().isEmpty());
}
