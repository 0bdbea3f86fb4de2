// What the page editor controller needs of parts built after it or beside it, as small seams that
// those parts fill at start-up:
//
// - The inspector manager of a document (the inspector): the controller binds and unbinds the
//   selected models, keeps the inspector's tab while it replaces a selection, asks for text
//   controls after a text box was selected, hands over the web view, and observes the manager's
//   "imageCaptionsVisible" (the manager is a key-value object implementing the interface below).
// - The selection host layer classes by name: a model names the class of its primary and its
//   secondary selection host ("VTLEditingBoxSelectionHostLayer", ...); the handle layers register
//   a maker per name. A name nobody registered gets a plain host that shows the secondary
//   selection's frame and takes no mouse events, so selecting works before the handles exist.
//
// Main thread only.
#pragma once

#include "model/VTLModelObject.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class VTLDocument;
class VTLEditingSelectionHostLayer;
class VTLEditingWebView;
class VTLKeyValueObject;

inline const QString kVTLInspectorContentImageBoxCaptionsVisibleObservedKey = QStringLiteral("imageCaptionsVisible");

class VTLPageEditorInspectorManager
{
public:
    virtual ~VTLPageEditorInspectorManager() = default;
    virtual void bindModelToInspector(const VTLModelObjectPtr& model) = 0;
    virtual void unbindModelFromCurrentDocument(const VTLModelObjectPtr& model) = 0;
    // A selection of many models that goes at once.
    virtual void unbindModelsFromCurrentDocument(const QList<VTLModelObjectPtr>& models)
    {
        for (const VTLModelObjectPtr& model : models)
            unbindModelFromCurrentDocument(model);
    }
    // While true, binding models leaves the inspector's mode and tab as they are.
    virtual void setPreserveInspectorTabState(bool preserve) { (void)preserve; }
    virtual void updateTextStuffAfterSelection(const QVariantMap& info) { (void)info; }
    // The web view the inspector's view controller works with (held weakly there).
    virtual void setInspectorWebView(VTLEditingWebView* webView) { (void)webView; }
    // YES while the inspector writes an edit into its models: the text editing of a box then
    // takes the colour change and the selection changes it causes as the inspector's.
    virtual bool isCurrentlySettingValueForKey() const { return false; }
};

// The inspector manager of a document: a key-value object that implements
// VTLPageEditorInspectorManager; nullptr when the document has none. Setting the lookup also
// lets text editing ask the document's manager whether it is writing a value.
using VTLPageEditorInspectorManagerLookup = std::function<std::shared_ptr<VTLKeyValueObject>(const std::shared_ptr<VTLDocument>&)>;
void VTLPageEditorSetInspectorManagerLookup(VTLPageEditorInspectorManagerLookup lookup);
std::shared_ptr<VTLKeyValueObject> VTLPageEditorInspectorManagerForDocument(const std::shared_ptr<VTLDocument>& document);

// Makes a host of the named class (framed for a zero rectangle); an empty maker removes the name.
using VTLSelectionHostLayerMaker = std::function<std::shared_ptr<VTLEditingSelectionHostLayer>()>;
void VTLPageEditorRegisterSelectionHostLayerClass(const QString& className, VTLSelectionHostLayerMaker maker);
bool VTLPageEditorSelectionHostLayerClassIsRegistered(const QString& className);
// A host of the named class (the stand-in for names nobody registered); nullptr for an empty name.
std::shared_ptr<VTLEditingSelectionHostLayer> VTLPageEditorMakeSelectionHostLayer(const QString& className);
