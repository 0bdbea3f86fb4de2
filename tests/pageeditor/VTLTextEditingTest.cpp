// In-place text editing of a chain of three text boxes on a page shown in a project window: a
// short click on a selected box starts editing with the caret at the click, keys typed into the
// window reach the operation (the web view's editing delegate) before the DOM changes, every edit
// goes back into the chain's text asset, and Escape or a deselection leaves one document step.
#include "VTLTextEditingFixture.h"

#include "content/VTLContentTestSupport.h"
#include "editor/VTLEditingSelectionHighlightLayer.h"
#include "operations/VTLContentOperationStore.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "operations/VTLContentOperationTextEditingPaste.h"
#include "pageeditor/VTLEditingSelectionBoxTransformLayer.h"
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"
#include "platform/VTLDispatchTimerSource.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFlowMemo.h"
#include "text/VTLContentTextFormatKeys.h"
#include "web/VTLDOMText.h"
#include "web/VTLHTMLPasteCleaning.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QMimeData>
#include <QRandomGenerator>

using namespace VTLPageEditorTest;

namespace {

// Records what the view asks, with the container's text at the time of asking; refuses when told.
class RecordingDelegate : public VTLWebEditingDelegate
{
public:
    struct Call
    {
        QString what;
        QString textWhenAsked;
    };
    std::function<QString()> containerText;
    bool refuse = false;
    QList<Call> calls;

    bool record(const QString& what)
    {
        calls.append({what, containerText ? containerText() : QString()});
        return !refuse;
    }
    bool webViewShouldInsertText(VTLEditingWebView*, const QString& text, const VTLDOMRange&, VTLWebViewInsertAction) override
    {
        return record(QStringLiteral("insertText:") + text);
    }
    bool webViewShouldInsertNode(VTLEditingWebView*, const VTLDOMNode&, const VTLDOMRange&, VTLWebViewInsertAction action) override
    {
        return record(QStringLiteral("insertNode:%1").arg(int(action)));
    }
    bool webViewShouldDeleteDOMRange(VTLEditingWebView*, const VTLDOMRange&) override { return record(QStringLiteral("delete")); }
    bool webViewDoCommandBySelector(VTLEditingWebView*, const QString& selector) override
    {
        // Only the commands that change text are this test's; moving the caret is the engine's.
        if (selector != QLatin1String("insertNewline:"))
            return false;
        record(selector);
        return refuse;  // handled: the engine does nothing
    }
    void webViewDidChangeSelection(VTLEditingWebView*) override { calls.append({QStringLiteral("selectionChanged"), {}}); }
    void webViewDidChange(VTLEditingWebView*) override { calls.append({QStringLiteral("didChange"), {}}); }
    QStringList names() const
    {
        QStringList out;
        for (const Call& call : calls)
            out << call.what;
        return out;
    }
    // The first question asked (a selection change left over from placing the caret may come first).
    int firstQuestion() const
    {
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].what != QLatin1String("selectionChanged") && calls[i].what != QLatin1String("didChange"))
                return i;
        return -1;
    }
};

} // namespace

TEST_F(TextEditingFixture, AShortClickOnASelectedBoxEditsWithTheCaretAtTheClickAndEscapeLeavesOneStep)
{
    Editor& editor = showChain(textEditingParagraph(30, QStringLiteral("word")) + textEditingParagraph(30, QStringLiteral("more")));
    const TextBox first = boxes.first();
    ASSERT_TRUE(first->containsText());
    const int stepsBefore = documentSteps(editor);

    // A press held past the double-click interval is no click into the text.
    editor.click(centre(first));
    editor.press(QPointF(110, 92));
    QTest::mouseRelease(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(110, 92),
                        QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(running(editor, first));
    editor.click(QPointF(700, 700));

    // On the first line, just right of the second word's start: the caret lands there, not at the end.
    const auto operation = startEditing(editor, first, QPointF(100 + 52, 80 + 12));
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->state(), VTLContentOperation::Begun);
    EXPECT_TRUE(first->value(kVTLInspectorTextBoxTextSelectedKey).toBool());
    EXPECT_TRUE(first->isBeingEdited());
    EXPECT_TRUE(hostOf(editor, first)->visualizationLayerOfClass<VTLEditingSelectionHighlightLayer>());
    const qint64 clicked = caretIndex(editor);
    EXPECT_GT(clicked, 4);
    EXPECT_LT(clicked, 12);

    type(editor, QStringLiteral("X"));
    EXPECT_EQ(asset->textContent().at(int(clicked)), QLatin1Char('X'));
    EXPECT_EQ(documentSteps(editor), stepsBefore);  // nothing reaches the document while editing

    // The stream the interface holds now belongs elsewhere (another project's window): the step
    // still goes to this project's stream.
    const auto elsewhere = VTLChangeStream::create();
    elsewhere->setShouldRegisterUndo(true);
    VTLChangeStream::lockCurrentChangeStream(elsewhere);
    key(editor, Qt::Key_Escape);
    VTLChangeStream::unlockCurrentChangeStream();
    EXPECT_EQ(elsewhere->undoCount(), 0);
    EXPECT_EQ(operation->state(), VTLContentOperation::FinishedWithSuccess);
    EXPECT_FALSE(first->isBeingEdited());
    EXPECT_FALSE(first->value(kVTLInspectorTextBoxTextSelectedKey).toBool());
    EXPECT_EQ(documentSteps(editor), stepsBefore + 1);
    // The resize handles are back, and the same host can edit again; a run without changes
    // leaves no step.
    EXPECT_EQ(hostOf(editor, first)->activeLayer()->className(), VTLEditingSelectionBoxTransformLayer::staticClassName());
    editor.click(centre(first));
    const auto again = running(editor, first);
    ASSERT_TRUE(again);
    editor.click(QPointF(700, 700));
    EXPECT_EQ(again->state(), VTLContentOperation::FinishedWithSuccess);
    EXPECT_EQ(documentSteps(editor), stepsBefore + 1);
}

TEST_F(TextEditingFixture, EditsReachTheDelegateBeforeTheDOMAndARefusalLeavesItUntouched)
{
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first, QPointF(100 + 52, 80 + 12));
    ASSERT_TRUE(operation);
    VTLEditingWebView* view = editor.controller->webView();

    struct Case
    {
        const char* name;
        std::function<void()> act;
        QString expectedCall;
    };
    const QList<Case> cases = {
        {"typed text", [&] { type(editor, QStringLiteral("q")); }, QStringLiteral("insertText:q")},
        {"Backspace", [&] { key(editor, Qt::Key_Backspace); }, QStringLiteral("delete")},
        {"Delete", [&] { key(editor, Qt::Key_Delete); }, QStringLiteral("delete")},
        {"Return", [&] { key(editor, Qt::Key_Return); }, QStringLiteral("insertNewline:")},
        {"paste", [&] {
             auto* mime = new QMimeData;
             mime->setText(QStringLiteral("pasted"));
             QApplication::clipboard()->setMimeData(mime);
             key(editor, Qt::Key_V, Qt::ControlModifier);
         }, QStringLiteral("insertNode:1")},
    };
    for (const bool refuse : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refuse ? " refused" : " allowed"));
            RecordingDelegate delegate;
            delegate.refuse = refuse;
            delegate.containerText = [&] { return containerText(editor, first); };
            const QString before = containerText(editor, first);
            view->pushEditingDelegate(&delegate);
            c.act();
            view->popEditingDelegate(&delegate);
            const int asked = delegate.firstQuestion();
            ASSERT_GE(asked, 0);
            EXPECT_EQ(delegate.calls[asked].what, c.expectedCall);
            EXPECT_EQ(delegate.calls[asked].textWhenAsked, before);  // asked before the DOM changed
            const QStringList after = delegate.names().mid(asked + 1);
            if (refuse) {
                EXPECT_EQ(containerText(editor, first), before);
                EXPECT_FALSE(after.contains(QStringLiteral("didChange")));
            } else if (c.expectedCall != QLatin1String("insertNewline:")) {
                EXPECT_NE(containerText(editor, first), before);
                // The selection of the edit is told before the change that ends there.
                const int selection = after.indexOf(QStringLiteral("selectionChanged"));
                const int change = after.indexOf(QStringLiteral("didChange"));
                EXPECT_GE(change, 0);
                EXPECT_TRUE(selection >= 0 && selection < change) << after.join(QLatin1Char(' ')).toStdString();
            }
            // Each case starts inside the text (Delete at the end deletes nothing and asks nothing).
            operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(3, 0)));
        }
    }
}

TEST_F(TextEditingFixture, TypingShiftsTheLaterRunsAndGrowsTheBoxRange)
{
    Editor& editor = showChain(textEditingParagraph(3, QStringLiteral("one")) + textEditingParagraph(3, QStringLiteral("two")));
    const TextBox first = boxes.first();
    // A bold run over the second paragraph's first word.
    const qint64 secondParagraph = asset->textContent().indexOf(QStringLiteral("\ntwo"));
    asset->textFormatList()->insertFormat(VTLContentTextFormat::createFast(
        quint64(secondParagraph + 1), quint64(secondParagraph + 4), {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}));
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*first, asset);
    first->fillDOMNodeWithTextContent(editor.domElement(first->containerIdentifier()), {});
    const VTLRange rangeBefore = first->textRange();

    const auto operation = startEditing(editor, first, QPointF(100 + 14, 80 + 12));  // inside "one"
    ASSERT_TRUE(operation);
    const QString textBefore = asset->textContent();
    const qint64 at = caretIndex(editor);
    ASSERT_GT(at, 0);
    type(editor, QStringLiteral("Z"));

    const VTLContentTextAsset* now = first->contentTextAsset();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->textContent(), QString(textBefore).insert(int(at), QLatin1Char('Z')));
    EXPECT_EQ(first->textRange().location, rangeBefore.location);
    EXPECT_EQ(first->textRange().length, rangeBefore.length + 1);
    const auto bold = now->textFormatList()->textFormatsWithMatchingProperties(
        {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}, {}, VTLRange{0, now->textLength()});
    ASSERT_EQ(bold.size(), 1);
    EXPECT_EQ(qint64(bold.first()->startIdx()), secondParagraph + 2);
    EXPECT_EQ(qint64(bold.first()->endIdx()), secondParagraph + 5);
    EXPECT_EQ(caretIndex(editor), at + 1);
    // The selection the operation reports (to the styles panel) follows the keystroke at once.
    EXPECT_EQ(operation->selectedTextRange().location, at + 1 - first->textRange().location);
    EXPECT_EQ(operation->selectedTextRange().length, 0);
    EXPECT_FALSE(operation->selectedParagraphs().isEmpty());
}

TEST_F(TextEditingFixture, ReturnAtTheEndOfAFullBoxContinuesInTheNextBox)
{
    Editor& editor = showChain(textEditingParagraph(40, QStringLiteral("word")));
    const TextBox first = boxes.at(0);
    const TextBox second = boxes.at(1);
    ASSERT_TRUE(second->containsText());
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const qint64 end = first->textRange().location + first->textRange().length;
    const QString textBefore = asset->textContent();

    key(editor, Qt::Key_Return);

    const VTLContentTextAsset* now = first->contentTextAsset();
    EXPECT_EQ(now->textContent().size(), textBefore.size() + 1);
    EXPECT_EQ(now->textContent().at(int(end)), QLatin1Char('\n'));
    EXPECT_EQ(operation->state(), VTLContentOperation::FinishedWithSuccess);
    const auto next = running(editor, second);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->state(), VTLContentOperation::Begun);
    // The caret stands at the start of the new paragraph, after its line feed.
    EXPECT_EQ(caretIndex(editor), end + 1);
}

TEST_F(TextEditingFixture, TypingPastTheEndOfTheLastFullBoxIsRefusedAndChangesNothing)
{
    Editor& editor = showChain(textEditingParagraph(60, QStringLiteral("word")));
    const TextBox last = boxes.at(2);
    ASSERT_TRUE(last->containsText());
    const auto operation = startEditing(editor, last);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    // Typing at the end is accepted while the caret line stays visible in the frame.
    QString textBefore;
    QString domBefore;
    for (int i = 0; i < 300 && operation->refusedEditCount() == 0; ++i) {
        textBefore = asset->textContent();
        domBefore = containerText(editor, last);
        type(editor, QStringLiteral("y"));
    }
    ASSERT_EQ(operation->refusedEditCount(), 1);
    EXPECT_GT(asset->textContent().count(QLatin1Char('y')), 0);
    EXPECT_EQ(last->contentTextAsset()->textContent(), textBefore);
    EXPECT_EQ(containerText(editor, last), domBefore);
    EXPECT_EQ(operation->state(), VTLContentOperation::Begun);
}

TEST_F(TextEditingFixture, TypedWebAddressesBecomeLinksButOtherSchemesStayText)
{
    Editor& editor = showChain(textEditingParagraph(2, QStringLiteral("go")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    type(editor, QStringLiteral(" javascript:alert(1) www.example.com "));

    const VTLContentTextAsset* now = first->contentTextAsset();
    const QString text = now->textContent();
    const auto links = now->textFormatList()->textFormatsWithMatchingProperties({}, {kVTLContentTextFormatLinkURLAuto},
                                                                                VTLRange{0, now->textLength()});
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first()->formatAttributes().value(kVTLContentTextFormatLinkURLAuto).toString(), QStringLiteral("http://www.example.com"));
    EXPECT_EQ(text.mid(int(links.first()->startIdx()), int(links.first()->endIdx() - links.first()->startIdx())),
              QStringLiteral("www.example.com"));
    EXPECT_EQ(editor.domElement(first->containerIdentifier()).querySelectorAll(QStringLiteral("a[href^='javascript']")).size(), 0);
}

TEST_F(TextEditingFixture, DeselectingTheEditedBoxFinishesWithOneStepAndRestoresTheHandles)
{
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const int stepsBefore = documentSteps(editor);
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    const auto host = hostOf(editor, first);
    type(editor, QStringLiteral("ab"));
    key(editor, Qt::Key_Backspace);

    editor.click(QPointF(700, 700));
    EXPECT_EQ(operation->state(), VTLContentOperation::FinishedWithSuccess);
    EXPECT_FALSE(editor.controller->selectionHostingLayerForIdentifier(first->identifier()));
    EXPECT_FALSE(host->isTextEditing());
    EXPECT_EQ(host->activeLayer()->className(), VTLEditingSelectionBoxTransformLayer::staticClassName());
    EXPECT_FALSE(first->value(kVTLInspectorTextBoxTextSelectedKey).toBool());
    EXPECT_EQ(documentSteps(editor), stepsBefore + 1);
    EXPECT_TRUE(asset->textContent().contains(QLatin1Char('a')));
    // Editing is off in the page: nothing is editable and the operation is no delegate any more.
    EXPECT_FALSE(dynamic_cast<VTLContentOperationTextEditing*>(editor.controller->webView()->editingDelegate()));
    EXPECT_FALSE(VTLDOMContentEditableForDomNode(editor.domElement(first->containerIdentifier())));
}

TEST_F(TextEditingFixture, PastesAndDropsInsertOnlyCleanedTextNeverALinkOfTheClipboard)
{
    Editor& editor = showChain(textEditingParagraph(4, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const VTLDOMElement container = editor.domElement(first->containerIdentifier());

    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<a href=\"data:text/html,<script>x()</script>\">Click</a><img src=x onerror=y()>"));
    mime->setText(QStringLiteral("Click"));
    QApplication::clipboard()->setMimeData(mime);
    key(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return asset->textContent().contains(QStringLiteral("Click")); }));
    EXPECT_TRUE(container.querySelectorAll(QStringLiteral("a, img")).isEmpty());

    // A dropped URL goes in as its text, never as a link.
    VTLEditingWebView* view = editor.controller->webView();
    const QPoint at = view->mapFrom(&editor.window, centre(first).toPoint());
    QMimeData urls;
    urls.setUrls({QUrl(QStringLiteral("data:text/html,<b>x</b>"))});
    QDragEnterEvent enter(at, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent drop(at, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(asset->textContent().contains(QStringLiteral("data:text/html")));
    EXPECT_TRUE(container.querySelectorAll(QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(asset->textFormatList()
                    ->textFormatsWithMatchingProperties({}, {kVTLContentTextFormatLinkURLAuto}, VTLRange{0, asset->textLength()})
                    .isEmpty());
}

TEST_F(TextEditingFixture, AClickOnAnEmptyOverflowBoxEditsTheLastBoxThatShowsText)
{
    Editor& editor = showChain(textEditingParagraph(3, QStringLiteral("short")));
    ASSERT_TRUE(boxes.at(0)->containsText());
    ASSERT_FALSE(boxes.at(2)->containsText());
    editor.click(centre(boxes.at(2)));
    editor.click(centre(boxes.at(2)));
    EXPECT_FALSE(running(editor, boxes.at(2)));
    const auto operation = running(editor, boxes.at(0));
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->state(), VTLContentOperation::Begun);
    EXPECT_EQ(editor.selected(), QSet<QString>{boxes.at(0)->identifier()});
}

TEST_F(TextEditingFixture, FinishingWhileTypingIsCoalescedKeepsEveryCharacterInOneStep)
{
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const int stepsBefore = documentSteps(editor);
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const QString before = asset->textContent();
    type(editor, QStringLiteral("abc"));
    // Grouped: the model follows every key (the chain flows with it), the undo step stays open.
    EXPECT_TRUE(operation->hasPendingTypingStep());
    EXPECT_EQ(asset->textContent(), before + QStringLiteral("abc"));

    key(editor, Qt::Key_Escape);
    EXPECT_EQ(first->contentTextAsset()->textContent(), before + QStringLiteral("abc"));
    EXPECT_EQ(documentSteps(editor), stepsBefore + 1);
}

// Selecting text from code while typing is grouped puts the caret back from the model: what was
// typed goes into the model first instead of being refilled away.
TEST_F(TextEditingFixture, SelectingFromCodeWhileTypingIsCoalescedKeepsWhatWasTyped)
{
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const QString before = asset->textContent();
    type(editor, QStringLiteral("abc"));
    ASSERT_TRUE(operation->hasPendingTypingStep());
    operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(1, 3)));
    EXPECT_EQ(first->contentTextAsset()->textContent(), before + QStringLiteral("abc"));
    key(editor, Qt::Key_Escape);
    EXPECT_EQ(first->contentTextAsset()->textContent(), before + QStringLiteral("abc"));
}

TEST_F(TextEditingFixture, ARightClickWhileEditingOffersCopyAndPasteThatTakeTheEditingRoad)
{
    Editor& editor = showChain(textEditingParagraph(4, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();

    QContextMenuEvent event(QContextMenuEvent::Mouse, centre(first).toPoint(), editor.window.mapToGlobal(centre(first).toPoint()));
    const VTLContextMenuAnswer answer = editor.controller->contextMenuForEvent(&event);
    ASSERT_EQ(answer.kind, VTLContextMenuAnswer::ControllerMenu);
    ASSERT_TRUE(answer.menu);
    const QList<QAction*> items = answer.menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Copy"));

    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("fromMenu"));
    QApplication::clipboard()->setMimeData(mime);
    items[1]->trigger();
    EXPECT_TRUE(asset->textContent().contains(QStringLiteral("fromMenu")));
    delete answer.menu;
}

TEST_F(TextEditingFixture, ArrowsCrossBoxBordersAndBackspaceAtABoxStartRemovesExactlyOneLineFeed)
{
    Editor& editor = showChain(textEditingParagraph(40, QStringLiteral("word")));
    const TextBox first = boxes.at(0);
    const TextBox second = boxes.at(1);
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const qint64 end = first->textRange().location + first->textRange().length;
    const QString textBefore = asset->textContent();
    key(editor, Qt::Key_Return);  // a new paragraph that starts the second box
    ASSERT_TRUE(running(editor, second));
    ASSERT_EQ(second->textRange().location, end);

    // Inside the box: the engine moves to the box's start, which reads before or after the line
    // feed of the paragraph the box begins with (one place on the page: the box shows no empty
    // line before the paragraph).
    key(editor, Qt::Key_Left);
    ASSERT_TRUE(running(editor, second));
    EXPECT_TRUE(caretIndex(editor) == end || caretIndex(editor) == end + 1) << caretIndex(editor) << " for " << end;
    EXPECT_FALSE(editor.domElement(second->containerIdentifier()).innerHTML().contains(QStringLiteral("<br>")));

    key(editor, Qt::Key_Backspace);
    const VTLContentTextAsset* now = second->contentTextAsset();
    EXPECT_EQ(now->textContent(), textBefore);
    int paragraphs = 0;
    for (const auto& run : now->textFormatList()->formats())
        paragraphs += run->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped) ? 1 : 0;
    EXPECT_EQ(paragraphs, 1);

    // At the start of a box Left goes on into the previous box, to its end.
    const auto inSecond = running(editor, second);
    ASSERT_TRUE(inSecond);
    if (caretIndex(editor) == second->textRange().location) {
        key(editor, Qt::Key_Left);
        EXPECT_EQ(inSecond->state(), VTLContentOperation::FinishedWithSuccess);
        ASSERT_TRUE(running(editor, first));
        // At the box's end; the space the line broke at may stand after the caret.
        const qint64 firstEnd = first->textRange().location + first->textRange().length;
        EXPECT_GE(caretIndex(editor), firstEnd - 1);
        EXPECT_LE(caretIndex(editor), firstEnd);
    }
}

// Control with Home or End moves the caret to the edited box's start or end (also in the chain's
// first box), with Shift selecting up to there; the box stays the one edited.
TEST_F(TextEditingFixture, ControlHomeAndEndGoToTheEditedBoxsStartAndEnd)
{
    Editor& editor = showChain(textEditingParagraph(60, QStringLiteral("word")));
    for (const TextBox& box : {boxes.at(0), boxes.at(1)}) {
        SCOPED_TRACE(box == boxes.at(0) ? "first box" : "second box");
        const auto operation = startEditing(editor, box, centre(box) + QPointF(0, 12));
        ASSERT_TRUE(operation);
        const VTLRange range = box->textRange();
        // A box that begins a paragraph shows its text from after the paragraph's line feed.
        const qint64 start = range.location + (asset->textContent().at(int(range.location)) == QLatin1Char('\n') ? 1 : 0);
        ASSERT_GT(caretIndex(editor), start);
        key(editor, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(caretIndex(editor), start);
        key(editor, Qt::Key_End, Qt::ControlModifier);
        // The space the last line broke at may stand after the caret.
        EXPECT_GE(caretIndex(editor), range.location + range.length - 1);
        EXPECT_LE(caretIndex(editor), range.location + range.length);
        key(editor, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        const QVariant selected = operation->currentDOMTextRange();
        ASSERT_TRUE(selected.isValid());
        EXPECT_EQ(qint64(selected.value<VTLDOMTextRange>().location()), start);
        EXPECT_GT(selected.value<VTLDOMTextRange>().length(), 0);
        EXPECT_EQ(operation->state(), VTLContentOperation::Begun);
        key(editor, Qt::Key_Escape);
    }
}

TEST_F(TextEditingFixture, SpacesTypedIntoABoxStayVisible)
{
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first, QPointF(100 + 52, 80 + 12));
    ASSERT_TRUE(operation);
    const qint64 at = caretIndex(editor);
    type(editor, QStringLiteral("   "));
    const QString text = first->contentTextAsset()->textContent();
    EXPECT_EQ(text.size(), textEditingParagraph(6, QStringLiteral("word")).size() + 3);
    EXPECT_TRUE(text.contains(QChar(0x00A0))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("  "))) << text.toStdString();  // no two ordinary spaces collapse
    EXPECT_EQ(caretIndex(editor), at + 3);
}

TEST_F(TextEditingFixture, TypingIsGroupedIntoUndoStepsByTheTypingPause)
{
    VTLUserDefaults::standardUserDefaults().setBool(false, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    VTLDispatchManualClock clock;
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first, QPointF(100 + 52, 80 + 12));
    ASSERT_TRUE(operation);
    const std::shared_ptr<VTLChangeStream> stream = operation->changeStream();
    ASSERT_TRUE(stream);
    const qint64 start = caretIndex(editor);
    ASSERT_GE(start, 0);
    const auto modelText = [&] { return first->contentTextAsset()->textContent(); };
    const auto undoKey = [&] { key(editor, Qt::Key_Z, Qt::ControlModifier); };  // Ctrl+Z as the user presses it

    // "abc" typed quickly: one step once the pause passes; the model waits for it.
    type(editor, QStringLiteral("abc"));
    EXPECT_TRUE(operation->hasPendingTypingStep());
    EXPECT_TRUE(stream->canUndo());  // Undo is offered while the step is pending
    clock.advance(0.5);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return stream->undoCount() > 0; }, 100));
    clock.advance(0.3);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return stream->undoCount() == 1; }));
    EXPECT_EQ(modelText().mid(int(start), 3), "abc");

    // A pause over 0.75 s between two bursts: two steps.
    type(editor, QStringLiteral("d"));
    clock.advance(0.8);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return stream->undoCount() == 2; }));
    type(editor, QStringLiteral("e"));
    clock.advance(0.8);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return stream->undoCount() == 3; }));

    // Undo 0.2 s after typing, while the step is still pending, closes that step and undoes it
    // (what the undone step restores is the change-text operation's, shown with the asset library).
    type(editor, QStringLiteral("x"));
    clock.advance(0.2);
    undoKey();
    EXPECT_EQ(stream->undoCount(), 3);
    EXPECT_EQ(stream->redoCount(), 1);
    EXPECT_FALSE(operation->hasPendingTypingStep());

    // A key before the pause is over moves the step's end: 0.5 s after that key it still waits.
    type(editor, QStringLiteral("g"));
    clock.advance(0.5);
    type(editor, QStringLiteral("h"));
    clock.advance(0.5);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return stream->undoCount() > 3; }, 100));
    clock.advance(0.3);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return stream->undoCount() == 4; }));

    // With the debug preference the model follows every keystroke; undo still groups them.
    VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    const int before = stream->undoCount();
    const qint64 length = modelText().size();
    type(editor, QStringLiteral("q"));
    EXPECT_EQ(modelText().size(), length + 1);
    type(editor, QStringLiteral("r"));
    EXPECT_EQ(modelText().size(), length + 2);
    clock.advance(0.8);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return stream->undoCount() == before + 1; }));
}

TEST_F(TextEditingFixture, APastedArticleGoesInAsParagraphsAndAPasteTooLargeIsRefusedWithAnAlert)
{
    Editor& editor = showChain(textEditingParagraph(4, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();

    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p onclick='x()'>\n one <b>bold</b>\n</p><div>two  words</div>"));
    QApplication::clipboard()->setMimeData(mime);
    key(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return asset->textContent().contains(QStringLiteral("two words")); }));
    EXPECT_TRUE(asset->textContent().contains(QStringLiteral("one bold\ntwo words"))) << asset->textContent().toStdString();

    // Beyond the maximum: an alert names the size, the editor runs on, the model stays as it was.
    const QString before = asset->textContent();
    QString huge;
    while (huge.size() < 5 * kVTLTextEditingPasteMaximumCharacters)  // about 2.4 times the maximum in text
        huge += QStringLiteral("<p>hello <b>world</b></p>");
    mime = new QMimeData;
    mime->setHtml(huge);
    QApplication::clipboard()->setMimeData(mime);
    key(editor, Qt::Key_V, Qt::ControlModifier);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == kVTLTextEditingPasteTooLargeAlertName && widget->isVisible())
                alert = qobject_cast<QMessageBox*>(widget);
        return alert != nullptr;
    }, 60000));  // cleaning the huge paste takes seconds on a loaded machine
    const VTLHTMLPasteParagraphs cleaned = VTLHTMLPasteCleanedParagraphs(huge);
    EXPECT_EQ(alert->text(), VTLTextEditingPasteTooLargeMessage(cleaned.textLength, cleaned.lines));
    alert->close();
    EXPECT_EQ(asset->textContent(), before);
    EXPECT_EQ(operation->state(), VTLContentOperation::Begun);
}

// A long feature article (150,000 characters in 1,500 paragraphs, with bold words and links) goes
// in whole: the model holds exactly its text at the caret, one paragraph for each pasted paragraph
// but the first (which continues the one at the caret), and the chain flows again from its start.
TEST_F(TextEditingFixture, ALongArticleIsPastedWholeIntoTheModelAndTheChainFlowsAgain)
{
    Editor& editor = showChain(textEditingParagraph(4, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const qint64 at = caretIndex(editor);
    ASSERT_GT(at, 0);

    QString html;
    for (int p = 0; p < 1500; ++p) {
        QString paragraph = QStringLiteral("<p>%1 <b>bold</b> <a href=\"https://example.com/%1\">link</a>").arg(p, 4, 10, QLatin1Char('0'));
        while (paragraph.size() < 155)
            paragraph += QStringLiteral(" article");
        html += paragraph + QStringLiteral("</p>\n");
    }
    const QString pasted = VTLHTMLPasteText(html);
    ASSERT_GE(pasted.size(), 150000);
    const QString before = asset->textContent();
    const auto paragraphRuns = [&] {
        int count = 0;
        for (const VTLContentTextFormatPtr& run : asset->textFormatList()->formats())
            count += run->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped) ? 1 : 0;
        return count;
    };
    const int paragraphsBefore = paragraphRuns();

    auto* mime = new QMimeData;
    mime->setHtml(html);
    QApplication::clipboard()->setMimeData(mime);
    key(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil(
        [&] { return asset->textLength() == before.size() + pasted.size() && !operation->isPasteUnderWay(); }, 120000));
    EXPECT_TRUE(asset->textContent() == before.left(int(at)) + pasted + before.mid(int(at)));
    EXPECT_EQ(paragraphRuns(), paragraphsBefore + 1499);
    // Every bold word and every link where its paragraph has it (the runs are read in slices of
    // paragraphs: a slice placed wrong shifts them all).
    const QString text = asset->textContent();
    int bold = 0, links = 0;
    for (const VTLContentTextFormatPtr& run : asset->textFormatList()->formats()) {
        const QVariantMap& attributes = run->formatAttributes();
        const QString covered = text.mid(int(run->startIdx()), int(run->endIdx() - run->startIdx()));
        const QString number = text.mid(int(run->startIdx()) - 10, 4);  // "0042 bold link"
        if (attributes.value(kVTLContentTextFormatFontWeight) == kVTLContentTextFormatFontWeightBold) {
            EXPECT_EQ(covered, QStringLiteral("bold")) << run->startIdx();
            ++bold;
        } else if (attributes.contains(kVTLContentTextFormatLinkURL)) {
            EXPECT_EQ(covered, QStringLiteral("link")) << run->startIdx();
            EXPECT_EQ(attributes.value(kVTLContentTextFormatLinkURL).toString(), QStringLiteral("https://example.com/") + number);
            ++links;
        }
    }
    EXPECT_EQ(bold, 1500);
    EXPECT_EQ(links, 1500);
    qint64 next = 0;
    for (const TextBox& box : boxes) {
        ASSERT_TRUE(box->containsText());
        EXPECT_EQ(box->textRange().location, next);
        next += box->textRange().length;
    }
    EXPECT_LT(first->textRange().length, 1000);
}

// A long paste goes into the model at once and flows through the chain over further turns of the
// event loop. Whatever comes while it is under way (a key, undo, redo, a save, the end of editing,
// a second paste) meets it whole: the stored text, runs and box ranges, after the input and after
// an undo, equal those of the same paste finished at once.
TEST_F(TextEditingFixture, InputWhileAPasteFlowsMeetsItWholeAndLeavesWhatThePasteAtOnceLeaves)
{
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    QString html;
    for (int p = 0; p < 8; ++p)
        html += QStringLiteral("<p>pasted %1 <b>bold</b> words to flow on through the linked boxes</p>").arg(p);
    const QString pasted = VTLHTMLPasteText(html);
    // The text, its runs (a paragraph's own identifier stands for itself only) and the boxes' ranges.
    const auto storedForm = [&] {
        QString form = asset->textContent() + QLatin1Char('|');
        for (const VTLContentTextFormatPtr& run : asset->textFormatList()->formats()) {
            QVariantMap attributes = run->formatAttributes();
            if (attributes.contains(kVTLContentTextFormatParagraphWrapped))
                attributes.insert(kVTLContentTextFormatParagraphWrapped, QStringLiteral("#"));
            form += QStringLiteral("%1-%2").arg(run->startIdx()).arg(run->endIdx());
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                form += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value().toString();
            form += QLatin1Char(';');
        }
        for (const TextBox& box : boxes)
            form += QStringLiteral("|%1,%2").arg(box->textRange().location).arg(box->textRange().length);
        return form;
    };
    struct Case
    {
        const char* name;
        std::function<void(Editor&)> input;
        int pastes = 1;  // the pastes the model holds once the input is done
    };
    const auto pasteKey = [this](Editor& editor) { key(editor, Qt::Key_V, Qt::ControlModifier); };
    const QList<Case> cases{
        {"a key", [this](Editor& editor) { type(editor, QStringLiteral("x")); }},
        {"undo", [this](Editor& editor) { key(editor, Qt::Key_Z, Qt::ControlModifier); }, 0},
        {"undo and redo",
         [this](Editor& editor) {
             key(editor, Qt::Key_Z, Qt::ControlModifier);
             key(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"a save", [](Editor& editor) { editor.project->commitPendingEdits(); }},
        {"the end of editing", [this](Editor& editor) { key(editor, Qt::Key_Escape); }},
        {"a second paste", pasteKey, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList forms[2];
        QString before;
        for (const bool atOnce : {true, false}) {
            boxes.clear();
            editors.clear();
            Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
            const auto operation = startEditing(editor, boxes.first());
            ASSERT_TRUE(operation);
            operation->placeInsertionCaretAtEndOfContent();
            before = asset->textContent();
            ASSERT_TRUE(VTLTest::waitUntil([&] { return caretIndex(editor) == before.size(); }));
            const QString shown = containerText(editor, boxes.first());
            auto* mime = new QMimeData;
            mime->setHtml(html);
            QApplication::clipboard()->setMimeData(mime);
            // The input comes while the paste flows.
            VTLContentOperationTextEditing::holdPasteTurnsForTesting(true);
            const auto release = qScopeGuard([] { VTLContentOperationTextEditing::holdPasteTurnsForTesting(false); });
            // The cleaned paste as the view hands it over once its worker is done.
            VTLEditingWebView* view = operation->editingView();
            ASSERT_TRUE(view);
            operation->webViewShouldInsertCleanedParagraphs(view, VTLHTMLPasteCleanedParagraphs(html), view->selectedDOMRange(),
                                                           kVTLWebViewInsertActionPasted);
            ASSERT_TRUE(operation->isPasteUnderWay());
            EXPECT_EQ(asset->textContent(), before + pasted) << "the model takes the paste in one turn";
            EXPECT_EQ(containerText(editor, boxes.first()), shown) << "the page shows no half paste";
            if (atOnce)
                operation->finishPasteUnderWay();
            c.input(editor);
            VTLContentOperationTextEditing::holdPasteTurnsForTesting(false);
            // A second paste is cleaned on a worker and then flows as the first did.
            ASSERT_TRUE(VTLTest::waitUntil([&] {
                return !operation->isPasteUnderWay() && asset->textContent().count(pasted) == c.pastes;
            }));
            for (const TextBox& box : boxes)
                if (const auto editing = running(editor, box))
                    editing->commitPendingTyping();
            forms[atOnce] << storedForm();
            key(editor, Qt::Key_Z, Qt::ControlModifier);
            forms[atOnce] << storedForm();
        }
        EXPECT_EQ(forms[false], forms[true]);
        if (QLatin1String(c.name) == QLatin1String("a key"))
            EXPECT_TRUE(forms[false].first().contains(pasted)
                        && forms[false].first().section(QLatin1Char('|'), 0, 0).count(QLatin1Char('x'))
                               == (before + pasted).count(QLatin1Char('x')) + 1)
                << "the key goes in once, where the paste left the caret: " << forms[false].first().toStdString();
        if (QLatin1String(c.name) == QLatin1String("undo"))
            EXPECT_TRUE(forms[false].first().startsWith(before + QLatin1Char('|'))) << "undo takes the whole paste back";
    }
}

// In the mode users type in, a paste right after typing keeps what was typed before it: the typing
// step goes into the model first, the paste after it, and the box shows the model's text.
TEST_F(TextEditingFixture, APasteWhileTypingIsCoalescedComesAfterWhatWasTyped)
{
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
    const TextBox first = boxes.first();
    const auto operation = startEditing(editor, first);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    const QString before = asset->textContent();
    type(editor, QStringLiteral("abc"));
    ASSERT_TRUE(operation->hasPendingTypingStep());

    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p>one <b>bold</b></p><p>two</p>"));
    QApplication::clipboard()->setMimeData(mime);
    key(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil(
        [&] { return asset->textContent().contains(QStringLiteral("two")) && !operation->isPasteUnderWay(); }));
    EXPECT_EQ(asset->textContent(), before + QStringLiteral("abcone bold\ntwo"));
    EXPECT_EQ(containerText(editor, first), asset->textContent().mid(int(first->textRange().location), int(first->textRange().length)));
}

// A paste is one undo step: Ctrl+Z right after it gives back the text before it (what was typed
// before stays), Ctrl+Shift+Z puts the paste back; whether the model follows every key or typing
// is grouped, and whether the paste goes into the model at a caret or over a selection.
TEST_F(TextEditingFixture, APasteIsOneUndoStepUndoneAndRedoneExactly)
{
    struct Case
    {
        const char* name;
        bool grouped;
        bool overSelection;
    };
    for (const Case& c : {Case{"per key, at a caret", false, false}, Case{"grouped, at a caret", true, false},
                          Case{"per key, over a selection", false, true}, Case{"grouped, over a selection", true, true}}) {
        SCOPED_TRACE(c.name);
        VTLUserDefaults::standardUserDefaults().setBool(!c.grouped, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
        boxes.clear();
        Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")));
        const TextBox first = boxes.first();
        const auto operation = startEditing(editor, first);
        ASSERT_TRUE(operation);
        operation->placeInsertionCaretAtEndOfContent();
        type(editor, QStringLiteral("abc"));
        if (c.overSelection)
            key(editor, Qt::Key_Left, Qt::ShiftModifier);
        operation->commitPendingTyping();
        const QString typed = asset->textContent();
        ASSERT_TRUE(typed.endsWith(QStringLiteral("abc")));
        const auto stream = operation->changeStream();
        ASSERT_TRUE(stream);
        const int steps = stream->undoCount();

        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("pasted\nlines"));
        QApplication::clipboard()->setMimeData(mime);
        key(editor, Qt::Key_V, Qt::ControlModifier);
        const QString pasted = (c.overSelection ? typed.chopped(1) : typed) + QStringLiteral("pasted\nlines");
        ASSERT_TRUE(VTLTest::waitUntil([&] {
            operation->commitPendingTyping();
            return asset->textContent() == pasted;
        })) << asset->textContent().toStdString();
        EXPECT_EQ(stream->undoCount(), steps + 1) << "a paste is one step";

        key(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(asset->textContent(), typed) << "undo took the paste back";
        key(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(asset->textContent(), pasted) << "redo put it back";
        ASSERT_TRUE(running(editor, first) || running(editor, boxes.at(1)));
        key(editor, Qt::Key_Escape);
        editors.clear();
    }
}

// A space typed into the first word of a box lets the word's head move up into the previous box,
// so the box's start moves on while the caret stays in it: the caret stays after the space, and
// what is typed next follows it (not as many characters further on as the start moved).
TEST_F(TextEditingFixture, TheCaretStaysWhereTypedWhenTheBoxStartMovesOn)
{
    // How many words fill the first two boxes.
    showChain(textEditingParagraph(120, QStringLiteral("word")));
    const qint64 thirdStart = boxes.at(2)->textRange().location;
    ASSERT_GT(thirdStart, 0);
    const int fitting = int((thirdStart - 1) / 5);

    // Two words fewer, then long words that take a line each: the second box's last line has room
    // for a short word, but not for a long one.
    boxes.clear();
    QString text = textEditingParagraph(fitting - 2, QStringLiteral("word"));
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral(" Abcdefghijklmnopqrst");
    Editor& editor = showChain(text);
    const TextBox third = boxes.at(2);
    const qint64 start = third->textRange().location;
    ASSERT_EQ(asset->textContent().mid(int(start), 5), QStringLiteral("Abcde"));

    const auto operation = startEditing(editor, third, QPointF(100 + 1, 80 + 300 + 12));
    ASSERT_TRUE(operation);
    key(editor, Qt::Key_Right);
    ASSERT_EQ(caretIndex(editor), start + 1);
    const QString before = asset->textContent();

    type(editor, QStringLiteral(" "));
    ASSERT_EQ(third->textRange().location, start + 2) << "the word's head did not move into the second box";
    EXPECT_EQ(caretIndex(editor), start + 2);
    type(editor, QStringLiteral("zz"));
    QString now = third->contentTextAsset()->textContent();
    now.replace(QChar(0x00A0), QLatin1Char(' '));
    EXPECT_EQ(now.toStdString(), QString(before).insert(int(start + 1), QStringLiteral(" zz")).toStdString());
}

// A word longer than the box's lines ends the first box inside it: typing there reads the text
// without its synthesized hyphen, and the hyphen stands again at the box's end, once.
TEST_F(TextEditingFixture, TypingIntoABoxEndingInsideAWordKeepsOneHyphenOutOfTheText)
{
    QString word;
    for (int i = 0; i < 30; ++i)
        word += QStringLiteral("abcdefghij").at(i % 10);
    Editor& editor = showChain(QLatin1Char('\n') + word.repeated(8));
    const TextBox first = boxes.first();
    const VTLDOMElement container = editor.domElement(first->containerIdentifier());
    const auto hyphens = [&] { return container.querySelectorAll(QStringLiteral("ins[data-synthesized-hyphen]")).size(); };
    ASSERT_EQ(hyphens(), 1);
    const auto operation = startEditing(editor, first, QPointF(100 + 40, 80 + 12));
    ASSERT_TRUE(operation);
    const qint64 at = caretIndex(editor);
    ASSERT_GT(at, 0);
    const QString textBefore = asset->textContent();

    type(editor, QStringLiteral("XY"));

    EXPECT_EQ(asset->textContent(), QString(textBefore).insert(int(at), QStringLiteral("XY")));
    EXPECT_EQ(hyphens(), 1);
    const VTLRange range = first->textRange();
    EXPECT_EQ(containerText(editor, first), asset->textContent().mid(int(range.location), int(range.length)) + QLatin1Char('-'));
    EXPECT_EQ(caretIndex(editor), at + 2);
}

// Letters typed into a full box that its element still shows whole move its break without laying
// the box out again; once a word no longer fits, the box is measured. After every keystroke the
// boxes end where a layout from nothing ends them.
TEST_F(TextEditingFixture, KeystrokesTheBoxStillShowsWholeMoveItsBreakAndEndWhereALayoutFromNothingDoes)
{
    Editor& editor = showChain(textEditingParagraph(60, QStringLiteral("word")));
    const TextBox first = boxes.first();
    ASSERT_GT(boxes.at(1)->textRange().location, 0);
    // On the first line, after a word.
    const auto operation = startEditing(editor, first, QPointF(100 + 60, 80 + 12));
    ASSERT_TRUE(operation);
    const auto ranges = [&] {
        QList<VTLRange> all;
        for (const TextBox& box : boxes)
            all << box->textRange();
        return all;
    };
    int withoutLayout = 0, breakMoves = 0;
    for (int i = 0; i < 36; ++i) {
        SCOPED_TRACE(i);
        const qint64 nextStart = boxes.at(1)->textRange().location;
        // Short words: the caret's line stays in the box.
        type(editor, i % 5 == 4 ? QStringLiteral(" ") : QStringLiteral("m"));
        ASSERT_EQ(operation->state(), VTLContentOperation::Begun);
        // The box typed into, not laid out.
        if (VTLContentTextFlowReusedBoxesOfLastPass().contains(first->identifier()))
            ++withoutLayout;
        if (boxes.at(1)->textRange().location != nextStart + 1)
            ++breakMoves;
        const QList<VTLRange> typed = ranges();
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*first, first->textAssetObject());
        ASSERT_EQ(typed, ranges());
    }
    EXPECT_GT(withoutLayout, 10);
    EXPECT_GT(breakMoves, 0);
    EXPECT_EQ(operation->state(), VTLContentOperation::Begun);
}

// Keystrokes of every kind at varying places (letters, spaces, Return, Backspace, arrows; a fixed
// seed): after each, the edited box's element shows exactly the model's text of its range, and
// the boxes end where a layout from nothing ends them.
TEST_F(TextEditingFixture, MixedKeystrokesKeepTheElementTheModelAndTheLayoutAlike)
{
    QString text;
    for (int p = 0; p < 3; ++p)
        text += textEditingParagraph(18, QStringLiteral("word"));
    Editor& editor = showChain(text);
    ASSERT_TRUE(startEditing(editor, boxes.first(), QPointF(100 + 60, 80 + 12)));
    QRandomGenerator random(20261215);
    const auto edited = [&]() -> TextBox {
        for (const TextBox& box : boxes)
            if (running(editor, box))
                return box;
        return nullptr;
    };
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        const int roll = int(random.bounded(100));
        const qint64 lengthBefore = asset->textContent().size();
        if (roll < 55)
            type(editor, QString(QChar(char('a' + random.bounded(26)))));
        else if (roll < 70)
            type(editor, QStringLiteral(" "));
        else if (roll < 80)
            key(editor, Qt::Key_Backspace);
        else if (roll < 85)
            key(editor, Qt::Key_Return);
        else
            key(editor, roll < 93 ? Qt::Key_Left : Qt::Key_Right);
        const TextBox box = edited();
        ASSERT_TRUE(box) << "editing ended";
        // A typed character is in the text (the chain never fills up here).
        if (roll < 70)
            ASSERT_EQ(asset->textContent().size(), lengthBefore + 1);
        const VTLRange range = box->textRange();
        QString shown = containerText(editor, box);
        QString model = asset->textContent().mid(int(range.location), int(range.length));
        // The synthesized hyphen of a box ending inside a word is no text of the model.
        if (shown.size() == model.size() + 1 && shown.endsWith(QLatin1Char('-')))
            shown.chop(1);
        shown.replace(QChar(0x00A0), QLatin1Char(' '));
        model.replace(QChar(0x00A0), QLatin1Char(' '));
        // A box starting a paragraph shows its line feed as the paragraph itself.
        shown.remove(QLatin1Char('\n'));
        model.remove(QLatin1Char('\n'));
        ASSERT_EQ(shown.toStdString(), model.toStdString());
        // A layout from nothing fills the boxes again: every tenth keystroke, so that the others
        // run on what typing left in the page.
        if (i % 10 != 9)
            continue;
        QList<VTLRange> typed;
        for (const TextBox& each : boxes)
            typed << each->textRange();
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes.first(), boxes.first()->textAssetObject());
        QList<VTLRange> fresh;
        for (const TextBox& each : boxes)
            fresh << each->textRange();
        ASSERT_EQ(typed, fresh);
    }
}
