#include "foundation/VTLBindings.h"

bool VTLBindingsObjectIsKVCCompliantForKey(const VTLKeyValueObject* object, const QString& key)
{
    if (!object)
        return true;
    return object->keyValueClass().keyInfo(key) != nullptr;
}

std::optional<QStringList> VTLBindingsKeyPathsInObjectAffectingKey(const VTLKeyValueObject* object, const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    const VTLKeyInfo* info = object ? object->keyValueClass().keyInfo(key) : nullptr;
    return info ? info->affectingKeys : QStringList();
}

bool VTLBindingsResolveKeyPathIntoTargetObjectAndKey(const VTLKeyValueObjectPtr& object, const QString& keyPath,
                                                     VTLKeyValueObjectPtr* targetObject, QString* targetKey)
{
    const QStringList components = keyPath.split(QLatin1Char('.'));
    VTLKeyValueObjectPtr current = object;
    for (int i = 0; i + 1 < components.size(); ++i) {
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
