// VTLSourceListHierarchyItem: a named folder or special item of the folder source lists (asset
// browser, template manager). A tree model object with a role, a sub-role and an ordered list of
// represented identifiers (the assets or templates the folder groups, in display order).
//
// Roles as the base item treats them:
//   0 folder made by the user: children, dragging and renaming; accepts children of role 0
//   1 header, 2 spacer: not selectable, no children
//   3 the "all" item: selectable, no children, the local root
//   4 special item (subclasses refine it by sub-role): like a folder
//
// Adding and removing represented identifiers one by one is recorded as an undoable membership
// operation in the current change stream (when it registers undo) and announced on the default
// notification centre, on the main thread. Setting the whole list is neither. Items that cannot
// have children store neither "children" nor "representedIdentifiers".
#pragma once

#include "model/VTLChangeActionServices.h"
#include "model/VTLInspectorBindableModel.h"
#include "model/VTLTreeModelObject.h"

#include <QStringList>
#include <QVariantMap>
#include <optional>

extern const QString kVTLSourceListHierarchyItemNameKey;                   // "name"
extern const QString kVTLSourceListHierarchyItemRepresentedIdentifiersKey;  // "representedIdentifiers"
extern const QString kVTLSourceListHierarchyItemRoleKey;                   // "role"
extern const QString kVTLSourceListHierarchyItemSubRoleKey;                // "subRole"
// Keys under which the folder list views attach the source folder and its being-selected state to
// their array controllers.
extern const QString kSourceListHierarchyArrayControllerAssociationItemSourceFolderKey;    // "kHierarchySourceFolderItem"
extern const QString kSourceListHierarchyArrayControllerAssociationItemIsBeingSelectedKey;  // "kHierarchySourceFolderBeingSelected"

class VTLSourceListHierarchyItem : public VTLTreeModelObject,
                                   public VTLChangeActionSourceListItem,
                                   public VTLInspectorBindableModel
{
public:
    enum Role : quint64 { UserFolderRole = 0, HeaderRole = 1, SpacerRole = 2, AllItemsRole = 3, SpecialRole = 4 };

    static const VTLKeyValueClass& staticClass();
    explicit VTLSourceListHierarchyItem(const VTLKeyValueClass& cls = staticClass());

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    // Stored form: the stored keys less the ones this item leaves out.
    virtual QStringList propertiesForJSONStorage() const;
    virtual QStringList propertiesExcludedFromJSONStorage() const;
    void writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const override;
    // What the inspector may bind: "name".
    QVariantMap possibleInspectorBindings() const override;

    // Children and roles.
    bool classValidAsChild(const VTLKeyValueClass* cls) const override;
    QStringList validChildrenClassNames() const override { return {className()}; }
    virtual bool roleValidAsChild(quint64 role) const;
    virtual bool canHaveChildren() const { return hasNormalRole(); }
    virtual bool canBeDragged() const { return hasNormalRole(); }
    virtual bool canBeEdited() const { return hasNormalRole(); }
    virtual bool canBeSelected() const;
    virtual bool isLocalRoot() const { return role() == AllItemsRole; }
    virtual bool shouldStoreRepresentedIdentifiers() const { return canHaveChildren(); }

    // Represented identifiers.
    QStringList representedIdentifiers() const { return m_representedIdentifiers; }
    // The assets or templates the identifiers stand for; none in the base item.
    virtual std::optional<QList<VTLModelObjectPtr>> representedObjects() const { return std::nullopt; }
    // Replaces the list (nullopt: an empty list) without undo record or notification.
    virtual void setRepresentedIdentifiers(const std::optional<QStringList>& identifiers);
    // The item's and all its descendants' identifiers, each once, in no particular order.
    QStringList allRepresentedIdentifiers() const;
    void appendRepresentedIdentifier(const QString& identifier);
    // `index` from 0 to the count; another index is refused with a warning.
    void insertRepresentedIdentifier(const QString& identifier, qint64 index) override;
    void appendUniqueRepresentedIdentifier(const QString& identifier);
    void insertUniqueRepresentedIdentifier(const QString& identifier, qint64 index);
    // Every occurrence, each removal recorded and announced on its own.
    void removeRepresentedIdentifier(const QString& identifier) override;
    // An index out of range is ignored.
    virtual void removeRepresentedIdentifierAtIndex(qint64 index);
    bool containsRepresentedIdentifier(const QString& identifier) const override;
    // Traits of the recorded membership operations (asset folders 8, template folders 16).
    virtual quint64 traitsForRepresentedIdentifiersUndoOperation() const { return 0; }
    virtual QString labelForInsertIdentifierUndoOperation() const;
    virtual QString labelForRemoveIdentifierUndoOperation() const;

    // Accessors.
    QString name() const { return value(kVTLSourceListHierarchyItemNameKey).toString(); }
    // A name that is blank after trimming is refused; the old name stays.
    void setName(const QString& name) { setValue(kVTLSourceListHierarchyItemNameKey, name); }
    quint64 role() const { return value(kVTLSourceListHierarchyItemRoleKey).toULongLong(); }
    void setRole(quint64 role) { setValue(kVTLSourceListHierarchyItemRoleKey, role); }
    quint64 subRole() const { return value(kVTLSourceListHierarchyItemSubRoleKey).toULongLong(); }
    void setSubRole(quint64 subRole) { setValue(kVTLSourceListHierarchyItemSubRoleKey, subRole); }

    // Refuses blank names, also when set through key-value coding (inspector, undo).
    void setValue(const QString& key, const QVariant& value) override;

protected:
    // Roles 0 and 4.
    bool hasNormalRole() const { return (role() & ~quint64(SpecialRole)) == 0; }
    // The label of `key` in the undo string table; empty when the table has none.
    static QString undoLabel(const QString& key);

private:
    void recordMembershipChange(const QString& identifier, qint64 index, quint64 type, const QString& label);
    void announceMembershipChange(const QString& identifier, bool added);

    QStringList m_representedIdentifiers;
};

using VTLSourceListHierarchyItemPtr = std::shared_ptr<VTLSourceListHierarchyItem>;
