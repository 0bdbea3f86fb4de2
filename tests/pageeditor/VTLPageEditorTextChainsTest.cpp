// Text box chains made by hand: a box marked on one page and connected from another page of the same
// project, the mark used once, and disconnecting a box whose chain continues on the next page.
#include "VTLPageEditorTestSupport.h"

#include "foundation/VTLPasteboardTypes.h"
#include "platform/VTLPasteboard.h"
#include "platform/VTLUndoManager.h"
#include "text/VTLContentTextBox.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace VTLPageEditorTest;

namespace {

// Undo registration is off while the box gets its frame and joins the page, so the setup leaves no
// undoable step of its own. The switch is global: the two calls must stay paired, with no way out
// between them, or later edits would go unrecorded.
VTLContentTextBox::Ptr addTextBox(const VTLPage::ManagerPtr& manager, const QRectF& frame)
{
    auto box = VTLModelObject::create<VTLContentTextBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    box->setValue(kVTLInspectorMetricsFrameKey, frame);
    manager->appendChild(box);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return box;
}

// The page after the shown one in its article, with its elements held for the test.
struct NextPage
{
    std::shared_ptr<VTLPage> page;
    VTLPage::ManagerPtr manager;
    // Takes child 1 of the article, which is the following page only while the editor shows child
    // 0. With no article, or fewer than two children, both pointers stay null, so a test must
    // assert on the manager before it uses it.
    explicit NextPage(Editor& editor)
    {
        const auto article = editor.page->parentObject();
        if (!article || article->children().size() < 2)
            return;
        page = std::dynamic_pointer_cast<VTLPage>(article->children().at(1));
        // Acquiring the elements manager is balanced by the unref in the destructor, so the next
        // page's elements stay held for as long as this object is in scope.
        if (page)
            manager = page->acquireContentElementsManager();
    }
    ~NextPage()
    {
        // The manager is set only after the page was found, so testing it alone also guards the
        // page pointer. An object whose constructor gave up early has nothing to release.
        if (manager)
            page->unrefContentElementsManager();
    }
};

void selectOnly(Editor& editor, const VTLModelObjectPtr& model)
{
    // Clearing the selection comes first, so the model ends up as the sole selected element
    // whatever was selected before.
    editor.controller->deselectAllDomElements();
    editor.controller->highlightDomElementWithIdentifier(model->identifier(), editor.controller->currentSelectionState());
}

// A box without a link has a null path. Turning that into an empty string makes a comparison with
// a real identifier fail as an ordinary expectation instead of dereferencing null.
QString identifierOf(const VTLModelObjectPathPtr& path)
{
    return path ? path->modelIdentifier() : QString();
}

} // namespace

TEST_F(PageEditorFixture, ABoxMarkedOnOnePageIsConnectedFromAnotherPageOnce)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto marked = addTextBox(editor.manager, QRectF(100, 100, 100, 100));
    const auto other = addTextBox(editor.manager, QRectF(300, 100, 100, 100));
    NextPage next(editor);
    ASSERT_TRUE(next.manager);
    const auto following = addTextBox(next.manager, QRectF(100, 100, 100, 100));
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;

    selectOnly(editor, marked);
    controller.markTextboxForConnection();
    selectOnly(editor, other);
    controller.markTextboxForConnection();  // a second mark replaces the first
    selectOnly(editor, marked);
    controller.markTextboxForConnection();

    // The host now shows the other page, while the mark was made on the first one. The box can be
    // selected only once the load has given it a frame, hence the wait of up to 15 seconds before
    // selectOnly.
    editor.host->loadHTMLContentFromProvider(next.page.get());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return controller.hasSelectableFrameForIdentifier(following->identifier()); }, 15000));
    selectOnly(editor, following);
    ASSERT_TRUE(controller.isMenuCommandEnabled(QStringLiteral("connectTextboxToPreviouslyMarkedBox:")));
    controller.connectTextboxToPreviouslyMarkedBox();
    EXPECT_EQ(identifierOf(following->predecessorPath()), marked->identifier());
    EXPECT_EQ(identifierOf(marked->successorPath()), following->identifier());
    // This box held the second of the three marks. A successor here would mean that an older mark
    // had survived the one that replaced it.
    EXPECT_FALSE(other->successorPath());
    // The mark is used up.
    EXPECT_FALSE(controller.isMenuCommandEnabled(QStringLiteral("connectTextboxToPreviouslyMarkedBox:")));
    // The following box is still the selection and now has a predecessor, which is enough for
    // disconnecting to be offered.
    EXPECT_TRUE(controller.isMenuCommandEnabled(QStringLiteral("disconnectTextboxFromConnectedBoxes:")));
}

TEST_F(PageEditorFixture, AMarkThatIsNoPathConnectsNothingAndStays)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addTextBox(editor.manager, QRectF(100, 100, 100, 100));
    ASSERT_TRUE(editor.show());
    selectOnly(editor, box);
    const VTLPasteboardPtr pasteboard = editor.project->pasteBoard();
    // Four shapes of unusable mark: a path with no entries, a path of numbers instead of
    // identifier strings, an array where an object belongs, and a bare string.
    for (const QJsonValue& damaged : {QJsonValue(QJsonObject{{"identifierPath", QJsonArray{}}}),
                                      QJsonValue(QJsonObject{{"identifierPath", QJsonArray{1, 2}}}),
                                      QJsonValue(QJsonArray{}), QJsonValue(QStringLiteral("text"))}) {
        // The type is declared afresh in each round, so the check below that it is still there
        // speaks about this round's value and not an earlier one.
        pasteboard->declareTypes({kVTLPasteboardTextBoxConnectingPBoardType});
        pasteboard->setPropertyList(damaged, kVTLPasteboardTextBoxConnectingPBoardType);
        editor.controller->connectTextboxToPreviouslyMarkedBox();
        EXPECT_FALSE(box->predecessorPath());
        // A successful connection uses the mark up; a failed one must leave the pasteboard as it
        // found it.
        EXPECT_TRUE(pasteboard->hasType(kVTLPasteboardTextBoxConnectingPBoardType));
    }
    // The last damaged value would otherwise stay on the project's pasteboard when the test ends.
    pasteboard->clearContents();
}

TEST_F(PageEditorFixture, DisconnectingTheLastBoxHandsItsNextPageLinkToTheRestOfTheChain)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto a = addTextBox(editor.manager, QRectF(10, 10, 100, 100));
    const auto b = addTextBox(editor.manager, QRectF(200, 10, 100, 100));
    const auto c = addTextBox(editor.manager, QRectF(400, 10, 100, 100));
    NextPage next(editor);
    ASSERT_TRUE(next.manager);
    const auto d = addTextBox(next.manager, QRectF(10, 10, 100, 100));
    b->connectToPrecedingTextBox(a);
    c->connectToPrecedingTextBox(b);
    // The link across the page break is made by two flags, one on each side: c threads forward and
    // d threads backward. The assertion below confirms that they resolve to c -> d before anything
    // is taken apart.
    c->setValue(kVTLInspectorTextThreadingToNextPageKey, true);
    d->setValue(kVTLInspectorTextThreadingToPreviousPageKey, true);
    ASSERT_EQ(identifierOf(c->successorPath()), d->identifier());
    ASSERT_TRUE(editor.show());

    selectOnly(editor, c);
    VTLUndoManager* undo = editor.project->undoManager();
    // Ending the iteration first lets pending changes reach the undo manager, and only then is it
    // emptied. The undo loop further down relies on this: it runs until nothing is left and must
    // stop at the full chain, not before it was built.
    endEventLoopIteration();
    undo->removeAllActions();
    editor.controller->disconnectTextboxFromConnectedBoxes();
    EXPECT_FALSE(c->predecessorPath());
    EXPECT_FALSE(c->successorPath());
    EXPECT_FALSE(c->value(kVTLInspectorTextThreadingToNextPageKey).toBool());
    EXPECT_FALSE(c->value(kVTLInspectorTextThreadingToPreviousPageKey).toBool());
    // The flag is true for a as well, although a's own successor is b on the same page: it holds
    // for boxes further up the chain, not just for the one that touches the page break.
    EXPECT_TRUE(b->value(kVTLInspectorTextThreadingToNextPageKey).toBool());
    EXPECT_TRUE(a->value(kVTLInspectorTextThreadingToNextPageKey).toBool());
    // A -> B stays, and B continues on the next page where C did.
    EXPECT_EQ(identifierOf(a->successorPath()), b->identifier());
    EXPECT_EQ(identifierOf(b->predecessorPath()), a->identifier());
    EXPECT_EQ(identifierOf(b->successorPath()), d->identifier());
    EXPECT_EQ(identifierOf(d->predecessorPath()), b->identifier());
    EXPECT_FALSE(editor.controller->isMenuCommandEnabled(QStringLiteral("disconnectTextboxFromConnectedBoxes:")));
    // Undo brings the chain A -> B -> C -> D back.
    endEventLoopIteration();
    // The test does not depend on how many undo steps the disconnection took; it undoes until the
    // stack is empty.
    while (undo->canUndo())
        undo->undo();
    EXPECT_EQ(identifierOf(b->successorPath()), c->identifier());
    EXPECT_EQ(identifierOf(c->successorPath()), d->identifier());
    EXPECT_EQ(identifierOf(d->predecessorPath()), c->identifier());
}
