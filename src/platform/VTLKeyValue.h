// Key-value access and observation: the one mechanism through which the inspector, bindings,
// editors and the storage machinery read, write and watch model values by key.
//
// Every class that takes part declares a VTLKeyValueClass: its registered name, its superclass
// and a table of its own keys (value type, default, stored or not, announced or not, accessors,
// encode and decode hooks for the stored form, keys it depends on). The tables are merged along
// the class hierarchy once, on first use; a subclass entry with the name of an inherited key
// replaces it.
//
// A VTLKeyValueObject answers value(key) / setValue(key, v) and key paths ("a.b.c"). Keys without
// accessors live in per-object slots; keys the class does not declare go to
// valueForUndefinedKey / setValueForUndefinedKey. observe() hands out scoped observations that
// receive change records (kind setting, insertion, removal or replacement; old and new values;
// indexes). Keys that depend on another key ("leaf" on "children") are reported when that key
// changes. Objects are shared (std::shared_ptr); in a QVariant an object is a VTLKeyValueObjectPtr.
//
// Objects are not locked: an object is used on one thread at a time (model objects of an open
// document on the main thread).
#pragma once

#include "platform/VTLClassRegistry.h"
#include "platform/VTLRange.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VTLKeyValueObject;
class VTLKeyValueClass;
struct VTLKeyValueObserverList;
using VTLKeyValueObjectPtr = std::shared_ptr<VTLKeyValueObject>;
Q_DECLARE_METATYPE(VTLKeyValueObjectPtr)

// What a key holds in memory: Bool bool, Int qint64, UInt quint64, Double double, String QString,
// Data QByteArray, Color QColor, Date QDateTime, Url QUrl, Rect QRectF, Size QSizeF,
// Point QPointF, Range VTLRange, Object VTLKeyValueObjectPtr, List QVariantList,
// Map QVariantMap; Any takes every value as it is.
enum class VTLValueType : quint8 {
    Any, Bool, Int, UInt, Double, String, Data, Color, Date, Url, Rect, Size, Point, Range, Object, List, Map
};

// One key of a class table. Built with the chaining helpers: VTLKey("title", VTLValueType::String)
// .stored().announced().defaultValue(QString("Untitled")).
struct VTLKeyInfo
{
    using Getter = std::function<QVariant(const VTLKeyValueObject&)>;
    using Setter = std::function<void(VTLKeyValueObject&, const QVariant&)>;
    using DefaultFactory = std::function<QVariant(const VTLKeyValueObject&)>;
    // Answers the stored (JSON) form of a value, or QJsonValue::Undefined when no special form applies.
    using Encoder = std::function<QJsonValue(const VTLKeyValueObject&, const QVariant& value)>;
    // Answers the value for a stored form (current = the key's value now), or an invalid QVariant
    // when no special reading applies. A whole number a double cannot hold exactly comes as the
    // text of its digits.
    using Decoder = std::function<QVariant(const VTLKeyValueObject&, const QJsonValue& stored, const QVariant& current)>;

    QString key;
    VTLValueType type = VTLValueType::Any;
    QString objectClassName;   // for Object: the class (or a base of it) the value must be
    bool isStored = false;     // written to and read from the stored form
    bool isAnnounced = false;  // posts the document-wide change notification when set (models)
    bool notifiesManually = false;  // the setter reports its own changes
    QVariant defaultVal;
    DefaultFactory defaultFactory;  // wins over defaultVal (e.g. a new identifier per object)
    Getter getter;
    Setter setter;
    Encoder encoder;
    Decoder decoder;
    QStringList affectingKeys;  // keys whose changes change this key

    VTLKeyInfo stored() const { VTLKeyInfo k(*this); k.isStored = true; return k; }
    VTLKeyInfo announced() const { VTLKeyInfo k(*this); k.isAnnounced = true; return k; }
    VTLKeyInfo manualNotification() const { VTLKeyInfo k(*this); k.notifiesManually = true; return k; }
    VTLKeyInfo defaultValue(const QVariant& v) const { VTLKeyInfo k(*this); k.defaultVal = v; return k; }
    VTLKeyInfo defaultFrom(DefaultFactory f) const { VTLKeyInfo k(*this); k.defaultFactory = std::move(f); return k; }
    VTLKeyInfo accessors(Getter g, Setter s) const
    {
        VTLKeyInfo k(*this);
        k.getter = std::move(g);
        k.setter = std::move(s);
        return k;
    }
    VTLKeyInfo encodeWith(Encoder e) const { VTLKeyInfo k(*this); k.encoder = std::move(e); return k; }
    VTLKeyInfo decodeWith(Decoder d) const { VTLKeyInfo k(*this); k.decoder = std::move(d); return k; }
    VTLKeyInfo affectedBy(const QStringList& keys) const { VTLKeyInfo k(*this); k.affectingKeys = keys; return k; }
    VTLKeyInfo ofClass(const QString& className) const { VTLKeyInfo k(*this); k.objectClassName = className; return k; }

    bool hasDefault() const { return defaultFactory || defaultVal.isValid(); }
    QVariant defaultFor(const VTLKeyValueObject& object) const { return defaultFactory ? defaultFactory(object) : defaultVal; }
};

inline VTLKeyInfo VTLKey(const QString& key, VTLValueType type = VTLValueType::Any)
{
    VTLKeyInfo info;
    info.key = key;
    info.type = type;
    return info;
}

// What a class declares. `factory` is empty for classes that cannot be made by name.
struct VTLKeyValueClassDeclaration
{
    QString name;
    const VTLKeyValueClass* superclass = nullptr;
    std::function<VTLKeyValueObjectPtr()> factory;
    std::vector<VTLKeyInfo> keys;
    QStringList excludedFromStorage;  // inherited stored keys this class does not store
};

class VTLKeyValueClass
{
public:
    // Registers the class by name in VTLClassRegistry. Classes are made once (function-local
    // statics) and live until the process ends.
    explicit VTLKeyValueClass(VTLKeyValueClassDeclaration declaration);
    ~VTLKeyValueClass();
    VTLKeyValueClass(const VTLKeyValueClass&) = delete;
    VTLKeyValueClass& operator=(const VTLKeyValueClass&) = delete;

    // The key-value class registered under exactly this name; nullptr when none.
    static const VTLKeyValueClass* named(const QString& name);
    // The key-value class of a registered class; nullptr for other classes.
    static const VTLKeyValueClass* fromClass(VTLClassRef cls);

    const QString& name() const { return m_declaration.name; }
    VTLClassRef vtlClass() const { return m_class; }
    const VTLKeyValueClass* superclass() const { return m_declaration.superclass; }
    bool isSubclassOf(const VTLKeyValueClass* other) const;
    bool canCreate() const { return bool(m_declaration.factory); }
    VTLKeyValueObjectPtr create() const;

    // Merged over the hierarchy.
    struct Entry
    {
        const VTLKeyInfo* info;
        int slot;  // -1 for keys with accessors
    };
    const Entry* entry(const QString& key) const;  // nullptr for unknown keys
    const VTLKeyInfo* keyInfo(const QString& key) const;
    int slotIndex(const QString& key) const;  // -1 for keys with accessors or unknown keys
    int slotCount() const;
    const std::vector<const VTLKeyInfo*>& allKeys() const;
    // The stored keys sorted ascending, case-insensitively; the order of reading and writing.
    const std::vector<const VTLKeyInfo*>& storedKeys() const;
    const std::vector<Entry>& storedEntries() const;  // the same keys with their slots
    int storedIndex(const QString& key) const;         // position in storedEntries(); -1 when not stored
    // Positions in storedEntries() ordered by the keys' UTF-16 text (the order in which a
    // QJsonObject holds its keys).
    const std::vector<int>& storedIndexesInTextOrder() const;
    // Keys whose values depend on `key` (direct and indirect).
    const QStringList& keysAffectedBy(const QString& key) const;
    bool hasAnnouncedKeys() const;
    // This class's own declarations (not merged).
    const VTLKeyValueClassDeclaration& declaration() const { return m_declaration; }

private:
    struct Merged;
    const Merged& merged() const;

    VTLKeyValueClassDeclaration m_declaration;
    VTLClassRef m_class = nullptr;
    mutable std::once_flag m_mergeOnce;
    mutable std::unique_ptr<Merged> m_merged;
    // m_merged once made: every key lookup asks for it, and this is cheaper than call_once.
    mutable std::atomic<const Merged*> m_mergedReady{nullptr};
};

// One reported change of one key.
struct VTLKeyValueChange
{
    enum class Kind { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

    Kind kind = Kind::Setting;
    VTLKeyValueObject* object = nullptr;  // the object whose key changed
    QString key;                          // the observed key or key path
    QVariant oldValue;                    // setting: the old value; removal/replacement: list of old items
    QVariant newValue;                    // setting: the new value; insertion/replacement: list of new items
    QList<int> indexes;                   // insertion, removal, replacement: ascending indexes
};

using VTLKeyValueObserver = std::function<void(const VTLKeyValueChange&)>;

enum class VTLObserveOption { None = 0, Initial = 1 };  // Initial: report the current value at once

// Stops its observation when destroyed or reset; may outlive the observed object.
class VTLKeyValueObservation
{
public:
    VTLKeyValueObservation();
    ~VTLKeyValueObservation();
    VTLKeyValueObservation(VTLKeyValueObservation&& other) noexcept;
    VTLKeyValueObservation& operator=(VTLKeyValueObservation&& other) noexcept;
    VTLKeyValueObservation(const VTLKeyValueObservation&) = delete;
    VTLKeyValueObservation& operator=(const VTLKeyValueObservation&) = delete;

    void reset();
    bool isActive() const;

private:
    friend class VTLKeyValueObject;
    struct Impl;
    explicit VTLKeyValueObservation(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class VTLKeyValueObject : public VTLObject, public std::enable_shared_from_this<VTLKeyValueObject>
{
public:
    explicit VTLKeyValueObject(const VTLKeyValueClass& cls);
    ~VTLKeyValueObject() override;
    VTLKeyValueObject(const VTLKeyValueObject&) = delete;
    VTLKeyValueObject& operator=(const VTLKeyValueObject&) = delete;

    const VTLKeyValueClass& keyValueClass() const { return *m_class; }
    VTLClassRef vtlClass() const override { return m_class->vtlClass(); }
    const QString& className() const { return m_class->name(); }
    bool isKindOf(const VTLKeyValueClass& cls) const { return m_class->isSubclassOf(&cls); }
    bool isKindOf(const QString& className) const;

    // Values by key: accessors, then slots, then valueForUndefinedKey.
    QVariant value(const QString& key) const;
    // The key-value coding setter; subclasses override it to add recording and announcing and
    // call this one for the plain set (accessor, slot or setValueForUndefinedKey, with automatic
    // change reports).
    virtual void setValue(const QString& key, const QVariant& value);
    QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QString& keyPath, const QVariant& value);

    virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QString& key, const QVariant& value);

    // Observation of a key or a key path; the observation re-attaches when an object along the
    // path is replaced and then reports a setting with the old and the new value at the path.
    [[nodiscard]] VTLKeyValueObservation observe(const QString& keyPath, VTLKeyValueObserver observer,
                                                 VTLObserveOption option = VTLObserveOption::None);
    bool hasObservers() const;

    // Manual change reports, for setters and mutators that announce their own changes. Calls nest;
    // every will must be matched by a did of the same key.
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);
    // Collection changes: report before the change with the indexes that will be touched, after it
    // with the items removed (old) and inserted (new) in index order.
    void willChange(VTLKeyValueChange::Kind kind, const QList<int>& indexes, const QString& key);
    void didChange(VTLKeyValueChange::Kind kind, const QList<int>& indexes, const QString& key,
                   const QVariantList& oldItems, const QVariantList& newItems);

    // Slot access for subclasses' typed accessors (no observer reports; change trackers still
    // hear of the write, since a slot may hold a stored value).
    const QVariant& slot(int index) const { return m_slots[size_t(index)]; }
    void setSlot(int index, const QVariant& value)
    {
        m_slots[size_t(index)] = value;
        keyValueDidChange(QString());
    }

    template <class T>
    std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }

protected:
    // Called at every did-change report (observed or not), before observers hear of it: the one
    // place every reported change passes, for subclasses that track changes of their own.
    virtual void keyValueDidChange(const QString& key) { (void)key; }
    // The stored value of a key without side effects: accessor, slot or undefined-key value.
    void setValueWithoutReports(const QString& key, const QVariant& value);
    // setValue for a key already looked up (entry nullptr: an undeclared key).
    void setValueForEntry(const VTLKeyValueClass::Entry* entry, const QString& key, const QVariant& value);
    // value() for a key already looked up.
    QVariant valueForEntry(const VTLKeyValueClass::Entry& entry) const
    {
        if (entry.info->getter)
            return entry.info->getter(*this);
        return entry.slot >= 0 ? m_slots[size_t(entry.slot)] : QVariant();
    }

private:
    struct PendingChange;
    void storeValue(const VTLKeyValueClass::Entry* entry, const QString& key, const QVariant& value);
    void deliver(const VTLKeyValueChange& change);
    bool isObserved(const QString& key) const;

    const VTLKeyValueClass* m_class;
    std::vector<QVariant> m_slots;
    std::shared_ptr<VTLKeyValueObserverList> m_observers;  // created on first observation
    std::unique_ptr<std::vector<PendingChange>> m_pending;
};

// Objects in variants.
inline QVariant VTLVariantFromObject(const VTLKeyValueObjectPtr& object)
{
    return object ? QVariant::fromValue(object) : QVariant();
}
inline bool VTLVariantHoldsObject(const QVariant& v) { return v.userType() == qMetaTypeId<VTLKeyValueObjectPtr>(); }
inline VTLKeyValueObjectPtr VTLObjectFromVariant(const QVariant& v)
{
    return VTLVariantHoldsObject(v) ? v.value<VTLKeyValueObjectPtr>() : nullptr;
}
template <class T>
std::shared_ptr<T> VTLObjectFromVariant(const QVariant& v)
{
    return std::dynamic_pointer_cast<T>(VTLObjectFromVariant(v));
}

// YES when `value` fits a key of `type` (and class, for objects); null values always fit.
bool VTLKeyValueTypeAccepts(const VTLKeyInfo& info, const QVariant& value);
// `value` brought to the in-memory type of the key where a lossless reading exists (a JSON
// number for an Int key, a boolean given as 0/1); an invalid QVariant when it does not fit.
QVariant VTLKeyValueCoerce(const VTLKeyInfo& info, const QVariant& value);
// YES for the numeric variant types (integers of every width, float and double; not bool).
bool VTLKeyValueIsNumber(const QVariant& value);
// Equality of values as key-value coding compares them (objects by identity).
bool VTLKeyValueEqual(const QVariant& a, const QVariant& b);
