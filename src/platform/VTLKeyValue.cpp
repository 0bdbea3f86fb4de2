/*
 * Implements key-value objects: classes described by tables of keys, objects whose values are read
 * and written by key or dotted path, and observers that are told of changes. Each class lazily
 * merges its own table with its superclass's result into one read-only lookup structure, and an
 * object uses that to find a key's accessor or its slot in the object's storage. A reported write
 * records old values first, stores the coerced value, then delivers old and new values to the
 * observers of that key and of the keys depending on it. Observations refer weakly to the object's
 * observer list, so either side may be destroyed first. The "will change" and "did change" calls
 * must come in nested pairs around the write.
 */
#include "platform/VTLKeyValue.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// The constructor stores the key-value class under this name on its VTLClass, and fromClass()
// reads it back by the same name.
const QString kKeyValueClassOperation = QStringLiteral("vtlKeyValueClass");

// Runs before any class is registered. With the equality comparators registered, two QVariants
// holding these types compare by value, which VTLKeyValueEqual needs for VTLRange.
void registerValueTypesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<VTLKeyValueObjectPtr>("VTLKeyValueObjectPtr");
        qRegisterMetaType<VTLRange>("VTLRange");
        QMetaType::registerEqualsComparator<VTLKeyValueObjectPtr>();
        QMetaType::registerEqualsComparator<VTLRange>();
    });
}

bool isNumericType(const QVariant& v)
{
    // Bool is left out on purpose of the numeric set: callers that also take booleans ask
    // isNumberOrBool instead.
    switch (v.userType()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumberOrBool(const QVariant& v) { return isNumericType(v) || v.userType() == QMetaType::Bool; }

// The finiteness test is needed because floor(infinity) equals infinity, which would otherwise
// pass as a whole number.
bool isIntegral(double d) { return std::isfinite(d) && std::floor(d) == d; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Classes

struct VTLKeyValueClass::Merged
{
    // Points into the key tables of this class and its superclasses, so those tables must neither
    // move nor change once merged.
    std::vector<const VTLKeyInfo*> all;
    // -1 for a key with a getter, which needs no storage in the object.
    std::vector<int> slotOf;  // per entry of `all`
    QHash<QString, int> indexByKey;
    QHash<QString, Entry> entries;
    // The same entries by the address of the table's own key text: callers that pass the table's
    // key strings (constants, the stored-key loops) find their entry without hashing the text.
    QHash<const void*, const Entry*> entriesByText;
    // Size of an object's slot array. It can exceed the number of keys using a slot, since an
    // inherited slot stays reserved when a subclass gives the key a getter.
    int slotCount = 0;
    // Ordered without regard to case; storedEntries runs parallel to it and storedIndexByKey gives
    // positions in both.
    std::vector<const VTLKeyInfo*> stored;
    std::vector<Entry> storedEntries;
    QHash<QString, int> storedIndexByKey;
    // Positions in `stored`, arranged by exact text order. With the stored keys "alpha" and
    // "Zoom", `stored` holds them in that order, while this holds 1, 0 because capitals sort
    // first.
    std::vector<int> storedInTextOrder;
    // From a key to the keys whose values change with it, indirect ones included.
    QHash<QString, QStringList> affected;
    bool announced = false;
};

// The superclass object must already be constructed, because its registered class is passed on
// here.
VTLKeyValueClass::VTLKeyValueClass(VTLKeyValueClassDeclaration declaration) : m_declaration(std::move(declaration))
{
    registerValueTypesOnce();
    VTLClass* cls = VTLClassRegistry::shared().registerClass(
        m_declaration.name, m_declaration.superclass ? m_declaration.superclass->vtlClass() : nullptr);
    // A null result ends the program, so m_class is never null after construction.
    if (!cls)
        qFatal("VTLKeyValueClass: the class name \"%s\" is taken by another class", qPrintable(m_declaration.name));
    // The class keeps a bare pointer to this object, so this object must stay at its address while
    // it can be looked up. The cast fixes the stored type to the one fromClass() asks for.
    cls->setOperation(kKeyValueClassOperation, static_cast<const VTLKeyValueClass*>(this));
    m_class = cls;
}

VTLKeyValueClass::~VTLKeyValueClass() = default;

const VTLKeyValueClass* VTLKeyValueClass::named(const QString& name)
{
    return fromClass(VTLClassRegistry::shared().classNamed(name));
}

// Gives null for a null class and for one that was registered without a key table.
const VTLKeyValueClass* VTLKeyValueClass::fromClass(VTLClassRef cls)
{
    if (!cls || !cls->definesOperation(kKeyValueClassOperation))
        return nullptr;
    const auto* entry = cls->operation<const VTLKeyValueClass*>(kKeyValueClassOperation);
    return entry ? *entry : nullptr;
}

// A class counts as a subclass of itself; a null `other` matches nothing, as the loop stops before
// comparing null.
bool VTLKeyValueClass::isSubclassOf(const VTLKeyValueClass* other) const
{
    for (const VTLKeyValueClass* c = this; c; c = c->m_declaration.superclass) {
        if (c == other)
            return true;
    }
    return false;
}

// Gives null when the class was declared without a factory.
VTLKeyValueObjectPtr VTLKeyValueClass::create() const
{
    return m_declaration.factory ? m_declaration.factory() : nullptr;
}

// Builds the merged table on first use and returns the same one from then on. The atomic pointer
// spares later calls the once-flag; its acquire load pairs with the release store below, so a
// thread that sees the pointer also sees the finished table.
const VTLKeyValueClass::Merged& VTLKeyValueClass::merged() const
{
    if (const Merged* ready = m_mergedReady.load(std::memory_order_acquire))
        return *ready;
    std::call_once(m_mergeOnce, [this] {
        auto m = std::make_unique<Merged>();
        QSet<QString> storedSet;
        if (m_declaration.superclass) {
            // May build the superclass's table first, under that class's own once-flag. Copying
            // its slots unchanged means an inherited key has the same slot number in both classes.
            const Merged& base = m_declaration.superclass->merged();
            m->all = base.all;
            m->slotOf = base.slotOf;
            m->indexByKey = base.indexByKey;
            m->slotCount = base.slotCount;
            for (const VTLKeyInfo* info : base.stored)
                storedSet.insert(info->key);
        }
        // Removes inherited stored keys only. It runs before this class's own keys are added, so a
        // key declared here as stored stays stored even if it is also listed as excluded.
        for (const QString& key : m_declaration.excludedFromStorage)
            storedSet.remove(key);
        for (const VTLKeyInfo& info : m_declaration.keys) {
            auto it = m->indexByKey.constFind(info.key);
            // A redeclared key keeps its position but takes the new info. If the base has a in
            // slot 0 and b in slot 1, and the subclass gives a a getter and adds a plain c, then a
            // gets -1, b keeps 1, c gets 2 and slotCount becomes 3.
            if (it != m->indexByKey.constEnd()) {
                const int index = it.value();
                m->all[size_t(index)] = &info;
                if (info.getter)
                    m->slotOf[size_t(index)] = -1;
                else if (m->slotOf[size_t(index)] < 0)
                    m->slotOf[size_t(index)] = m->slotCount++;
            } else {
                m->indexByKey.insert(info.key, int(m->all.size()));
                m->all.push_back(&info);
                m->slotOf.push_back(info.getter ? -1 : m->slotCount++);
            }
            // Only ever adds: redeclaring an inherited stored key without the flag leaves it
            // stored, and the exclusion list is the way to take it out.
            if (info.isStored)
                storedSet.insert(info.key);
        }
        for (size_t i = 0; i < m->all.size(); ++i)
            m->entries.insert(m->all[i]->key, Entry{m->all[i], m->slotOf[i]});
        // Must follow the last insertion into `entries`, because it keeps the addresses of the
        // values inside that hash.
        for (auto it = m->entries.constBegin(); it != m->entries.constEnd(); ++it)
            m->entriesByText.insert(it.value().info->key.constData(), &it.value());
        for (const QString& key : storedSet)
            m->stored.push_back(m->all[size_t(m->indexByKey.value(key))]);
        // The set has no fixed order, so sorting makes the result repeatable. Keys that differ
        // only in case fall back to exact comparison, which puts "Name" before "name".
        std::sort(m->stored.begin(), m->stored.end(), [](const VTLKeyInfo* a, const VTLKeyInfo* b) {
            const int c = QString::compare(a->key, b->key, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a->key < b->key;
        });
        for (const VTLKeyInfo* info : m->stored) {
            m->storedIndexByKey.insert(info->key, int(m->storedEntries.size()));
            m->storedEntries.push_back(m->entries.value(info->key));
        }
        for (int i = 0; i < int(m->stored.size()); ++i)
            m->storedInTextOrder.push_back(i);
        std::sort(m->storedInTextOrder.begin(), m->storedInTextOrder.end(),
                  [&m](int a, int b) { return m->stored[size_t(a)]->key < m->stored[size_t(b)]->key; });
        // Dependent keys, closed over chains (a on b, b on c: a changes with c).
        for (const VTLKeyInfo* info : m->all) {
            m->announced = m->announced || info->isAnnounced;
            for (const QString& affecting : info->affectingKeys)
                m->affected[affecting].append(info->key);
        }
        // Repeats until a pass adds nothing. With a depending on b and b on c, the lists start as
        // b: [a] and c: [b]; a pass extends c to [b, a]. Skipping the key itself and keys already
        // listed makes the loop end even when dependencies form a circle.
        bool grew = true;
        while (grew) {
            grew = false;
            for (auto it = m->affected.begin(); it != m->affected.end(); ++it) {
                // A copy, because the list in the hash may grow while this loop runs.
                const QStringList direct = it.value();
                for (const QString& dependent : direct) {
                    for (const QString& further : m->affected.value(dependent)) {
                        if (further != it.key() && !it.value().contains(further)) {
                            it.value().append(further);
                            grew = true;
                        }
                    }
                }
            }
        }
        // The table must be complete and owned before the pointer is published, since other
        // threads may use it from that moment without taking the once-flag.
        m_merged = std::move(m);
        m_mergedReady.store(m_merged.get(), std::memory_order_release);
    });
    return *m_merged;
}

// Tries the address of the key's text first and hashes the text only if that fails. The returned
// pointer stays valid as long as the class, because the merged table is not altered after it is
// built.
const VTLKeyValueClass::Entry* VTLKeyValueClass::entry(const QString& key) const
{
    const Merged& m = merged();
    // Text shared with the table's key is that key (shared text is never changed in place).
    auto byText = m.entriesByText.constFind(key.constData());
    // The length must match too: a string viewing only the start of the same text has the same
    // address but is another key.
    if (byText != m.entriesByText.constEnd() && byText.value()->info->key.size() == key.size())
        return byText.value();
    auto it = m.entries.constFind(key);
    return it == m.entries.constEnd() ? nullptr : &it.value();
}

const VTLKeyInfo* VTLKeyValueClass::keyInfo(const QString& key) const
{
    const Entry* e = entry(key);
    return e ? e->info : nullptr;
}

// Gives -1 both for an unknown key and for one that has a getter instead of a slot.
int VTLKeyValueClass::slotIndex(const QString& key) const
{
    const Entry* e = entry(key);
    return e ? e->slot : -1;
}

int VTLKeyValueClass::slotCount() const { return merged().slotCount; }
const std::vector<const VTLKeyInfo*>& VTLKeyValueClass::allKeys() const { return merged().all; }
const std::vector<const VTLKeyInfo*>& VTLKeyValueClass::storedKeys() const { return merged().stored; }
const std::vector<VTLKeyValueClass::Entry>& VTLKeyValueClass::storedEntries() const { return merged().storedEntries; }
// Gives -1 when the key is unknown or not stored.
int VTLKeyValueClass::storedIndex(const QString& key) const { return merged().storedIndexByKey.value(key, -1); }
const std::vector<int>& VTLKeyValueClass::storedIndexesInTextOrder() const { return merged().storedInTextOrder; }
bool VTLKeyValueClass::hasAnnouncedKeys() const { return merged().announced; }

const QStringList& VTLKeyValueClass::keysAffectedBy(const QString& key) const
{
    // Lets the function return a reference for keys that affect nothing.
    static const QStringList none;
    const Merged& m = merged();
    auto it = m.affected.constFind(key);
    return it == m.affected.constEnd() ? none : it.value();
}

// ---------------------------------------------------------------------------------------------
// Observation

struct VTLKeyValueObserverEntry
{
    // Unique within one object's list only; an observation removes its entry by this number.
    quint64 id = 0;
    QString key;
    // Shared so that deliver() can keep a callback alive while it runs, even if its entry is
    // erased meanwhile.
    std::shared_ptr<VTLKeyValueObserver> callback;
};

struct VTLKeyValueObserverList
{
    std::vector<VTLKeyValueObserverEntry> entries;
    // Starts at 1, so the id 0 of an Impl that has no entry of its own never matches one.
    quint64 nextId = 1;
};

// What willChange() records before a write, for the matching didChange() to finish the report.
struct VTLKeyValueObject::PendingChange
{
    QString key;
    VTLKeyValueChange::Kind kind = VTLKeyValueChange::Kind::Setting;
    QList<int> indexes;
    // Fixed before the write: if nobody observed the key then, an observer added during the write
    // hears nothing of this change.
    bool keyObserved = false;
    QVariant oldValue;
    std::vector<std::pair<QString, QVariant>> dependents;  // observed dependent keys, old values
};

// A key path observation: the first key observed on the object, the rest on the object it holds.
struct PathLink
{
    QString first;
    QString rest;
    QString fullPath;
    VTLKeyValueObserver callback;
    // Not owning: an observation does not keep the observed object alive.
    VTLKeyValueObject* root = nullptr;
    VTLKeyValueObservation head;
    VTLKeyValueObservation tail;
    // Value of the whole path at the last report. When the object under the first key is replaced,
    // the report arrives after the write, so the old path value can no longer be read.
    QVariant lastValue;
};

struct VTLKeyValueObservation::Impl
{
    // Weak, so that an observation outliving its object finds the list gone and has nothing to
    // remove.
    std::weak_ptr<VTLKeyValueObserverList> list;
    quint64 id = 0;
    std::shared_ptr<PathLink> path;

    // Ends the observation. For a key path `list` is empty, and releasing the path destroys its
    // head and tail, which remove their own entries in the same way.
    ~Impl()
    {
        if (auto l = list.lock()) {
            auto& e = l->entries;
            e.erase(std::remove_if(e.begin(), e.end(), [this](const auto& entry) { return entry.id == id; }), e.end());
        }
    }
};

VTLKeyValueObservation::VTLKeyValueObservation(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
VTLKeyValueObservation::VTLKeyValueObservation(VTLKeyValueObservation&& other) noexcept = default;
VTLKeyValueObservation::VTLKeyValueObservation() = default;
VTLKeyValueObservation::~VTLKeyValueObservation() = default;
VTLKeyValueObservation& VTLKeyValueObservation::operator=(VTLKeyValueObservation&& other) noexcept
{
    // Without this test, moving an observation onto itself would end it. Otherwise the observation
    // held so far ends before the new one is taken over.
    if (this != &other) {
        reset();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

void VTLKeyValueObservation::reset()
{
    m_impl.reset();
}

bool VTLKeyValueObservation::isActive() const
{
    if (!m_impl)
        return false;
    // The head alone decides: a path whose first key holds no object at present is still active,
    // since it attaches again once one is set.
    if (m_impl->path)
        return m_impl->path->head.isActive();
    return !m_impl->list.expired();
}

// ---------------------------------------------------------------------------------------------
// Objects

VTLKeyValueObject::VTLKeyValueObject(const VTLKeyValueClass& cls) : m_class(&cls)
{
    // One slot for each number the merged table handed out; they begin as invalid variants.
    m_slots.resize(size_t(cls.slotCount()));
}

VTLKeyValueObject::~VTLKeyValueObject() = default;

bool VTLKeyValueObject::isKindOf(const QString& className) const
{
    for (const VTLKeyValueClass* c = m_class; c; c = c->superclass()) {
        if (c->name() == className)
            return true;
    }
    return false;
}

QVariant VTLKeyValueObject::value(const QString& key) const
{
    const VTLKeyValueClass::Entry* entry = m_class->entry(key);
    return entry ? valueForEntry(*entry) : valueForUndefinedKey(key);
}

// Observers are not called, but the value is still coerced and keyValueDidChange still runs for
// stored keys.
void VTLKeyValueObject::setValueWithoutReports(const QString& key, const QVariant& value)
{
    storeValue(m_class->entry(key), key, value);
}

void VTLKeyValueObject::storeValue(const VTLKeyValueClass::Entry* entry, const QString& key, const QVariant& value)
{
    if (!entry) {
        setValueForUndefinedKey(key, value);
        // Undeclared keys are kept and written back with the stored form.
        keyValueDidChange(key);
        return;
    }
    const VTLKeyInfo* info = entry->info;
    // Null values are stored as they are, which is how a key is cleared. Object pointers are
    // always coerced, even null ones, so a null object is refused by a String key, for instance.
    // Other values take the key's type: an int 7 becomes a 64-bit 7 under an Int key.
    const bool coerced = !value.isNull() || value.userType() == qMetaTypeId<VTLKeyValueObjectPtr>();
    QVariant v = coerced ? VTLKeyValueCoerce(*info, value) : value;
    // A refused value leaves the old one in place and returns before keyValueDidChange.
    if (coerced && !v.isValid()) {
        qWarning() << "VTLKeyValueObject: refused a value of type" << value.typeName() << "for the key" << key
                   << "of" << className();
        return;
    }
    // A setter takes precedence over the slot. A key with a getter but no setter has slot -1, so
    // neither branch writes anything.
    if (info->setter)
        info->setter(*this, v);
    else if (entry->slot >= 0)
        m_slots[size_t(entry->slot)] = std::move(v);
    // Every write of a stored value passes here, reported or not (setValueWithoutReports).
    if (info->isStored)
        keyValueDidChange(key);
}

void VTLKeyValueObject::setValueForEntry(const VTLKeyValueClass::Entry* entry, const QString& key, const QVariant& value)
{
    // Decided once for both calls, so they stay paired even if the first observer is added during
    // the write. Keys that notify manually are expected to make the two calls themselves.
    const bool report = m_observers && entry && !entry->info->notifiesManually;
    if (report)
        willChangeValueForKey(key);
    storeValue(entry, key, value);
    if (report)
        didChangeValueForKey(key);
}

void VTLKeyValueObject::setValue(const QString& key, const QVariant& value)
{
    setValueForEntry(m_class->entry(key), key, value);
}

// Resolves the first key here and hands the rest to the object found there. For "a.b.c", a is read
// from this object and "b.c" is asked of the object held by a.
QVariant VTLKeyValueObject::valueForKeyPath(const QString& keyPath) const
{
    const int dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return value(keyPath);
    const QVariant head = value(keyPath.left(dot));
    const QString rest = keyPath.mid(dot + 1);
    if (VTLKeyValueObjectPtr object = VTLObjectFromVariant(head))
        return object->valueForKeyPath(rest);
    QVariant current = head;
    for (const QString& part : rest.split(QLatin1Char('.'))) {
        // Without an object, only maps can be walked. A path such as "position.x" gives an invalid
        // value if position holds a QPointF.
        if (current.userType() != QMetaType::QVariantMap)
            return {};
        current = current.toMap().value(part);
        if (VTLKeyValueObjectPtr object = VTLObjectFromVariant(current))
            return object->valueForKeyPath(rest.mid(rest.indexOf(part) + part.size() + 1));
    }
    return current;
}

void VTLKeyValueObject::setValueForKeyPath(const QString& keyPath, const QVariant& value)
{
    // Splits at the last dot: for "a.b.c" the value at "a.b" must be an object, which then gets c
    // through setValue, so its own observers are told. If it is not an object, a map included,
    // nothing is written.
    const int dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        setValue(keyPath, value);
        return;
    }
    if (VTLKeyValueObjectPtr target = VTLObjectFromVariant(valueForKeyPath(keyPath.left(dot))))
        target->setValue(keyPath.mid(dot + 1), value);
}

QVariant VTLKeyValueObject::valueForUndefinedKey(const QString&) const
{
    return {};
}

void VTLKeyValueObject::setValueForUndefinedKey(const QString& key, const QVariant&)
{
    qWarning() << "VTLKeyValueObject:" << className() << "has no key" << key;
}

bool VTLKeyValueObject::hasObservers() const
{
    // The list stays after its last observation ends, so its existence alone does not prove there
    // are observers.
    return m_observers && !m_observers->entries.empty();
}

bool VTLKeyValueObject::isObserved(const QString& key) const
{
    if (!m_observers)
        return false;
    for (const VTLKeyValueObserverEntry& entry : m_observers->entries) {
        if (entry.key == key)
            return true;
    }
    return false;
}

VTLKeyValueObservation VTLKeyValueObject::observe(const QString& keyPath, VTLKeyValueObserver observer,
                                                  VTLObserveOption option)
{
    // Gives an inactive observation. In the other cases the caller must keep the result, since
    // destroying it ends the observation.
    if (!observer || keyPath.isEmpty())
        return {};
    auto impl = std::make_unique<VTLKeyValueObservation::Impl>();
    const int dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        if (!m_observers)
            m_observers = std::make_shared<VTLKeyValueObserverList>();
        const quint64 id = m_observers->nextId++;
        m_observers->entries.push_back({id, keyPath, std::make_shared<VTLKeyValueObserver>(observer)});
        impl->list = m_observers;
        impl->id = id;
    } else {
        auto link = std::make_shared<PathLink>();
        link->first = keyPath.left(dot);
        link->rest = keyPath.mid(dot + 1);
        link->fullPath = keyPath;
        link->callback = observer;
        link->root = this;
        // The callbacks hold the link weakly because the link owns the observations they belong
        // to. A strong reference would form a circle, and neither would be released when the
        // caller drops the observation.
        std::weak_ptr<PathLink> weakLink = link;
        // Attaches the rest of the path to the object now held under the first key.
        auto attachTail = [weakLink]() {
            auto l = weakLink.lock();
            if (!l)
                return;
            // Detaches from the previous object first, so its changes are no longer reported, even
            // when the first key now holds no object.
            l->tail.reset();
            if (VTLKeyValueObjectPtr next = VTLObjectFromVariant(l->root->value(l->first))) {
                // The rest may itself contain dots; observe() then builds a further link on that
                // object, one level for each dot.
                l->tail = next->observe(l->rest, [weakLink](const VTLKeyValueChange& inner) {
                    auto l2 = weakLink.lock();
                    if (!l2)
                        return;
                    // Keeps the kind, indexes and values of the inner change but presents it as a
                    // change of the whole path on the root object.
                    VTLKeyValueChange change = inner;
                    change.object = l2->root;
                    change.key = l2->fullPath;
                    // Refreshed here so that a later replacement of the first object reports the
                    // right old value.
                    l2->lastValue = l2->root->valueForKeyPath(l2->fullPath);
                    l2->callback(change);
                });
            }
        };
        link->lastValue = valueForKeyPath(keyPath);
        link->head = observe(link->first, [weakLink, attachTail](const VTLKeyValueChange& change) {
            auto l = weakLink.lock();
            // Only a replaced value can lead the path to another object; insertions and removals
            // under the first key are ignored.
            if (!l || change.kind != VTLKeyValueChange::Kind::Setting)
                return;
            // Moves to the new object before reporting. If "a.b" was 1 and a is replaced by an
            // object whose b is 2, the observer gets one change with key "a.b", old value 1 and
            // new value 2.
            attachTail();
            VTLKeyValueChange pathChange;
            pathChange.object = l->root;
            pathChange.key = l->fullPath;
            pathChange.oldValue = l->lastValue;
            pathChange.newValue = l->root->valueForKeyPath(l->fullPath);
            l->lastValue = pathChange.newValue;
            l->callback(pathChange);
        });
        attachTail();
        impl->path = link;
    }
    // The observer is called before observe() returns, so the caller does not yet hold the
    // observation at that moment.
    if (option == VTLObserveOption::Initial) {
        VTLKeyValueChange initial;
        initial.object = this;
        initial.key = keyPath;
        initial.newValue = valueForKeyPath(keyPath);
        observer(initial);
    }
    return VTLKeyValueObservation(std::move(impl));
}

void VTLKeyValueObject::deliver(const VTLKeyValueChange& change)
{
    if (!m_observers)
        return;
    // Observers may add or remove observations while being called: call a snapshot.
    std::vector<std::shared_ptr<VTLKeyValueObserver>> callbacks;
    // An observation removed by an earlier callback still gets this change, and one added during
    // delivery does not.
    for (const VTLKeyValueObserverEntry& entry : m_observers->entries) {
        if (entry.key == change.key)
            callbacks.push_back(entry.callback);
    }
    for (const auto& callback : callbacks)
        (*callback)(change);
}

void VTLKeyValueObject::willChange(VTLKeyValueChange::Kind kind, const QList<int>& indexes, const QString& key)
{
    // Nothing is recorded without observers, and didChange() then finds no matching entry.
    if (!hasObservers())
        return;
    if (!m_pending)
        m_pending = std::make_unique<std::vector<PendingChange>>();
    PendingChange pending;
    pending.key = key;
    pending.kind = kind;
    pending.indexes = indexes;
    pending.keyObserved = isObserved(key);
    // Insertions and removals need no old value here, because the caller passes the affected items
    // to didChange().
    if (pending.keyObserved && kind == VTLKeyValueChange::Kind::Setting)
        pending.oldValue = value(key);
    // Dependent values are mostly computed from this key, so their old values must be read before
    // the write.
    for (const QString& dependent : m_class->keysAffectedBy(key)) {
        if (isObserved(dependent))
            pending.dependents.emplace_back(dependent, value(dependent));
    }
    // Used as a stack: a setter may change another key in between, giving will a, will b, did b,
    // did a.
    m_pending->push_back(std::move(pending));
}

void VTLKeyValueObject::didChange(VTLKeyValueChange::Kind kind, const QList<int>& indexes, const QString& key,
                                  const QVariantList& oldItems, const QVariantList& newItems)
{
    // Comes before the early return, so the object learns of the change even when nobody observes
    // it.
    keyValueDidChange(key);
    if (!m_pending || m_pending->empty() || m_pending->back().key != key)
        return;
    // Taken off the stack before any callback runs, since an observer may change this object again
    // and push entries of its own.
    PendingChange pending = std::move(m_pending->back());
    m_pending->pop_back();
    // Keep the object alive while observers run (one of them may drop the last reference).
    std::shared_ptr<VTLKeyValueObject> keepAlive = weak_from_this().lock();
    if (pending.keyObserved) {
        VTLKeyValueChange change;
        change.kind = kind;
        change.object = this;
        change.key = key;
        change.indexes = indexes;
        if (kind == VTLKeyValueChange::Kind::Setting) {
            change.oldValue = pending.oldValue;
            change.newValue = value(key);
        } else {
            // An insertion carries only new items and a removal only old ones; other item changes
            // carry both.
            if (kind != VTLKeyValueChange::Kind::Insertion)
                change.oldValue = oldItems;
            if (kind != VTLKeyValueChange::Kind::Removal)
                change.newValue = newItems;
        }
        deliver(change);
    }
    // Dependent keys follow the key's own report and carry whole values, even when only some items
    // of a list changed.
    for (auto& [dependent, oldValue] : pending.dependents) {
        VTLKeyValueChange change;
        change.object = this;
        change.key = dependent;
        change.oldValue = oldValue;
        change.newValue = value(dependent);
        deliver(change);
    }
}

void VTLKeyValueObject::willChangeValueForKey(const QString& key)
{
    willChange(VTLKeyValueChange::Kind::Setting, {}, key);
}

void VTLKeyValueObject::didChangeValueForKey(const QString& key)
{
    didChange(VTLKeyValueChange::Kind::Setting, {}, key, {}, {});
}

// ---------------------------------------------------------------------------------------------
// Value types

QVariant VTLKeyValueCoerce(const VTLKeyInfo& info, const QVariant& value)
{
    // An invalid result means the value is refused. Conversions are narrow: numbers and booleans
    // among themselves where nothing is lost by a fraction or sign, integer geometry to floating
    // point, and string lists to lists.
    const int t = value.userType();
    switch (info.type) {
    case VTLValueType::Any:
        return value;
    case VTLValueType::Bool:
        if (t == QMetaType::Bool)
            return value;
        // Any nonzero number is true, so 0.5 gives true; text is not interpreted.
        return isNumericType(value) ? QVariant(value.toDouble() != 0.0) : QVariant();
    case VTLValueType::Int:
        if (t == QMetaType::LongLong)
            return value;
        // 3.0 becomes 3, while 3.5, NaN and infinity are refused rather than rounded.
        if (t == QMetaType::Double || t == QMetaType::Float) {
            const double d = value.toDouble();
            // Outside the range a conversion is undefined (9.25e18 became the smallest value).
            return isIntegral(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? QVariant(qint64(d))
                                                                                              : QVariant();
        }
        return isNumberOrBool(value) ? QVariant(value.toLongLong()) : QVariant();
    case VTLValueType::UInt:
        if (t == QMetaType::ULongLong)
            return value;
        if (t == QMetaType::Double || t == QMetaType::Float) {
            const double d = value.toDouble();
            // The upper bound is 2 to the power 64, one more than the largest quint64, and is
            // therefore excluded.
            return isIntegral(d) && d >= 0 && d < 18446744073709551616.0 ? QVariant(quint64(d)) : QVariant();
        }
        // A signed -1 is refused; converting it would give 18446744073709551615.
        if (isNumberOrBool(value))
            return value.toLongLong() < 0 && t != QMetaType::ULongLong && t != QMetaType::UInt ? QVariant()
                                                                                               : QVariant(value.toULongLong());
        return {};
    case VTLValueType::Double:
        if (t == QMetaType::Double)
            return value;
        // Integers beyond 2 to the power 53 may be rounded: 9007199254740993 becomes
        // 9007199254740992.
        return isNumberOrBool(value) ? QVariant(value.toDouble()) : QVariant();
    case VTLValueType::String:
        return t == QMetaType::QString ? value : QVariant();
    case VTLValueType::Data:
        return t == QMetaType::QByteArray ? value : QVariant();
    case VTLValueType::Color:
        return t == QMetaType::QColor ? value : QVariant();
    case VTLValueType::Date:
        return t == QMetaType::QDateTime ? value : QVariant();
    case VTLValueType::Url:
        return t == QMetaType::QUrl ? value : QVariant();
    case VTLValueType::Rect:
        if (t == QMetaType::QRect)
            return QRectF(value.toRect());
        return t == QMetaType::QRectF ? value : QVariant();
    case VTLValueType::Size:
        if (t == QMetaType::QSize)
            return QSizeF(value.toSize());
        return t == QMetaType::QSizeF ? value : QVariant();
    case VTLValueType::Point:
        if (t == QMetaType::QPoint)
            return QPointF(value.toPoint());
        return t == QMetaType::QPointF ? value : QVariant();
    case VTLValueType::Range:
        return t == qMetaTypeId<VTLRange>() ? value : QVariant();
    case VTLValueType::Object: {
        if (t != qMetaTypeId<VTLKeyValueObjectPtr>())
            return {};
        const VTLKeyValueObjectPtr object = value.value<VTLKeyValueObjectPtr>();
        // A null object fits every Object key, and an empty class name admits objects of any
        // class. Otherwise the object's class or one of its superclasses must bear the name.
        if (!object || info.objectClassName.isEmpty() || object->isKindOf(info.objectClassName))
            return value;
        return {};
    }
    case VTLValueType::List:
        // A key with a setter takes a string list as it is: the setter reads it as a list either
        // way, and a long list (a slideshow's images) is not turned into variants at every set.
        if (t == QMetaType::QStringList)
            return info.setter ? value : QVariant(QVariantList(value.toList()));
        return t == QMetaType::QVariantList ? value : QVariant();
    case VTLValueType::Map:
        return t == QMetaType::QVariantMap ? value : QVariant();
    }
    return {};
}

bool VTLKeyValueTypeAccepts(const VTLKeyInfo& info, const QVariant& value)
{
    // An invalid value counts as accepted, since storing one clears the key.
    return !value.isValid() || VTLKeyValueCoerce(info, value).isValid();
}

bool VTLKeyValueIsNumber(const QVariant& value)
{
    return isNumericType(value);
}

bool VTLKeyValueEqual(const QVariant& a, const QVariant& b)
{
    // Objects are equal only if they are the same instance; their contents are not compared.
    if (VTLVariantHoldsObject(a) || VTLVariantHoldsObject(b))
        return VTLObjectFromVariant(a) == VTLObjectFromVariant(b);
    return a == b;
}
