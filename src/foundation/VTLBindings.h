// Key-value bindings: a view or object bound under a binding name ("value", "color", "content" …)
// follows an observed object's key path; what is typed into it goes back through the binding
// (propagate), reverse-transformed by the binding's value transformer. This is the record of such
// bindings, with the helpers built on it: compliance of keys, keys affecting a key, resolving a
// dotted binding name into the object and key it ends at, and binding through dotted names.
//
// Binding names and key paths may come from stored files (inspector states, templates): an
// unknown or malformed one answers false or nothing and never throws.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class QObject;
class VTLValueTransformer;

// Binding options: the value transformer by its registered name (as an object: the info's field).
extern const QString kVTLBindingValueTransformerNameOption;  // "NSValueTransformerName"

struct VTLBindingInfo
{
    std::weak_ptr<VTLKeyValueObject> observedObject;  // held weakly: a binding never keeps its model
    QString observedKeyPath;
    QVariantMap options;
    std::shared_ptr<VTLValueTransformer> valueTransformer;  // the transformer option as an object
};

// ---- the record: which object is bound under which name (any thread)
// A QObject's bindings go with it; other owners remove theirs when they go.
void VTLBindingsSetInfo(const QObject* view, const QString& binding, const VTLBindingInfo& info);
void VTLBindingsSetInfo(const VTLKeyValueObject* object, const QString& binding, const VTLBindingInfo& info);
void VTLBindingsRemoveInfo(const void* object, const QString& binding);
void VTLBindingsRemoveAllInfo(const void* object);
std::optional<VTLBindingInfo> VTLBindingsInfo(const void* object, const QString& binding);
QStringList VTLBindingsExposedBindings(const void* object);

// The binding's observed object and key path; when asked, its target: the observed object's value
// for the key path up to its last full stop (read as one key) and the rest as the key; without a
// full stop the observed object and the whole key path. False (outputs untouched) without the binding.
bool VTLBindingsInfoForKey(const void* object, const QString& binding, VTLKeyValueObjectPtr* observedObject = nullptr,
                           QString* observedKeyPath = nullptr, VTLKeyValueObjectPtr* targetObject = nullptr,
                           QString* targetKey = nullptr);

// True for a missing object, for a key the object's class declares and for one of its bindings;
// false for any other key (reading it would only reach the undefined-key fallback).
bool VTLBindingsObjectIsKVCCompliantForKey(const VTLKeyValueObject* object, const QString& key);

// The key paths the object's class declares as affecting `key`; nullopt for an empty key.
std::optional<QStringList> VTLBindingsKeyPathsInObjectAffectingKey(const VTLKeyValueObject* object, const QString& key);

// Walks every component of `keyPath` but the last (each must be compliant and lead to an
// object); answers the last object and the last component when that one is compliant too.
bool VTLBindingsResolveKeyPathIntoTargetObjectAndKey(const VTLKeyValueObjectPtr& object, const QString& keyPath,
                                                     VTLKeyValueObjectPtr* targetObject, QString* targetKey);

// The observed key paths of every binding of the view's descendants (the view's own left out).
QSet<QString> VTLBindingsAllBindingsForViewsAndAllSubViews(const QObject* view);

// ---- what every object can do with its bindings
bool VTLBindingsHasBindingForKey(const void* object, const QString& binding);
// The value goes to the observed object at the observed key path, reverse-transformed when the
// binding's transformer (the object, else the one registered under the name) allows it. Nothing
// without the binding or once its observed object has gone.
void VTLBindingsPropagateValue(const void* object, const QVariant& value, const QString& binding);
VTLKeyValueObjectPtr VTLBindingsSourceObjectForBindingOfKey(const void* object, const QString& binding);

// Binds the key a dotted binding name ends at (resolved on `receiver`) to `observed`'s key path:
// the key takes the observed value (transformed) now and at every change. Nothing when the name
// does not resolve. The options may name a transformer. Unbind resolves the same way and ends the binding.
bool VTLBindingsProxyKeysInKeyPathsSafeBind(const VTLKeyValueObjectPtr& receiver, const QString& bindingName,
                                            const VTLKeyValueObjectPtr& observed, const QString& keyPath,
                                            const QVariantMap& options = {});
void VTLBindingsProxyKeysInKeyPathsSafeUnbind(const VTLKeyValueObjectPtr& receiver, const QString& bindingName);
