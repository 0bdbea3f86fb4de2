// Flow mode's structure outline in a real project window: once the window closes, the pages of the
// article it showed keep none of its claims.
#include "VTLAppDelegateTestFixture.h"

#include "app/VTLMainWindow.h"
#include "app/VTLMainWindowController.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "model/VTLMagazineDocument.h"

#include "common/VTLTestSupport.h"

#include <QAction>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>

namespace {

using VTLAppFlowOutlineClosingTest = VTLAppDelegateTestFixture;

TEST_F(VTLAppFlowOutlineClosingTest, ClosingTheProjectWindowLeavesNoClaimOfTheOutlineOnThePages)
{
    makeDelegate();
    const auto project = delegate->newProject();
    ASSERT_TRUE(project);
    ASSERT_EQ(delegate->projectWindows().size(), 1);
    VTLMainWindow* window = delegate->projectWindows().first();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Flow mode through the toolbar's segment: the outline shows the article's main text.
    QAction* flow = window->controller()->toolbar()->findChild<QAction*>(QStringLiteral("flowModeItem"));
    ASSERT_TRUE(flow);
    flow->trigger();
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("flowStructureOutline"));
    ASSERT_TRUE(tree);
    auto* outline = dynamic_cast<VTLFlowLayoutStructureViewController*>(tree->model());
    ASSERT_TRUE(outline);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return outline->rowCount() > 0; }, 30000));
    ASSERT_TRUE(outline->article());
    QList<std::shared_ptr<VTLPage>> pages;
    for (const VTLModelObjectPtr& child : outline->article()->children())
        if (const auto page = std::dynamic_pointer_cast<VTLPage>(child))
            pages << page;
    ASSERT_FALSE(pages.isEmpty());
    for (const auto& page : pages)
        EXPECT_GE(page->contentElementsReferenceCount(), 1);
    const QPointer<QObject> outlineAlive(outline);

    // The window's close button (no edit: nothing is asked).
    window->windowHandle()->close();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return project->isClosed(); }, 30000));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return outlineAlive.isNull(); }, 10000));
    for (const auto& page : pages)
        EXPECT_TRUE(VTLTest::waitUntil([&] { return page->contentElementsReferenceCount() == 0; }, 10000))
            << page->contentElementsReferenceCount();
}

} // namespace
