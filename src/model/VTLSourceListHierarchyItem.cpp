/*
 * Implements a tree item that keeps an ordered list of string identifiers beside its key-value
 * properties. Single changes to the list end in insertRepresentedIdentifier() or
 * removeRepresentedIdentifierAtIndex(); the append, unique and remove-by-value methods are built
 * on these two. Both bracket the change with the will/did change calls, hand an operation to the
 * current change stream and post a notification last. The key table's accessors read and write the
 * same member list, so key-value access and the direct methods agree. For writing, an item that
 * leaves keys out puts a filtering sink between the base class's writer and the real sink.
 */
#include "model/VTLSourceListHierarchyItem.h"

#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"
#include "model/VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectPath.h"
#include "model/VTLModelStorage.h"

#include <QDebug>
#include <QSet>

const QString kVTLSourceListHierarchyItemNameKey = QStringLiteral("name");
const QString kVTLSourceListHierarchyItemRepresentedIdentifiersKey = QStringLiteral("representedIdentifiers");
const QString kVTLSourceListHierarchyItemRoleKey = QStringLiteral("role");
const QString kVTLSourceListHierarchyItemSubRoleKey = QStringLiteral("subRole");
const QString kSourceListHierarchyArrayControllerAssociationItemSourceFolderKey = QStringLiteral("kHierarchySourceFolderItem");
const QString kSourceListHierarchyArrayControllerAssociationItemIsBeingSelectedKey =
    QStringLiteral("kHierarchySourceFolderBeingSelected");

namespace {

// Identifiers are strings: a number in their place (a damaged or foreign file) would be rounded
// through a double into an identifier nobody has, so it is left out.
QStringList stringList(const QVariant& value)
{
    // The order is kept and the rest closes up: ["a", 12, "b"] becomes ["a", "b"]. A value that is
    // no list gives an empty one.
    QStringList list;
    for (const QVariant& entry : value.toList())
        if (entry.userType() == QMetaType::QString)
            list.append(entry.toString());
    return list;
}

// Passes a stored form through, leaving out the given keys of the outermost object (with their
// whole values, nested or not).
class ExcludingSink : public VTLStorageSink
{
public:
    // Both arguments are kept by reference, so the inner sink and the list must outlive this
    // object.
    ExcludingSink(VTLStorageSink& inner, const QStringList& excluded) : m_inner(inner), m_excluded(excluded) {}

    void beginObject() override { begin(true); }
    void beginArray() override { begin(false); }
    void endObject() override { end(true); }
    void endArray() override { end(false); }
    void key(const QString& key) override
    {
        // Only keys directly inside the outermost object are tested, so a nested object's key of
        // the same name passes. Deeper keys leave m_skipping alone, which keeps everything within
        // a skipped value dropped.
        if (m_depth == 1)
            m_skipping = m_excluded.contains(key);
        if (!m_skipping)
            m_inner.key(key);
    }
    // Every scalar is passed on as the sink got it: through value() a number beyond the signed
    // range would become a double.
    void value(const QJsonValue& value) override
    {
        if (passScalar())
            m_inner.value(value);
    }
    void string(const QString& text) override
    {
        if (passScalar())
            m_inner.string(text);
    }
    void asciiString(const char* text, int size) override
    {
        if (passScalar())
            m_inner.asciiString(text, size);
    }
    void number(double number) override
    {
        if (passScalar())
            m_inner.number(number);
    }
    void integer(qint64 number) override
    {
        if (passScalar())
            m_inner.integer(number);
    }
    void unsignedInteger(quint64 number) override
    {
        if (passScalar())
            m_inner.unsignedInteger(number);
    }
    void boolean(bool flag) override
    {
        if (passScalar())
            m_inner.boolean(flag);
    }

private:
    // Tells whether a scalar may go on to the inner sink. At depth 1 a dropped scalar was the
    // whole value of the excluded key, so skipping ends with it; deeper down it is only part of a
    // nested value and skipping goes on until end() closes that value.
    bool passScalar()
    {
        if (!m_skipping)
            return true;
        if (m_depth == 1)
            m_skipping = false;  // the skipped scalar is complete
        return false;
    }
    void begin(bool object)
    {
        // Counted even while skipping, since end() needs the depth to find the close that belongs
        // to the skipped value.
        ++m_depth;
        if (m_skipping)
            return;
        object ? m_inner.beginObject() : m_inner.beginArray();
    }
    void end(bool object)
    {
        // Lowered first, so the tests below see the depth outside the container that closes. For
        // an excluded key holding [{}], the depth rises to 3; the object's end brings it to 2 and
        // is dropped, the array's end brings it to 1, is dropped as well and stops the skipping.
        --m_depth;
        if (m_skipping && m_depth > 1)
            return;
        if (m_skipping && m_depth == 1) {
            m_skipping = false;  // the skipped nested value is complete
            return;
        }
        m_skipping = false;  // the object itself ends (a skipped key had no value)
        object ? m_inner.endObject() : m_inner.endArray();
    }

    VTLStorageSink& m_inner;
    const QStringList& m_excluded;
    // Containers open in the incoming calls, skipped ones included; 1 means directly inside the
    // outermost object.
    int m_depth = 0;
    // True from an excluded key until its value is complete.
    bool m_skipping = false;
};

} // namespace

const VTLKeyValueClass& VTLSourceListHierarchyItem::staticClass()
{
    // Built on the first call and then shared. The base class's description is fetched while this
    // one is built, so it exists first.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLSourceListHierarchyItem"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLSourceListHierarchyItem>(); },
        {
            VTLKey(kVTLSourceListHierarchyItemRepresentedIdentifiersKey, VTLValueType::List)
                .stored()
                .defaultValue(QVariantList())
                .accessors(
                    [](const VTLKeyValueObject& o) -> QVariant {
                        // Reads the member directly. The insert and remove methods change that
                        // member without going through setValue(), and this accessor is what makes
                        // their changes visible under the key.
                        const auto& item = static_cast<const VTLSourceListHierarchyItem&>(o);
                        return QVariant(item.m_representedIdentifiers).toList();
                    },
                    [](VTLKeyValueObject& o, const QVariant& v) {
                        // Entries that are not strings are dropped here, so the list may come out
                        // shorter than the value that was set.
                        static_cast<VTLSourceListHierarchyItem&>(o).m_representedIdentifiers = stringList(v);
                    }),
            VTLKey(kVTLSourceListHierarchyItemNameKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant {
                    return VTLLocalizedString(QStringLiteral("Untitled VTLSourceListHierarchyItem"),
                                              QStringLiteral("ModelLocalizable"));
                }),
            VTLKey(kVTLSourceListHierarchyItemRoleKey, VTLValueType::UInt).stored().defaultValue(quint64(0)),
            VTLKey(kVTLSourceListHierarchyItemSubRoleKey, VTLValueType::UInt).stored().defaultValue(quint64(0)),
        },
        {},
    });
    return cls;
}

VTLSourceListHierarchyItem::VTLSourceListHierarchyItem(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls)
{
    setAutomaticallyTracksChildrenForUndo(true);
}

VTLKeyValueObjectPtr VTLSourceListHierarchyItem::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLTreeModelObject::initWithStorageDictionary(dictionary);
    // Set again once the base class has read the dictionary, so tracking is on whatever that call
    // did to the flag.
    setAutomaticallyTracksChildrenForUndo(true);
    return result;
}

// ---- Stored form ----

QStringList VTLSourceListHierarchyItem::propertiesExcludedFromJSONStorage() const
{
    // The two tests are separate because a subclass may override
    // shouldStoreRepresentedIdentifiers() on its own, and so store identifiers for an item without
    // children. In the base item both follow the role: role 3 leaves out both keys, role 0
    // neither.
    QStringList excluded;
    if (!canHaveChildren())
        excluded << kVTLTreeModelObjectChildrenKey;
    if (!shouldStoreRepresentedIdentifiers())
        excluded << kVTLSourceListHierarchyItemRepresentedIdentifiersKey;
    return excluded;
}

QStringList VTLSourceListHierarchyItem::propertiesForJSONStorage() const
{
    // Uses the same exclusion list as writeStorage(), so overriding
    // propertiesExcludedFromJSONStorage() changes both alike.
    QStringList keys = allPropertiesForJSONStorage();
    for (const QString& excluded : propertiesExcludedFromJSONStorage())
        keys.removeAll(excluded);
    return keys;
}

void VTLSourceListHierarchyItem::writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const
{
    // Kept in a local because the filter below only refers to it; it has to live until the base
    // class has finished writing.
    const QStringList excluded = propertiesExcludedFromJSONStorage();
    if (excluded.isEmpty()) {
        VTLTreeModelObject::writeStorage(sink, callback);
        return;
    }
    ExcludingSink filtered(sink, excluded);
    VTLTreeModelObject::writeStorage(filtered, callback);
}

QVariantMap VTLSourceListHierarchyItem::possibleInspectorBindings() const
{
    return {{kVTLSourceListHierarchyItemNameKey, true}};
}

// ---- Children and roles ----

bool VTLSourceListHierarchyItem::classValidAsChild(const VTLKeyValueClass* cls) const
{
    // Whether the item may have children is asked first, so a header, spacer or "all" item refuses
    // every class.
    return canHaveChildren() && VTLTreeModelObject::classValidAsChild(cls);
}

bool VTLSourceListHierarchyItem::roleValidAsChild(quint64 role) const
{
    // Stricter than canHaveChildren(): an item of role 4 may have children, yet it answers false
    // here for every role unless a subclass decides otherwise.
    return role == UserFolderRole && this->role() == UserFolderRole;
}

bool VTLSourceListHierarchyItem::canBeSelected() const
{
    // Only these two roles are ruled out, so a role outside the enum, such as 5, counts as
    // selectable.
    const quint64 r = role();
    return r != HeaderRole && r != SpacerRole;
}

void VTLSourceListHierarchyItem::setValue(const QString& key, const QVariant& value)
{
    // A value that does not convert to text reads as empty and is refused too. Trimming serves the
    // test only: " A " is stored with its spaces.
    if (key == kVTLSourceListHierarchyItemNameKey && value.toString().trimmed().isEmpty())
        return;
    VTLTreeModelObject::setValue(key, value);
}

// ---- Represented identifiers ----

void VTLSourceListHierarchyItem::setRepresentedIdentifiers(const std::optional<QStringList>& identifiers)
{
    // Goes through setValue() and thus through the key's accessor, where stringList() filters the
    // entries.
    setValue(kVTLSourceListHierarchyItemRepresentedIdentifiersKey, QVariant(identifiers.value_or(QStringList())).toList());
}

QStringList VTLSourceListHierarchyItem::allRepresentedIdentifiers() const
{
    // A set, because the same identifier may stand in several folders or more than once in one
    // list.
    QSet<QString> all;
    applyBlockToChildren(
        [&all](const VTLModelObjectPtr& object, bool&) {
            // The cast gives null for a child of another class, which then adds nothing.
            if (auto* item = dynamic_cast<const VTLSourceListHierarchyItem*>(object.get()))
                for (const QString& identifier : item->m_representedIdentifiers)
                    all.insert(identifier);
        },
        true);
    for (const QString& identifier : m_representedIdentifiers)
        all.insert(identifier);
    return QStringList(all.begin(), all.end());
}

bool VTLSourceListHierarchyItem::containsRepresentedIdentifier(const QString& identifier) const
{
    return m_representedIdentifiers.contains(identifier);
}

void VTLSourceListHierarchyItem::appendRepresentedIdentifier(const QString& identifier)
{
    // The current size is a valid insertion index, so the range check cannot refuse an append.
    // Duplicates are accepted.
    insertRepresentedIdentifier(identifier, m_representedIdentifiers.size());
}

void VTLSourceListHierarchyItem::appendUniqueRepresentedIdentifier(const QString& identifier)
{
    // Looks at this item's own list only; the same identifier in a child folder does not prevent
    // the append.
    if (!containsRepresentedIdentifier(identifier))
        appendRepresentedIdentifier(identifier);
}

void VTLSourceListHierarchyItem::insertUniqueRepresentedIdentifier(const QString& identifier, qint64 index)
{
    if (!containsRepresentedIdentifier(identifier))
        insertRepresentedIdentifier(identifier, index);
}

void VTLSourceListHierarchyItem::insertRepresentedIdentifier(const QString& identifier, qint64 index)
{
    // With three identifiers, 0 to 3 are accepted and 4 is refused. The check also keeps the cast
    // to int below from losing anything.
    if (index < 0 || index > m_representedIdentifiers.size()) {
        qWarning().noquote() << QStringLiteral("%1 \"%2\": no index %3 to insert \"%4\" at (%5 identifiers)")
                                    .arg(className(), name())
                                    .arg(index)
                                    .arg(identifier)
                                    .arg(m_representedIdentifiers.size());
        return;
    }
    willChangeValueForKey(kVTLSourceListHierarchyItemRepresentedIdentifiersKey);
    m_representedIdentifiers.insert(int(index), identifier);
    didChangeValueForKey(kVTLSourceListHierarchyItemRepresentedIdentifiersKey);
    // Recorded after the insertion, whereas removal records beforehand; in both cases the
    // identifier stands at `index` in the list when the operation is created.
    recordMembershipChange(identifier, index, VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::Addition,
                           labelForInsertIdentifierUndoOperation());
    // Comes last, so observers that read the list find the new identifier in it.
    announceMembershipChange(identifier, true);
}

void VTLSourceListHierarchyItem::removeRepresentedIdentifier(const QString& identifier)
{
    // The search resumes at the same index because removal moves the later entries down. Removing
    // "a" from ["a", "a", "b"] finds index 0 twice and then nothing.
    for (int index = m_representedIdentifiers.indexOf(identifier); index >= 0;
         index = m_representedIdentifiers.indexOf(identifier, index)) {
        // removeRepresentedIdentifierAtIndex() is virtual and may decline. Without the size
        // comparison the search would find the same entry again and never end.
        const int count = m_representedIdentifiers.size();
        removeRepresentedIdentifierAtIndex(index);
        if (m_representedIdentifiers.size() == count)
            break;  // a subclass kept it
    }
}

void VTLSourceListHierarchyItem::removeRepresentedIdentifierAtIndex(qint64 index)
{
    // Unlike for insertion, the size itself is out of range here, as no entry stands there.
    if (index < 0 || index >= m_representedIdentifiers.size())
        return;
    // A copy, since the identifier is still needed for the announcement after its entry has been
    // removed.
    const QString identifier = m_representedIdentifiers.at(int(index));
    recordMembershipChange(identifier, index, VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::Removal,
                           labelForRemoveIdentifierUndoOperation());
    willChangeValueForKey(kVTLSourceListHierarchyItemRepresentedIdentifiersKey);
    m_representedIdentifiers.removeAt(int(index));
    didChangeValueForKey(kVTLSourceListHierarchyItemRepresentedIdentifiersKey);
    announceMembershipChange(identifier, false);
}

QString VTLSourceListHierarchyItem::undoLabel(const QString& key)
{
    // The lookup is taken to have found nothing when it hands the key back, so the raw key never
    // appears as a label.
    const QString text = VTLLocalizedString(key, QStringLiteral("UndoLocalizable"));
    return text == key ? QString() : text;
}

QString VTLSourceListHierarchyItem::labelForInsertIdentifierUndoOperation() const
{
    return undoLabel(QStringLiteral("undoAddRepresentedIdentifier"));
}

QString VTLSourceListHierarchyItem::labelForRemoveIdentifierUndoOperation() const
{
    return undoLabel(QStringLiteral("undoRemoveRepresentedIdentifier"));
}

void VTLSourceListHierarchyItem::recordMembershipChange(const QString& identifier, qint64 index, quint64 type,
                                                        const QString& label)
{
    const VTLChangeStreamPtr stream = VTLChangeStream::currentChangeStream();
    // Without a stream that registers undo the change to the list still stands; it just leaves no
    // operation behind. The same holds for an item that has no path.
    if (!stream || !stream->shouldRegisterUndo())
        return;
    const VTLModelObjectPathPtr path = modelObjectPath();
    if (!path)
        return;
    // The operation is given the item's path and document rather than a pointer to the item.
    auto operation = std::make_shared<VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation>(
        *path, document(), identifier, quint64(index), type);
    operation->setTraits(traitsForRepresentedIdentifiersUndoOperation());
    // The default action has to be begun before the operation can be appended to it.
    stream->beginDefaultActionWithLabel(label);
    stream->appendOperationToDefaultAction(operation);
}

void VTLSourceListHierarchyItem::announceMembershipChange(const QString& identifier, bool added)
{
    // Senders are told apart by address, so the item is the sender; observers that want the
    // identifier read the item's list.
    (void)identifier;
    // The block may run later on the main thread, and the captured pointer keeps the item alive
    // until then. This requires the item to be owned by a shared_ptr already, so the method cannot
    // be used from a constructor.
    const auto item = std::static_pointer_cast<VTLKeyValueObject>(shared_from_this());
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([item, added] {
        const QVariant itemValue = QVariant::fromValue<VTLKeyValueObjectPtr>(item);
        if (added)
            VTLPostSourceListHierarchyItemDidAddRepresentedIdentifierNotification(&VTLNotificationCenter::defaultCenter(),
                                                                                  item.get(), itemValue);
        else
            VTLPostSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification(
                &VTLNotificationCenter::defaultCenter(), item.get(), itemValue);
    });
}
