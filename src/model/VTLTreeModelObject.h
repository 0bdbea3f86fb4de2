// VTLTreeModelObject: a model object with a weak parent and an ordered list of children it owns,
// or several lists keyed by a children type of which one is presented (an article keys its pages
// by page type). Every tree of a project is made of it: the issue tree, the elements of a page,
// the formats of a text, the asset library and its folders, tags, template folders.
//
// The presented list is "children" (for typed objects the list of the selected type, the same
// list the "typedChildren" map holds); insertions and removals are reported to observers of
// "children" as insertion and removal changes with their indexes, replacing the list as a setting.
// When a class switches automaticallyTracksChildrenForUndo on, every insertion and removal is
// recorded through the change recorder, labelled as an insertion, removal or move.
//
// Stored form: "children" (an array of the children's stored dictionaries). A class with typed
// children stores "typedChildren" instead: it excludes "children" from storage and declares
// typedChildrenStorageKey().
#pragma once

#include "model/VTLModelObject.h"

#include <QMap>
#include <QPointer>
#include <QObject>
#include <atomic>
#include <optional>

class VTLTreeModelObject;
using VTLTreeModelObjectPtr = std::shared_ptr<VTLTreeModelObject>;

extern const QString kVTLTreeModelObjectChildrenKey;                    // "children"
extern const QString kVTLTreeModelObjectTypedChildrenKey;               // "typedChildren"
extern const QString kVTLTreeModelObjectManagedSubtreeOwnerKey;         // "managedSubtreeOwner"
extern const QString kVTLTreeModelObjectManagingObjectControllerKey;    // "managingObjectController"
extern const QString kVTLUndoTreeModelObjectObservationIdentifier;      // "UndoManagerObservation"
extern const QString kVTLUndoTreeModelCounterKey;                       // "UndoModelCounter"

class VTLTreeModelObject : public VTLModelObject
{
public:
    using ChildList = QList<VTLModelObjectPtr>;
    using TypedChildren = QMap<QString, ChildList>;
    // A filter gets the object and a stop flag; setting stop ends the walk of that level.
    using Filter = std::function<bool(const VTLModelObjectPtr& object, bool& stop)>;
    using Visitor = std::function<void(const VTLModelObjectPtr& object, bool& stop)>;

    static const VTLKeyValueClass& staticClass();
    // The "typedChildren" key declared as stored, for classes with typed children.
    static VTLKeyInfo typedChildrenStorageKey();

    explicit VTLTreeModelObject(const VTLKeyValueClass& cls = staticClass());
    ~VTLTreeModelObject() override;

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    // Structure.
    const ChildList& children() const;  // empty when there is no list
    bool hasChildrenList() const { return bool(m_children); }
    TypedChildren typedChildren() const;
    bool hasTypedChildren() const { return m_typedChildren.has_value(); }
    VTLTreeModelObjectPtr parentObject() const { return m_parent.lock(); }
    VTLModelObjectPtr storedFormOwner() const override
    {
        VTLModelObjectPtr parent = m_parent.lock();
        if (!parent)
            return VTLModelObject::storedFormOwner();
        // A child also held as another object's stored value has two owners: no single one.
        return hasOtherStoredValueHolder(parent.get()) ? nullptr : parent;
    }
    virtual void setParentObject(const VTLTreeModelObjectPtr& parent);
    VTLModelObjectPtr managedSubtreeOwner() const { return m_managedSubtreeOwner.lock(); }
    virtual void setManagedSubtreeOwner(const VTLModelObjectPtr& owner);
    QObject* managingObjectController() const { return m_managingObjectController.data(); }
    void setManagingObjectController(QObject* controller) { m_managingObjectController = controller; }
    bool isSubtreeManager() const { return m_subtreeManager; }
    void setSubtreeManager(bool manager) { m_subtreeManager = manager; }
    virtual bool automaticallyTracksChildrenForUndo() const { return m_tracksChildrenForUndo; }
    void setAutomaticallyTracksChildrenForUndo(bool tracks) { m_tracksChildrenForUndo = tracks; }
    bool refusesAutomaticUndoTrackingAsChild() const { return m_refusesUndoTrackingAsChild; }
    void setRefusesAutomaticUndoTrackingAsChild(bool refuses) { m_refusesUndoTrackingAsChild = refuses; }
    bool leaf() const { return children().isEmpty(); }
    int numChildren() const { return children().size(); }
    QString description() const;

    // Children types.
    virtual bool childrenAreTyped() const { return false; }
    virtual QStringList keysForTypedChildren() const { return {}; }
    virtual QString keyForDefaultChildrenType() const { return {}; }
    QString selectedChildrenIdentifier() const { return m_selectedChildrenIdentifier; }
    virtual void setSelectedChildrenIdentifier(const QString& type);
    int numChildrenOfType(const QString& type) const;
    std::optional<ChildList> childrenOfType(const QString& type) const;

    // Class behaviour.
    virtual bool automaticallyCreatesChildrenStore() const { return true; }
    virtual bool childrenInheritDocumentFromParent() const { return true; }
    virtual QStringList validChildrenClassNames() const { return {}; }
    virtual bool classValidAsChild(const VTLKeyValueClass* cls) const;

    // Changing the children (main thread for trees of an open document).
    virtual void setChildren(const std::optional<ChildList>& children);
    virtual void setTypedChildren(const std::optional<TypedChildren>& typedChildren);
    virtual void insertChild(const VTLModelObjectPtr& child, int index);
    void appendChild(const VTLModelObjectPtr& child);
    void appendUniqueChild(const VTLModelObjectPtr& child);
    void insertUniqueChild(const VTLModelObjectPtr& child, int index);
    void removeChild(const VTLModelObjectPtr& child);  // every occurrence
    void removeChildAtIndex(int index);                 // ignored out of range
    virtual void removeChildAtIndexNonRecursive(int index);
    void replaceChildrenInRange(const VTLRange& range, const ChildList& children);
    // Sorts the presented list in place, without change reports or undo records.
    void sortChildrenUsingBlock(const std::function<bool(const VTLModelObjectPtr&, const VTLModelObjectPtr&)>& lessThan);

    void setDocument(const VTLModelDocumentContextPtr& document) override;
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;

    // Queries over the tree.
    std::optional<ChildList> childrenMatchingFilter(const Filter& filter, bool recurse) const;
    std::optional<ChildList> parentsMatchingFilter(const Filter& filter, bool recurse) const;
    ChildList childrenOfClass(const VTLKeyValueClass& cls) const;
    ChildList childrenOfClassAndNoSubclass(const VTLKeyValueClass& cls) const;
    ChildList parentsOfClass(const VTLKeyValueClass& cls) const;
    VTLModelObjectPtr firstChildMatchingFilter(const Filter& filter, bool recurse) const;
    VTLModelObjectPtr childForIdentifier(const QString& identifier) const;
    VTLModelObjectPtr firstChildOfClass(const VTLKeyValueClass& cls) const;
    VTLTreeModelObjectPtr firstParentOfClass(const VTLKeyValueClass& cls) const;
    qint64 indexOfChild(const VTLModelObjectPtr& child) const;  // VTLNotFound when absent
    VTLTreeModelObjectPtr parentOfChild(const VTLModelObjectPtr& object) const;
    VTLTreeModelObjectPtr parentFromCollection(const QList<VTLTreeModelObjectPtr>& trees) const;
    void applyBlockToSelfAndChildren(const Visitor& visitor, bool recurse);
    void applyBlockToChildren(const Visitor& visitor, bool recurse) const;
    void applyBlockToAncestors(const Visitor& visitor) const;
    bool isAncestorOfTreeModelWithIdentifier(const QString& identifier) const;
    bool isDescendantOfTreeModelWithIdentifier(const QString& identifier) const;
    bool isDescendantOf(const VTLModelObject* object) const;
    bool isAncestorOf(const VTLModelObject* object) const;
    // YES when no object of the sub-tree (this one included) has an equal value for the key.
    bool isValueUniqueInTree(const QVariant& value, const QString& key) const;
    std::optional<ChildList> descendants() const;
    // `name`, else `name` followed by " 2", " 3", ... : the first that is unique for the key.
    QString findUniqueNameForName(const QString& name, const QString& key) const;
    std::optional<ChildList> flattenedChildren() const;  // nullopt for a leaf

protected:
    bool readStoredValue(const VTLKeyValueClass::Entry& entry, const VTLStoredValue& stored) override;
    // Runs after every change of the children list.
    virtual void updateChildren() {}
    // For a subclass that keeps its children in a lighter form of its own and makes the list only
    // when it is asked for: runs before the presented list is read or changed.
    virtual void prepareChildrenList() const {}
    // Puts `children` in place of the presented list without change reports or undo records (the
    // subclass's own form already holds them); they get this object as parent and its document.
    void refillChildrenList(const ChildList& children) const;
    // The container handed to the children's paste hooks.
    virtual VTLModelObjectPtr containerForPastingChildren(const VTLModelObjectPtr& receivedContainer);
    void beginObservingChildren();
    void stopObservingChildren();

private:
    using ListPtr = std::shared_ptr<ChildList>;
    void updateTypedChildren();
    void traverseSubtreeSettingParentObjectPointers();
    void childrenDidChange(VTLKeyValueChange::Kind kind, const QList<int>& indexes, const ChildList& changed);
    ChildList& mutablePresentedList();
    // Children of every typed list, else of the presented list.
    ChildList allListedChildren() const;
    bool traverseAllChildren(bool recurse, const Visitor& visitor) const;

    std::atomic<bool> m_observingChildren{false};
    ListPtr m_children;
    std::optional<QMap<QString, ListPtr>> m_typedChildren;
    bool m_subtreeManager = false;
    bool m_tracksChildrenForUndo = false;
    bool m_refusesUndoTrackingAsChild = false;
    bool m_readingStoredForm = false;  // inside initWithStorageDictionary
    QPointer<QObject> m_managingObjectController;
    std::weak_ptr<VTLTreeModelObject> m_parent;
    const VTLTreeModelObject* m_parentAddress = nullptr;
    QString m_selectedChildrenIdentifier;
    std::weak_ptr<VTLModelObject> m_managedSubtreeOwner;
};

// A copy of a stored dictionary in which objects stored as class `from` are stored as class `to`
// (with `to`'s model version), descending through "children"; the result always has "children".
QJsonObject VTLDictionaryByAlteringStorageDictionaryToPoseClass(const QJsonObject& dictionary,
                                                                const VTLKeyValueClass* from,
                                                                const VTLKeyValueClass* to);
