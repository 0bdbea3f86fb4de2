// What change actions and their operations need of later subsystems: the document's user-interface
// controller (bringing a changed object into view, restoring selections), the window controllers
// that select folder items and tags, the document's asset collection, the inspector, tree
// controllers of source lists, text boxes, text assets, content elements and source-list folder
// items. Each is a small interface here; the subsystem that owns the real class implements it and
// registers its look-ups with VTLChangeActionSetServices at start-up. Without a registration the
// operations do what the system does when the service is absent: nothing.
#pragma once

#include "model/VTLModelObject.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class VTLConnectedTextBoxPath;

// The document's user-interface controller (the main window).
class VTLDocumentUIController
{
public:
    virtual ~VTLDocumentUIController() = default;
    // Shows the object; answers NO when it cannot (and then never calls `finished`).
    virtual bool updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPathPtr& path, std::function<void()> finished) = 0;
    virtual void selectContentElementAtPath(const VTLModelObjectPathPtr& path, bool clearExistingSelection) = 0;
    virtual void updateViewsForSelectionOfStructureModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths) = 0;
};

// The window controller kept as a stream's userData (asset library, template manager).
class VTLHierarchySelectionController
{
public:
    virtual ~VTLHierarchySelectionController() = default;
    virtual void updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths) = 0;
};

// The tags window controller.
class VTLTagsSelectionController
{
public:
    virtual ~VTLTagsSelectionController() = default;
    virtual void selectTagsWithIdentifiers(const QStringList& identifiers) = 0;
};

// The document's asset collection.
class VTLChangeActionAssetCollection
{
public:
    virtual ~VTLChangeActionAssetCollection() = default;
    virtual void suspendAutomaticUnreferencedAssetDeletion() = 0;
    virtual void resumeAutomaticUnreferencedAssetDeletion() = 0;
    // This collection's asset with the asset's global identifier, else the default asset of its
    // class for a default-asset identifier, else a copy of it added to the collection.
    virtual VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) = 0;
    virtual VTLModelObjectPtr assetForIdentifier(const QString& identifier) const = 0;
    // The asset a replayed step's snapshot stands for: as importAsset, except that a snapshot of an
    // asset the collection no longer holds may come back as it was recorded, under its identifier
    // (later steps name it by that).
    virtual VTLModelObjectPtr restoreRecordedAsset(const VTLModelObjectPtr& snapshot) { return importAsset(snapshot); }
};

// A tree controller of a source list, set as a tree's "managingObjectController" (a QObject that
// also derives from this interface).
class VTLChangeActionTreeController
{
public:
    virtual ~VTLChangeActionTreeController() = default;
    // The index path of the node showing the object; nullopt when it shows none.
    virtual std::optional<QList<int>> indexPathOfFirstNodeForRepresentedObject(const VTLModelObjectPtr& object) const = 0;
    virtual void insertObjectAtArrangedObjectIndexPath(const VTLModelObjectPtr& object, const QList<int>& indexPath) = 0;
    virtual void removeObjectAtArrangedObjectIndexPath(const QList<int>& indexPath) = 0;
};

// The in-place text editing of a text box.
class VTLChangeActionTextEditing
{
public:
    virtual ~VTLChangeActionTextEditing() = default;
    // The DOM text selection (opaque to the model); invalid when there is none.
    virtual QVariant currentDOMTextRange() const = 0;
    virtual void updateWebViewWithChangedFormats() = 0;
    virtual void selectDOMTextRange(const QVariant& range) = 0;
};

// A text box (implemented by the text box model class).
class VTLChangeActionTextBox
{
public:
    virtual ~VTLChangeActionTextBox() = default;
    virtual VTLModelObjectPtr textAsset() const = 0;
    virtual void assignTextAsset(const VTLModelObjectPtr& asset) = 0;
    virtual void connectToSucceedingTextBox(const VTLModelObjectPtr& box) = 0;
    virtual void connectToPrecedingTextBox(const VTLModelObjectPtr& box) = 0;
    virtual void disconnectFromConnectedTextBoxes() = 0;
    // A replayed link to a box that cannot be found now (its page was deleted): the side names it
    // again, as it did when recorded, and no other box changes.
    virtual void keepUnresolvedLink(const std::shared_ptr<VTLConnectedTextBoxPath>& path, bool succeeding)
    {
        (void)path;
        (void)succeeding;
    }
    virtual VTLChangeActionTextEditing* editingOperation() const = 0;
    // The editing of any box of the box's chain (the text of all of them is one asset).
    virtual VTLChangeActionTextEditing* chainEditingOperation() const { return editingOperation(); }
};

// A text asset (implemented by the text asset model class).
class VTLChangeActionTextAsset
{
public:
    virtual ~VTLChangeActionTextAsset() = default;
    // Takes the text and the format list of another text asset.
    virtual void setTextAndFormatsFromTextAsset(const VTLModelObject& other) = 0;
};

// A content element that takes assets.
class VTLChangeActionContentElement
{
public:
    virtual ~VTLChangeActionContentElement() = default;
    virtual bool acceptsAsset(const VTLModelObjectPtr& asset) const = 0;
    virtual void assignAsset(const VTLModelObjectPtr& asset) = 0;
    // An index beyond the list assigns at the end.
    virtual void assignAssetAtIndex(const VTLModelObjectPtr& asset, qint64 index) = 0;
    virtual void unassignAsset(const VTLModelObjectPtr& asset) = 0;
    virtual QStringList assignedAssetIdentifiers() const = 0;
    // Key path -> YES for the values an assignment changes, merged over the element's classes.
    virtual QVariantMap assetAssignmentUndoAffectedKeys() const = 0;
    // The stored value of an affected key that undo keeps for the assignment of one asset, where
    // the key's whole value holds far more (a slideshow's viewport records: that image's record
    // only, so that each step stays small); invalid: the whole value.
    virtual QVariant assetAssignmentUndoValueForAsset(const QString& key, const QString& assetIdentifier) const
    {
        (void)key;
        (void)assetIdentifier;
        return {};
    }
};

// A source-list folder item with represented identifiers.
class VTLChangeActionSourceListItem
{
public:
    virtual ~VTLChangeActionSourceListItem() = default;
    virtual bool containsRepresentedIdentifier(const QString& identifier) const = 0;
    virtual void insertRepresentedIdentifier(const QString& identifier, qint64 index) = 0;
    // Removes every occurrence.
    virtual void removeRepresentedIdentifier(const QString& identifier) = 0;
};

struct VTLChangeActionServices
{
    std::function<VTLDocumentUIController*(const VTLModelDocumentContextPtr&)> documentUIController;
    std::function<VTLChangeActionAssetCollection*(const VTLModelDocumentContextPtr&)> assetCollection;
    std::function<VTLTagsSelectionController*()> tagsPanelController;
    // The inspector manager of the document lets go of a model it shows (removed objects).
    std::function<void(const VTLModelObjectPtr&, const VTLModelDocumentContextPtr&)> inspectorUnbindModel;
    // Lays the whole chain of a text box out again with the text asset.
    std::function<void(const VTLModelObjectPtr& textBox, const VTLModelObjectPtr& textAsset)> updateTextChain;
    // Equality of two text-asset pasteboard snapshots apart from identifiers.
    std::function<bool(const QJsonObject&, const QJsonObject&)> serializedTextAssetsEqual;
};

void VTLChangeActionSetServices(VTLChangeActionServices services);
const VTLChangeActionServices& VTLChangeActionGetServices();
