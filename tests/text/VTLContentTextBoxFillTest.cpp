// Filling a text element: the selection of an element being edited stays at its text position,
// the synthesized hyphen marks a box that ends inside a word, and undo while editing refreshes
// the editing's selection.
#include "VTLTextBoxEditorPageTestSupport.h"

#include "text/VTLContentTextEditingOperation.h"
#include "web/VTLDOMText.h"

#include <gtest/gtest.h>

using namespace VTLTextBoxTest;

namespace {

//                                 0 1234567890 12345678901
const QString kText = QStringLiteral("\nFirst one\nSecondword");

// Adds a shorthand for the box's text container, the element that each fill in these tests
// rewrites.
struct FillFixture : TextBoxPageFixture
{
    // Looks the element up in the page on each call, so the tests keep no handle of their own from
    // before a fill.
    VTLDOMElement text() const { return element(box->containerIdentifier()); }
};

// A minimal editing operation that counts how often it is told to refresh its selection. The other
// overrides do nothing or return an empty variant, so the box's calls leave a trace only in
// refreshes.
class Editing : public VTLContentTextEditingOperation
{
public:
    explicit Editing(VTLEditingWebView* view) : m_view(view) {}
    QVariant currentDOMTextRange() const override { return {}; }
    void updateWebViewWithChangedFormats() override {}
    void selectDOMTextRange(const QVariant&) override {}
    void updateTextAssetAndWebViewWhileRecordingUndoActionWithName(const QString&, const TextBoxBlock&) override {}
    QVariant operationPropertyForKey(const QString& key) const override
    {
        // Only the web view key gets an answer, passed as a QObject pointer; any other key yields
        // an invalid QVariant.
        return key == kVTLContentOperationPropertiesWebViewKey ? QVariant::fromValue<QObject*>(m_view) : QVariant();
    }
    void refreshSelectedTextRangeAndParagraphs() override { ++refreshes; }
    int refreshes = 0;

private:
    // Not owned: the view has to outlive the operation.
    VTLEditingWebView* m_view;
};

} // namespace

TEST_F(FillFixture, RefillingAnElementBeingEditedKeepsTheSelectionAtItsTextPosition)
{
    assignText(kText);
    ASSERT_TRUE(render());
    VTLDOMSetContentEditableForDomElement(text(), true);
    // Positions count from the leading line feed, so S is 11 and the range 13, length 3, covers
    // "con" in "Secondword".
    view.setSelectedDOMRange(VTLDOMRangeForNSRangeOfTextWithinContainer(text(), 13, 3));
    // Remembered to prove that the fill replaced the children. Had the fill left the element
    // alone, the selection checks below would pass without testing anything.
    const VTLDOMNode before = text().firstChild();

    box->fillDOMNodeWithTextContent(text(), {});
    EXPECT_FALSE(text().contains(before));  // filled anew
    // The nodes differ after the fill, so the selection is compared as a text position and not as
    // DOM nodes and offsets.
    const VTLDOMTextRange selected = VTLDOMTextRangeForDOMRangeWithinContainer(view.selectedDOMRange(), text());
    EXPECT_EQ(selected.location(), 13u);
    EXPECT_EQ(selected.length(), 3);

    // A selection outside the element is none of the fill's business.
    view.setSelectedDOMRange(VTLDOMRange());
    box->fillDOMNodeWithTextContent(text(), {});
    EXPECT_TRUE(view.selectedDOMRange().isNull());
}

TEST_F(FillFixture, ABoxEndingInsideAWordShowsASynthesizedHyphenThatEditingStrips)
{
    assignText(kText);
    ASSERT_TRUE(render());
    box->setTextRange({0, 14});  // ends between "Sec" and "ondword"
    box->fillDOMNodeWithTextContent(text(), {});
    ASSERT_TRUE(text().hasAttribute(QStringLiteral("data-fake-hyphen")));
    const QList<VTLDOMElement> hyphens = text().querySelectorAll(QStringLiteral("ins[data-synthesized-hyphen]"));
    ASSERT_EQ(hyphens.size(), 1);
    EXPECT_EQ(hyphens.first().textContent(), QStringLiteral("-"));
    // The hyphen counts as part of textContent, so the element's text reads "Sec-" although the
    // asset has no such character.
    EXPECT_TRUE(text().textContent().endsWith(QStringLiteral("Sec-")));
    // Only the editor page shows it.
    box->fillDOMNodeWithTextContent(text(), attributes(2));
    EXPECT_TRUE(text().querySelectorAll(QStringLiteral("ins")).isEmpty());

    // The previous fill left no ins element, so the hyphen has to be filled in again before
    // stripping can be tested.
    box->fillDOMNodeWithTextContent(text(), {});
    VTLContentTextBoxStripFakeHyphensFromTextBoxElement(text());
    EXPECT_TRUE(text().querySelectorAll(QStringLiteral("ins")).isEmpty());
    EXPECT_TRUE(text().textContent().endsWith(QStringLiteral("Sec")));

    // The range covers characters 0 to 9; the next one, 10, is the line feed, so no word is cut.
    box->setTextRange({0, 10});  // ends before a line feed
    box->fillDOMNodeWithTextContent(text(), {});
    EXPECT_FALSE(text().hasAttribute(QStringLiteral("data-fake-hyphen")));
    EXPECT_TRUE(text().querySelectorAll(QStringLiteral("ins")).isEmpty());

    // The flow layout's answer wins over the letters.
    VTLContentTextBoxSetLinebreakRequiresHyphenProvider([](const VTLContentTextBox&, quint64 index) { return index == 10; });
    // The range still ends at 10, where the letters alone gave no hyphen. The provider says yes
    // for just that index, the one after the last character shown.
    box->fillDOMNodeWithTextContent(text(), {});
    // The provider is set through a free function and not on this box, so it must be cleared or it
    // would stay in place for later tests.
    VTLContentTextBoxSetLinebreakRequiresHyphenProvider(nullptr);
    EXPECT_TRUE(text().hasAttribute(QStringLiteral("data-fake-hyphen")));
}

TEST_F(FillFixture, UndoAndRedoWhileEditingRefreshTheEditingSelection)
{
    assignText(kText);
    ASSERT_TRUE(render());
    const VTLChangeStreamPtr stream = project.stream();
    // Records one alignment change as an undoable action. Ending the event loop iteration in each
    // call keeps two recorded changes out of the same iteration.
    auto recordAlignment = [&](int alignment) {
        stream->beginDefaultActionWithLabel(QStringLiteral("Alignment"));
        box->beginRecordingValueChangesIntoChangeStream(stream);
        box->setValue(kVTLInspectorTextAlignmentKey, alignment);
        box->finishRecordingValueChangesIntoChangeStream();
        endEventLoopIteration();
    };
    const auto editing = std::make_shared<Editing>(&view);
    recordAlignment(1);
    // The operation exists but is not attached yet. A refresh here would make the count below 2
    // instead of 1.
    stream->undo();  // not being edited: nothing to refresh
    box->setEditingOperation(editing);
    recordAlignment(2);
    stream->undo();
    // Recording the change while the operation was attached must not have refreshed either: the
    // one refresh comes from the undo.
    EXPECT_EQ(editing->refreshes, 1);
    stream->redo();
    EXPECT_EQ(editing->refreshes, 2);
    // Detaches the operation, so the box does not go on being edited after the test.
    box->setEditingOperation(nullptr);
}
