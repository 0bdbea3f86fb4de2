/*
 * Answers questions about the registered classes and keeps a process-wide table that attaches
 * values, counters and locks to object addresses. The table's own mutex is held just for the map
 * access. Counter operations hold the object's monitor around their whole read and write and take
 * the table mutex inside it, while the public lock pair uses a second, separate lock. Objects are
 * known by address alone, so values left behind would show up on a new object at the same address.
 */
#include "foundation/VTLRuntime.h"

#include <QHash>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

VTLClassRef VTLClassFromString(const QString& name)
{
    static const QHash<QString, QString> retired{
        {QStringLiteral("VTLContentElementPath"), QStringLiteral("VTLModelObjectPath")},
        {QStringLiteral("VTLConnectedTextboxPath"), QStringLiteral("VTLConnectedTextBoxPath")},
    };
    if (name.isEmpty())
        return nullptr;
    // A name that is not in the retired table passes through unchanged.
    return VTLClassRegistry::shared().classNamed(retired.value(name, name));
}

QList<VTLClassRef> VTLObjCRunTimeGetSubclassesOfClassIncludingProxies(VTLClassRef cls, bool includeProxies)
{
    QList<VTLClassRef> result;
    if (!cls)
        return result;
    for (VTLClassRef c : VTLClassRegistry::shared().allClasses()) {
        if (c == cls || !c->isSubclassOfClass(cls))
            continue;
        if (!includeProxies && c->name().startsWith(QLatin1String("NSKVONotifying_")))
            continue;
        result.append(c);
    }
    return result;
}

QList<VTLClassRef> VTLObjCRunTimeGetSubclassesOfClass(VTLClassRef cls)
{
    return VTLObjCRunTimeGetSubclassesOfClassIncludingProxies(cls, false);
}

void VTLObjCRunTimeIterateOverAllClassesWithBlock(const std::function<void(VTLClassRef cls, bool* stop)>& block)
{
    if (!block)
        return;
    bool stop = false;
    for (VTLClassRef c : VTLClassRegistry::shared().allClasses()) {
        block(c, &stop);
        if (stop)
            return;
    }
}

// Walks up from cls and stops after stopClass. With A deriving from B and B from C, stopping at B
// gives A, B with includeSelf and just B without it. A stop class that is not among the
// superclasses lets the walk run to the root.
QList<VTLClassRef> VTLObjCRunTimeGetParentClassesOfClass(VTLClassRef cls, VTLClassRef stopClass, bool includeSelf)
{
    QList<VTLClassRef> result;
    if (!cls || (!includeSelf && !stopClass))
        return result;
    if (includeSelf)
        result.append(cls);
    // Without this exit the walk would start above the stop class, miss it and collect everything
    // up to the root.
    if (cls == stopClass)
        return result;
    for (VTLClassRef c = cls->superclass(); c; c = c->superclass()) {
        result.append(c);
        if (c == stopClass)
            break;
    }
    return result;
}

QVariant VTLObjCRunTimeCollectPropertiesTraversingClassHierarchy(VTLClassRef startClass, const QString& operation,
                                                                 const void* receiver, const QVariant& argument,
                                                                 int classWalkDirection,
                                                                 const VTLClassCollectingMerge& merge)
{
    QList<VTLClassRef> chain;
    for (VTLClassRef c = startClass; c && c->name() != QLatin1String("NSObject"); c = c->superclass())
        chain.append(c);
    // The chain was gathered from the start class upwards, so direction 0 needs it reversed. The
    // order matters because merge receives the answers in this sequence.
    if (classWalkDirection == 0)
        std::reverse(chain.begin(), chain.end());
    QVariant accumulated;
    bool answered = false;
    for (VTLClassRef c : chain) {
        const VTLClassCollectingOperation* op = c->operation<VTLClassCollectingOperation>(operation);
        if (!op || !*op)
            continue;
        const QVariant answer = (*op)(receiver, argument);
        // The first answer is taken as it is, without merge. A separate flag records it, since an
        // operation may answer an invalid variant. Without a merge function the later operations
        // are still called, but their answers are dropped.
        if (!answered) {
            accumulated = answer;
            answered = true;
        } else if (merge) {
            accumulated = merge(c, accumulated, answer);
        }
    }
    return accumulated;
}

namespace {

// What is attached to one address. The two locks are distinct, so a thread that holds the public
// lock does not block another thread's counter operations.
struct ObjectState
{
    std::map<const void*, QVariant> values;
    std::shared_ptr<std::recursive_mutex> monitor;
    std::shared_ptr<std::recursive_mutex> mutex;
};

std::mutex s_tableMutex;
std::map<const void*, ObjectState> s_objects;

// One of the object's locks, made on first use; held by shared pointer so that it outlives a removal.
std::shared_ptr<std::recursive_mutex> lockOf(const void* object, std::shared_ptr<std::recursive_mutex> ObjectState::*which)
{
    // The table mutex makes the creation happen once even when two threads ask together. It is
    // released on return, before the caller waits for the object's lock, so a long wait there does
    // not block the table.
    std::lock_guard<std::mutex> lock(s_tableMutex);
    ObjectState& state = s_objects[object];
    if (!(state.*which))
        state.*which = std::make_shared<std::recursive_mutex>();
    return state.*which;
}

// The lock of the counter operations.
std::shared_ptr<std::recursive_mutex> monitorOf(const void* object)
{
    return lockOf(object, &ObjectState::monitor);
}

} // namespace

QVariant VTLAssociatedObjectForKey(const void* object, const void* key)
{
    std::lock_guard<std::mutex> lock(s_tableMutex);
    // Looks up with find, because operator[] would add an empty entry for each object merely asked
    // about.
    auto it = s_objects.find(object);
    if (it == s_objects.end())
        return QVariant();
    auto value = it->second.values.find(key);
    return value == it->second.values.end() ? QVariant() : value->second;
}

void VTLSetAssociatedObject(const void* object, const void* key, const QVariant& value)
{
    if (!object || !key)
        return;
    // Must come before the table mutex is taken: the clearing function locks it too, and a
    // std::mutex cannot be locked twice by one thread.
    if (!value.isValid()) {
        VTLClearAssociatedObjectForKey(object, key);
        return;
    }
    std::lock_guard<std::mutex> lock(s_tableMutex);
    s_objects[object].values[key] = value;
}

void VTLClearAssociatedObjectForKey(const void* object, const void* key)
{
    std::lock_guard<std::mutex> lock(s_tableMutex);
    auto it = s_objects.find(object);
    if (it != s_objects.end())
        it->second.values.erase(key);
}

void VTLRemoveAllAssociatedObjects(const void* object)
{
    std::lock_guard<std::mutex> lock(s_tableMutex);
    auto it = s_objects.find(object);
    if (it == s_objects.end())
        return;
    // Locks stay: another thread may hold one right now.
    if (it->second.monitor || it->second.mutex)
        it->second.values.clear();
    else
        s_objects.erase(it);
}

namespace {

// The counter's value before and after `next` changes it, under the object's monitor; a counter at
// 0 is no associated object at all.
std::pair<qint64, qint64> changeAssociatedCounter(const void* object, const void* key,
                                                  const std::function<void(qint64 current)>& before,
                                                  const std::function<qint64(qint64 current)>& next)
{
    // Held from the read to the write, so two threads changing counters of one object cannot lose
    // an update. With a value of 2 and a delta of -2 the entry is removed and the pair is 2, 0.
    // The monitor is recursive, so `before` may read counters of the same object, but it must not
    // change this one: `current` was read ahead of it and the result is computed from that.
    const auto monitor = monitorOf(object);
    std::lock_guard<std::recursive_mutex> hold(*monitor);
    const qint64 current = VTLAssociatedObjectForKey(object, key).toLongLong();
    if (before)
        before(current);
    const qint64 updated = next(current);
    if (updated == 0)
        VTLClearAssociatedObjectForKey(object, key);
    else
        VTLSetAssociatedObject(object, key, updated);
    return {current, updated};
}

} // namespace

qint64 VTLAtomicallyUpdateAssociatedCounter(const void* object, const void* key, qint64 delta,
                                            const std::function<void(qint64 current)>& before)
{
    // Answers the new value, whereas clearing answers the value from before.
    return changeAssociatedCounter(object, key, before, [delta](qint64 current) { return current + delta; }).second;
}

qint64 VTLAtomicallyClearAssociatedCounter(const void* object, const void* key,
                                           const std::function<void(qint64 current)>& before)
{
    return changeAssociatedCounter(object, key, before, [](qint64) { return qint64(0); }).first;
}

qint64 VTLAtomicallyReadAssociatedCounter(const void* object, const void* key)
{
    // Taking the monitor makes the read wait for a change in progress on another thread, its
    // callback included.
    const auto monitor = monitorOf(object);
    std::lock_guard<std::recursive_mutex> hold(*monitor);
    return VTLAssociatedObjectForKey(object, key).toLongLong();
}

void VTLObjectMutexLock(const void* object)
{
    // The temporary pointer is gone after this statement. The table keeps the locked mutex alive,
    // since removing an object's values leaves an entry with locks in place.
    lockOf(object, &ObjectState::mutex)->lock();
}

// The calling thread must hold the lock, and needs one unlock for each lock it took.
void VTLObjectMutexUnlock(const void* object)
{
    lockOf(object, &ObjectState::mutex)->unlock();
}
