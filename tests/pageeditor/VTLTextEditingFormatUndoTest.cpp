// Every change of the text's formats made while a box is edited is an undo step of the editing
// session: after the change closes, one step more, and Ctrl+Z gives back exactly the text and the
// runs that stood before it (typing before it keeps its own step).
#include "VTLTextEditingFixture.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLInspectorKeys.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLPasteCleaning.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QJsonDocument>
#include <QMimeData>

using namespace VTLPageEditorTest;

namespace {

struct FormatUndoState
{
    QString text;
    QByteArray runs;
    QList<QByteArray> boxes;
    bool operator==(const FormatUndoState& other) const { return text == other.text && runs == other.runs; }
};

} // namespace

TEST_F(TextEditingFixture, FormatChangesWhileEditingAreUndoStepsThatRestoreTheRunsExactly)
{
    struct Case
    {
        const char* name;
        std::function<void(Editor&)> change;
        // Done before the state undo must give back (its own step).
        std::function<void(Editor&)> prepare = {};
    };
    const auto selectTyped = [this](Editor& editor) {
        for (int i = 0; i < 3; ++i)
            key(editor, Qt::Key_Left, Qt::ShiftModifier);
    };
    const auto paste = [this](const QString& html) {
        return [this, html](Editor& editor) {
            auto* mime = new QMimeData;
            mime->setHtml(html);
            mime->setText(QStringLiteral("pasted"));
            QApplication::clipboard()->setMimeData(mime);
            key(editor, Qt::Key_V, Qt::ControlModifier);
        };
    };
    const auto fontPanel = fontPanelChange;
    // The link field of the inspector writes to the box that holds the selection.
    const auto setLink = [this](const QString& key, const QVariant& value) {
        for (const TextBox& box : boxes)
            if (box->selectedTextRange().location != VTLNotFound && box->selectedTextRange().length > 0) {
                box->setValue(key, value);
                return;
            }
        ADD_FAILURE() << "no box holds the selection";
    };
    const QString address = QStringLiteral("https://example.com/");
    const Case cases[] = {
        {"a link address over a selection", [&](Editor& e) {
             selectTyped(e);
             setLink(kVTLInspectorLinkURLKey, address);
         }},
        {"a link switched off over a selection", [&](Editor&) { setLink(kVTLInspectorLinkActiveKey, false); }, [&](Editor& e) {
             selectTyped(e);
             setLink(kVTLInspectorLinkURLKey, address);
         }},
        {"a size from the font panel over a selection", [&](Editor& e) {
             selectTyped(e);
             fontPanel([](QFont& f) { f.setPointSizeF(f.pointSizeF() + 9); })(e);
         }},
        {"a face from the font panel over a selection", [&](Editor& e) {
             selectTyped(e);
             fontPanel([](QFont& f) { f.setFamily(f.family().contains(QStringLiteral("Serif")) ? QStringLiteral("DejaVu Sans") : QStringLiteral("DejaVu Serif")); })(e);
         }},
        {"bold by its key over a selection", [&](Editor& e) { selectTyped(e); key(e, Qt::Key_B, Qt::ControlModifier); }},
        {"italic by its key over a selection", [&](Editor& e) { selectTyped(e); key(e, Qt::Key_I, Qt::ControlModifier); }},
        {"underline by its key over a selection", [&](Editor& e) { selectTyped(e); key(e, Qt::Key_U, Qt::ControlModifier); }},
        {"a typed web address becoming a link", [this](Editor& e) { type(e, QStringLiteral(" www.example.com ")); }},
        {"Return after typing", [this](Editor& e) { key(e, Qt::Key_Return); }},
        {"paste of bold text at a caret", paste(QStringLiteral("<b>bold</b> and <i>slanted</i>"))},
        {"paste of paragraphs at a caret", paste(QStringLiteral("<p><b>one</b></p><p><u>two</u></p>"))},
        {"paste of bold text over a selection", [&](Editor& e) {
             selectTyped(e);
             paste(QStringLiteral("<b>bold</b>"))(e);
         }},
    };
    for (const bool grouped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (grouped ? ", typing grouped" : ", per key"));
            VTLUserDefaults::standardUserDefaults().setBool(!grouped, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
            boxes.clear();
            Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")), true);
            const auto operation = startEditing(editor, boxes.first());
            ASSERT_TRUE(operation);
            operation->placeInsertionCaretAtEndOfContent();
            type(editor, QStringLiteral("abc"));
            operation->commitPendingTyping();
            if (c.prepare) {
                c.prepare(editor);
                operation->commitPendingTyping();
            }
            const auto state = [&] {
                const auto list = asset->textFormatList();
                QList<QByteArray> boxStates;
                for (const TextBox& box : boxes)
                    boxStates << QJsonDocument(box->propertiesJSONDictionary()).toJson(QJsonDocument::Compact);
                return FormatUndoState{asset->textContent(),
                                       list ? QJsonDocument(list->propertiesJSONDictionary()).toJson(QJsonDocument::Compact) : QByteArray(),
                                       boxStates};
            };
            const FormatUndoState before = state();
            const auto stream = operation->changeStream();
            ASSERT_TRUE(stream);
            const int steps = stream->undoCount();

            c.change(editor);
            const bool changed = VTLTest::waitUntil([&] {
                operation->commitPendingTyping();
                return !(state() == before);
            });
            ASSERT_TRUE(changed) << "the change reached the model";
            const FormatUndoState after = state();
            EXPECT_EQ(stream->undoCount(), steps + 1) << "the change is one step";

            key(editor, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(asset->textContent(), before.text);
            EXPECT_EQ(state().runs, before.runs) << "undo gave the runs back";
            for (int i = 0; i < boxes.size(); ++i)
                EXPECT_EQ(state().boxes.value(i).toStdString(), before.boxes.value(i).toStdString()) << "box " << i;
            key(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(state().text, after.text);
            EXPECT_EQ(state().runs, after.runs) << "redo put the change back";
            key(editor, Qt::Key_Escape);
            editors.clear();
        }
    }
    VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
}

// A long article pasted in the mode users type in: its step's snapshot of the text is written on a
// worker, and undo and redo give back exactly the stored forms before and after the paste (text,
// runs and their identifiers), also when undone at once while the snapshot may still be being
// written, and when editing ends and the project closes right after the paste.
TEST_F(TextEditingFixture, ALongPasteUndoneAtOnceOrClosedAtOnceGivesTheStoredFormsExactly)
{
    VTLUserDefaults::standardUserDefaults().setBool(false, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    QString html;
    for (int p = 0; p < 400; ++p)
        html += QStringLiteral("<p>paragraph %1 <b>bold</b> and <i>slanted</i> <a href=\"https://example.com/%1\">linked</a> "
                               "<span style=\"color:#a00020\">red</span> words</p>").arg(p);
    const auto stored = [this] {
        return QJsonDocument(asset->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType)).toJson(QJsonDocument::Compact);
    };
    for (const bool closeAtOnce : {false, true}) {
        SCOPED_TRACE(closeAtOnce ? "editing ended and the project closed at once" : "undone at once");
        boxes.clear();
        Editor& editor = showChain(textEditingParagraph(6, QStringLiteral("word")) + textEditingParagraph(6, QStringLiteral("more")), true);
        const auto operation = startEditing(editor, boxes.first());
        ASSERT_TRUE(operation);
        operation->placeInsertionCaretAtEndOfContent();
        const QByteArray before = stored();
        const qint64 length = asset->textLength();
        auto* mime = new QMimeData;
        mime->setHtml(html);
        QApplication::clipboard()->setMimeData(mime);
        key(editor, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return asset->textLength() > length + 10000; }, 60000)) << "the paste reached the model";
        const QByteArray after = stored();
        if (!closeAtOnce) {
            const auto stream = operation->changeStream();
            ASSERT_TRUE(stream);
            for (int round = 0; round < 2; ++round) {
                key(editor, Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(stored(), before) << "undo " << round;
                key(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                EXPECT_EQ(stored(), after) << "redo " << round;
            }
            key(editor, Qt::Key_Escape);
            editors.clear();
            continue;
        }
        key(editor, Qt::Key_Escape);
        // The session's step is the project's one step; its snapshots are made, or waited for,
        // after the project is gone.
        const auto stream = editor.project->changeStream();
        ASSERT_TRUE(stream);
        const VTLChangeActionPtr step = stream->changes().value(stream->changes().size() - 1);
        ASSERT_TRUE(step);
        editors.clear();
        std::shared_ptr<VTLChangeActionChangeTextOperation> change;
        for (const auto& op : step->operations())
            if (const auto text = std::dynamic_pointer_cast<VTLChangeActionChangeTextOperation>(op))
                change = text;
        ASSERT_TRUE(change);
        const auto textOf = [](const QJsonObject& snapshot) { return QJsonDocument(snapshot).toJson(QJsonDocument::Compact); };
        EXPECT_EQ(textOf(change->prevAssetPasteboardRep()), before);
        EXPECT_EQ(textOf(change->nextAssetPasteboardRep()), after);
    }
    VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
}

// A paste's runs are read on the worker that cleans it, against the caret box's font as it was
// when the paste began, and placed where the paste lands: also when the user undoes and types
// before the worker answers, and undo and redo then give the stored forms exactly. Editing ended
// and the project closed before it answers: the paste lands nowhere, the text stays.
TEST_F(TextEditingFixture, APasteReadOnItsWorkerLandsWithItsRunsAlsoWhenTheUserActsMeanwhile)
{
    const QString html = QStringLiteral(
        "<p>one <b>bold</b> <i>slanted</i> <a href=\"https://example.com/1\">linked</a></p>"
        "<p>red <span style=\"font-family:DejaVu Serif;font-style:italic\">serif</span></p>"
        "<p><font face=\"DejaVu Sans Mono\" color=\"#00ff00\">mono</font> end <b><i>both</i></b></p>")
        // and an article of paragraphs after them.
        + QStringLiteral("<p>more <b>words</b> of the article</p>").repeated(3000);
    const QString pasted = VTLHTMLPasteText(html);
    const auto stored = [this] {
        return QJsonDocument(asset->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType)).toJson(QJsonDocument::Compact);
    };
    // A new chain (in place of the one before) whose first box is edited, the caret at the end of
    // its text.
    const auto editAtEnd = [this]() -> Editor* {
        editors.clear();
        boxes.clear();
        Editor& editor = showChain(textEditingParagraph(4, QStringLiteral("word")), true);
        const auto operation = startEditing(editor, boxes.first());
        if (!operation)
            return nullptr;
        operation->placeInsertionCaretAtEndOfContent();
        return &editor;
    };
    {
        SCOPED_TRACE("undone and typed while the worker reads");
        Editor* const editorAt = editAtEnd();
        ASSERT_TRUE(editorAt);
        Editor& editor = *editorAt;
        type(editor, QStringLiteral("abc"));
        auto* mime = new QMimeData;
        mime->setHtml(html);
        QApplication::clipboard()->setMimeData(mime);
        // The keys below come before the worker's answer, however fast it cleans.
        VTLEditingWebView::holdCleanedPastesForTesting(true);
        key(editor, Qt::Key_V, Qt::ControlModifier);
        key(editor, Qt::Key_Z, Qt::ControlModifier);
        type(editor, QStringLiteral("x"));
        const QString typed = asset->textContent();
        VTLEditingWebView::holdCleanedPastesForTesting(false);
        ASSERT_FALSE(typed.contains(QStringLiteral("slanted"))) << "the paste is still on its worker";
        ASSERT_TRUE(VTLTest::waitUntil([&] { return asset->textLength() == typed.size() + pasted.size(); }, 20000))
            << "the paste landed";
        const qint64 at = typed.indexOf(QStringLiteral("x")) + 1;
        const QString text = asset->textContent();
        EXPECT_EQ(text, typed.left(int(at)) + pasted + typed.mid(int(at)));
        // Each styled word has a run of exactly its range with its value, read against the box's font.
        struct Styled
        {
            const char* word;
            const QString& key;
            QVariant value;
        };
        const Styled styled[] = {{"bold", kVTLContentTextFormatFontFace, QStringLiteral("DejaVuSans-Bold")},
                                 {"slanted", kVTLContentTextFormatFontFace, QStringLiteral("DejaVuSans-Oblique")},
                                 {"linked", kVTLContentTextFormatLinkURL, QStringLiteral("https://example.com/1")},
                                 {"serif", kVTLContentTextFormatFontFace, QStringLiteral("DejaVuSerif-Italic")},
                                 {"both", kVTLContentTextFormatFontFace, QStringLiteral("DejaVuSans-BoldOblique")}};
        const auto runs = asset->textFormatList()->formats();
        for (const Styled& s : styled) {
            const quint64 start = quint64(text.indexOf(QLatin1String(s.word), int(at)));
            const quint64 end = start + quint64(qstrlen(s.word));
            EXPECT_TRUE(std::any_of(runs.cbegin(), runs.cend(), [&](const VTLContentTextFormatPtr& run) {
                return run->startIdx() == start && run->endIdx() == end && run->formatAttributes().value(s.key) == s.value;
            })) << s.word;
        }
        const QByteArray after = stored();
        key(editor, Qt::Key_Z, Qt::ControlModifier);
        const QByteArray before = stored();
        EXPECT_FALSE(asset->textContent().contains(QStringLiteral("slanted")));
        key(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(stored(), after);
        key(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(stored(), before);
        key(editor, Qt::Key_Escape);
    }
    {
        // Nothing happens meanwhile: the worker's splice goes in as it is, each cleaned piece's runs
        // where the piece lies in the whole.
        SCOPED_TRACE("the worker's splice taken");
        Editor* const editorAt = editAtEnd();
        ASSERT_TRUE(editorAt);
        Editor& editor = *editorAt;
        const QString original = asset->textContent();
        auto* mime = new QMimeData;
        mime->setHtml(html);
        QApplication::clipboard()->setMimeData(mime);
        key(editor, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return asset->textLength() == original.size() + pasted.size(); }, 20000));
        const QString text = asset->textContent();
        ASSERT_EQ(text.toStdString(), (original + pasted).toStdString());
        const auto runs = asset->textFormatList()->formats();
        for (const qint64 at : {qint64(text.indexOf(QLatin1String("words"))), qint64(text.lastIndexOf(QLatin1String("words")))})
            EXPECT_TRUE(std::any_of(runs.cbegin(), runs.cend(), [&](const VTLContentTextFormatPtr& run) {
                return run->startIdx() == quint64(at) && run->endIdx() == quint64(at) + 5
                    && run->formatAttributes().value(kVTLContentTextFormatFontFace) == QStringLiteral("DejaVuSans-Bold");
            })) << "the bold word at " << at;
        key(editor, Qt::Key_Escape);
    }
    {
        // The worker splices the paste in at the caret it began at: moved meanwhile, the paste
        // lands where the caret is.
        SCOPED_TRACE("the caret moved while the worker reads");
        Editor* const editorAt = editAtEnd();
        ASSERT_TRUE(editorAt);
        Editor& editor = *editorAt;
        const QString original = asset->textContent();
        VTLEditingWebView::holdCleanedPastesForTesting(true);
        key(editor, Qt::Key_V, Qt::ControlModifier);
        key(editor, Qt::Key_Left);
        key(editor, Qt::Key_Left);
        VTLEditingWebView::holdCleanedPastesForTesting(false);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return asset->textLength() == original.size() + pasted.size(); }, 20000));
        const qint64 at = original.size() - 2;
        const QString text = asset->textContent();
        EXPECT_EQ(text.toStdString(), (original.left(int(at)) + pasted + original.mid(int(at))).toStdString());
        const quint64 bold = quint64(text.indexOf(QLatin1String("bold"), int(at)));
        const auto runs = asset->textFormatList()->formats();
        EXPECT_TRUE(std::any_of(runs.cbegin(), runs.cend(), [&](const VTLContentTextFormatPtr& run) {
            return run->startIdx() == bold && run->endIdx() == bold + 4
                && run->formatAttributes().value(kVTLContentTextFormatFontFace) == QStringLiteral("DejaVuSans-Bold");
        }));
        key(editor, Qt::Key_Escape);
    }
    {
        SCOPED_TRACE("editing ended and the project closed while the worker reads");
        Editor* const editorAt = editAtEnd();
        ASSERT_TRUE(editorAt);
        Editor& editor = *editorAt;
        const auto closed = asset;
        const QByteArray before = stored();
        VTLEditingWebView::holdCleanedPastesForTesting(true);
        key(editor, Qt::Key_V, Qt::ControlModifier);
        key(editor, Qt::Key_Escape);
        editors.clear();
        VTLEditingWebView::holdCleanedPastesForTesting(false);
        // A later paste into another project lands; the first one's worker started before it.
        boxes.clear();
        Editor* const otherAt = editAtEnd();
        ASSERT_TRUE(otherAt);
        Editor& other = *otherAt;
        const qint64 length = asset->textLength();
        key(other, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return asset->textLength() == length + pasted.size(); }, 60000));
        EXPECT_EQ(QJsonDocument(closed->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType)).toJson(QJsonDocument::Compact),
                  before);
    }
}
