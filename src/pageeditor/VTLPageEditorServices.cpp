/*
 * Holds the two seams through which the page editor reaches an inspector and selection host layers
 * without depending on their concrete classes. Other parts fill a process-wide lookup function and
 * a table of makers by class name, and the controller asks through the free functions. Both stores
 * are unguarded statics. Until they are filled, the lookup gives nullptr and host requests get a
 * plain host.
 */
#include "pageeditor/VTLPageEditorServices.h"

#include "editor/VTLEditingSecondarySelectionLayer.h"
#include "editor/VTLEditingSelectionHostLayer.h"
#include "model/VTLDocument.h"
#include "operations/VTLContentOperationTextEditingHost.h"

#include <QHash>

namespace {

// A static inside a function is built on first use, so registration from another file's static
// initialiser finds it ready.
VTLPageEditorInspectorManagerLookup& pageEditorInspectorLookup()
{
    static VTLPageEditorInspectorManagerLookup lookup;
    return lookup;
}

QHash<QString, VTLSelectionHostLayerMaker>& pageEditorHostLayerMakers()
{
    static QHash<QString, VTLSelectionHostLayerMaker> makers;
    return makers;
}

} // namespace

void VTLPageEditorSetInspectorManagerLookup(VTLPageEditorInspectorManagerLookup lookup)
{
    pageEditorInspectorLookup() = std::move(lookup);
    // The query captures nothing and looks the manager up on each call, so it follows a later
    // change of lookup. Without a manager it answers false.
    VTLTextEditingSetInspectorIsSettingValueQuery([](const std::shared_ptr<VTLModelDocumentContext>& context) {
        const auto document = std::dynamic_pointer_cast<VTLDocument>(context);
        const auto* manager = dynamic_cast<const VTLPageEditorInspectorManager*>(VTLPageEditorInspectorManagerForDocument(document).get());
        return manager && manager->isCurrentlySettingValueForKey();
    });
}

std::shared_ptr<VTLKeyValueObject> VTLPageEditorInspectorManagerForDocument(const std::shared_ptr<VTLDocument>& document)
{
    const VTLPageEditorInspectorManagerLookup& lookup = pageEditorInspectorLookup();
    return document && lookup ? lookup(document) : nullptr;
}

void VTLPageEditorRegisterSelectionHostLayerClass(const QString& className, VTLSelectionHostLayerMaker maker)
{
    if (maker)
        pageEditorHostLayerMakers().insert(className, std::move(maker));
    else
        pageEditorHostLayerMakers().remove(className);
}

bool VTLPageEditorSelectionHostLayerClassIsRegistered(const QString& className)
{
    return pageEditorHostLayerMakers().contains(className);
}

std::shared_ptr<VTLEditingSelectionHostLayer> VTLPageEditorMakeSelectionHostLayer(const QString& className)
{
    if (className.isEmpty())
        return nullptr;
    // A maker that returns nullptr falls through to the plain host, just like an unregistered
    // name.
    if (const VTLSelectionHostLayerMaker maker = pageEditorHostLayerMakers().value(className))
        if (std::shared_ptr<VTLEditingSelectionHostLayer> host = maker())
            return host;
    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF());
    host->visualizationLayerOfClass<VTLEditingSecondarySelectionLayer>();
    return host;
}
