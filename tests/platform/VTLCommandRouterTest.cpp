/*
 * Exercises how an action name travels from a starting widget up through its parents, then to the
 * window's controller and the application targets, until one target handles it. The routing tests
 * build a RoutedWindow, register handlers that append to a RouteLog, send actions through the
 * shared router and compare the log with the expected order. All tests use the same router object,
 * so an application target added by one test has to be removed before the next one starts.
 */
#include "platform/VTLCommandRouter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A widget that takes part in routing itself, as views of the editors do.
struct RoutedWidget : public QWidget, public VTLCommandTargetTable
{
    explicit RoutedWidget(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // A plain QWidget defaults to Qt::NoFocus; this lets the views take focus by Tab and by
        // click.
        setFocusPolicy(Qt::StrongFocus);
    }
};

// Records which target ran which action.
struct RouteLog
{
    QStringList entries;
    VTLCommandTargetTable::Perform record(const QString& who)
    {
        // The closure holds a pointer to this log and its own copy of who, so the log must stay in
        // place for as long as a handler can run.
        return [this, who](QObject*) { entries << who; };
    }
};

// window > pane (routed) > [ field (routed, focusable), other (routed, focusable) ]
struct RoutedWindow
{
    // Declared first because the views below are created inside it. As their ancestor it also
    // deletes them, so the raw pointers need no delete. Members are destroyed in reverse order, so
    // both target tables go before the window does.
    QWidget window;
    RoutedWidget* pane = new RoutedWidget(&window);
    RoutedWidget* field = new RoutedWidget(pane);
    RoutedWidget* other = new RoutedWidget(pane);
    VTLCommandTargetTable controller;
    VTLCommandTargetTable application;

    RoutedWindow()
    {
        auto* layout = new QVBoxLayout(pane);
        layout->addWidget(field);
        layout->addWidget(other);
        (new QVBoxLayout(&window))->addWidget(pane);
        pane->setObjectName("pane");
        field->setObjectName("field");
        other->setObjectName("other");
        controller.setDescription("controller");
        application.setDescription("application");
        VTLCommandRouter::shared()->setWindowController(&window, &controller);
        VTLCommandRouter::shared()->addApplicationTarget(&application);
    }
    // The shared router outlives this struct, so the target is taken out while the member still
    // exists.
    ~RoutedWindow() { VTLCommandRouter::shared()->removeApplicationTarget(&application); }

    // Shows and activates the window before moving focus, since focusWidget() reports a widget
    // only in an active window. A failed ASSERT leaves just this helper; the calling test carries
    // on.
    void showAndFocus(QWidget* w)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        w->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
};

} // namespace

TEST(VTLCommandRouter, ActionGoesToFirstTargetThatHandlesItAlongTheChain)
{
    RoutedWindow w;
    RouteLog log;
    auto* router = VTLCommandRouter::shared();
    w.pane->addHandler("print:", log.record("pane"));
    w.controller.addHandler("print:", log.record("controller"));
    w.controller.addHandler("save:", log.record("controller"));
    w.application.addHandler("save:", log.record("application"));
    w.application.addHandler("quit:", log.record("application"));

    // Chain from the field: field, pane, window (not a target), controller, application.
    const auto chain = router->chain(w.field);
    // Asserted so that the indexing below stays in range.
    ASSERT_EQ(chain.size(), 4u);
    // RoutedWidget has two bases; the cast picks the target part, which is what the chain lists.
    EXPECT_EQ(chain[0], static_cast<VTLCommandTarget*>(w.field));
    EXPECT_EQ(chain[1], static_cast<VTLCommandTarget*>(w.pane));
    EXPECT_EQ(chain[2], &w.controller);
    EXPECT_EQ(chain[3], &w.application);

    EXPECT_TRUE(router->sendAction("print:", nullptr, nullptr, w.field));
    EXPECT_TRUE(router->sendAction("save:", nullptr, nullptr, w.field));
    EXPECT_TRUE(router->sendAction("quit:", nullptr, nullptr, w.field));
    EXPECT_FALSE(router->sendAction("nobodyHandles:", nullptr, nullptr, w.field));
    // One entry per action: print: stops at the pane although the controller has it too, and save:
    // stops at the controller ahead of the application.
    EXPECT_EQ(log.entries, QStringList({"pane", "controller", "application"}));
    EXPECT_FALSE(router->validateAction("nobodyHandles:", nullptr, w.field).enabled);
    EXPECT_TRUE(router->describeChain(w.field).contains("controller\napplication\n"));
}

TEST(VTLCommandRouter, InjectedControllersBeforeAndBehindAView)
{
    RoutedWindow w;
    RouteLog log;
    auto* router = VTLCommandRouter::shared();
    w.field->addHandler("copy:", log.record("field"));
    w.pane->addHandler("copy:", log.record("pane"));
    w.pane->addHandler("paste:", log.record("pane"));

    VTLCommandTargetTable before, behind;
    before.addHandler("copy:", log.record("before"));
    behind.addHandler("paste:", log.record("behind"));
    behind.addHandler("duplicate:", log.record("behind"));
    router->setInjectedTarget(w.field, &before, VTLCommandRouter::Placement::BeforeView);
    router->setInjectedTarget(w.field, &behind, VTLCommandRouter::Placement::AfterView);

    // before gets copy: ahead of the field; behind gets paste: ahead of the pane.
    router->sendAction("copy:", nullptr, nullptr, w.field);
    router->sendAction("paste:", nullptr, nullptr, w.field);
    router->sendAction("duplicate:", nullptr, nullptr, w.field);
    // The field has no paste: handler, so the search passes it and reaches behind before the pane.
    // Had behind been placed after the pane, the second entry would read "pane".
    EXPECT_EQ(log.entries, QStringList({"before", "behind", "behind"}));

    // The insertion follows the view when it moves to another parent.
    auto* newParent = new RoutedWidget(&w.window);
    w.field->setParent(newParent);
    EXPECT_EQ(router->chain(w.field)[0], &before);
    // Index 1 is the field itself, so the order is before, field, behind, newParent. The old pane
    // is no longer an ancestor and drops out.
    EXPECT_EQ(router->chain(w.field)[2], &behind);
    EXPECT_EQ(router->chain(w.field)[3], static_cast<VTLCommandTarget*>(newParent));

    // A replacement takes the place; nullptr removes; a destroyed target drops out.
    log.entries.clear();
    {
        // The scope ends this target's life while it is still injected, which is how the destroyed
        // case is produced.
        VTLCommandTargetTable replacement;
        replacement.addHandler("copy:", log.record("replacement"));
        router->setInjectedTarget(w.field, &replacement, VTLCommandRouter::Placement::BeforeView);
        router->sendAction("copy:", nullptr, nullptr, w.field);
    }
    EXPECT_EQ(router->injectedTarget(w.field, VTLCommandRouter::Placement::BeforeView), nullptr);
    // With nothing left in front of the view, the field's own handler gets copy:.
    router->sendAction("copy:", nullptr, nullptr, w.field);
    router->setInjectedTarget(w.field, nullptr, VTLCommandRouter::Placement::AfterView);
    EXPECT_FALSE(router->sendAction("duplicate:", nullptr, nullptr, w.field));
    EXPECT_EQ(log.entries, QStringList({"replacement", "field"}));
}

TEST(VTLCommandRouter, DisabledActionIsRefusedAndExplicitTargetsDoNotFallBack)
{
    RoutedWindow w;
    RouteLog log;
    auto* router = VTLCommandRouter::shared();
    bool canDelete = false;
    // canDelete is captured by reference, so flipping it changes the answer without registering
    // the handler again.
    w.field->addHandler("delete:", log.record("field"), [&](VTLActionState& s) { s.enabled = canDelete; });
    w.pane->addHandler("delete:", log.record("pane"));

    // The first handler decides: a disabled answer is not passed on to the pane.
    EXPECT_FALSE(router->sendAction("delete:", nullptr, nullptr, w.field));
    EXPECT_TRUE(log.entries.isEmpty());
    canDelete = true;
    EXPECT_TRUE(router->sendAction("delete:", nullptr, nullptr, w.field));
    EXPECT_EQ(log.entries, QStringList({"field"}));

    // An explicit target gets the action alone, also when it does not handle it.
    VTLCommandTargetTable explicitTarget;
    explicitTarget.addHandler("open:", log.record("explicit"));
    EXPECT_TRUE(router->sendAction("open:", &explicitTarget, nullptr, w.field));
    // The field would accept delete: at this point, so a false result shows that the chain was not
    // consulted.
    EXPECT_FALSE(router->sendAction("delete:", &explicitTarget, nullptr, w.field));
    EXPECT_EQ(log.entries, QStringList({"field", "explicit"}));
}

TEST(VTLCommandRouter, BoundActionsValidateWhenTheMenuShowsAndWhenFocusChanges)
{
    RoutedWindow w;
    RouteLog log;
    auto* router = VTLCommandRouter::shared();
    // This validator leaves enabled untouched, and the item is still expected to be enabled:
    // having a handler is enough unless the validator says otherwise.
    w.field->addHandler("bold:", log.record("field"), [](VTLActionState& s) {
        s.state = 1;
        s.title = "Bold (on)";
    });
    w.other->addHandler("italic:", log.record("other"), [](VTLActionState& s) { s.state = -1; });

    QMenu menu;
    QAction* bold = menu.addAction("Bold");
    QAction* italic = menu.addAction("Italic");
    QAction* locked = menu.addAction("Locked");
    router->bindAction(bold, "bold:");
    router->bindAction(italic, "italic:");
    // Shares bold: with the first item, so only the flag can explain why it stays disabled while
    // bold is enabled.
    router->bindAction(locked, "bold:", nullptr, /*alwaysDisabled=*/true);
    router->attachMenu(&menu);

    w.showAndFocus(w.field);
    // The menu has not been shown yet; the focus change alone brought the items up to date. Italic
    // is off because its handler sits on a sibling, outside the field's chain.
    EXPECT_TRUE(bold->isEnabled());
    EXPECT_TRUE(bold->isChecked());
    EXPECT_EQ(bold->text(), "Bold (on)");
    EXPECT_FALSE(italic->isEnabled());
    EXPECT_FALSE(locked->isEnabled());

    // Focus moves: the items follow without the menu being shown.
    w.other->setFocus();
    EXPECT_FALSE(bold->isEnabled());
    EXPECT_TRUE(italic->isEnabled());
    // QAction's checked flag has just two values, so a state of -1 is read back through the
    // router.
    EXPECT_EQ(VTLCommandRouter::actionItemState(italic), -1);

    // Triggering goes through the router; a disabled item's handler never runs.
    italic->trigger();
    bold->trigger();
    locked->trigger();
    EXPECT_EQ(log.entries, QStringList({"other"}));

    // The menu validates again when it is about to show.
    w.field->removeHandler("bold:");
    w.other->addHandler("bold:", log.record("other-bold"));
    // Puts the item in a known stale state, so only the validation on aboutToShow can enable it.
    // Focus is still on other, which now handles bold:. Emitting the signal directly avoids
    // opening a popup.
    bold->setEnabled(false);
    emit menu.aboutToShow();
    EXPECT_TRUE(bold->isEnabled());
    w.window.hide();
}

TEST(VTLCommandRouter, TextFieldsAnswerTheEditActions)
{
    QWidget window;
    auto* field = new QLineEdit("secret text", &window);
    auto* password = new QLineEdit("hunter2", &window);
    password->setEchoMode(QLineEdit::Password);
    (new QVBoxLayout(&window))->addWidget(field);
    window.layout()->addWidget(password);
    auto* router = VTLCommandRouter::shared();

    // Nothing is selected yet, so there is nothing to copy.
    EXPECT_FALSE(router->validateAction("copy:", nullptr, field).enabled);
    field->selectAll();
    EXPECT_TRUE(router->validateAction("copy:", nullptr, field).enabled);
    // The whole text is selected, so deleting the selection empties the field.
    EXPECT_TRUE(router->sendAction("delete:", nullptr, nullptr, field));
    EXPECT_TRUE(field->text().isEmpty());
    password->selectAll();
    // A selection exists here too, so the refusal comes from the password echo mode.
    EXPECT_FALSE(router->validateAction("copy:", nullptr, password).enabled);
    EXPECT_FALSE(router->validateAction("cut:", nullptr, password).enabled);
    // Text widgets are not listed as targets of their own.
    EXPECT_TRUE(router->chain(field).empty());
}

TEST(VTLCommandRouter, ShortcutsFollowTheTargetsAnswerWhenPressed)
{
    RoutedWindow w;
    int pasted = 0;
    bool canPaste = false;
    w.field->addHandler("pasteStyle:", [&](QObject*) { ++pasted; }, [&](VTLActionState& s) { s.enabled = canPaste; });
    auto* item = new QAction("Paste Style", &w.window);
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    // A QAction's shortcut works only once the action has been added to a widget; the default
    // context then covers the whole window.
    w.window.addAction(item);
    VTLCommandRouter::shared()->bindAction(item, "pasteStyle:");
    w.showAndFocus(w.field);
    EXPECT_FALSE(item->isEnabled());

    // The answer changes without a focus change or a menu: the shortcut follows it.
    canPaste = true;
    // The item is still disabled from the last validation, and Qt does not fire shortcuts of
    // disabled actions. The press therefore counts only if the router asks the target again before
    // the shortcut is matched.
    QTest::keyClick(w.field, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(pasted, 1);
    canPaste = false;
    QTest::keyClick(w.field, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    // The second press is refused, so the count stays at 1 instead of reaching 2.
    EXPECT_EQ(pasted, 1);
    w.window.hide();
}
