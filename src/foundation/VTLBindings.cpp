/*
 * Keeps one process-wide table from object address to binding name to record, and builds the key
 * path helpers on it. One mutex guards the table and the set of watched views. Lookups hand out
 * copies, so the helpers read, transform and set values on bound objects without holding the
 * mutex; it is not recursive, and such calls may come back here. A binding made through a dotted
 * name keeps its observation in the record. Records are keyed by raw address, so callers must pass
 * the address used for storing.
 */
#include "foundation/VTLBindings.h"

#include "foundation/VTLValueTransformer.h"

#include <QHash>
#include <QMutex>
#include <QObject>

const QString kVTLBindingValueTransformerNameOption = QStringLiteral("NSValueTransformerName");

namespace {

struct BindingRecord
{
    VTLBindingInfo info;
    // Object owners are held weakly: a record whose owner has gone is never answered, even when
    // another object later takes the same address.
    bool ownedByObject = false;
    std::weak_ptr<const VTLKeyValueObject> owner;
    std::shared_ptr<VTLKeyValueObservation> observation;  // bindings made here follow their source
};

struct BindingRegistry
{
    QMutex lock;
    QHash<const void*, QHash<QString, BindingRecord>> records;
    QSet<const void*> watchedViews;  // QObjects whose destruction removes their records
};

BindingRegistry& registry()
{
    static BindingRegistry* shared = new BindingRegistry;  // used until the very end of the run
    return *shared;
}

// A record stored for a QObject has no weak owner to test: it counts as live until it is removed,
// which the view's destroyed signal sees to.
bool recordIsLive(const BindingRecord& record)
{
    return !record.ownedByObject || !record.owner.expired();
}

void storeRecord(const void* object, const QString& binding, BindingRecord record)
{
    if (!object || binding.isEmpty())
        return;
    BindingRegistry& r = registry();
    QMutexLocker guard(&r.lock);
    auto& table = r.records[object];
    // Records of a gone owner at this address are dropped first.
    for (auto it = table.begin(); it != table.end();)
        it = recordIsLive(it.value()) ? std::next(it) : table.erase(it);
    table.insert(binding, std::move(record));
}

// A transformer object wins over a name in the options. A missing or empty name gives null, which
// callers take as no transformation.
std::shared_ptr<VTLValueTransformer> transformerOf(const VTLBindingInfo& info)
{
    if (info.valueTransformer)
        return info.valueTransformer;
    const QVariant name = info.options.value(kVTLBindingValueTransformerNameOption);
    return name.canConvert<QString>() && !name.toString().isEmpty() ? VTLValueTransformer::valueTransformerForName(name.toString())
                                                                     : nullptr;
}

} // namespace

void VTLBindingsSetInfo(const QObject* view, const QString& binding, const VTLBindingInfo& info)
{
    if (!view || binding.isEmpty())
        return;
    storeRecord(view, binding, BindingRecord{info, false, {}, nullptr});
    BindingRegistry& r = registry();
    QMutexLocker guard(&r.lock);
    if (r.watchedViews.contains(view))
        return;
    // Connects once per view, however many bindings it gets. The handler uses the pointer only as
    // a key, which matters because the view's derived parts are already destroyed when it runs.
    r.watchedViews.insert(view);
    QObject::connect(view, &QObject::destroyed, [view] { VTLBindingsRemoveAllInfo(view); });
}

void VTLBindingsSetInfo(const VTLKeyValueObject* object, const QString& binding, const VTLBindingInfo& info)
{
    if (!object)
        return;
    // weak_from_this is empty for an object that no shared_ptr owns yet, for example inside its
    // constructor; such a record counts as gone and is never answered.
    storeRecord(object, binding, BindingRecord{info, true, object->weak_from_this(), nullptr});
}

void VTLBindingsRemoveInfo(const void* object, const QString& binding)
{
    BindingRegistry& r = registry();
    QMutexLocker guard(&r.lock);
    auto it = r.records.find(object);
    if (it == r.records.end())
        return;
    it->remove(binding);
    if (it->isEmpty())
        r.records.erase(it);
}

void VTLBindingsRemoveAllInfo(const void* object)
{
    BindingRegistry& r = registry();
    QHash<QString, BindingRecord> removed;  // observations end outside the lock
    QMutexLocker guard(&r.lock);
    removed = r.records.take(object);
    // Forgetting the address lets a later QObject created there get its own destroyed connection.
    r.watchedViews.remove(object);
    guard.unlock();
}

std::optional<VTLBindingInfo> VTLBindingsInfo(const void* object, const QString& binding)
{
    if (!object || binding.isEmpty())
        return std::nullopt;
    BindingRegistry& r = registry();
    QMutexLocker guard(&r.lock);
    const auto table = r.records.constFind(object);
    if (table == r.records.cend())
        return std::nullopt;
    const auto record = table->constFind(binding);
    if (record == table->cend() || !recordIsLive(*record))
        return std::nullopt;
    return record->info;
}

QStringList VTLBindingsExposedBindings(const void* object)
{
    BindingRegistry& r = registry();
    QMutexLocker guard(&r.lock);
    QStringList names;
    const auto table = r.records.constFind(object);
    if (table != r.records.cend())
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            if (recordIsLive(it.value()))
                names << it.key();
    names.sort();
    return names;
}

bool VTLBindingsInfoForKey(const void* object, const QString& binding, VTLKeyValueObjectPtr* observedObject, QString* observedKeyPath,
                           VTLKeyValueObjectPtr* targetObject, QString* targetKey)
{
    const std::optional<VTLBindingInfo> info = VTLBindingsInfo(object, binding);
    if (!info)
        return false;
    // A binding whose observed object has gone still answers true: the object and target come out
    // null while the key texts are filled in.
    const VTLKeyValueObjectPtr observed = info->observedObject.lock();
    if (observedObject)
        *observedObject = observed;
    if (observedKeyPath)
        *observedKeyPath = info->observedKeyPath;
    if (targetObject || targetKey) {
        // For "a.b.c" the last full stop is at 3, so the target is the object under "a.b" and the
        // key is "c". Without one, lastIndexOf gives -1 and the two defaults below stay.
        const int dot = info->observedKeyPath.lastIndexOf(QLatin1Char('.'));
        VTLKeyValueObjectPtr target = observed;
        QString key = info->observedKeyPath;
        if (dot >= 0) {
            key = info->observedKeyPath.mid(dot + 1);
            target = observed ? VTLObjectFromVariant(observed->value(info->observedKeyPath.left(dot))) : nullptr;
        }
        if (targetObject)
            *targetObject = target;
        if (targetKey)
            *targetKey = key;
    }
    return true;
}

bool VTLBindingsObjectIsKVCCompliantForKey(const VTLKeyValueObject* object, const QString& key)
{
    if (!object)
        return true;
    if (key.isEmpty())
        return false;
    return object->keyValueClass().keyInfo(key) != nullptr || VTLBindingsInfo(object, key).has_value();
}

std::optional<QStringList> VTLBindingsKeyPathsInObjectAffectingKey(const VTLKeyValueObject* object, const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    const VTLKeyInfo* info = object ? object->keyValueClass().keyInfo(key) : nullptr;
    // A null object or an undeclared key gives an empty list, which callers can tell from the
    // nullopt of an empty key.
    return info ? info->affectingKeys : QStringList();
}

bool VTLBindingsResolveKeyPathIntoTargetObjectAndKey(const VTLKeyValueObjectPtr& object, const QString& keyPath,
                                                     VTLKeyValueObjectPtr* targetObject, QString* targetKey)
{
    // Empty parts are kept, so "a..b" or a trailing full stop yields an empty component, which the
    // compliance check refuses. For "panel.color" the loop runs once, moving current to the object
    // under "panel", and leaves "color" for the check after it.
    const QStringList components = keyPath.split(QLatin1Char('.'));
    VTLKeyValueObjectPtr current = object;
    for (int i = 0; i + 1 < components.size(); ++i) {
        // The null test has to come first because the compliance check answers true for a null
        // object.
        if (!current || !VTLBindingsObjectIsKVCCompliantForKey(current.get(), components.at(i)))
            return false;
        current = VTLObjectFromVariant(current->value(components.at(i)));
    }
    if (!current || !VTLBindingsObjectIsKVCCompliantForKey(current.get(), components.last()))
        return false;
    if (targetObject)
        *targetObject = current;
    if (targetKey)
        *targetKey = components.last();
    return true;
}

QSet<QString> VTLBindingsAllBindingsForViewsAndAllSubViews(const QObject* view)
{
    QSet<QString> keyPaths;
    if (!view)
        return keyPaths;
    for (const QObject* child : view->findChildren<QObject*>()) {
        // The two calls lock separately, so another thread may remove a binding in between; the
        // optional is tested for that reason.
        for (const QString& binding : VTLBindingsExposedBindings(child))
            if (const std::optional<VTLBindingInfo> info = VTLBindingsInfo(child, binding))
                keyPaths.insert(info->observedKeyPath);
    }
    return keyPaths;
}

bool VTLBindingsHasBindingForKey(const void* object, const QString& binding)
{
    return VTLBindingsInfo(object, binding).has_value();
}

void VTLBindingsPropagateValue(const void* object, const QVariant& value, const QString& binding)
{
    const std::optional<VTLBindingInfo> info = VTLBindingsInfo(object, binding);
    if (!info)
        return;
    QVariant v = value;
    if (const auto transformer = transformerOf(*info); transformer && transformer->allowsReverseTransformation())
        v = transformer->reverseTransformedValue(v);
    const VTLKeyValueObjectPtr observed = info->observedObject.lock();
    if (observed && !info->observedKeyPath.isEmpty())
        observed->setValueForKeyPath(info->observedKeyPath, v);
}

VTLKeyValueObjectPtr VTLBindingsSourceObjectForBindingOfKey(const void* object, const QString& binding)
{
    const std::optional<VTLBindingInfo> info = VTLBindingsInfo(object, binding);
    return info ? info->observedObject.lock() : nullptr;
}

bool VTLBindingsProxyKeysInKeyPathsSafeBind(const VTLKeyValueObjectPtr& receiver, const QString& bindingName,
                                            const VTLKeyValueObjectPtr& observed, const QString& keyPath, const QVariantMap& options)
{
    VTLKeyValueObjectPtr target;
    QString key;
    // The dotted name is resolved before anything is observed, so a failure leaves no observation
    // and no record behind. A null receiver fails here as well.
    if (!observed || keyPath.isEmpty() || !VTLBindingsResolveKeyPathIntoTargetObjectAndKey(receiver, bindingName, &target, &key))
        return false;
    VTLBindingInfo info;
    info.observedObject = observed;
    info.observedKeyPath = keyPath;
    info.options = options;
    // Looked up once and captured: this observation keeps its transformer even if the name is
    // registered differently later, whereas VTLBindingsPropagateValue asks by name each time.
    const auto valueTransformer = transformerOf(info);
    std::weak_ptr<VTLKeyValueObject> weakTarget = target;
    auto observation = std::make_shared<VTLKeyValueObservation>(observed->observe(
        keyPath,
        [weakTarget, key, valueTransformer](const VTLKeyValueChange& change) {
            // The handler holds its target weakly, because a strong pointer would let the binding
            // keep the bound object alive. Changes that arrive after the target has gone do
            // nothing.
            if (const auto bound = weakTarget.lock())
                bound->setValue(key, valueTransformer ? valueTransformer->transformedValue(change.newValue) : change.newValue);
        },
        VTLObserveOption::Initial));
    storeRecord(target.get(), key, BindingRecord{info, true, target->weak_from_this(), std::move(observation)});
    return true;
}

void VTLBindingsProxyKeysInKeyPathsSafeUnbind(const VTLKeyValueObjectPtr& receiver, const QString& bindingName)
{
    VTLKeyValueObjectPtr target;
    QString key;
    // The path is walked afresh, so it must still lead to the object that was bound; if it leads
    // elsewhere, that other object's record is the one looked up.
    if (!VTLBindingsResolveKeyPathIntoTargetObjectAndKey(receiver, bindingName, &target, &key))
        return;
    BindingRecord removed;  // its observation ends outside the lock
    {
        BindingRegistry& r = registry();
        QMutexLocker guard(&r.lock);
        auto it = r.records.find(target.get());
        if (it == r.records.end())
            return;
        removed = it->take(key);
        if (it->isEmpty())
            r.records.erase(it);
    }
}
