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
        text = VTLWebScriptTextForEvaluation(QString::fromUtf8(file.readAll()));
    else
        VTLLog(QStringLiteral("web script missing: %@"), file.fileName());
    cache.insert(name, text);
    return text;
}

QString VTLWebScriptTextForEvaluation(const QString& source)
{
    QString text;
    text.reserve(source.size());
    for (const QStringRef& line : source.splitRef(QLatin1Char('\n'))) {
        const QStringRef code = line.trimmed();
        // A line continued in a string literal: its white space is the string's.
        if (code.endsWith(QLatin1Char('\\')))
            return source;
        if (code.isEmpty() || code.startsWith(QLatin1String("//")))
            continue;
        text += code;
        text += QLatin1Char('\n');
    }
    if (text.contains(QLatin1Char('`')) || text.contains(QLatin1String("/*")))
        return source;
    return text;
}

QString VTLWebUnguessableName(const QString& prefix)
{
    QRandomGenerator* random = QRandomGenerator::system();
    return prefix + QLatin1Char('_') + QString::number(random->generate64(), 16) + QString::number(random->generate64(), 16);
}

QVariant VTLWebCallResourceFunction(QWebFrame* frame, const QString& name, const QString& channel, const QString& arguments,
                                     const QString& installed, const QString& answerWhenInstalled)
{
    const QString source = VTLWebResourceScript(name);
    if (!frame || source.isEmpty())
        return {};
    // The engine keeps compiled code of a script text it has seen: a text holding the call's
    // arguments (a channel's random name) would be compiled again for every document.
    // A window that holds what the function installs (`installed`, a property the function
    // defines for good) gets neither the function nor the call: a window the engine keeps for a
    // frame's next document may have run page scripts, which could have set traps for the holder.
    // Every other window is new to page scripts (ours are injected when it is made).
    static const QString holder = QStringLiteral("__vtlResourceFunction");
    static QHash<QString, QString> definitions;
    auto it = definitions.constFind(name);
    if (it == definitions.cend())
        it = definitions.insert(name, QStringLiteral("if(!window.%1)window.%2=(%3\n);0").arg(installed, holder, source));
    frame->evaluateJavaScript(*it);
    // Taken and deleted in the call itself; a nested injection (evaluating a script can create
    // the window) has already installed its own.
    // The channel goes from the window whatever happens.
    return frame->evaluateJavaScript(QStringLiteral("(function(){var n=window.%1;try{delete window.%1;}catch(e){}if(window.%2)return %3;"
                                                    "var f=window.%4;try{delete window.%4;}catch(e){}"
                                                    "return typeof f==='function'?f(n,'%1'%5):0;})()")
                                         .arg(channel, installed, answerWhenInstalled, holder, arguments));
}
