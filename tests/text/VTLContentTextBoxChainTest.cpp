// Chains of text boxes over the pages of a real project: links, walks, undo and the page
// references the walks take.
#include "content/VTLIssueTreeTestSupport.h"
#include "content/VTLContentServices.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontTracker.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLPersistenceManager.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLTextClasses.h"
#include "VTLTextBoxTestSupport.h"
#include "common/VTLTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace VTLIssueTreeTest;
using Box = VTLContentTextBox::Ptr;
using VTLTextTest::TextAsset;
using VTLTextTest::TextLibrary;

// Each test runs on one open project with three pages in pages[], and both the content services
// and the change actions resolve assets through the fixture's library. Tests usually place boxes,
// call settle() to end the event loop iteration, and empty the undo stream, so that later undo
// counts cover just the edits under test. Boxes are looked up again with live(), the order of a
// chain is read with chainFrom(), and references() is compared with an earlier value to show that
// a walk released the pages it acquired.
class VTLContentTextBoxChainTest : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        VTLTextRegisterClasses();
        project = newProject();
        ASSERT_TRUE(project);
        // The tests need a box with a neighbour on both sides across page borders, so a third page
        // is added to the first article before pages[] is filled. The assertion on pages[2] below
        // stops a test early if that page can't be found.
        auto third = VTLModelObject::create<VTLPage>();
        firstArticle(project)->appendChild(third);
        for (int i = 0; i < 3; ++i)
            pages[i] = pageAt(project, i);
        ASSERT_TRUE(pages[2]);
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
        // The previous services are kept for TearDown, and the copy made from them has just its
        // assetCollection replaced. The other change action services therefore go on working as
        // they did before the test.
        savedActionServices = VTLChangeActionGetServices();
        VTLChangeActionServices actions = savedActionServices;
        actions.assetCollection = [this](const VTLModelDocumentContextPtr&) -> VTLChangeActionAssetCollection* { return &library; };
        VTLChangeActionSetServices(actions);
        // The elements stay loaded, so the boxes the test holds are the live ones.
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
    }
    void TearDown() override
    {
        // The reopening test closes the project itself and clears cacheOn after switching the
        // cache off. Without the flag, this call would reach for a project that is already closed.
        if (cacheOn)
            VTLPage::setContentElementsManagerCacheEnabled(false, project);
        // Both sets of services hold lambdas that capture this fixture. They are replaced here,
        // before the base class tears down and the fixture goes away, so that no later test calls
        // into a destroyed library.
        VTLContentSetServices({});
        VTLChangeActionSetServices(savedActionServices);
        ProjectFixture::TearDown();
    }

    // A new box on page `p`, with no undo step.
    Box place(int p)
    {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        // The box goes in through the page, so the page's elements manager need not be acquired
        // here. Tests that count undo steps still call settle() and removeAllActions() after
        // placing their boxes.
        pages[p]->addContentElement(box);
        return box;
    }
    // The live box of the identifier on page `p` (no reference kept).
    Box live(int p, const QString& identifier)
    {
        const auto manager = pages[p]->acquireContentElementsManager();
        Box box = std::dynamic_pointer_cast<VTLContentTextBox>(manager->childForIdentifier(identifier));
        // This balances the acquire above, so a lookup leaves references() where it was. The box
        // stays valid after it because the returned pointer shares ownership; it is null when the
        // page has no text box with that identifier.
        pages[p]->unrefContentElementsManager();
        return box;
    }
    // Collects the identifiers in chain order, head first, whichever box the walk is asked from.
    // For a chain a, b, c the result is the same three identifiers when called on c as on a. The
    // block leaves its bool argument alone, so it never asks the walk to stop early.
    QStringList chainFrom(const Box& box)
    {
        QStringList ids;
        box->iterateOverEntireTextBoxChainWithBlock([&](const Box& b, const std::shared_ptr<VTLPage>&, bool&) { ids.append(b->identifier()); });
        return ids;
    }
    // Adds up the counts of the three pages. A walk over a chain acquires pages other than the one
    // it starts on, so the tests take this sum before and after it: an equal sum means that what
    // was acquired was given back.
    int references() const
    {
        int sum = 0;
        for (const auto& page : pages)
            sum += page->contentElementsReferenceCount();
        return sum;
    }
    // Ends one user action. Edits made before the same call land in one undo step, while two
    // connects with a call between them count as two, so where a test places this call decides the
    // undo counts it can expect.
    void settle()
    {
        VTLContentTest::endEventLoopIteration();
    }
    VTLChangeStreamPtr stream() const { return project->changeStream(); }

    // Returns the shared pointer itself, so comparing two results asks whether two boxes show the
    // same asset object and not merely equal text.
    static VTLModelObjectPtr assetOf(const Box& box) { return box->textAssetObject(); }

    // Copies the boxes and pastes them onto page `p` the way a view does.
    QList<Box> copyAndPaste(const QList<VTLModelObjectPtr>& boxes, int p)
    {
        const VTLModelObjectsPBoardManager manager;
        // This goes through the general pasteboard, which is shared, so each call replaces what an
        // earlier copy left there. The objects read back are new ones; the boxes passed in stay on
        // their pages.
        manager.writeModelItems(boxes, VTLPasteboard::generalPasteboard().get(), kVTLPasteboardContentElementsPBoardType);
        const QList<VTLModelObjectPtr> objects =
            manager.readModelsFromPasteboard(VTLPasteboard::generalPasteboard().get(), {kVTLPasteboardContentElementsPBoardType});
        // The context has to be current before the first object is prepared and stays so until all
        // are in. It knows the whole set of pasted objects, which lets links between two copied
        // boxes be told from links to a box that was not copied.
        auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, project, project);
        const auto elements = pages[p]->acquireContentElementsManager();
        QList<Box> pasted;
        for (const VTLModelObjectPtr& object : objects) {
            // The order matters for each object: it is prepared while still outside the page, then
            // appended, and finished once it is a child of the page's elements.
            object->prepareForPastingIntoContainer(pages[p], object, project);
            elements->appendChild(object);
            object->finishPastingIntoContainer(pages[p], object, project);
            // An object that is not a text box leaves a null entry, so the list keeps the order
            // and size of what was read. Callers check the entries before using them.
            pasted.append(std::dynamic_pointer_cast<VTLContentTextBox>(object));
        }
        pages[p]->unrefContentElementsManager();
        // The context is told to wait for its tasks before it stops being the current one. Leaving
        // it current would let it affect a later paste in the same test.
        context->beginWaitingForTaskFinish();
        context->unsetAsCurrentContext();
        return pasted;
    }

    TextLibrary library;
    VTLChangeActionServices savedActionServices;
    // True while the elements cache that SetUp switched on still has to be switched off by
    // TearDown.
    bool cacheOn = true;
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
    // The boxes stand side by side, each 100 wide with a gap of 20: 20 + 100 + 20 = 140, and 140 +
    // 100 + 20 = 260.
    const double xs[] = {20, 140, 260};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(boxes[i]->frame(), QRectF(xs[i], 20, 100, 200));
    const QStringList expected{boxes[0]->identifier(), boxes[1]->identifier(), boxes[2]->identifier()};
    // The count is taken while this test holds its own acquire on the first page. Asking the last
    // box then makes the walk go back to the head first, and the sum must still be the same
    // afterwards.
    const int before = references();
    EXPECT_EQ(chainFrom(boxes[2]), expected);
    EXPECT_EQ(references(), before);
    pages[0]->unrefContentElementsManager();
    // Chaining the default boxes of a new project must not look like an edit, or the user could
    // undo a project into unlinked boxes.
    EXPECT_FALSE(stream()->canUndo());
}

TEST_F(VTLContentTextBoxChainTest, ChainOverThreePagesWithUndo)
{
    const Box a = place(0), b = place(1), c = place(2);
    settle();
    stream()->removeAllActions();
    // Taken after the three pages have been used and settled, so that any later difference comes
    // from the linking calls and the walks.
    const int baseline = references();

    b->connectToPrecedingTextBox(a);
    settle();
    c->connectToPrecedingTextBox(b);
    settle();
    EXPECT_EQ(references(), baseline);
    // The nested connects of each user action are one step.
    EXPECT_EQ(stream()->undoCount(), 2);
    const QStringList whole{a->identifier(), b->identifier(), c->identifier()};
    // Each box is fetched from its own page, 0 for a, 1 for b and 2 for c, and the same full chain
    // must come back from the head, the middle and the end.
    for (const Box& from : {a, b, c})
        EXPECT_EQ(chainFrom(live(from == a ? 0 : from == b ? 1 : 2, from->identifier())), whole);
    EXPECT_EQ(references(), baseline);
    EXPECT_TRUE(live(1, b->identifier())->hasPredecessorInOtherPage());
    EXPECT_FALSE(live(1, b->identifier())->hasPredecessorInSamePage());

    // A cycle is refused without an undo step.
    live(0, a->identifier())->connectToPrecedingTextBox(live(2, c->identifier()));
    settle();
    // The chain is a, b, c, so putting a after c would close a ring. The count still being 2 shows
    // that the refused call did not even leave an empty step behind.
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
    // Puts the full chain back, because the deletion below needs a middle box with a neighbour on
    // each side.
    stream()->undo();
    settle();
    EXPECT_EQ(references(), baseline);

    // Deleting the middle box joins its neighbours; the deleted box keeps its old paths.
    const Box middle = live(1, b->identifier());
    // Just the deletion hook is called here; the box is not taken out of its page. The new link
    // from a to c is therefore the work of the hook and not of the removal.
    middle->modelObjectWillBeDeleted();
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), c->identifier()}));
    ASSERT_TRUE(middle->predecessorPath());
    ASSERT_TRUE(middle->successorPath());
    // The kept paths are what a later restore has to go by, since a and c no longer mention the
    // deleted box. Clearing them on deletion would leave modelObjectHasBeenRestored() with no
    // place to put the box back.
    EXPECT_EQ(middle->predecessorPath()->modelIdentifier(), a->identifier());
    EXPECT_EQ(middle->successorPath()->modelIdentifier(), c->identifier());
    EXPECT_EQ(references(), baseline);
}

TEST_F(VTLContentTextBoxChainTest, ConnectingAfterABoxWithASuccessorSplitsOffTheRest)
{
    // Two chains are built, a then b on the first page and c then d over the other two. Linking c
    // after a must take d along, giving a, c, d, and leave b on its own.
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
    // One call changes the links of a, b and c, on two pages, yet it is a single step. One undo
    // below therefore brings back both original chains.
    EXPECT_EQ(stream()->undoCount(), 1);
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), c->identifier(), d->identifier()}));
    EXPECT_EQ(chainFrom(live(0, b->identifier())), QStringList{b->identifier()});
    stream()->undo();
    settle();
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), b->identifier()}));
    EXPECT_EQ(chainFrom(live(1, c->identifier())), (QStringList{c->identifier(), d->identifier()}));
}

TEST_F(VTLContentTextBoxChainTest, JoinedChainsShowOneAsset)
{
    const Box a = place(0), b = place(0), c = place(1), d = place(2);
    // Assets are compared by identity in this test, so two different texts are needed: one to
    // spread through the chain on joining, the other to show that a later assignment replaces it
    // everywhere.
    const TextAsset real = library.add(QStringLiteral("Real text")), other = library.add(QStringLiteral("Other text"));
    for (const Box& box : {a, c, d})
        box->assignDefaultAsset();
    b->assignAsset(real);
    // Default text before real text: both show the real text.
    b->connectToPrecedingTextBox(a);
    // Being the head does not decide whose text wins. The default text of a gives way to the real
    // text of b, although b is the box that was attached.
    EXPECT_EQ(assetOf(a), real);
    EXPECT_EQ(assetOf(b), real);
    // Real text before default text: the joined box takes the chain's text.
    c->connectToPrecedingTextBox(b);
    EXPECT_EQ(assetOf(c), real);
    // An asset assigned to one box moves the whole chain.
    c->assignAsset(other);
    for (const Box& box : {a, b, c})
        EXPECT_EQ(assetOf(box), other) << box->identifier().toStdString();
    // Detaching with keep-asset: both parts show the text; without it the cut-off part shows the default.
    c->disconnectFromPrecedingTextBoxKeepingAsset();
    EXPECT_EQ(assetOf(c), other);
    EXPECT_EQ(assetOf(b), other);
    // A null predecessor cuts the link without keeping the asset. The cut-off box b falls back to
    // the library's default text, while a, which stays the head, keeps the text it had.
    b->connectToPrecedingTextBox(nullptr);
    EXPECT_EQ(assetOf(b), library.defaultText);
    EXPECT_EQ(assetOf(a), other);

    // Disconnecting the head keeps its text; the rest shows the default.
    d->connectToPrecedingTextBox(c);
    EXPECT_EQ(assetOf(d), other);
    // The box c was cut from b earlier, so it heads the chain c, d at this point. That is why it
    // keeps its text and d is the one that goes back to the default.
    c->disconnectFromConnectedTextBoxes();
    EXPECT_EQ(assetOf(c), other);
    EXPECT_EQ(assetOf(d), library.defaultText);
}

TEST_F(VTLContentTextBoxChainTest, RemovingTheLastAssetWithAndWithoutNotify)
{
    for (const bool notify : {true, false}) {
        const Box a = place(0), b = place(1);
        const TextAsset real = library.add(QStringLiteral("Real text"));
        a->assignAsset(real);
        b->connectToPrecedingTextBox(a);
        ASSERT_EQ(assetOf(b), real);
        b->unassignAsset(real, notify);
        EXPECT_EQ(assetOf(b), library.defaultText) << notify;
        // The asset leaves the whole chain in both rounds, but the other box is treated
        // differently. With notify it is given the default text too; without it, a is left with no
        // asset at all while b already shows the default.
        EXPECT_EQ(assetOf(a), notify ? VTLModelObjectPtr(library.defaultText) : nullptr) << notify;
    }
}

TEST_F(VTLContentTextBoxChainTest, StrippingAssignmentKeepsTheIDMLGroupsOfTheBox)
{
    const QStringList all = VTLContentTextBox::listOfFormatKeysOfIDMLAssignmentStyles();
    ASSERT_EQ(all.size(), 11);
    struct Case { bool mode; QStringList remaining; };
    // With the mode off none of the 11 keys survive the assignment. With it on 7 survive, so 4 are
    // stripped. A key added to or taken from the groups changes these lists and the size check
    // above.
    const Case cases[] = {
        {false, {}},
        {true, {"fColor", "fFontFace", "fFontStyle", "fFontWeight", "fTempFontFaceUnrelatedToBox", "fTempFontInheritsBoxTraits",
                "fTempMissingErrorFont"}},
    };
    for (const Case& c : cases) {
        const Box box = place(0);
        box->setValue(kVTLInspectorTextBoxIDMLStylesModeKey, c.mode);
        const TextAsset asset = library.add(QStringLiteral("Imported text"));
        QVariantMap attributes;
        // The colour key gets a real QColor, while a placeholder string is enough for the others,
        // because the test looks at which keys are left and not at their values.
        for (const QString& key : all)
            attributes.insert(key, key == QLatin1String("fColor") ? QVariant(QColor(Qt::red)) : QVariant(QStringLiteral("x")));
        // The run is added to a copy that is then set on the asset, so the list the asset started
        // with is not edited in place. The run from 1 to 5 lies inside the 13 characters of the
        // text.
        auto list = asset->textFormatList()->copy();
        list->addFormatSorted(VTLContentTextFormat::createFast(1, 5, attributes));
        asset->setTextFormatList(list);
        box->assignAsset(asset, 0, {{kVTLContentElementAssignAssetOptionShouldStripFormats, true}});
        // The formats are read back through the box, after the assignment has stripped them. Keys
        // outside the 11 are ignored, and a key found in several runs is listed once.
        QStringList remaining;
        for (const VTLContentTextFormatPtr& format : box->contentTextAsset()->textFormatList()->formats())
            for (const QString& key : format->formatAttributes().keys())
                if (all.contains(key) && !remaining.contains(key))
                    remaining.append(key);
        // The expected list is written in ascending order, so sorting makes the comparison
        // independent of the order in which runs and keys are visited.
        remaining.sort();
        EXPECT_EQ(remaining, c.remaining) << c.mode;
    }
}

TEST_F(VTLContentTextBoxChainTest, ChainWideKeys)
{
    const Box a = place(0), b = place(1), c = place(2);
    b->connectToPrecedingTextBox(a);
    c->connectToPrecedingTextBox(b);
    // The value is set on the middle box on purpose: it has to reach the box before it as well as
    // the one after it. The tag below is set on the last box, so there it has to travel back over
    // two links.
    b->setValue(QStringLiteral("textBoxIDMLStyles1"), true);
    for (const Box& box : {a, b, c})
        EXPECT_EQ(box->value(kVTLInspectorTextBoxIDMLStylesKey).toULongLong(), 15u);
    c->setValue(kVTLContentElementAssetTagIdentifierKey, QStringLiteral("tag-1"));
    for (const Box& box : {a, b, c})
        EXPECT_EQ(box->value(kVTLContentElementAssetTagIdentifierKey).toString(), QStringLiteral("tag-1"));
}

TEST_F(VTLContentTextBoxChainTest, ThreadingToThePreviousPage)
{
    const Box end = place(0), first = place(1), second = place(1);
    end->setValue(kVTLInspectorTextThreadingToNextPageKey, true);
    first->setValue(kVTLInspectorTextThreadingToPreviousPageKey, true);
    ASSERT_TRUE(first->predecessorPath());
    EXPECT_EQ(first->predecessorPath()->modelIdentifier(), end->identifier());
    // Of two boxes of one page only one continues from the previous page.
    second->setValue(kVTLInspectorTextThreadingToPreviousPageKey, true);
    // Taking over the link also resets the flag of the box that had it. If first kept its flag,
    // two boxes of the page would claim to continue from the same end box.
    EXPECT_FALSE(first->value(kVTLInspectorTextThreadingToPreviousPageKey).toBool());
    EXPECT_FALSE(first->predecessorPath());
    ASSERT_TRUE(second->predecessorPath());
    EXPECT_EQ(second->predecessorPath()->modelIdentifier(), end->identifier());
    // The other side of the link is rewritten too: end now names second as its successor and not
    // first.
    EXPECT_EQ(end->successorPath()->modelIdentifier(), second->identifier());
    // NO cuts the link.
    second->setValue(kVTLInspectorTextThreadingToPreviousPageKey, false);
    EXPECT_FALSE(second->predecessorPath());
    EXPECT_FALSE(end->successorPath());
}

TEST_F(VTLContentTextBoxChainTest, PastedChainLinksTheCopies)
{
    const Box a = place(0), b = place(0), lone = place(0);
    const TextAsset real = library.add(QStringLiteral("Real text"));
    a->assignAsset(real);
    b->connectToPrecedingTextBox(a);
    lone->assignAsset(library.add(QStringLiteral("Lone text")));
    // The answer depends on the links and not on the class: 36 for a box in a chain, 34 for one
    // without neighbours. The last check of this test sees a copy change from the first to the
    // second.
    EXPECT_EQ(a->assetBehaviorWhenCopying(), 36u);
    EXPECT_EQ(lone->assetBehaviorWhenCopying(), 34u);
    settle();

    const QList<Box> both = copyAndPaste({a, b}, 1);
    ASSERT_EQ(both.size(), 2);
    ASSERT_TRUE(both[0] && both[1]);
    // The copies need identifiers of their own. With the old ones, the links between them could
    // not be told from the links between the originals.
    EXPECT_NE(both[0]->identifier(), a->identifier());
    EXPECT_EQ(chainFrom(both[0]), (QStringList{both[0]->identifier(), both[1]->identifier()}));
    EXPECT_EQ(assetOf(both[0]), assetOf(both[1]));
    // The originals keep their chain.
    EXPECT_EQ(chainFrom(a), (QStringList{a->identifier(), b->identifier()}));

    // The box b is copied without its predecessor a. Its copy must not point at a, which would
    // give a two successors, so it comes in with neither link.
    const QList<Box> single = copyAndPaste({b}, 2);
    ASSERT_EQ(single.size(), 1);
    ASSERT_TRUE(single[0]);
    EXPECT_FALSE(single[0]->predecessorPath());
    EXPECT_FALSE(single[0]->successorPath());
    EXPECT_EQ(single[0]->assetBehaviorWhenCopying(), 34u);
}

// A box that comes (back) onto a page without chain links still gets its fonts tracked, so that
// "fonts.json" and the exported web fonts know them.
TEST_F(VTLContentTextBoxChainTest, FontsOfALoneBoxAreTrackedAfterPasteAndRestore)
{
    // The project's own tracker is used when it is of the expected class, otherwise a separate
    // one. Either way the resolver below hands out the same object that the checks read.
    VTLFontTrackerPtr tracker = std::dynamic_pointer_cast<VTLFontTracker>(project->fontTracker());
    if (!tracker)
        tracker = std::make_shared<VTLFontTracker>();
    VTLContentTextSetFontTrackerResolver([tracker](const VTLModelDocumentContextPtr&) { return tracker; });
    // A shared pointer built from null with a deleter still runs that deleter when it goes out of
    // scope. The resolver is thus cleared on every way out of the test, including an assertion
    // that returns early.
    const std::shared_ptr<void> forgetResolver(nullptr, [](void*) { VTLContentTextSetFontTrackerResolver(nullptr); });
    // Everything queued before this has run once the marker has.
    auto drainQueue = [] {
        std::atomic<bool> drained{false};
        // The queue is serial, so blocks run in the order they were added and the marker comes
        // after all tracking work queued so far. The flag is atomic because the block may set it
        // on another thread while this one waits.
        VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([&](VTLManagedDispatchQueue&) { drained = true; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return drained.load(); }));
    };
    struct Case
    {
        const char* name;
        std::function<Box()> bringBox;
    };
    const QList<Case> cases{
        {"pasted lone box",
         [&] {
             const Box source = place(0);
             source->assignAsset(library.add(QStringLiteral("Pasted text")));
             settle();
             // Tracking work for the source must be finished before its entries are removed. A
             // block still waiting in the queue could put them back afterwards.
             drainQueue();
             tracker->removeTrackedFontsForAffectedBoxIdentifiers({source->identifier()});
             const QList<Box> pasted = copyAndPaste({source}, 1);
             // An empty paste gives a null box here, which the assertion in the loop below
             // reports, where indexing an empty list would not be allowed.
             return pasted.value(0);
         }},
        {"restored lone box",
         [&] {
             const Box box = place(2);
             settle();
             pages[2]->deleteElementWithIdentifier(box->identifier());
             settle();
             // This box comes back under the same identifier, so the queue has to be empty before
             // its fonts are forgotten. Otherwise a late block from its first placement could
             // satisfy the final check without the restore having tracked anything.
             drainQueue();
             // What the deletion does to the project's own tracker.
             tracker->removeTrackedFontsForAffectedBoxIdentifiers({box->identifier()});
             // What the undo of the removal does: the box goes back into its page, then the hook runs.
             pages[2]->acquireContentElementsManager()->appendChild(box);
             pages[2]->unrefContentElementsManager();
             box->modelObjectHasBeenRestored();
             return box;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box box = c.bringBox();
        ASSERT_TRUE(box);
        drainQueue();
        EXPECT_FALSE(tracker->trackedFontsByAffectedBoxIdentifiers().value(box->identifier()).isEmpty());
    }
}

// The base runs of a whole chain, asked of any of its boxes: one per box, over its text range, in
// start order, with that box's own typography.
TEST_F(VTLContentTextBoxChainTest, BaseRunsDerivedFromEveryBoxOfTheChain)
{
    EXPECT_FALSE(VTLContentTextFormatListDeriveFromAllChainedBoxAttributesFromBox(nullptr));
    const Box a = place(0), b = place(1), c = place(2), lone = place(0);
    b->connectToPrecedingTextBox(a);
    c->connectToPrecedingTextBox(b);
    settle();
    const QList<Box> boxes{a, b, c};
    const QList<double> sizes{12, 18, 24};
    // The ranges follow on from each other like text flowing through the boxes: 0 + 5 = 5 and 5 +
    // 7 = 12, where the next one starts, and the last ends at 12 + 3 = 15.
    const QList<VTLRange> ranges{{0, 5}, {5, 7}, {12, 3}};
    for (int i = 0; i < 3; ++i) {
        boxes[i]->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", sizes[i]}});
        boxes[i]->setTextRange(ranges[i]);
    }
    struct Case
    {
        const char* name;
        Box from;
        QList<Box> expected;
    };
    // The three chained cases expect the same list in the same order, whichever box is asked. A
    // lone box yields one run, its own.
    const QList<Case> cases{{"from the first", a, boxes}, {"from the middle", b, boxes}, {"from the last", c, boxes}, {"lone box", lone, {lone}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = VTLContentTextFormatListDeriveFromAllChainedBoxAttributesFromBox(c.from.get());
        ASSERT_TRUE(list);
        const auto runs = list->formats();
        ASSERT_EQ(runs.size(), c.expected.size());
        for (int i = 0; i < runs.size(); ++i) {
            const Box& box = c.expected[i];
            EXPECT_EQ(runs[i]->startIdx(), quint64(box->textRange().location));
            // The end index is exclusive. For the middle box it is 5 + 7 = 12, which is also the
            // start index of the run after it.
            EXPECT_EQ(runs[i]->endIdx(), quint64(box->textRange().location + box->textRange().length));
            EXPECT_EQ(runs[i]->formatAttributes(), VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get()));
        }
    }
    EXPECT_EQ(VTLContentTextFormatListDeriveFromAllChainedBoxAttributesFromBox(a.get())->formats().value(1)->formatAttributes().value(kVTLContentTextFormatFontSize).toDouble(),
              18.0);
}

TEST_F(VTLContentTextBoxChainTest, DefaultContentSurvivesSavingAndReopening)
{
    // The cache goes off first, so that it no longer holds page elements of a project this test is
    // about to close. cacheOn is cleared with it to keep TearDown away from that project.
    VTLPage::setContentElementsManagerCacheEnabled(false, project);
    cacheOn = false;
    const QString path = dir.filePath(QStringLiteral("Issue.vantoloproject"));
    ASSERT_TRUE(save(project, path));
    project->close();
    const VTLDocumentPtr reopened = open(path);
    ASSERT_TRUE(reopened);
    const VTLPage::Ptr first = pageAt(reopened, 0);
    ASSERT_TRUE(first);
    const auto manager = first->acquireContentElementsManager();
    QList<Box> boxes;
    for (const VTLModelObjectPtr& child : manager->children())
        if (auto box = std::dynamic_pointer_cast<VTLContentTextBox>(child))
            boxes.append(box);
    ASSERT_EQ(boxes.size(), 3);
    // The walk starts at the middle box, so both its predecessor and its successor link must have
    // survived the trip through the file.
    EXPECT_EQ(chainFrom(boxes[1]), (QStringList{boxes[0]->identifier(), boxes[1]->identifier(), boxes[2]->identifier()}));
    first->unrefContentElementsManager();
    EXPECT_FALSE(reopened->undoManager()->canUndo());
}

TEST_F(VTLContentTextBoxChainTest, DeletingAndRestoringTheMiddleBox)
{
    const Box a = place(0), b = place(1), c = place(2);
    b->connectToPrecedingTextBox(a);
    c->connectToPrecedingTextBox(b);
    settle();
    stream()->removeAllActions();
    const int baseline = references();
    // Here the box really leaves its page, unlike a bare call of the deletion hook. The local
    // pointer b keeps the object alive, so it can be put back further down.
    pages[1]->deleteElementWithIdentifier(b->identifier());
    settle();
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), c->identifier()}));
    EXPECT_EQ(references(), baseline);
    // What the undo of the removal does: the box goes back into its page, then the hook runs.
    EXPECT_EQ(b->predecessorPath()->modelIdentifier(), a->identifier());
    EXPECT_EQ(b->successorPath()->modelIdentifier(), c->identifier());
    pages[1]->acquireContentElementsManager()->appendChild(b);
    pages[1]->unrefContentElementsManager();
    // Appending the box just makes it a child of the page again. This hook reads the paths the box
    // kept and puts it back between a and c, so it has to run after the append, when the box can
    // be found on its page.
    b->modelObjectHasBeenRestored();
    EXPECT_EQ(chainFrom(live(0, a->identifier())), (QStringList{a->identifier(), b->identifier(), c->identifier()}));
    EXPECT_EQ(references(), baseline);
}

TEST_F(VTLContentTextBoxChainTest, OneStepUnderTheFirstLabel)
{
    const Box a = place(0), b = place(0), c = place(1);
    b->connectToPrecedingTextBox(a);
    settle();
    stream()->removeAllActions();
    // A disconnect that triggers connects is one step, named as a disconnect.
    b->disconnectFromConnectedTextBoxes();
    settle();
    // Cutting a link changes the boxes on both ends, which would be more than one step if each
    // change were recorded separately.
    EXPECT_EQ(stream()->undoCount(), 1);
    EXPECT_EQ(stream()->undoActionName(), VTLLocalizedString(QStringLiteral("undoDisconnectTextBoxes"), QStringLiteral("UndoLocalizable")));
    c->connectToPrecedingTextBox(a);
    settle();
    EXPECT_EQ(stream()->undoCount(), 2);
    // The name belongs to the newest step, so it switches to the connect label once the second
    // action has been recorded.
    EXPECT_EQ(stream()->undoActionName(), VTLLocalizedString(QStringLiteral("undoConnectTextBoxes"), QStringLiteral("UndoLocalizable")));
}

TEST_F(VTLContentTextBoxChainTest, DamagedLinksEndTheWalks)
{
    const Box a = place(0), b = place(1);
    place(2);  // the third page is loaded (and held by the cache) before counting
    b->connectToPrecedingTextBox(a);
    const int baseline = references();
    // A loop, as a damaged file may hold: every walk still ends, each box seen once.
    a->setPredecessorPath(VTLConnectedTextBoxPath::pathWithModelObjectPath(*b->modelObjectPath()));
    // With b after a and a after b, the chain has no head, and where the walk starts is left open.
    // The test asks just that it ends and lists no more than the two boxes there are.
    EXPECT_LE(chainFrom(a).size(), 2);
    EXPECT_EQ(references(), baseline);
    // Connecting a box to itself, inside a loop that already exists, must also return and give
    // back the pages it acquired.
    a->connectToPrecedingTextBox(a);
    EXPECT_EQ(references(), baseline);
    EXPECT_LE(chainFrom(b).size(), 2);
    EXPECT_EQ(references(), baseline);
    // A link to a box that no longer exists is no neighbour.
    a->setPredecessorPath(VTLConnectedTextBoxPath::pathWithModelObjectPath(*VTLModelObjectPath::pathWithIdentifiers({pages[2]->identifier(), QStringLiteral("gone")})));
    // The page named in the path exists but the box does not, so a counts as the head and the walk
    // from b lists a, then b.
    EXPECT_EQ(chainFrom(b), (QStringList{a->identifier(), b->identifier()}));
    // This answer comes from the page named in the path and does not look for the box, so it stays
    // true even though the walk finds no neighbour there.
    EXPECT_TRUE(a->hasPredecessorInOtherPage());
    EXPECT_FALSE(a->hasPredecessorInSamePage());
    EXPECT_EQ(references(), baseline);
}

} // namespace

// Linking writes the paths of boxes on other pages too: every such page reaches the next save.
TEST_F(VTLContentTextBoxChainTest, EveryLinkChangeReachesTheNextSave)
{
    const Box a = place(0), b = place(1), c = place(2);
    settle();
    const QString path = dir.filePath(QStringLiteral("Chains.vantoloproject"));
    // The first save writes the files that the later checks compare with and gives the project the
    // URL those checks ask for.
    ASSERT_TRUE(save(project, path));
    // The debug check of the change marks: pages a save would skip although they differ from their file.
    const auto unreported = [&] {
        // The identifiers are joined into one string, so a failing comparison with the empty
        // string prints which pages would have been skipped.
        return project->persistenceManager()
            .loadedSubtreesWithUnreportedChanges(project->activeDocumentURL(), kVTLPersistenceContentElementsSubtreeIdentifier)
            .join(QLatin1Char(' '))
            .toStdString();
    };
    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    // The order is part of the test, as each edit starts from what the one before it left. After
    // the last undo the chain is a, b, c again, so deleting b has to change the elements of all
    // three pages: b goes from its own, and a and c are linked across the other two.
    const QList<Edit> edits = {
        {"connect across pages", [&] { live(1, b->identifier())->connectToPrecedingTextBox(live(0, a->identifier())); }},
        {"connect the third", [&] { live(2, c->identifier())->connectToPrecedingTextBox(live(1, b->identifier())); }},
        {"disconnect the middle", [&] { live(1, b->identifier())->disconnectFromConnectedTextBoxes(); }},
        {"undo", [&] { stream()->undo(); }},
        {"redo", [&] { stream()->redo(); }},
        {"undo again", [&] { stream()->undo(); }},
        {"paste a linked box", [&] { copyAndPaste({live(0, a->identifier())}, 2); }},
        {"delete the middle", [&] { pages[1]->deleteElementWithIdentifier(b->identifier()); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        settle();
        // Checked before the save, while a page that was changed without being reported still
        // differs from its file.
        EXPECT_EQ(unreported(), "");
        ASSERT_TRUE(save(project, path));
        // The package holds every page as it is in memory.
        for (const auto& page : pages) {
            const auto manager = page->acquireContentElementsManager();
            QFile stored(path + QStringLiteral("/page-elements/") + page->identifier() + QStringLiteral("/elements.json"));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            // Compared byte for byte with what the page would write now. A page that the save left
            // out by mistake would still hold the form from the previous round.
            EXPECT_EQ(stored.readAll().toStdString(), manager->propertiesJSONData().toStdString()) << page->identifier().toStdString();
            page->unrefContentElementsManager();
        }
    }
}

// Text assets and their format lists belong to no page file that a change could be told for: a
// change of a run counts for every loaded page, which the next save then writes.
TEST_F(VTLContentTextBoxChainTest, AFormatListChangeIsNeverSkippedBySaves)
{
    const Box a = place(0);
    place(1);
    place(2);
    settle();
    ASSERT_TRUE(save(project, dir.filePath(QStringLiteral("Runs.vantoloproject"))));
    // Counts the pages a save would write at this moment. It is asked once right after a save,
    // where the answer must be 0, and once after the change.
    const auto pagesToWrite = [&] {
        return project->persistenceManager()
            .snapshotAndSynchronizeLoadedSubtrees(project->activeDocumentURL(), kVTLPersistenceContentElementsSubtreeIdentifier)
            .size();
    };
    EXPECT_EQ(pagesToWrite(), 0);
    const VTLContentTextAsset* text = VTLContentTextAssetFromObject(a->textAssetObject());
    ASSERT_TRUE(text && text->textFormatList());
    // The run is appended to the list directly, without going through a box or a page, so nothing
    // in the call says which page is affected.
    text->textFormatList()->appendChild(
        VTLContentTextFormat::createFast(0, 1, {{QStringLiteral("fFontFace"), QStringLiteral("DejaVuSans-Bold")}}));
    // The text was reached through a box on the first page, yet all three loaded pages count as
    // changed. Writing a page too many does no harm, while a skipped one would lose the edit.
    EXPECT_EQ(pagesToWrite(), 3);
}

// Connecting and disconnecting boxes that show texts of their own, then undoing and redoing:
// every box shows again exactly the text it showed before, on one page and across pages.
TEST_F(VTLContentTextBoxChainTest, UndoAndRedoOfLinksRestoreEveryBoxsOwnText)
{
    struct Case
    {
        const char* name;
        int firstPage, secondPage;
        bool secondHasOwnText;
    };
    const Case cases[] = {
        {"same page, both texts", 0, 0, true},
        {"across pages, both texts", 0, 1, true},
        {"same page, second shows the default", 0, 0, false},
        {"across pages, second shows the default", 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box a = place(c.firstPage), b = place(c.secondPage);
        const VTLTextTest::TextAsset first = library.add(QStringLiteral("First text"));
        a->assignAsset(first);
        const VTLTextTest::TextAsset second = library.add(QStringLiteral("Second text"));
        if (c.secondHasOwnText)
            b->assignAsset(second);
        else
            b->assignDefaultAsset();
        settle();
        stream()->removeAllActions();
        // The text a box shows, readable in a failure.
        const auto shown = [](const Box& box) {
            const VTLContentTextAsset* text = VTLContentTextAssetFromObject(box ? box->textAssetObject() : nullptr);
            return text ? text->textContent().trimmed().toStdString() : std::string("(none)");
        };
        const std::string textOfA = shown(a), textOfB = shown(b);
        // Joining always ends with the text of the first box, even when the second has a text of
        // its own. The other string is what the library's default text reads once trimmed.
        const std::string joined = "First text", placeholder = "Default";
        // Boxes are looked up again for each check and not held, so the checks see what stands on
        // the page after an undo or redo.
        const auto boxA = [&] { return live(c.firstPage, a->identifier()); };
        const auto boxB = [&] { return live(c.secondPage, b->identifier()); };
        const auto expectBefore = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(shown(boxA()), textOfA);
            EXPECT_EQ(shown(boxB()), textOfB);
            EXPECT_EQ(chainFrom(boxA()), QStringList{a->identifier()});
            EXPECT_EQ(chainFrom(boxB()), QStringList{b->identifier()});
        };
        const auto expectJoined = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(shown(boxA()), joined);
            EXPECT_EQ(shown(boxB()), joined);
            EXPECT_EQ(chainFrom(boxA()), (QStringList{a->identifier(), b->identifier()}));
        };

        // The same link is made from either end. Both calls must give the same chain and the same
        // text, and each round ends undone, so the second starts from the state the first did.
        for (const bool fromSecond : {true, false}) {
            SCOPED_TRACE(fromSecond ? "second connects to the first" : "first connects to the second");
            if (fromSecond)
                boxB()->connectToPrecedingTextBox(boxA());
            else
                boxA()->connectToSucceedingTextBox(boxB());
            settle();
            expectJoined("connected");
            stream()->undo();
            settle();
            expectBefore("undone");
            stream()->redo();
            settle();
            expectJoined("redone");
            stream()->undo();
            settle();
            expectBefore("undone again");
        }

        // Disconnecting the second box gives it the default; undo brings back the chain's text.
        boxB()->connectToPrecedingTextBox(boxA());
        settle();
        boxB()->disconnectFromConnectedTextBoxes();
        settle();
        EXPECT_EQ(shown(boxB()), placeholder);
        EXPECT_EQ(shown(boxA()), joined);
        stream()->undo();
        settle();
        expectJoined("disconnect undone");
        stream()->redo();
        settle();
        EXPECT_EQ(shown(boxB()), placeholder);
        // Two steps are still in place here, the connect and the disconnect that was just redone.
        // The first undo takes back the disconnect, the second the connect.
        stream()->undo();
        stream()->undo();
        settle();
        expectBefore("all undone");
    }
}

// Random connects, disconnects and new texts over boxes on two pages, undone and redone at random:
// after every undo or redo each box shows the text and stands in the chain it did at that step.
TEST_F(VTLContentTextBoxChainTest, RandomLinkStepsUndoAndRedoToTheirExactStates)
{
    QList<Box> boxes;
    QList<int> pageOf;
    for (int i = 0; i < 5; ++i) {
        // Boxes 0 to 2 go on the first page and 3 and 4 on the second, so random pairs give links
        // within a page as well as across pages.
        pageOf.append(i < 3 ? 0 : 1);
        boxes.append(place(pageOf.last()));
        boxes.last()->assignAsset(library.add(QStringLiteral("Text %1").arg(i)));
    }
    settle();
    stream()->removeAllActions();
    stream()->setLevelsOfUndo(0);  // every step stays undoable, so a step is told by the count
    // Writes one line per box with its number, its text and the chain it stands in. Comparing the
    // whole string catches a change to a box that the step had nothing to do with.
    const auto state = [&] {
        QStringList lines;
        for (int i = 0; i < boxes.size(); ++i) {
            const Box box = live(pageOf[i], boxes[i]->identifier());
            const VTLContentTextAsset* text = VTLContentTextAssetFromObject(box->textAssetObject());
            lines.append(QStringLiteral("%1: %2 [%3]").arg(i).arg(text ? text->textContent().trimmed() : QStringLiteral("(none)"),
                                                           chainFrom(box).join(QLatin1Char(' '))));
        }
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    // states[level] is the state the project should be in now. Lower entries are reached by undo
    // and higher ones by redo, so the last entry is the furthest redo can go.
    std::vector<std::string> states{state()};
    size_t level = 0;
    // VTL_RANDOM_CHAIN_SEED runs another, longer sequence.
    const bool longRun = qEnvironmentVariableIsSet("VTL_RANDOM_CHAIN_SEED");
    quint32 seed = longRun ? quint32(qEnvironmentVariableIntValue("VTL_RANDOM_CHAIN_SEED")) : 20261215u;
    const auto next = [&seed](int n) {
        // The multiplication wraps at 32 bits, which is well defined for unsigned values. The
        // lowest 8 bits are shifted out because in such a generator they repeat after short
        // periods. The result lies between 0 and n - 1, and a given seed gives the same sequence
        // on each run.
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(n));
    };
    int texts = 0;
    for (int step = 0; step < (longRun ? 400 : 120); ++step) {
        SCOPED_TRACE(step);
        // Of ten values, 0 and 1 undo, 2 and 3 redo, 4 to 6 connect, 7 and 8 disconnect, and 9
        // assigns a new text. A choice that can't be carried out falls through to the next: at
        // level 0 an undo becomes a redo if there is one, otherwise a connect, and a connect of a
        // box to itself becomes a disconnect.
        const int choice = next(10);
        if (choice < 2 && level > 0) {
            stream()->undo();
            settle();
            --level;
            ASSERT_EQ(state(), states[level]) << "undo";
            continue;
        }
        if (choice < 4 && level + 1 < states.size()) {
            stream()->redo();
            settle();
            ++level;
            ASSERT_EQ(state(), states[level]) << "redo";
            continue;
        }
        const int i = next(boxes.size()), j = next(boxes.size());
        const Box box = live(pageOf[i], boxes[i]->identifier());
        const int undoBefore = stream()->undoCount();
        if (choice < 7 && i != j)
            box->connectToPrecedingTextBox(live(pageOf[j], boxes[j]->identifier()));
        else if (choice < 9)
            box->disconnectFromConnectedTextBoxes();
        else
            box->assignAsset(library.add(QStringLiteral("New text %1").arg(++texts)));
        settle();
        // An unchanged count means that no step was recorded, as when a connect would close a
        // ring. The recorded states then stay as they are, including those still open to redo.
        if (stream()->undoCount() == undoBefore) {
            ASSERT_EQ(state(), states[level]) << "a refused change changes nothing";
            continue;
        }
        // A new step ends the redo branch, so the states above the current level are dropped
        // first. With five states and level 2, entries 0 to 2 stay, the new state becomes entry 3
        // and level moves to 3.
        states.resize(level + 1);
        states.push_back(state());
        ++level;
    }
}
