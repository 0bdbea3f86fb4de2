// The inspector elements whose controls follow fixed manager keys: link, paragraph, autoplay,
// animation, grid, the project's settings, ressort and article, margins, the colour elements with the gradient's swap
// button, the large text field, opacity, the Layout tab's background colour.
// Each names its controls and maps them to keys (kVTLInspectorElementOwnBindingsProperty); the
// binding itself is VTLInspectorBindSubviews'.
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementBuilders.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "inspector/VTLInspectorViewController.h"
#include "model/VTLInspectorKeys.h"
#include "graphics/VTLFontManager.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontPreviewView.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "web/VTLEditingWebView.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cmath>

namespace {

// The short form for the elements below: whole numbers, no suffix and style 0 unless the call says
// otherwise.
QVariantMap formatOptions(std::optional<double> minimum, std::optional<double> maximum, int digits = 0, const QString& suffix = {},
                          int style = 0)
{
    return VTLInspectorFormatOptions(minimum, maximum, digits, suffix, style);
}

using ElementGrid = VTLInspectorElementGrid;

// The element builders that use ElementGrid share one pattern: each call adds a control with its
// object name, the manager key it follows and its caption, and finish() hands over the widget with
// them. The controls hold no model themselves.
QWidget* makeLinkElement()
{
    ElementGrid element;
    auto* active = element.check(QStringLiteral("linkActiveCheckbox"), kVTLInspectorLinkActiveKey, QStringLiteral("Link"));
    auto* address = element.text(QStringLiteral("linkURLTextField"), kVTLInspectorLinkURLKey, QStringLiteral("Address"));
    address->setPlaceholderText(QStringLiteral("https://"));
    // Turning the link on goes straight to its address, once the binding enabled the field.
    QObject::connect(active, &QCheckBox::clicked, address, [address](bool on) {
        // clicked comes from the user and not from setChecked(), so a binding that refreshes the
        // checkbox does not pull the focus here. Turning the link off leaves the focus alone.
        if (on)
            QTimer::singleShot(0, address, [address] {
                // The zero timer waits for the event loop, after the handlers of this click have
                // run. If the field is still disabled by then, the focus stays put. With the field
                // as context the call is dropped when the field is destroyed first.
                if (address->isEnabled())
                    address->setFocus(Qt::OtherFocusReason);
            });
    });
    return element.finish();
}

QWidget* makeParagraphElement()
{
    ElementGrid element;
    // The control is made with four segments, one for each icon below; a fifth alignment would
    // need both the count and the list changed.
    auto* alignment = element.add(new VTLInspectorSegmentedControl(4, element.view()), QStringLiteral("paragraphAlignment"),
                                  kVTLInspectorTextAlignmentKey, QStringLiteral("Alignment"));
    const QStringList icons{QStringLiteral("align-left"), QStringLiteral("align-center"), QStringLiteral("align-right"),
                            QStringLiteral("align-justify")};
    for (int segment = 0; segment < icons.size(); ++segment)
        alignment->setIconName(segment, icons[segment]);
    // One set of options serves the three fields: whole points from 0 to 1000, so neither line
    // spacing nor paragraph margins can be entered as negative.
    const QVariantMap points = formatOptions(0, 1000, 0, QStringLiteral(" pt"));
    element.number(QStringLiteral("paragraphLineSpacing"), kVTLInspectorTextLineSpacingKey, QStringLiteral("Line Spacing"), points);
    element.number(QStringLiteral("paragraphMarginTop"), kVTLInspectorTextParagraphMarginTopKey, QStringLiteral("Space Before"), points);
    element.number(QStringLiteral("paragraphMarginBottom"), kVTLInspectorTextParagraphMarginBottomKey, QStringLiteral("Space After"), points);
    return element.finish();
}

QWidget* makeAutoplayElement()
{
    ElementGrid element;
    element.check(QStringLiteral("autoplayActive"), kVTLInspectorContentSlideShowBoxAutorunEnabledKey, QStringLiteral("Autoplay"));
    // The interval takes one decimal and starts at half a second, so the slides cannot be set to
    // change without a pause.
    element.number(QStringLiteral("autoplayInterval"), kVTLInspectorContentSlideShowBoxAutorunIntervalKey, QStringLiteral("Interval"),
                   formatOptions(0.5, 3600, 1, QStringLiteral(" s")));
    element.check(QStringLiteral("autoplayIndicators"), kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey,
                  QStringLiteral("Show Indicators"));
    return element.finish();
}

QWidget* makeAnimationElement()
{
    ElementGrid element;
    // 0 lets the page take the gestures; any other value pages the subarticle itself.
    element.popup(QStringLiteral("animationType"), kVTLInspectorContentSubarticleAnimationKey, QStringLiteral("Animation"),
                  {{QStringLiteral("None"), 0}, {QStringLiteral("Swipe"), 1}});
    return element.finish();
}

QWidget* makeGridElement()
{
    ElementGrid element;
    const QVariantMap pixels = formatOptions(0, 10000, 0, QStringLiteral(" px"));
    element.check(QStringLiteral("gridColumnsVisible"), kVTLInspectorDocumentColumnsGridVisibleKey, QStringLiteral("Show Columns"));
    element.number(QStringLiteral("gridColumns"), kVTLInspectorDocumentColumnsGridNumColumnsKey, QStringLiteral("Columns"),
                   formatOptions(1, 50));
    // Gutter and margins are whole pixels up to 10000.
    element.number(QStringLiteral("gridGutter"), kVTLInspectorDocumentColumnsGridGutterWidthKey, QStringLiteral("Gutter"), pixels);
    element.number(QStringLiteral("gridMarginTop"), kVTLInspectorDocumentColumnsGridMarginTopKey, QStringLiteral("Top"), pixels);
    element.number(QStringLiteral("gridMarginBottom"), kVTLInspectorDocumentColumnsGridMarginBottomKey, QStringLiteral("Bottom"), pixels);
    element.number(QStringLiteral("gridMarginLeft"), kVTLInspectorDocumentColumnsGridMarginLeftKey, QStringLiteral("Left"), pixels);
    element.number(QStringLiteral("gridMarginRight"), kVTLInspectorDocumentColumnsGridMarginRightKey, QStringLiteral("Right"), pixels);
    element.color(QStringLiteral("gridColumnsColor"), kVTLInspectorDocumentColumnsGridColorKey, QStringLiteral("Color"));
    element.check(QStringLiteral("gridBaselineVisible"), kVTLInspectorDocumentBaselineGridEnabledKey, QStringLiteral("Show Baseline Grid"));
    // The start may be 0, which puts the first baseline at the very origin of the offset; the step
    // below may not.
    element.number(QStringLiteral("gridBaselineOffset"), kVTLInspectorDocumentBaselineGridStartOffsetKey, QStringLiteral("Start"), pixels);
    element.number(QStringLiteral("gridBaselineStep"), kVTLInspectorDocumentBaselineGridVerticalStepKey, QStringLiteral("Step"),
                   formatOptions(1, 1000, 0, QStringLiteral(" px")));
    element.color(QStringLiteral("gridBaselineColor"), kVTLInspectorDocumentBaselineGridColorKey, QStringLiteral("Color"));
    return element.finish();
}

// The project's own settings that the Grid tab leaves out: rulers and guides, box borders, and
// what dragged boxes snap to. They are the project's view settings, kept out of undo like the grid.
QWidget* makeProjectSettingsElement()
{
    ElementGrid element;
    element.check(QStringLiteral("projectShowRulers"), kVTLInspectorDocumentShowRulersKey, QStringLiteral("Show Rulers"));
    element.check(QStringLiteral("projectShowGuides"), kVTLInspectorDocumentManualGuidesVisibleKey, QStringLiteral("Show Guides"));
    element.check(QStringLiteral("projectShowBoxBorders"), kVTLInspectorDocumentBoxBordersVisibleKey, QStringLiteral("Show Box Borders"));
    element.color(QStringLiteral("projectBoxBordersColor"), kVTLInspectorDocumentBoxBordersColorKey, QStringLiteral("Color"));
    element.check(QStringLiteral("projectSnapPageBorders"), kVTLInspectorDocumentSnapToLinesPageBordersKey,
                  QStringLiteral("Snap to Page Borders"));
    element.check(QStringLiteral("projectSnapMarginsColumns"), kVTLInspectorDocumentSnapToLinesMarginsColumnsKey,
                  QStringLiteral("Snap to Margins and Columns"));
    element.check(QStringLiteral("projectSnapGuides"), kVTLInspectorDocumentSnapToLinesManualGuidesKey, QStringLiteral("Snap to Guides"));
    return element.finish();
}

// Ressorts and articles: their title, author and description.
QWidget* makeStructureElement()
{
    ElementGrid element;
    // Only the title is marked as not to be left empty; author and description carry no such
    // property.
    element.text(QStringLiteral("structureTitle"), kVTLInspectorTitleKey, QStringLiteral("Title"))
        ->setProperty(kVTLInspectorNonEmptyTextFieldProperty, true);
    element.text(QStringLiteral("structureAuthor"), kVTLInspectorAuthorKey, QStringLiteral("Author"));
    element.text(QStringLiteral("structureDescription"), kVTLInspectorDocumentStructureDescriptionKey, QStringLiteral("Description"));
    return element.finish();
}

// Four fields bound through the options (top, bottom, left, right in the flow parameters).
QWidget* makeMarginsElement()
{
    // These controls get no manager keys here. Their object names, viewElementBinding1_margin to
    // viewElementBinding4_margin, carry the number by which the options address them, so the order
    // of the loop has to match the order of the options.
    auto* view = new QWidget;
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(12, 4, 12, 4);
    grid->setHorizontalSpacing(8);
    for (int n = 1; n <= 4; ++n) {
        // Two fields to a line, with each caption in the row below its field. Field 1 lands in row
        // 0, column 0 and field 2 in row 0, column 1; field 3 gives (3 - 1) / 2 * 2 = 2, so row 2,
        // column 0, with its caption in row 3.
        grid->addWidget(VTLInspectorMakeNumberField(QStringLiteral("viewElementBinding%1_margin").arg(n), view), (n - 1) / 2 * 2,
                        (n - 1) % 2);
        grid->addWidget(VTLInspectorMakeCaption(QStringList{QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
                                                            QStringLiteral("Right")}
                                                    .at(n - 1),
                                                view),
                        (n - 1) / 2 * 2 + 1, (n - 1) % 2, Qt::AlignHCenter);
    }
    return view;
}

// The fixed width leaves the text 120 - 26 - 17 = 77 pixels between the swatch and the icon of the
// colour field.
constexpr int kColorElementFieldWidth = 120;

// Builds a row of one or two bindable colour controls. makeGradientElement() and
// makeStrokeColorElement() insert further controls into this row and cast its layout to
// QHBoxLayout, so neither the layout's type nor the controls' positions from index 0 can change
// without them.
QWidget* makeColorElement(int wells)
{
    auto* view = new QWidget;
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(12, 4, 12, 4);
    // One colour gets the colour field (swatch, hex text, colour panel); two side by side (the
    // gradient's, with its swap button between) keep the narrower wells.
    for (int n = 1; n <= wells; ++n) {
        QWidget* control = nullptr;
        if (wells == 1) {
            auto* field = new VTLInspectorColorTextField(view);
            field->setFixedWidth(kColorElementFieldWidth);
            control = field;
        } else {
            control = new VTLInspectorColorWell(view);
        }
        // Field and well get the same name pattern, numbered from 1, so a binding by name works
        // the same whichever of the two was built.
        control->setObjectName(QStringLiteral("viewElementBinding%1_color").arg(n));
        row->addWidget(control);
    }
    // The stretch takes the spare width and keeps the controls at the left. It is the last item,
    // so insertions at index 1 stay in front of it.
    row->addStretch(1);
    return view;
}

// Two colour wells and the button that swaps them (the pane's swapGradientPressed).
QWidget* makeGradientElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    QWidget* view = makeColorElement(2);
    auto* swap = new VTLInspectorButton(QStringLiteral("Swap"), view);
    swap->setObjectName(QStringLiteral("gradientSwap"));
    // Index 1 lies between the first well at 0 and the second, which moves on to 2.
    static_cast<QHBoxLayout*>(view->layout())->insertWidget(1, swap);
    // The connection lives as long as the button. A shared pointer in it would keep the manager
    // alive for that long, so it holds a weak one and a click after the manager is gone does
    // nothing.
    const std::weak_ptr<VTLInspectorManager> weakManager = manager;
    QObject::connect(swap, &QPushButton::clicked, swap, [weakManager] {
        if (const std::shared_ptr<VTLInspectorManager> owner = weakManager.lock())
            if (auto pane = std::dynamic_pointer_cast<VTLInspectorViewController>(owner->paneController()))
                pane->swapGradientPressed();
    });
    return view;
}

QWidget* makeStrokeColorElement()
{
    QWidget* view = makeColorElement(1);
    auto* width = VTLInspectorMakeNumberField(QStringLiteral("viewElementBinding2_width"), view);
    // Puts the width field right behind the colour field at index 0 and before the stretch.
    static_cast<QHBoxLayout*>(view->layout())->insertWidget(1, width);
    // The 2 at the end of the option's name ties the format to binding 2, the width, which takes
    // whole pixels from 0 to 100. The colour, binding 1, needs no number format.
    view->setProperty(kVTLInspectorElementOwnBindingsProperty,
                      QVariantMap{{QStringLiteral("viewElementOptionNumberFormatter2"), formatOptions(0, 100, 0, QStringLiteral(" px"))}});
    return view;
}

QWidget* makeBigTextFieldElement()
{
    // Made without a parent and then handed to the wrapper that forms the element. Like the other
    // bindable elements it is found by its numbered object name.
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("viewElementBinding1_text"));
    field->setMinimumHeight(28);
    return VTLInspectorSingleControlElement(field, 4);
}

QWidget* makeOpacityElement()
{
    ElementGrid element;
    // The limits are 0 and 1, the fraction itself and not a percentage. The last argument asks for
    // number style 3 in place of the default 0.
    element.number(QStringLiteral("opacityField"), kVTLInspectorMetricsOpacityKey, QStringLiteral("Opacity"), formatOptions(0, 1, 0, {}, 3));
    return element.finish();
}

QWidget* makeBackgroundColorElement()
{
    ElementGrid element;
    element.color(QStringLiteral("pageBackgroundColor"), kVTLInspectorPageBackgroundColorKey, QStringLiteral("Page Background"));
    return element.finish();
}

// A size goes to the editing operation as "changeAttributes:" (it sets the selected runs' size
// in the model); a face as "changeFont:", and the web view applies it to the selection, from
// where the editing's DOM-to-model pass stores it.
void typographyChangeEditedText(const VTLContentTextBox& box, const VTLFont& font, bool sizeOnly)
{
    // The cast also gives null when the box has no editing operation, so one test of the web view
    // covers a missing operation, one of another type and one without a view.
    auto* operation = dynamic_cast<VTLContentOperationTextEditing*>(box.textEditingOperation());
    VTLEditingWebView* webView = operation ? operation->editingWebView() : nullptr;
    if (!webView)
        return;
    // Holding a shared pointer keeps the operation alive through the commands below, even if the
    // box lets go of it in the meantime.
    const auto keep = operation->weak_from_this().lock();  // a closing typing step may end editing
    if (sizeOnly) {
        operation->webViewDoCommandBySelector(webView, QStringLiteral("changeAttributes:"));
        return;
    }
    // True means the operation dealt with the font itself. The steps below are the way for a
    // command it did not take.
    if (operation->webViewDoCommandBySelector(webView, QStringLiteral("changeFont:")))
        return;
    const QString family = VTLFontWebkitFamilyNameForFont(font);
    const VTLDOMRange range = webView->selectedDOMRange();
    // Nothing is applied without a selection in the page or a family name to set, and the
    // operation may still refuse the style for this range.
    if (range.isNull() || family.isEmpty() ||
        !operation->webViewShouldApplyStyle(webView, {{QStringLiteral("font-family"), family}}, range))
        return;
    // Runs the browser's own editing command on the current selection. It sets the font family
    // only; the false asks for no dialog.
    webView->domDocument().invoke(QStringLiteral("execCommand"), {QStringLiteral("fontName"), false, family});
}

// The font under the selection of the one bound text box being edited: the box's font with what
// the runs at the selection's start set (face, weight, style, size).
VTLFont typographyEditedSelectionFont(const std::shared_ptr<VTLInspectorManager>& manager)
{
    const QList<VTLModelObjectPtr> bound = manager ? manager->boundContentElementsForCurrentDocument() : QList<VTLModelObjectPtr>();
    // With several bound elements there is no single selection to describe, so anything but
    // exactly one text box gives an empty font.
    const auto* box = bound.size() == 1 ? dynamic_cast<const VTLContentTextBox*>(bound.first().get()) : nullptr;
    if (!box || !box->isBeingEdited())
        return {};
    const auto asset = std::dynamic_pointer_cast<VTLContentTextAsset>(box->textAsset());
    const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
    const std::optional<qint64> start = box->absoluteSelectionStart();
    VTLFont font = box->boxFont();
    // Without run formats or a selection start, the box's own font is the best answer. If that
    // font is empty too, the result is empty and the caller has to test it.
    if (!list || !start || !font)
        return font;
    // Declared outside the block so that the lock covers just the copying. The font lookups below
    // work on the copy and do not hold up others who need the list.
    QVariantMap runs;
    {
        std::lock_guard guard(list->listMutex());
        // The length is kept from going below 0; a bare caret asks with length 0 at its position.
        runs = list->allFormatAttributeNamesActiveWithinRange({*start, std::max<qint64>(box->selectedTextRange().length, 0)}, true, true);
    }
    // Of several values met, the first.
    const auto first = [&runs](const QString& key) {
        const QVariant value = runs.value(key);
        // An attribute with several values comes as a list. An empty list or a missing key ends as
        // an invalid value, which reads as size 0 or an empty face and is skipped below.
        return value.userType() == QMetaType::QVariantList ? value.toList().value(0) : value;
    };
    const double size = first(kVTLContentTextFormatFontSize).toDouble();
    const QString face = first(kVTLContentTextFormatFontFace).toString();
    // A face marked as missing is not looked up, and a lookup that finds nothing changes nothing;
    // in both cases the box's font stays the base.
    if (!face.isEmpty() && !runs.contains(kVTLContentTextFormatTempMissingFontFace))
        if (const VTLFont named = VTLFontFindFontForContentTextAttributesWithSize({{kVTLContentTextFormatFontFace, face}}, font.pointSize()))
            font = named;
    // The mask names the traits the runs set, and only those are enforced. With a weight but no
    // style in the runs, it holds the bold bit alone, and an italic that comes from the face
    // itself is left as it is.
    QVariantMap traits;
    uint32_t mask = 0;
    if (runs.contains(kVTLContentTextFormatFontWeight)) {
        traits.insert(kVTLContentTextFormatFontWeight, first(kVTLContentTextFormatFontWeight));
        mask |= kVTLBoldFontMask;
    }
    if (runs.contains(kVTLContentTextFormatFontStyle)) {
        traits.insert(kVTLContentTextFormatFontStyle, first(kVTLContentTextFormatFontStyle));
        mask |= kVTLItalicFontMask;
    }
    // If no font with the wanted traits can be derived, the one found so far is kept.
    if (mask)
        if (const VTLFont derived = VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(
                font, VTLFontContentTextFormatFontTraitsForAttributes(traits), mask))
            font = derived;
    // The size comes last, because the face was looked up at the box's size. A 12 pt box with an
    // 18 pt run works with 12 up to here and returns 18. Zero, negative and infinite sizes leave
    // the font's own.
    if (size > 0 && std::isfinite(size))
        font = font.withSize(size);
    return font;
}

// The typography controls send a change of the selected font as the font of the selection, one
// step through the element's own manager (the project it was built for).
QWidget* makeTypographyElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    // Taken by reference and captured that way by the change sender below; this relies on the
    // shared font manager outliving the controls.
    VTLFontManager& fontManager = VTLFontManager::sharedFontManager();
    auto* controls = new VTLInspectorTypographyControls(fontManager);
    controls->setSeveralFontsSource([] { return VTLPageEditorSharedPanels::shared()->isMultiple(); });
    // The sources below are stored in the controls, so they hold the manager weakly and look it up
    // at each call. Once it is gone they answer with null, no value or an empty font, and the
    // sender does nothing.
    const std::weak_ptr<VTLInspectorManager> weakManager = manager;
    controls->setDocumentSource([weakManager] {
        const std::shared_ptr<VTLInspectorManager> owner = weakManager.lock();
        return owner ? owner->currentDocument() : nullptr;
    });
    // Of several fonts, what differs is known for the selected text of one bound text box.
    controls->setMultipleValuesSource([weakManager]() -> std::optional<VTLInspectorTypographyControls::MultipleValues> {
        const std::shared_ptr<VTLInspectorManager> owner = weakManager.lock();
        const QList<VTLModelObjectPtr> bound = owner ? owner->boundContentElementsForCurrentDocument() : QList<VTLModelObjectPtr>();
        const auto* box = bound.size() == 1 ? dynamic_cast<const VTLContentTextBox*>(bound.first().get()) : nullptr;
        const auto asset = box ? std::dynamic_pointer_cast<VTLContentTextAsset>(box->textAsset()) : nullptr;
        const std::optional<qint64> start = box ? box->absoluteSelectionStart() : std::nullopt;
        const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
        // No value means that it is not known what differs, which is not the same as an answer
        // with both flags false.
        if (!list || !start)
            return std::nullopt;
        // Held until the return, so the list cannot change while it is being read.
        std::lock_guard guard(list->listMutex());
        // The result holds, under one special key, the names of the attributes that have several
        // values in the range. Only face and size are of use here, in that order.
        const QStringList differing =
            list->allFormatAttributeNamesActiveWithinRange({*start, box->selectedTextRange().length}, true, true)
                .value(kVTLKeysWithMultipleValues)
                .toStringList();
        return VTLInspectorTypographyControls::MultipleValues{differing.contains(kVTLContentTextFormatFontFace),
                                                              differing.contains(kVTLContentTextFormatFontSize)};
    });
    controls->setEditedSelectionFontSource([weakManager] { return typographyEditedSelectionFont(weakManager.lock()); });
    controls->setChangeSender([weakManager, &fontManager](bool, bool sizeOnly) {
        const std::shared_ptr<VTLInspectorManager> owner = weakManager.lock();
        // The new font is read from the shared font manager, not passed in; of the two flags only
        // the second, for a change of size alone, is used.
        const VTLFont font = fontManager.selectedFont();
        if (!owner || !font)
            return;
        // Text being edited takes the change in its selected runs only, as the font panel's.
        for (const VTLModelObjectPtr& bound : owner->boundContentElementsForCurrentDocument()) {
            // The first bound box in editing takes the change, and the return keeps it from being
            // set on the bound elements as a whole as well.
            const auto* box = dynamic_cast<const VTLContentTextBox*>(bound.get());
            if (box && box->isBeingEdited()) {
                typographyChangeEditedText(*box, font, sizeOnly);
                return;
            }
        }
        // With no text in editing the whole font goes to the manager as a dictionary under one
        // key, for size changes too.
        owner->setValue(kVTLInspectorTextFontKey, font.dictionaryRepresentation());
    });
    controls->updateFontItems();
    return controls;
}

} // namespace

// Fills the table from element identifier to factory. A factory gets the element's options and the
// manager and returns a new widget without a parent, which the caller has to place.
// QHash::insert() replaces an entry already there, so the order matters if another function adds
// the same identifier.
void VTLInspectorAddDedicatedElementFactories(QHash<QString, VTLInspectorElementFactory>& factories)
{
    // Wraps a builder that needs neither options nor manager into the factory signature. The
    // function pointer is captured by value and stays valid after this function returns.
    const auto plain = [](QWidget* (*make)()) -> VTLInspectorElementFactory {
        return [make](const QVariantMap&, const std::shared_ptr<VTLInspectorManager>&) { return make(); };
    };
    factories.insert(kVTLInspectorViewElementLink, plain(makeLinkElement));
    factories.insert(kVTLInspectorViewElementParagraph, plain(makeParagraphElement));
    factories.insert(kVTLInspectorViewElementAutoplay, plain(makeAutoplayElement));
    factories.insert(kVTLInspectorViewElementAnimation, plain(makeAnimationElement));
    factories.insert(kVTLInspectorViewElementGrid, plain(makeGridElement));
    factories.insert(kVTLInspectorViewElementProjectSettings, plain(makeProjectSettingsElement));
    // Ressorts and articles have the same three fields, so both identifiers lead to one builder; a
    // field added for one appears in the other.
    factories.insert(kVTLInspectorViewElementRessort, plain(makeStructureElement));
    factories.insert(kVTLInspectorViewElementArticle, plain(makeStructureElement));
    factories.insert(kVTLInspectorViewElementBindableMargins, plain(makeMarginsElement));
    // Written out because the builder takes the number of wells, which plain() cannot pass.
    factories.insert(kVTLInspectorViewElementBindableColor, [](const QVariantMap&, const auto&) { return makeColorElement(1); });
    // The gradient needs the manager for its swap button.
    factories.insert(kVTLInspectorViewElementBindableGradient, [](const QVariantMap&, const auto& manager) { return makeGradientElement(manager); });
    factories.insert(kVTLInspectorViewElementBindableStrokeColor, plain(makeStrokeColorElement));
    factories.insert(kVTLInspectorViewElementBindableTextFieldBig, plain(makeBigTextFieldElement));
    factories.insert(kVTLInspectorViewElementOpacity, plain(makeOpacityElement));
    factories.insert(kVTLInspectorViewElementBackgroundColor, plain(makeBackgroundColorElement));
    factories.insert(kVTLInspectorViewElementFontPreview, [](const QVariantMap&, const auto&) -> QWidget* {
        // The preview starts 250 wide. Its height is fixed to the template's, so a layout can
        // change just the width.
        auto* preview = new VTLFontPreviewView(QRect(0, 0, 250, VTLFontPreviewView::kTemplateHeight));
        preview->setFixedHeight(VTLFontPreviewView::kTemplateHeight);
        return preview;
    });
    // The typography element reads and writes through the manager it is given here, so it stays
    // with that project even when another one comes to the front.
    factories.insert(kVTLInspectorViewElementTypography,
                     [](const QVariantMap&, const auto& manager) { return makeTypographyElement(manager); });
}
