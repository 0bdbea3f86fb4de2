/*
 * Keeps a process-wide set of hooks through which text code reaches the styles panel, colour panel
 * and styles manager. Each setter replaces what was registered before, and each query falls back
 * to false, nullptr or doing nothing while its hook is empty. There is no locking.
 */
#include "text/VTLContentTextInspectorServices.h"

#include "text/VTLContentTextEditingOperation.h"
#include "web/VTLEditingWebView.h"

const QString kVTLStylesPanelWindowPanelIsStylesPanelAssocObjKey = QStringLiteral("__isStylesPanel");

VTLEditingWebView* VTLContentTextEditingOperation::editingWebView() const
{
    // A missing property, or an object of another class, gives nullptr here, so callers must check
    // the result.
    return qobject_cast<VTLEditingWebView*>(operationPropertyForKey(kVTLContentOperationPropertiesWebViewKey).value<QObject*>());
}

namespace {

struct Hooks
{
    std::function<bool()> stylesPanelIsKey;
    std::function<void(const QColor&)> colorPanel;
    std::function<VTLTextStylesListDragSource*(const VTLContentElementDraggingInfo&)> dragSource;
    VTLTextStylesManager* stylesManager = nullptr;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

} // namespace

bool VTLTextIsStylesPanelKeyWindow()
{
    // Calling an empty std::function throws, so it is tested first.
    return hooks().stylesPanelIsKey && hooks().stylesPanelIsKey();
}

void VTLTextSetStylesPanelKeyWindowCheck(std::function<bool()> check)
{
    hooks().stylesPanelIsKey = std::move(check);
}

void VTLTextShowColorInColorPanel(const QColor& color)
{
    if (hooks().colorPanel)
        hooks().colorPanel(color);
}

void VTLTextSetColorPanelHandler(std::function<void(const QColor&)> handler)
{
    hooks().colorPanel = std::move(handler);
}

VTLTextStylesListDragSource* VTLTextStylesListDragSourceForDraggingInfo(const VTLContentElementDraggingInfo& info)
{
    return hooks().dragSource ? hooks().dragSource(info) : nullptr;
}

void VTLTextSetStylesListDragSourceResolver(std::function<VTLTextStylesListDragSource*(const VTLContentElementDraggingInfo&)> resolver)
{
    hooks().dragSource = std::move(resolver);
}

VTLTextStylesManager* VTLTextSharedStylesManager()
{
    return hooks().stylesManager;
}

void VTLTextSetSharedStylesManager(VTLTextStylesManager* manager)
{
    // Only the pointer is kept: the registering side owns the manager and must pass nullptr before
    // destroying it.
    hooks().stylesManager = manager;
}
