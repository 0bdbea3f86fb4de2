#include "graphics/VTLImageDefaults.h"

#include <QMutex>
#include <QVariantMap>

const QString kVTLImageProcessingMethodKey = QStringLiteral("imageProcessingMethod");
const QString kVTLImageMaximumPixelCountKey = QStringLiteral("imageMaximumPixelCount");

namespace {
struct DefaultsStore
{
    QMutex mutex;
    QVariantMap values;
    std::function<QVariant(const QString&)> userValues;
    // The IPP back end with its vImage fallback is the default: it keeps sizes exact and is fastest.
    // 250 megapixels: more than any camera or scanner image, far less than a hostile header claims.
    QVariantMap registered{{QStringLiteral("imageProcessingMethod"), 0},
                           {QStringLiteral("imageMaximumPixelCount"), 250'000'000.0}};
};

DefaultsStore& store()
{
    static DefaultsStore s;
    return s;
}
} // namespace

double VTLImageDefaultsNumberForKey(const QString& key)
{
    if (key.isEmpty())
        return 0;
    DefaultsStore& s = store();
    QVariant v;
    std::function<QVariant(const QString&)> userValues;
    {
        QMutexLocker lock(&s.mutex);
        v = s.values.value(key);
        userValues = s.userValues;
    }
    // Asked outside the lock: the settings serialise their own access.
    if (!v.isValid() && userValues)
        v = userValues(key);
    if (!v.isValid() || v.isNull()) {
        QMutexLocker lock(&s.mutex);
        v = s.registered.value(key);
    }
    bool ok = false;
    double d = v.toDouble(&ok);
    return ok ? d : 0;
}

void VTLImageDefaultsSetValueForKey(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    DefaultsStore& s = store();
    QMutexLocker lock(&s.mutex);
    if (value.isValid())
        s.values.insert(key, value);
    else
        s.values.remove(key);
}

void VTLImageDefaultsRegisterDefaults(const QVariantMap& defaults)
{
    DefaultsStore& s = store();
    QMutexLocker lock(&s.mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        s.registered.insert(it.key(), it.value());
}

void VTLImageDefaultsSetUserValueSource(std::function<QVariant(const QString& key)> source)
{
    DefaultsStore& s = store();
    QMutexLocker lock(&s.mutex);
    s.userValues = std::move(source);
}
