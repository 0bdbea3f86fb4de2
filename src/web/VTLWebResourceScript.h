// The web layer's own scripts (resources/web/<name>), read once per process.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

class QWebFrame;

// The text of resources/web/`name` as evaluated (see VTLWebScriptTextForEvaluation); empty (and
// logged) when the file is missing.
QString VTLWebResourceScript(const QString& name);

// `source` without its comment lines (lines holding only a "//" comment) and without the white
// space that begins each line: the engine reads every character of a script again in each new
// document. A text with "`" or "/*" anywhere after that, or a line ending in a backslash, could hold
// lines that are not code (a template string, a block comment, a continued string) and stays as
// it is.
QString VTLWebScriptTextForEvaluation(const QString& source);

// `prefix` followed by 128 random bits in hexadecimal: a window property name under which a
// native channel waits for our script, which no page script can have prepared a trap for.
QString VTLWebUnguessableName(const QString& prefix);

// One call of VTLWebCallResourceFunctions: the function expression of resources/web/`name`,
// called with the native channel added to the window as `channel`, its name and `arguments`
// (script text of further arguments, each after a comma). A window whose property `installed`
// (one the function defines, not configurable) is set already gets neither function nor call,
// and the answer is the expression `answerWhenInstalled`.
struct VTLWebResourceFunctionCall
{
    QString name;
    QString channel;
    QString arguments;
    QString installed;
    QString answerWhenInstalled;
};

// Runs the calls in `frame`, in order, and answers each one's result (a number or a boolean, else
// 0; null for a script that is missing). Every call's channel property is deleted from the window
// before any function runs, whatever happens. The functions' texts are evaluated on their own,
// always the same for the same scripts, so the engine compiles them once per process and not once
// per document; they wait for their calls in window properties that the calls delete. All the
// calls go in one evaluation: each script text the engine has not seen (the channels' names are
// new in every document) costs a compilation. Run before any page script of the window.
QVariantList VTLWebCallResourceFunctions(QWebFrame* frame, const QList<VTLWebResourceFunctionCall>& calls);
