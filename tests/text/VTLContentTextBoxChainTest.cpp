// Chains of text boxes over the pages of a real project: links, walks, undo and the page
// references the walks take.
#include "content/VTLIssueTreeTestSupport.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLTextClasses.h"

#include <gtest/gtest.h>

namespace {

using namespace VTLIssueTreeTest;
using Box = VTLContentTextBox::Ptr;

class VTLContentTextBoxChainTest : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        VTLTextRegisterClasses();
        project = newProject();
        ASSERT_TRUE(project);
        auto third = VTLModelObject::create<VTLPage>();
        firstArticle(project)->appendChild(third);
        for (int i = 0; i < 3; ++i)
            pages[i] = pageAt(project, i);
        ASSERT_TRUE(pages[2]);
        // The elements stay loaded, so the boxes the test holds are the live ones.
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
    }
    void TearDown() override
    {
        VTLPage::setContentElementsManagerCacheEnabled(false, project);
        ProjectFixture::TearDown();
    }

    // A new box on page `p`, with no undo step.
    Box place(int p)
    {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        pages[p]->addContentElement(box);
        return box;
    }
    // The live box of the identifier on page `p` (no reference kept).
    Box live(int p, const QString& identifier)
    {
        const auto manager = pages[p]->acquireContentElementsManager();
        Box box = std::dynamic_pointer_cast<VTLContentTextBox>(manager->childForIdentifier(identifier));
        pages[p]->unrefContentElementsManager();
        return box;
    }
    QStringList chainFrom(const Box& box)
    {
        QStringList ids;
        box->iterateOverEntireTextBoxChain([&](const Box& b, const std::shared_ptr<VTLPage>&, bool&) { ids.append(b->identifier()); });
        return ids;
    }
    int references() const
    {
        int sum = 0;
        for (const auto& page : pages)
            sum += page->contentElementsReferenceCount();
        return sum;
    }
    void settle()
    {
        VTLContentTest::endEventLoopIteration();
    }
    VTLChangeStreamPtr stream() const { return project->changeStream(); }

    VTLMagazineDocumentPtr project;
    VTLPage::Ptr pages[3];
};

TEST_F(VTLContentTextBoxChainTest, NewProjectHoldsThreeChainedBoxesAndNoUndoStep)
{
    const auto manager = pages[0]->acquireContentElementsManager();
    QList<Box> boxes;
    for (const VTLModelObjectPtr& child : manager->children())
        if (auto box = std::dynamic_pointer_cast<VTLContentTextBox>(child))
            boxes.append(box);
    ASSERT_EQ(boxes.size(), 3);
    const double xs[] = {20, 140, 260};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(boxes[i]->frame(), QRectF(xs[i], 20, 100, 200));
    const QStringList expected{boxes[0]->identifier(), boxes[1]->identifier(), boxes[2]->identifier()};
    const int before = references();
    EXPECT_EQ(chainFrom(boxes[2]), expected);
    EXPECT_EQ(references(), before);
    pages[0]->unrefContentElementsManager();
    EXPECT_FALSE(stream()->canUndo());
}

TEST_F(VTLContentTextBoxChainTest, ChainOverThreePagesWithUndo)
{
    const Box a = place(0), b = place(1), c = place(2);
    settle();
    stream()->removeAllActions();
    const int baseline = references();

    b->connectToPrecedingTextBox(a);
    settle();
    c->connectToPrecedingTextBox(b);
    settle();
    EXPECT_EQ(references(), baseline);
    // The nested connects of each user action are one step.
    EXPECT_EQ(stream()->undoCount(), 2);
    const QStringList whole{a->identifier(), b->identifier(), c->identifier()};
    for (const Box& from : {a, b, c})
        EXPECT_EQ(chainFrom(live(from == a ? 0 : from == b ? 1 : 2, from->identifier())), whole);
    EXPECT_EQ(references(), baseline);
    EXPECT_TRUE(live(1, b->identifier())->hasPredecessorInOtherPage());
    EXPECT_FALSE(live(1, b->identifier())->hasPredecessorInSamePage());

    // A cycle is refused without an undo step.
    live(0, a->identifier())->connectToPrecedingTextBox(live(2, c->identifier()));
    settle();
    EXPECT_EQ(stream()->undoCount(), 2);
    EXPECT_EQ(chainFrom(live(0, a->identifier())), whole);

    // Disconnecting the middle leaves three chains; undo brings the chain back, redo cuts again.
    live(1, b->identifier())->disconnectFromConnectedTextBoxes();
    settle();
    EXPECT_EQ(references(), baseline);
    EXPECT_EQ(chainFrom(live(0, a->identifier())), QStringList{a->identifier()});
    EXPECT_EQ(chainFrom(live(2, c->identifier())), QStringList{c->identifier()});
    stream()->undo();
    settle();
    EXPECT_EQ(chainFrom(live(2, c->identifier())), whole);
    stream()->redo();
    settle();
    EXPECT_EQ(chainFrom(live(1, b->identifier())), QStringList{b->identifier()});
    stream()->undo();
    settle();
    EXPECT_EQ(references(), baseline);

    // Deleting the middle box joins its neighbours; the deleted box keeps its old paths.
    const Box middle = live(1, b->identifier());
    middle->modelObjectWillBeDeleted();
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), c->identifier()}));
    ASSERT_TRUE(middle->predecessorPath());
    ASSERT_TRUE(middle->successorPath());
    EXPECT_EQ(middle->predecessorPath()->modelIdentifier(), a->identifier());
    EXPECT_EQ(middle->successorPath()->modelIdentifier(), c->identifier());
    EXPECT_EQ(references(), baseline);
}

TEST_F(VTLContentTextBoxChainTest, ConnectingAfterABoxWithASuccessorSplitsOffTheRest)
{
    const Box a = place(0), b = place(0), c = place(1), d = place(2);
    settle();
    b->connectToPrecedingTextBox(a);
    d->connectToPrecedingTextBox(c);
    settle();
    stream()->removeAllActions();
    // Another open project's stream is the current one: the step still goes to the boxes' own.
    const VTLMagazineDocumentPtr other = newProject();
    other->changeStream()->removeAllActions();
    VTLChangeStream::lockCurrentChangeStream(other->changeStream());
    live(1, c->identifier())->connectToPrecedingTextBox(live(0, a->identifier()));
    settle();
    VTLChangeStream::unlockCurrentChangeStream();
    EXPECT_EQ(other->changeStream()->undoCount(), 0);
    EXPECT_EQ(stream()->undoCount(), 1);
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), c->identifier(), d->identifier()}));
    EXPECT_EQ(chainFrom(live(0, b->identifier())), QStringList{b->identifier()});
    stream()->undo();
    settle();
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), b->identifier()}));
    EXPECT_EQ(chainFrom(live(1, c->identifier())), (QStringList{c->identifier(), d->identifier()}));
}

} // namespace
