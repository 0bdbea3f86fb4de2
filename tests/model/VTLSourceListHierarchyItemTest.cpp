/*
 * Checks how a source-list folder's role shapes its behaviour and stored form, how a tree of
 * folders survives storage, and how changes to its identifier list are recorded, announced and
 * undone. The first tests build items with makeFolder, which also sets up the classes that reading
 * by stored name depends on. The later ones run in MembershipFixture, which makes a change stream
 * current, ties folders to a document and collects what the add and remove notifications report.
 * There endEventLoopIteration closes a step, so the changes before it are undone together and the
 * next ones are recorded apart.
 */
#include "common/VTLTestSupport.h"
#include "VTLChangeStreamTestSupport.h"
#include "VTLModelTestSupport.h"

#include "foundation/VTLNotifications.h"
#include "model/VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelStorage.h"
#include "model/VTLSourceListHierarchyItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

// An asset folder as the asset browser makes it: its own class and traits.
class AssetFolder : public VTLSourceListHierarchyItem
{
public:
    // The class record is a function-local static, built on the first call and shared from then
    // on. Until something calls this, the class does not exist for the model, which is why
    // makeFolder does so.
    static const VTLKeyValueClass& staticClass()
    {
        // The declared name is what storage writes, and it differs from the C++ name. The factory
        // makes an AssetFolder, so a stored child comes back as this type and not as its parent
        // class.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{QStringLiteral("VTLTestAssetSourceListItem"),
                                                                      &VTLSourceListHierarchyItem::staticClass(),
                                                                      [] { return std::make_shared<AssetFolder>(); },
                                                                      {},
                                                                      {}});
        return cls;
    }
    explicit AssetFolder(const VTLKeyValueClass& cls = staticClass()) : VTLSourceListHierarchyItem(cls) {}
    // A value other than the 0 of plain items, so that the recorded operations show whether the
    // override was asked. It is the fourth number in the pendingOperations strings.
    quint64 traitsForRepresentedIdentifiersUndoOperation() const override { return 8; }
};

// Makes an item of type T with the given role and identifiers. Both folder classes are set up
// whichever T is asked for, so a test that makes only plain items can still read either class from
// stored data.
template <class T = VTLSourceListHierarchyItem>
std::shared_ptr<T> makeFolder(quint64 role = 0, const QStringList& identifiers = {})
{
    registerTestClasses();
    VTLSourceListHierarchyItem::staticClass();
    AssetFolder::staticClass();
    auto item = VTLModelObject::create<T>();
    item->setRole(role);
    item->setRepresentedIdentifiers(identifiers);
    return item;
}

const QString A = QStringLiteral("id-A"), B = QStringLiteral("id-B"), C = QStringLiteral("id-C");

} // namespace

TEST(VTLSourceListHierarchyItemTest, RolesDecideChildrenSelectionAndStorage)
{
    struct Case
    {
        // Here normal stands for four answers that go together: the item can have children, be
        // dragged, be edited, and take folder-class children.
        quint64 role;
        bool normal, selectable, localRoot;
    };
    // Selectable and normal are separate: role 3 can be selected and is a local root, yet takes no
    // children. Roles 1 and 2 refuse everything, and role 4 differs from role 0 only in the child
    // roles it accepts.
    const Case cases[] = {
        {0, true, true, false}, {1, false, false, false}, {2, false, false, false},
        {3, false, true, true}, {4, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        auto item = makeFolder(c.role, {A});
        // The child and the identifier are given to each role, even those that cannot have
        // children. A key absent from the stored form is then due to the role and not to an empty
        // list.
        item->appendChild(makeFolder());
        EXPECT_EQ(item->canHaveChildren(), c.normal);
        EXPECT_EQ(item->canBeDragged(), c.normal);
        EXPECT_EQ(item->canBeEdited(), c.normal);
        EXPECT_EQ(item->canBeSelected(), c.selectable);
        EXPECT_EQ(item->isLocalRoot(), c.localRoot);
        EXPECT_EQ(item->classValidAsChild(&VTLSourceListHierarchyItem::staticClass()), c.normal);
        // Being a model item is not enough: the general Item class is refused even by the roles
        // that accept folders.
        EXPECT_FALSE(item->classValidAsChild(&Item::staticClass()));
        // The class check and the role check are independent. Role 4 accepts the folder class but
        // not a child of role 0, and a child of role 4 is refused under each role tried.
        EXPECT_EQ(item->roleValidAsChild(0), c.role == 0);
        EXPECT_FALSE(item->roleValidAsChild(4));

        // Items without children store neither children nor identifiers, also as compact text.
        const QJsonObject stored = QJsonDocument::fromJson(item->propertiesJSONData()).object();
        // The dictionary and the parsed text must agree, so the key checks below hold for both
        // forms.
        EXPECT_EQ(item->propertiesJSONDictionary(), stored);
        EXPECT_EQ(stored.contains(QStringLiteral("children")), c.normal);
        EXPECT_EQ(stored.contains(QStringLiteral("representedIdentifiers")), c.normal);
        EXPECT_EQ(stored.value(QStringLiteral("role")).toInt(), int(c.role));
        EXPECT_TRUE(stored.contains(QStringLiteral("name")));
        EXPECT_TRUE(stored.contains(QStringLiteral("subRole")));
        EXPECT_EQ(stored.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLSourceListHierarchyItem"));
        EXPECT_EQ(item->propertiesForJSONStorage().contains(QStringLiteral("representedIdentifiers")), c.normal);
    }
}

TEST(VTLSourceListHierarchyItemTest, StoredFolderTreeReadsBack)
{
    // The tree mixes a plain folder, a subclass and a role 1 item. Identifier A sits in both the
    // root and the child, which matters for the combined list at the end.
    auto root = makeFolder(0, {A, B});
    root->setName(QStringLiteral("Spring"));
    root->setSubRole(500);
    auto child = makeFolder<AssetFolder>(0, {C, A});
    root->appendChild(child);
    auto header = makeFolder(1);
    header->setName(QStringLiteral("Library"));
    root->appendChild(header);

    const QJsonObject stored = root->propertiesJSONDictionary();
    EXPECT_EQ(stored.value(QStringLiteral("representedIdentifiers")).toArray(), (QJsonArray{A, B}));
    auto read = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(VTLStorageObjectFromDictionary(stored));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name(), QStringLiteral("Spring"));
    EXPECT_EQ(read->subRole(), 500u);
    EXPECT_EQ(read->representedIdentifiers(), (QStringList{A, B}));
    // Undo tracking of children must be on for an item that came from storage too, not just for
    // one made in code.
    EXPECT_TRUE(read->automaticallyTracksChildrenForUndo());
    ASSERT_EQ(read->numChildren(), 2);
    // The cast succeeds only if the stored class name led back to the subclass. A child read as
    // the plain parent class would give null here.
    auto readChild = std::dynamic_pointer_cast<AssetFolder>(read->children().at(0));
    ASSERT_TRUE(readChild);
    EXPECT_EQ(readChild->representedIdentifiers(), (QStringList{C, A}));
    auto readHeader = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(read->children().at(1));
    ASSERT_TRUE(readHeader);
    EXPECT_EQ(readHeader->role(), 1u);
    EXPECT_EQ(readHeader->name(), QStringLiteral("Library"));
    // Role 1 writes no identifiers key, so this also shows that a missing key reads as an empty
    // list.
    EXPECT_TRUE(readHeader->representedIdentifiers().isEmpty());

    // Four entries, A and B in the root and C and A in the child, must come out as three, each
    // once. Sorting first keeps the check free of the order in which they were gathered.
    QStringList all = read->allRepresentedIdentifiers();
    all.sort();
    EXPECT_EQ(all, (QStringList{A, B, C}));
}

// Items that leave keys out write through a filter; whole numbers beyond 2^53 pass it digit for
// digit, in their own keys and in keys the item does not know.
TEST(VTLSourceListHierarchyItemTest, LargeWholeNumbersRoundTripByteForByte)
{
    // The item is thrown away. The call is made for its side effect of setting up the classes,
    // without which the stored class name below might not be found.
    makeFolder();
    for (const char* role : {"1", "18446744073709551615"}) {
        // The first number is 2^53 + 1, which a double would turn into 9007199254740992. The
        // second is 2^64 - 1, which does not fit a signed 64-bit integer either.
        for (const char* number : {"9007199254740993", "18446744073709551615"}) {
            SCOPED_TRACE(std::string(role) + " " + number);
            const QByteArray n(number);
            // The number appears twice, as subRole, which the item knows, and inside the array
            // under future, which it does not. The final check compares bytes, so the order of the
            // keys counts as well as their values, and no children or identifiers key may be
            // added.
            const QByteArray stored = R"({"identifier":"id-1","modelVersion":"1.0","name":"Library","role":)" + QByteArray(role)
                                      + R"(,"subRole":)" + n + R"(,"future":[)" + n
                                      + R"(],"___objc_cls_name":"VTLSourceListHierarchyItem"})";
            auto item = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(
                VTLStorageObjectFromData(stored, QStringLiteral("t.json")));
            ASSERT_TRUE(item);
            EXPECT_EQ(item->subRole(), n.toULongLong());
            EXPECT_EQ(item->propertiesJSONData(), stored) << item->propertiesJSONData().constData();
        }
    }
}

TEST(VTLSourceListHierarchyItemTest, BlankNamesAreRefusedAndDefaultsApply)
{
    auto item = makeFolder();
    EXPECT_FALSE(item->name().isEmpty());
    EXPECT_EQ(item->role(), 0u);
    EXPECT_EQ(item->subRole(), 0u);
    EXPECT_TRUE(item->representedIdentifiers().isEmpty());
    EXPECT_EQ(item->possibleInspectorBindings(), (QVariantMap{{QStringLiteral("name"), true}}));
    // A known name is set first, so a refused blank shows as the old name staying in place.
    item->setName(QStringLiteral("Covers"));
    // Null, spaces only, and tab with newline all count as blank, through the setter and through
    // setValue by key.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")}) {
        item->setName(blank);
        item->setValue(QStringLiteral("name"), blank);  // the inspector's way
        EXPECT_EQ(item->name(), QStringLiteral("Covers"));
    }
    item->setRepresentedIdentifiers(std::nullopt);
    EXPECT_TRUE(item->representedIdentifiers().isEmpty());
}

namespace {

// A stream current for the test, a document holding the folder, and counted notifications.
struct MembershipFixture : ::testing::Test
{
    VTLChangeStreamPtr stream = VTLChangeStream::create();
    std::shared_ptr<Document> document = Document::make();
    QStringList added, removed;
    VTLObserverToken addToken, removeToken;

    void SetUp() override
    {
        VTLChangeStream::lockCurrentChangeStream(stream);
        // Builds an observer that writes to the given list. It holds the list by reference, so
        // added and removed are fixture members that outlive SetUp.
        auto count = [](QStringList& into) {
            return [&into](const VTLNotification& n) {
                auto item = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(
                    n.userInfo.value(QStringLiteral("hierarchyItem")).value<VTLKeyValueObjectPtr>());
                ASSERT_TRUE(item);
                // The sender and the item in the user info must be the same object.
                EXPECT_EQ(n.object, item.get());
                // Notes the whole list as it stands when the notification arrives, which shows
                // that the change is made before it is announced.
                into.append(item->representedIdentifiers().join(QLatin1Char(',')));
            };
        };
        addToken = VTLNotificationCenter::defaultCenter().addObserver(
            VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification, nullptr, count(added));
        removeToken = VTLNotificationCenter::defaultCenter().addObserver(
            VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification, nullptr, count(removed));
    }
    void TearDown() override { VTLChangeStream::unlockCurrentChangeStream(); }

    // The starting identifiers go in before the folder joins the document, so what a test later
    // finds pending comes from its own changes.
    template <class T>
    std::shared_ptr<T> folderInDocument(const QStringList& identifiers)
    {
        auto folder = makeFolder<T>(0, identifiers);
        folder->setDocument(document);
        return folder;
    }
    // The membership operations of the open default action: (type, identifier, index, traits).
    QStringList pendingOperations() const
    {
        QStringList result;
        auto action = stream->currentDefaultAction();
        if (!action)
            return result;
        // An action can hold operations of other kinds; the cast passes over them. In the strings,
        // type 0 is an addition and type 1 a removal.
        for (const auto& operation : action->operations())
            if (auto m = std::dynamic_pointer_cast<VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation>(operation))
                result << QStringLiteral("%1 %2 %3 %4").arg(m->type()).arg(m->itemIdentifier()).arg(m->index()).arg(m->traits());
        return result;
    }
};

} // namespace

TEST_F(MembershipFixture, ChangesAreRecordedWithTheItemsTraitsAndUndone)
{
    auto folder = folderInDocument<AssetFolder>({A, B, A});
    folder->removeRepresentedIdentifier(A);  // two occurrences: two operations, two notifications
    // Each index refers to the list at that moment. Taking A from position 0 of A, B, A leaves B,
    // A, so the second A is removed at 1 and not at 2.
    EXPECT_EQ(pendingOperations(), (QStringList{QStringLiteral("1 id-A 0 8"), QStringLiteral("1 id-A 1 8")}));
    EXPECT_EQ(removed, (QStringList{QStringLiteral("id-B,id-A"), QStringLiteral("id-B")}));
    VTLChangeStreamTest::endEventLoopIteration();

    // The list is B here. C goes in at 0 and A is appended at 2, giving C, B, A; the other three
    // calls change, record and announce nothing.
    folder->appendUniqueRepresentedIdentifier(B);  // present: nothing
    folder->insertUniqueRepresentedIdentifier(C, 0);
    folder->appendRepresentedIdentifier(A);
    folder->insertRepresentedIdentifier(B, 7);  // beyond the end: refused
    folder->removeRepresentedIdentifierAtIndex(9);
    EXPECT_EQ(pendingOperations(), (QStringList{QStringLiteral("0 id-C 0 8"), QStringLiteral("0 id-A 2 8")}));
    EXPECT_EQ(added, (QStringList{QStringLiteral("id-C,id-B"), QStringLiteral("id-C,id-B,id-A")}));
    EXPECT_EQ(stream->currentDefaultAction()->label(), QStringLiteral("Add to Folder"));
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(folder->representedIdentifiers(), (QStringList{C, B, A}));

    stream->undo();
    // One undo takes back both additions, since they were made in the same step.
    EXPECT_EQ(folder->representedIdentifiers(), QStringList{B});
    EXPECT_FALSE(stream->currentDefaultAction());  // replaying records nothing
    // The second undo brings back the removed occurrences of A, and redo takes them out again,
    // leaving B.
    stream->undo();
    EXPECT_TRUE(folder->containsRepresentedIdentifier(A));
    stream->redo();
    EXPECT_EQ(folder->representedIdentifiers(), QStringList{B});
}

TEST_F(MembershipFixture, PlainItemsRecordWithoutTraitsAndSettingTheListRecordsNothing)
{
    auto folder = folderInDocument<VTLSourceListHierarchyItem>({});
    // Replacing the whole list leaves no operation and no notification, even with a document and a
    // current stream. Code that needs undo has to use the append, insert and remove methods.
    folder->setRepresentedIdentifiers(QStringList{A, B});
    EXPECT_TRUE(pendingOperations().isEmpty());
    EXPECT_TRUE(added.isEmpty());
    folder->appendRepresentedIdentifier(C);
    EXPECT_EQ(pendingOperations(), QStringList{QStringLiteral("0 id-C 2 0")});

    // Without undo registration the change is still made and announced.
    stream->disableUndoRegistration();
    folder->removeRepresentedIdentifier(B);
    stream->enableUndoRegistration();
    // The one operation left is the earlier append of C; the removal of B added none, though it
    // was announced.
    EXPECT_EQ(pendingOperations().size(), 1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(folder->representedIdentifiers(), (QStringList{A, C}));
}
