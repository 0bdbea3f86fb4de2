/*
 * Checks how model objects behave towards their document and the code around it, from change
 * notifications, live updates and recording to identifiers, threads, pasteboard copies and timers.
 * The tests build items with makeItem, mostly attach them to a Document, change them and then look
 * at the effect from outside, through a ChangeLog, a Recorder or the model managers. The moment of
 * attaching matters: changes made earlier are not posted, and errors registered earlier wait on
 * the item. The fixture registers the test classes before each of its tests.
 */
#include "VTLModelTestSupport.h"

#include "foundation/VTLNotifications.h"
#include "common/VTLTestSupport.h"
#include "model/VTLModelThreading.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

// Collects the model-change notifications of one document.
struct ChangeLog
{
    // The observer lambda captures this and appends to posts, so a log has to stay at the address
    // where it was built, and must exist before the changes it counts.
    explicit ChangeLog(Document& document)
    {
        token = document.notificationCenter()->addObserver(VTLModelObjectDidChangeValueForKeyPathNotification, nullptr,
                                                            [this](const VTLNotification& n) { posts.append(n); });
    }
    VTLObserverToken token;
    QList<VTLNotification> posts;
};

} // namespace

class VTLModelObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { registerTestClasses(); }
};

// Four sets on an attached item give two posts: title is announced, count and extra are not.
// Nothing compares old and new first, so a receiver cannot take a post as proof that the value
// differs.
TEST_F(VTLModelObjectTest, AnnouncedKeysPostTheDocumentedUserInfoAlsoForEqualValues)
{
    auto document = Document::make();
    ChangeLog log(*document);
    auto item = makeItem(QStringLiteral("old"));
    item->setDocument(document);

    item->setValue(QStringLiteral("title"), QStringLiteral("new"));
    item->setValue(QStringLiteral("title"), QStringLiteral("new"));  // equal: posted again
    item->setValue(QStringLiteral("count"), 5);                      // not announced
    item->setValue(QStringLiteral("extra"), QStringLiteral("x"));    // not announced

    ASSERT_EQ(log.posts.size(), 2);
    const VTLNotification& first = log.posts.first();
    EXPECT_EQ(first.object, item.get());
    EXPECT_EQ(first.userInfo,
              (QVariantMap{{"keyPath", "title"}, {"newValue", "new"}, {"oldValue", "old"}, {"isLiveUpdate", false},
                           {"wasLiveUpdate", false}}));
    EXPECT_EQ(log.posts.at(1).userInfo.value("oldValue"), QVariant("new"));

    // A nil old value leaves "oldValue" out; the flags are always there.
    auto fresh = makeItem();
    fresh->setValue(QStringLiteral("extra"), QString());
    fresh->setDocument(document);
    fresh->setValue(QStringLiteral("visible"), false);
    // The old value is true although nothing here has set it, so visible starts as true; the post
    // also shows that this key is announced.
    EXPECT_EQ(log.posts.last().userInfo.value("oldValue"), QVariant(true));
    log.posts.clear();
    // An invalid QVariant stands for nil. This set removes the title, so its post lacks newValue;
    // the next one starts from nothing, so its post lacks oldValue instead.
    fresh->setValue(QStringLiteral("title"), QVariant());
    fresh->setValue(QStringLiteral("title"), QStringLiteral("t"));
    ASSERT_EQ(log.posts.size(), 2);
    EXPECT_FALSE(log.posts.at(0).userInfo.contains("newValue"));
    EXPECT_FALSE(log.posts.at(1).userInfo.contains("oldValue"));
    EXPECT_TRUE(log.posts.at(1).userInfo.contains("wasLiveUpdate"));
}

TEST_F(VTLModelObjectTest, WithoutDocumentNothingIsPostedButScheduledBlocksRun)
{
    auto item = makeItem(QStringLiteral("a"));
    int runs = 0;
    // The block hangs on the item's next announced change, not on an actual post, since there is
    // no document to post through: count leaves runs at 0, the first title change makes it 1.
    item->scheduleBlockAfterDocumentWideKeyUpdateNotification([&] { ++runs; });
    item->setValue(QStringLiteral("count"), 1);  // unannounced: the block waits
    EXPECT_EQ(runs, 0);
    item->setValue(QStringLiteral("title"), QStringLiteral("b"));
    EXPECT_EQ(runs, 1);
    item->setValue(QStringLiteral("title"), QStringLiteral("c"));
    EXPECT_EQ(runs, 1);  // cleared after running
}

TEST_F(VTLModelObjectTest, LiveUpdatesAreReportedAndFinishedOnce)
{
    auto document = Document::make();
    ChangeLog log(*document);
    auto item = makeItem(QStringLiteral("start"));
    item->setDocument(document);

    item->finishLiveUpdateOfKey(QStringLiteral("title"));  // not live: nothing
    item->beginLiveUpdateOfKey(QStringLiteral("title"));
    item->setValue(QStringLiteral("title"), QStringLiteral("drag 1"));
    // Were the original value taken anew here, the closing post would report "drag 1" as the old
    // value instead of "start".
    item->beginLiveUpdateOfKey(QStringLiteral("title"));  // again: keeps the first original value
    item->setValue(QStringLiteral("title"), QStringLiteral("drag 2"));
    EXPECT_TRUE(item->isKeyInLiveUpdate(QStringLiteral("title")));
    item->finishLiveUpdateOfKey(QStringLiteral("title"));
    EXPECT_FALSE(item->isKeyInLiveUpdate(QStringLiteral("title")));

    ASSERT_EQ(log.posts.size(), 3);
    EXPECT_TRUE(log.posts.at(0).userInfo.value("isLiveUpdate").toBool());
    EXPECT_TRUE(log.posts.at(1).userInfo.value("isLiveUpdate").toBool());
    // The closing post spans the whole live update, from "start" to "drag 2". Its flags tell it
    // apart from an ordinary change, which has wasLiveUpdate false.
    EXPECT_EQ(log.posts.at(2).userInfo,
              (QVariantMap{{"keyPath", "title"}, {"newValue", "drag 2"}, {"oldValue", "start"}, {"isLiveUpdate", false},
                           {"wasLiveUpdate", true}}));

    // Finishing a live update of an unannounced key still posts the closing notification.
    item->beginLiveUpdateOfKey(QStringLiteral("count"));
    item->setValue(QStringLiteral("count"), 9);
    item->finishLiveUpdateOfKey(QStringLiteral("count"));
    // The size goes from 3 to 4, so setting count during its live update stayed silent and the
    // finish alone posted.
    ASSERT_EQ(log.posts.size(), 4);
    EXPECT_EQ(log.posts.last().userInfo.value("newValue"), QVariant(qint64(9)));
    EXPECT_TRUE(log.posts.last().userInfo.value("wasLiveUpdate").toBool());
}

TEST_F(VTLModelObjectTest, IdentityRegistersInTheGlobalAndTheDocumentManager)
{
    auto document = Document::make();
    auto item = makeItem();
    const QString first = item->identifier();
    VTLModelManager& global = VTLModelManager::sharedManager();
    EXPECT_EQ(global.objectWithIdentifier(first), item);

    item->setDocument(document);
    EXPECT_EQ(document->modelManager()->objectWithIdentifier(first), item);
    // A rename has to replace the entry in both managers, or the old identifier would still lead
    // to the item.
    item->setIdentifier(QStringLiteral("id-renamed"));
    EXPECT_FALSE(global.objectWithIdentifier(first));
    EXPECT_FALSE(document->modelManager()->objectWithIdentifier(first));
    EXPECT_EQ(document->modelManager()->objectWithIdentifier(QStringLiteral("id-renamed")), item);

    auto other = Document::make();
    item->setDocument(other);
    EXPECT_FALSE(document->modelManager()->objectWithIdentifier(QStringLiteral("id-renamed")));
    EXPECT_EQ(other->modelManager()->objectWithIdentifier(QStringLiteral("id-renamed")), item);

    item->setIdentifier(QString());
    EXPECT_FALSE(global.objectWithIdentifier(QStringLiteral("id-renamed")));
    EXPECT_FALSE(other->modelManager()->objectWithIdentifier(QStringLiteral("id-renamed")));

    item->setIdentifier(QStringLiteral("id-gone"));
    // Releases the last strong reference held here. That the lookup then finds nothing shows that
    // being registered with a manager does not keep an object alive.
    item.reset();
    EXPECT_FALSE(global.objectWithIdentifier(QStringLiteral("id-gone")));
}

// Five sets are made and one is recorded. The others fall before recording began, during playback,
// while the recorder refuses registration, and after recording finished; the value itself may
// change in these cases without a record.
TEST_F(VTLModelObjectTest, SetValuesAreRecordedWhileRecording)
{
    auto recorder = std::make_shared<Recorder>();
    auto document = Document::make();
    auto item = makeItem(QStringLiteral("a"));
    item->setDocument(document);
    item->setValue(QStringLiteral("title"), QStringLiteral("unrecorded"));

    item->beginRecordingValueChangesIntoChangeStream(recorder, QStringLiteral("action-1"));
    item->setValue(QStringLiteral("title"), QStringLiteral("b"));
    recorder->playing = true;
    item->setValue(QStringLiteral("title"), QStringLiteral("during undo"));
    recorder->playing = false;
    recorder->registering = false;
    item->setValue(QStringLiteral("title"), QStringLiteral("refused"));
    // Accepting again before recording finishes, so that the later "after" is missing because of
    // the finish and not because of this flag.
    recorder->registering = true;
    item->finishRecordingValueChangesIntoChangeStream();
    item->setValue(QStringLiteral("title"), QStringLiteral("after"));

    ASSERT_EQ(recorder->values.size(), 1);
    const Recorder::ValueChange& change = recorder->values.first();
    EXPECT_EQ(change.path, QStringList{item->identifier()});
    EXPECT_EQ(change.key, QStringLiteral("title"));
    EXPECT_EQ(change.from, QVariant("unrecorded"));
    EXPECT_EQ(change.to, QVariant("b"));
    EXPECT_EQ(change.action, QStringLiteral("action-1"));
}

TEST_F(VTLModelObjectTest, UndeclaredKeysAndDeferredErrors)
{
    auto item = makeItem();
    int reports = 0;
    auto observation = item->observe(QStringLiteral("custom"), [&](const VTLKeyValueChange& c) {
        ++reports;
        EXPECT_EQ(c.newValue, QVariant(7));
    });
    EXPECT_FALSE(item->value(QStringLiteral("custom")).isValid());
    item->setValue(QStringLiteral("custom"), 7);
    EXPECT_EQ(item->value(QStringLiteral("custom")), QVariant(7));
    EXPECT_EQ(reports, 1);
    // A value under an undeclared key can be read and observed, but is left out of what gets
    // stored.
    EXPECT_FALSE(item->propertiesJSONDictionary().contains(QStringLiteral("custom")));

    const VTLError e1 = VTLError::genericErrorWithReason(QStringLiteral("one"));
    const VTLError e2 = VTLError::genericErrorWithReason(QStringLiteral("two"));
    item->registerDocumentError(e1, kVTLDocumentLoadingErrorCollectionName);
    item->registerDocumentError(e2, kVTLDocumentLoadingErrorCollectionName);
    item->registerDocumentError(e1, QStringLiteral("noSuchCollection"));
    auto document = Document::make();
    item->setDocument(document);
    // Three errors were registered while the item had no document, and two arrive here, in their
    // order: the one under the other collection name must not land among the loading errors.
    ASSERT_EQ(document->loadingErrors.size(), 2);
    EXPECT_EQ(document->loadingErrors.at(1).localizedFailureReason(), e2.localizedFailureReason());
    // Attaching a second time would bring the count to 4 if the item kept its errors after handing
    // them over.
    item->setDocument(nullptr);
    item->setDocument(document);
    EXPECT_EQ(document->loadingErrors.size(), 2);  // handed over once
}

TEST_F(VTLModelObjectTest, SettersOfAttachedObjectsCheckTheMainThread)
{
    QStringList violations;
    // The handler is global and refers to the local list, so it has to be removed before the test
    // returns. The setup calls below run on the main thread and report nothing.
    VTLModelSetThreadViolationHandler([&](const char* where) { violations.append(QString::fromLatin1(where)); });
    auto detached = makeItem();
    auto attached = makeItem();
    auto document = Document::make();
    attached->setDocument(document);
    QThread* worker = QThread::create([&] {
        detached->setValue(QStringLiteral("title"), QStringLiteral("built on a reading thread"));
        attached->setValue(QStringLiteral("count"), 1);
    });
    worker->start();
    // Waiting first keeps both threads from using violations at the same time, and a QThread must
    // not be deleted while it is still running.
    worker->wait();
    delete worker;
    VTLModelSetThreadViolationHandler(nullptr);
    EXPECT_EQ(violations, QStringList{QStringLiteral("setValue")});
}

TEST_F(VTLModelObjectTest, PasteboardListsAttachToTheSourceDocumentAndPasteWithNewIdentifiers)
{
    auto source = Document::make();
    auto parent = makeItem(QStringLiteral("parent"));
    auto child = makeItem(QStringLiteral("child"));
    parent->appendChild(child);
    // The document is set on the parent alone, after the child was appended; the nested dictionary
    // below shows that the child received it too.
    parent->setDocument(source);

    const QJsonObject list = parent->propertyListForPasteboardType(QStringLiteral("vtlContentElementsPBoard"));
    EXPECT_EQ(list.value(kVTLPasteboardTypeKey).toString(), QStringLiteral("vtlContentElementsPBoard"));
    EXPECT_EQ(list.value(kVTLPasteboardDocumentIdentifierKey).toString(), source->identifier());
    const QJsonObject nested = list.value(QStringLiteral("children")).toArray().first().toObject();
    EXPECT_EQ(nested.value(kVTLPasteboardDocumentIdentifierKey).toString(), source->identifier());

    // No document is passed in, so it has to be found through the identifier in the dictionary.
    // The cast gives null for an object of another class.
    auto read = std::dynamic_pointer_cast<Item>(VTLModelObject::modelForPasteboardDictionary(list, QStringLiteral("vtlContentElementsPBoard")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->document(), source);
    EXPECT_EQ(read->children().first()->document(), source);
    EXPECT_FALSE(read->propertiesJSONDictionary().contains(kVTLPasteboardTypeKey));
    EXPECT_FALSE(read->propertiesJSONDictionary().contains(kVTLPasteboardDocumentIdentifierKey));

    auto target = Document::make();
    auto copy = std::dynamic_pointer_cast<Item>(parent->copyByPasteboardingIntoContainer(nullptr, target));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->document(), target);
    EXPECT_NE(copy->identifier(), parent->identifier());
    EXPECT_NE(copy->children().first()->identifier(), child->identifier());  // children get new ones too
    EXPECT_EQ(copy->children().first()->document(), target);
    EXPECT_EQ(std::static_pointer_cast<Item>(copy->children().first())->title(), QStringLiteral("child"));
    EXPECT_EQ(target->modelManager()->objectWithIdentifier(copy->identifier()), copy);

    // Posing as another class rewrites the stored class and the version, down through "children".
    const QJsonObject posed = VTLDictionaryByAlteringStorageDictionaryToPoseClass(
        parent->propertiesJSONDictionary(), &Item::staticClass(), &VersionedItem::staticClass());
    EXPECT_EQ(VTLStorageClassNameOfDictionary(posed), QStringLiteral("VTLTestVersionedItem"));
    EXPECT_EQ(posed.value(QStringLiteral("modelVersion")).toString(), QStringLiteral("1.0.1"));
    EXPECT_EQ(VTLStorageClassNameOfDictionary(posed.value(QStringLiteral("children")).toArray().first().toObject()),
              QStringLiteral("VTLTestVersionedItem"));
    // The stored class here is not the one to be replaced, so the dictionary keeps its class name.
    const QJsonObject third = VTLDictionaryByAlteringStorageDictionaryToPoseClass(
        makeItem<Issue>()->propertiesJSONDictionary(), &Item::staticClass(), &VersionedItem::staticClass());
    EXPECT_EQ(VTLStorageClassNameOfDictionary(third), QStringLiteral("VTLTestIssue"));
    // Even an empty dictionary without classes comes back with "children" as an array, so a caller
    // can walk the result without first asking whether the key is there.
    EXPECT_TRUE(VTLDictionaryByAlteringStorageDictionaryToPoseClass(QJsonObject(), nullptr, nullptr)
                    .value(QStringLiteral("children")).isArray());
}

// This needs a suite name of its own, because GoogleTest does not let TEST and TEST_F share one.
TEST(VTLModelObjectFunctionsTest, OrientationsAndIdentifierHelpers)
{
    EXPECT_EQ(VTLPageOrientationToString(1), QStringLiteral("landscape"));
    EXPECT_EQ(VTLPageOrientationToString(0), QStringLiteral("unknown-orientation"));
    EXPECT_EQ(VTLPageOrientationFromString(QStringLiteral("portrait")), 2);
    EXPECT_EQ(VTLPageOrientationFromString(QStringLiteral("Landscape")), -1);

    auto document = Document::make();
    auto a = makeItem(QStringLiteral("a"));
    auto b = makeItem(QStringLiteral("b"));
    a->setDocument(document);
    const QList<VTLModelObjectPtr> objects{a, b};
    EXPECT_EQ(VTLModelObjectIdentifiers(objects), (QStringList{a->identifier(), b->identifier()}));
    EXPECT_EQ(VTLModelObjectWithIdentifier(objects, b->identifier()), b);
    EXPECT_FALSE(VTLModelObjectWithIdentifier(objects, QString()));
    // Only a has the document at this point, and one outsider makes the answer false. An empty
    // list gives true, so a caller that needs at least one object must check for that itself.
    EXPECT_FALSE(VTLModelObjectsBelongToDocument(objects, document));
    EXPECT_TRUE(VTLModelObjectsBelongToDocument({}, document));
    EXPECT_FALSE(VTLModelIdentifiersBelongToDocument({a->identifier(), b->identifier()}, document));
    b->setDocument(document);
    EXPECT_TRUE(VTLModelIdentifiersBelongToDocument({a->identifier(), b->identifier()}, document));
}

TEST_F(VTLModelObjectTest, InternalTimersRepeatUntilDeletedOrReplaced)
{
    auto item = makeItem();
    int first = 0, second = 0;
    item->scheduleInternalTimerWithIdentifier(QStringLiteral("t"), 0.01, VTLDispatchQueue::main(), [&] { ++first; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return first >= 2; }));
    item->scheduleInternalTimerWithIdentifier(QStringLiteral("t"), 0.01, VTLDispatchQueue::main(), [&] { ++second; });
    // Read directly after the replacement with no waiting in between, so a later run of the old
    // timer would show up as a difference.
    const int firstAtReplacement = first;
    ASSERT_TRUE(VTLTest::waitUntil([&] { return second >= 1; }));
    item->deleteInternalTimerWithIdentifier(QStringLiteral("t"));
    const int secondAtDeletion = second;
    // The condition is never met, so this waits out the full time and gives a timer that is still
    // alive the chance to fire; the result is ignored for that reason.
    VTLTest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(first, firstAtReplacement);
    EXPECT_EQ(second, secondAtDeletion);
}
