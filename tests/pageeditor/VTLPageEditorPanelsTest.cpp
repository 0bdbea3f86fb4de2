// The panels following the selection: the font panel's mixed-fonts state, and the styles panel fed
// from a derivation off the main thread whose superseded results are dropped.
#include "VTLPageEditorTestSupport.h"

#include "pageeditor/VTLPageEditorPanels.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLTextBoxTestSupport.h"
#include "ui/VTLColorPanelAdditions.h"

#include "foundation/VTLManagedDispatchQueue.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

using namespace VTLPageEditorTest;

namespace {

// One recorded call to the styles panel. A clearing call keeps styles at 0 and target empty, so a
// test can tell it from a box by its target alone.
struct StylesCall
{
    QString target;  // empty: cleared
    int styles = 0;
    bool onMainThread = false;
};

// Stands in for the real styles panel and keeps the calls in arrival order. The vector has no
// lock, so it relies on the calls coming on the main thread, which onMainThread lets the tests
// check.
class RecordingStylesPanel : public VTLPageEditorStylesPanel
{
public:
    void setParsedCharacterStyles(const VTLContentTextStyleArray& styles, const std::shared_ptr<VTLContentTextBox>& box) override
    {
        calls.push_back({box->identifier(), int(styles.size()), QThread::currentThread() == qApp->thread()});
    }
    void clearStyles() override { calls.push_back({QString(), 0, QThread::currentThread() == qApp->thread()}); }
    std::vector<StylesCall> calls;
};

// Everything queued on the serial queue so far has run and its result reached the main thread.
void flushStylesDerivations()
{
    bool done = false;
    // The marker block lines up behind the derivations already in the serial queue, then posts
    // back to the main thread, behind the results they posted. Because done is written and read on
    // the main thread, a plain bool is enough.
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([&](VTLManagedDispatchQueue&) {
        QMetaObject::invokeMethod(qApp, [&] { done = true; }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }));
}

// Owns the asset library, the recording panel and the list of font states that the global hooks
// refer to. The hooks hold raw pointers and captures of this, so TearDown has to unhook them
// before the members are destroyed.
class PageEditorPanels : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        // The same library is returned whatever document context asks, so a text added to library
        // can be found from each editor a test opens.
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
        VTLPageEditorSetStylesPanel(&panel);
        VTLPageEditorSetFontPanelHandler([this](const VTLPageEditorFontPanelState& state) { fontStates.push_back(state); });
    }
    void TearDown() override
    {
        // Derivations still queued at the end of a test deliver their results here, while panel is
        // still registered and alive. Unregistering first would let the late work run into the
        // next test.
        flushStylesDerivations();
        VTLPageEditorSetStylesPanel(nullptr);
        VTLPageEditorSetFontPanelHandler(nullptr);
        PageEditorFixture::TearDown();
        VTLContentSetServices({});
    }
    // Puts a text box straight into the manager, with undo registration off so that the setup
    // leaves no undo steps. A null asset gives a box without an assigned text, which is enough for
    // the font and colour tests; the styles test needs a real one.
    VTLContentTextBox::Ptr addTextBox(Editor& editor, const QRectF& frame, const VTLModelObjectPtr& asset)
    {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        editor.manager->appendChild(box);
        if (asset)
            box->assignAsset(asset);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
    // Selects through the controller instead of the mouse, so the position of the boxes plays no
    // part. It starts from an empty selection and adds the models one by one, so the panels may
    // see intermediate selections; the tests therefore look at the last font state.
    void select(Editor& editor, const QList<VTLModelObjectPtr>& models)
    {
        editor.controller->deselectAllDomElements();
        for (const auto& model : models)
            editor.controller->highlightDomElementWithIdentifier(model->identifier(), editor.controller->currentSelectionState());
    }

    VTLTextTest::TextLibrary library;
    RecordingStylesPanel panel;
    std::vector<VTLPageEditorFontPanelState> fontStates;
};

} // namespace

TEST_F(PageEditorPanels, TheFontPanelIsMixedOnlyForDifferentFonts)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto a = addTextBox(editor, QRectF(10, 10, 100, 100), nullptr);
    const auto b = addTextBox(editor, QRectF(200, 10, 100, 100), nullptr);
    const auto plain = VTLModelObject::create<VTLContentBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    plain->setValue(kVTLInspectorMetricsFrameKey, QRectF(400, 10, 100, 100));
    editor.manager->appendChild(plain);
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());

    // Neither box has been given a font, so both use the same default: two boxes, but one font,
    // and a font that is not null.
    select(editor, {a, b});
    ASSERT_FALSE(fontStates.empty());
    EXPECT_FALSE(fontStates.back().multiple);
    EXPECT_FALSE(fontStates.back().font.isNull());

    // Changes the font of b alone. Selecting both again makes the controller compare the fonts
    // afresh, and a's default now differs from b's 31 point font.
    b->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 31.0}});
    select(editor, {a, b});
    EXPECT_TRUE(fontStates.back().multiple);

    // A box that is no text box leaves the panel without a font.
    select(editor, {plain});
    EXPECT_TRUE(fontStates.back().font.isNull());
    EXPECT_FALSE(fontStates.back().multiple);
}

TEST_F(PageEditorPanels, TheStylesAreDerivedOffTheMainThreadAndOnlyTheNewestResultIsShown)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto first = addTextBox(editor, QRectF(10, 10, 100, 100), library.add(QStringLiteral("First text")));
    const auto second = addTextBox(editor, QRectF(200, 10, 100, 100), library.add(QStringLiteral("Second text")));
    ASSERT_TRUE(first->textAsset());
    // The last part of the test needs two different texts; with a shared asset the panel would
    // have styles to show instead of being cleared.
    ASSERT_NE(first->textAsset(), second->textAsset());
    ASSERT_TRUE(editor.show());
    // Lets any work started by showing the page finish, then drops its calls, so that the exact
    // counts below cover only the selections made here.
    flushStylesDerivations();
    panel.calls.clear();

    // One box: its styles including the box's base style, derived on a worker, shown on the main thread.
    select(editor, {first});
    flushStylesDerivations();
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.calls.back().target, first->identifier());
    EXPECT_GE(panel.calls.back().styles, 1);
    EXPECT_TRUE(panel.calls.back().onMainThread);
    EXPECT_NE(VTLPageEditorLastStylesDerivationThread(), qApp->thread());

    // Two requests before either result arrives: only the second is shown.
    panel.calls.clear();
    select(editor, {second});
    // No events are processed between the two selections, so the result for second is already out
    // of date when it could be shown. The single entry expected below also means that the
    // deselection in between adds no clearing call.
    select(editor, {first});
    flushStylesDerivations();
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.calls.back().target, first->identifier());

    // Boxes of two different texts clear the panel.
    panel.calls.clear();
    select(editor, {first, second});
    flushStylesDerivations();
    // The boxes are selected one after the other, so first is briefly selected alone. One entry
    // means that this intermediate state never reaches the panel.
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_TRUE(panel.calls.back().target.isEmpty());

}

TEST_F(PageEditorPanels, PanelActionsWriteTheInspectorsFontAndColourForTheSelection)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addTextBox(editor, QRectF(10, 10, 100, 100), nullptr);
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    const auto inspector = inspectors.byDocument[editor.project.get()];
    const QVariantMap font{{"font-name", "DejaVuSans"}, {"font-size", 12.0}};
    // Receives the inspector's current font and changes only its size. That font-name survives
    // while font-size goes from 12 to 20 shows that changeFont hands over the current value and
    // stores what the function returns.
    const auto resize = [](const QVariant& current) {
        QVariantMap changed = current.toMap();
        changed.insert(QStringLiteral("font-size"), 20.0);
        return QVariant(changed);
    };

    // Nothing selected: the panels change nothing.
    controller.changeFont(resize);
    controller.changeColor(Qt::red);
    EXPECT_FALSE(inspector->value(QStringLiteral("font")).isValid());
    EXPECT_FALSE(inspector->value(QStringLiteral("textColor")).value<QColor>().isValid());

    select(editor, {box});
    inspector->setValue(QStringLiteral("font"), font);
    controller.changeFont(resize);
    EXPECT_EQ(inspector->value(QStringLiteral("font")).toMap().value("font-size").toDouble(), 20.0);
    EXPECT_EQ(inspector->value(QStringLiteral("font")).toMap().value("font-name").toString(), "DejaVuSans");
    // The foreground colour attribute of the text system has to end up under the inspector's own
    // key, textColor.
    controller.changeAttributes({{kVTLForegroundColorAttributeName, QColor(Qt::blue)}});
    EXPECT_EQ(inspector->value(QStringLiteral("textColor")).value<QColor>(), QColor(Qt::blue));

    // While a colour well of the inspector is active the colour is the well's.
    VTLColorWellActivate();
    controller.changeColor(Qt::red);
    EXPECT_EQ(inspector->value(QStringLiteral("textColor")).value<QColor>(), QColor(Qt::blue));
    // Activation takes no editor or controller, so it has to be paired with this call before the
    // panel's colour counts again. The same red that was ignored above is now written.
    VTLColorWellDeactivate();
    controller.changeColor(Qt::red);
    EXPECT_EQ(inspector->value(QStringLiteral("textColor")).value<QColor>(), QColor(Qt::red));
}

namespace {

// The panel's size field: the one editable line of the font dialog.
QLineEdit* fontPanelSizeField(QFontDialog* dialog)
{
    // The read-only lines of the dialog are skipped, and the validator singles out the size field.
    // The null result is left to the caller to assert on.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (!edit->isReadOnly() && edit->validator())
            return edit;
    return nullptr;
}

// Control-A selects the old text so that the first key replaces it. The keys arrive one at a time,
// so "20" passes through "2"; the tests check only the value after the last key.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

} // namespace

// The shared panels as a user works them: they show the selection without writing it back, and
// what the user types or picks in them reaches the selection through the inspector.
TEST_F(PageEditorPanels, TheSharedFontAndColourPanelsShowTheSelectionAndSendTheUsersChanges)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto a = addTextBox(editor, QRectF(10, 10, 100, 100), nullptr);
    const auto b = addTextBox(editor, QRectF(200, 10, 100, 100), nullptr);
    VTLChangeStream::disableUndoRegistrationGlobally();
    // Differs from a's default font, so selecting both gives the mixed state. The model uses the
    // name DejaVuSerif, while the dialog below reports the family as "DejaVu Serif".
    b->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSerif"}, {"font-size", 31.0}});
    b->setValue(kVTLInspectorTextColorKey, QColor(Qt::blue));
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    const auto inspector = inspectors.byDocument[editor.project.get()];
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    panels->orderFrontFontPanel();
    panels->orderFrontColorPanel();
    editor.activate();
    editor.overlay()->setFocus();
    QFontDialog* fontDialog = panels->fontDialog();
    QLabel* mixed = panels->fontPanel()->findChild<QLabel*>();
    ASSERT_TRUE(mixed);

    // Two fonts: the mixed line shows; one box: its face and size, and its colour, nothing sent back.
    select(editor, {a, b});
    EXPECT_TRUE(panels->isMultiple());
    EXPECT_FALSE(mixed->isHidden());
    select(editor, {b});
    EXPECT_TRUE(mixed->isHidden());
    EXPECT_EQ(fontDialog->currentFont().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(fontDialog->currentFont().pointSizeF(), 31.0);
    EXPECT_EQ(panels->colorPanel()->currentColor(), QColor(Qt::blue));
    // Filling the dialogs from the selection changes their current font and colour. If those
    // changes were treated as the user's, the inspector would hold values here.
    EXPECT_FALSE(inspector->value(QStringLiteral("font")).isValid());
    EXPECT_FALSE(inspector->value(QStringLiteral("textColor")).value<QColor>().isValid());

    // A new size keeps the current face.
    inspector->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 12.0}});
    QLineEdit* size = fontPanelSizeField(fontDialog);
    ASSERT_TRUE(size);
    typeInto(size, QStringLiteral("20"));
    // The dialog still shows b's DejaVu Serif, yet the face stays DejaVuSans: it comes from the
    // inspector's current font, and only the size comes from the dialog.
    EXPECT_EQ(inspector->value(QStringLiteral("font")).toMap(), (QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 20.0}}));

    // A new face keeps the current size.
    QAbstractItemView* families = nullptr;
    // The dialog has several lists, so the family list is recognised by its content: an exact
    // match for the family name, searched from the first row.
    for (QAbstractItemView* view : fontDialog->findChildren<QAbstractItemView*>())
        if (!view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("DejaVu Sans Mono"), 1, Qt::MatchExactly).isEmpty())
            families = view;
    ASSERT_TRUE(families);
    const QModelIndex mono =
        families->model()->match(families->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("DejaVu Sans Mono"), 1, Qt::MatchExactly).first();
    // The row must be scrolled into view first, because visualRect gives viewport coordinates and
    // a click outside the viewport would not reach the row.
    families->scrollTo(mono);
    QTest::mouseClick(families->viewport(), Qt::LeftButton, Qt::NoModifier, families->visualRect(mono).center());
    // The size of 20 typed earlier is kept, and the family "DejaVu Sans Mono" is stored under the
    // font name DejaVuSansMono.
    EXPECT_EQ(inspector->value(QStringLiteral("font")).toMap(), (QVariantMap{{"font-name", "DejaVuSansMono"}, {"font-size", 20.0}}));

    // A colour typed into the colour panel colours the selection.
    QLineEdit* html = panels->colorPanel()->findChild<QLineEdit*>();
    ASSERT_TRUE(html);
    typeInto(html, QStringLiteral("#ff0000"));
    EXPECT_EQ(inspector->value(QStringLiteral("textColor")).value<QColor>(), QColor(Qt::red));

    // The panels are shared and outlive this editor, so they are hidden again for the tests that
    // follow.
    panels->fontPanel()->hide();
    panels->colorPanel()->hide();
}
