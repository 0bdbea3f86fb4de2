// The live re-flow of a text box under the manual dispatch clock: while the box is resized the
// chain re-flows at most every 0.25 s and once more when the resizing ends; moving never re-flows.
#include "VTLTextBoxEditorPageTestSupport.h"

#include "content/VTLPage.h"
#include "platform/VTLDispatchTimerSource.h"

#include <gtest/gtest.h>

using namespace VTLTextBoxTest;

namespace {

const QString kTimer = QStringLiteral("frame-live-text-timer");

struct LiveReflowFixture : TextBoxPageFixture
{
    bool cacheOn() const { return VTLPage::isContentElementsManagerCacheEnabled(std::dynamic_pointer_cast<VTLDocument>(project.document)); }
};

} // namespace

TEST_F(LiveReflowFixture, TwoSecondsOfResizingReflowEightTimesAndOnceMoreOnFinish)
{
    assignText();
    ASSERT_TRUE(render());
    ReflowCounter counter;
    VTLDispatchManualClock clock;
    ASSERT_FALSE(cacheOn());

    box->beginLiveUpdateOfKey(kVTLInspectorMetricsFrameKey);
    box->beginLiveUpdateOfKey(kVTLInspectorTextLineSpacingKey);  // a second live key: still one timer
    EXPECT_TRUE(box->hasInternalTimerWithIdentifier(kTimer));
    EXPECT_TRUE(cacheOn());
    for (int step = 1; step <= 40; ++step) {  // 40 x 50 ms of dragging the right edge
        clock.advance(0.05);
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 20, 200 + step, 100));
        if (step % 5 == 0)
            ASSERT_TRUE(VTLTest::waitUntil([&] { return counter.reflows == step / 5; })) << step << " " << counter.reflows;
    }
    EXPECT_EQ(counter.reflows, 8);  // the live changes the page received re-flowed nothing themselves

    box->finishLiveUpdateOfKey(kVTLInspectorMetricsFrameKey);
    EXPECT_TRUE(box->hasInternalTimerWithIdentifier(kTimer));
    box->finishLiveUpdateOfKey(kVTLInspectorTextLineSpacingKey);
    EXPECT_FALSE(box->hasInternalTimerWithIdentifier(kTimer));
    EXPECT_FALSE(cacheOn());
    EXPECT_TRUE(VTLTest::waitUntil([&] { return counter.reflows == 9; }));  // the settled size
    clock.advance(1.0);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return counter.reflows > 9; }, 100));
}

TEST_F(LiveReflowFixture, MovingLiveNeverReflowsAndABoxGoingMidwayGivesTheCacheBack)
{
    assignText();
    ASSERT_TRUE(render());
    ReflowCounter counter;
    VTLDispatchManualClock clock;

    box->beginLiveUpdateOfKey(kVTLInspectorMetricsFrameKey);
    box->beginLiveUpdateOfKey(kVTLInspectorTextAlignmentKey);  // no reflow key: no timer of its own
    for (int step = 1; step <= 10; ++step) {
        clock.advance(0.1);
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10 + step, 20 + step, 200, 100));
    }
    box->finishLiveUpdateOfKey(kVTLInspectorTextAlignmentKey);
    EXPECT_TRUE(box->isLiveReflowTimerRunning());
    box->finishLiveUpdateOfKey(kVTLInspectorMetricsFrameKey);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return counter.reflows > 0; }, 100));
    EXPECT_FALSE(box->isLiveReflowTimerRunning());

    box->beginLiveUpdateOfKey(kVTLInspectorMetricsFrameKey);
    ASSERT_TRUE(cacheOn());
    manager->removeChild(box);
    box.reset();
    EXPECT_FALSE(cacheOn());
}
