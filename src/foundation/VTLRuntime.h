// Run-time helpers on the class registry (platform/VTLClassRegistry.h): looking classes up by
// stored name with the table of retired names, listing subclasses and superclasses, collecting a
// class operation's answers across a class hierarchy; values attached to any object by key, with
// counters; and a recursive lock per object.
//
// Only registered classes exist here: a stored name that no class registered resolves to nothing.
// Reading instance variables, exchanging operations and per-instance subclasses have no C++
// counterpart: classes declare their keys in tables and objects take delegates instead.
#pragma once

#include "platform/VTLClassRegistry.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

// The class of a stored name: retired names ("VTLContentElementPath", "VTLConnectedTextboxPath")
// are replaced by their successors first; nullptr when no class of that name is registered.
VTLClassRef VTLClassFromString(const QString& name);

// Every registered class that has `cls` among its superclasses (not `cls` itself), in registration
// order; observation proxy classes (names beginning "NSKVONotifying_") only when asked for.
QList<VTLClassRef> VTLObjCRunTimeGetSubclassesOfClass(VTLClassRef cls);
QList<VTLClassRef> VTLObjCRunTimeGetSubclassesOfClassIncludingProxies(VTLClassRef cls, bool includeProxies);
// Calls `block` for every registered class until it sets *stop.
void VTLObjCRunTimeIterateOverAllClassesWithBlock(const std::function<void(VTLClassRef cls, bool* stop)>& block);
// The class (when includeSelf) and its superclasses upwards, ending with `stopClass` inclusive or
// with the root; empty for includeSelf false with no stop class.
QList<VTLClassRef> VTLObjCRunTimeGetParentClassesOfClass(VTLClassRef cls, VTLClassRef stopClass, bool includeSelf);

// A class operation whose answers are collected across a hierarchy: called with the receiver and
// the argument (invalid when none).
using VTLClassCollectingOperation = std::function<QVariant(const void* receiver, const QVariant& argument)>;
// Merges one class's answer into the accumulated one and answers the new accumulated value.
using VTLClassCollectingMerge = std::function<QVariant(VTLClassRef cls, const QVariant& accumulated, const QVariant& answer)>;

// Calls the operation stored under `operation` (own or inherited) of each class from
// `startClass` up to, not including, a root named "NSObject" (or up to the root), topmost first
// for direction 0 and from the start class upwards otherwise, and merges the answers; invalid
// when no class answered.
QVariant VTLObjCRunTimeCollectPropertiesTraversingClassHierarchy(VTLClassRef startClass, const QString& operation,
                                                                 const void* receiver, const QVariant& argument,
                                                                 int classWalkDirection,
                                                                 const VTLClassCollectingMerge& merge);

// Values attached to any object by key. A key is an address (of a static variable or constant):
// two keys with equal text but different addresses are different keys. Values are kept (copied)
// until cleared; owners remove all of an object's values when it goes away (its locks stay, as
// another thread may hold them).
QVariant VTLAssociatedObjectForKey(const void* object, const void* key);
void VTLSetAssociatedObject(const void* object, const void* key, const QVariant& value);
void VTLClearAssociatedObjectForKey(const void* object, const void* key);
void VTLRemoveAllAssociatedObjects(const void* object);

// Counters attached by key: a missing counter reads 0, a counter that reaches 0 is removed. The
// callbacks run under the object's own lock with the current value and must not wait for another
// thread that uses the same object.
qint64 VTLAtomicallyUpdateAssociatedCounter(const void* object, const void* key, qint64 delta,
                                            const std::function<void(qint64 current)>& before = {});
qint64 VTLAtomicallyClearAssociatedCounter(const void* object, const void* key,
                                           const std::function<void(qint64 current)>& before = {});
qint64 VTLAtomicallyReadAssociatedCounter(const void* object, const void* key);

// A recursive lock per object, made on first use (one lock even when two threads ask at once);
// the same thread may lock several times and unlocks as often.
void VTLObjectMutexLock(const void* object);
void VTLObjectMutexUnlock(const void* object);
