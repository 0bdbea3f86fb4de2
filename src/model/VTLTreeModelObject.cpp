#include "model/VTLTreeModelObject.h"

#include "foundation/VTLResources.h"
#include "model/VTLChangeRecording.h"
#include "model/VTLModelThreading.h"
#include "model/VTLModelObjectPath.h"
#include "model/VTLUnknownModelObject.h"

#include <utility>

const QString kVTLTreeModelObjectChildrenKey = QStringLiteral("children");
const QString kVTLTreeModelObjectTypedChildrenKey = QStringLiteral("typedChildren");
const QString kVTLTreeModelObjectManagedSubtreeOwnerKey = QStringLiteral("managedSubtreeOwner");
const QString kVTLTreeModelObjectManagingObjectControllerKey = QStringLiteral("managingObjectController");
const QString kVTLUndoTreeModelObjectObservationIdentifier = QStringLiteral("UndoManagerObservation");
const QString kVTLUndoTreeModelCounterKey = QStringLiteral("UndoModelCounter");

namespace {

const VTLTreeModelObject& asTree(const VTLKeyValueObject& o) { return static_cast<const VTLTreeModelObject&>(o); }
VTLTreeModelObject& asTree(VTLKeyValueObject& o) { return static_cast<VTLTreeModelObject&>(o); }

QVariantList variantsFromChildren(const VTLTreeModelObject::ChildList& children)
{
    QVariantList list;
    list.reserve(children.size());
    for (const VTLModelObjectPtr& child : children)
        list.append(VTLVariantFromObject(child));
    return list;
}

// Stored entries that could not become objects stay in the list as placeholders that write them
// back unchanged.
void appendPlaceholderChild(VTLTreeModelObject::ChildList& children, const QVariant& element)
{
    if (element.userType() == QMetaType::QVariantMap)
        children.append(VTLUnknownModelObject::createWithStoredEntries(element.toMap()));
}

VTLTreeModelObject::ChildList childrenFromVariants(const QVariantList& list)
{
    VTLTreeModelObject::ChildList children;
    children.reserve(list.size());
    for (const QVariant& element : list) {
        if (VTLModelObjectPtr child = VTLObjectFromVariant<VTLModelObject>(element))
            children.append(child);
        else
            appendPlaceholderChild(children, element);
    }
    return children;
}

QVariant typedChildrenDefault(const VTLKeyValueObject& o)
{
    const VTLTreeModelObject& tree = asTree(o);
    if (!tree.automaticallyCreatesChildrenStore())
        return {};
    QVariantMap map;
    for (const QString& type : tree.keysForTypedChildren())
        map.insert(type, QVariantList());
    return map;
}

} // namespace

const VTLKeyValueClass& VTLTreeModelObject::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLTreeModelObject"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLTreeModelObject>(); },
        {
            VTLKey(kVTLTreeModelObjectChildrenKey, VTLValueType::List)
                .stored()
                .manualNotification()
                .accessors(
                    [](const VTLKeyValueObject& o) -> QVariant {
                        const VTLTreeModelObject& tree = asTree(o);
                        return tree.hasChildrenList() ? QVariant(variantsFromChildren(tree.children())) : QVariant();
                    },
                    [](VTLKeyValueObject& o, const QVariant& v) {
                        if (v.isValid())
                            asTree(o).setChildren(childrenFromVariants(v.toList()));
                        else
                            asTree(o).setChildren(std::nullopt);
                    })
                .defaultFrom([](const VTLKeyValueObject& o) -> QVariant {
                    return asTree(o).automaticallyCreatesChildrenStore() ? QVariant(QVariantList()) : QVariant();
                }),
            VTLKey(kVTLTreeModelObjectTypedChildrenKey, VTLValueType::Map)
                .manualNotification()
                .accessors(
                    [](const VTLKeyValueObject& o) -> QVariant {
                        const VTLTreeModelObject& tree = asTree(o);
                        if (!tree.hasTypedChildren())
                            return {};
                        QVariantMap map;
                        const TypedChildren typed = tree.typedChildren();
                        for (auto it = typed.constBegin(); it != typed.constEnd(); ++it)
                            map.insert(it.key(), variantsFromChildren(it.value()));
                        return map;
                    },
                    [](VTLKeyValueObject& o, const QVariant& v) {
                        if (!v.isValid()) {
                            asTree(o).setTypedChildren(std::nullopt);
                            return;
                        }
                        TypedChildren typed;
                        const QVariantMap map = v.toMap();
                        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                            typed.insert(it.key(), childrenFromVariants(it.value().toList()));
                        asTree(o).setTypedChildren(typed);
                    })
                .defaultFrom(typedChildrenDefault),
            VTLKey(QStringLiteral("leaf"), VTLValueType::Bool)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asTree(o).leaf(); }, {})
                .affectedBy({kVTLTreeModelObjectChildrenKey}),
            VTLKey(QStringLiteral("numChildren"), VTLValueType::Int)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return qint64(asTree(o).numChildren()); }, {})
                .affectedBy({kVTLTreeModelObjectChildrenKey}),
            VTLKey(QStringLiteral("parentObject"), VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(asTree(o).parentObject()); }, {}),
            VTLKey(kVTLTreeModelObjectManagedSubtreeOwnerKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(asTree(o).managedSubtreeOwner()); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               asTree(o).setManagedSubtreeOwner(VTLObjectFromVariant<VTLModelObject>(v));
                           }),
            VTLKey(kVTLTreeModelObjectManagingObjectControllerKey)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return QVariant::fromValue(asTree(o).managingObjectController());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               asTree(o).setManagingObjectController(v.value<QObject*>());
                           }),
            VTLKey(QStringLiteral("selectedChildrenIdentifier"), VTLValueType::String)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asTree(o).selectedChildrenIdentifier(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asTree(o).setSelectedChildrenIdentifier(v.toString()); }),
        },
        {},
    });
    return cls;
}

VTLKeyInfo VTLTreeModelObject::typedChildrenStorageKey()
{
    return staticClass().keyInfo(kVTLTreeModelObjectTypedChildrenKey)->stored();
}

VTLTreeModelObject::VTLTreeModelObject(const VTLKeyValueClass& cls) : VTLModelObject(cls) {}

VTLTreeModelObject::~VTLTreeModelObject()
{
    stopObservingChildren();
}

namespace {
// The stored dictionary of a child being made while an untyped tree reads its "children": that
// tree's own reading reaches the child's sub-tree afterwards.
thread_local VTLStoredValue tListedChildDictionary;
} // namespace

VTLKeyValueObjectPtr VTLTreeModelObject::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    const bool listedInReadingParent = dictionary && !dictionary->isUndefined() && *dictionary == tListedChildDictionary;
    const bool wasReading = std::exchange(m_readingStoredForm, true);
    VTLKeyValueObjectPtr result = VTLModelObject::initWithStorageDictionary(dictionary);
    m_readingStoredForm = wasReading;
    if (result.get() != this)
        return result;
    m_tracksChildrenForUndo = false;
    m_refusesUndoTrackingAsChild = false;
    // The selection reaches down the untyped levels of the tree; below a parent that is being
    // read too, that parent's own selection covers this sub-tree, so it is applied once per tree
    // rather than again at every level.
    if (!listedInReadingParent || childrenAreTyped())
        setSelectedChildrenIdentifier(QString());
    if (automaticallyCreatesChildrenStore())
        beginObservingChildren();
    updateTypedChildren();
    updateChildren();
    traverseSubtreeSettingParentObjectPointers();
    return result;
}

bool VTLTreeModelObject::readStoredValue(const VTLKeyValueClass::Entry& entry, const VTLStoredValue& stored)
{
    // The children straight from their stored array, without a QVariant around each child on the
    // way; set as the "children" setter sets them. Recorded settings take the general path.
    static const VTLKeyInfo* const childrenKey = staticClass().keyInfo(kVTLTreeModelObjectChildrenKey);
    if (entry.info != childrenKey || !stored.isArray() || isRecordingValueChanges())
        return VTLModelObject::readStoredValue(entry, stored);
    ChildList children;
    children.reserve(stored.size());
    const VTLStoredValue outerListed = tListedChildDictionary;
    const bool selectsForChildren = m_readingStoredForm && !childrenAreTyped();
    VTLStorageDecodeListElements(
        stored, *this, childrenKey->key,
        [&children](const VTLKeyValueObjectPtr& object) {
            if (auto child = std::dynamic_pointer_cast<VTLModelObject>(object))
                children.append(std::move(child));
        },
        [&children](const QVariant& value) { appendPlaceholderChild(children, value); },
        [selectsForChildren](const VTLStoredValue& element) {
            tListedChildDictionary = selectsForChildren ? element : VTLStoredValue();
        });
    tListedChildDictionary = outerListed;
    setChildren(children);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Structure

const VTLTreeModelObject::ChildList& VTLTreeModelObject::children() const
{
    static const ChildList none;
    prepareChildrenList();
    return m_children ? *m_children : none;
}

void VTLTreeModelObject::refillChildrenList(const ChildList& newChildren) const
{
    auto* self = const_cast<VTLTreeModelObject*>(this);
    self->m_children = std::make_shared<ChildList>(newChildren);
    if (childrenInheritDocumentFromParent()) {
        const VTLModelDocumentContextPtr doc = document();
        for (const VTLModelObjectPtr& child : newChildren)
            child->setDocument(doc);
    }
    self->traverseSubtreeSettingParentObjectPointers();
}

VTLTreeModelObject::TypedChildren VTLTreeModelObject::typedChildren() const
{
    TypedChildren typed;
    if (m_typedChildren) {
        for (auto it = m_typedChildren->constBegin(); it != m_typedChildren->constEnd(); ++it)
            typed.insert(it.key(), it.value() ? *it.value() : ChildList());
    }
    return typed;
}

void VTLTreeModelObject::setParentObject(const VTLTreeModelObjectPtr& parent)
{
    m_parent = parent;
    m_parentAddress = parent.get();
}

void VTLTreeModelObject::setManagedSubtreeOwner(const VTLModelObjectPtr& owner)
{
    m_managedSubtreeOwner = owner;
}

QString VTLTreeModelObject::description() const
{
    return QStringLiteral("<%1: %2 | 0x%3>").arg(className(), identifier()).arg(quintptr(this), 0, 16);
}

VTLTreeModelObject::ChildList VTLTreeModelObject::allListedChildren() const
{
    if (childrenAreTyped() && m_typedChildren) {
        ChildList all;
        for (const ListPtr& list : *m_typedChildren) {
            if (list)
                all += *list;
        }
        return all;
    }
    return children();
}

VTLTreeModelObject::ChildList& VTLTreeModelObject::mutablePresentedList()
{
    prepareChildrenList();
    if (!m_children) {
        m_children = std::make_shared<ChildList>();
        if (childrenAreTyped()) {
            const QString type =
                m_selectedChildrenIdentifier.isNull() ? keyForDefaultChildrenType() : m_selectedChildrenIdentifier;
            if (!type.isNull()) {
                if (!m_typedChildren)
                    m_typedChildren.emplace();
                m_typedChildren->insert(type, m_children);
            }
        }
    }
    return *m_children;
}

void VTLTreeModelObject::setChildren(const std::optional<ChildList>& newChildren)
{
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    const QString type = m_selectedChildrenIdentifier.isNull() ? keyForDefaultChildrenType() : m_selectedChildrenIdentifier;
    if (!automaticallyCreatesChildrenStore() && newChildren)
        beginObservingChildren();
    willChangeValueForKey(kVTLTreeModelObjectChildrenKey);
    if (childrenAreTyped()) {
        if (!type.isNull()) {
            if (!newChildren) {
                if (m_typedChildren)
                    m_typedChildren->remove(type);
                m_children.reset();
            } else {
                m_children = std::make_shared<ChildList>(*newChildren);
                if (!m_typedChildren)
                    m_typedChildren.emplace();
                m_typedChildren->insert(type, m_children);
            }
        }
    } else {
        m_children = newChildren ? std::make_shared<ChildList>(*newChildren) : nullptr;
    }
    if (childrenInheritDocumentFromParent() && m_children) {
        const VTLModelDocumentContextPtr doc = document();
        for (const VTLModelObjectPtr& child : std::as_const(*m_children))
            child->setDocument(doc);
    }
    traverseSubtreeSettingParentObjectPointers();
    updateChildren();
    didChangeValueForKey(kVTLTreeModelObjectChildrenKey);
}

void VTLTreeModelObject::setTypedChildren(const std::optional<TypedChildren>& typed)
{
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    if (typed) {
        m_typedChildren.emplace();
        for (auto it = typed->constBegin(); it != typed->constEnd(); ++it)
            m_typedChildren->insert(it.key(), std::make_shared<ChildList>(it.value()));
    } else {
        m_typedChildren.reset();
    }
    updateTypedChildren();
    traverseSubtreeSettingParentObjectPointers();
    updateChildren();
    // Untyped trees report nothing in updateTypedChildren; the lists are stored all the same.
    noteStoredFormChange();
}

void VTLTreeModelObject::updateTypedChildren()
{
    if (!childrenAreTyped())
        return;
    willChangeValueForKey(kVTLTreeModelObjectChildrenKey);
    QString type = m_selectedChildrenIdentifier;
    if (type.isNull() && m_typedChildren && !m_typedChildren->isEmpty())
        type = m_typedChildren->firstKey();
    if (!type.isNull())
        m_children = m_typedChildren ? m_typedChildren->value(type) : nullptr;
    didChangeValueForKey(kVTLTreeModelObjectChildrenKey);
}

void VTLTreeModelObject::setSelectedChildrenIdentifier(const QString& selection)
{
    if (childrenAreTyped()) {
        if (selection != m_selectedChildrenIdentifier || selection.isNull() != m_selectedChildrenIdentifier.isNull())
            m_selectedChildrenIdentifier = selection;
        const QString type = selection.isNull() ? keyForDefaultChildrenType() : selection;
        if (!type.isNull())
            m_children = m_typedChildren ? m_typedChildren->value(type) : nullptr;
        return;
    }
    // Selecting a page type on the issue reaches every article below it.
    for (const VTLModelObjectPtr& child : children()) {
        if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child))
            tree->setSelectedChildrenIdentifier(selection);
    }
}

int VTLTreeModelObject::numChildrenOfType(const QString& type) const
{
    const std::optional<ChildList> list = childrenOfType(type);
    return list ? list->size() : 0;
}

std::optional<VTLTreeModelObject::ChildList> VTLTreeModelObject::childrenOfType(const QString& type) const
{
    if (!childrenAreTyped() || !keysForTypedChildren().contains(type) || !m_typedChildren)
        return std::nullopt;
    const ListPtr list = m_typedChildren->value(type);
    if (!list)
        return std::nullopt;
    return *list;
}

void VTLTreeModelObject::traverseSubtreeSettingParentObjectPointers()
{
    VTLTreeModelObjectPtr self;  // made only when a child needs it (loading sets parents twice)
    for (const ChildList all = allListedChildren(); const VTLModelObjectPtr& child : all) {
        auto* tree = dynamic_cast<VTLTreeModelObject*>(child.get());
        if (!tree || tree->m_parentAddress == this)
            continue;
        if (!self)
            self = std::static_pointer_cast<VTLTreeModelObject>(shared_from_this());
        tree->setParentObject(self);
        // A child that had another parent (or none) gets its own sub-tree checked; below an
        // unchanged child every reference is already in place.
        tree->traverseSubtreeSettingParentObjectPointers();
    }
}

bool VTLTreeModelObject::classValidAsChild(const VTLKeyValueClass* cls) const
{
    const QStringList names = validChildrenClassNames();
    if (names.isEmpty())
        return true;
    if (!cls)
        return false;
    return std::any_of(names.begin(), names.end(), [cls](const QString& name) {
        const VTLKeyValueClass* valid = VTLStorageClassFromString(name);
        return valid && cls->isSubclassOf(valid);
    });
}

void VTLTreeModelObject::insertChild(const VTLModelObjectPtr& child, int index)
{
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    if (!child)
        return;
    if (index < 0 || index > children().size()) {
        qWarning() << "VTLTreeModelObject: insertion index" << index << "out of range in" << description();
        return;
    }
    if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child))
        tree->setParentObject(std::static_pointer_cast<VTLTreeModelObject>(shared_from_this()));
    if (childrenInheritDocumentFromParent())
        child->setDocument(document());
    ChildList& list = mutablePresentedList();
    willChange(VTLKeyValueChange::Kind::Insertion, {index}, kVTLTreeModelObjectChildrenKey);
    list.insert(index, child);
    didChange(VTLKeyValueChange::Kind::Insertion, {index}, kVTLTreeModelObjectChildrenKey, {}, {VTLVariantFromObject(child)});
    if (m_observingChildren)
        childrenDidChange(VTLKeyValueChange::Kind::Insertion, {index}, {child});
    updateChildren();
}

void VTLTreeModelObject::appendChild(const VTLModelObjectPtr& child)
{
    insertChild(child, children().size());
}

void VTLTreeModelObject::appendUniqueChild(const VTLModelObjectPtr& child)
{
    if (!children().contains(child))
        appendChild(child);
}

void VTLTreeModelObject::insertUniqueChild(const VTLModelObjectPtr& child, int index)
{
    if (!children().contains(child))
        insertChild(child, index);
}

void VTLTreeModelObject::removeChildAtIndexNonRecursive(int index)
{
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    if (index < 0 || index >= children().size())
        return;
    const VTLModelObjectPtr child = children().at(index);  // kept alive through the removal
    child->modelObjectWillBeDeleted();
    child->setDocument(nullptr);
    if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child))
        tree->setParentObject(nullptr);
    willChange(VTLKeyValueChange::Kind::Removal, {index}, kVTLTreeModelObjectChildrenKey);
    mutablePresentedList().removeAt(index);
    didChange(VTLKeyValueChange::Kind::Removal, {index}, kVTLTreeModelObjectChildrenKey, {VTLVariantFromObject(child)}, {});
    if (m_observingChildren)
        childrenDidChange(VTLKeyValueChange::Kind::Removal, {index}, {child});
    updateChildren();
}

void VTLTreeModelObject::removeChild(const VTLModelObjectPtr& child)
{
    const VTLModelObjectPtr keep = child;
    for (int index = children().indexOf(keep); index >= 0; index = children().indexOf(keep))
        removeChildAtIndexNonRecursive(index);
}

void VTLTreeModelObject::removeChildAtIndex(int index)
{
    if (index >= 0 && index < children().size())
        removeChild(children().at(index));
}

void VTLTreeModelObject::replaceChildrenInRange(const VTLRange& range, const ChildList& replacement)
{
    const int location = int(range.location);
    const int length = int(range.length);
    int removedWithoutInsert = 0;
    for (int k = 0; k < length; ++k) {
        removeChildAtIndex(location + k - removedWithoutInsert);
        if (k < replacement.size())
            insertChild(replacement.at(k), location + k);
        else
            ++removedWithoutInsert;
    }
    for (int k = length; k < replacement.size(); ++k)
        insertChild(replacement.at(k), location + k);
}

void VTLTreeModelObject::sortChildrenUsingBlock(
    const std::function<bool(const VTLModelObjectPtr&, const VTLModelObjectPtr&)>& lessThan)
{
    prepareChildrenList();
    // Already in order: nothing changes, and no save needs to write it again.
    if (!lessThan || !m_children || std::is_sorted(m_children->begin(), m_children->end(), lessThan))
        return;
    std::stable_sort(m_children->begin(), m_children->end(), lessThan);
    // The order is stored: a save must write it although nobody observes it.
    noteStoredFormChange();
}

void VTLTreeModelObject::setDocument(const VTLModelDocumentContextPtr& newDocument)
{
    if (document() == newDocument)
        return;
    VTLModelObject::setDocument(newDocument);
    for (const ChildList all = allListedChildren(); const VTLModelObjectPtr& child : all)
        child->setDocument(newDocument);
}

void VTLTreeModelObject::modelObjectWillBeDeleted()
{
    setParentObject(nullptr);
    VTLModelObject::modelObjectWillBeDeleted();
}

void VTLTreeModelObject::modelObjectHasBeenRestored()
{
    for (const ChildList snapshot = children(); const VTLModelObjectPtr& child : snapshot)
        child->modelObjectHasBeenRestored();
    VTLModelObject::modelObjectHasBeenRestored();
}

// ---------------------------------------------------------------------------------------------
// Paste hooks

VTLModelObjectPtr VTLTreeModelObject::containerForPastingChildren(const VTLModelObjectPtr&)
{
    if (!isSubtreeManager())
        return sharedModelObject();
    // The element container of a page hands its page to the elements.
    VTLModelObjectPtr owner = managedSubtreeOwner();
    while (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(owner)) {
        if (!tree->isSubtreeManager())
            break;
        owner = tree->managedSubtreeOwner();
    }
    return owner;
}

void VTLTreeModelObject::prepareForPastingIntoContainer(const VTLModelObjectPtr& container,
                                                        const VTLModelObjectPtr& topLevel,
                                                        const VTLModelDocumentContextPtr& target)
{
    VTLModelObject::prepareForPastingIntoContainer(container, topLevel, target);
    const VTLModelObjectPtr childContainer = containerForPastingChildren(container);
    for (const ChildList all = allListedChildren(); const VTLModelObjectPtr& child : all)
        child->prepareForPastingIntoContainer(childContainer, topLevel, target);
}

void VTLTreeModelObject::finishPastingIntoContainer(const VTLModelObjectPtr& container,
                                                    const VTLModelObjectPtr& topLevel,
                                                    const VTLModelDocumentContextPtr& target)
{
    const VTLModelObjectPtr childContainer = containerForPastingChildren(container);
    for (const ChildList all = allListedChildren(); const VTLModelObjectPtr& child : all)
        child->finishPastingIntoContainer(childContainer, topLevel, target);
    VTLModelObject::finishPastingIntoContainer(container, topLevel, target);
}

// ---------------------------------------------------------------------------------------------
// Undo tracking of children

// The object follows its own insertions and removals; they reach childrenDidChange directly from
// the two mutators (an observation per tree object would cost an allocation for every object read).
void VTLTreeModelObject::beginObservingChildren()
{
    m_observingChildren.exchange(true);
}

void VTLTreeModelObject::stopObservingChildren()
{
    m_observingChildren.exchange(false);
}

void VTLTreeModelObject::childrenDidChange(VTLKeyValueChange::Kind kind, const QList<int>& indexes,
                                           const ChildList& changed)
{
    if (!automaticallyTracksChildrenForUndo())
        return;
    const bool insertion = kind == VTLKeyValueChange::Kind::Insertion;
    if (!insertion && kind != VTLKeyValueChange::Kind::Removal)
        return;
    if (changed.isEmpty() || !changed.first())
        return;
    const VTLModelObjectPtr first = changed.first();
    const std::shared_ptr<VTLChangeRecorder> recorder = VTLChangeRecorderForObjectInOwner(first.get(), this);
    if (!recorder || !recorder->shouldRegisterUndo())
        return;
    recorder->beginActionForObject(*first, QString(), QString());

    // A child removed and inserted again within one action (a drag to another place) is a move.
    // The counter leaves the action while it changes: a copy still shared with the action would be
    // copied whole at each insertion, and freed whole when set back (thousands of children added in
    // one turn, as an import adds its assets, would take quadratic time).
    QVariant stored = recorder->actionValueForObject(*first, kVTLUndoTreeModelCounterKey);
    recorder->setActionValueForObject(*first, kVTLUndoTreeModelCounterKey, QVariant());
    QVariantMap counter = stored.toMap();
    stored.clear();
    const qint64 count = counter.value(first->identifier()).toLongLong();
    QString labelKind;
    if (insertion) {
        labelKind = count == -1 ? QStringLiteral("undoTreeModelMove") : QStringLiteral("undoTreeModelInsert");
        counter.insert(first->identifier(), count + 1);
    } else {
        labelKind = count == 1 ? QStringLiteral("undoTreeModelMove") : QStringLiteral("undoTreeModelRemove");
        counter.insert(first->identifier(), count - 1);
    }
    recorder->setActionValueForObject(*first, kVTLUndoTreeModelCounterKey, counter);
    const QString number = counter.size() >= 2 || changed.size() >= 2 ? QStringLiteral("Plural") : QStringLiteral("Singular");
    const QString label = VTLLocalizedString(QStringLiteral("%1_%2_%3").arg(labelKind, first->className(), number),
                                             QStringLiteral("UndoLocalizable"));
    recorder->updateActionForObject(*first, QString(), label);

    const VTLModelObjectPathPtr parentPath = modelObjectPath();
    for (int i = 0; i < changed.size() && i < indexes.size(); ++i) {
        const VTLModelObjectPtr& child = changed.at(i);
        if (!child)
            continue;
        auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child);
        if (tree && tree->refusesAutomaticUndoTrackingAsChild())
            continue;
        if (parentPath)
            recorder->appendChildrenChange(*child, *parentPath, document(), insertion, child, indexes.at(i));
    }
    recorder->commitActionAtEndOfRunloopForObject(*first, QString());
}

// ---------------------------------------------------------------------------------------------
// Posing as another class

QJsonObject VTLDictionaryByAlteringStorageDictionaryToPoseClass(const QJsonObject& dictionary,
                                                                const VTLKeyValueClass* from,
                                                                const VTLKeyValueClass* to)
{
    QJsonObject result = dictionary;
    if (from && to && VTLStorageClassNameOfDictionary(dictionary) == from->name()) {
        result.insert(kVTLStorageClassNameKey, to->name());
        if (to->isSubclassOf(&VTLModelObject::staticClass())) {
            if (auto model = std::dynamic_pointer_cast<VTLModelObject>(to->create()))
                result.insert(kVTLModelObjectModelVersionKey, model->currentExpectedModelVersion());
        }
    }
    QJsonArray altered;
    for (const QJsonValue& child : dictionary.value(kVTLTreeModelObjectChildrenKey).toArray())
        altered.append(child.isObject() ? QJsonValue(VTLDictionaryByAlteringStorageDictionaryToPoseClass(child.toObject(), from, to))
                                        : child);
    result.insert(kVTLTreeModelObjectChildrenKey, altered);
    return result;
}
