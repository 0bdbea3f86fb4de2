/*
 * Answers settings from two layers, a QSettings store and registered defaults held in memory, with
 * the stored value winning. Changes go through setObject(), registerDefaults() or replaceStore(),
 * which compare the effective value before and after and emit valueChanged only where it differs.
 * bindBool() builds on that signal.
 */
#include "platform/VTLUserDefaults.h"

#include <QSet>
#include <QSettings>

VTLUserDefaults& VTLUserDefaults::standardUserDefaults()
{
    // Never destroyed: observers may outlive the application object's teardown order.
    static auto* defaults = new VTLUserDefaults;
    return *defaults;
}

VTLUserDefaults::VTLUserDefaults() : m_store(std::make_unique<QSettings>()) {}

VTLUserDefaults::VTLUserDefaults(const QString& path, QObject* parent)
    : QObject(parent), m_store(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
}

VTLUserDefaults::~VTLUserDefaults() = default;

void VTLUserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList changed;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant before = objectForKey(it.key());
        m_registered.insert(it.key(), it.value());
        if (objectForKey(it.key()) != before)
            changed << it.key();
    }
    // Emitted after all defaults are in, so a slot that reads another key sees its new default.
    // Keys with a stored value are not reported.
    for (const QString& key : changed)
        emit valueChanged(key);
}

QVariant VTLUserDefaults::objectForKey(const QString& key) const
{
    const QVariant stored = m_store->value(key);
    return stored.isValid() ? stored : m_registered.value(key);
}

void VTLUserDefaults::bindBool(const QString& key, QObject* context, const std::function<void(bool)>& apply)
{
    // The connection ends when context is destroyed; the direct call below gives the starting
    // value, false for an unknown key.
    connect(this, &VTLUserDefaults::valueChanged, context, [this, key, apply](const QString& changed) {
        if (changed == key)
            apply(boolForKey(key));
    });
    apply(boolForKey(key));
}

bool VTLUserDefaults::boolForKey(const QString& key) const
{
    return objectForKey(key).toBool();
}

qint64 VTLUserDefaults::integerForKey(const QString& key) const
{
    return objectForKey(key).toLongLong();
}

QString VTLUserDefaults::stringForKey(const QString& key) const
{
    return objectForKey(key).toString();
}

void VTLUserDefaults::setObject(const QVariant& value, const QString& key)
{
    const QVariant before = objectForKey(key);
    if (value.isNull())
        m_store->remove(key);
    else
        m_store->setValue(key, value);
    // Removing a stored value uncovers the default: with true registered and false stored, a null
    // value makes the key true and emits, while storing true over that default emits nothing.
    if (objectForKey(key) != before)
        emit valueChanged(key);
}

void VTLUserDefaults::synchronize()
{
    m_store->sync();
}

void VTLUserDefaults::useSettingsFile(const QString& path)
{
    replaceStore(std::make_unique<QSettings>(path, QSettings::IniFormat));
}

void VTLUserDefaults::replaceStore(std::unique_ptr<QSettings> store)
{
    // Keys of both stores are needed: one found only in the old store falls back to its default,
    // and one found only in the new store gains a value.
    QSet<QString> keys(m_registered.keyBegin(), m_registered.keyEnd());
    for (const QString& key : m_store->allKeys())
        keys.insert(key);
    for (const QString& key : store->allKeys())
        keys.insert(key);
    QVariantMap before;
    for (const QString& key : keys)
        before.insert(key, objectForKey(key));
    m_store->sync();
    // Signals wait until the swap is done, so slots read the new store.
    m_store = std::move(store);
    for (const QString& key : keys)
        if (objectForKey(key) != before.value(key))
            emit valueChanged(key);
}
