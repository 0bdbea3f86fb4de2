#include "web/VTLWebResourceScript.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVariant>
#include <QWebFrame>

// The source of resources/web/`name` with its parts in place: a line "//#include <file>" (a file
// of resources/web beside it) stands for that file's text, so that a long script is kept in files
// a reader can hold and still evaluated as one. Parts include nothing further. Null when the file
// or one of its parts is missing.
static QString resourceScriptSource(const QString& name, bool part = false)
{
    QFile file(VTLResourcePath(QStringLiteral("web/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        VTLLog(QStringLiteral("web script missing: %@"), file.fileName());
        return {};
    }
    const QString source = QString::fromUtf8(file.readAll());
    if (part || !source.contains(QLatin1String("//#include ")))
        return source;
    static const QRegularExpression include(QStringLiteral("^[ \\t]*//#include (vtl-[a-z0-9-]+\\.js)[ \\t]*$"),
                                            QRegularExpression::MultilineOption);
    QString text;
    int from = 0;
    for (auto it = include.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString inserted = resourceScriptSource(match.captured(1), true);
        if (inserted.isNull())
            return {};
        text += source.midRef(from, match.capturedStart() - from);
        text += inserted;
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        from = match.capturedEnd();
    }
    return text + source.midRef(from);
}

QString VTLWebResourceScript(const QString& name)
{
    // Main thread only, like the rest of the web layer.
    static QHash<QString, QString> cache;
    const auto it = cache.constFind(name);
    if (it != cache.cend())
        return *it;
    const QString source = resourceScriptSource(name);
    const QString text = source.isNull() ? QString() : VTLWebScriptTextForEvaluation(source);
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

// The window property in which the function of the call at `index` waits for its call.
static QString holder(int index)
{
    return QStringLiteral("__vtlResourceFunction") + (index ? QString::number(index) : QString());
}

QVariantList VTLWebCallResourceFunctions(QWebFrame* frame, const QList<VTLWebResourceFunctionCall>& calls)
{
    QVariantList answers;
    QString key, channels, steps;
    for (int i = 0; i < calls.size(); ++i) {
        const VTLWebResourceFunctionCall& call = calls.at(i);
        answers << QVariant();
        if (VTLWebResourceScript(call.name).isEmpty())
            continue;
        key += call.name + QLatin1Char(' ') + call.installed + QLatin1Char('\n');
        // The channels go from the window first, so that none stays there whatever a call does.
        channels += QStringLiteral("var n%1=window.%2;try{delete window.%2;}catch(e){}").arg(QString::number(i), call.channel);
        // A window that holds what the function installs (`installed`, a property the function
        // defines for good) gets neither the function nor the call: a window the engine keeps for
        // a frame's next document may have run page scripts, which could have set traps for the
        // holder. Every other window is new to page scripts (ours are injected when it is made).
        // Answers are taken only as numbers and booleans, which become text without calling
        // anything of a page.
        steps += QStringLiteral("v=0;try{if(window.%1)v=%2;else{f=window.%6;try{delete window.%6;}catch(e){}"
                                "if(typeof f==='function')v=f(n%3,'%4'%5);}}catch(e){v=0;}"
                                "o+=' '+(typeof v==='number'||typeof v==='boolean'?v:0);")
                     .arg(call.installed, call.answerWhenInstalled, QString::number(i), call.channel, call.arguments, holder(i));
    }
    if (!frame || key.isEmpty())
        return answers;
    // The engine keeps compiled code of a script text it has seen: a text holding the calls'
    // arguments (the channels' random names) would be compiled again for every document.
    static QHash<QString, QString> definitions;
    auto it = definitions.constFind(key);
    if (it == definitions.cend()) {
        QString text;
        for (int i = 0; i < calls.size(); ++i) {
            const QString source = VTLWebResourceScript(calls.at(i).name);
            if (!source.isEmpty())
                text += QStringLiteral("if(!window.%1)window.%2=(%3\n);").arg(calls.at(i).installed, holder(i), source);
        }
        it = definitions.insert(key, text + QStringLiteral("0"));
    }
    frame->evaluateJavaScript(*it);
    // Each function is taken and deleted in its call; a nested injection (evaluating a script can
    // create the window) has already installed its own.
    const QStringList results = frame->evaluateJavaScript(QStringLiteral("(function(){%1var o='',v,f;%2return o;})()").arg(channels, steps))
                                    .toString()
                                    .split(QLatin1Char(' '));
    for (int i = 0, at = 1; i < calls.size(); ++i) {
        if (VTLWebResourceScript(calls.at(i).name).isEmpty())
            continue;
        const QString result = results.value(at++);
        if (result == QLatin1String("true") || result == QLatin1String("false"))
            answers[i] = result == QLatin1String("true");
        else
            answers[i] = result.toDouble();
    }
    return answers;
}
