// The typography controls: what they show for one font, a mixed selection and a missing font;
// refresh requests of one turn coalesced; typed sizes kept in range; and a change reaching the
// selected text box of the controls' own project as one step.
#include "VTLInspectorTestSupport.h"

#include "graphics/VTLFontManager.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontPreviewView.h"
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLNotificationCenter.h"

#include <QColorDialog>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

using VTLInspectorTest::InspectorFixture;

VTLFont typographyFace(const QString& family, const QString& style, double size)
{
    for (const VTLFontFamilyMember& member : VTLFontManager::sharedFontManager().availableMembersOfFontFamily(family))
        if (member.faceName == style)
            return VTLFont::fontWithName(member.fontName, size);
    return {};
}

// Controls over the shared font manager whose sends are recorded: the selected font at each send,
// whether it came as attributes, and whether the manager's from-inspector flag was on.
struct TypographyHarness
{
    struct Sent
    {
        VTLFont font;
        bool attributes = false;
        bool fromInspector = false;
    };
    TypographyHarness()
    {
        controls.setChangeSender([this](bool attributes, bool) {
            sent.append({fm.selectedFont(), attributes, fm.fromInspector()});
        });
        controls.setSeveralFontsSource([this] { return several; });
        controls.setMultipleValuesSource([this] { return multiple; });
    }
    void select(const VTLFont& font)
    {
        fm.setSelectedFont(font);
        controls.updateFontItems();
    }
    VTLFontManager& fm = VTLFontManager::sharedFontManager();
    VTLInspectorTypographyControls controls{VTLFontManager::sharedFontManager()};
    QList<Sent> sent;
    bool several = false;
    std::optional<VTLInspectorTypographyControls::MultipleValues> multiple;
};

TEST(InspectorTypographyTest, OneFontMixedSizesAndAFamilyWithoutBold)
{
    TypographyHarness h;
    const VTLFont boldOblique = typographyFace(QStringLiteral("DejaVu Sans"), QStringLiteral("Bold Oblique"), 14.7);
    ASSERT_TRUE(boldOblique);
    h.select(boldOblique);
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(h.controls.facePopUp()->currentText(), QStringLiteral("Bold Oblique"));
    EXPECT_TRUE(h.controls.facePopUp()->isEnabled());
    EXPECT_TRUE(h.controls.boldItalic()->isSelected(0) && h.controls.boldItalic()->isSegmentEnabled(0));
    EXPECT_TRUE(h.controls.boldItalic()->isSelected(1) && h.controls.boldItalic()->isSegmentEnabled(1));
    EXPECT_EQ(h.controls.sizeField()->text(), QStringLiteral("14"));  // the fraction dropped
    EXPECT_TRUE(VTLInspectorHasIconNamed(QStringLiteral("bold")) && VTLInspectorHasIconNamed(QStringLiteral("italic")));

    // Several fonts of one face in different sizes: the face stays, the size shows "multi".
    h.several = true;
    h.multiple = VTLInspectorTypographyControls::MultipleValues{false, true};
    h.controls.updateFontItems();
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(h.controls.boldItalic()->isSelected(0));
    EXPECT_TRUE(h.controls.sizeField()->text().isEmpty());
    EXPECT_EQ(h.controls.sizeField()->placeholderText(), QStringLiteral("multi"));
    // Different faces: "Multiple values", the face pop-up and both segments off.
    h.multiple = VTLInspectorTypographyControls::MultipleValues{true, true};
    h.controls.updateFontItems();
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Multiple values"));
    EXPECT_FALSE(h.controls.facePopUp()->isEnabled());
    EXPECT_FALSE(h.controls.boldItalic()->isSegmentEnabled(0) || h.controls.boldItalic()->isSelected(0));
    // Not knowing what differs leaves the controls as they are.
    h.multiple.reset();
    h.several = true;
    h.fm.setSelectedFont(typographyFace(QStringLiteral("Liberation Serif"), QStringLiteral("Regular"), 10));
    h.controls.updateFontItems();
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Multiple values"));

    // A family with no bold member: bold off and disabled.
    h.several = false;
    const VTLFont math = typographyFace(QStringLiteral("DejaVu Math TeX Gyre"), QStringLiteral("Regular"), 12);
    ASSERT_TRUE(math);
    h.select(math);
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("DejaVu Math TeX Gyre"));
    EXPECT_FALSE(h.controls.boldItalic()->isSegmentEnabled(0));
    EXPECT_FALSE(h.controls.boldItalic()->isSelected(0));
    EXPECT_EQ(h.controls.sizeField()->placeholderText(), QString());
    EXPECT_EQ(h.controls.sizeField()->text(), QStringLiteral("12"));
}

TEST(InspectorTypographyTest, AMissingFontIsMarkedExceptWhileTheMenuIsOpenAndRequestsOfOneTurnRefreshOnce)
{
    TypographyHarness h;
    h.select(typographyFace(QStringLiteral("Liberation Sans"), QStringLiteral("Regular"), 12));
    const int before = h.controls.refreshCount();
    h.controls.scheduleUpdate({{kVTLInspectorTypographyMissingFontKey, QStringLiteral("Bar")}});
    h.controls.scheduleUpdate({{kVTLInspectorTypographyMissingFontKey, QStringLiteral("Foo")}});
    VTLInspectorTest::endEventLoopIteration();
    EXPECT_EQ(h.controls.refreshCount(), before + 1);
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Liberation Sans [Foo]"));

    h.controls.fontMenuWillOpen();
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(h.controls.familyPopUp()->findText(QStringLiteral("Liberation Sans [Foo]")), -1);
    h.controls.fontMenuDidClose();
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Liberation Sans [Foo]"));
    // Choosing the marker item sends nothing.
    h.controls.fontSelected(h.controls.familyTitle());
    EXPECT_TRUE(h.sent.isEmpty());

    // A refresh for a font with nothing missing drops the marker and forgets the name.
    h.controls.updateFontItems();
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Liberation Sans"));
    h.controls.updateFontItems();
    EXPECT_TRUE(h.controls.missingFontName().isEmpty());

    // A damaged document's endless name is cut.
    h.controls.addMissingFontName(QString(100000, QLatin1Char('x')));
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Liberation Sans [%1]").arg(QString(128, QLatin1Char('x'))));

    const QList<QPair<QString, QString>> titles{
        {QStringLiteral("Liberation Sans [Foo]"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("[Foo]"), QString()},
    };
    for (const auto& [title, family] : titles)
        EXPECT_EQ(VTLInspectorTypographyControls::fontNameWithoutMissingFontName(title), family) << title.toStdString();
}

TEST(InspectorTypographyTest, ChangesGoOutFromTheInspectorAndTypedSizesStayInRange)
{
    TypographyHarness h;
    h.controls.show();
    const QList<QPair<QString, double>> typed{
        {QStringLiteral("24"), 24}, {QStringLiteral("0"), 1}, {QStringLiteral("-5"), 1}, {QStringLiteral("100000"), 1000}};
    for (const auto& [text, expected] : typed) {
        h.select(typographyFace(QStringLiteral("DejaVu Serif"), QStringLiteral("Book"), 12));
        h.sent.clear();
        h.controls.sizeField()->setFocus();
        h.controls.sizeField()->setText(text);
        QTest::keyClick(h.controls.sizeField(), Qt::Key_Return);
        ASSERT_EQ(h.sent.size(), 1) << text.toStdString();
        EXPECT_DOUBLE_EQ(h.sent[0].font.pointSize(), expected) << text.toStdString();
        EXPECT_EQ(h.sent[0].font.familyName(), QStringLiteral("DejaVu Serif"));
        EXPECT_TRUE(h.sent[0].attributes && h.sent[0].fromInspector);
        EXPECT_FALSE(h.fm.fromInspector());
    }
    // Even a size handed in directly is bounded.
    h.sent.clear();
    h.controls.fontSizeChanged(-3);
    ASSERT_EQ(h.sent.size(), 1);
    EXPECT_DOUBLE_EQ(h.sent[0].font.pointSize(), 1);

    // A face, then bold: the face keeps the size; bold converts within the family.
    h.select(typographyFace(QStringLiteral("DejaVu Serif"), QStringLiteral("Book"), 12));
    h.sent.clear();
    h.controls.traitSelected(QStringLiteral("Italic"));
    ASSERT_EQ(h.sent.size(), 1);
    EXPECT_TRUE(h.sent[0].font.isItalic());
    EXPECT_FALSE(h.sent[0].attributes);
    EXPECT_DOUBLE_EQ(h.sent[0].font.pointSize(), 12);
    EXPECT_EQ(h.controls.facePopUp()->currentText(), QStringLiteral("Italic"));
    h.controls.boldItalic()->setSelected(0, true);
    h.controls.boldItalicChanged();
    ASSERT_EQ(h.sent.size(), 2);
    EXPECT_TRUE(h.sent[1].font.isBold() && h.sent[1].font.isItalic());
    // Another family keeps the traits and size.
    h.controls.fontSelected(QStringLiteral("Liberation Serif"));
    ASSERT_EQ(h.sent.size(), 3);
    EXPECT_EQ(h.sent[2].font.familyName(), QStringLiteral("Liberation Serif"));
    EXPECT_TRUE(h.sent[2].font.isBold() && h.sent[2].font.isItalic());
    EXPECT_EQ(h.controls.familyTitle(), QStringLiteral("Liberation Serif"));
}

using TypographyElementTest = InspectorFixture;

TEST_F(TypographyElementTest, ASizeTypedForASelectedBoxIsOneStepOfItsOwnProject)
{
    auto box = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(box, project);
    endEventLoopIteration();
    VTLFontManager::sharedFontManager().setSelectedFont(box->boxFont());
    std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(kVTLInspectorViewElementTypography, {}, manager));
    auto* controls = qobject_cast<VTLInspectorTypographyControls*>(element.get());
    ASSERT_TRUE(controls);
    const int before = int(steps().size());
    const QString face = box->boxFont().fontName();

    controls->fontSizeChanged(100000);
    endEventLoopIteration();
    EXPECT_DOUBLE_EQ(box->boxFontSize(), kVTLInspectorMaximumFontSize);
    EXPECT_EQ(box->boxFont().fontName(), face);
    ASSERT_EQ(steps().size(), before + 1);
    project->changeStream()->undo();
    EXPECT_NE(box->boxFontSize(), kVTLInspectorMaximumFontSize);
}

// A box whose face is not on this machine, selected by a click in the page: the family shows the
// missing face's name; a box whose face is here shows none.
TEST_F(TypographyElementTest, SelectingABoxWhoseFaceIsMissingShowsItsNameBesideTheFamily)
{
    const auto pane = VTLInspectorViewController::createForManager(manager);
    manager->setPaneController(pane);
    std::unique_ptr<QWidget> view(pane->view());
    auto* controls = qobject_cast<VTLInspectorTypographyControls*>(
        VTLInspectorMakeViewElement(kVTLInspectorViewElementTypography, {}, manager));
    ASSERT_TRUE(controls);
    controls->setParent(pane->viewSelector());
    auto missing = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    missing->setValue(kVTLInspectorTextFontKey, QVariantMap{{kVTLFontAdditionsFontNameKey, QStringLiteral("VtlNoSuchFace-Light")},
                                                            {kVTLFontAdditionsFontSizeKey, 18.0}});
    auto present = place<VTLContentTextBox>(QRectF(300, 200, 200, 100));
    present->setBoxFont(typographyFace(QStringLiteral("DejaVu Serif"), QStringLiteral("Book"), 14));
    ASSERT_TRUE(editor->show());

    editor->click(QPointF(60, 250));
    endEventLoopIteration();
    endEventLoopIteration();
    EXPECT_TRUE(controls->familyTitle().endsWith(QStringLiteral("[VtlNoSuchFace-Light]"))) << controls->familyTitle().toStdString();
    editor->click(QPointF(350, 250));
    endEventLoopIteration();
    endEventLoopIteration();
    EXPECT_FALSE(controls->familyTitle().contains(QLatin1Char('['))) << controls->familyTitle().toStdString();
    manager->setPaneController(this->pane);
}

TEST_F(TypographyElementTest, ThePaneHandsRequestsToItsTypographyElementOneRefreshPerTurn)
{
    const auto pane = VTLInspectorViewController::createForManager(manager);
    std::unique_ptr<QWidget> view(pane->view());
    VTLFontManager::sharedFontManager().setSelectedFont(typographyFace(QStringLiteral("DejaVu Sans"), QStringLiteral("Book"), 12));
    auto* controls = qobject_cast<VTLInspectorTypographyControls*>(
        VTLInspectorMakeViewElement(kVTLInspectorViewElementTypography, {}, manager));
    ASSERT_TRUE(controls);
    controls->setParent(pane->viewSelector());
    const int before = controls->refreshCount();
    pane->updateInlineTextItemsScheduleBeforeNextRunloop({});
    pane->updateInlineTextItemsScheduleBeforeNextRunloop({{kVTLInspectorTypographyMissingFontKey, QStringLiteral("Foo")}});
    endEventLoopIteration();
    EXPECT_EQ(controls->refreshCount(), before + 1);
    EXPECT_EQ(controls->familyTitle(), QStringLiteral("DejaVu Sans [Foo]"));

    // The font sample element in the same window shows the font.
    auto* preview = dynamic_cast<VTLFontPreviewView*>(VTLInspectorMakeViewElement(kVTLInspectorViewElementFontPreview, {}, manager));
    ASSERT_TRUE(preview);
    preview->setParent(pane->viewSelector());
    controls->updateFontItems();
    EXPECT_EQ(preview->lastFontAttributes().value(VTLFontFormatKeys::fontSize).toDouble(), 12.0);
}

// The sample element as the inspector makes it, given the first selection's font at once (before
// its template has loaded, as on the first selection after start): once loaded it shows that font,
// and at the element's own height its size label is whole.
TEST_F(TypographyElementTest, TheFontSampleShowsTheFirstSelectionWithAWholeSizeLabel)
{
    std::unique_ptr<VTLFontPreviewView> preview(
        dynamic_cast<VTLFontPreviewView*>(VTLInspectorMakeViewElement(kVTLInspectorViewElementFontPreview, {}, manager)));
    ASSERT_TRUE(preview);
    ASSERT_FALSE(preview->isTemplateLoaded());
    preview->setFont(VTLFont::fontWithName(QStringLiteral("DejaVuSerif-Bold"), 14), false);
    preview->show();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return preview->isTemplateLoaded(); }, 10000));

    const VTLDOMElement sample = preview->textElement().querySelector(QStringLiteral("span"));
    EXPECT_EQ(VTLCSSPostscriptNameForDOMElement(sample), QStringLiteral("DejaVuSerif-Bold"))
        << preview->textElement().innerHTML().toStdString();
    EXPECT_EQ(preview->sizeElement().textContent(), QStringLiteral("14 px"));
    const QRectF label = preview->sizeElement().querySelector(QStringLiteral("span")).boundingClientRect();
    EXPECT_GT(label.height(), 0);
    EXPECT_LE(label.bottom(), preview->height());
    EXPECT_LE(preview->sizeElement().boundingClientRect().bottom(), preview->height());
}

// Elements share one preloaded family menu; a burst of font-set changes (an import, fonts added)
// preloads it once more and gives every element a fresh copy.
TEST(InspectorTypographyTest, ElementsShareOneFamilyMenuReloadedOncePerChangeOfTheFonts)
{
    VTLInspectorTypographyControls first{VTLFontManager::sharedFontManager()};
    const int preloads = VTLInspectorTypographyControls::fontMenuPreloadCount();
    VTLInspectorTypographyControls second{VTLFontManager::sharedFontManager()};
    EXPECT_EQ(VTLInspectorTypographyControls::fontMenuPreloadCount(), preloads);
    EXPECT_GT(second.familyPopUp()->count(), 1);
    const QAbstractItemModel* firstMenu = first.familyPopUp()->model();
    const QAbstractItemModel* secondMenu = second.familyPopUp()->model();

    std::thread poster([] {
        for (int i = 0; i < 3; ++i)
            VTLNotificationCenter::defaultCenter().post(kVTLFontSetChangedNotification);
    });
    poster.join();
    VTLNotificationCenter::defaultCenter().post(QStringLiteral("VTLFontAssetDidFinishImportingNotification"));
    VTLInspectorTest::endEventLoopIteration();
    EXPECT_EQ(VTLInspectorTypographyControls::fontMenuPreloadCount(), preloads + 1);
    EXPECT_NE(first.familyPopUp()->model(), firstMenu);
    EXPECT_NE(second.familyPopUp()->model(), secondMenu);
    // Each family is drawn in its own typeface.
    const int dejaVu = second.familyPopUp()->findText(QStringLiteral("DejaVu Serif"));
    ASSERT_GE(dejaVu, 0);
    EXPECT_EQ(second.familyPopUp()->itemData(dejaVu, Qt::FontRole).value<QFont>().family(), QStringLiteral("DejaVu Serif"));
}

// The element's colour well shows the shared colour panel's colour and follows it; a click
// brings the panel showing the well's colour and sends nothing.
TEST(InspectorTypographyTest, TheColourWellShowsAndBringsTheSharedColourPanel)
{
    TypographyHarness h;
    h.controls.show();
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    QColorDialog* panel = panels->colorPanel();
    panels->showColor(QColor(Qt::red));
    h.select(typographyFace(QStringLiteral("DejaVu Sans"), QStringLiteral("Book"), 12));
    ASSERT_TRUE(h.controls.colorWell());
    EXPECT_EQ(h.controls.colorWell()->color(), QColor(Qt::red));
    panels->showColor(QColor(Qt::blue));
    EXPECT_EQ(h.controls.colorWell()->color(), QColor(Qt::blue));

    h.sent.clear();
    QTest::mouseClick(h.controls.colorWell(), Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentColor(), QColor(Qt::blue));
    EXPECT_TRUE(h.sent.isEmpty());
    // No dialog of the well's own.
    EXPECT_TRUE(h.controls.window()->findChildren<QColorDialog*>().isEmpty());
    panel->hide();
}

} // namespace
