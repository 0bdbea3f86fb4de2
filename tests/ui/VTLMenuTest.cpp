/*
 * Checks menus built from lists of dictionaries, and an item view that paints its own picture and
 * state mark. Built menus are dumped as text with each action's binding in the command router;
 * showing a menu then enables or disables its items, and triggering one runs a handler in the
 * bound target table or along the chain. Bindings go by action name, so handlers can be added
 * after the menu is built. The item view is painted and clicked without a menu, and the last test
 * picks an item in an open menu by keyboard. Target tables are declared before the menus bound to
 * them, so the menus are destroyed first.
 */
#include "ui/VTLMenu.h"

#include "platform/VTLCommandRouter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// One line per item: indentation for submenus; title, tag, enabled, shortcut, target, data.
void vtlDumpMenu(const QMenu* menu, const std::map<VTLCommandTarget*, QString>& names, QString& out,
                 const QString& indent = {})
{
    auto* router = VTLCommandRouter::shared();
    for (QAction* a : menu->actions()) {
        // Separators are handled first, so a title given to one never reaches the dump.
        if (a->isSeparator()) {
            out += indent + "---\n";
            continue;
        }
        // Null for an action that is not a VTLMenuItem; such an action is dumped with tag -1.
        auto* item = qobject_cast<VTLMenuItem*>(a);
        QString target = "-";
        // Three outcomes: "-" for an action with no binding, "chain" for a binding without a fixed
        // target, otherwise the target's name. names.at throws if the caller has not listed a
        // target.
        if (router->isBound(a)) {
            VTLCommandTarget* t = router->boundTarget(a);
            target = t ? names.at(t) : QString("chain");
        }
        // The arguments are filled in one after the other, so a title containing a marker such as
        // %2 would be replaced by a later value.
        out += indent + QStringLiteral("%1|%2|%3|%4|%5|%6|%7\n")
                            .arg(a->text())
                            .arg(item ? item->tag() : -1)
                            .arg(a->isEnabled() ? "on" : "off")
                            .arg(a->shortcut().toString(QKeySequence::PortableText))
                            .arg(router->boundActionName(a))
                            .arg(target)
                            .arg(a->data().toString());
        // A submenu's own line comes first, then its items two spaces further in.
        if (a->menu())
            vtlDumpMenu(a->menu(), names, out, indent + "  ");
    }
}

} // namespace

TEST(VTLMenu, DictionaryTableBuildsTheMenuTree)
{
    VTLCommandTargetTable common, own;
    // The dump below shows how keys are read: "o" becomes Ctrl+O, a capital "S" adds Shift, and
    // explicit modifiers replace the default Ctrl, so Option with Shift gives Alt+Shift. Control
    // appears as Meta. A missing tag counts as 0, and the separator key wins over a title.
    const QVariantList items = {
        QVariantMap{{kVTLMenuTitleKey, "Open"}, {kVTLMenuActionKey, VTLMenuAction("open:")},
                    {kVTLMenuKeyEquivalentKey, "o"}, {kVTLMenuTagKey, 1001}},
        QVariantMap{{kVTLMenuTitleKey, "Save As"}, {kVTLMenuActionKey, VTLMenuAction("saveAs:")},
                    {kVTLMenuKeyEquivalentKey, "S"}, {kVTLMenuRepresentedObjectKey, "doc-1"}},
        QVariantMap{{kVTLMenuTitleKey, "Ignored"}, {kVTLMenuSeparatorKey, true}},
        QVariantMap{{kVTLMenuTitleKey, "Move Left"}, {kVTLMenuActionKey, VTLMenuAction("moveLeft:")},
                    {kVTLMenuKeyEquivalentKey, QString(QChar(0xF702))},
                    {kVTLMenuKeyEquivalentModifierKey, kVTLEventModifierOption | kVTLEventModifierShift}},
        // A modifier without a key equivalent has no effect.
        QVariantMap{{kVTLMenuTitleKey, "Plain"}, {kVTLMenuActionKey, VTLMenuAction("plain:")},
                    {kVTLMenuKeyEquivalentModifierKey, kVTLEventModifierControl}},
        QVariantMap{{kVTLMenuTitleKey, "Mine"}, {kVTLMenuActionKey, VTLMenuAction("mine:")},
                    {kVTLMenuTargetKey, VTLMenuTarget(&own)}, {kVTLMenuTagKey, -3}},
        QVariantMap{{kVTLMenuTitleKey, "Header"}, {kVTLMenuDisabledItemKey, true}},
        QVariantMap{{kVTLMenuTitleKey, "Locked"}, {kVTLMenuActionKey, VTLMenuAction("open:")},
                    {kVTLMenuDisabledItemKey, true}},
        QVariantMap{{kVTLMenuTitleKey, "More"},
                    {kVTLMenuSubmenuKey,
                     QVariantList{QVariantMap{{kVTLMenuTitleKey, "Inner"}, {kVTLMenuActionKey, VTLMenuAction("inner:")},
                                              {kVTLMenuKeyEquivalentKey, "k"},
                                              {kVTLMenuKeyEquivalentModifierKey, kVTLEventModifierControl}},
                                  QVariantMap{{kVTLMenuSeparatorKey, true}},
                                  QVariantMap{{kVTLMenuTitleKey, "Deep"},
                                              {kVTLMenuSubmenuKey,
                                               QVariantList{QVariantMap{{kVTLMenuTitleKey, "Deepest"},
                                                                        {kVTLMenuActionKey, VTLMenuAction("deep:")}}}}}}}},
    };
    // The caller owns the returned menu. The common target serves the items that name none of
    // their own, in submenus too; "Mine" keeps its own table.
    std::unique_ptr<QMenu> menu(VTLMenuCreateWithCommonTarget(&common, items));
    // With no common target the same dictionary yields an action bound to the chain.
    std::unique_ptr<QMenu> chainMenu(VTLMenuCreateWithCommonTarget(nullptr, {items[0]}));

    QString dump;
    vtlDumpMenu(menu.get(), {{&common, "common"}, {&own, "own"}}, dump);
    vtlDumpMenu(chainMenu.get(), {}, dump, "chain> ");
    // Taken before the menu is shown: "Save As" is still on although no table has a handler yet.
    // Only the items marked as disabled are off.
    EXPECT_EQ(dump.toStdString(),
              "Open|1001|on|Ctrl+O|open:|common|\n"
              "Save As|0|on|Ctrl+Shift+S|saveAs:|common|doc-1\n"
              "---\n"
              "Move Left|0|on|Alt+Shift+Left|moveLeft:|common|\n"
              "Plain|0|on||plain:|common|\n"
              "Mine|-3|on||mine:|own|\n"
              "Header|0|off|||-|\n"
              "Locked|0|off||open:|common|\n"
              "More|0|on|||-|\n"
              "  Inner|0|on|Meta+K|inner:|common|\n"
              "  ---\n"
              "  Deep|0|on|||-|\n"
              "    Deepest|0|on||deep:|common|\n"
              "chain> Open|1001|on|Ctrl+O|open:|chain|\n");
    EXPECT_EQ(menu->title(), QString());

    // Showing validates through the router: the common target handles open: only; the disabled
    // item stays disabled although its target handles it; the own target handles mine:.
    int opened = 0, mine = 0;
    common.addHandler("open:", [&](QObject*) { ++opened; });
    own.addHandler("mine:", [&](QObject*) { ++mine; });
    // The signal is emitted by hand, which runs the validation without opening a window.
    emit menu->aboutToShow();
    const QList<QAction*> actions = menu->actions();
    // Separators count in the index: 0 is Open, 1 Save As, 5 Mine and 7 Locked.
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[5]->isEnabled());
    EXPECT_FALSE(actions[7]->isEnabled());
    actions[0]->trigger();
    actions[5]->trigger();
    // A disabled action does not fire, so opened stays at 1 although Locked shares the name open:
    // with the first item.
    actions[7]->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(mine, 1);
    // Without a common target the item goes along the chain (here: the application).
    VTLCommandTargetTable application;
    int appOpened = 0;
    application.addHandler("open:", [&](QObject*) { ++appOpened; });
    // The router is shared by the whole process, so the local table is taken off again before it
    // goes out of scope.
    VTLCommandRouter::shared()->addApplicationTarget(&application);
    chainMenu->actions()[0]->trigger();
    VTLCommandRouter::shared()->removeApplicationTarget(&application);
    EXPECT_EQ(appOpened, 1);
}

TEST(VTLMenu, HighlightingImageViewDrawsPictureAndStateMark)
{
    // The item's frame is the image's frame made 20 points wider for the state column: 40 becomes
    // 60, while origin and height stay.
    EXPECT_EQ(VTLHighlightingImageMenuItemView::frameForImageFrame(QRectF(3, 4, 40, 16)), QRectF(3, 4, 60, 16));
    QPixmap picture(10, 10), highlighted(10, 10);
    picture.fill(Qt::red);
    highlighted.fill(Qt::green);
    QAction item("Item");
    VTLHighlightingImageMenuItemView view(QRect(0, 0, 60, 20));
    view.setImage(picture);
    view.setHighlightedImage(highlighted);
    view.setEnclosingMenuItem(&item);
    // A known highlight colour, so that the hovered background can be compared exactly.
    QPalette palette = view.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    view.setPalette(palette);

    auto grab = [&] { return view.grab().toImage(); };
    // The picture is centred in the bounds less the 20-point column: (20 + 15, 5).
    QImage plain = grab();
    // The picture covers x = 35 to 45 and y = 5 to 15, so (40, 10) is its middle.
    EXPECT_EQ(plain.pixelColor(40, 10), QColor(Qt::red));
    item.setCheckable(true);
    item.setChecked(true);
    // Hovering is set directly, as no pointer is moved in this test.
    view.setMouseHovers(true);
    QImage hovered = grab();
    EXPECT_EQ(hovered.pixelColor(40, 10), QColor(Qt::green));
    EXPECT_EQ(hovered.pixelColor(1, 1), QColor(Qt::blue));
    // The on-state mark, drawn white while hovering, in the column moved 3 points right.
    int white = 0;
    // Counts the bright pixels in the 20 point column. Pure blue has a lightness of about 127, so
    // the background stays below the limit of 200 and only the white mark is counted.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            white += hovered.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 5);
    // The click ends tracking and performs the enclosing item.
    int triggered = 0;
    QObject::connect(&item, &QAction::triggered, [&] { ++triggered; });
    // A release alone is enough, with no press before it. sendEvent delivers it at once, so the
    // event can live on the stack.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(triggered, 1);
}

TEST(VTLMenu, ChoosingAnItemWithTheKeyboardRunsItsRoutedAction)
{
    VTLCommandTargetTable common;
    QStringList log;
    // The third argument is asked when the menu validates its items, and here it switches the item
    // off although a handler exists.
    common.addHandler("first:", [&](QObject*) { log << "first"; }, [](VTLActionState& s) { s.enabled = false; });
    common.addHandler("second:", [&](QObject*) { log << "second"; });
    const QVariantList items = {
        QVariantMap{{kVTLMenuTitleKey, "First"}, {kVTLMenuActionKey, VTLMenuAction("first:")}},
        QVariantMap{{kVTLMenuTitleKey, "Second"}, {kVTLMenuActionKey, VTLMenuAction("second:")}},
    };
    std::unique_ptr<QMenu> menu(VTLMenuCreateWithCommonTarget(&common, items));
    // popup() returns at once, whereas exec() would block before the keys could be sent.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    // The first item was disabled by its target when the menu showed: Down lands on the second.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    QTest::keyClick(menu.get(), Qt::Key_Down);
    QTest::keyClick(menu.get(), Qt::Key_Return);
    // Only the second handler may have run: the disabled first item was neither chosen nor
    // triggered on the way.
    EXPECT_EQ(log, QStringList({"second"}));
    EXPECT_FALSE(menu->isVisible());
}
