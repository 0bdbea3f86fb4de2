// A project window showing a chain of three linked text boxes for the text editing tests: the
// chain's text asset, the boxes, starting an edit with two clicks, keys as a user types them and
// the caret's index in the asset.
#pragma once

#include "VTLPageEditorTestSupport.h"

#include "content/VTLContentTestSupport.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "foundation/VTLRandomization.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLDOMText.h"

#include <QFontDialog>

namespace VTLPageEditorTest {

using TextBox = std::shared_ptr<VTLContentTextBox>;

// Thirty words a paragraph: the first box (four lines of 300 points) fills up and the text runs on
// into the second.
inline QString textEditingParagraph(int words, const QString& word)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << word;
    return QLatin1Char('\n') + out.join(QLatin1Char(' '));
}

// The test library imports a replayed text step's snapshot as the chain's own in-memory asset, so
// that undo and redo of typing steps put the editor's text and selection back as in the program
// (the live asset takes the snapshot's text and list).
class TextEditingLibrary : public VTLContentTest::Library
{
public:
    using VTLContentTest::Library::Library;
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& imported, VTLContentAssetLibrary* from) override
    {
        if (VTLContentTextAssetFromObject(imported))
            if (const VTLModelObjectPtr live = text.lock())
                return live;
        return VTLContentTest::Library::importAsset(imported, from);
    }
    using VTLContentTest::Library::importAsset;
    std::weak_ptr<VTLModelObject> text;
};

class TextEditingFixture : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        VTLContentTextFlowRegister();
        // The model follows each keystroke (no typing step to wait for).
        VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    }
    void TearDown() override
    {
        VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        PageEditorFixture::TearDown();
    }

    // The chain of placeChain showing `text` as the test library's asset, the window shown;
    // with `paragraphRuns`, one paragraph run from each line feed on (else one for the whole text).
    Editor& showChain(const QString& text, bool paragraphRuns = false)
    {
        Editor& editor = newEditor();
        library = std::make_shared<TextEditingLibrary>(editor.project);
        services.libraries[editor.project->identifier()] = library;
        editor.place({});
        asset = VTLInMemoryTextAsset::assetWithText(text);
        // One paragraph run from each line feed on, as a stored text has them.
        const QString stored = asset->textContent();
        VTLContentTextFormatList::FormatArray paragraphs;
        for (qsizetype start = 0; paragraphRuns && start < stored.size();) {
            qsizetype next = stored.indexOf(QLatin1Char('\n'), start + 1);
            if (next < 0)
                next = stored.size();
            paragraphs.append(VTLContentTextFormat::createFast(
                quint64(start), quint64(next), {{kVTLContentTextFormatParagraphWrapped, VTLRandomizationGloballyUniqueString()}}));
            start = next;
        }
        if (paragraphRuns)
            asset->setTextFormatList(VTLContentTextFormatList::create(paragraphs));
        asset->setDocument(editor.project);
        library->text = asset;
        library->assets.insert(asset->identifier(), asset);
        placeChain(editor, asset);
        EXPECT_TRUE(editor.show());
        return editor;
    }

    // Three linked boxes, 300 x 96 points (four lines) each, one below the other, on the editor's
    // page, the first showing `text`; no undo step.
    void placeChain(Editor& editor, const VTLModelObjectPtr& text)
    {
        VTLChangeStream::disableUndoRegistrationGlobally();
        for (int i = 0; i < 3; ++i) {
            auto box = VTLModelObject::create<VTLContentTextBox>();
            box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 80 + 150 * i, 300, 96));
            box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
            box->setValue(kVTLInspectorTextLineSpacingKey, 24.0);
            box->setValue(QStringLiteral("textContentPadding"), QStringLiteral("cssbox(0,0,0,0)"));
            editor.manager->appendChild(box);
            if (i > 0)
                box->connectToPrecedingTextBox(boxes.last());
            boxes << box;
        }
        boxes.first()->assignAsset(text);
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes.first(), text);
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
    // A change in the font panel; offscreen no window is active for the panel to send it to, so
    // it is delivered to the controller as the command router delivers it.
    static std::function<void(Editor&)> fontPanelChange(const std::function<void(QFont&)>& change)
    {
        return [change](Editor& editor) {
            VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
            QFont font = panels->fontDialog()->currentFont();
            change(font);
            panels->fontDialog()->setCurrentFont(font);
            editor.controller->performPanelAction(QStringLiteral("changeFont:"), panels);
        };
    }

    static QPointF centre(const TextBox& box)
    {
        return box->value(kVTLInspectorMetricsFrameKey).toRectF().center();
    }
    std::shared_ptr<VTLEditingTextBoxSelectionHostLayer> hostOf(Editor& editor, const TextBox& box) const
    {
        return std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(
            editor.controller->selectionHostingLayerForIdentifier(box->identifier()));
    }
    std::shared_ptr<VTLContentOperationTextEditing> running(Editor& editor, const TextBox& box) const
    {
        const auto host = hostOf(editor, box);
        return host ? host->textEditOperation() : nullptr;
    }
    // Select with one click, then a short click at `point` starts editing.
    std::shared_ptr<VTLContentOperationTextEditing> startEditing(Editor& editor, const TextBox& box, QPointF point = {})
    {
        editor.click(centre(box));
        editor.click(point.isNull() ? centre(box) : point);
        return running(editor, box);
    }
    QString containerText(Editor& editor, const TextBox& box) const
    {
        return VTLDOMTextContent(editor.domElement(box->containerIdentifier()));
    }
    // Keys go to the window as a user's reach it (the focus widget takes them).
    void type(Editor& editor, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(editor.window.windowHandle(), c.toLatin1());
    }
    void key(Editor& editor, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(editor.window.windowHandle(), k, modifiers);
    }
    // The caret's index in the asset, or -1.
    qint64 caretIndex(Editor& editor) const
    {
        for (const TextBox& box : boxes)
            if (const auto operation = running(editor, box)) {
                const QVariant range = operation->currentDOMTextRange();
                return range.isValid() ? qint64(range.value<VTLDOMTextRange>().location()) : -1;
            }
        return -1;
    }
    int documentSteps(Editor& editor) const { return editor.project->changeStream()->undoCount(); }

    VTLContentTest::Services services;
    std::shared_ptr<TextEditingLibrary> library;
    std::shared_ptr<VTLInMemoryTextAsset> asset;
    QList<TextBox> boxes;
};

} // namespace VTLPageEditorTest
