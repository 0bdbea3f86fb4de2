// The web layer's own scripts (resources/web/<name>), read once per process.
#pragma once

#include <QString>

class QWebFrame;
class QVariant;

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

// Calls the function expression of resources/web/`name` in `frame` with the native channel
// added to the window as `channel` (the window property is deleted in every case), its name and
// `arguments` (script text of further arguments, each after a comma), and answers its result. The function's text is evaluated on
// its own, always the same, so the engine compiles it once per process and not once per
// document; it waits for the call in a window property that the call deletes. A window whose
// property `installed` (one the function defines, not configurable) is set already gets neither,
// and the answer is the expression `answerWhenInstalled`. Run before any page script of the window.
QVariant VTLWebCallResourceFunction(QWebFrame* frame, const QString& name, const QString& channel, const QString& arguments,
                                    const QString& installed, const QString& answerWhenInstalled);
