// What the text editing operation reports and rewrites around the engine's callbacks: the missing
// font under the selection after each selection change, and the colour of a style about to be
// applied, written in the program's own form.
#include "operations/VTLOperationsTestSupport.h"

#include "content/VTLContentServices.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "operations/VTLTextEditingFontItems.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLEditingWebView.h"

#include <gtest/gtest.h>

namespace {

// Starts a real text editing operation on a text box and calls its web view callbacks directly,
// standing in for the engine. The fixture installs this recorder as the font items target and
// points the asset library service at the project's library. One test sets a selection, fires the
// selection callback and reads the recorded state; the other passes in a style map and reads it
// back after the callback has rewritten it. The recorder appends one entry to each list per call,
// so the length of a list counts the reports.
class RecordingFontItems : public VTLTextEditingFontItemsTarget
{
public:
    void updateFontItemsScheduleBeforeNextRunloop(const std::shared_ptr<VTLModelDocumentContext>& document,
                                                  const QVariantMap& fontState) override
    {
        documents.append(document);
        states.append(fontState);
    }
    QList<std::shared_ptr<VTLModelDocumentContext>> documents;
    QList<QVariantMap> states;
};

// The services and the font items target are global, so SetUp replaces them after the base fixture
// is ready and TearDown puts them back before the base is torn down.
struct TextEditingReportFixture : VTLOperationsTest::OperationsFixture
{
    VTLContentServices previousServices;
    RecordingFontItems fontItems;
    std::shared_ptr<VTLInMemoryTextAsset> asset;
    std::shared_ptr<VTLContentTextBox> box;
    std::shared_ptr<VTLContentOperationTextEditing> operation;
    // Serves just as the callbacks' sender argument; the tests load no page into it.
    VTLEditingWebView view{QRect(0, 0, 400, 300)};

    void SetUp() override
    {
        OperationsFixture::SetUp();
        previousServices = VTLContentGetServices();
        // A copy, so that the other services stay as they were and the saved set can be restored
        // whole.
        VTLContentServices services = previousServices;
        const auto library = project.library;
        // The lambda keeps its own copy of the library pointer, so the raw pointer it returns
        // stays valid while these services are installed. It gives the same library for every
        // document.
        services.assetLibrary = [library](const VTLModelDocumentContextPtr&) { return library.get(); };
        VTLContentSetServices(services);
        VTLTextEditingSetFontItemsTarget(&fontItems);
    }
    void TearDown() override
    {
        // Ended while the target and services are still installed; null if the test stopped before
        // starting it.
        if (operation)
            end(operation, false);
        // The target is a plain pointer to a member of this fixture and must not outlive it.
        VTLTextEditingSetFontItemsTarget(nullptr);
        VTLContentSetServices(previousServices);
        OperationsFixture::TearDown();
    }

    // A box showing "\nPlain Gone plain": "Gone" (asset indexes 7 to 11) is set in a font this
    // machine does not have.
    void editBoxWithMissingFont()
    {
        // The line feed is index 0, "Plain" 1 to 5 and the space 6, so "Gone" fills 7 to 10 and 11
        // is the exclusive end.
        asset = VTLInMemoryTextAsset::assetWithText(QStringLiteral("\nPlain Gone plain"));
        asset->setDocument(project.document);
        asset->textFormatList()->addFormatSorted(VTLContentTextFormat::createFast(
            7, 11, {{kVTLContentTextFormatTempMissingFontFace, QStringLiteral("Gone Sans")}}));
        project.library->assets.insert(asset->identifier(), asset);
        box = place<VTLContentTextBox>(QRectF(100, 100, 300, 100));
        // The switch is global, so the two calls must stay paired around the assignment.
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->assignAsset(asset);
        VTLChangeStream::enableUndoRegistrationGlobally();
        // The same object, not a copy: the missing font run was added to this asset's list.
        ASSERT_EQ(box->contentTextAsset(), asset.get());
        operation = start(std::make_shared<VTLContentOperationTextEditing>(), {box});
        ASSERT_EQ(operation->state(), VTLContentOperation::Begun);
        ASSERT_EQ(operation->firstActiveTextBox(), box);
    }
};

} // namespace

TEST_F(TextEditingReportFixture, TheSelectionChangeReportsTheMissingFontUnderTheSelection)
{
    editBoxWithMissingFont();
    const qint64 boxStart = box->containsText() ? box->textRange().location : 0;
    const QVariantMap missing{{kVTLContentTextFormatTempMissingFontFace, QStringLiteral("Gone Sans")}};
    struct Case
    {
        const char* name;
        VTLRange assetRange;
        QVariantMap expected;
    };
    // Ranges are location and length in the asset. The expected values fit one rule: the run
    // starts before the selection's end and ends at or after its start. {3, 5} ends at 8, past 7,
    // and counts; {1, 5} ends at 6 and does not; the caret at 7 fails because 7 is not before 7.
    const Case cases[] = {
        {"over the run", {7, 4}, missing},
        {"inside the run", {8, 1}, missing},
        {"reaching into the run", {3, 5}, missing},
        {"caret at the run's end", {11, 0}, missing},  // runs ending at the selection count
        {"before the run", {1, 5}, {}},
        {"caret at the run's start", {7, 0}, {}},
        {"after the run", {12, 4}, {}},
        {"back over it", {9, 3}, missing},
        {"no selection", {VTLNotFound, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation takes ranges relative to the box's first character, so the box start is
        // subtracted; VTLNotFound is a marker and must not be shifted.
        const VTLRange relative = c.assetRange.location == VTLNotFound
                                      ? c.assetRange
                                      : VTLRange{c.assetRange.location - boxStart, c.assetRange.length};
        operation->setSelectedTextRange(relative);
        // Cleared after the selection is set, so the count below covers the callback alone.
        fontItems.states.clear();
        operation->webViewDidChangeSelection(&view);
        ASSERT_EQ(fontItems.states.size(), 1);
        // No missing font is still reported, as an empty map, which lets the target drop an
        // earlier one.
        EXPECT_EQ(fontItems.states.first(), c.expected);
        EXPECT_EQ(fontItems.documents.last(), project.document);
    }
}

TEST_F(TextEditingReportFixture, ColoursOfAStyleAreStoredInOneForm)
{
    editBoxWithMissingFont();
    struct Case
    {
        QString given;
        QString stored;
    };
    // Opaque colours become six lowercase hex digits, with #f00 doubling each digit; a translucent
    // one keeps rgba with no spaces and two decimals, so 0.5 becomes 0.50.
    const Case cases[] = {
        {"rgb(255, 0, 0)", "#ff0000"},
        {"#f00", "#ff0000"},
        {"#FF0000", "#ff0000"},
        {" rgb(255,0,0) ", "#ff0000"},
        {"rgba(0, 0, 255, 0.5)", "rgba(0,0,255,0.50)"},
        {"not a colour", "not a colour"},  // left for the engine to refuse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // The weight rides along to show that the other properties are left alone.
        QVariantMap style{{QStringLiteral("color"), c.given}, {QStringLiteral("font-weight"), QStringLiteral("bold")}};
        EXPECT_TRUE(operation->webViewShouldApplyStyle(&view, &style, VTLDOMRange()));
        EXPECT_EQ(style.value(QStringLiteral("color")).toString(), c.stored);
        EXPECT_EQ(style.value(QStringLiteral("font-weight")).toString(), QStringLiteral("bold"));
    }
    // The two spellings of a pasted red become one value.
    QVariantMap a{{QStringLiteral("color"), QStringLiteral("rgb(255, 0, 0)")}};
    QVariantMap b{{QStringLiteral("color"), QStringLiteral("#f00")}};
    VTLTextEditingNormalizeStyleColor(a);
    VTLTextEditingNormalizeStyleColor(b);
    // Whole maps are compared, so styles that differ just in spelling now count as equal.
    EXPECT_EQ(a, b);
}
