/*
 * Drives the overlay view with synthesized mouse and key events and checks what reaches its page
 * overlays, its selection hosts and the fake controller. Tests that need controllable page
 * overlays create a StandInOverlays first, because a view takes its overlays from the class
 * registry when it is constructed. Tests about gestures, keys, menus and painting use a fixture
 * with a shown window and two overlapping elements. Events are delivered synchronously, so the
 * counters and recorded values can be read right after each call. Those counters add up over a
 * whole test, which is why later expectations include earlier clicks.
 */
#include "VTLFakeEditingViewController.h"

#include "editor/VTLEditingGridOverlayLayers.h"
#include "editor/VTLEditingHighlightOverlays.h"
#include "editor/VTLEditingSecondarySelectionLayer.h"
#include "editor/VTLEditingSelectionRectangleLayer.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "foundation/VTLResources.h"

#include <QDir>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A page overlay standing in for a class another folder builds: it records what the overlay view
// tells it and offers fixed snap candidates.
class StandInOverlay : public VTLEditingPageOverlayLayer,
                       public VTLSnapToLinesLayer,
                       public VTLEditingDragAndDropHighlighting,
                       public VTLEditingTextHighlighting
{
public:
    explicit StandInOverlay(QString name) : m_name(std::move(name)) {}
    QString className() const override { return m_name; }
    void setPageRect(const QRectF& rect) override
    {
        // Counts calls with an unchanged rect too, which lets a test notice a view that forwards
        // repeats. The base call is still needed for pageRect() to return the new rect.
        ++pageRectCalls;
        VTLEditingPageOverlayLayer::setPageRect(rect);
    }
    // Keeps only the size of each list, so {1, 1} means two notifications with one object each.
    void selectedModelObjectsDidChange(const QVariantList& models) override { selections << models.size(); }
    // The queried rect is ignored: whatever the position, the same candidates come back, so a test
    // controls the distances that the view has to merge.
    QVariantMap linesVTLRectCanSnapTo(const QRectF&) override { return candidates; }
    QVariantMap linesPointCanSnapTo(const QPointF&) override { return candidates; }
    void setHighlightVertices(const QPolygonF& vertices, double angle, const QString& text) override
    {
        // Each call replaces the previous values, so a call that clears the highlight shows up as
        // an empty polygon.
        highlight = vertices, highlightAngle = angle, highlightText = text;
    }
    void setHighlightVertexLists(const QList<QPolygonF>& lists) override { vertexLists = lists; }

    int pageRectCalls = 0;
    QPolygonF highlight;
    double highlightAngle = 0;
    QString highlightText;
    QList<QPolygonF> vertexLists;
    QList<int> selections;
    QVariantMap candidates;

private:
    QString m_name;
};

// Registers stand-ins for the overlay classes not built in this folder, for one test.
class StandInOverlays
{
public:
    StandInOverlays()
    {
        for (const QString& name : {"VTLTextHighlightingLayer", "VTLEditingManualGuidesLayer",
                                    "VTLEditingDragAndDropHighlightLayer", "VTLEditingBoxBordersOverlayLayer",
                                    "VTLEditingPageBordersLayer"}) {
            m_names << name;
            m_previous << VTLWebkitEditingUIOverlayView::pageOverlayClassFactory(name);
            // The name is captured by value because the factory runs long after the loop's
            // temporary list is gone.
            VTLWebkitEditingUIOverlayView::registerPageOverlayClass(
                name, [name] { return std::make_shared<StandInOverlay>(name); });
        }
    }
    // Puts the saved factories back, pairing the two lists by index. Tests declare this object
    // before the view, so by reverse destruction the view is gone before the registry changes
    // back.
    ~StandInOverlays()
    {
        for (int i = 0; i < m_names.size(); ++i)
            VTLWebkitEditingUIOverlayView::registerPageOverlayClass(m_names[i], m_previous[i]);
    }

private:
    QStringList m_names;
    // Parallel to m_names: entry i is the factory that was registered for name i.
    QList<VTLWebkitEditingUIOverlayView::PageOverlayFactory> m_previous;
};

// Builds the {line, distance} pair that snap maps hold per direction. The distance carries a sign;
// the merge compares its magnitude.
QVariantList candidate(double line, double distance) { return {line, distance}; }

// Each document gets metadata of its own, so flipping a switch on one leaves another document's
// switches alone. All three snap switches start with the same value.
std::shared_ptr<VTLMagazineDocument> makeDocument(bool snapSwitchesOn)
{
    auto document = std::make_shared<VTLMagazineDocument>();
    document->setMetadata(VTLModelObject::create<VTLMagazineDocumentMetadata>());
    for (const QString& key : {kVTLSnapSwitchPageBordersKey, kVTLSnapSwitchMarginsColumnsKey, kVTLSnapSwitchManualGuidesKey})
        document->metadata()->setValue(key, snapSwitchesOn);
    return document;
}

// The button argument is the one that changes with this event, while buttons is the state after
// it: Left and Left for a press, Left and none for a release. The local position keeps its
// fraction; only the window and global positions are rounded.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& point, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, point, widget->mapTo(widget->window(), point.toPoint()),
                      widget->mapToGlobal(point.toPoint()), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* w, const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
}
// The held left button is all that tells this move from hover(), which sends the same event with
// no button down.
void drag(QWidget* w, const QPointF& p) { sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
void release(QWidget* w, const QPointF& p) { sendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
void hover(QWidget* w, const QPointF& p) { sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }

// An overlay of 400 x 300 in a shown window, driven by the fake controller.
class OverlayFixture : public ::testing::Test
{
protected:
    // A failed assertion in here keeps the test body from running, so tests can rely on an exposed
    // window and a connected controller.
    void SetUp() override
    {
        window.resize(400, 300);
        overlay = new VTLWebkitEditingUIOverlayView(QRect(0, 0, 400, 300), &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Lets the root layer fill the hosting layer, so that rects in the two layers agree and
        // the tests can compare them directly.
        overlay->rootLayer()->setFrame(overlay->hostingLayer()->bounds());
        controller.overlay = overlay;
        overlay->setViewController(&controller);
        // Element a spans x 50 to 150 and y 50 to 130, b spans x 120 to 220 and y 60 to 140. So
        // (70, 70) hits a alone, (130, 70) hits both, and points beyond x 220 hit neither.
        controller.addElement("a", QRectF(50, 50, 100, 80));
        controller.addElement("b", QRectF(120, 60, 100, 80));  // on top of a's right part
    }

    QWidget window;
    // Owned by the window as its Qt child, hence a plain pointer that is not deleted here.
    VTLWebkitEditingUIOverlayView* overlay = nullptr;
    VTLFakeEditingViewController controller;
};

} // namespace

TEST(VTLWebkitEditingUIOverlayView, PageOverlaysInOrderBelowTheRootLayerSkippingClassesNotBuilt)
{
    {
        // Lives only in this block: the view built after it must see the restored registry.
        StandInOverlays standIns;
        VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 300, 200));
        QStringList classes;
        for (const VTLLayerPtr& layer : overlay.hostingLayer()->sublayers())
            classes << layer->className();
        // With a factory for every listed class the sublayers match the whole list in order, and
        // the root layer comes last, which puts it above the page overlays.
        QStringList expected = VTLWebkitEditingUIOverlayView::pageOverlayLayerClassNames();
        expected << "VTLLayer";
        EXPECT_EQ(classes, expected);
        EXPECT_EQ(overlay.hostingLayer()->sublayers().back(), overlay.rootLayer());
        EXPECT_EQ(overlay.rootLayer()->name(), "VTLWebkitEditingUIOverlayView");
        EXPECT_EQ(overlay.pageOverlayLayerForClass("VTLEditingPageBordersLayer")->className(),
                  "VTLEditingPageBordersLayer");
    }
    // Without the stand-ins only the overlays of this folder are made, in the same order.
    VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 300, 200));
    QStringList classes;
    for (const VTLLayerPtr& layer : overlay.hostingLayer()->sublayers())
        classes << layer->className();
    // The drag and drop highlight layer, present in the block above, has no entry here, while the
    // remaining classes keep their relative order. A class that cannot be made leaves no
    // placeholder behind.
    EXPECT_EQ(classes, QStringList({"VTLTextHighlightingLayer", "VTLEditingColumnsLayer", "VTLEditingBaselineLayer",
                                    "VTLEditingManualGuidesLayer", "VTLEditingSelectionRectangleLayer",
                                    "VTLEditingBoxBordersOverlayLayer", "VTLEditingPageBordersLayer", "VTLLayer"}));
}

TEST(VTLWebkitEditingUIOverlayView, SelectionAndPageRectReachOverlaysOnlyFromTheCurrentControllerAndOnChange)
{
    StandInOverlays standIns;
    VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 300, 200));
    auto guides = std::dynamic_pointer_cast<StandInOverlay>(overlay.pageOverlayLayerForClass("VTLEditingManualGuidesLayer"));
    // The cast gives null if the registry handed out another class, and the lines below
    // dereference it.
    ASSERT_TRUE(guides);

    VTLFakeEditingViewController first, second;
    first.overlay = second.overlay = &overlay;
    first.addElement("a", QRectF(0, 0, 10, 10));
    second.addElement("b", QRectF(0, 0, 10, 10));
    overlay.setViewController(&first);
    first.select("a");
    EXPECT_EQ(guides->selections, QList<int>({1}));

    overlay.setViewController(&second);
    // Emitted by the controller that has just been replaced. If the view were still connected to
    // it, the list would gain a second entry of 2.
    emit first.selectedModelObjectsChanged({{"x", 1}, {"y", 2}});
    EXPECT_EQ(guides->selections, QList<int>({1}));
    second.select("b");
    EXPECT_EQ(guides->selections, QList<int>({1, 1}));

    // The same rect is set twice, and the overlay must hear of it once: an unchanged rect is not
    // passed on.
    overlay.setContentRect(QRectF(0, 0, 1024, 768));
    overlay.setContentRect(QRectF(0, 0, 1024, 768));
    EXPECT_EQ(guides->pageRectCalls, 1);
    EXPECT_EQ(guides->pageRect(), QRectF(0, 0, 1024, 768));
}

TEST(VTLWebkitEditingUIOverlayView, SnappingMergesBySmallerDistanceKeepsTheFirstOnTiesAndReadsThisEditorsSwitches)
{
    StandInOverlays standIns;
    VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 300, 200));
    auto guides = std::dynamic_pointer_cast<StandInOverlay>(overlay.pageOverlayLayerForClass("VTLEditingManualGuidesLayer"));
    auto borders = std::dynamic_pointer_cast<StandInOverlay>(overlay.pageOverlayLayerForClass("VTLEditingPageBordersLayer"));
    auto highlights = std::dynamic_pointer_cast<StandInOverlay>(overlay.pageOverlayLayerForClass("VTLTextHighlightingLayer"));
    guides->candidates = {{kVTLSnapToLineMinX, candidate(10, -2)}, {kVTLSnapToLineMinY, candidate(20, 3)},
                          {kVTLSnapToLineMaxX, candidate(90, 1)}};
    borders->candidates = {{kVTLSnapToLineMinX, candidate(0, 4)}, {kVTLSnapToLineMinY, candidate(0, -3)},
                           {kVTLSnapToLineMaxY, candidate(768, 5)}};
    // An overlay without a snap switch never snaps, however close its lines.
    highlights->candidates = {{kVTLSnapToLineMinX, candidate(5, 0)}};

    const auto shown = makeDocument(true);
    overlay.establishBindingsWithDocument(shown);
    // MaxX is left out on purpose: the guides offer a line for it, but the result may hold only
    // directions that were asked for.
    const QStringList directions{kVTLSnapToLineMinX, kVTLSnapToLineMinY, kVTLSnapToLineMaxY};
    const QVariantMap expected{{kVTLSnapToLineMinX, candidate(10, -2)},
                               {kVTLSnapToLineMinY, candidate(20, 3)},
                               {kVTLSnapToLineMaxY, candidate(768, 5)}};
    EXPECT_EQ(overlay.findLinesVTLRectCanSnapTo(QRectF(12, 23, 50, 50), directions), expected);
    EXPECT_EQ(overlay.findLinesPointCanSnapTo(QPointF(12, 23), directions), expected);

    // With this editor's switches off, another open project's switches do not count.
    shown->metadata()->setValue(kVTLSnapSwitchPageBordersKey, false);
    // The margins and columns switch stays on, so the empty results below come from these two
    // overlays being switched off one by one, not from a document with every switch off.
    shown->metadata()->setValue(kVTLSnapSwitchManualGuidesKey, false);
    const auto other = makeDocument(true);
    // Binding a second view to a document with its switches on would bring the lines back if the
    // views shared one set of switches.
    VTLWebkitEditingUIOverlayView otherOverlay(QRect(0, 0, 300, 200));
    otherOverlay.establishBindingsWithDocument(other);
    EXPECT_TRUE(overlay.findLinesVTLRectCanSnapTo(QRectF(12, 23, 50, 50), directions).isEmpty());
    EXPECT_TRUE(overlay.findLinesPointCanSnapTo(QPointF(12, 23), directions).isEmpty());

    overlay.unestablishBindingsWithDocument(shown);
    // Were the document still bound, this switch would make the guides' lines appear again,
    // starting with 10 for MinX.
    shown->metadata()->setValue(kVTLSnapSwitchManualGuidesKey, true);
    EXPECT_TRUE(overlay.findLinesPointCanSnapTo(QPointF(12, 23), directions).isEmpty());
}

TEST(VTLWebkitEditingUIOverlayView, GridOverlaysFollowTheBoundDocumentSettingsUntilUnbound)
{
    VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 300, 200));
    auto baseline = std::dynamic_pointer_cast<VTLEditingBaselineLayer>(overlay.pageOverlayLayerForClass("VTLEditingBaselineLayer"));
    auto columns = std::dynamic_pointer_cast<VTLEditingColumnsLayer>(overlay.pageOverlayLayerForClass("VTLEditingColumnsLayer"));
    const auto document = makeDocument(false);
    // These values are set before the binding, so the expectations after it prove that binding
    // copies the current settings at once and does not wait for a change.
    document->metadata()->setDocumentBaselineGridVerticalStep(18);
    document->metadata()->setDocumentColumnsGridNumColumns(3);
    document->metadata()->setDocumentColumnsGridMarginRight(40);
    overlay.establishBindingsWithDocument(document);
    EXPECT_EQ(baseline->verticalStep(), 18);
    EXPECT_EQ(columns->numColumns(), 3u);
    EXPECT_EQ(columns->margins().width(), 40);
    EXPECT_TRUE(columns->hostedLayerAnimationsEnabled());

    // Changed after the binding, so this one can reach the layer only if the view follows the
    // metadata.
    document->metadata()->setDocumentColumnsGridVisible(true);
    EXPECT_TRUE(columns->isVisible());
    overlay.unestablishBindingsWithDocument(document);
    // Once unbound, the layer keeps its last value: the step stays 18 and does not become 24.
    document->metadata()->setDocumentBaselineGridVerticalStep(24);
    EXPECT_EQ(baseline->verticalStep(), 18);
}

TEST_F(OverlayFixture, ClickOnAnUnselectedBoxSelectsItAndTheSameClickStartsTheNewHostsGesture)
{
    // Nothing is selected yet, so no host exists to take the press. The controller gets it and
    // selects a, and the view then hands the same press to the new host, which is why both
    // counters reach 1.
    press(overlay, QPointF(70, 70));
    // Checked as an assertion because indexing a missing key would insert an empty entry, which
    // the following lines would dereference.
    ASSERT_EQ(controller.hosts.count("a"), 1u);
    const auto host = controller.hosts["a"];
    EXPECT_EQ(controller.controllerMouseDowns, 1);
    EXPECT_EQ(host->downs, 1);
    EXPECT_EQ(overlay->mouseDownType(), 1);
    EXPECT_EQ(overlay->draggingSourceLayer(), host);

    drag(overlay, QPointF(80, 75));
    EXPECT_EQ(host->drags, 1);
    // The gesture state goes from 1 at the press to 3 with the first move, and back to 0 at the
    // release, which also drops the source layer.
    EXPECT_EQ(overlay->mouseDownType(), 3);
    release(overlay, QPointF(80, 75));
    EXPECT_EQ(host->ups, 1);
    EXPECT_EQ(overlay->mouseDownType(), 0);
    EXPECT_EQ(overlay->draggingSourceLayer(), nullptr);

    // Clicking it again goes to the host at once; the controller keeps the selection.
    press(overlay, QPointF(70, 70));
    EXPECT_EQ(host->downs, 2);
    EXPECT_EQ(controller.controllerMouseDowns, 1);
    release(overlay, QPointF(70, 70));
}

TEST_F(OverlayFixture, CommandClickAndClicksWhereAnotherElementLiesOnTopGoToTheController)
{
    const auto host = controller.select("a");
    // Qt reports the Command key on macOS as ControlModifier. Without the modifier this press
    // would go straight to the host of the selected element.
    press(overlay, QPointF(70, 70), Qt::ControlModifier);
    release(overlay, QPointF(70, 70));
    EXPECT_EQ(host->downs, 0);
    EXPECT_EQ(controller.controllerMouseDowns, 1);

    // (130, 70) is in a's frame but b lies on top there: the click selects b, whose new host
    // then takes it.
    press(overlay, QPointF(130, 70));
    release(overlay, QPointF(130, 70));
    EXPECT_EQ(host->downs, 0);
    // The total of 2 is the Command click plus this click; a's host was passed over both times.
    EXPECT_EQ(controller.controllerMouseDowns, 2);
    EXPECT_TRUE(controller.selected.contains("b"));

    // A host that captures the mouse exclusively keeps the click although b lies on top.
    const auto captured = controller.select("a");
    // The same point is pressed again with only this flag in the host's favour, so the press now
    // reaches it and the controller's total stays at 2.
    captured->exclusive = true;
    press(overlay, QPointF(130, 70));
    release(overlay, QPointF(130, 70));
    EXPECT_EQ(captured->downs, 1);
    EXPECT_EQ(controller.controllerMouseDowns, 2);
}

TEST_F(OverlayFixture, RubberBandDraggedUpAndLeftIsIntegralAndResetAtTheMouseUp)
{
    auto band = std::dynamic_pointer_cast<VTLEditingSelectionRectangleLayer>(
        overlay->pageOverlayLayerForClass("VTLEditingSelectionRectangleLayer"));
    // Starts beyond both elements, so the gesture becomes a rubber band.
    press(overlay, QPointF(300.6, 250.3));
    // The raw extent is -40.4 by -39.6, so the band has to be normalized to a positive size as
    // well as brought to whole coordinates.
    drag(overlay, QPointF(260.2, 210.7));
    const QRectF rect = band->selectionRectangle();
    EXPECT_GT(rect.width(), 0);
    EXPECT_GT(rect.height(), 0);
    // A value equal to its own rounding is a whole number.
    for (double v : {rect.x(), rect.y(), rect.width(), rect.height()})
        EXPECT_EQ(v, std::round(v));
    // The controller receives the band in layer and in view coordinates, and the two must describe
    // the same area.
    const QRectF expectedView = overlay->convertRectFromLayerRect(controller.lastBandLayerRect);
    EXPECT_EQ(controller.lastBandViewRect, expectedView);
    EXPECT_TRUE(expectedView.contains(QPointF(260.2, 210.7)));
    // Rounding may leave the right and bottom edges just short of the press point: an edge at 300
    // misses 300.6, but widened by one it reaches 301.
    EXPECT_TRUE(expectedView.adjusted(0, 0, 1, 1).contains(QPointF(300.6, 250.3)));
    EXPECT_EQ(controller.lastBandLayerRect, rect);  // the band overlay fills the hosting layer

    release(overlay, QPointF(260.2, 210.7));
    // A null rectangle means zero width and height, so no band is left to draw after the release.
    EXPECT_TRUE(band->selectionRectangle().isNull());
    EXPECT_EQ(overlay->mouseDownType(), 0);
}

TEST_F(OverlayFixture, ReleasingOutsideAfterALayerTookTheGestureExitsOnce)
{
    const auto host = controller.select("a");
    QSignalSpy exits(overlay, &VTLWebkitEditingUIOverlayView::mouseExitedView);
    hover(overlay, QPointF(70, 70));
    EXPECT_EQ(host->enters, 1);
    press(overlay, QPointF(70, 70));
    // Local coordinates may be negative: this point is above and to the left of the view. The host
    // that took the press keeps getting the gesture and so still sees the release.
    drag(overlay, QPointF(-30, -40));
    release(overlay, QPointF(-30, -40));
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(host->ups, 1);
    // The platform can deliver its own leave event after the release has already reported the
    // exit. The count must stay at 1.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(overlay, &leave);
    EXPECT_EQ(exits.count(), 1);

    // Hover state goes on from scratch when the mouse comes back.
    hover(overlay, QPointF(70, 70));
    EXPECT_EQ(host->enters, 2);
    // Inside the view but over neither element, so the host is left although the mouse is still in
    // the view.
    hover(overlay, QPointF(380, 280));
    EXPECT_EQ(host->leaves, 1);
}

TEST_F(OverlayFixture, KeysDeleteNudgeSelectAllAndHeldCharacters)
{
    const auto host = controller.select("a");
    overlay->setFocus();
    // Expected values are running totals, not the effect of one key. After the two Delete rows
    // deletes is 2, and Backspace makes it 3. A key that should do nothing repeats the totals of
    // the row before it, so the order of the rows matters.
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int deletes;
        QList<QPointF> nudges;
    };
    const QList<Case> cases{
        {Qt::Key_Delete, Qt::NoModifier, 1, {}},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, 2, {}},
        {Qt::Key_Backspace, Qt::AltModifier, 3, {}},
        {Qt::Key_Left, Qt::NoModifier, 3, {{-1, 0}}},
        {Qt::Key_Right, Qt::NoModifier, 3, {{-1, 0}, {1, 0}}},
        {Qt::Key_Up, Qt::NoModifier, 3, {{-1, 0}, {1, 0}, {0, -1}}},
        {Qt::Key_Down, Qt::NoModifier, 3, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
        // Shift with an arrow is another command of the key mapping, not a nudge.
        {Qt::Key_Left, Qt::ShiftModifier, 3, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        QTest::keyClick(overlay, c.key, c.modifiers);
        EXPECT_EQ(controller.deletes, c.deletes) << c.key;
        EXPECT_EQ(controller.nudges, c.nudges) << c.key;
    }
    int cameraWindows = 0;
    // Set through a static function, so it holds for all views and not just for this overlay.
    VTLWebkitEditingUIOverlayView::setHiddenCameraWindowOpener([&cameraWindows] { ++cameraWindows; });
    QTest::keyClick(overlay, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(controller.selectAlls, 1);
    // The hidden sequence, with other keys between its keys, opens the camera window once.
    for (const QString& key : VTLHiddenKeySequenceDetector().keySeq()) {
        QTest::keyClick(overlay, Qt::Key_X);
        // Sent in upper case whatever case keySeq() holds, so the match must not depend on case.
        QTest::keyClicks(overlay, key.toUpper());
    }
    // The opener holds a reference to the local counter and would otherwise outlive it.
    VTLWebkitEditingUIOverlayView::setHiddenCameraWindowOpener(nullptr);
    EXPECT_EQ(cameraWindows, 1);

    // Pressed with Shift but asked for in lower case: a held character is tracked without regard
    // to Shift, and the release below comes without it.
    QTest::keyPress(overlay, Qt::Key_S, Qt::ShiftModifier);
    EXPECT_TRUE(overlay->isCharacterPressed("s"));
    // The last argument marks an auto-repeat release, which can occur while a key is held down.
    // Only a real release may clear the character.
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier, "s", true);
    QApplication::sendEvent(overlay, &repeatedRelease);
    EXPECT_TRUE(overlay->isCharacterPressed("s"));
    QTest::keyRelease(overlay, Qt::Key_S);
    EXPECT_FALSE(overlay->isCharacterPressed("s"));

    // As the platform reports it: the state before the press (QKeyEvent adds the pressed modifier).
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(overlay, &shift);
    // The view passes the new modifier state on to the host of the selected element.
    EXPECT_EQ(host->flags, unsigned(Qt::ShiftModifier));
}

TEST_F(OverlayFixture, OwnContextMenuValidatesItsItemsForTheSelection)
{
    const auto itemsByTag = [](QMenu* menu) {
        QMap<int, QAction*> items;
        // Actions without a tag are skipped. An unset property converts to 0 and would otherwise
        // replace the item that really has tag 0.
        for (QAction* item : menu->actions())
            if (item->property("vtlTag").isValid())
                items.insert(item->property("vtlTag").toInt(), item);
        return items;
    };
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> empty(overlay->contextMenuForSelectionTarget({}));
    auto items = itemsByTag(empty.get());
    // An assertion, since looking up a missing tag below would give a null action.
    ASSERT_EQ(items.size(), 12);
    for (int tag : {0, 1, 2, 3})
        EXPECT_TRUE(items[tag]->isEnabled()) << tag;
    EXPECT_FALSE(items[7]->isEnabled());
    EXPECT_FALSE(items[8]->isEnabled());
    EXPECT_TRUE(items[4]->isEnabled());   // cut: the controller's answer
    EXPECT_FALSE(items[5]->isEnabled());  // copy: the controller does not validate it
    // Item 2 is enabled even without a selection, so its action must cope with having nothing to
    // act on. Neither trigger may reach the controller.
    items[2]->trigger();
    items[7]->trigger();
    EXPECT_TRUE(controller.zOrderActions.isEmpty());
    EXPECT_TRUE(controller.deletedIdentifiers.isEmpty());

    controller.select("a");
    // Two assets on one element are enough for the plural title of item 8.
    controller.assets = {{"a", 2}};
    std::unique_ptr<QMenu> menu(overlay->contextMenuForSelectionTarget(controller.selections()));
    items = itemsByTag(menu.get());
    EXPECT_TRUE(items[7]->isEnabled());
    EXPECT_TRUE(items[8]->isEnabled());
    EXPECT_EQ(items[8]->text(), VTLLocalizedString("UnassignAssetsPluralInContextMenu", "EditingLocalizable"));
    items[2]->trigger();
    items[7]->trigger();
    items[4]->trigger();
    // The tag itself arrives as the z-order action. A single entry in each list also confirms that
    // the triggers on the empty selection added nothing.
    EXPECT_EQ(controller.zOrderActions, QList<int>({2}));
    EXPECT_EQ(controller.deletedIdentifiers, QStringList({"a"}));
    EXPECT_EQ(controller.performed, QStringList({"cut:"}));

    // Select all: enabled while fewer elements are selected than can be.
    QAction selectAll("Select All");
    selectAll.setProperty("vtlAction", "selectAll:");
    EXPECT_TRUE(overlay->validateMenuItem(&selectAll));
    // Now 2 of 2 elements are selected instead of 1 of 2, so nothing is left to add and the item
    // is disabled.
    controller.selected.insert("b", 1);
    EXPECT_FALSE(overlay->validateMenuItem(&selectAll));
}

TEST_F(OverlayFixture, PaintsTheRubberBandOverTheSelection)
{
    controller.select("a");
    // The band runs from (250, 150) to (350, 250), clear of both elements. (300, 150) therefore
    // lies on its top edge, (300, 200) in its middle, and (240, 140) outside everything drawn.
    press(overlay, QPointF(250, 150));
    drag(overlay, QPointF(350, 250));
    const QImage image = overlay->renderToImage(0);
    if (qEnvironmentVariableIsSet("VTL_TEST_SAVE_IMAGES"))
        image.save(QDir::temp().filePath("vtl-overlay-rubberband.png"));
    // Outline one device pixel inside the band's edge, translucent fill inside, nothing outside.
    EXPECT_GT(qAlpha(image.pixel(300, 150)), 100);
    EXPECT_GT(qAlpha(image.pixel(300, 200)), 0);
    // Below half opacity, so what lies under the band stays visible.
    EXPECT_LT(qAlpha(image.pixel(300, 200)), 128);
    EXPECT_EQ(qAlpha(image.pixel(240, 140)), 0);
    release(overlay, QPointF(350, 250));
}

TEST(VTLWebkitEditingUIOverlayView, HighlightsReachTheirOverlaysInTheirCoordinates)
{
    StandInOverlays standIns;
    VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 300, 200));
    overlay.hostingLayer()->layoutIfNeeded();
    // The offset makes root layer coordinates differ from those of the overlays; with equal
    // origins a missing conversion would go unnoticed.
    overlay.rootLayer()->setFrame(QRectF(10, 20, 200, 100));
    auto drop = std::dynamic_pointer_cast<StandInOverlay>(overlay.pageOverlayLayerForClass("VTLEditingDragAndDropHighlightLayer"));
    auto text = std::dynamic_pointer_cast<StandInOverlay>(overlay.pageOverlayLayerForClass("VTLTextHighlightingLayer"));

    overlay.setDragAndDropHighlightRectangle(QRectF(1, 2, 30, 40), 0.5, "Drop");
    // The rect (1, 2, 30, 40) moves by (10, 20) to x 11 to 41 and y 22 to 62. Its corners come as
    // an open polygon of four points, going down the left side first.
    EXPECT_EQ(drop->highlight, QPolygonF({QPointF(11, 22), QPointF(11, 62), QPointF(41, 62), QPointF(41, 22)}));
    EXPECT_EQ(drop->highlightAngle, 0.5);
    EXPECT_EQ(drop->highlightText, "Drop");
    // A null rect has to clear the highlight, not arrive as four identical corners.
    overlay.setDragAndDropHighlightRectangle(QRectF(), 0, QString());
    EXPECT_TRUE(drop->highlight.isEmpty());

    const QList<QPolygonF> lists{QPolygonF({QPointF(0, 0), QPointF(5, 0), QPointF(5, 5)})};
    overlay.setTextHighlightVertexLists(lists);
    // Unlike the drop rectangle, these lists are passed on unchanged: (0, 0) stays (0, 0) despite
    // the root layer's offset.
    EXPECT_EQ(text->vertexLists, lists);
}

namespace {

// A selection host whose UI layer lets a plain click go through to the element beneath.
class ClickThroughHost : public VTLEditingSelectionHostLayer
{
public:
    bool shouldHandleDoubleClickThroughOnEvent(QMouseEvent*, double) override { return true; }
    // The comma expression counts the call and then answers true.
    bool handleDoubleClickThroughAtPoint(const QPointF&, VTLLayer*, QMouseEvent*) override { return ++clicksThrough, true; }
    int clicksThrough = 0;
};

} // namespace

TEST_F(OverlayFixture, OnlyAClickNoLayerTookGoesThroughTheSelectionUILayer)
{
    controller.select("a");
    auto host = VTLEditingSelectionHostLayer::layerForRect<ClickThroughHost>(
        overlay->convertViewRectToRootLayerRect(QRectF(50, 50, 100, 80)));
    host->setRepresentedIdentifier("a");
    // Called for its effect on the host; the returned layer is not needed.
    host->visualizationLayerOfClass<VTLEditingSecondarySelectionLayer>();
    // Inserting at the current sublayer count places this host above the one that select() made
    // for the same element.
    overlay->insertUserLayer(host, int(overlay->rootLayer()->sublayers().size()));

    // The UI layer takes no click and "a" is selected: the controller answers NO, state stays 2.
    press(overlay, QPointF(60, 60));
    release(overlay, QPointF(60, 60));
    EXPECT_EQ(host->clicksThrough, 1);

    // A click that turns into a drag does not go through.
    press(overlay, QPointF(60, 60));
    // Four units each way are enough to make the gesture a drag, so the count stays at 1.
    drag(overlay, QPointF(64, 64));
    release(overlay, QPointF(64, 64));
    EXPECT_EQ(host->clicksThrough, 1);
}
