// The styles feed: every 0.5 s the styles of the edited text, derived away from the main thread
// from main-thread snapshots, reach the styles target on the main thread, only for the document it
// follows, and nothing after the edit ends.
#include "common/VTLTestSupport.h"

#include "model/VTLModelDocumentContext.h"
#include "model/VTLModelManager.h"
#include "operations/VTLContentOperationTextEditingStylesFeed.h"
#include "platform/VTLDispatchTimerSource.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// Runs the styles feed against a hand-moved clock and a recording target. The feed asks one
// callback for a snapshot of document, attributes, text and runs, and another for the selection;
// the results land in the target through the event loop. That is why the test advances the clock
// first and then waits for a count to change. The target is registered globally, so it is set
// before the feed starts and cleared at the end.
class StylesFeedDocument : public VTLModelDocumentContext
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Built once on first use and shared by all instances.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{QStringLiteral("VTLStylesFeedTestDocument"), nullptr, {}, {}, {}});
        return cls;
    }
    StylesFeedDocument() : VTLModelDocumentContext(staticClass()) {}
    // Both documents in the test give this same identifier, so it cannot tell them apart.
    QString identifier() const override { return QStringLiteral("styles-feed-document"); }
    VTLNotificationCenter* notificationCenter() const override { return &m_center; }
    VTLModelManager* modelManager() const override { return &m_manager; }

private:
    mutable VTLNotificationCenter m_center;
    mutable VTLModelManager m_manager;
};

class RecordingStylesTarget : public VTLTextEditingStylesTarget
{
public:
    std::shared_ptr<VTLModelDocumentContext> currentDocument() const override { return document; }
    void setDynamicStylesBaseFormatAttributes(const QVariantMap& attributes) override { base = attributes; }
    void setParsedCharacterStyles(const VTLContentTextStyleArray& s) override
    {
        // Sticky: one delivery on another thread leaves it false for good.
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        styles = s;
        ++styleUpdates;
    }
    void updateForSelectedTextRange(const VTLRange& range) override { selections.append(range); }

    std::shared_ptr<VTLModelDocumentContext> document;
    QVariantMap base;
    VTLContentTextStyleArray styles;
    int styleUpdates = 0;
    bool onMainThread = true;
    QList<VTLRange> selections;
};

} // namespace

TEST(VTLTextEditingStylesFeed, FeedsEveryHalfSecondOnlyTheFollowedDocumentAndNothingAfterStop)
{
    // Feed time moves just in advance(), while waitUntil waits in real time.
    VTLDispatchManualClock clock;
    auto document = std::make_shared<StylesFeedDocument>();
    auto other = std::make_shared<StylesFeedDocument>();
    RecordingStylesTarget target;
    target.document = document;
    VTLTextEditingSetStylesTarget(&target);

    int snapshots = 0;
    QThread* snapshotThread = nullptr;
    VTLRange selection{4, 2};
    // The callbacks capture locals by reference; the feed is declared after them and so its
    // pointer is released first.
    auto feed = VTLTextEditingStylesFeed::create(
        [&]() -> std::optional<VTLTextEditingStylesFeed::Snapshot> {
            ++snapshots;
            snapshotThread = QThread::currentThread();
            VTLTextEditingStylesFeed::Snapshot snapshot;
            snapshot.document = document;
            snapshot.boxAttributes = {{kVTLContentTextFormatFontSize, 12.0}};
            snapshot.text = "\nplain big";
            // The line feed is index 0 and "plain" 1 to 5, so 7 to 10 is "big", at size 30 over
            // the box's 12.
            snapshot.runs = VTLTextEditingStylesFeed::runValuesOfList(VTLContentTextFormatList::create({
                VTLContentTextFormat::createFast(0, 10, {{kVTLContentTextFormatParagraphWrapped, "p"}}),
                VTLContentTextFormat::createFast(7, 10, {{kVTLContentTextFormatFontSize, 30.0}}),
            }));
            return snapshot;
        },
        [&] { return selection; });

    feed->start();
    // The base attributes are there as soon as start() returns, while the styles need a wait.
    EXPECT_EQ(target.base.value(kVTLContentTextFormatFontSize), 12.0);
    // The first update comes without the clock being advanced.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return target.styleUpdates == 1; }));
    EXPECT_TRUE(target.onMainThread);
    EXPECT_EQ(snapshotThread, qApp->thread());
    EXPECT_FALSE(target.styles.isEmpty());
    EXPECT_EQ(target.selections.last(), VTLMakeRange(4, 2));

    // Just short of the interval; the real 100 ms gives an early update time to show itself.
    clock.advance(0.49);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return target.styleUpdates > 1; }, 100));
    clock.advance(0.01);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return target.styleUpdates == 2; }));

    // The panel follows another window: nothing changes it.
    target.document = other;
    clock.advance(0.5);
    // Waits on snapshots because no style update is due: the feed still takes them, and just the
    // delivery is held back.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return snapshots >= 4; }));
    EXPECT_FALSE(VTLTest::waitUntil([&] { return target.styleUpdates > 2; }, 100));
    // Followed again, so that what is dropped below is dropped because of stop() and not because
    // of the document.
    target.document = document;

    // An update on its way when the edit ends is dropped; after stop only "no selection" comes.
    feed->update();
    // No event loop runs between update() and stop(), so a result posted to the main thread is
    // still undelivered here.
    feed->stop();
    EXPECT_EQ(target.selections.last().location, VTLNotFound);
    const int selectionsAtStop = target.selections.size();
    // Room for four more intervals, had the timer survived.
    clock.advance(2.0);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return target.styleUpdates > 2 || target.selections.size() > selectionsAtStop; }, 200));
    // A direct report is ignored after stop() too.
    feed->reportSelection({3, 1});
    EXPECT_EQ(target.selections.size(), selectionsAtStop);
    // The target is a local, so the global pointer must not outlive this test.
    VTLTextEditingSetStylesTarget(nullptr);
}
