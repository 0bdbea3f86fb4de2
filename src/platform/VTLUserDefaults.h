// User defaults: the user's preferences by key, stored with QSettings (the platform's native
// store for the application's organisation and name), over defaults registered at start-up.
//
// A read answers the stored value, else the registered one, else null (typed readers: false, 0,
// an empty string). Setting a null value removes the key. `valueChanged(key)` is emitted after a
// write that changes what a read of the key answers, so an observer bound to a key sees every
// change made through this layer. Tests point the standard defaults at a settings file of their
// own with useSettingsFile(). Main thread.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

class QSettings;

class VTLUserDefaults : public QObject
{
    Q_OBJECT
public:
    // The application's defaults; lives for the whole run.
    static VTLUserDefaults& standardUserDefaults();

    // Defaults kept in the settings file `path` (INI format).
    explicit VTLUserDefaults(const QString& path, QObject* parent = nullptr);
    ~VTLUserDefaults() override;

    // Values answered for keys that hold no stored value; later registrations win per key.
    void registerDefaults(const QVariantMap& defaults);

    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void removeObjectForKey(const QString& key) { setObject(QVariant(), key); }

    // Calls `apply` with the key's value now and after every change of it, while `context` lives.
    void bindBool(const QString& key, QObject* context, const std::function<void(bool)>& apply);

    // Replaces the store by the settings file `path` (INI format); observers are told of every
    // key whose value differs between the two.
    void useSettingsFile(const QString& path);
    // Writes pending changes to the store now (the application does at termination).
    void synchronize();

signals:
    void valueChanged(const QString& key);

private:
    VTLUserDefaults();
    void replaceStore(std::unique_ptr<QSettings> store);

    std::unique_ptr<QSettings> m_store;
    QVariantMap m_registered;
};
