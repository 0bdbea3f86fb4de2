/*
 * Checks the manager that writes model objects to a pasteboard as lists of dictionaries and reads
 * them back as objects, identifiers, classes or single values. Tests of reading and writing use a
 * board with a unique name, and those about closing a document or a full copy and paste use the
 * general one, which is the system clipboard. Each entry carries its pasteboard type, and the
 * identifier of its document ties it to that document when one is closed. The last test runs the
 * steps of a paste in the order they need.
 */
#include "VTLModelObjectsPBoardTestSupport.h"

#include "foundation/VTLPasteboardTypes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace VTLModelPBoardTest;
using VTLModelTest::Item;

namespace {

// The two types differ in their place in the lists passed to the readers, where a later type is
// preferred over an earlier one.
const QString kTypeA = QStringLiteral("vtlAssetPBoard");
const QString kTypeB = QStringLiteral("vtlContentElementsPBoard");

class VTLModelObjectsPBoardManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { registerClasses(); }
    // The clipboard outlives a test, so what one test copied would otherwise still be there for
    // the next.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    VTLModelObjectsPBoardManager manager;
    VTLPasteboardPtr board = VTLPasteboard::pasteboardWithUniqueName();
};

// Gives an entry that is a proper dictionary with an identifier, but whose class is not a
// registered model class. Readers of dictionaries and identifiers see it; readers of objects and
// classes do not.
QJsonObject unknownClassEntry(const QString& identifier)
{
    return QJsonObject{{kVTLStorageClassNameKey, QStringLiteral("QObject")}, {QStringLiteral("identifier"), identifier}};
}

TEST_F(VTLModelObjectsPBoardManagerTest, ReadingPrefersTheLastOfferedTypeThatGivesSomething)
{
    const auto a = item(QStringLiteral("A"));
    const auto b = item(QStringLiteral("B"));
    struct Case
    {
        const char* name;
        bool writeA, writeB, bDecodes;
        const char* expected;  // title read, "" for nothing
    };
    // In "B does not decode", type B is on the board but yields no object, so the reader falls
    // back to A: being offered is not enough to win. An empty expected title stands for an empty
    // result.
    const Case cases[] = {
        {"both offered", true, true, true, "B"},
        {"B does not decode", true, true, false, "A"},
        {"only A", true, false, true, "A"},
        {"only B", false, true, true, "B"},
        {"neither", false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, type B from the second case would still be on the board in "only A".
        board->clearContents();
        if (c.writeA)
            board->setPropertyList(QJsonArray{a->propertyListForPasteboardType(kTypeA)}, kTypeA);
        // The plain string after the dictionary has to be skipped without spoiling the list, as
        // the result still holds exactly one object.
        if (c.writeB)
            board->setPropertyList(QJsonArray{c.bDecodes ? QJsonValue(b->propertyListForPasteboardType(kTypeB))
                                                         : QJsonValue(unknownClassEntry(b->identifier())),
                                              QStringLiteral("not a dictionary")},
                                   kTypeB);
        const QList<VTLModelObjectPtr> read = manager.readModelsFromPasteboard(board.get(), {kTypeA, kTypeB});
        ASSERT_EQ(read.size(), *c.expected ? 1 : 0);
        if (*c.expected)
            EXPECT_EQ(title(read.first()), QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(manager.readModelsFromPasteboard(nullptr, {kTypeA}).isEmpty());
    EXPECT_FALSE(manager.canPasteFromPasteboard(board.get(), QString()));
}

TEST_F(VTLModelObjectsPBoardManagerTest, WritingKeepsOrderAndWritesAnImageBoxWithItsCaptionOnce)
{
    auto image = VTLModelObject::create<Box>();
    auto caption = VTLModelObject::create<Box>();
    auto other = VTLModelObject::create<Box>();
    caption->isCaption = true;
    caption->partner = image;
    image->partner = caption;

    struct Case
    {
        const char* name;
        QList<VTLModelObjectPtr> items;
        QStringList written;
    };
    // A caption stands for its image box, and the pair is written once, at the place of whichever
    // comes first. For caption, image, other the caption yields the image's identifier, the image
    // itself is then skipped, and other follows.
    const Case cases[] = {
        {"image then caption", {other, image, caption}, {other->identifier(), image->identifier()}},
        {"caption alone", {caption}, {image->identifier()}},
        {"caption then image", {caption, image, other}, {image->identifier(), other->identifier()}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board->setString(QStringLiteral("stale"), QStringLiteral("public.utf8-plain-text"));
        manager.writeModelItems(c.items, board.get(), kTypeB);
        EXPECT_FALSE(board->hasType(QStringLiteral("public.utf8-plain-text")));  // replaced
        EXPECT_EQ(manager.readModelIdentifiersFromPasteboard(board.get(), {kTypeB}), c.written);
    }

    // Each type written with its own pasteboard marker.
    manager.writeModelItemsForTypes({{kTypeA, {other}}, {kTypeB, {image}}}, board.get());
    EXPECT_EQ(manager.readModelValuesForKey(kVTLPasteboardTypeKey, board.get(), {kTypeA}), QVariantList{kTypeA});
    EXPECT_EQ(manager.readModelValuesForKey(kVTLPasteboardTypeKey, board.get(), {kTypeB}), QVariantList{kTypeB});
}

TEST_F(VTLModelObjectsPBoardManagerTest, ReadersOfValuesClassesAndDictionaries)
{
    const auto a = item(QStringLiteral("A"));
    const auto box = VTLModelObject::create<Box>();
    // Four entries of different use: two that can become objects, one dictionary of an unknown
    // class, and a number that is no dictionary at all. Type B is present below, but with an empty
    // list.
    board->setPropertyList(QJsonArray{a->propertyListForPasteboardType(kTypeA), box->propertyListForPasteboardType(kTypeA),
                                      unknownClassEntry(QStringLiteral("id-x")), 42},
                           kTypeA);
    board->setPropertyList(QJsonArray{}, kTypeB);

    // Values skip entries without the key; the identifiers of all dictionaries.
    EXPECT_EQ(manager.readModelValuesForKey(QStringLiteral("title"), board.get(), {kTypeA}).size(), 2);
    // The empty list of B comes last here and still does not hide the three identifiers of A,
    // unlike in the reading of classes further down.
    EXPECT_EQ(manager.readModelIdentifiersFromPasteboard(board.get(), {kTypeA, kTypeB}),
              (QStringList{a->identifier(), box->identifier(), QStringLiteral("id-x")}));
    EXPECT_TRUE(manager.readModelValuesForKey(QString(), board.get(), {kTypeA}).isEmpty());

    // Classes: only registered model classes, distinct; the empty list of B decides when B is last.
    const QList<const VTLKeyValueClass*> classes = manager.readModelClassesFromPasteboard(board.get(), {kTypeB, kTypeA});
    EXPECT_EQ(classes.size(), 2);
    EXPECT_TRUE(classes.contains(&Item::staticClass()));
    EXPECT_TRUE(classes.contains(&Box::staticClass()));
    EXPECT_TRUE(manager.readModelClassesFromPasteboard(board.get(), {kTypeA, kTypeB}).isEmpty());
    // The entry of the unknown class counts here, since no object has to be made from it; the
    // number 42 is left out.
    EXPECT_EQ(manager.readSerializedModelDictionariesFromPasteboard(board.get(), {kTypeA}).size(), 3);

    // One object by identifier; an entry of an unknown class is found but never made.
    EXPECT_EQ(manager.readModelFromPasteboardWithIdentifier(box->identifier(), board.get(), kTypeA)->identifier(),
              box->identifier());
    EXPECT_EQ(manager.readModelFromPasteboardWithIdentifier(QStringLiteral("id-x"), board.get(), kTypeA), nullptr);
    EXPECT_EQ(manager.readModelFromPasteboardWithIdentifier(QStringLiteral("id-none"), board.get(), kTypeA), nullptr);
}

TEST_F(VTLModelObjectsPBoardManagerTest, WritingOneValueChangesOnlyTheMatchingEntries)
{
    const auto a = item(QStringLiteral("A"));
    const auto b = item(QStringLiteral("B"));
    // The entry of a exists under both types and b stands next to it, so the write below has to
    // match the identifier and the type together. The text is added afterwards because writing
    // models replaces the contents.
    manager.writeModelItemsForTypes({{kTypeA, {a, b}}, {kTypeB, {a}}}, board.get());
    board->setString(QStringLiteral("note"), QStringLiteral("public.utf8-plain-text"));

    manager.writeValueForKey(QStringLiteral("__mag_item_was_expanded"), true, a->identifier(), board.get(), kTypeA);
    // A single value comes back from two entries, which shows that b did not receive the key.
    EXPECT_EQ(manager.readModelValuesForKey(QStringLiteral("__mag_item_was_expanded"), board.get(), {kTypeA}),
              QVariantList{true});
    EXPECT_EQ(manager.readSerializedModelDictionariesFromPasteboard(board.get(), {kTypeA}).first().value(QStringLiteral("__mag_item_was_expanded")),
              QJsonValue(true));
    EXPECT_TRUE(manager.readModelValuesForKey(QStringLiteral("__mag_item_was_expanded"), board.get(), {kTypeB}).isEmpty());
    EXPECT_EQ(board->stringForType(QStringLiteral("public.utf8-plain-text")), QStringLiteral("note"));

    // The read object carries the stored keys only.
    const VTLModelObjectPtr read = manager.readModelFromPasteboardWithIdentifier(a->identifier(), board.get(), kTypeA);
    EXPECT_FALSE(read->propertiesJSONDictionary().contains(QStringLiteral("__mag_item_was_expanded")));
}

TEST_F(VTLModelObjectsPBoardManagerTest, ClosingADocumentRemovesOnlyItsOwnEntries)
{
    const auto closing = PBoardDocument::make();
    const auto staying = PBoardDocument::make();
    auto mine = item(QStringLiteral("mine"));
    auto theirs = item(QStringLiteral("theirs"));
    auto onlyTheirs = item(QStringLiteral("only theirs"));
    mine->setDocument(closing);
    theirs->setDocument(staying);
    onlyTheirs->setDocument(staying);

    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    // Each type covers one case for closing: a mixed list that keeps theirs, a list that becomes
    // empty, a list without entries of the closing document, and a type that is left alone
    // although it holds mine.
    manager.writeModelItemsForTypes({{kVTLPasteboardContentElementsPBoardType, {mine, theirs}},
                                     {kVTLPasteboardAssetsPBoardType, {mine}},
                                     {kVTLPasteboardMagazineItemsPBoardType, {onlyTheirs}},
                                     {kVTLPasteboardTemplatesPBoardType, {mine}}},
                                    general.get());
    general->setString(QStringLiteral("copied with the elements"), QStringLiteral("public.utf8-plain-text"));

    manager.removeAllModelsFromDocumentWithIdentifier(closing->identifier(), general.get());

    EXPECT_EQ(manager.readModelIdentifiersFromPasteboard(general.get(), {kVTLPasteboardContentElementsPBoardType}),
              QStringList{theirs->identifier()});
    // A type whose last entry goes is taken off the pasteboard altogether instead of staying with
    // an empty list.
    EXPECT_FALSE(general->hasType(kVTLPasteboardAssetsPBoardType));
    EXPECT_EQ(manager.readModelIdentifiersFromPasteboard(general.get(), {kVTLPasteboardMagazineItemsPBoardType}),
              QStringList{onlyTheirs->identifier()});
    // Types a closing project does not clear, and other content, stay.
    EXPECT_TRUE(general->hasType(kVTLPasteboardTemplatesPBoardType));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied with the elements"));
}

TEST_F(VTLModelObjectsPBoardManagerTest, PlainTextCopiedByAnotherProgramSurvivesClosingAProject)
{
    const auto document = PBoardDocument::make();
    auto element = item(QStringLiteral("element"));
    element->setDocument(document);
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    manager.writeModelItems({element}, general.get(), kVTLPasteboardContentElementsPBoardType);

    // Another program takes the clipboard over.
    auto foreign = new QMimeData;
    foreign->setText(QStringLiteral("from another program"));
    foreign->setData(QStringLiteral("application/x-other-app"), QByteArray("payload"));
    QGuiApplication::clipboard()->setMimeData(foreign);

    manager.removeAllModelsFromDocumentWithIdentifier(document->identifier(), general.get());

    // Comparing the pointers is stricter than comparing contents: writing equal data back would
    // install another QMimeData object and fail here.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData(), foreign);  // not even rewritten
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("from another program"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-other-app")), QByteArray("payload"));
}

TEST_F(VTLModelObjectsPBoardManagerTest, CopyInOneDocumentAndPasteInAnotherGivesNewIdentifiersAndTheSameContent)
{
    const auto source = PBoardDocument::make();
    const auto target = PBoardDocument::make();
    auto child = item(QStringLiteral("A1"));
    child->setValue(QStringLiteral("count"), 7);
    auto a = item(QStringLiteral("A"), {child});
    auto b = item(QStringLiteral("B"));
    auto sourceRoot = item(QStringLiteral("source root"), {a, b});
    sourceRoot->setDocument(source);
    auto targetRoot = item(QStringLiteral("target root"), {item(QStringLiteral("existing"))});
    targetRoot->setDocument(target);

    // Copy.
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    manager.writeModelItems({a, b}, general.get(), kVTLPasteboardMagazineItemsPBoardType);

    // Paste, as every pasting view does.
    ASSERT_TRUE(manager.canPasteFromPasteboard(general.get(), kVTLPasteboardMagazineItemsPBoardType));
    const QList<VTLModelObjectPtr> objects =
        manager.readModelsFromPasteboard(general.get(), {kVTLPasteboardMagazineItemsPBoardType});
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects.first()->document(), source);
    // The objects are still attached to the source after reading, which is where the context gets
    // its source document. It has to be set before the loop gives the objects new identifiers.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, objects.first()->document(), target);
    // Going backwards while inserting at index 0 keeps the copied order: B goes in first, then A
    // in front of it, which gives A, B, existing.
    for (int i = int(objects.size()) - 1; i >= 0; --i) {
        const VTLModelObjectPtr& object = objects.at(i);
        // Preparing comes before the target document is set, so that the object is registered
        // there under its new identifier. Finishing comes last, when the object already has its
        // place in the container.
        object->prepareForPastingIntoContainer(targetRoot, object, target);
        object->setDocument(target);
        targetRoot->insertChild(object, 0);
        object->finishPastingIntoContainer(targetRoot, object, target);
    }
    // While the paste runs, copies are found under both identifiers, also by object paths.
    const auto copiedChild = std::dynamic_pointer_cast<Item>(std::dynamic_pointer_cast<Item>(objects.first())->children().value(0));
    ASSERT_TRUE(copiedChild);
    EXPECT_EQ(context->objectForIdentifier(child->identifier()), copiedChild);
    EXPECT_EQ(context->objectForIdentifier(copiedChild->identifier()), copiedChild);
    // The path names the original child, which is not in the target document. It leads to the copy
    // because the context is still current for that document.
    EXPECT_EQ(VTLModelObjectPath::pathWithIdentifiers({targetRoot->identifier(), child->identifier()})->loadReferencedModelInDocument(target),
              copiedChild);
    bool finished = false;
    context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) { finished = true; });
    // No task is counted here, so the block runs within this call and finished can be checked
    // without waiting.
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
    EXPECT_TRUE(finished);
    EXPECT_EQ(target->currentPasteContext(), nullptr);

    // New identifiers, the same content, in the target document; the source is untouched.
    ASSERT_EQ(targetRoot->numChildren(), 3);
    const auto pastedA = std::dynamic_pointer_cast<Item>(targetRoot->children().at(0));
    const auto pastedB = std::dynamic_pointer_cast<Item>(targetRoot->children().at(1));
    EXPECT_EQ(title(pastedA), QStringLiteral("A"));
    EXPECT_EQ(title(pastedB), QStringLiteral("B"));
    EXPECT_EQ(title(copiedChild), QStringLiteral("A1"));
    EXPECT_EQ(copiedChild->value(QStringLiteral("count")).toInt(), 7);
    // The first pair spells out its type so that the Item pointers convert to the base pointer and
    // the remaining pairs can be written with braces alone.
    for (const auto& [copy, original] : {std::pair<VTLModelObjectPtr, VTLModelObjectPtr>{pastedA, a}, {pastedB, b}, {copiedChild, child}}) {
        EXPECT_NE(copy->identifier(), original->identifier());
        EXPECT_EQ(copy->document(), target);
        EXPECT_EQ(target->modelManager()->objectWithIdentifier(copy->identifier()), copy);
        EXPECT_EQ(source->modelManager()->objectWithIdentifier(original->identifier()), original);
        EXPECT_EQ(original->document(), source);
    }
    EXPECT_EQ(copiedChild->parentObject(), pastedA);
    // The pasted objects were made from the pasteboard, so inserting them into the target takes
    // nothing away from the source root.
    EXPECT_EQ(sourceRoot->numChildren(), 2);
}

} // namespace
