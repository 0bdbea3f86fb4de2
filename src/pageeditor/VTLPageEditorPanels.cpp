// The font, colour and styles panels following the selection. Only the styles derivation leaves the
// main thread, and it reads nothing but its own snapshots there.
#include "pageeditor/VTLPageEditorPanels.h"

#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorServices.h"

#include "foundation/VTLManagedDispatchQueue.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLContentTextStyleTextBox.h"
#include "web/VTLEditingWebView.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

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

std::function<int()>& pageEditorActiveColorWellsCount()
{
    static std::function<int()> count;
    return count;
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

} // namespace

void VTLPageEditorSetFontPanelHandler(VTLPageEditorFontPanelHandler handler)
{
    pageEditorFontPanelHandler() = std::move(handler);
}

void VTLPageEditorSetStylesPanel(VTLPageEditorStylesPanel* panel)
{
    pageEditorStylesPanel() = panel;
}

void VTLPageEditorSetActiveColorWellsCount(std::function<int()> count)
{
    pageEditorActiveColorWellsCount() = std::move(count);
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
    if (const auto& handler = pageEditorFontPanelHandler())
        handler(state);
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
    const std::shared_ptr<VTLKeyValueObject> inspector = VTLPageEditorInspectorManagerForDocument(currentDocument());
    if (m_selections.empty() || !inspector || !convert)
        return;
    const QVariant font = convert(inspector->value(kVTLInspectorTextFontKey));
    if (font.isValid())
        inspector->setValue(kVTLInspectorTextFontKey, font);
}

void VTLPageEditorController::changeAttributes(const QVariantMap& convertedAttributes)
{
    const std::shared_ptr<VTLKeyValueObject> inspector = VTLPageEditorInspectorManagerForDocument(currentDocument());
    if (m_selections.empty() || !inspector)
        return;
    const QVariant color = convertedAttributes.value(kVTLForegroundColorAttributeName);
    if (color.isValid())
        inspector->setValue(kVTLInspectorTextColorKey, color);
}

void VTLPageEditorController::changeColor(const QColor& color)
{
    if (!m_webView || !m_webView->window() || !m_webView->window()->isActiveWindow())
        return;
    if (const auto& activeWells = pageEditorActiveColorWellsCount(); activeWells && activeWells() > 0)
        return;
    const std::shared_ptr<VTLKeyValueObject> inspector = VTLPageEditorInspectorManagerForDocument(currentDocument());
    if (m_selections.empty() || !inspector || !color.isValid())
        return;
    inspector->setValue(kVTLInspectorTextColorKey, color);
}
