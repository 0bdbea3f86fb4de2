// The two ways the main window controller talks to its panes.
//
// - VTLContentEditingController: a centre pane (the layout pane VTLContentViewController; the
//   flow pane later). It shows the content of the selected structure model and tells the window
//   what it shows when the view mode changes.
// - VTLDocumentStructureSourceListController: a left pane (the structure source list; the flow
//   navigation later). It shows the selected model selected.
// The window controller itself is the project's VTLDocumentUIController (model/VTLChangeActionServices.h).
//
// Finish blocks are never dropped silently: each operation documents when it calls its block.
// Main thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class VTLModelObject;
using VTLModelObjectPtr = std::shared_ptr<VTLModelObject>;

class VTLContentEditingController
{
public:
    using FinishBlock = std::function<void(VTLContentEditingController* pane)>;
    virtual ~VTLContentEditingController() = default;

    // The pane's view, placed in the centre host by the window.
    virtual QWidget* paneView() const = 0;
    // The pane leaves the centre host: transient editing state ends.
    virtual void prepareEditorForBeingHidden() = 0;
    // The pane has been placed and given its selection.
    virtual void prepareEditorForBeingShown() = 0;
    // The structure model that best describes what the pane shows; carried over a mode switch.
    virtual VTLModelObjectPtr selectedDocumentStructureModelForCurrentState() const = 0;
    // Shows the content for the model (nullptr shows nothing). YES when the pane starts loading
    // other content; the finish block runs once that content is shown, and at once when the
    // content asked for is shown already.
    virtual bool updateEditorForContentObject(const VTLModelObjectPtr& model, FinishBlock finish) = 0;
};

class VTLDocumentStructureSourceListController
{
public:
    virtual ~VTLDocumentStructureSourceListController() = default;

    virtual QWidget* paneView() const = 0;
    virtual void prepareForBeingHidden() = 0;
    virtual void prepareForBeingShown() = 0;
    // Selects the first row of the model unless a selected row shows it already; nullptr changes nothing.
    virtual void ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model) = 0;
    // Selects the rows of the models the list shows, replacing the selection; empty changes nothing.
    virtual void selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models) = 0;
};
