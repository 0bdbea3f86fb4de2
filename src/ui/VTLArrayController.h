// VTLArrayController: the list controller behind the grids next to the source lists. It holds a
// content list of key-value objects, arranges it by its sort descriptors, keeps a selection of
// arranged indexes and announces changes of both. Controllers that hand it content attach their
// own values to it as Qt dynamic properties (the source lists' "kHierarchySourceFolderItem" and
// "kHierarchySourceFolderBeingSelected"); readers use QObject::property.
//
// Sorting by "natural" comparison is the Finder-like name order of src/foundation (digit runs by
// their value, letters case-insensitively by the collator), so "Folder 2" comes before
// "Folder 10". Main thread only.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QList>
#include <QObject>

struct VTLArrayControllerSortDescriptor
{
    enum class Comparison { Standard, Natural };

    QString key;
    bool ascending = true;
    Comparison comparison = Comparison::Standard;

    // Negative, zero or positive as `a` sorts before, with or after `b` by this descriptor.
    int compare(const VTLKeyValueObjectPtr& a, const VTLKeyValueObjectPtr& b) const;
};

// Orders two objects by the descriptors in turn; the first that tells them apart decides.
int VTLArrayControllerSortDescriptorsCompare(const QList<VTLArrayControllerSortDescriptor>& descriptors, const VTLKeyValueObjectPtr& a,
                              const VTLKeyValueObjectPtr& b);

class VTLArrayController : public QObject
{
    Q_OBJECT
public:
    using ObjectList = QList<VTLKeyValueObjectPtr>;

    explicit VTLArrayController(QObject* parent = nullptr);
    ~VTLArrayController() override;

    // Replacing the content arranges it anew and clears the selection.
    ObjectList content() const { return m_content; }
    void setContent(const ObjectList& content);
    const ObjectList& arrangedObjects() const { return m_arranged; }
    QList<VTLArrayControllerSortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<VTLArrayControllerSortDescriptor>& descriptors);
    void rearrangeObjects();

    // Arranged indexes, ascending and distinct; indexes past the end are left out.
    QList<int> selectionIndexes() const { return m_selection; }
    void setSelectionIndexes(const QList<int>& indexes);
    ObjectList selectedObjects() const { return objectsAtArrangedIndexSet(m_selection); }
    // When set (the default), an inserted object becomes the selection; when not, the selected
    // objects stay selected at their new indexes. Callers switch it off around a batch of
    // insertions that must not move the selection.
    bool selectsInsertedObjects() const { return m_selectsInsertedObjects; }
    void setSelectsInsertedObjects(bool selects) { m_selectsInsertedObjects = selects; }

    // Inserts into the content and among the arranged objects at `index` (clamped to the count).
    void insertObjectAtArrangedObjectIndex(const VTLKeyValueObjectPtr& object, int index);
    void addObject(const VTLKeyValueObjectPtr& object) { insertObjectAtArrangedObjectIndex(object, int(m_arranged.size())); }
    // Removes every occurrence from the content and the arranged objects.
    void removeObject(const VTLKeyValueObjectPtr& object);

    // The arranged objects at the indexes, in index order; indexes out of range are left out.
    ObjectList objectsAtArrangedIndexSet(const QList<int>& indexes) const;
    // Inserts where a binary search under the sort descriptors puts it: before any objects that
    // compare equal (at the end without descriptors).
    void addObjectMaintainingSortDescriptorsOrder(const VTLKeyValueObjectPtr& object);
    // Moves the objects at the indexes, in their order, to stand before the object that was at
    // `index` (at the end when `index` is the count). The selection follows its objects.
    void moveObjectsInArrangedObjectsFromIndexes(const QList<int>& indexes, int index);

signals:
    void arrangedObjectsChanged();
    void selectionIndexesChanged();

private:
    void selectObjects(const ObjectList& objects);

    ObjectList m_content;
    ObjectList m_arranged;
    QList<VTLArrayControllerSortDescriptor> m_sortDescriptors;
    QList<int> m_selection;
    bool m_selectsInsertedObjects = true;
};
