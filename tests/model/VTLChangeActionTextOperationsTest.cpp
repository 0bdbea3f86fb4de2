/*
 * Tests the operations that undo and redo text edits and text box links, and the deferred JSON
 * value that is made once on a worker thread. The fixture puts stub services in place: an asset
 * collection with one live asset and a counter for text chain layouts. Operations are run forwards
 * and backwards by hand on boxes, without a change stream. The boxes only log link calls, so the
 * tests read the effect from the logs, the box's asset and the asset's title.
 */
#include "VTLModelTestSupport.h"

#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLChangeActionConnectTextBoxesOperation.h"
#include "model/VTLChangeActionServices.h"

#include <gtest/gtest.h>
#include <atomic>
#include <future>
#include <thread>

using namespace VTLModelTest;

namespace {

// A text asset whose text is its "title".
class TextAsset : public Item, public VTLChangeActionTextAsset
{
public:
    // The class object is a function-local static, built on the first call. The fixture calls this
    // once in SetUp and drops the result, so that the class exists before a test makes an asset.
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestTextAsset"), &Item::staticClass(), [] { return std::make_shared<TextAsset>(); }, {}, {}});
        return cls;
    }
    explicit TextAsset(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}
    // Copies into this object instead of replacing it. That is why a test can hold one asset
    // pointer and watch its title go back and forth.
    void setTextAndFormatsFromTextAsset(const VTLModelObject& other) override
    {
        setValue(QStringLiteral("title"), other.value(QStringLiteral("title")));
    }
};

// A text box that logs its link calls.
class TextBox : public Item, public VTLChangeActionTextBox
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestTextBox"), &Item::staticClass(), [] { return std::make_shared<TextBox>(); }, {}, {}});
        return cls;
    }
    explicit TextBox(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}
    VTLModelObjectPtr textAsset() const override { return asset; }
    void assignTextAsset(const VTLModelObjectPtr& a) override { asset = a; }
    // The log keeps order and target of the calls: linking to box B adds "next:B", and linking to
    // no box adds "next:-".
    void connectToSucceedingTextBox(const VTLModelObjectPtr& box) override { log.append(QStringLiteral("next:") + name(box)); }
    void connectToPrecedingTextBox(const VTLModelObjectPtr& box) override { log.append(QStringLiteral("prev:") + name(box)); }
    void disconnectFromConnectedTextBoxes() override { log.append(QStringLiteral("out")); }
    // Null means that no editor is open on the box. Text operations then take the path that
    // carries no selection and lays out the chain again.
    VTLChangeActionTextEditing* editingOperation() const override { return nullptr; }
    static QString name(const VTLModelObjectPtr& box) { return box ? box->value(QStringLiteral("title")).toString() : QStringLiteral("-"); }
    VTLModelObjectPtr asset;
    QStringList log;
};

struct Assets : VTLChangeActionAssetCollection
{
    void suspendAutomaticUnreferencedAssetDeletion() override {}
    void resumeAutomaticUnreferencedAssetDeletion() override {}
    // An asset with the live one's identifier is answered with the live object, so a restored
    // snapshot ends up in the object the boxes share. With no live asset, or another identifier,
    // the argument itself comes back.
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override
    {
        return live && live->identifier() == asset->identifier() ? live : asset;
    }
    // The identifier is ignored, so a test has to set `live` to the asset it means before an
    // operation asks for it.
    VTLModelObjectPtr assetForIdentifier(const QString&) const override { return live; }
    VTLModelObjectPtr live;
};

struct TextFixture : ::testing::Test
{
    std::shared_ptr<Document> document = Document::make();
    Assets assets;
    int relayouts = 0;
    void SetUp() override
    {
        registerTestClasses();
        TextAsset::staticClass();
        TextBox::staticClass();
        // The services are global and their callbacks capture this fixture. TearDown has to
        // replace them with empty ones, or they would outlive the fixture they point to.
        VTLChangeActionServices services;
        services.assetCollection = [this](const VTLModelDocumentContextPtr&) { return &assets; };
        services.updateTextChain = [this](const VTLModelObjectPtr&, const VTLModelObjectPtr&) { ++relayouts; };
        VTLChangeActionSetServices(services);
    }
    void TearDown() override { VTLChangeActionSetServices({}); }
    std::shared_ptr<TextBox> makeBox(const QString& name)
    {
        auto box = makeItem<TextBox>(name);
        box->setDocument(document);
        return box;
    }
    // Dereferences the box's path without a check, so the box must have one, as those from makeBox
    // do.
    std::shared_ptr<VTLConnectedTextBoxPath> pathOf(const VTLModelObjectPtr& box)
    {
        return VTLConnectedTextBoxPath::pathWithModelObjectPath(*box->modelObjectPath());
    }
};

} // namespace

TEST_F(TextFixture, TextEditsRestoreTheSnapshotIntoTheLiveAsset)
{
    auto box = makeBox(QStringLiteral("box"));
    auto asset = makeItem<TextAsset>(QStringLiteral("before"));
    box->asset = asset;
    assets.live = asset;
    // A recording block that changes nothing yields no operation, so an edit without effect leaves
    // nothing to undo.
    EXPECT_FALSE(VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(box, [](const VTLModelObjectPtr&) {}));

    auto operation = VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(
        box, [&](const VTLModelObjectPtr&) { asset->setValue(QStringLiteral("title"), QStringLiteral("after")); });
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->traits(), kVTLChangeActionOperationTraitContentElement);  // no editor selection
    auto action = VTLChangeAction::create();
    // With the box emptied, the reverse run has to get the asset from the collection and assign it
    // again, not just change its text.
    box->asset.reset();
    operation->executeReverseForChangeAction(*action, box);
    // Compares pointers: the box must hold the same live object, not a copy made from the
    // snapshot.
    EXPECT_EQ(box->asset, asset);
    EXPECT_EQ(asset->title(), QStringLiteral("before"));
    operation->executeForChangeAction(*action, box);
    EXPECT_EQ(asset->title(), QStringLiteral("after"));
    EXPECT_EQ(relayouts, 2);  // not edited in place: the chain is laid out again
}

TEST_F(TextFixture, LinkOperationsRelinkTheRecordedNeighbours)
{
    auto a = makeBox(QStringLiteral("A"));
    auto b = makeBox(QStringLiteral("B"));
    auto c = makeBox(QStringLiteral("C"));
    auto action = VTLChangeAction::create();

    // The last two arguments are the neighbour before the change and the one after it. Here they
    // are none and A, so the reverse run logs "prev:-" and the forward run "prev:A".
    VTLChangeActionConnectTextBoxesOperation connect(*b->modelObjectPath(), document,
                                                     VTLChangeActionConnectTextBoxesOperation::PrecedingLink, nullptr, pathOf(a));
    connect.executeReverseForChangeAction(*action, b);
    connect.executeForChangeAction(*action, b);
    EXPECT_EQ(b->log, (QStringList{"prev:-", "prev:A"}));
    EXPECT_FALSE(connect.affectedModelObjectPathAfterExecution());  // only a box that got a successor is selected

    VTLChangeActionConnectTextBoxesOperation succeed(*a->modelObjectPath(), document,
                                                     VTLChangeActionConnectTextBoxesOperation::SucceedingLink, nullptr, pathOf(b));
    succeed.executeForChangeAction(*action, a);
    EXPECT_EQ(a->log, QStringList{"next:B"});
    ASSERT_TRUE(succeed.affectedModelObjectPathAfterExecution());

    b->log.clear();
    // Takes both former neighbours, because one "out" call cuts both sides and the reverse run
    // must rebuild each: first the preceding link to A, then the succeeding one to C.
    VTLChangeActionDisconnectTextBoxesOperation disconnect(*b->modelObjectPath(), document, pathOf(a), pathOf(c));
    disconnect.executeForChangeAction(*action, b);
    disconnect.executeReverseForChangeAction(*action, b);
    EXPECT_EQ(b->log, (QStringList{"out", "prev:A", "next:C"}));

    // A neighbour that no longer resolves leaves that side as it is.
    b->log.clear();
    VTLChangeActionConnectTextBoxesOperation gone(*b->modelObjectPath(), document,
                                                  VTLChangeActionConnectTextBoxesOperation::PrecedingLink, nullptr,
                                                  VTLConnectedTextBoxPath::pathWithModelObjectPath(*VTLModelObjectPath::create({"id-gone"})));
    gone.executeForChangeAction(*action, b);
    // An empty log shows that no link call was made at all. Passing on the unresolved neighbour as
    // null would have logged "prev:-" and cut an existing link.
    EXPECT_TRUE(b->log.isEmpty());
}

// A snapshot made on a worker is made once, whoever asks first: the worker, a reader before it
// began (which makes it itself), or readers on several threads at once; a reader that comes while
// the worker makes it waits for the value, never takes an empty one.
TEST(VTLDeferredJsonObject, IsMadeOnceAndEveryReaderGetsIt)
{
    // Repeated because the order in which worker and readers arrive differs from round to round.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> made{0};
        const VTLDeferredJsonObject deferred = VTLDeferredJsonObject::makeOnWorker([&made] {
            return QJsonObject{{"made", ++made}};
        });
        std::vector<std::thread> readers;
        // Sized before the threads start, so each thread writes its own element and the vector
        // never reallocates under them.
        std::vector<QJsonObject> seen(4);
        for (int i = 0; i < 4; ++i)
            readers.emplace_back([&, i] { seen[size_t(i)] = deferred.value(); });
        const QJsonObject here = deferred.value();
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_TRUE(deferred.isMade());
        // The counter is also the value: a second run of the block would give 2 here and {"made":
        // 2} to some reader.
        EXPECT_EQ(made.load(), 1);
        EXPECT_EQ(here, (QJsonObject{{"made", 1}}));
        for (const QJsonObject& value : seen)
            EXPECT_EQ(value, here);
    }

    std::promise<void> started, release;
    // A shared future can be copied into the block, while a plain one could only be moved.
    std::shared_future<void> gate = release.get_future().share();
    const VTLDeferredJsonObject slow = VTLDeferredJsonObject::makeOnWorker([&started, gate] {
        started.set_value();
        gate.wait();
        return QJsonObject{{"slow", true}};
    });
    // From here on the worker is inside the block, so the reader below cannot make the value
    // itself and has to wait for it.
    started.get_future().wait();  // the worker has taken it
    std::atomic<bool> read{false};
    QJsonObject value;
    std::thread reader([&] {
        value = slow.value();
        read = true;
    });
    // Holds whether or not the reader has reached value() yet, since the block cannot return
    // before the gate opens.
    EXPECT_FALSE(read.load());
    release.set_value();
    // The join must come before `value` is read here, as it is a plain object written by the other
    // thread.
    reader.join();
    EXPECT_EQ(value, (QJsonObject{{"slow", true}}));

    // Marks tell different values apart without making them; no mark tells nothing.
    const auto marked = [](const QString& mark) { return VTLDeferredJsonObject::makeOnWorker([] { return QJsonObject(); }, mark); };
    EXPECT_TRUE(marked("\na").marksDiffer(VTLDeferredJsonObject(QJsonObject(), "\nb")));
    EXPECT_FALSE(marked("\na").marksDiffer(marked("\na")));
    // A bare JSON object converts to a deferred value without a mark, so the answer is false
    // although the other side has one.
    EXPECT_FALSE(marked("\na").marksDiffer(QJsonObject()));
}
