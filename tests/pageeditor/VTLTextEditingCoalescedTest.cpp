// Typing into the three linked boxes in the mode users type in: typing grouped into 0.75 s steps,
// the clock driven by the test. Every step (keys as a user presses them into the window) is also
// applied to a plain string; after each, the chain's text as the page shows it equals the string
// (spaces aside: the page leaves out the space a changed box's last line broke at),
// and whenever no typing step is pending the model's text equals it too and every box's element
// shows exactly the model's text of its range, unscrolled; a refused key is refused whole with the
// caret where it was. Undo and redo runs stay on the editing session's one stream, whichever box
// the caret flows into, and reach every step. Scripted cases reproduce faults found by users;
// seeded random walks look for more.
#include "VTLTextEditingFixture.h"

#include "platform/VTLDispatchTimerSource.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScopeGuard>

using namespace VTLPageEditorTest;

namespace {

const QChar kCoalescedNoBreakSpace(0x00A0);

enum class Act {
    Type,        // `text` typed, one key per character
    Return,
    Backspace,
    Delete,
    Left,        // `count` times
    Right,
    ShiftLeft,
    ShiftRight,
    BoxStart,    // Control+Home: the edited box's start
    BoxEnd,      // Control+End
    Paste,       // `text` from the clipboard
    Undo,        // `count` times (0: until nothing is left to undo in the editing session)
    Redo,        // `count` times (0: every step undone)
    Escape,
    Click,       // a fresh click into box `count` at `at` (relative to the box's frame)
    Save,        // what a save does first: the pending typing step closes
};

struct Step
{
    Act act;
    QString text = {};
    int count = 1;
    double pause = 0.05;  // seconds on the driven clock after the step
    QPointF at = {};
};

QString coalescedNormalized(QString text)
{
    return text.replace(kCoalescedNoBreakSpace, QLatin1Char(' '));
}

class CoalescedTypingFixture : public TextEditingFixture
{
protected:
    void SetUp() override
    {
        TextEditingFixture::SetUp();
        // The default: typing is grouped, the model follows when a step closes.
        VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
        if (qEnvironmentVariableIsSet("VTL_TYPING_UNGROUPED"))
            VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
        clock = std::make_unique<VTLDispatchManualClock>();
    }
    void TearDown() override
    {
        clock.reset();
        TextEditingFixture::TearDown();
    }

    std::shared_ptr<VTLContentOperationTextEditing> operation(Editor& editor) const
    {
        for (const TextBox& box : boxes)
            if (const auto running = this->running(editor, box))
                return running;
        return nullptr;
    }
    TextBox editedBox(Editor& editor) const
    {
        for (const TextBox& box : boxes)
            if (running(editor, box))
                return box;
        return nullptr;
    }
    VTLDOMTextRange selection(Editor& editor) const
    {
        const auto op = operation(editor);
        const QVariant range = op ? op->currentDOMTextRange() : QVariant();
        return range.isValid() ? range.value<VTLDOMTextRange>() : VTLDOMTextRange();
    }
    // The container's text as the model would hold it: no synthesized hyphen.
    QString shownTextOfBox(Editor& editor, const TextBox& box) const
    {
        const VTLDOMElement container = editor.domElement(box->containerIdentifier());
        QString shown = VTLDOMTextContent(container);
        if (!container.querySelectorAll(QStringLiteral("ins[data-synthesized-hyphen]")).isEmpty() && shown.endsWith(QLatin1Char('-')))
            shown.chop(1);
        return shown;
    }
    // The chain's text as the page shows it while a typing step is pending: the model's text with
    // the edited box's range replaced by what its element shows (line feeds left out: a box that
    // starts a paragraph shows its line feed as the paragraph itself).
    QString shownChainTextWithoutLineFeeds(Editor& editor) const
    {
        const QString text = asset->textContent();
        const TextBox box = editedBox(editor);
        if (!box || !box->containsText())
            return coalescedNormalized(text).remove(QLatin1Char('\n'));
        const VTLRange range = box->textRange();
        const QString shown = text.left(int(range.location)) + shownTextOfBox(editor, box) + text.mid(int(range.location + range.length));
        return coalescedNormalized(shown).remove(QLatin1Char('\n'));
    }
    QString modelText() const { return boxes.first()->contentTextAsset()->textContent(); }

    // The clock moves on; a typing step whose pause has passed closes.
    void pause(Editor& editor, double seconds)
    {
        clock->advance(seconds);
        idle += seconds;
        if (idle < 0.75)
            return;
        const auto op = operation(editor);
        if (op && op->hasPendingTypingStep())
            ASSERT_TRUE(VTLTest::waitUntil([&] { return !op->hasPendingTypingStep(); }, 2000)) << "the typing step did not close";
    }

    // Compares the editor with the string; `what` names the step for the failure message.
    void check(Editor& editor, const QString& what)
    {
        SCOPED_TRACE(what.toStdString());
        const auto op = operation(editor);
        if (op && op->hasPendingTypingStep()) {
            // The page shows the box's last line without the space it broke at once the text
            // before it changed, while the model's range still counts it: spaces are compared
            // when the step has closed.
            const auto withoutSpaces = [](QString text) { return text.remove(QLatin1Char(' ')); };
            ASSERT_EQ(withoutSpaces(shownChainTextWithoutLineFeeds(editor)).toStdString(),
                      withoutSpaces(coalescedNormalized(expected).remove(QLatin1Char('\n'))).toStdString());
        } else {
            ASSERT_EQ(coalescedNormalized(modelText()).toStdString(), coalescedNormalized(expected).toStdString());
            const QString text = modelText();
            // Every paragraph's run spans from its line feed to the next (or the text's end): a run
            // off by some characters shows a paragraph breaking mid-word once a box is filled again.
            if (const VTLContentTextFormatListPtr list = asset->textFormatList())
                for (const VTLContentTextFormatPtr& format : list->formats()) {
                    if (!format->formatIsBlockElement())
                        continue;
                    const int start = int(format->startIdx());
                    const int end = int(format->endIdx());
                    ASSERT_TRUE(start < text.size() && text.at(start) == QLatin1Char('\n') && (end == text.size() || (end < text.size() && text.at(end) == QLatin1Char('\n'))))
                        << "a paragraph's run [" << start << ", " << end << ") is not a paragraph of the text";
                    const int inner = text.indexOf(QLatin1Char('\n'), start + 1);
                    ASSERT_TRUE(inner < 0 || inner >= end) << "a paragraph's run [" << start << ", " << end << ") holds two paragraphs";
                    // A paragraph marked empty is written as an empty line (a line break) before its text.
                    ASSERT_TRUE(!format->formatIsEmptyBlockElement() || end == start + 1)
                        << "a paragraph's run [" << start << ", " << end << ") is marked empty and holds text";
                }
            for (int i = 0; i < boxes.size(); ++i) {
                const TextBox& box = boxes.at(i);
                if (!box->containsText())
                    continue;
                SCOPED_TRACE(QStringLiteral("box %1").arg(i + 1).toStdString());
                const VTLRange range = box->textRange();
                const QString model = coalescedNormalized(text.mid(int(range.location), int(range.length))).remove(QLatin1Char('\n'));
                QString shown;
                // The boxes after the edited one are refilled from the main queue once the step
                // closed: on a loaded machine that can come a turn or two later.
                VTLTest::waitUntil([&] {
                    shown = coalescedNormalized(shownTextOfBox(editor, box)).remove(QLatin1Char('\n'));
                    return shown == model;
                }, 2000);
                ASSERT_EQ(shown.toStdString(), model.toStdString());
                // A box laid out again shows its first line at its top.
                const VTLDOMElement element = editor.domElement(box->identifier());
                ASSERT_EQ(element.property(QStringLiteral("scrollTop")).toInt(), 0);
            }
        }
    }

    // The string's own edit: `replacement` over the selection (or the caret).
    void replaceSelection(const QString& replacement)
    {
        expected.replace(int(selectionStart), int(selectionLength), replacement);
        selectionStart += replacement.size();
        selectionLength = 0;
    }
    void adoptSelection(Editor& editor)
    {
        const VTLDOMTextRange range = selection(editor);
        selectionStart = qint64(range.location());
        selectionLength = std::max<qint64>(0, range.length());
        // The chain's first line feed is no place for the caret or a selection's start: in an
        // empty first paragraph the page reads them before it, and typing goes after it.
        bool beforeOwnLineFeed = selectionStart == 0 && expected.startsWith(QLatin1Char('\n'));
        // So is the line feed of an empty paragraph a box begins with.
        const TextBox box = editedBox(editor);
        if (box && box->containsText() && selectionStart == box->textRange().location
            && selectionStart < expected.size() && expected.at(int(selectionStart)) == QLatin1Char('\n')
            && (selectionStart + 1 == expected.size() || expected.at(int(selectionStart + 1)) == QLatin1Char('\n')))
            beforeOwnLineFeed = true;
        if (beforeOwnLineFeed) {
            ++selectionStart;
            selectionLength = std::max<qint64>(0, selectionLength - 1);
        }
    }

    // Starts editing where a click at `at` (relative to box `index`'s frame) puts the caret.
    bool click(Editor& editor, int index, QPointF at)
    {
        if (operation(editor))
            key(editor, Qt::Key_Escape);
        const TextBox box = boxes.at(index);
        const QRectF frame = box->value(kVTLInspectorMetricsFrameKey).toRectF();
        startEditing(editor, box, frame.topLeft() + at);
        idle = 0;
        const auto op = operation(editor);
        if (!op)
            return false;
        sessionStream = op->changeStream();
        adoptSelection(editor);
        return true;
    }

    void keyTimes(Editor& editor, Qt::Key k, int count, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < count; ++i)
            key(editor, k, modifiers);
    }

    // With VTL_TYPING_DEBUG: the step, the caret, the boxes' ranges, the edited box's markup and the texts.
    void trace(Editor& editor, const QString& what, const Step& step, const char* when)
    {
        if (!qEnvironmentVariableIsSet("VTL_TYPING_DEBUG"))
            return;
        const TextBox box = editedBox(editor);
        QString ranges;
        for (const TextBox& each : boxes)
            ranges += QStringLiteral(" [%1,%2)%3").arg(each->textRange().location).arg(each->textRange().location + each->textRange().length).arg(each == box ? "*" : "");
        const auto op = operation(editor);
        qInfo().noquote() << what << when << int(step.act) << step.text << step.count << step.at << "caret" << selection(editor).location() << selection(editor).length()
                          << "expected" << selectionStart << selectionLength << (op && op->hasPendingTypingStep() ? "pending" : "") << ranges
                          << "\n dom:" << (box ? editor.domElement(box->containerIdentifier()).innerHTML() : QString())
                          << "\n model:" << modelText() << "\n expected:" << expected
                          << (qEnvironmentVariableIsSet("VTL_TYPING_DEBUG_RUNS") && asset->textFormatList() ? "\n runs:" + asset->textFormatList()->fullHumanReadableDescription() : QString())
                          << "\n near caret:" << expected.mid(int(std::max<qint64>(0, selectionStart - 4)), 10).replace(QLatin1Char(' '), QLatin1Char('_'));
    }

    // Whether the page's caret, read at `location`, stands where the string's edits put it.
    bool caretReadsAt(Editor& editor, qint64 location) const
    {
        if (location == selectionStart)
            return true;
        // In an empty paragraph the page's caret stands before the paragraph's line feed, which
        // the element writes after the line break that gives the paragraph its height.
        const bool inEmptyParagraph = selectionLength == 0 && selectionStart > 0 && expected.at(int(selectionStart - 1)) == QLatin1Char('\n')
                                      && (selectionStart == expected.size() || expected.at(int(selectionStart)) == QLatin1Char('\n'));
        // After a space that ends the edited box the page's caret stands before that space
        // (the space the last line broke at is no visible place): typing goes on after it.
        const TextBox box = editedBox(editor);
        const bool afterBoxEndSpace = selectionLength == 0 && box && box->containsText() && selectionStart > 0
                                      && selectionStart == box->textRange().location + box->textRange().length
                                      && expected.at(int(selectionStart - 1)) == QLatin1Char(' ');
        return (inEmptyParagraph || afterBoxEndSpace) && location == selectionStart - 1;
    }

    // Whether the caret stands after the space that ends `box`, between its last word and a word
    // no box shows: deleting that space would join the two.
    bool joinsHiddenWord(const TextBox& box) const
    {
        if (selectionLength != 0 || !box || !box->containsText())
            return false;
        const qint64 end = box->textRange().location + box->textRange().length;
        const auto joins = [this](qint64 at) { return expected.at(int(at)) != QLatin1Char(' ') && expected.at(int(at)) != QLatin1Char('\n'); };
        return selectionStart == end && end >= 2 && end < expected.size() && expected.at(int(end - 1)) == QLatin1Char(' ')
               && joins(end - 2) && joins(end);
    }

    // One step on the editor and on the string, then the pause and the comparison.
    void run(Editor& editor, const Step& step, const QString& what)
    {
        SCOPED_TRACE(what.toStdString());
        auto op = operation(editor);
        if (!op && step.act != Act::Click && step.act != Act::Escape) {
            ASSERT_TRUE(click(editor, 0, QPointF(60, 12))) << "no editing to go on with";
            op = operation(editor);
        }
        const bool edits = step.act == Act::Type || step.act == Act::Return || step.act == Act::Backspace
                           || step.act == Act::Delete || step.act == Act::Paste;
        if (edits) {
            // The caret stands where the string's edits put it.
            const VTLDOMTextRange range = selection(editor);
            // A selection begun in an empty paragraph reads from before that paragraph's line feed.
            const bool readsFromLineFeed = range.length() > 0 && qint64(range.location()) + 1 == selectionStart
                                           && expected.at(int(selectionStart - 1)) == QLatin1Char('\n');
            ASSERT_TRUE(readsFromLineFeed || caretReadsAt(editor, qint64(range.location())))
                << "the caret moved: " << range.location() << " for " << selectionStart;
            ASSERT_EQ(std::max<qint64>(0, range.length()) - (readsFromLineFeed ? 1 : 0), selectionLength) << "the selection changed";
        }
        switch (step.act) {
        case Act::Type:
            for (const QChar c : step.text) {
                const QString before = expected;
                const int refusedBefore = op ? op->refusedEditCount() : 0;
                const TextBox box = editedBox(editor);
                type(editor, QString(c));
                idle = 0;
                const auto now = operation(editor);
                const bool refused = now == op && op && op->refusedEditCount() > refusedBefore;
                if (refused) {
                    // Refused whole: only at the end of the chain's last box, nothing changes, the
                    // caret stays.
                    ASSERT_EQ(box, boxes.last()) << "a key was refused in a box followed by another";
                    // A caret in text that no longer shows (closing the step before the key flowed
                    // it on past the box's end) stands at the end of what the box shows.
                    if (box->containsText() && selectionStart > box->textRange().location + box->textRange().length)
                        selectionStart = box->textRange().location + box->textRange().length;
                    const VTLDOMTextRange range = selection(editor);
                    ASSERT_TRUE(caretReadsAt(editor, qint64(range.location()))) << "the caret moved on a refused key";
                    ASSERT_EQ(range.length(), 0);
                } else {
                    replaceSelection(QString(c));
                }
                op = now;
            }
            break;
        case Act::Return: {
            const int refusedBefore = op ? op->refusedEditCount() : 0;
            const TextBox box = editedBox(editor);
            key(editor, Qt::Key_Return);
            idle = 0;
            // Refused whole, as a key is: only at the end of the chain's last box.
            if (operation(editor) == op && op && op->refusedEditCount() > refusedBefore) {
                ASSERT_EQ(box, boxes.last()) << "a Return was refused in a box followed by another";
                // The caret stays, or stands after the spaces it stood before (where the paragraph
                // would have broken: the same place on the page).
                const qint64 at = qint64(selection(editor).location());
                qint64 spaces = 0;
                while (selectionLength == 0 && selectionStart + spaces < expected.size() && expected.at(int(selectionStart + spaces)) == QLatin1Char(' '))
                    ++spaces;
                if (spaces > 0 && at == selectionStart + spaces)
                    selectionStart = at;
                ASSERT_TRUE(caretReadsAt(editor, at)) << "the caret moved on a refused Return: " << at << " for " << selectionStart;
                break;
            }
            // Before spaces that end a line (once a selection is gone) the paragraph may break
            // after them: the spaces then end the paragraph instead of starting the next one (the
            // same text shown).
            QString after = expected;
            after.remove(int(selectionStart), int(selectionLength));
            qint64 spaces = 0;
            while (selectionStart + spaces < after.size() && after.at(int(selectionStart + spaces)) == QLatin1Char(' '))
                ++spaces;
            after.insert(int(selectionStart + spaces), QLatin1Char('\n'));
            if (spaces > 0 && coalescedNormalized(modelText()) == coalescedNormalized(after)) {
                expected = after;
                selectionStart += spaces + 1;
                selectionLength = 0;
            } else {
                replaceSelection(QStringLiteral("\n"));
            }
            // In the chain's last box the model has followed the key: a new paragraph the box no
            // longer shows is text no box shows, and the Return is refused instead.
            if (box == boxes.last() && operation(editor) == op && box->containsText())
                ASSERT_LE(selectionStart, box->textRange().location + box->textRange().length) << "a Return took the caret past the last box's end";
            break;
        }
        case Act::Backspace:
        case Act::Delete: {
            const int refusedBefore = op ? op->refusedCommandCount() : 0;
            const TextBox box = editedBox(editor);
            key(editor, step.act == Act::Backspace ? Qt::Key_Backspace : Qt::Key_Delete);
            idle = 0;
            if (operation(editor) == op && op && op->refusedCommandCount() > refusedBefore) {
                // Refused with the beep: only before the chain's first character, or after what
                // the chain's last box shows (what follows no box shows).
                if (step.act == Act::Backspace)
                    ASSERT_TRUE(selectionStart <= 1 || (box == boxes.last() && joinsHiddenWord(box)))
                        << "a Backspace was refused inside the text";
                else
                    ASSERT_EQ(box, boxes.last()) << "a Delete was refused in a box followed by another";
                ASSERT_EQ(selectionLength, 0);
                break;
            }
            if (selectionLength > 0) {
                replaceSelection({});
            } else if (step.act == Act::Backspace) {
                // The first paragraph's line feed is no character the caret can pass.
                if (selectionStart > 1 || (selectionStart == 1 && expected.at(0) != QLatin1Char('\n'))) {
                    --selectionStart;
                    expected.remove(int(selectionStart), 1);
                }
            } else if (selectionStart < expected.size()) {
                expected.remove(int(selectionStart), 1);
            }
            break;
        }
        case Act::Left:
        case Act::Right:
        case Act::ShiftLeft:
        case Act::ShiftRight: {
            const bool left = step.act == Act::Left || step.act == Act::ShiftLeft;
            const bool shift = step.act == Act::ShiftLeft || step.act == Act::ShiftRight;
            keyTimes(editor, left ? Qt::Key_Left : Qt::Key_Right, step.count, shift ? Qt::ShiftModifier : Qt::NoModifier);
            adoptSelection(editor);
            break;
        }
        case Act::BoxStart:
        case Act::BoxEnd:
            key(editor, step.act == Act::BoxStart ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
            adoptSelection(editor);
            break;
        case Act::Paste: {
            auto* mime = new QMimeData;
            mime->setText(step.text);
            QApplication::clipboard()->setMimeData(mime);
            TextBox pastedInto = editedBox(editor);
            const qint64 startBefore = selectionStart;
            const qint64 lengthBefore = selectionLength;
            const int refusedBefore = op ? op->refusedEditCount() : 0;
            key(editor, Qt::Key_V, Qt::ControlModifier);
            idle = 0;
            const auto now = operation(editor);
            // Refused whole, as a key is: only where the chain's last box shows no more.
            if (now == op ? op && op->refusedEditCount() > refusedBefore : now && now->refusedEditCount() > 0) {
                ASSERT_EQ(pastedInto, boxes.last()) << "a paste was refused in a box followed by another";
                break;
            }
            replaceSelection(step.text);
            const QString wanted = coalescedNormalized(expected).remove(QLatin1Char('\n'));
            VTLTest::waitUntil([&] { return shownChainTextWithoutLineFeeds(editor) == wanted; }, 3000);
            // Closing the typing step before the paste may flow the caret on into the next box:
            // editing goes there, and the paste goes in there (its caret after the pasted text).
            if (now != op)
                if (const TextBox box = editedBox(editor); box && box != pastedInto && box->containsText()
                    && selectionStart >= box->textRange().location && selectionStart <= box->textRange().location + box->textRange().length
                    && qint64(selection(editor).location()) == selectionStart)
                    pastedInto = box;
            // Where the pasted text ends in another box than the one pasted into, the selection
            // before the paste comes back; where it ends past the chain's last box (in text no box
            // shows), the caret stands at the end of what that box shows.
            if (pastedInto && pastedInto->containsText()) {
                const VTLRange range = pastedInto->textRange();
                if (pastedInto == boxes.last() && selectionStart > range.location + range.length) {
                    selectionStart = range.location + range.length;
                } else if (selectionStart < range.location || selectionStart > range.location + range.length) {
                    selectionStart = startBefore;
                    selectionLength = lengthBefore;
                }
            }
            break;
        }
        case Act::Undo:
        case Act::Redo: {
            // The test library replays a step's selection, not its text (see the fixture): the
            // run is checked on the session's stream, and the string takes the model's text.
            const bool undo = step.act == Act::Undo;
            const auto stream = op ? op->changeStream() : nullptr;
            ASSERT_TRUE(stream);
            const bool all = step.count == 0;
            int pressed = 0;
            for (int i = 0; i < (all ? 1000 : step.count); ++i) {
                const auto current = operation(editor);
                const auto now = current ? current->changeStream() : nullptr;
                ASSERT_TRUE(now) << "editing ended during an undo run";
                ASSERT_EQ(now, stream) << "the editing session's steps were thrown away";
                if (undo ? !now->canUndo() : !now->canRedo())
                    break;
                // A pending typing step that changed nothing in the end (typed, then deleted) is
                // no step: undo then undoes the one before it.
                const bool pending = undo && current->hasPendingTypingStep();
                const int before = undo ? now->undoCount() + (pending ? 1 : 0) : now->redoCount();
                key(editor, Qt::Key_Z, undo ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
                ++pressed;
                const auto after = operation(editor);
                ASSERT_TRUE(after && after->changeStream() == stream) << "the editing session's steps were thrown away";
                const int count = undo ? stream->undoCount() : stream->redoCount();
                if (!(pending && count == before - 2))
                    ASSERT_EQ(count, before - 1) << (undo ? "undo" : "redo") << " did nothing";
            }
            if (all)
                ASSERT_FALSE(undo ? stream->canUndo() : stream->canRedo()) << (undo ? "undo stopped short" : "redo stopped short");
            if (pressed > 0) {
                // Undo closed the pending typing step first.
                expected = modelText();
                idle = 1;
            }
            adoptSelection(editor);
            break;
        }
        case Act::Escape:
            if (op)
                key(editor, Qt::Key_Escape);
            sessionStream.reset();
            idle = 1;
            break;
        case Act::Click:
            ASSERT_TRUE(click(editor, step.count, step.at)) << "the click started no editing";
            break;
        case Act::Save:
            if (op)
                op->commitPendingTyping();
            idle = 1;
            ASSERT_EQ(coalescedNormalized(modelText()).toStdString(), coalescedNormalized(expected).toStdString()) << "saved";
            break;
        }
        trace(editor, what, step, "after the keys");
        pause(editor, step.pause);
        trace(editor, what, step, "after the pause");
        // One editing session, one stream: wherever the caret flowed, undo reaches every step.
        if (const auto now = operation(editor))
            ASSERT_EQ(now->changeStream(), sessionStream) << "the editing session's steps were thrown away";
        check(editor, what);
    }

    // Runs `steps` from editing started at `startAt` in box `startBox`; Escape ends it.
    void runAll(Editor& editor, const QList<Step>& steps, int startBox = 0, QPointF startAt = QPointF(60, 12))
    {
        original = asset->textContent();
        expected = original;
        ASSERT_TRUE(click(editor, startBox, startAt));
        // A case's fatal failure ends that case only: the test's result holds the failures so far.
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int partsBefore = result->total_part_count();
        const auto failedFatally = [&] {
            for (int part = partsBefore; part < result->total_part_count(); ++part)
                if (result->GetTestPartResult(part).fatally_failed())
                    return true;
            return false;
        };
        for (int i = 0; i < steps.size(); ++i) {
            run(editor, steps.at(i), QStringLiteral("step %1").arg(i));
            if (failedFatally())
                return;
        }
        if (operation(editor))
            key(editor, Qt::Key_Escape);
        const QString final = modelText();
        ASSERT_EQ(coalescedNormalized(final).toStdString(), coalescedNormalized(expected).toStdString());
        // Leaving editing took nothing back.
        EXPECT_GE(editor.project->changeStream()->undoCount(), final == original ? 0 : 1);
    }

    std::unique_ptr<VTLDispatchManualClock> clock;
    double idle = 0;
    QString original;
    QString expected;
    std::shared_ptr<VTLChangeStream> sessionStream;
    qint64 selectionStart = 0;
    qint64 selectionLength = 0;
};

// A chain whose third box is about full (three paragraphs of 24 words).
QString coalescedChainText()
{
    QString text;
    for (int p = 0; p < 3; ++p)
        text += textEditingParagraph(24, QStringLiteral("word"));
    return text;
}

// Steps a user might take, from one seed: mostly letters and spaces with short pauses, now and
// then Return, deletions at box edges and on empty paragraphs, arrows across boxes, selections
// typed over, pastes, undo and redo runs, Escape and a fresh click, a save every 100 steps.
QList<Step> coalescedRandomSteps(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    QList<Step> steps;
    const auto pause = [&random] {
        const int roll = int(random.bounded(100));
        if (roll < 70)
            return 0.02 + random.bounded(8) / 100.0;
        if (roll < 88)
            return 0.3 + random.bounded(40) / 100.0;
        return 0.8 + random.bounded(80) / 100.0;
    };
    for (int i = 0; i < count; ++i) {
        Step step{Act::Type};
        const int roll = int(random.bounded(1000));
        if ((i + 1) % 100 == 0)
            step.act = Act::Save;
        else if (roll < 380)
            step.text = QString(QChar(char('a' + random.bounded(26))));
        else if (roll < 500)
            step.text = QStringLiteral(" ");
        else if (roll < 560)
            step.act = Act::Return;
        else if (roll < 650)
            step = {random.bounded(3) == 0 ? Act::Delete : Act::Backspace};
        else if (roll < 760) {
            step = {random.bounded(2) ? Act::Left : Act::Right};
            step.count = 1 + int(random.bounded(random.bounded(4) == 0 ? 40 : 4));
        } else if (roll < 800) {
            step = {random.bounded(2) ? Act::ShiftLeft : Act::ShiftRight};
            step.count = 1 + int(random.bounded(6));
        } else if (roll < 850)
            step = {random.bounded(2) ? Act::BoxStart : Act::BoxEnd};
        else if (roll < 870) {
            step = {Act::Paste};
            step.text = random.bounded(2) ? QStringLiteral("pasted words") : QStringLiteral("pasted\nparagraph");
        } else if (roll < 930) {
            step = {Act::Undo};
            step.count = random.bounded(4) == 0 ? 0 : 1 + int(random.bounded(5));
        } else if (roll < 970) {
            step = {Act::Redo};
            step.count = random.bounded(2) == 0 ? 0 : 1 + int(random.bounded(3));
        } else if (roll < 985)
            step = {Act::Escape};
        else {
            step = {Act::Click};
            step.count = int(random.bounded(3));
            step.at = QPointF(5 + random.bounded(290), 4 + random.bounded(88));
        }
        step.pause = pause();
        steps << step;
    }
    return steps;
}

} // namespace

// Letters typed into the first box's first line push its last words on into the next box with
// every key: once the key's events are processed, every box already shows its part of the text,
// while the keys still make one typing step, undone at once.
TEST_F(CoalescedTypingFixture, TheChainFlowsWithEveryKeyWhileTheTypingStepStaysOne)
{
    Editor& editor = showChain(coalescedChainText(), true);
    original = asset->textContent();
    expected = original;
    ASSERT_TRUE(click(editor, 0, QPointF(60, 12)));
    const auto op = operation(editor);
    ASSERT_TRUE(op);
    const qint64 firstBoxEnd = boxes.at(0)->textRange().location + boxes.at(0)->textRange().length;
    for (const QChar c : QStringLiteral("abcdefghijklmnop")) {
        SCOPED_TRACE(QStringLiteral("after %1").arg(c).toStdString());
        type(editor, QString(c));
        replaceSelection(QString(c));
        QCoreApplication::processEvents();
        ASSERT_EQ(operation(editor), op);
        ASSERT_TRUE(op->hasPendingTypingStep());
        ASSERT_EQ(coalescedNormalized(modelText()).toStdString(), coalescedNormalized(expected).toStdString());
        for (int i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(QStringLiteral("box %1").arg(i + 1).toStdString());
            const VTLRange range = boxes.at(i)->textRange();
            const QString model = coalescedNormalized(modelText().mid(int(range.location), int(range.length))).remove(QLatin1Char('\n'));
            ASSERT_EQ(coalescedNormalized(shownTextOfBox(editor, boxes.at(i))).remove(QLatin1Char('\n')).toStdString(), model.toStdString());
        }
    }
    // Sixteen letters took words out of the first box.
    EXPECT_LT(boxes.at(0)->textRange().location + boxes.at(0)->textRange().length, firstBoxEnd + 16);
    pause(editor, 1.0);
    ASSERT_FALSE(op->hasPendingTypingStep());
    ASSERT_EQ(op->changeStream()->undoCount(), 1);
    key(editor, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(operation(editor));
    EXPECT_EQ(coalescedNormalized(modelText()).toStdString(), coalescedNormalized(original).toStdString());
}

// Faults users met, each as the steps that showed it; a letter is one step of its own.
TEST_F(CoalescedTypingFixture, ScriptedCasesOfFaultsFoundKeepTheTextExact)
{
    const auto letters = [](const QString& text, double pause = 0.05) {
        QList<Step> steps;
        for (const QChar c : text)
            steps << Step{Act::Type, QString(c), 1, pause};
        return steps;
    };
    struct Case
    {
        const char* name;
        QString text;
        int startBox;
        QPointF startAt;
        QList<Step> steps;
    };
    const QString chain = coalescedChainText();
    const QString full = textEditingParagraph(120, QStringLiteral("word"));
    const QList<Case> cases = {
        // Return, a letter, Backspace until the new paragraph is empty and once more, within the
        // typing pause: the letters after it belong at the end, not at the box's start.
        {"an emptied last paragraph deleted within the pause", textEditingParagraph(6, QStringLiteral("word")), 0, {60, 12},
         QList<Step>{{Act::BoxEnd}, {Act::Return}} + letters(QStringLiteral("a"))
             + QList<Step>{{Act::Backspace}, {Act::Backspace}} + letters(QStringLiteral("bc"), 0.05)
             + QList<Step>{{Act::Escape, {}, 1, 1.0}}},
        // A letter typed at the end of the first box's last line, before the next box's first word.
        {"a letter at a box boundary", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("Q"), 1.0) + QList<Step>{{Act::Escape, {}, 1, 1.0}}},
        // The end of an overflowing last box: every key is refused whole, spaces too, and the caret
        // stays; what is typed after moving back goes where the caret is.
        {"typing at the end of an overflowing last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("ab cd  ef")) + QList<Step>{{Act::Left, {}, 3}}
             + letters(QStringLiteral("XYZ"), 1.0)},
        // The caret flows into the next box; undo reaches back into the first box's typing.
        {"undo across boxes", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd, {}, 1, 0.05}} + letters(QStringLiteral(" one two three four"), 0.05)
             + letters(QStringLiteral("x"), 1.0) + QList<Step>{{Act::Undo, {}, 0}, {Act::Redo, {}, 0}}},
        // Editing moved from box 1 into box 2; undo back to where box 2's run began, then redo.
        {"redo across boxes", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd, {}, 1, 1.0}} + letters(QStringLiteral("one"), 1.0) + QList<Step>{{Act::Return, {}, 1, 1.0}}
             + letters(QStringLiteral("two"), 1.0) + letters(QStringLiteral("three"), 1.0)
             + QList<Step>{{Act::Undo, {}, 2}, {Act::Undo, {}, 1}, {Act::Redo, {}, 0}}},
        // A one-character last paragraph when the typing step closes, then a space and a letter.
        {"a one-character last paragraph", textEditingParagraph(6, QStringLiteral("word")), 0, {60, 12},
         QList<Step>{{Act::BoxEnd}, {Act::Return}} + letters(QStringLiteral("a"), 1.0) + letters(QStringLiteral(" b"), 1.0)},
        // Typing on in a middle box of an overflowing chain until the caret flows into the last box.
        {"typing on into an overflowing last box", full, 1, {150, 48},
         letters(QStringLiteral("jetnmzwcmi g f efvnniwquxruygiynj ehh uhfym e yxx djrw j a racbgo nqxcqd jua t mvhj sglsxsdtzz"), 0.02)
             + letters(QStringLiteral("ehpwm e djb ewdolhotzkxlpnmkgykt pykxj qq nhsc c l wqion j kr hqqhi zmyp bd"), 0.3)},
        // Text flows on into the next box while it is typed: the next box shows its first line.
        {"the next box after text flowed on", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("flowing on and on into the next box"), 0.05)
             + QList<Step>{{Act::Return, {}, 1, 1.0}}},
        // Return, a letter and two Backspaces inside a full chain's text keep the space at the
        // boundary between the first and the second box.
        {"Return, a letter and two Backspaces in a full chain", full, 0, {60, 12},
         QList<Step>{{Act::Return}} + letters(QStringLiteral("a")) + QList<Step>{{Act::Backspace}, {Act::Backspace, {}, 1, 1.0}}},
        // Return at the start of the chain's first paragraph: the caret goes down with the text.
        {"Return at the start of the first paragraph", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        // Backspace after a letter typed at the end of a box's last line, before the space the line
        // broke at: the space stays between the box's last word and the next box's first.
        {"Backspace before a box-end space", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("ab")) + QList<Step>{{Act::Backspace, {}, 1, 1.0}}},
        // Delete before the space a box's last line broke at deletes that space.
        {"Delete before a box-end space", chain, 0, {60, 12}, QList<Step>{{Act::BoxEnd}, {Act::Delete, {}, 1, 1.0}}},
        // After a paste, letters typed at the end of a box's last line until the word flows on
        // into the next box: the caret stays after the last letter typed.
        {"a word typed after a paste flowing on", chain, 0, {60, 12},
         QList<Step>{{Act::Paste, QStringLiteral("pasted words")}, {Act::BoxEnd}} + letters(QStringLiteral("abcdefghijklmnop"))
             + QList<Step>{{Act::Escape, {}, 1, 1.0}}},
        // Left from a box's start into the box before, whose last line broke at a space: the caret
        // stands after that space, and a letter typed goes there.
        {"a letter after moving back into the box before", chain, 1, {2, 4},
         QList<Step>{{Act::Left}} + letters(QStringLiteral("x"), 1.0)},
        // A space typed over a selection across a paragraph's end while a typing step is pending:
        // the rest of the next paragraph stays.
        {"a space over a selection across paragraphs", QStringLiteral("\nwwnd cm a pasted paragraphvlyu sbjff g upasdry hdtwqrgi") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 33}, {Act::Return, {}, 1, 1.0}, {Act::Left, {}, 2}} + letters(QStringLiteral("k"))
             + QList<Step>{{Act::ShiftRight, {}, 6}} + letters(QStringLiteral(" "), 1.0)},
        // Letters typed in one step before and after the place where the caret ends: the
        // paragraph that runs on into the next box grows by all of them.
        {"letters typed on both sides of the caret's last place", chain, 0, {60, 12},
         letters(QStringLiteral("ab")) + QList<Step>{{Act::BoxStart}} + letters(QStringLiteral("cd"), 1.0)},
        // Return over a selection that ends before the space a box's last line broke at (the
        // last word, or the end of it): that space stays.
        {"Return over a box's last word", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}, {Act::ShiftLeft, {}, 4}, {Act::Return, {}, 1, 1.0}}},
        // Return over a selection that begins a paragraph: the caret goes on with the text after
        // it, into the new paragraph.
        {"Return over a paragraph's first word", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::ShiftRight, {}, 5}, {Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        {"Backspace over a box's last word", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}, {Act::ShiftLeft, {}, 4}, {Act::Backspace}} + letters(QStringLiteral("x"), 1.0)},
        {"Return over the end of a box's last word", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}, {Act::ShiftLeft, {}, 3}, {Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        // A paste at the end of a full last box runs on into text no box shows: the caret stands
        // at the end of what the box shows, and a letter typed there is refused.
        {"a paste at the end of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}, {Act::Paste, QStringLiteral("pasted words"), 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // Pasted lines there: the last pasted line and the rest of the paragraph no box shows are
        // one paragraph.
        {"lines pasted at the end of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}, {Act::Paste, QStringLiteral("pasted\nparagraph"), 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // Spaces typed at a box's end, then Return.
        {"spaces then Return at a box's end", chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("  ")) + QList<Step>{{Act::Return, {}, 1, 1.0}}},
        // A space typed after the space a box's last line broke at (the caret put there by Left
        // from the next box's start), then Return: the paragraph breaks after both spaces.
        {"a space and Return after a box-end space", chain, 1, {2, 4},
         QList<Step>{{Act::Left}} + letters(QStringLiteral(" ")) + QList<Step>{{Act::Return, {}, 1, 1.0}}},
        // Plain text of two lines pasted, its first line's letter deleted, a letter typed: each
        // pasted line is a paragraph of its own (a line feed inside a paragraph, which the page
        // shows as a space, went with the letter typed after it).
        {"a pasted line emptied", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Paste, QStringLiteral("d\nx")}, {Act::BoxStart}, {Act::Delete}} + letters(QStringLiteral("s"), 1.0)},
        // Left from a paragraph's start into the empty paragraph before it, then a letter or a
        // paste: it goes into the empty paragraph, where the caret is (not at the end of the
        // paragraph before, where the page reads it).
        {"a letter in an empty paragraph reached by Left", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}, {Act::Return}, {Act::Return}, {Act::Left}} + letters(QStringLiteral("x"), 1.0)},
        {"Backspace over a selection begun in an empty paragraph", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}, {Act::Return}, {Act::Return}, {Act::Left}, {Act::ShiftRight, {}, 3}, {Act::Backspace, {}, 1, 1.0}}},
        // The same at the last box's start: the merged paragraph flows back into the box before,
        // and the caret goes with it.
        {"Backspace over a selection begun in an empty paragraph at a box's start",
         QStringLiteral("\nword wo zdn\nrd word word word word word word word word word word word word wopasted wor e\nnndsru d")
             + QStringLiteral(" word").repeated(9) + textEditingParagraph(24, QStringLiteral("word")) + textEditingParagraph(24, QStringLiteral("word")) + QStringLiteral(" "),
         1, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 19}, {Act::Return}, {Act::Return}} + letters(QStringLiteral("i"))
             + QList<Step>{{Act::ShiftLeft, {}, 5}, {Act::Backspace}} + letters(QStringLiteral("x"), 1.0)},
        // A space typed over a selection from an empty paragraph to the end of the next one.
        {"a space over a selection begun in an empty paragraph", QStringLiteral("\nword\n\ntj\nwu") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 4}, {Act::Right}, {Act::ShiftRight, {}, 4}} + letters(QStringLiteral(" "), 1.0)},
        // Backspace at a box's start after a Return there and typing further on within the pause:
        // the empty paragraph the box begins with joins the one before, nothing else goes.
        {"Backspace at a box's start after typing further on",
         QStringLiteral("\n\u00a0\u00a0pals\norn pan\n\u00a0opau\n\u00a0z rm\nagraphu") + chain, 1, {2, 4},
         QList<Step>{{Act::BoxStart}, {Act::Return}, {Act::Right, {}, 4}} + letters(QStringLiteral(" k d"))
             + QList<Step>{{Act::BoxStart}, {Act::Backspace, {}, 1, 1.0}}},
        // Escape while a typing step that flows the caret on into the next box is pending:
        // editing ends, it does not go on in the next box.
        {"Escape after typing that flows on", QStringLiteral("\nqfword z k yawren ord\u00a0\neord word word word word word word word word word word \u00a0worduecb\nwintbpasted\nparagrapho q\nbyrzrd word word word word word word pasted wordsord word word") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("  v  q")) + QList<Step>{{Act::Escape, {}, 1, 1.0}}},
        // A letter typed over a paragraph's last word: it goes after the space before that word.
        {"a letter over a paragraph's last word", QStringLiteral("\njlwv jmq\nss e j") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 9}, {Act::ShiftLeft, {}, 4}} + letters(QStringLiteral("t"), 1.0)},
        {"a paste in an empty paragraph reached by Left", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}, {Act::Return}, {Act::Return}, {Act::Left}, {Act::Paste, QStringLiteral("pasted words"), 1, 1.0}}},
        // Return (over a selection or at a caret) some keys after a paste, where the new paragraph
        // starts the next box: the caret goes with it.
        {"Return over a selection after a paste", chain, 0, {60, 12},
         QList<Step>{{Act::Paste, QStringLiteral("pasted words")}, {Act::BoxEnd}, {Act::ShiftLeft, {}, 2}, {Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        {"Return after a paste", chain, 0, {60, 12},
         QList<Step>{{Act::Paste, QStringLiteral("pasted words")}, {Act::BoxEnd}, {Act::Left, {}, 2}, {Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        // Return at the end of a full last box, after a refused letter: refused whole at once, as
        // the letter was.
        {"Return at the end of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("h")) + QList<Step>{{Act::Return, {}, 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // Return after a Backspace still pending there: measured with the deletion read first.
        {"Return after a Backspace at the end of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}, {Act::Backspace}, {Act::Return, {}, 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // Return in a paragraph emptied within the pause, the last one the last box shows: the new
        // empty paragraph no longer fits and is refused, though the page reads its caret before
        // its line feed (which the engine wrote after the line break).
        {"Return in an emptied paragraph ending a full last box",
         QStringLiteral("\ntspasted\nparagraphlwil\u00a0\u00a0wo qn \u00a0 ppabust\nhpasted words\nj\u00a0\u00a0\n\u00a0\u00a0wu\npastef r\nh c\u00a0\nparagraph\u00a0qb\nt\nparagraphrd wor kqx \u00a0kjawazwpb\u00a0 \u00a0\u00a0f\u00a0\n\u00a0word word word word word wolyrd") + QStringLiteral(" word").repeated(13) + textEditingParagraph(24, QStringLiteral("word")).repeated(2) + QStringLiteral(" "),
         2, {150, 12}, QList<Step>{{Act::BoxEnd}, {Act::Backspace}, {Act::Return, {}, 1, 1.0}} + letters(QStringLiteral(" "), 1.0)},
        // Return over a selection at the end of a full last box: refused whole, the selection stays.
        {"Return over a selection at the end of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}, {Act::ShiftLeft, {}, 6}, {Act::Return, {}, 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // Return at the end of a paragraph whose empty successor still fits the box (the line
        // after it moves on): the caret stays in the empty paragraph, and Delete there joins the
        // next box's first paragraph.
        {"Return making an empty paragraph that ends a box", textEditingParagraph(8, QStringLiteral("word")) + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 39}} + letters(QStringLiteral("s")) + QList<Step>{{Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        {"Delete in an empty paragraph that ends a box", textEditingParagraph(8, QStringLiteral("word")) + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 39}, {Act::Return, {}, 1, 1.0}, {Act::Delete, {}, 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // A paragraph emptied by Backspace within the typing pause, then letters typed into it:
        // the page's text keeps the paragraph's line feed, so the caret reads where it is.
        {"a paragraph emptied within the pause", QStringLiteral("\nword word\nz") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 11}} + letters(QStringLiteral("y")) + QList<Step>{{Act::Backspace}, {Act::Backspace}} + letters(QStringLiteral("h")) + letters(QStringLiteral("i"), 1.0)},
        // A paragraph's first word deleted (or typed over) up to the space after it: that space,
        // first on the line now, stays visible, and what is typed goes before it.
        {"a paragraph's first word deleted", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::ShiftRight, {}, 4}, {Act::Backspace}} + letters(QStringLiteral("x")) + letters(QStringLiteral("y"), 1.0)},
        {"a paragraph's first word typed over", chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::ShiftRight, {}, 4}} + letters(QStringLiteral("x")) + letters(QStringLiteral("y"), 1.0)},
        // Delete at a caret put after the space a box's last line broke at (by Left from the next
        // box's start) deletes the next box's first character, not that space. Before that space
        // in the chain's last box, where no box shows what follows, it is refused with the beep.
        {"Delete after moving back into the box before", chain, 1, {2, 4},
         QList<Step>{{Act::Left}, {Act::Delete}} + letters(QStringLiteral("x"), 1.0)},
        {"Delete before a box-end space of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("h")) + QList<Step>{{Act::Delete}} + letters(QStringLiteral("x"), 1.0)},
        // Backspace after that space (a short last line, where the caret can stand after it) is
        // refused the same way: the box's last word would join the first word no box shows and
        // flow on, and the caret with it. Once back before the space, Backspace deletes again.
        {"Backspace after a box-end space of a full last box",
         QStringLiteral("\nab\ncd\nef\ngh\nij\nkl\nmn\nop\nzrlnoyohrd word word word word hyg word wopasted wor e\nnext"), 2, {60, 12},
         QList<Step>{{Act::BoxEnd}, {Act::Backspace}, {Act::Backspace, {}, 1, 1.0}, {Act::Left}, {Act::Backspace, {}, 1, 1.0}}},
        // Return over a selection from a paragraph's last letters to the next paragraph's start:
        // the selection ends with its paragraph, which then breaks; the next paragraph stays.
        {"Return over a selection ending where a paragraph begins", QStringLiteral("\nab cdpan\nnext") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}, {Act::ShiftRight, {}, 4}, {Act::Return}} + letters(QStringLiteral("x"), 1.0)},
        // Letters and a refused Return at the end of a full last box, then Left while the typing
        // step is pending: once it closes, the box shows its first line at its top.
        {"Left after typing at the end of a full last box", full, 2, {150, 48},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("hy")) + QList<Step>{{Act::Return}} + letters(QStringLiteral("g"))
             + QList<Step>{{Act::Left, {}, 3, 1.0}}},
        // A paragraph ending in a plain space (a box's last line broke there before a Return): the
        // page shows the space, so a letter or Backspace at the end of the last word keeps it.
        {"a letter before the space ending a paragraph", QStringLiteral("\nab cd \nnext") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}} + letters(QStringLiteral("h"), 1.0)},
        {"Backspace before the space ending a paragraph", QStringLiteral("\nab cd \nnext") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}, {Act::Backspace}} + letters(QStringLiteral("x"), 1.0)},
        // Backspace in an empty paragraph that begins a box: only that paragraph goes; the one
        // after it stays a paragraph of its own (and so a line the box before cannot hold).
        {"Backspace in an empty paragraph beginning a box", QStringLiteral("\nab\ncd\nef\n\ngh") + chain, 1, {2, 4},
         QList<Step>{{Act::BoxStart}, {Act::Backspace, {}, 1, 1.0}} + letters(QStringLiteral("x"), 1.0)},
        // Return at the end of a paragraph in a full last box, refused: the caret stays where it
        // was typed (the new paragraph the engine began counted its line feed twice).
        {"a refused Return at a paragraph's end in a full last box", QStringLiteral("\nab\ncd\nef\ngh\nij\nkl\nmn\nop\nqr\nst\nuv\nwx\nyz\nAB"), 2, {60, 12},
         QList<Step>{{Act::BoxStart}, {Act::Right, {}, 5}, {Act::Return}} + letters(QStringLiteral("h"), 1.0)},
        // A caret moved into an empty paragraph while a typing step is pending reads after that
        // paragraph's line feed, as it does once the step has closed: a space typed there goes in.
        {"a space in an empty paragraph reached while a typing step is pending", QStringLiteral("\nab\n\ncd") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxStart}} + letters(QStringLiteral("x"), 1.0) + letters(QStringLiteral("y")) + QList<Step>{{Act::Right, {}, 3}}
             + letters(QStringLiteral(" "), 1.0)},
        // A word typed at the end of a box's last paragraph wraps and flows on into the chain's
        // last box; Backspace there lets it fit the box before again: the next letter goes after
        // the word, not after the line feed the last box then begins with.
        {"Backspace that lets a word flow back into the box before",
         QStringLiteral("\nab\ncd\nef\n\u00a0\u00a0k\u00a0vs opasted wordszfz vl twt bs wor jxc \u00a0 wad worgd wvgyird word word word word word word wordmu\u00a0\u00a0"
                        "\np w pasted words lp ftkpasted words\n\u00a0\u00a0\nor\npasted\nparagraphklbzk doy")
             + QStringLiteral(" word").repeated(12) + textEditingParagraph(24, QStringLiteral("word")).repeated(2) + QStringLiteral("  "),
         1, {60, 12}, QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("nqytfh")) + QList<Step>{{Act::Backspace}} + letters(QStringLiteral("y"), 1.0)},
        // A paste whose closing of the typing step before it flows the caret on into the next box:
        // the paste goes in there, after the typed word, and into the model.
        {"a paste after typing that flows on", QStringLiteral("\nqfword z k yawren ord\u00a0\neord word word word word word word word word word word \u00a0worduecb\nwintbpasted\nparagrapho q\nbyrzrd word word word word word word pasted wordsord word word") + chain, 0, {60, 12},
         QList<Step>{{Act::BoxEnd}} + letters(QStringLiteral("  v  q")) + QList<Step>{{Act::Paste, QStringLiteral("pasted\nparagraph"), 1, 1.0}}},
    };
    // VTL_TYPING_CASE runs the cases whose name holds it.
    const QString only = qEnvironmentVariable("VTL_TYPING_CASE");
    for (const Case& c : cases) {
        if (!QString::fromUtf8(c.name).contains(only))
            continue;
        SCOPED_TRACE(c.name);
        boxes.clear();
        Editor& editor = showChain(c.text, true);
        runAll(editor, c.steps, c.startBox, c.startAt);
        editors.clear();
    }
}

// Seeded random walks over the chain (the seed is in the failure message, so a failing walk can be
// replayed alone with VTL_TYPING_SEED). Each of the 20 seeds walks 500 steps (a few minutes: the
// walks are a CTest entry of their own, pageeditor_walk, which runs beside the other programs);
// VTL_TYPING_STEPS sets the length of every walk. VTL_TYPING_DEBUG prints every step
// (VTL_TYPING_DEBUG_RUNS adds the text's runs), VTL_TYPING_UNGROUPED runs the walk with the model
// following every key. With VTL_TEST_WAIT_SLEEP_MS=0 the test's waits sleep as the program's loop
// does (the blocks kept for the loop's next wait run between keys), which walks the seeds another
// way (see the walks below).
TEST_F(CoalescedTypingFixture, RandomTypingKeepsTheModelTheStringAndThePageAlike)
{
    // What the walks found, by seed: 1, a Shift selection at a box's start moved by the re-flow to
    // the end of the box before, a space typed over a selection that took in the box-end space,
    // Delete at a paragraph's end when closing the typing step filled the box again, and a key
    // typed after Backspace joined the last box's last word with hidden text; 3, a letter typed
    // over a selection across paragraphs and a Return after it, and Backspace over a paragraph's
    // first character selected, which joined it with the paragraph before; 4, a Delete after typing that
    // flowed on once the model caught up, and Delete in an empty paragraph that ends a box (also
    // before a paragraph the next box begins with, which kept the mark of an empty one); 6, a
    // space and Return after a box-end space, a paste into an empty paragraph and a letter typed
    // into an empty paragraph that then flowed back into the box before, and a space typed into a
    // paragraph a Backspace emptied in a full last box; 7, a letter typed over a paragraph's last
    // word selected from the next paragraph's start; 8, a paragraph emptied by Backspace within the
    // typing pause, and Delete of a letter between a typed space and the space a box's last line
    // broke at, the model following each deletion (the engine folded both spaces into one); 10, a selection begun in an empty paragraph, also at the last box's start, its
    // paragraph then flowing back into the box before, Left after typing at the end of a full last
    // box, Backspace after the space ending a full last box before a word no box shows, and arrows
    // scrolling that box by a pixel to a last line a letter there had begun; 11, Escape while a
    // typing step that flows the caret on is pending; 12, a typing step changing the text before
    // and after the caret's last place, boxes showing only empty paragraphs, and a refused Return
    // at a paragraph's end in a full last box; 13, a selection begun in an empty first paragraph,
    // Return over a selection at the end of a full last box, lines pasted at the end of a full last
    // box and Backspace over a box's last word; 14, a paragraph's first word deleted or typed over,
    // and Delete after and before the box-end space; 15, Return some keys after a paste, Return at
    // the end of a full last box after a refused letter, Backspace in an empty paragraph beginning
    // a box (also without typing further on: the paragraph after it joined the one before in the
    // runs), and Return over a selection ending where a paragraph begins; 16, Delete before a
    // box-end space; 17, a letter flowing on into the next box some keys after a paste, a selection
    // up to a paragraph's start deleted, and Backspace in an empty paragraph after one ending in a
    // space; 18, Return over a paragraph's first word, a letter typed over a selection from an
    // empty paragraph up to a space, and a Return just before the space a box's last line broke at
    // (the new paragraph, running on into the next box, kept the mark of an empty one); 19, a pasted line emptied, a Return in a paragraph emptied at
    // the end of a full last box, and a space typed over a selection begun in an empty paragraph,
    // and a letter typed after Left into an empty paragraph two Returns made in the last box; 20,
    // Return after a typed space, and a space typed into an empty paragraph reached while a typing
    // step is pending.
    // Walked with the test's waits sleeping as the program's loop does (seed 2 for 60 steps, 20 for
    // 260): 2, Delete after the space ending a box was deleted within the typing pause; 20, a
    // Backspace letting a word flow back into the box before, and a paste after typing that flows
    // on.
    struct Walk
    {
        quint32 seed;
        int count;
        bool asleep = false;
    };
    QList<Walk> walks;
    const int steps = qEnvironmentVariableIsSet("VTL_TYPING_STEPS") ? qEnvironmentVariableIntValue("VTL_TYPING_STEPS") : 500;
    if (qEnvironmentVariableIsSet("VTL_TYPING_SEED")) {
        walks << Walk{quint32(qEnvironmentVariableIntValue("VTL_TYPING_SEED")), steps};
    } else {
        for (quint32 seed = 1; seed <= 20; ++seed)
            walks << Walk{seed, steps};
        walks << Walk{2, 60, true} << Walk{20, 260, true};
    }
    const auto pollAgain = qScopeGuard([] { VTLTest::setWaitSleepMilliseconds(-2); });
    for (const auto& [seed, count, asleep] : std::as_const(walks)) {
        SCOPED_TRACE(QStringLiteral("seed %1%2").arg(seed).arg(asleep ? ", waits asleep" : "").toStdString());
        VTLTest::setWaitSleepMilliseconds(asleep ? 0 : -2);
        boxes.clear();
        Editor& editor = showChain(coalescedChainText(), true);
        runAll(editor, coalescedRandomSteps(seed, count));
        editors.clear();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
