#include "web/VTLWebResourceScript.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

QString VTLWebResourceScript(const QString& name)
{
    // Main thread only, like the rest of the web layer.
    static QHash<QString, QString> cache;
    const auto it = cache.constFind(name);
    if (it != cache.cend())
        return *it;
    QFile file(VTLResourcePath(QStringLiteral("web/") + name));
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    else
        VTLLog(QStringLiteral("web script missing: %@"), file.fileName());
    cache.insert(name, text);
    return text;
}

QString VTLWebUnguessableName(const QString& prefix)
{
    QRandomGenerator* random = QRandomGenerator::system();
    return prefix + QLatin1Char('_') + QString::number(random->generate64(), 16) + QString::number(random->generate64(), 16);
}
