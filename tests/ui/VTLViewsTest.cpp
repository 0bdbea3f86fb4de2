// View additions, view-event forwarding with the chain insertion, containers and windows.
#include "ui/VTLContainerViews.h"
#include "ui/VTLViewAdditions.h"
#include "ui/VTLViewEvents.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

// Places four children by different rules, then resizes the parent to see which of them follow.
// The expected rectangles are worked out from the parent's size at that moment.
TEST(VTLViewAdditions, FillingAndCentringFollowTheParent)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto* fill = new QWidget(&parent);
    auto* centred = new QWidget(&parent);
    auto* top = new QWidget(&parent);
    auto* right = new QWidget(&parent);
    VTLViewSetLayoutToFillSuperviewBounds(fill, 10);
    VTLViewSetLayoutForFixedSizeCenteredInSuperview(centred, QSizeF(40, 20), QPointF(5, -5));
    VTLViewSetLayoutForTopAnchoredFullWidthFrame(top, 24);
    VTLViewSetLayoutForVerticallyCenteredViewWithSize(right, QSizeF(16, 16), -8);
    // The offset of 10 moves the view down without shrinking it, so with a height of 200 it ends
    // at 210.
    EXPECT_EQ(fill->geometry(), QRect(0, 10, 300, 200));  // full height, reaching below
    // Centred, then shifted by the offset: (300 - 40) / 2 + 5 = 135 and (200 - 20) / 2 - 5 = 85.
    EXPECT_EQ(centred->geometry(), QRect(135, 85, 40, 20));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 24));
    // Held at the right edge with an inset of 8: 300 - 16 - 8 = 276; vertically (200 - 16) / 2 =
    // 92.
    EXPECT_EQ(right->geometry(), QRect(276, 92, 16, 16));
    parent.resize(400, 100);
    // Delivers any layout request still waiting in the queue, so that the geometry read next is
    // the final one.
    QApplication::sendPostedEvents();
    EXPECT_EQ(fill->geometry(), QRect(0, 10, 400, 100));
    // The same sums for 400x100: 180 + 5 = 185 and 40 - 5 = 35.
    EXPECT_EQ(centred->geometry(), QRect(185, 35, 40, 20));
    // Without its layout the view keeps the last geometry it was given: still 400 wide when the
    // parent grows to 500.
    VTLViewRemoveParentLayout(fill);
    parent.resize(500, 100);
    EXPECT_EQ(fill->width(), 400);

    QWidget orphan;
    VTLViewSetLayoutToFillSuperviewBounds(&orphan);  // no parent: nothing happens
    EXPECT_EQ(orphan.children().size(), 0);
}

// The labels start without a parent; adding them makes them children of the container, which then
// owns them. Each spacing is measured from the bottom of the view before, or from the top for the
// first.
TEST(VTLViewAdditions, VerticalStacking)
{
    QWidget container;
    container.setFixedWidth(200);
    auto* first = new QLabel("first");
    auto* second = new QLabel("second");
    first->setFixedHeight(30);
    second->setFixedHeight(40);
    VTLViewAddVerticalSubview(&container, first, 10);
    VTLViewAddVerticalSubview(&container, second, 20);
    // The height comes from the stacked views and their spacings; only the width was fixed.
    container.adjustSize();
    container.show();
    QApplication::sendPostedEvents();
    EXPECT_EQ(first->geometry(), QRect(0, 10, 200, 30));
    // The second starts at 10 + 30 + 20 = 60 and ends at 100, which is also the container's
    // height.
    EXPECT_EQ(second->geometry(), QRect(0, 60, 200, 40));
    EXPECT_EQ(container.height(), 100);  // the last view is tied to the bottom
    EXPECT_EQ(VTLViewBottomView(&container), second);

    // The loose variant does not tie the last view to the bottom, so the container keeps its own
    // height of 300 instead of closing up to 25.
    QWidget loose;
    loose.resize(200, 300);
    auto* a = new QLabel("a");
    a->setFixedHeight(20);
    VTLViewAddLooseVerticalSubview(&loose, a, 5);
    loose.show();
    QApplication::sendPostedEvents();
    EXPECT_EQ(a->geometry(), QRect(0, 5, 200, 20));  // room stays below
    EXPECT_EQ(loose.height(), 300);

    // Subviews removed by other means: no bottom view.
    delete a;
    // The label was deleted directly, not through the view functions, so the lookup must not hand
    // back a pointer remembered from when it was added.
    EXPECT_EQ(VTLViewBottomView(&loose), nullptr);
    VTLViewRemoveAllSubviews(&container);
    EXPECT_EQ(VTLViewBottomView(&container), nullptr);
    EXPECT_TRUE(container.findChildren<QWidget*>().isEmpty());
}

// Walks down, walks up, searches by name and by point, and collects drag types, all on one small
// tree whose widgets carry their variable names.
TEST(VTLViewAdditions, WalksAndSearches)
{
    //  root > [a > [a1, a2 > [deep]], b]
    QWidget root;
    root.resize(200, 200);
    auto* a = new QWidget(&root);
    auto* b = new QPushButton(&root);
    auto* a1 = new QWidget(a);
    auto* a2 = new QWidget(a);
    auto* deep = new QPushButton(a2);
    // Only the first pair is spelled out: the braces after it take its type, and the button
    // pointers convert to QWidget* there.
    for (auto [w, name] : {std::pair<QWidget*, const char*>{a, "a"}, {b, "b"}, {a1, "a1"}, {a2, "a2"}, {deep, "deep"}})
        w->setObjectName(name);
    // Each geometry is relative to the widget's own parent. In root's coordinates deep starts at
    // 10 + 20 + 5 = 35 and covers 35 to 54 both ways.
    a->setGeometry(10, 10, 100, 100);
    b->setGeometry(120, 10, 50, 20);
    a1->setGeometry(0, 0, 10, 10);
    a2->setGeometry(20, 20, 60, 60);
    deep->setGeometry(5, 5, 20, 20);

    QStringList order;
    // The result tells whether the visitor stopped the walk, so a walk that runs to its end
    // returns false. The root itself is not visited.
    EXPECT_FALSE(VTLViewIterateOverSubviewsBreadthFirst(&root, [&](QWidget* w, bool&) { order << w->objectName(); }));
    EXPECT_EQ(order, QStringList({"a", "b", "a1", "a2", "deep"}));
    order.clear();
    EXPECT_TRUE(VTLViewIterateOverSubviewsBreadthFirst(&root, [&](QWidget* w, bool& stop) {
        order << w->objectName();
        stop = true;
    }));
    EXPECT_EQ(order.size(), 1);
    // With no visitor there is nothing to stop the walk, and the result is false.
    EXPECT_FALSE(VTLViewIterateOverSubviewsBreadthFirst(&root, nullptr));
    order.clear();
    // The walk starts at the parent, not at deep itself, and ends at a, before root is reached.
    EXPECT_TRUE(VTLViewIterateOverSuperviews(deep, [&](QWidget* w, bool& stop) {
        order << w->objectName();
        stop = w == a;
    }));
    EXPECT_EQ(order, QStringList({"a2", "a"}));

    EXPECT_EQ(VTLViewRootView(deep), &root);
    EXPECT_EQ(VTLViewSubviewWithIdentifier(&root, "a"), a);
    EXPECT_EQ(VTLViewSubviewWithIdentifier(&root, "deep"), nullptr);  // direct children only
    // The size of the rectangle around the direct children, not measured from root's origin: x
    // runs from 10 to 170 and y from 10 to 110, giving 160x100.
    EXPECT_EQ(VTLViewRequiredSizeDerivedFromSubviews(&root), QSizeF(160, 100));
    // The point is in root's coordinates and the search goes down through the levels: (40, 40)
    // lies in a, a2 and deep, and deep is the button.
    EXPECT_EQ(VTLViewViewAtPoint(&root, QPointF(40, 40), &QPushButton::staticMetaObject), deep);
    EXPECT_EQ(VTLViewViewAtPoint(&root, QPointF(130, 15), &QPushButton::staticMetaObject), b);
    // This point lies in a and a1, but neither is a QPushButton, so the class filter leaves
    // nothing.
    EXPECT_EQ(VTLViewViewAtPoint(&root, QPointF(15, 15), &QPushButton::staticMetaObject), nullptr);
    // The tree is not shown in this test, so none of its widgets has the keyboard focus.
    EXPECT_FALSE(VTLViewIsKeyViewOrSubviewOfKeyView(deep));

    VTLViewRegisterForDraggedTypes(a2, {"text/plain", "image/png"});
    VTLViewRegisterForDraggedTypes(deep, {"image/png", "application/x-vantolo-asset"});
    QWidget receiver;
    // Gathers the types registered below a, at every depth here: a2 is its child, deep its
    // grandchild. The image type both registered appears once, in the place where it was first
    // met.
    VTLViewAcceptAllDraggingTypesForView(&receiver, a);
    EXPECT_EQ(VTLViewRegisteredDraggedTypes(&receiver),
              QStringList({"text/plain", "image/png", "application/x-vantolo-asset"}));
    EXPECT_TRUE(receiver.acceptDrops());
}

namespace {

// Keeps window changes as pointers and parent changes as text, so that a test can check the two
// kinds apart.
struct WindowMoves : public VTLViewEventsDelegate
{
    QList<QWidget*> windows;
    QStringList log;
    void viewEventsViewDidMoveToWindow(QWidget*, QWidget* window) override { windows << window; }
    void viewEventsViewWillMoveToSuperview(QWidget*, QWidget*) override { log << "will-parent"; }
    void viewEventsViewDidMoveToSuperview(QWidget*, QWidget* superview) override
    {
        log << "did-parent:" + (superview ? superview->objectName() : QString("none"));
    }
};

} // namespace

// Moves a view directly and through its holder, and checks what the delegate hears, then that an
// injected responder and a destroyed delegate are handled across such moves.
TEST(VTLViewEvents, DelegateHearsMovesAndTheInsertionFollowsTheView)
{
    QWidget first, second;
    first.setObjectName("first");
    second.setObjectName("second");
    auto* holder = new QWidget(&first);
    holder->setObjectName("holder");
    auto* view = new QWidget(holder);
    WindowMoves delegate;
    VTLViewSetViewEventsDelegate(view, &delegate);
    EXPECT_EQ(VTLViewViewEventsDelegate(view), &delegate);

    // The holder moves: one window change for the view, no parent change of its own.
    holder->setParent(&second);
    view->setParent(nullptr);
    view->setParent(holder);
    // One entry for each step: the holder's move to second, the view taken out, the view put back.
    // A view without a parent reports no window, although Qt treats such a widget as a window of
    // its own.
    EXPECT_EQ(delegate.windows, QList<QWidget*>({&second, nullptr, &second}));
    EXPECT_EQ(delegate.log, QStringList({"will-parent", "did-parent:none", "will-parent", "did-parent:holder"}));

    // A controller inserted behind the view stays behind it wherever it goes.
    VTLCommandTargetTable controller;
    controller.setDescription("controller");
    controller.addHandler("reload:", [](QObject*) {});
    VTLResponderSetInjectedNextResponder(view, &controller);
    // The move comes after the insertion and before the lookup, so finding the controller shows
    // that the link outlived the change of window.
    holder->setParent(&first);
    EXPECT_EQ(VTLCommandRouter::shared()->targetForAction("reload:", nullptr, view), &controller);
    EXPECT_TRUE(VTLResponderLogResponderChainForWindow(view).startsWith("controller\n"));
    VTLResponderClearAndReleaseInjectedNextResponder(view);
    // Nothing else in the chain handles the action, so once the insertion is cleared the same
    // lookup finds no target.
    EXPECT_EQ(VTLCommandRouter::shared()->targetForAction("reload:", nullptr, view), nullptr);

    // A delegate that is gone hears nothing; nullptr removes the watch.
    {
        // Replaces the first delegate and is destroyed at the end of the block while still
        // registered. The move after it must not call the dead object, and the getter must return
        // nullptr.
        WindowMoves shortLived;
        VTLViewSetViewEventsDelegate(view, &shortLived);
    }
    holder->setParent(&second);
    EXPECT_EQ(VTLViewViewEventsDelegate(view), nullptr);
    VTLViewSetViewEventsDelegate(view, nullptr);
}

namespace {

// Logs "will" and "did" window messages in order, the way a controller that leaves the command
// chain on "will" and comes back on "did" would see them.
struct WindowPairs : public VTLViewEventsDelegate
{
    QStringList log;
    void viewEventsViewWillMoveToWindow(QWidget*, QWidget*) override { log << "will"; }
    void viewEventsViewDidMoveToWindow(QWidget*, QWidget* window) override
    {
        log << "did:" + (window ? window->objectName() : QString("none"));
    }
};

} // namespace

// Each case starts from a fresh tree, view inside holder inside first, performs one act and
// compares the whole log. An empty log means that neither message may be sent.
TEST(VTLViewEvents, EveryWillMoveToWindowIsPairedWithItsDid)
{
    struct Case
    {
        const char* name;
        // The widgets come as references to the test's own pointers, and an act may delete them;
        // the loop does not use holder or view after the act.
        std::function<void(QWidget& first, QWidget& second, QWidget*& holder, QWidget*& view)> act;
        QStringList log;
    };
    const QList<Case> cases = {
        {"ancestor moves inside its window",
         [](QWidget& first, QWidget&, QWidget*& holder, QWidget*) { holder->setParent(first.findChild<QWidget*>("side")); },
         {"will", "did:first"}},
        {"view moves inside its window",
         [](QWidget& first, QWidget&, QWidget*&, QWidget*& view) { view->setParent(first.findChild<QWidget*>("side")); },
         {"will", "did:first"}},
        {"ancestor moves to another window",
         [](QWidget&, QWidget& second, QWidget*& holder, QWidget*) { holder->setParent(&second); },
         {"will", "did:second"}},
        {"view leaves its window and comes back",
         [](QWidget&, QWidget&, QWidget*& holder, QWidget*& view) {
             // Two separate moves, hence two pairs: out to no window, then back into first through
             // the holder.
             view->setParent(nullptr);
             view->setParent(holder);
         },
         {"will", "did:none", "will", "did:first"}},
        {"the same parent again", [](QWidget&, QWidget&, QWidget*& holder, QWidget*& view) { view->setParent(holder); },
         {}},
        {"ancestor destroyed", [](QWidget&, QWidget&, QWidget*& holder, QWidget*&) { delete holder; }, {}},
        {"view destroyed", [](QWidget&, QWidget&, QWidget*&, QWidget*& view) { delete view; }, {}},
        {"ancestor taken out, then destroyed",
         [](QWidget&, QWidget&, QWidget*& holder, QWidget*&) {
             // Once taken out, the holder is itself the top-level window, so the view reports
             // "holder" and not "none". Deleting it then adds no further message. The act has to
             // delete it, as no parent owns it any more.
             holder->setParent(nullptr);
             delete holder;
         },
         {"will", "did:holder"}},
    };
    // Windows and widgets are made anew for each case, because some acts destroy or detach them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget first, second;
        first.setObjectName("first");
        second.setObjectName("second");
        (new QWidget(&first))->setObjectName("side");
        QWidget* holder = new QWidget(&first);
        holder->setObjectName("holder");
        QWidget* view = new QWidget(holder);
        first.show();
        second.show();
        // Declared after the windows and so destroyed before them: the delegate is already gone
        // when the remaining widgets are torn down.
        WindowPairs delegate;
        VTLViewSetViewEventsDelegate(view, &delegate);
        c.act(first, second, holder, view);
        EXPECT_EQ(delegate.log, c.log);
        // Entries are either "will" or "did:" with a name, so what is left after taking off the
        // "will" entries is the number of "did" entries: with four entries, two of each.
        EXPECT_EQ(delegate.log.count("will"), delegate.log.size() - delegate.log.count("will"));
    }
}

// Four independent parts: a layer hosted in a view, a coloured divider, a controller that tracks
// its view's lifetime, and the window shake.
TEST(VTLContainerViews, LayerViewSplitViewControllerAndShake)
{
    VTLLayerEncapsulatingView host;
    host.resize(80, 60);
    auto layer = std::make_shared<VTLLayer>();
    layer->setOpaque(true);
    host.setEncapsulatedLayer(layer);
    // Setting the layer puts it under the host's own layer, gives it the host's size and takes
    // over its opacity.
    EXPECT_EQ(layer->superlayer(), host.hostingLayer().get());
    EXPECT_EQ(layer->bounds().size(), QSizeF(80, 60));
    EXPECT_TRUE(host.isOpaque());
    host.setEncapsulatedLayer(layer);  // the same layer: nothing changes
    EXPECT_EQ(host.hostingLayer()->sublayers().size(), 1u);
    auto other = std::make_shared<VTLLayer>();
    host.setEncapsulatedLayer(other);
    // Replacing the layer detaches the old one, which lives on here only through this test's
    // shared pointer.
    EXPECT_EQ(layer->superlayer(), nullptr);

    VTLSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(200, 100);
    // An invalid colour stands for no custom colour set.
    EXPECT_FALSE(split.customDividerColor().isValid());
    split.setCustomDividerColor(Qt::red);
    // Index 1 is the divider between the two widgets. Grabbing it renders it without the splitter
    // being shown, and the centre pixel avoids its edges.
    const QImage handle = split.handle(1)->grab().toImage();
    EXPECT_EQ(handle.pixelColor(handle.width() / 2, handle.height() / 2).red(), 255);

    VTLViewTrackingViewController controller;
    EXPECT_FALSE(controller.isViewLoaded());
    {
        QWidget view;
        controller.setView(&view);
        EXPECT_TRUE(controller.isViewLoaded());
        controller.setView(nullptr);
        EXPECT_FALSE(controller.isViewLoaded());
        // Set again so that the view is still held when the block destroys it; the controller must
        // then report no view by itself.
        controller.setView(&view);
    }
    EXPECT_FALSE(controller.isViewLoaded());

    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    const QPoint origin = window.pos();
    QAbstractAnimation* shake = VTLWindowShake(&window);
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->duration(), 500);
    // Setting the time drives the animation by hand, with no event loop or waiting. The keys lie
    // at sevenths of 500 ms: 71.4 rounds to 71 and 142.9 to 143, just beside the key, hence the
    // tolerance of one pixel.
    shake->setCurrentTime(qRound(500 / 7.0));  // the first key: 20 points to the left
    EXPECT_NEAR(window.x(), origin.x() - 20, 1);
    shake->setCurrentTime(qRound(2 * 500 / 7.0));
    EXPECT_NEAR(window.x(), origin.x() + 20, 1);
    EXPECT_EQ(window.y(), origin.y());
    shake->setCurrentTime(500);
    // At the end the window must be back exactly where it began, with no tolerance.
    EXPECT_EQ(window.pos(), origin);

    // The factor depends on the screens of the machine, so only its lower bound is checked.
    EXPECT_GE(VTLScreenLargestBackingScaleFactorOfAllScreens(), 1.0);
}
