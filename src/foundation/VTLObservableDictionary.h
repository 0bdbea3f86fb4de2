// A dictionary that announces every change through key-value observation: observers of
// "changedKey" and "allKeys" hear of every set and removal, observers of "swappedKeys" of every
// swap. Used on the main thread (the flow configuration of articles); no lock.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QStringList>
#include <QVariantMap>

class VTLObservableDictionary : public VTLKeyValueObject
{
public:
    static const VTLKeyValueClass& keyValueClassObject();
    static std::shared_ptr<VTLObservableDictionary> create(int capacity = 0);

    VTLObservableDictionary();

    // An invalid value removes the entry.
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    // Exchanges the values of two keys; when only one has a value the other gets it too.
    void swapObjectForKey(const QString& a, const QString& b);

    int count() const { return m_dict.size(); }
    QVariant objectForKey(const QString& key) const { return m_dict.value(key); }
    QStringList allKeys() const { return m_dict.keys(); }
    QString changedKey() const { return m_changedKey; }
    QStringList swappedKeys() const { return m_swappedKeys; }
    QVariantMap dict() const { return m_dict; }
    void setDict(const QVariantMap& dict) { m_dict = dict; }

    // "allKeys", "changedKey" and "swappedKeys" answer themselves; other keys read the entries.
    QVariant valueForUndefinedKey(const QString& key) const override;

private:
    QString m_changedKey;
    QStringList m_swappedKeys;
    QVariantMap m_dict;
};
