// The font, colour and styles panels following the selection. Only the styles derivation leaves the
// main thread, and it reads nothing but its own snapshots there.
#include "pageeditor/VTLPageEditorPanels.h"

#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorServices.h"

#include "foundation/VTLCSSColor.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLPageEditorRecordedValue.h"
#include "platform/VTLCommandRouter.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLContentTextStyleTextBox.h"
#include "ui/VTLColorPanelAdditions.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>

namespace {

VTLPageEditorFontPanelHandler& pageEditorFontPanelHandler()
{
    static VTLPageEditorFontPanelHandler handler;
    return handler;
}

VTLPageEditorStylesPanel*& pageEditorStylesPanel()
{
    static VTLPageEditorStylesPanel* panel = nullptr;
    return panel;
}

// The newest styles request: an older result reaching the main thread is dropped. Main thread only.
quint64& pageEditorStylesRequest()
{
    static quint64 request = 0;
    return request;
}

std::atomic<QThread*> pageEditorStylesDerivationThread{nullptr};

// The shared panels once made (they live as long as the application).
VTLPageEditorSharedPanels*& pageEditorSharedPanelsInstance()
{
    static VTLPageEditorSharedPanels* panels = nullptr;
    return panels;
}

// What the font panel last showed, for a panel made later.
VTLPageEditorFontPanelState& pageEditorLastFontPanelState()
{
    static VTLPageEditorFontPanelState state;
    return state;
}

// The family a font dialog's family names: Qt lists a family whose files name several makers once
// per maker ("Nimbus Sans [URW ]"), while the faces, the boxes and the export name the family alone.
QString pageEditorDialogFamily(const QFont& font)
{
    const QString family = font.family();
    const int maker = family.lastIndexOf(QLatin1String(" ["));
    return maker > 0 && family.endsWith(QLatin1Char(']')) ? family.left(maker) : family;
}

// The face of the dialog's font: same family, then the same style name, then weight and slant.
VTLFont pageEditorFontForDialogFont(const QFont& font)
{
    const QString family = pageEditorDialogFamily(font);
    const QString style = font.styleName().isEmpty() ? QFontDatabase().styleString(font) : font.styleName();
    const bool bold = font.weight() >= QFont::DemiBold;
    const bool italic = font.italic();
    QSharedPointer<const VTLFontFace> best;
    int bestScore = -1;
    for (const QSharedPointer<const VTLFontFace>& face : VTLFontAllFaces()) {
        if (face->family().compare(family, Qt::CaseInsensitive) != 0)
            continue;
        const int score = (face->styleName.compare(style, Qt::CaseInsensitive) == 0 ? 4 : 0)
                          + ((face->weight >= 180) == bold ? 2 : 0) + ((face->slant > 0) == italic ? 1 : 0);
        if (score > bestScore) {
            best = face;
            bestScore = score;
        }
    }
    return best ? VTLFont::fontWithName(best->postScriptName, font.pointSizeF()) : VTLFont();
}

QColorDialog* pageEditorSharedColorPanel(bool make)
{
    if (make)
        return VTLPageEditorSharedPanels::shared()->colorPanel();
    const VTLPageEditorSharedPanels* panels = pageEditorSharedPanelsInstance();
    return panels ? panels->existingColorPanel() : nullptr;
}

// Runs the block on the main thread, in order with the other results.
void runStylesResultOnMainThread(std::function<void()> block)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

// Hands a result (or a clearing, without a box) to the panel unless a newer request was made.
void applyStylesResult(quint64 request, const VTLContentTextStyleArray& styles,
                       const std::weak_ptr<VTLContentTextBox>& weakBox, bool clearing)
{
    if (request != pageEditorStylesRequest())
        return;
    VTLPageEditorStylesPanel* panel = pageEditorStylesPanel();
    if (!panel)
        return;
    const std::shared_ptr<VTLContentTextBox> box = weakBox.lock();
    if (clearing || !box)
        panel->clearStyles();
    else
        panel->setParsedCharacterStyles(styles, box);
}

// The text editing operation running in the web view, if any.
VTLContentOperationTextEditing* pageEditorRunningTextEditing(VTLEditingWebView* webView)
{
    auto* operation = webView ? dynamic_cast<VTLContentOperationTextEditing*>(webView->editingDelegate()) : nullptr;
    return operation && operation->state() == VTLContentOperation::Begun ? operation : nullptr;
}

// While text is edited, the font panel's change goes to the operation as its command: a size as
// "changeAttributes:" (the operation sets it in the model), a face as "changeFont:", which leaves
// the face to the web view: applied to the selection, the DOM-to-model pass stores it.
void pageEditorChangeFontOfEditedText(VTLEditingWebView& webView, VTLContentOperationTextEditing& operation,
                                      const VTLPageEditorSharedPanels& panels)
{
    const VTLFont chosen = panels.chosenFont();
    if (!chosen)
        return;
    // Closing a typing step may end editing; the operation stays alive for the whole change.
    const auto keep = operation.weak_from_this().lock();
    if (panels.isSizeOnlyChange()) {
        operation.webViewDoCommandBySelector(&webView, QStringLiteral("changeAttributes:"));
        return;
    }
    if (operation.webViewDoCommandBySelector(&webView, QStringLiteral("changeFont:")))
        return;
    const QString family = VTLFontWebkitFamilyNameForFont(chosen);
    const VTLDOMRange range = webView.selectedDOMRange();
    if (range.isNull() || family.isEmpty())
        return;
    if (!operation.webViewShouldApplyStyle(&webView, {{QStringLiteral("font-family"), family}}, range))
        return;
    webView.domDocument().invoke(QStringLiteral("execCommand"), {QStringLiteral("fontName"), false, family});
}

// While text is edited, the colour panel's colour goes to the operation as "changeColor:"; unless
// it keeps the colour (an inspector applies it), the web view colours the selected characters
// and the DOM-to-model pass stores the run. The operation groups the step (one per choice, a drag
// in the panel one step up to the mouse-up).
void pageEditorChangeColorOfEditedText(VTLEditingWebView& webView, VTLContentOperationTextEditing& operation,
                                       const QColor& color)
{
    // Closing the typing step may end editing (and release the operation): kept, and asked again.
    const auto keep = operation.weak_from_this().lock();
    if (operation.webViewDoCommandBySelector(&webView, QStringLiteral("changeColor:")) || operation.state() != VTLContentOperation::Begun)
        return;
    const VTLDOMRange range = webView.selectedDOMRange();
    QVariantMap style{{QStringLiteral("color"), VTLCSSStringFromColor(color)}};
    if (range.isNull() || range.collapsed() || style.value(QStringLiteral("color")).toString().isEmpty())
        return;
    // The colour goes in the program's own form; the colour step itself is the operation's
    // "changeColor:" above (asking the style delegate here would push a second, "Style" step).
    VTLTextEditingNormalizeStyleColor(style);
    webView.domDocument().invoke(QStringLiteral("execCommand"),
                                 {QStringLiteral("foreColor"), false, style.value(QStringLiteral("color")).toString()});
}

// Writes each selected text box's value for `key` (`valueFor` answers it; invalid leaves the box
// alone), recorded as the inspector would record it: one step for the event however many boxes
// it changed. Serves the panels while no inspector manager is registered.
void pageEditorSetSelectedTextBoxesValue(const QVariantMap& selectedObjects, const QString& key,
                                         const std::function<QVariant(const VTLContentTextBox& box)>& valueFor)
{
    for (const QVariant& object : selectedObjects) {
        auto* box = dynamic_cast<VTLContentTextBox*>(VTLObjectFromVariant(object).get());
        const QVariant value = box ? valueFor(*box) : QVariant();
        if (value.isValid())
            VTLPageEditorSetRecordedValue(box, key, value, QStringLiteral("inspectorUndoKVO_%1").arg(key));
    }
}

// A text colour for the selected boxes: the inspector's "textColor" when there is an inspector,
// else each selected text box's own.
void pageEditorSetSelectionTextColor(const std::shared_ptr<VTLKeyValueObject>& inspector, const QVariantMap& selectedObjects,
                                     const QColor& color)
{
    if (!color.isValid())
        return;
    if (inspector) {
        inspector->setValue(kVTLInspectorTextColorKey, color);
        return;
    }
    pageEditorSetSelectedTextBoxesValue(selectedObjects, kVTLInspectorTextColorKey,
                                        [&color](const VTLContentTextBox&) { return QVariant(color); });
}

} // namespace

void VTLPageEditorSetFontPanelHandler(VTLPageEditorFontPanelHandler handler)
{
    pageEditorFontPanelHandler() = std::move(handler);
}

void VTLPageEditorSetStylesPanel(VTLPageEditorStylesPanel* panel)
{
    pageEditorStylesPanel() = panel;
}

void VTLPageEditorInstallSharedColorPanel()
{
    VTLColorPanelSetProvider(&pageEditorSharedColorPanel);
}

QThread* VTLPageEditorLastStylesDerivationThread()
{
    return pageEditorStylesDerivationThread.load();
}

void VTLPageEditorController::updateFontPanel()
{
    if (m_selections.empty())
        return;
    VTLPageEditorFontPanelState state;
    bool metTextBox = false;
    for (const QVariant& value : std::as_const(m_selectedModelObjects)) {
        auto* box = dynamic_cast<VTLContentTextBox*>(VTLObjectFromVariant(value).get());
        if (!box)
            continue;
        const VTLFont font = box->boxFont();
        if (metTextBox && !(font == state.font))
            state.multiple = true;
        state.font = font;
        state.attributes = box->fontAttributes();
        metTextBox = true;
    }
    pageEditorLastFontPanelState() = state;
    VTLFontManager::sharedFontManager().setSelectedFont(state.font);
    if (const auto& handler = pageEditorFontPanelHandler())
        handler(state);
    if (VTLPageEditorSharedPanels* panels = pageEditorSharedPanelsInstance())
        panels->setSelectedFont(state.font, state.multiple);
    const QVariant color = state.attributes.value(kVTLForegroundColorAttributeName);
    if (color.canConvert<QColor>() && color.value<QColor>().isValid())
        VTLTextShowColorInColorPanel(color.value<QColor>());
}

void VTLPageEditorController::updateStylesPanel()
{
    const quint64 request = ++pageEditorStylesRequest();
    std::shared_ptr<VTLContentTextBox> box;
    const VTLModelObject* sharedAsset = nullptr;
    bool differ = false;
    for (const QVariant& value : std::as_const(m_selectedModelObjects)) {
        auto textBox = std::dynamic_pointer_cast<VTLContentTextBox>(VTLObjectFromVariant(value));
        if (!textBox)
            continue;
        const VTLModelObject* asset = textBox->textAsset().get();
        if (box && asset != sharedAsset)
            differ = true;
        sharedAsset = asset;
        box = textBox;
    }
    const VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
    if (m_selections.empty() || !box || differ || !asset) {
        runStylesResultOnMainThread([request] { applyStylesResult(request, {}, {}, true); });
        return;
    }
    // Snapshots: the worker never touches the box, the asset or their lists.
    const bool includingBoxBase = m_selections.size() == 1;
    const QVariantMap boxAttributes =
        includingBoxBase ? VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get()) : QVariantMap();
    const VTLContentTextFormatListPtr list = asset->textFormatList() ? asset->textFormatList()->copy() : nullptr;
    const QString text = asset->textContent();
    const std::weak_ptr<VTLContentTextBox> weakBox = box;
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock(
        [request, includingBoxBase, boxAttributes, list, text, weakBox](VTLManagedDispatchQueue&) {
            pageEditorStylesDerivationThread = QThread::currentThread();
            VTLContentTextStyleArray styles =
                includingBoxBase ? VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(boxAttributes, list)
                                 : VTLContentTextStyleDeriveStylesFromFormatList(list);
            VTLContentTextStyleSetNamesFromTextContent(styles, &text);
            styles = VTLContentTextStyleFilterStylesWithNilNames(styles);
            runStylesResultOnMainThread(
                [request, styles, weakBox] { applyStylesResult(request, styles, weakBox, false); });
        });
}

// ---- Panel actions

void VTLPageEditorController::changeFont(const std::function<QVariant(const QVariant& currentFont)>& convert)
{
    if (m_selections.empty() || !convert)
        return;
    if (const std::shared_ptr<VTLKeyValueObject> inspector = VTLPageEditorInspectorManagerForDocument(currentDocument())) {
        const QVariant font = convert(inspector->value(kVTLInspectorTextFontKey));
        if (font.isValid())
            inspector->setValue(kVTLInspectorTextFontKey, font);
        return;
    }
    // Without an inspector each selected text box converts its own font.
    pageEditorSetSelectedTextBoxesValue(m_selectedModelObjects, kVTLInspectorTextFontKey, [&convert](const VTLContentTextBox& box) {
        return convert(QVariantMap{{kVTLFontAdditionsFontNameKey, box.boxFontName()},
                                   {kVTLFontAdditionsFontSizeKey, box.boxFontSize()}});
    });
}

void VTLPageEditorController::changeAttributes(const QVariantMap& convertedAttributes)
{
    const QVariant color = convertedAttributes.value(kVTLForegroundColorAttributeName);
    if (!m_selections.empty() && color.canConvert<QColor>())
        pageEditorSetSelectionTextColor(VTLPageEditorInspectorManagerForDocument(currentDocument()), m_selectedModelObjects,
                                        color.value<QColor>());
}

void VTLPageEditorController::changeColor(const QColor& color)
{
    const QWidget* window = m_webView ? m_webView->window() : nullptr;
    const VTLPageEditorSharedPanels* panels = pageEditorSharedPanelsInstance();
    if (!window || !(panels ? panels->actsOnKeyWindow(window) : window->isActiveWindow()))
        return;
    if (VTLColorWellNumberOfCurrentlyActive() > 0)
        return;
    if (VTLContentOperationTextEditing* editing = pageEditorRunningTextEditing(m_webView)) {
        if (color.isValid())
            pageEditorChangeColorOfEditedText(*m_webView, *editing, color);
        return;
    }
    if (!m_selections.empty())
        pageEditorSetSelectionTextColor(VTLPageEditorInspectorManagerForDocument(currentDocument()), m_selectedModelObjects, color);
}

void VTLPageEditorController::performPanelAction(const QString& action, QObject* sender)
{
    auto* panels = dynamic_cast<VTLPageEditorSharedPanels*>(sender);
    if (!panels)
        panels = pageEditorSharedPanelsInstance();
    if (!panels)
        return;
    if (action == QLatin1String("changeFont:")) {
        if (VTLContentOperationTextEditing* editing = pageEditorRunningTextEditing(m_webView))
            pageEditorChangeFontOfEditedText(*m_webView, *editing, *panels);
        else
            changeFont([panels](const QVariant& current) { return panels->convertFont(current); });
    }
    else if (action == QLatin1String("changeColor:"))
        changeColor(panels->colorPanel()->currentColor());
}

// ---- The shared font and colour panels

VTLPageEditorSharedPanels* VTLPageEditorSharedPanels::shared()
{
    VTLPageEditorSharedPanels*& panels = pageEditorSharedPanelsInstance();
    if (!panels)
        panels = new VTLPageEditorSharedPanels();
    return panels;
}

VTLPageEditorSharedPanels::VTLPageEditorSharedPanels() : QObject(QCoreApplication::instance())
{
    // The panels act on the window the user worked in last, not on themselves.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && !isPanelWindow(now->window()))
            m_targetWindow = now->window();
    });
    if (QWidget* active = QApplication::activeWindow(); active && !isPanelWindow(active))
        m_targetWindow = active;
    // The selected text's colour never takes the panel from a colour well that holds it.
    VTLTextSetColorPanelHandler([this](const QColor& color) {
        if (m_colorPanel)
            VTLColorPanelUpdateColorPreventingActionUnlessColorWellsAreActive(color);
    });
    VTLPageEditorInstallSharedColorPanel();
}

QWidget* VTLPageEditorSharedPanels::fontPanel()
{
    if (!m_fontPanel) {
        m_fontPanel = new QWidget(nullptr, Qt::Tool);
        m_fontPanel->setAttribute(Qt::WA_DeleteOnClose, false);
        m_fontPanel->setWindowTitle(VTLLocalizedString(QStringLiteral("FontPanelTitle"), QStringLiteral("EditingLocalizable")));
        auto* layout = new QVBoxLayout(m_fontPanel);
        m_multipleLabel = new QLabel(VTLLocalizedString(QStringLiteral("FontPanelMultipleFonts"), QStringLiteral("EditingLocalizable")),
                                     m_fontPanel);
        m_multipleLabel->setVisible(false);
        layout->addWidget(m_multipleLabel);
        m_fontDialog = new QFontDialog(m_fontPanel);
        m_fontDialog->setWindowFlags(Qt::Widget);
        m_fontDialog->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        layout->addWidget(m_fontDialog);
        connect(m_fontDialog, &QFontDialog::currentFontChanged, this, &VTLPageEditorSharedPanels::fontDialogChanged);
        const VTLPageEditorFontPanelState& last = pageEditorLastFontPanelState();
        setSelectedFont(last.font, last.multiple);
    }
    return m_fontPanel;
}

QFontDialog* VTLPageEditorSharedPanels::fontDialog()
{
    fontPanel();
    return m_fontDialog;
}

QColorDialog* VTLPageEditorSharedPanels::colorPanel()
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(nullptr);
        m_colorPanel->setWindowFlags(Qt::Tool);
        m_colorPanel->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
        m_colorPanel->setModal(false);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this, &VTLPageEditorSharedPanels::colorDialogChanged);
    }
    return m_colorPanel;
}

QColorDialog* VTLPageEditorSharedPanels::existingColorPanel() const
{
    return m_colorPanel.data();
}

void VTLPageEditorSharedPanels::orderFrontFontPanel()
{
    fontPanel()->show();
    m_fontPanel->raise();
}

void VTLPageEditorSharedPanels::orderFrontColorPanel()
{
    colorPanel()->show();
    m_colorPanel->raise();
}

bool VTLPageEditorSharedPanels::isPanelWindow(const QWidget* window) const
{
    return window && (window == m_fontPanel || window == m_colorPanel);
}

bool VTLPageEditorSharedPanels::actsOnKeyWindow(const QWidget* window) const
{
    if (!window)
        return false;
    if (window->isActiveWindow())
        return true;
    return isPanelWindow(QApplication::activeWindow()) && window == m_targetWindow;
}

void VTLPageEditorSharedPanels::setSelectedFont(const VTLFont& font, bool multiple)
{
    m_multiple = multiple;
    if (!m_fontDialog)
        return;
    m_multipleLabel->setVisible(multiple);
    if (font.isNull())
        return;
    m_updating = true;
    m_fontDialog->setCurrentFont(font.qFont());
    m_updating = false;
    m_shownFont = m_fontDialog->currentFont();
    m_chosenFont = m_shownFont;
    m_sizeOnlyChange = false;
}

void VTLPageEditorSharedPanels::showColor(const QColor& color)
{
    if (m_colorPanel)
        VTLColorPanelUpdateColorPreventingAction(color);
}

void VTLPageEditorSharedPanels::fontDialogChanged(const QFont& font)
{
    if (m_updating)
        return;
    // The dialog rebuilds its font from family, style and size: compare those, not every attribute.
    QFontDatabase database;
    const bool sameFamily = pageEditorDialogFamily(font).compare(pageEditorDialogFamily(m_shownFont), Qt::CaseInsensitive) == 0;
    const bool sameFace = sameFamily
                          && database.styleString(font) == database.styleString(m_shownFont);
    // The dialog repeats its signal for one pick: a font the panel shows already changes nothing.
    if (sameFace && font.pointSizeF() == m_shownFont.pointSizeF())
        return;
    m_sizeOnlyChange = sameFace;
    m_chosenFont = font;
    if (!sameFamily)
        keepWeightAndSlantForNewFamily();
    m_shownFont = m_chosenFont;
    if (const VTLFont chosen = chosenFont())
        VTLFontManager::sharedFontManager().setSelectedFont(chosen);
    sendPanelAction(QStringLiteral("changeFont:"));
}

void VTLPageEditorSharedPanels::keepWeightAndSlantForNewFamily()
{
    // The dialog falls back to the new family's first style (often a condensed or italic one)
    // when it has none of the old style's name; a new family keeps the shown weight and slant.
    const bool bold = m_shownFont.weight() >= QFont::DemiBold;
    const uint32_t traits = (bold ? kVTLBoldFontMask : 0) | (m_shownFont.italic() ? kVTLItalicFontMask : 0);
    const VTLFont kept = VTLFontManager::sharedFontManager().fontWithFamily(pageEditorDialogFamily(m_chosenFont), traits, bold ? 9 : 5,
                                                                            m_chosenFont.pointSizeF());
    if (!kept || !m_fontDialog)
        return;
    m_updating = true;
    m_fontDialog->setCurrentFont(kept.qFont());
    m_updating = false;
    m_chosenFont = m_fontDialog->currentFont();
}

VTLFont VTLPageEditorSharedPanels::chosenFont() const
{
    return pageEditorFontForDialogFont(m_chosenFont);
}

void VTLPageEditorSharedPanels::colorDialogChanged(const QColor&)
{
    if (!VTLColorPanelIsUpdatingWithoutAction())
        sendPanelAction(QStringLiteral("changeColor:"));
}

void VTLPageEditorSharedPanels::sendPanelAction(const QString& action)
{
    QWidget* window = QApplication::activeWindow();
    if (!window || isPanelWindow(window))
        window = m_targetWindow;
    if (!window)
        return;
    QWidget* from = window->focusWidget() ? window->focusWidget() : window;
    VTLCommandRouter::shared()->sendAction(action, nullptr, this, from);
}

QVariant VTLPageEditorSharedPanels::convertFont(const QVariant& current) const
{
    const VTLFont chosen = chosenFont();
    // A face not installed here (a box made elsewhere) is still the box's face: it is kept by
    // name, never swapped for the substitute that shows it.
    const QVariantMap font = current.userType() == QMetaType::QVariantMap ? current.toMap() : QVariantMap();
    const QString name = font.value(kVTLFontAdditionsFontNameKey).toString();
    bool sized = false;
    const double size = font.value(kVTLFontAdditionsFontSizeKey).toDouble(&sized);
    if (name.isEmpty() || !sized || !std::isfinite(size) || size <= 0)
        return chosen.isNull() ? QVariant() : QVariant(chosen.dictionaryRepresentation());
    if (m_sizeOnlyChange)
        return QVariantMap{{kVTLFontAdditionsFontNameKey, name}, {kVTLFontAdditionsFontSizeKey, m_chosenFont.pointSizeF()}};
    if (chosen.isNull())
        return QVariant();
    return chosen.withSize(size).dictionaryRepresentation();
}
