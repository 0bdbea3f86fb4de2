// The text styles panel: the styles of the selected text box listed (each in its look, and text
// out of the project never run as markup or script), a style edited through the inspector and the
// colour panel as one step, stripped as one step, applied to another box, and the per-project
// memory let go of when a project closes.
#include "pageeditor/VTLTextEditingFixture.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLFontManager.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLStylesManager.h"
#include "inspector/VTLStylesPanelController.h"
#include "inspector/VTLTextStylesListInspectorModel.h"
#include "inspector/VTLTextStylesListView.h"
#include "model/VTLChangeStream.h"
#include "model/VTLInspectorKeys.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLHighlightedText.h"
#include "ui/VTLEvent.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QThread>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QTest>
#include <QWebFrame>
#include <gtest/gtest.h>

namespace {

using VTLPageEditorTest::endEventLoopIteration;

// "red bold" occurs twice, so the tests look up the longer "red bold here" and "red bold again" to
// tell the two apart. Counting the leading newline as 0, the styled pieces start at 7, 26 and 41.
// "Plain" with a capital finds the unstyled start, not the last word.
const QString kStylesText = QStringLiteral("\nPlain red bold here then italic big and red bold again plain");

// Carries colour and weight only. Tests tell this style from the italic one by these keys, so
// neither map may gain a key of the other.
QVariantMap redBold()
{
    return {{kVTLContentTextFormatColor, QColor(Qt::red)}, {kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}};
}

// Shares no key with the red bold map, so an attribute found in the wrong place points to a style
// that leaked.
QVariantMap italicBig()
{
    return {{kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic}, {kVTLContentTextFormatFontSize, 18.0}};
}

// Builds a style by hand without giving it text ranges. That is enough for listing or applying it;
// tests that rewrite ranges take their styles from the list instead.
VTLContentTextStylePtr namedStyle(const QString& name, const QVariantMap& attributes, bool base = false)
{
    auto style = VTLContentTextStyle::create();
    style->setName(name);
    style->setFormatAttributes(attributes);
    style->setBaseStyle(base);
    return style;
}

// Gives the page up to 15 seconds to load and returns false if it has not; callers must check this
// before they query or click entries.
bool waitForReady(VTLTextStylesListView& list)
{
    return VTLTest::waitUntil([&] { return list.isReady(); }, 15000);
}

// Runs the script at once in the page and returns its value. A script that returns null gives a
// variant whose list is empty, which `entryPoint` relies on.
QVariant pageValue(VTLTextStylesListView& list, const QString& script)
{
    return list.mainFrame()->evaluateJavaScript(script);
}

// A point inside the entry at `index` (view and page coordinates are one here); (-1, -1) for none.
QPoint entryPoint(VTLTextStylesListView& list, int index)
{
    // Measures the entry in the page and goes 8 pixels in from its top left corner. An index
    // without an entry makes the script return null, so the list has no two members and the caller
    // gets (-1, -1).
    const QVariantList corner = pageValue(list, QStringLiteral("(function(){var e=document.querySelectorAll('#styles li')[%1];"
                                                               "if(!e)return null;var r=e.getBoundingClientRect();return [r.left+8,r.top+8];})()")
                                                    .arg(index))
                                    .toList();
    return corner.size() == 2 ? QPoint(corner.at(0).toInt(), corner.at(1).toInt()) : QPoint(-1, -1);
}

// Counts what the page has drawn, which can be fewer than `textStyles()` holds once the list is
// long.
int entryCount(VTLTextStylesListView& list)
{
    return pageValue(list, QStringLiteral("document.querySelectorAll('#styles li').length")).toInt();
}

// Drives the shared styles manager, its panel and its list view against a real page editor.
// `showStyledChain` must come first, since it lays the styled text, makes the inspector manager
// and names the current project. `selectFirstBox` then waits until the styles derived from that
// text reach the list, and `selectStyleInPanel` needs them there to find its entry. Tests read
// results back from the text runs with `runAt` and count undo steps with `documentSteps`.
class StylesPanelTest : public VTLPageEditorTest::TextEditingFixture
{
protected:
    void SetUp() override
    {
        TextEditingFixture::SetUp();
        VTLInspectorRegister();
        // The manager is shared across tests, and the panel and list are reached through it. The
        // fixture keeps plain pointers and deletes none of them.
        styles = VTLStylesManager::sharedManager();
        panel = styles->panelController();
        list = panel->listView();
    }
    void TearDown() override
    {
        panel->window()->hide();
        // The button state is shared too: a test that ended with the button marked as down would
        // make later changes look like part of a drag.
        VTLEventMouseButtonState::shared()->setLeftMouseCurrentlyDown(false);
        TextEditingFixture::TearDown();
        // The shared manager outlives the fixture, so styles left in it would show up in the next
        // test.
        styles->clearStyles();
    }
    // The chain of the text editing tests with two styles: red bold (twice) and italic 18 pt.
    VTLPageEditorTest::Editor& showStyledChain()
    {
        VTLPageEditorTest::Editor& editor = showChain(kStylesText);
        // The runs are laid without undo registration so that they add no steps of their own.
        // Registration must be back on before the method returns, or the step counts and undo
        // calls of the tests would fail.
        VTLChangeStream::disableUndoRegistrationGlobally();
        const QString text = asset->textContent();
        // This local hides the fixture's `list` to the end of the method: here the name means the
        // format list, not the list view.
        auto list = VTLContentTextFormatList::create({});
        const qint64 red = text.indexOf(QStringLiteral("red bold here"));
        const qint64 italic = text.indexOf(QStringLiteral("italic big"));
        const qint64 again = text.indexOf(QStringLiteral("red bold again"));
        // Ranges are half open: "red bold" is 8 characters long, so a start at 7 ends at 15, and
        // the longer search phrase only serves to find the right occurrence.
        list->insertFormat(VTLContentTextFormat::createFast(quint64(red), quint64(red + 8), redBold()));
        list->insertFormat(VTLContentTextFormat::createFast(quint64(italic), quint64(italic + 10), italicBig()));
        list->insertFormat(VTLContentTextFormat::createFast(quint64(again), quint64(again + 8), redBold()));
        asset->setTextFormatList(list);
        // The formats were replaced behind the boxes' backs, so the text ranges are worked out
        // again for the whole chain, starting at its first box.
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes.first(), asset);
        VTLChangeStream::enableUndoRegistrationGlobally();
        manager = VTLInspectorMakeManagerForDocument(editor.project);
        // Makes this project the manager's current one, so that the target box and the styles read
        // later are this project's.
        styles->setCurrentDocument(editor.project);
        return editor;
    }
    // Selects the first box; true once the page editor's styles reached the list.
    bool selectFirstBox(VTLPageEditorTest::Editor& editor)
    {
        editor.click(centre(boxes.first()));
        // Three styles are expected from three runs: the base style, the italic one, and one red
        // bold style that stands for both of its ranges. The target box is checked as well, since
        // the styles alone could belong to another box.
        return VTLTest::waitUntil([&] { return list->textStyles().size() == 3 && styles->targetTextBox() == boxes.first(); }, 10000);
    }
    VTLContentTextStylePtr styleWithAttribute(const QString& key) const
    {
        // Skips the base style because the box's own attributes may contain the same key. Returns
        // the first match, or null when no style has the key, for instance after it was stripped.
        for (const VTLContentTextStylePtr& style : list->textStyles())
            if (!style->isBaseStyle() && style->formatAttributes().contains(key))
                return style;
        return nullptr;
    }
    // The panel key and a style chosen by a click on its entry, as a user does.
    bool selectStyleInPanel(const VTLContentTextStylePtr& style)
    {
        styles->showStylesPanel();
        // A click can only land once the window is active and the page has loaded, so either
        // failing ends the attempt with false.
        if (!QTest::qWaitForWindowActive(panel->window()) || !waitForReady(*list))
            return false;
        // A style missing from the list has index -1, for which the page finds no entry. The point
        // is then (-1, -1) and the method returns false instead of clicking elsewhere.
        const QPoint point = entryPoint(*list, int(list->textStyles().indexOf(style)));
        if (point.x() < 0)
            return false;
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, point);
        // Waits for the very same style object, so a list refilled with equal but new styles does
        // not count.
        return VTLTest::waitUntil([&] { return list->selectedStyle() == style; }, 5000);
    }
    // The attributes of the character at `position` of the chain's asset (later runs win).
    QVariantMap runAt(qint64 position) const
    {
        QVariantMap attributes;
        // A run covers its start but not its end: for a run from 7 to 15, position 14 is inside
        // and 15 is not. A position of -1, from text that was not found, turns into the largest
        // unsigned number and matches no run, so the result is empty.
        for (const VTLContentTextFormatPtr& run : asset->textFormatList()->formats())
            if (run->startIdx() <= quint64(position) && quint64(position) < run->endIdx())
                for (auto it = run->formatAttributes().cbegin(); it != run->formatAttributes().cend(); ++it)
                    attributes.insert(it.key(), it.value());
        return attributes;
    }
    // Finds the first occurrence only and gives -1 if there is none.
    qint64 positionOf(const QString& text) const { return asset->textContent().indexOf(text); }

    VTLStylesManager* styles = nullptr;
    VTLStylesPanelController* panel = nullptr;
    VTLTextStylesListView* list = nullptr;
    VTLInspectorManager::Ptr manager;
};

// Looks at the styles from both ends: the list view's own data, and the computed CSS of the
// entries that the page has drawn for them.
TEST_F(StylesPanelTest, TheSelectedBoxListsItsBaseStyleAndBothStylesEachInItsLook)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    styles->showStylesPanel();
    ASSERT_TRUE(waitForReady(*list));
    EXPECT_TRUE(styles->stylesPanelVisible());
    EXPECT_TRUE(list->textStyles().first()->isBaseStyle());
    // Derived on the serial queue; the panel's state is set on the main thread only.
    EXPECT_NE(VTLPageEditorLastStylesDerivationThread(), QThread::currentThread());
    // One entry for each style: the two red bold ranges share theirs.
    ASSERT_EQ(entryCount(*list), 3);
    // Each sample is drawn with its own attributes over the box's.
    const QString look = QStringLiteral("(function(){var n=document.querySelectorAll('#styles li')[%1].querySelector('.s_name');"
                                        "while(n.lastElementChild)n=n.lastElementChild;var s=getComputedStyle(n);"
                                        "return [s.color,s.fontWeight,s.fontStyle,s.fontSize,n.textContent];})()");
    // Entries stand in the order of `textStyles()`, so an index into the one also addresses the
    // other.
    const int red = int(list->textStyles().indexOf(styleWithAttribute(kVTLContentTextFormatColor)));
    const int italic = int(list->textStyles().indexOf(styleWithAttribute(kVTLContentTextFormatFontStyle)));
    // The script walks down to the innermost last element of the name, because a sample may be
    // wrapped in several elements and only the innermost has the final look.
    const QVariantList redLook = pageValue(*list, look.arg(red)).toList();
    const QVariantList italicLook = pageValue(*list, look.arg(italic)).toList();
    ASSERT_EQ(redLook.size(), 5);
    ASSERT_EQ(italicLook.size(), 5);
    EXPECT_EQ(redLook.at(0).toString(), QStringLiteral("rgb(255, 0, 0)"));
    // The page may report the weight as a word or as a number, so both forms pass.
    EXPECT_TRUE(redLook.at(1).toString() == QLatin1String("bold") || redLook.at(1).toInt() >= 600) << redLook.at(1).toString().toStdString();
    // The entry is named after the text that it styles.
    EXPECT_EQ(redLook.at(4).toString(), QStringLiteral("red bold"));
    EXPECT_EQ(italicLook.at(2).toString(), QStringLiteral("italic"));
    EXPECT_EQ(italicLook.at(3).toString(), QStringLiteral("18px"));

    // Closing the panel turns the toolbar's observed key off.
    panel->window()->close();
    EXPECT_FALSE(styles->stylesPanelVisible());
}

// Uses a list view of its own, apart from the shared panel, because the panel's page may long have
// loaded in an earlier test.
TEST_F(StylesPanelTest, StylesSetBeforeThePageLoadedAppearOnceItHas)
{
    VTLTextStylesListView fresh;
    // Set before any wait, so the view has to keep the styles and fill the page when it becomes
    // ready.
    fresh.setTextStyles({namedStyle(QStringLiteral("base"), {}, true), namedStyle(QStringLiteral("one"), redBold())});
    ASSERT_TRUE(waitForReady(fresh));
    EXPECT_EQ(entryCount(fresh), 2);
}

// Text out of a project stays text: names that are markup or break out of a script string, and
// sizes no list can lay out.
TEST_F(StylesPanelTest, HostileNamesShowAsTextAndHugeListsAndSizesStayBounded)
{
    VTLTextStylesListView view;
    ASSERT_TRUE(waitForReady(view));
    // Each name would set `window.__hit` if it were run: as an image's error handler, by closing a
    // single or double quoted string, or through U+2028, which older JavaScript takes as a line
    // end inside a string literal.
    const QStringList names{QStringLiteral("<img src=x onerror=window.__hit=1>"), QStringLiteral("');window.__hit=1;('"),
                            QStringLiteral("\");window.__hit=1;(\""), QStringLiteral("a\u2028b</script><script>window.__hit=1</script>")};
    VTLContentTextStyleArray hostile;
    for (const QString& name : names)
        hostile << namedStyle(name, redBold());
    // Attribute values out of a project are no markup either.
    const QString breakout = QStringLiteral("x'\"><img src=x onerror=window.__hit=1>");
    // One style carries the same text in eight attributes, since each of them could find its way
    // into the sample's styling.
    hostile << namedStyle(QStringLiteral("face"), {{kVTLContentTextFormatFontFace, breakout}, {kVTLContentTextFormatColor, breakout},
                                                   {kVTLContentTextFormatFontWeight, breakout}, {kVTLContentTextFormatFontStyle, breakout},
                                                   {kVTLContentTextFormatDecoration, breakout}, {kVTLContentTextFormatFontVariant, breakout},
                                                   {kVTLContentTextFormatFontStretch, breakout}, {kVTLContentTextFormatFontSize, breakout}});
    view.setTextStyles(hostile);
    // An image's error handler would run later than the call that made the image, so the event
    // loop gets a turn before the checks.
    endEventLoopIteration();
    // Four names and the one style with odd attributes make five entries; fewer would mean that a
    // name broke the markup of the list.
    ASSERT_EQ(entryCount(view), names.size() + 1);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(pageValue(view, QStringLiteral("document.querySelectorAll('#styles li .s_name')[%1].textContent").arg(i)).toString(), names.at(i));
    // Text shown as text creates no elements, so not even a harmless image may appear.
    EXPECT_EQ(pageValue(view, QStringLiteral("document.querySelectorAll('img').length")).toInt(), 0);
    // The selection call takes an identifier from the page back as a JSON literal too.
    view.callPageFunction(QStringLiteral("selectStyleWithIdentifier"), {names.at(1)});
    // Checked last, after the names, the attributes and the selection call have all gone through
    // the page.
    EXPECT_EQ(pageValue(view, QStringLiteral("typeof window.__hit")).toString(), QStringLiteral("undefined"));

    // 50,000 styles: the list holds them all, the page shows a bounded number and counts the rest.
    VTLContentTextStyleArray many;
    // The sizes repeat in threes: 0, then -4, then 1,000,000. Two lie below what can be drawn and
    // one far above it.
    for (int i = 0; i < 50000; ++i)
        many << namedStyle(QStringLiteral("run %1").arg(i), {{kVTLContentTextFormatFontSize, i % 3 == 0 ? 0.0 : i % 3 == 1 ? -4.0 : 1e6}});
    view.setTextStyles(many);
    EXPECT_EQ(view.textStyles().size(), 50000);
    EXPECT_EQ(entryCount(view), VTLTextStylesListView::kMaximumListedStyles);
    // The number in the page is what is left over: 50,000 styles less 200 drawn entries gives
    // 49,800. A change of the listing limit has to change this text too.
    EXPECT_TRUE(pageValue(view, QStringLiteral("document.getElementById('more').textContent")).toString().contains(QStringLiteral("49800")));
    // The first three entries are enough, as they hold one of each size case. The size is read
    // from the innermost element, where the sample's own font size applies.
    const QVariantList sizes = pageValue(view, QStringLiteral("Array.prototype.slice.call(document.querySelectorAll('#styles li .s_name')).slice(0,3)"
                                                              ".map(function(h){while(h.lastElementChild)h=h.lastElementChild;"
                                                              "return parseFloat(getComputedStyle(h).fontSize);})"))
                                   .toList();
    ASSERT_EQ(sizes.size(), 3);
    // The samples are held within the two limits, whatever size the style itself has.
    for (const QVariant& size : sizes) {
        EXPECT_GE(size.toDouble(), VTLTextStylesListView::kMinimumSampleFontSize);
        EXPECT_LE(size.toDouble(), VTLTextStylesListView::kMaximumSampleFontSize);
    }
}

// Sends the edit through the inspector manager, not to the style, so it only arrives if selecting
// the style has bound the list to the inspector.
TEST_F(StylesPanelTest, ASelectedStyleBindsTheInspectorAndItsColourRewritesEveryRangeInOneStep)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const VTLContentTextStylePtr red = styleWithAttribute(kVTLContentTextFormatColor);
    ASSERT_TRUE(red);
    ASSERT_TRUE(selectStyleInPanel(red));
    ASSERT_TRUE(list->isInspectorBound());
    EXPECT_TRUE(panel->window()->property("__isStylesPanelInspectorBound").toBool());
    // A character style takes a colour but no paragraph settings, so line spacing and alignment
    // must be off while it is selected.
    EXPECT_TRUE(manager->isEnabledForKey(kVTLInspectorTextColorKey));
    EXPECT_FALSE(manager->isEnabledForKey(kVTLInspectorTextLineSpacingKey));
    EXPECT_FALSE(manager->isEnabledForKey(kVTLInspectorTextAlignmentKey));

    // Steps are compared with a count taken just before the edit, so whatever selecting the style
    // did to the stream does not matter.
    const int before = documentSteps(editor);
    manager->setValue(kVTLInspectorTextColorKey, QColor(Qt::blue));
    // The edit is looked at after a turn of the event loop, when its undo step has been completed.
    endEventLoopIteration();
    for (const QString& text : {QStringLiteral("red bold here"), QStringLiteral("red bold again")}) {
        const QVariantMap run = runAt(positionOf(text));
        EXPECT_EQ(run.value(kVTLContentTextFormatColor).value<QColor>(), QColor(Qt::blue)) << text.toStdString();
        // The weight must survive: the colour is replaced inside the style's attributes, not in
        // place of them.
        EXPECT_EQ(run.value(kVTLContentTextFormatFontWeight).toString(), kVTLContentTextFormatFontWeightBold);
    }
    // The italic run never had a colour of its own, so an invalid value shows that the edit kept
    // to its style.
    EXPECT_EQ(runAt(positionOf(QStringLiteral("italic big"))).value(kVTLContentTextFormatColor), QVariant());
    // Two ranges were rewritten, yet the user has one step to undo.
    ASSERT_EQ(documentSteps(editor), before + 1);
    EXPECT_EQ(editor.project->changeStream()->undoActionName(),
              VTLLocalizedString(QStringLiteral("undoEditParsedTextStyleToUpdateText"), QStringLiteral("UndoLocalizable")));
    editor.project->changeStream()->undo();
    endEventLoopIteration();
    // Reads the second range, since an undo that only restored the first one would leave this
    // blue.
    EXPECT_EQ(runAt(positionOf(QStringLiteral("red bold again"))).value(kVTLContentTextFormatColor).value<QColor>(), QColor(Qt::red));

    // Making the project window key unbinds the list.
    editor.activate();
    endEventLoopIteration();
    EXPECT_FALSE(list->isInspectorBound());
}

// Follows a font from the shared font dialog to the style object and on to the text run that the
// style stands for.
TEST_F(StylesPanelTest, AFontChosenInTheFontPanelGoesToTheSelectedStyleAsOneStep)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const VTLContentTextStylePtr italic = styleWithAttribute(kVTLContentTextFormatFontStyle);
    ASSERT_TRUE(selectStyleInPanel(italic));
    const int before = documentSteps(editor);
    // The font panel sends its change to the window it acts on: the panel, whose list takes it.
    QFont chosen(QStringLiteral("DejaVu Sans"));
    // Size and weight both differ from the italic style's 18 points and unset weight, so each has
    // to be carried over.
    chosen.setPointSizeF(20);
    chosen.setBold(true);
    VTLPageEditorSharedPanels::shared()->fontDialog()->setCurrentFont(chosen);
    endEventLoopIteration();
    const QVariantMap attributes = italic->formatAttributes();
    // Only the beginning is compared, because the face name may go on with the bold or italic
    // variant.
    EXPECT_TRUE(attributes.value(kVTLContentTextFormatFontFace).toString().startsWith(QStringLiteral("DejaVuSans")))
        << attributes.value(kVTLContentTextFormatFontFace).toString().toStdString();
    EXPECT_DOUBLE_EQ(attributes.value(kVTLContentTextFormatFontSize).toDouble(), 20.0);
    EXPECT_TRUE(attributes.contains(kVTLContentTextFormatFontWeight));
    // The style was italic before, and its font style key must still be there after the new font.
    EXPECT_TRUE(attributes.contains(kVTLContentTextFormatFontStyle));
    EXPECT_TRUE(attributes.value(kVTLContentTextFormatTempFaceUnrelatedToBox).toBool());
    // The style object and the document are separate; the run has to take the new size as well.
    EXPECT_DOUBLE_EQ(runAt(positionOf(QStringLiteral("italic big"))).value(kVTLContentTextFormatFontSize).toDouble(), 20.0);
    EXPECT_EQ(documentSteps(editor), before + 1);
}

// The inspector's typography controls while a style is selected: their changes edit the style, a
// press on their size field links it to the list (its sizes keep reaching the style after the
// project window took the keyboard), other presses in the inspector keep the list bound.
TEST_F(StylesPanelTest, TheInspectorsTypographyEditsTheSelectedStyleAndItsSizeFieldStaysLinked)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const std::shared_ptr<VTLInspectorViewController> pane = VTLInspectorViewController::createForManager(manager);
    QWidget* inspector = pane->view();
    // The inspector becomes a child of the editor's window, which is what makes presses in it
    // differ from presses in the panel's window. The test takes it out again at the end.
    inspector->setParent(&editor.window);
    inspector->setGeometry(700, 0, 270, 500);
    inspector->show();
    auto* controls = new VTLInspectorTypographyControls(VTLFontManager::sharedFontManager(), pane->viewSelector());
    const VTLMagazineDocumentPtr project = editor.project;
    controls->setDocumentSource([project] { return project; });
    // Notes whether a size went the other way, to the page's selection. The sender does nothing
    // else, so such a size changes no text.
    bool sentToSelection = false;
    controls->setChangeSender([&](bool, bool) { sentToSelection = true; });
    controls->setGeometry(0, 300, 260, 60);
    controls->show();
    const VTLContentTextStylePtr italic = styleWithAttribute(kVTLContentTextFormatFontStyle);
    ASSERT_TRUE(selectStyleInPanel(italic));
    ASSERT_TRUE(list->isInspectorBound());
    // While the list is bound it is the target of the controls, which is why the size below goes
    // to the style and not to the sender.
    EXPECT_EQ(controls->stylesListTarget(false), list);

    // Bound: a size goes to the style (every range of it), one step; the box's other text stays.
    const double plainSize = runAt(positionOf(QStringLiteral("Plain"))).value(kVTLContentTextFormatFontSize).toDouble();
    int before = documentSteps(editor);
    controls->fontSizeChanged(30);
    endEventLoopIteration();
    EXPECT_FALSE(sentToSelection);
    EXPECT_DOUBLE_EQ(italic->formatAttributes().value(kVTLContentTextFormatFontSize).toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(runAt(positionOf(QStringLiteral("italic big"))).value(kVTLContentTextFormatFontSize).toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(runAt(positionOf(QStringLiteral("Plain"))).value(kVTLContentTextFormatFontSize).toDouble(), plainSize);
    // Taken against the count from just before, so the whole size change has to be one step.
    EXPECT_EQ(documentSteps(editor), before + 1);

    // A press elsewhere in the inspector keeps the list bound although the window is key now.
    QTest::mousePress(pane->viewSelector(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(pane->viewSelector(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    editor.activate();
    endEventLoopIteration();
    EXPECT_TRUE(list->isInspectorBound());
    // Only a press on the size field makes a link; the press on the view selector kept the binding
    // but linked nothing.
    EXPECT_EQ(list->dependantTextField(), nullptr);
    // A press on the page gives the window back to the selection.
    QTest::mousePress(editor.host, Qt::LeftButton, Qt::NoModifier, QPoint(600, 700));
    QTest::mouseRelease(editor.host, Qt::LeftButton, Qt::NoModifier, QPoint(600, 700));
    endEventLoopIteration();
    EXPECT_FALSE(list->isInspectorBound());
    EXPECT_EQ(controls->stylesListTarget(false), nullptr);

    // With the panel key, a press on the size field links it; the window takes the keyboard and
    // the list lets go of the inspector, yet the typed size reaches the style.
    const VTLContentTextStylePtr red = styleWithAttribute(kVTLContentTextFormatColor);
    // The page press ended the binding, so a style has to be chosen again before the field can be
    // linked.
    ASSERT_TRUE(selectStyleInPanel(red));
    ASSERT_TRUE(list->isInspectorBound());
    VTLInspectorNumberTextField* field = controls->sizeField();
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(8, field->height() / 2));
    EXPECT_EQ(list->dependantTextField(), field);
    // From here the list is no longer bound, and only the link from the field can still lead to
    // the style.
    editor.activate();
    endEventLoopIteration();
    EXPECT_FALSE(list->isInspectorBound());
    field->setFocus();
    // Cleared again so that the check after typing speaks for the typed size alone.
    sentToSelection = false;
    before = documentSteps(editor);
    // Selecting the old number first lets the typed digits replace it; otherwise 24 would be added
    // to it. Return then commits the value.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("24"));
    QTest::keyClick(field, Qt::Key_Return);
    endEventLoopIteration();
    EXPECT_FALSE(sentToSelection);
    for (const QString& text : {QStringLiteral("red bold here"), QStringLiteral("red bold again")})
        EXPECT_DOUBLE_EQ(runAt(positionOf(text)).value(kVTLContentTextFormatFontSize).toDouble(), 24.0) << text.toStdString();
    EXPECT_EQ(documentSteps(editor), before + 1);
    // Its editing ends: the link goes, and the next size is the selection's.
    field->clearFocus();
    endEventLoopIteration();
    EXPECT_EQ(list->dependantTextField(), nullptr);
    controls->fontSizeChanged(20);
    EXPECT_TRUE(sentToSelection);
    // The size 20 only reached the recording sender, so the run still has the 24 typed before.
    EXPECT_DOUBLE_EQ(runAt(positionOf(QStringLiteral("red bold here"))).value(kVTLContentTextFormatFontSize).toDouble(), 24.0);

    // Choosing a style (here the base style) unlinks a linked field.
    list->setDependantTextField(field);
    list->handleSelectionOfTextStyleAtIndex(0, {}, 0);
    EXPECT_TRUE(list->selectedStyle() && list->selectedStyle()->isBaseStyle());
    EXPECT_EQ(list->dependantTextField(), nullptr);
    // Taken out of the editor's window before it is deleted, so the window no longer has it as a
    // child.
    inspector->setParent(nullptr);
    delete inspector;
}

// The base style stands for the box's own values, so an edit has to land on the box and leave the
// character runs as they were.
TEST_F(StylesPanelTest, EditingTheBaseStyleChangesTheBoxsOwnSettings)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const VTLContentTextStylePtr base = list->textStyles().first();
    ASSERT_TRUE(base->isBaseStyle());
    ASSERT_TRUE(selectStyleInPanel(base));
    // Copied before the edit, so the number of runs can be compared with what the asset holds
    // afterwards.
    const QList<VTLContentTextFormatPtr> runsBefore = asset->textFormatList()->formats();
    manager->setValue(kVTLInspectorTextColorKey, QColor(Qt::darkGreen));
    endEventLoopIteration();
    EXPECT_EQ(boxes.first()->value(kVTLInspectorTextColorKey).value<QColor>(), QColor(Qt::darkGreen));
    EXPECT_EQ(asset->textFormatList()->formats().size(), runsBefore.size());
    // The text looks green through the box; a colour in a run here would mean that the edit was
    // written as a character style.
    EXPECT_FALSE(runAt(positionOf(QStringLiteral("Plain"))).contains(kVTLContentTextFormatColor));
    editor.project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_NE(boxes.first()->value(kVTLInspectorTextColorKey).value<QColor>(), QColor(Qt::darkGreen));
}

// Marks the mouse button as down by hand and changes the colour three times, which is what a drag
// through the colour panel amounts to.
TEST_F(StylesPanelTest, ADragInTheColourPanelIsOneStepAtTheRelease)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const VTLContentTextStylePtr red = styleWithAttribute(kVTLContentTextFormatColor);
    ASSERT_TRUE(selectStyleInPanel(red));
    const int before = documentSteps(editor);
    QColorDialog* colours = VTLPageEditorSharedPanels::shared()->colorPanel();
    // While the button counts as down, changes show in the document but their step stays open.
    VTLEventMouseButtonState::shared()->setLeftMouseCurrentlyDown(true);
    for (const QColor& colour : {QColor(10, 20, 30), QColor(40, 50, 60), QColor(0, 128, 0)}) {
        colours->setCurrentColor(colour);
        // The action is sent to the list after each new colour, and the loop turn after it gives a
        // step the chance to close too early.
        list->performAction(QStringLiteral("changeColor:"), nullptr);
        endEventLoopIteration();
    }
    // The text already follows the drag: the last of the three colours is in the run before the
    // release.
    EXPECT_EQ(runAt(positionOf(QStringLiteral("red bold again"))).value(kVTLContentTextFormatColor).value<QColor>(), QColor(0, 128, 0));
    // No step may exist yet; a count of three more would mean one step for each colour passed on
    // the way.
    EXPECT_EQ(documentSteps(editor), before);
    // The release is what completes the step.
    VTLEventMouseButtonState::shared()->setLeftMouseCurrentlyDown(false);
    endEventLoopIteration();
    ASSERT_EQ(documentSteps(editor), before + 1);
    editor.project->changeStream()->undo();
    endEventLoopIteration();
    // Undo goes back to the red from before the drag, not to the colour before the last one, (40,
    // 50, 60).
    EXPECT_EQ(runAt(positionOf(QStringLiteral("red bold here"))).value(kVTLContentTextFormatColor).value<QColor>(), QColor(Qt::red));
}

// Strips through the panel controller without selecting the style first, then undoes it from the
// keyboard.
TEST_F(StylesPanelTest, StrippingAStyleIsOneStepThatUndoTakesBack)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const VTLContentTextStylePtr italic = styleWithAttribute(kVTLContentTextFormatFontStyle);
    ASSERT_TRUE(italic);
    const int before = documentSteps(editor);
    panel->stripTextStyle(italic);
    endEventLoopIteration();
    EXPECT_FALSE(runAt(positionOf(QStringLiteral("italic big"))).contains(kVTLContentTextFormatFontStyle));
    // Once no run has the italic attributes, deriving the styles again leaves the base style and
    // the red bold one.
    EXPECT_EQ(list->textStyles().size(), 2);
    ASSERT_EQ(documentSteps(editor), before + 1);
    EXPECT_TRUE(editor.project->isDocumentEdited());
    // Ctrl+Z in the panel takes it back.
    styles->showStylesPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel->window()));
    // The key goes to the panel's window, not to the page editor, so the panel has to pass the
    // undo on to the project.
    QTest::keyClick(panel->window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    endEventLoopIteration();
    EXPECT_EQ(runAt(positionOf(QStringLiteral("italic big"))).value(kVTLContentTextFormatFontStyle).toString(), kVTLContentTextFormatFontStyleItalic);
}

// The list's context menu as a user meets it: off for the base style; "Strip Style" on another
// style strips it, and the style leaves the list once the menu has closed.
TEST_F(StylesPanelTest, TheContextMenuStripsAStyleAndIsOffForTheBaseStyle)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    styles->showStylesPanel();
    ASSERT_TRUE(waitForReady(*list));
    const VTLContentTextStylePtr italic = styleWithAttribute(kVTLContentTextFormatFontStyle);
    // Records what the menu looked like while it was open, since its actions cannot be asked once
    // it has closed.
    struct Seen
    {
        QList<bool> enabled;
        bool done = false;
    };
    // Answers the menu once it is up: the item at `choose`, or Escape for a negative index.
    auto answerMenu = [](Seen& seen, int choose) {
        // The timer is set up before the click because an open menu may run its own event loop,
        // and code after the click would then wait until the menu closes.
        auto* timer = new QTimer;
        // Holds `seen` by reference, so the test must wait for `done` before that object goes out
        // of scope.
        QObject::connect(timer, &QTimer::timeout, timer, [&seen, choose, timer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // No menu is up yet, so the timer tries again 20 ms later.
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                seen.enabled << action->isEnabled();
            if (choose >= 0) {
                menu->setActiveAction(menu->actions().at(choose));
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
            seen.done = true;
            // The timer is deleted later because this code is running inside its own signal.
            timer->deleteLater();
        });
        timer->start(20);
    };
    auto contextClick = [&](int index) {
        const QPoint at = entryPoint(*list, index);
        // The event carries the entry's position both within the list and on the screen, as a
        // mouse click would.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &event);
    };

    Seen base;
    answerMenu(base, -1);
    contextClick(0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return base.done; }, 5000));
    // The menu has two items, and both are off for the base style.
    EXPECT_EQ(base.enabled, (QList<bool>{false, false}));

    Seen strip;
    // Index 1 is the item that strips; the menu's items are addressed by position, so a new item
    // before it would change what is chosen.
    answerMenu(strip, 1);
    const int before = documentSteps(editor);
    contextClick(int(list->textStyles().indexOf(italic)));
    // The list may shrink only after the menu has closed, so both conditions are awaited together.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return strip.done && list->textStyles().size() == 2; }, 5000));
    endEventLoopIteration();
    EXPECT_EQ(strip.enabled, (QList<bool>{true, true}));
    EXPECT_FALSE(list->textStyles().contains(italic));
    EXPECT_EQ(entryCount(*list), 2);
    EXPECT_FALSE(runAt(positionOf(QStringLiteral("italic big"))).contains(kVTLContentTextFormatFontStyle));
    EXPECT_EQ(documentSteps(editor), before + 1);
}

// Highlighting is read back from the project, where the panel puts it, and compared with the
// ranges that the style itself lists.
TEST_F(StylesPanelTest, HighlightingMarksTheStylesRangesAndTheQuickKeyCheckNeedsARecentChange)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    const VTLContentTextStylePtr red = styleWithAttribute(kVTLContentTextFormatColor);
    panel->highlightTextStyle(red);
    // The project hands out a more general type; the cast gives null if another kind of highlight,
    // or none, is set.
    const auto highlighted = std::dynamic_pointer_cast<VTLHighlightedText>(editor.project->highlightedText());
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(highlighted->typeIdentifier(), kVTLStylesPanelHighlightTypeIdentifier);
    EXPECT_EQ(highlighted->textRanges(), red->rangeList());
    // One range for each place where the style is used, here 7 to 15 and 41 to 49.
    EXPECT_EQ(highlighted->textRanges().size(), 2);

    // A list whose window never changed its key status does not stay bound.
    VTLTextStylesListView fresh;
    EXPECT_FALSE(fresh.checkIfShouldRemainInspectorBoundAfterQuickKeyWindowChange());
}

// No editing is started here, so the style changes the values of the whole box instead of a range
// of its text.
TEST_F(StylesPanelTest, AStyleAppliedToABoxNotEditedIsOneStepUndoneWhole)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    const auto& box = boxes.first();
    // Colour and font are both kept from before, as the undo must restore everything that the
    // style touched and not the colour alone.
    const QVariant colourBefore = box->value(kVTLInspectorTextColorKey);
    const QVariant fontBefore = box->value(kVTLInspectorTextFontKey);
    const int before = documentSteps(editor);
    // The style is made by hand and was never listed, so applying it cannot depend on the panel's
    // contents.
    styles->applyTextStyle(namedStyle(QStringLiteral("red bold"), redBold()), *box);
    endEventLoopIteration();
    EXPECT_EQ(box->value(kVTLInspectorTextColorKey).value<QColor>(), QColor(Qt::red));
    ASSERT_EQ(documentSteps(editor), before + 1);
    editor.project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(box->value(kVTLInspectorTextColorKey), colourBefore);
    EXPECT_EQ(box->value(kVTLInspectorTextFontKey), fontBefore);
}

// The same call as for a box at rest behaves differently during editing: it follows the text
// selection and records on the editing's own change stream.
TEST_F(StylesPanelTest, AStyleAppliedWhileEditingTakesTheSelectedRangeOnlyAndNothingWithoutOne)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    const auto operation = startEditing(editor, boxes.first());
    ASSERT_TRUE(operation);
    // Leaves a caret and no selected range, so the first apply has nothing to work on.
    operation->placeInsertionCaretAtEndOfContent();
    endEventLoopIteration();
    const auto stream = operation->changeStream();
    ASSERT_TRUE(stream);
    // Steps are counted on the editing's stream here, not on the project's as in the other tests.
    const int before = stream->undoCount();
    const auto italic = namedStyle(QStringLiteral("italic"), italicBig());
    styles->applyTextStyle(italic, *boxes.first());
    endEventLoopIteration();
    EXPECT_EQ(stream->undoCount(), before);
    EXPECT_FALSE(runAt(asset->textContent().size() - 1).contains(kVTLContentTextFormatFontStyle));

    // Five steps left with Shift select the last five characters, the word "plain" at the end.
    for (int i = 0; i < 5; ++i)
        key(editor, Qt::Key_Left, Qt::ShiftModifier);
    endEventLoopIteration();
    const qint64 end = asset->textContent().size();
    styles->applyTextStyle(italic, *boxes.first());
    // Three from the end is inside the five selected characters and eight from the end is before
    // them, so the two checks show where the style stops.
    EXPECT_EQ(runAt(end - 3).value(kVTLContentTextFormatFontStyle).toString(), kVTLContentTextFormatFontStyleItalic);
    EXPECT_FALSE(runAt(end - 8).contains(kVTLContentTextFormatFontStyle));
    EXPECT_EQ(stream->undoCount(), before + 1);
}

// A style dragged out of the list carries a token good for that drag only; a text box that takes
// the drop applies the style through the manager, and a drop onto another style restyles it.
TEST_F(StylesPanelTest, DraggedStylesReachTextBoxesAndOtherStylesOnlyThroughTheDragsOwnToken)
{
    VTLPageEditorTest::Editor& editor = showStyledChain();
    ASSERT_TRUE(selectFirstBox(editor));
    styles->showStylesPanel();
    ASSERT_TRUE(waitForReady(*list));
    const VTLContentTextStylePtr red = styleWithAttribute(kVTLContentTextFormatColor);
    const VTLContentTextStylePtr italic = styleWithAttribute(kVTLContentTextFormatFontStyle);
    // The press tells the list which style is being dragged; `beginDrag` builds on it.
    list->handleMouseDownOnTextStyleAtIndex(list->textStyles().indexOf(red));

    QMimeData forged;
    // The right pasteboard type with a token that no drag has given out must not lead to the list.
    forged.setData(VTLTextStylesListView::kDragPasteboardType, QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    const VTLPasteboardPtr forgedBoard = VTLPasteboard::pasteboardWithMimeData(&forged);
    VTLContentElementDraggingInfo info;
    // A plain pointer, so the pasteboard has to be kept alive by its own variable for as long as
    // `info` is used.
    info.pasteboard = forgedBoard.get();
    EXPECT_EQ(VTLTextStylesListDragSourceForDraggingInfo(info), nullptr);

    // The test owns the returned data and keeps it to the end, since both drops and the last check
    // read from it.
    std::unique_ptr<QMimeData> mime(list->beginDrag());
    const VTLPasteboardPtr board = VTLPasteboard::pasteboardWithMimeData(mime.get());
    info.pasteboard = board.get();
    ASSERT_EQ(VTLTextStylesListDragSourceForDraggingInfo(info), list);
    // Not the selected box, so the colour can only have come from the dragged style.
    const auto& third = boxes.at(2);
    EXPECT_NE(third->contentElementDraggingOperationForDraggingInfo(info), Qt::IgnoreAction);
    const int before = documentSteps(editor);
    EXPECT_TRUE(third->contentElementHandleDragOperationForDraggingInfo(info, nullptr));
    endEventLoopIteration();
    EXPECT_EQ(third->value(kVTLInspectorTextColorKey).value<QColor>(), QColor(Qt::red));
    // The drop on the box is one step, like applying the style directly.
    EXPECT_EQ(documentSteps(editor), before + 1);

    // Onto the italic entry of the list: the italic style takes the red one's attributes.
    const QPoint at = entryPoint(*list, int(list->textStyles().indexOf(italic)));
    ASSERT_GE(at.x(), 0);
    // Enter comes before drop, as in a real drag; the list has to accept both.
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(runAt(positionOf(QStringLiteral("italic big"))).value(kVTLContentTextFormatColor).value<QColor>(), QColor(Qt::red));

    // The data still exists after this, but its token has expired, so the same pasteboard no
    // longer leads to the list.
    list->endDrag();
    EXPECT_EQ(VTLTextStylesListDragSourceForDraggingInfo(info), nullptr);
}

// Switches the manager to and fro between two projects, then closes one and checks that the
// manager lets its boxes go.
TEST_F(StylesPanelTest, EachProjectKeepsItsTargetAndAClosedProjectsBoxesAreLetGo)
{
    VTLPageEditorTest::Editor& first = showStyledChain();
    ASSERT_TRUE(selectFirstBox(first));
    const VTLContentTextStyleArray firstStyles = styles->parsedCharacterStyles();
    // A weak pointer does not keep the box alive, so it can show at the end whether something else
    // still does.
    std::weak_ptr<VTLContentTextBox> firstBox = boxes.first();

    VTLPageEditorTest::Editor& second = newEditor();
    styles->setCurrentDocument(second.project);
    // A project that the manager has not met starts without a target and without styles, not with
    // those of the previous one.
    EXPECT_EQ(styles->targetTextBox(), nullptr);
    EXPECT_TRUE(styles->parsedCharacterStyles().isEmpty());
    const auto other = namedStyle(QStringLiteral("x"), redBold());
    // Gives the second project a style of its own, so that a mix-up between the two would show
    // after the next switches.
    styles->setParsedCharacterStyles({other});

    styles->setCurrentDocument(first.project);
    EXPECT_EQ(styles->targetTextBox(), firstBox.lock());
    EXPECT_EQ(styles->parsedCharacterStyles(), firstStyles);
    styles->setCurrentDocument(second.project);
    EXPECT_EQ(styles->parsedCharacterStyles(), VTLContentTextStyleArray{other});

    // The first project closes: its entries go, and nothing holds its boxes.
    const int remembered = styles->rememberedProjectCount();
    // Keeps the project alive after its editor is erased, so that it can still be closed.
    const VTLMagazineDocumentPtr closing = first.project;
    // The editor, the boxes, the inspector manager and the library are let go one after the other.
    // Otherwise the fixture's own references would keep the box alive and hide what the manager
    // holds.
    editors.erase(editors.begin());
    boxes.clear();
    manager.reset();
    library.reset();
    services.libraries.clear();
    closing->close();
    endEventLoopIteration();
    // Exactly one project is forgotten; the second one stays remembered.
    EXPECT_EQ(styles->rememberedProjectCount(), remembered - 1);
    EXPECT_TRUE(firstBox.expired());
}

// The editing's styles feeds of two projects deliver from the serial queue while the manager
// switches between the projects a thousand times (the build's thread sanitizer watches the
// handover); each project ends with its own styles.
TEST_F(StylesPanelTest, AThousandFeedUpdatesWhileSwitchingProjectsLeaveEachItsOwnStyles)
{
    VTLPageEditorTest::Editor& first = showStyledChain();
    VTLPageEditorTest::Editor& second = newEditor();
    // Makes a feed from fixed data, without real text editing. The project and the attributes are
    // copied into the callback, so it does not refer to variables of the test while it is called.
    const auto feedFor = [](const VTLMagazineDocumentPtr& project, const QVariantMap& run) {
        return VTLTextEditingStylesFeed::create(
            [project, run]() -> std::optional<VTLTextEditingStylesFeed::Snapshot> {
                VTLTextEditingStylesFeed::Snapshot snapshot;
                snapshot.document = project;
                snapshot.boxAttributes = {{kVTLContentTextFormatFontSize, 12.0}};
                snapshot.text = QStringLiteral("\nplain styled plain");
                // The run from 7 to 13 covers "styled", counting the leading newline as 0.
                snapshot.runs = VTLTextEditingStylesFeed::runValuesOfList(
                    VTLContentTextFormatList::create({VTLContentTextFormat::createFast(7, 13, run)}));
                return snapshot;
            },
            [] { return VTLRange{VTLNotFound, 0}; });
    };
    // The two feeds differ in their attributes, so a weight can only come from the first project
    // and a font style only from the second.
    const auto firstFeed = feedFor(first.project, redBold());
    const auto secondFeed = feedFor(second.project, italicBig());
    firstFeed->start();
    secondFeed->start();
    // Reads the styles of whichever project is current, so the project must be set before this is
    // called.
    const auto styled = [&](const QString& key) {
        for (const VTLContentTextStylePtr& style : styles->parsedCharacterStyles())
            if (!style->isBaseStyle() && style->formatAttributes().contains(key))
                return true;
        return false;
    };
    for (int i = 0; i < 1000; ++i) {
        (i % 2 ? secondFeed : firstFeed)->update();
        // Feeds alternate by two and projects by three, so the first four turns already cover each
        // pairing: an update for the current project and one for the other, for both feeds.
        styles->setCurrentDocument(i % 3 ? second.project : first.project);
        // Lets deliveries waiting for the main thread in every 50 turns, so some arrive in the
        // midst of the switching.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    styles->setCurrentDocument(second.project);
    // The count is taken before the update, and the wait ends once it has risen, so the checks
    // follow at least one more applied result.
    const int applied = secondFeed->appliedCount();
    secondFeed->update();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return secondFeed->appliedCount() > applied; }, 10000));
    EXPECT_TRUE(styled(kVTLContentTextFormatFontStyle));
    // The missing weight matters as much as the present font style: it shows that none of the
    // first project's styles ended up here.
    EXPECT_FALSE(styled(kVTLContentTextFormatFontWeight));
    styles->setCurrentDocument(first.project);
    const int firstApplied = firstFeed->appliedCount();
    firstFeed->update();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return firstFeed->appliedCount() > firstApplied; }, 10000));
    EXPECT_TRUE(styled(kVTLContentTextFormatFontWeight));
    EXPECT_FALSE(styled(kVTLContentTextFormatFontStyle));
    // Both feeds are stopped and the event loop gets one more turn before the locals they were
    // built from go away.
    firstFeed->stop();
    secondFeed->stop();
    endEventLoopIteration();
}

} // namespace
