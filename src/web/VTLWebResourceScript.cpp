#include "web/VTLWebResourceScript.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QVariant>
#include <QWebFrame>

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

QVariant VTLWebCallResourceFunction(QWebFrame* frame, const QString& name, const QString& arguments)
{
    const QString source = VTLWebResourceScript(name);
    if (!frame || source.isEmpty())
        return {};
    // The engine keeps compiled code of a script text it has seen: a text holding the call's
    // arguments (a channel's random name) would be compiled again for every document.
    static const QString holder = QStringLiteral("__vtlResourceFunction");
    static QHash<QString, QString> definitions;
    auto it = definitions.constFind(name);
    if (it == definitions.cend())
        it = definitions.insert(name, QStringLiteral("window.%1=(%2\n);0").arg(holder, source));
    frame->evaluateJavaScript(*it);
    // Taken and deleted in the call itself; a nested injection (evaluating a script can create
    // the window) has already used and deleted its own.
    return frame->evaluateJavaScript(
        QStringLiteral("(function(){var f=window.%1;try{delete window.%1;}catch(e){}return typeof f==='function'?f(%2):0;})()")
            .arg(holder, arguments));
}
