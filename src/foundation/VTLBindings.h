// Helpers of key-value bindings: compliance of keys, keys affecting a key, and resolving a
// dotted binding name into the object and key it ends at.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QStringList>
#include <optional>

// YES for a missing object and for a key the object's class declares; NO for any other key
// (reading it would only reach the undefined-key fallback).
bool VTLBindingsObjectIsKVCCompliantForKey(const VTLKeyValueObject* object, const QString& key);

// The key paths the object's class declares as affecting `key`; nullopt for an empty key.
std::optional<QStringList> VTLBindingsKeyPathsInObjectAffectingKey(const VTLKeyValueObject* object, const QString& key);

// Walks every component of `keyPath` but the last (each must be compliant and lead to an
// object); answers the last object and the last component when that one is compliant too.
bool VTLBindingsResolveKeyPathIntoTargetObjectAndKey(const VTLKeyValueObjectPtr& object, const QString& keyPath,
                                                     VTLKeyValueObjectPtr* targetObject, QString* targetKey);
