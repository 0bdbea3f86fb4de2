/*
 * Keeps a map from strings to variants and reports edits to it through key-value observation.
 * Setting, removing and swapping all pass through setObject, which records the key just touched
 * and brackets the edit with will and did calls for changedKey and allKeys. A full swap wraps two
 * such edits in a swappedKeys bracket of its own, closed once both values are in place. Reads by
 * an undeclared key fall through to the map.
 */
#include "foundation/VTLObservableDictionary.h"

namespace {
const QString kChangedKey = QStringLiteral("changedKey");
const QString kAllKeys = QStringLiteral("allKeys");
const QString kSwappedKeys = QStringLiteral("swappedKeys");
} // namespace

const VTLKeyValueClass& VTLObservableDictionary::keyValueClassObject()
{
    // Built once, on first use. The factory lambda constructs an instance, whose constructor comes
    // back here, so it must not run while this static is still initialising.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLObservableDictionary"),
        nullptr,
        [] { return std::static_pointer_cast<VTLKeyValueObject>(std::make_shared<VTLObservableDictionary>()); },
        {
            VTLKey(QStringLiteral("changedKey"), VTLValueType::String)
                .manualNotification()
                .accessors([](const VTLKeyValueObject& o) {
                               return QVariant(static_cast<const VTLObservableDictionary&>(o).changedKey());
                           },
                           nullptr),
            VTLKey(QStringLiteral("allKeys"), VTLValueType::List)
                .manualNotification()
                .accessors([](const VTLKeyValueObject& o) {
                               return QVariant(static_cast<const VTLObservableDictionary&>(o).allKeys());
                           },
                           nullptr),
            VTLKey(QStringLiteral("swappedKeys"), VTLValueType::List)
                .manualNotification()
                .accessors([](const VTLKeyValueObject& o) {
                               return QVariant(static_cast<const VTLObservableDictionary&>(o).swappedKeys());
                           },
                           nullptr),
        },
        {}});
    return cls;
}

std::shared_ptr<VTLObservableDictionary> VTLObservableDictionary::create(int capacity)
{
    Q_UNUSED(capacity);  // a map has no capacity to reserve
    return std::make_shared<VTLObservableDictionary>();
}

VTLObservableDictionary::VTLObservableDictionary() : VTLKeyValueObject(keyValueClassObject()) {}

void VTLObservableDictionary::setObject(const QVariant& value, const QString& key)
{
    // Removing an absent key or setting an equal value still reports, since nothing here compares
    // old and new.
    willChangeValueForKey(kChangedKey);
    willChangeValueForKey(kAllKeys);
    m_changedKey = key;
    if (value.isValid())
        m_dict.insert(key, value);
    else
        m_dict.remove(key);
    // Change reports nest: the last key announced is reported first.
    didChangeValueForKey(kAllKeys);
    didChangeValueForKey(kChangedKey);
}

void VTLObservableDictionary::removeObjectForKey(const QString& key)
{
    setObject(QVariant(), key);
}

void VTLObservableDictionary::swapObjectForKey(const QString& a, const QString& b)
{
    const bool hasA = m_dict.contains(a);
    const bool hasB = m_dict.contains(b);
    if (hasA && hasB) {
        // Both values are copied before the first write overwrites b: with a=1 and b=2, b becomes
        // 1, then a becomes 2, and changedKey ends as a.
        const QVariant valueA = m_dict.value(a);
        const QVariant valueB = m_dict.value(b);
        willChangeValueForKey(kSwappedKeys);
        m_swappedKeys = QStringList{a, b};
        setObject(valueA, b);
        setObject(valueB, a);
        didChangeValueForKey(kSwappedKeys);
    } else if (hasA) {
        // With only a=1 present, both keys end at 1 and m_swappedKeys keeps its earlier content.
        setObject(m_dict.value(a), b);
    } else if (hasB) {
        setObject(m_dict.value(b), a);
    }
}

QVariant VTLObservableDictionary::valueForUndefinedKey(const QString& key) const
{
    // An absent key yields an invalid QVariant.
    return m_dict.value(key);
}
