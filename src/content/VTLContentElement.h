// VTLContentElement: the base of everything placed on a page. A tree model object (children of a
// page's elements manager) that owns three concerns every page element shares:
//
// - the ordered list of assets it shows ("assignedAssetIdentifiers"): assignment, replacement and
//   removal record one assign-asset operation each (an undo step per user action) and keep the
//   asset library's assignment paths in step (VTLContentElement.cpp);
// - an optional element tag (a private copy of an application-wide tag, stored as "elementTag")
//   and the element's order among the elements of its page with the same tag ("assetTagIdentifier",
//   "assetTagOrder": in-memory keys derived from the tag; VTLContentElementTags.cpp);
// - what deletion, restoration (undo of a deletion) and the pasteboard do to both
//   (VTLContentElementPasteboard.cpp).
//
// Assignments are recorded in the change stream of the element's own document (of the paste
// target while the element is being pasted), never in the current stream of another open project.
// Assets and tags come through the look-ups of content/VTLContentServices.h; an identifier that
// resolves nowhere is skipped by every resolving operation and stays in the list.
//
// The per-class declarations (stored keys and defaults in the key table; inspector bindings, undo
// keys, assignment-affected keys and tabs in content/VTLContentElementDeclarations.h) are merged
// along the class hierarchy. Subclasses override the virtual hooks below. Main thread only.
#pragma once

#include "content/VTLContentElementDeclarations.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLTreeModelObject.h"
#include "web/VTLEditingWebViewUpdating.h"
#include "web/VTLHTMLEmitter.h"

#include <QPointF>
#include <QPolygonF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

class VTLChangeStream;
class VTLContentAssetLibrary;
class VTLPasteboard;
class VTLWebView;
class VTLWebkitContentProvider;

// What a drag over an element offers: the dragged content, the point in page coordinates and the
// operations the drag source allows.
struct VTLContentElementDraggingInfo
{
    const VTLPasteboard* pasteboard = nullptr;
    QPointF location;
    Qt::DropActions sourceOperations = Qt::IgnoreAction;
    // How many of the dragged items the destination takes (set by the drop's receiver).
    int numberOfValidItemsForDrop = 0;
};

extern const QString kVTLContentElementAssignedAssetIdentifiersKey;  // "assignedAssetIdentifiers"
extern const QString kVTLContentElementAssetTagKey;                   // "elementTag"
extern const QString kVTLContentElementAssetTagIdentifierKey;         // "assetTagIdentifier"
extern const QString kVTLContentElementAssetTagOrderKey;              // "assetTagOrder"
// Assignment options (defaults in defaultAssignAssetOptions).
extern const QString kVTLContentElementAssignAssetOptionNotify;                          // "notify"
extern const QString kVTLContentElementAssignAssetOptionKeepBoxState;                    // "keepBoxState"
extern const QString kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets;      // "allowMultipleDefaultAssets"
extern const QString kVTLContentElementAssignAssetOptionShouldStripFormats;              // "shouldStripFormats"
extern const QString kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset;  // "shouldReplaceTheOneDefaultAsset"
// The change-stream action identifier of asset assignments.
extern const QString kVTLContentElementAssetAssignmentUndoIdentifier;  // "undoAssignAsset"
// The pasteboard entry with the snapshots of an element's assets.
extern const QString kVTLContentElementSnapshotAssetsPasteboardKey;  // "__snapshot_assets"
// The insertion index that appends.
inline constexpr qint64 kVTLContentElementInsertionAfterIndex = -1;

// Copy behaviour flags (assetBehaviorWhenCopying).
enum VTLContentElementAssetCopyBehavior : quint64 {
    kVTLContentElementAssetCopyKeepInSameDocument = 1,
    kVTLContentElementAssetCopyRecreateInSameDocument = 2,
    kVTLContentElementAssetCopyDefaultAssetInSameDocument = 4,
    kVTLContentElementAssetCopyImportIntoOtherDocument = 16,
    kVTLContentElementAssetCopyImportIntoOtherDocumentAlternative = 32,
    kVTLContentElementAssetCopyDefaultAssetInOtherDocument = 64,
};

class VTLContentElement : public VTLTreeModelObject,
                          public VTLChangeActionContentElement,
                          public VTLWebkitHTMLEmittingNode,
                          public VTLEditingWebViewUpdating,
                          public VTLInspectorBindableModel
{
public:
    using Ptr = std::shared_ptr<VTLContentElement>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentElement(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentElement() override;

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Content Element"); }
    quint64 operationTraitsForChangeStreamRecording() const override;
    bool automaticallyCreatesChildrenStore() const override { return false; }

    // ---- declarations (merged tables of the class; subclasses may refine them per object) ----
    virtual bool shouldAcceptElementTags() const;
    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    QVariantMap assetAssignmentUndoAffectedKeys() const override;
    // Keys whose changes make the inspector read the keys of
    // possibleCurrentInspectorKeysForCoDependentKey again (merged table).
    QVariantMap possibleInspectorKeysForValueCoDependency() const override;
    // The keys (-> YES) to read again after `key` changed, for the element's current state; empty
    // for none. A subclass answers its own keys and passes the others to its superclass.
    QVariantMap possibleCurrentInspectorKeysForCoDependentKey(const QString& key) const override
    {
        (void)key;
        return {};
    }
    QList<quint64> tabItems() const override;
    QString nameForTabItem(quint64 item) const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;

    // ---- placement ----
    // The owner of the elements manager the element lies in (the page); nullptr on no page.
    VTLModelObjectPtr contentElementContainer() const;
    // The container when it provides web content (the page), else nullptr.
    VTLWebkitContentProvider* contentElementContainerContentProvider() const;
    // The container when it is a page ("VTLPage" or a subclass), else nullptr.
    VTLModelObjectPtr containerPage() const;
    // The container's "width" and "height"; the zero size without them.
    QSizeF sizeOfContentElementContainer() const;
    virtual void contentElementDidMoveToContainerProvider(const VTLModelObjectPtr& provider) { (void)provider; }
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override
    {
        (void)webView, (void)keyPath, (void)userInfo;
    }
    // Posts the page-elements-did-change notification for the element (default centre).
    virtual void notifyElementDidChangeSignificantlyInWebView(VTLWebView* webView);
    virtual bool isSelectableFrame() const { return true; }
    QList<VTLWebkitHTMLEmittingNode*> vtlEmittedDomChildren() override;

    // ---- drag and drop onto the element (the text and slideshow boxes take drops) ----
    virtual Qt::DropAction contentElementDraggingOperationForDraggingInfo(const VTLContentElementDraggingInfo& info) const
    {
        (void)info;
        return Qt::IgnoreAction;
    }
    // The outline to highlight under the drag, in the view's coordinates; empty for none.
    virtual QList<QPolygonF> contentElementDraggingTargetPolygonVerticesForDraggingInfo(const VTLContentElementDraggingInfo& info,
                                                                                      VTLWebView* targetView) const
    {
        (void)info, (void)targetView;
        return {};
    }
    // YES when the element took the drop.
    virtual bool contentElementHandleDragOperationForDraggingInfo(const VTLContentElementDraggingInfo& info, VTLWebView* targetView)
    {
        (void)info, (void)targetView;
        return false;
    }

    // ---- assets ----
    QStringList assignedAssetIdentifiers() const override;
    // Plain setter: neither records nor announces.
    void setAssignedAssetIdentifiers(const QStringList& identifiers);
    // The identifier assigned last while it is still in the list; forgotten once it left it.
    QString lastAssignedAssetIdentifier() const;
    // The assets of the list that resolve, in list order (see the top of this file).
    QList<VTLModelObjectPtr> assignedAssets() const;
    VTLModelObjectPtr anyAssignedAsset() const;
    VTLModelObjectPtr anyAssignedDefaultAsset() const;
    VTLModelObjectPtr assetForIdentifier(const QString& identifier) const;
    VTLModelObjectPtr defaultAsset() const;
    // The document's default asset of the first accepted class; nullptr when none is accepted.
    virtual VTLModelObjectPtr defaultAssetForDocument(const VTLModelDocumentContextPtr& document) const;
    // A new element placed in a document receives it; a box with several images overrides it to
    // pick the image it shows.
    virtual void assignDefaultAsset();
    void assignDefaultAssetForDocument(const VTLModelDocumentContextPtr& document);
    void assignDefaultAssetForDocument(const VTLModelDocumentContextPtr& document, const QVariantMap& options);
    // "<element>-<asset>-<index>"; null when the asset is not assigned.
    QString uniqueIdentifierForAssignedAsset(const VTLModelObjectPtr& asset) const;
    // The same for every assigned asset that resolves, by asset identifier, made in one pass (a box
    // with thousands of images asks for all of them).
    QHash<QString, QString> uniqueIdentifiersForAssignedAssets() const;

    // Registered class names; an asset is accepted when its class is one of them or derives from one.
    virtual QStringList acceptedAssetClasses() const { return {}; }
    bool acceptsAssetClass(VTLClassRef assetClass) const;
    bool acceptsAsset(const VTLModelObjectPtr& asset) const override;
    bool hasAsset(const VTLModelObjectPtr& asset) const;
    bool hasAssetWithIdentifier(const QString& identifier) const;
    bool hasAnyAsset() const;
    bool hasAnyAssetExceptDefaultAsset() const;
    virtual bool additionOfAssetClearsExistingAssets(const VTLModelObjectPtr& asset) const;
    virtual bool automaticallyAssignsDefaultAssetAfterAssetRemovalWhenEmptyWithNotify(bool notify) const { return notify; }
    virtual bool acceptsMultipleAssets() const { return false; }
    virtual bool acceptsDuplicateAssets() const { return false; }
    virtual bool shouldSerializeAssetDuringPasteboardSerialization(const VTLModelObjectPtr& asset) const;
    virtual quint64 assetBehaviorWhenCopying() const { return 17; }
    virtual QVariantMap defaultAssignAssetOptions() const;

    void assignAsset(const VTLModelObjectPtr& asset) override;
    void assignAsset(const VTLModelObjectPtr& asset, const QVariantMap& options);
    void assignAssetAtIndex(const VTLModelObjectPtr& asset, qint64 index) override;
    // The one assignment every public assign goes through; `options` over the defaults.
    virtual void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options);
    // Makes `assets` the list: assets not in it are unassigned (with notification), the others are
    // moved or added to their positions; the list is stored by key-value coding when notifying.
    void replaceAssignedAssets(const QList<VTLModelObjectPtr>& assets, bool notifyNewAssets);
    void unassignAsset(const VTLModelObjectPtr& asset) override;
    virtual void unassignAsset(const VTLModelObjectPtr& asset, bool notify);
    // Unassigns every asset of this element and of its descendants.
    void unassignAllAssets();

    // ---- values ----
    // The value the inspector shows for a key: value() unless a kind answers from its editing
    // state (a text box with selected text answers from the selection's runs).
    virtual QVariant valueForKey(const QString& key) const { return value(key); }
    // Changes of keys flagged YES in possibleInspectorBindings (or depending on one) are significant.
    void setValue(const QString& key, const QVariant& value) override;
    void setValueForUndefinedKey(const QString& key, const QVariant& value) override;
    void setDocument(const VTLModelDocumentContextPtr& document) override;
    // While being pasted: the path inside the paste target container.
    VTLModelObjectPathPtr modelObjectPath() const override;

    // ---- element tag (VTLContentElementTags.cpp) ----
    VTLModelObjectPtr elementTag() const { return m_elementTag; }
    // Ignored when the element takes no tags.
    void setElementTag(const VTLModelObjectPtr& tag);

    // ---- deletion, restoration and the pasteboard (VTLContentElementPasteboard.cpp) ----
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;
    // What deletion does to the assets: each assignment is undone (recorded) while the list is
    // kept, so that a restore brings the same assets back. An owner whose secondary elements are
    // deleted with it (an image box's caption) calls it for them.
    void releaseAssignedAssetsKeepingList();
    QJsonObject propertyListForPasteboardType(const QString& type) const override;
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;
    // The reader of this class's pasteboard entries (set as its class operation): keeps the asset
    // snapshots of the entry for the paste.
    static VTLModelObjectPtr modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type);

protected:
    // Records an assign (type 0) or unassign (type 1) operation for the asset.
    void registerAssetAssignmentOperation(quint64 type, const VTLModelObjectPtr& asset, bool releaseByDeletion = false);
    // The stream assignments of this element are recorded in; nullptr when none registers undo.
    std::shared_ptr<VTLChangeStream> assignmentChangeStream() const;
    void addAssetToAssignments(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options);
    void removeAssetFromAssignments(const VTLModelObjectPtr& asset, bool notify);
    // Stores the list by key-value coding (recorded, announced) or directly.
    void storeAssignedAssetIdentifiers(const QStringList& identifiers, bool notify);
    VTLModelObjectPtr resolveAssetIdentifier(const QString& identifier) const;
    // The document whose change stream records the element's assignments: the paste target while
    // the element is being pasted, else its own.
    VTLModelDocumentContextPtr recordingDocument() const;

private:
    // After a change of `key` (by setValue or an insertion): a significant one is told to the web view.
    void noteChangeSignificanceOfKey(const QString& key);
    // Tags.
    QVariant setAssetTagOrderAdjustingSiblingContentElements(const QVariant& value);
    void setAssetTagOrderDirectly(const QVariant& order);
    void setAssetTagIdentifier(const QVariant& identifier);
    void setAssetTagOrder(const QVariant& order);
    void forceSetDefaultAssetFromDocument(const VTLModelDocumentContextPtr& document, const VTLModelObjectPtr& container);
    // Paste.
    VTLModelObjectPtr pasteSnapshotAsset(const QString& identifier, const VTLModelObjectPtr& container,
                                         const VTLModelDocumentContextPtr& document) const;

    QStringList m_assignedAssetIdentifiers;
    // hasAssetWithIdentifier's set of a long list, kept in step with the list while it only grows.
    mutable std::mutex m_assignedSetLock;
    mutable bool m_assignedSetValid = false;
    mutable QSet<QString> m_assignedSet;
    mutable QString m_lastAssignedAssetIdentifier;
    VTLModelObjectPtr m_elementTag;
    std::weak_ptr<VTLModelObject> m_pastingTargetContainer;
    std::weak_ptr<VTLModelDocumentContext> m_pastingTargetDocument;
    QJsonObject m_pastingSnapshottedAssets;
    // Read from a pasteboard and not yet pasted: attaching it to its source document must not
    // assign (and record) that document's default asset.
    bool m_awaitingPaste = false;
};

// Registers the content classes with the class registry and the issue tree as the default content
// of new projects (start-up; tests).
void VTLContentRegisterClasses();
