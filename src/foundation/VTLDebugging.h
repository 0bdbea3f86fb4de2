// Debugging aids: switches that are off in this system, an HTML tag highlighter, an object
// dumper, a test-run detector and a per-object log of balanced calls.
#pragma once

#include "foundation/VTLDrawing.h"

#include <QColor>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <optional>

class VTLKeyValueObject;

bool VTLDebuggingFeaturesEnabled();                       // NO
void VTLDebuggingInitialize();                            // does nothing
bool VTLDebuggingPreferencesBooleanForKey(const QString& key);  // NO for every key

// The highlight colour of the tag highlighter: RGB 0.98, 0.01, 0.5.
QColor VTLDebuggingHighlightColor();

// Every tag ("<" to ">") of `html` gets `color` as foreground colour; an unclosed last tag is
// coloured to the end. With `insertDivNewlines` every "</div>" is followed by two line feeds.
// Nothing without html or colour.
std::optional<VTLAttributedText> VTLDebuggingHighlightTagsInHTMLStringWithColorAndInsertDivNewlines(
    const QString& html, const QColor& color, bool insertDivNewlines);
std::optional<VTLAttributedText> VTLDebuggingHighlightTagsInHTMLStringAndInsertDivNewlines(const QString& html,
                                                                                          bool insertDivNewlines);
// With the highlight colour and the blank lines after every closing div.
std::optional<VTLAttributedText> VTLDebuggingHighlightTagsInHTMLString(const QString& html);

// "<Class:0x...  <Class>\n  key=value\n ...>" over the object's class and its superclasses,
// written to the log.
QString VTLDebuggingDescribeObject(const VTLKeyValueObject& object);
void VTLDebuggingDumpObject(const VTLKeyValueObject& object);

// YES when a class named "XCTestProbe" is registered and its class operation "isTesting"
// (a std::function<bool()>) answers YES.
bool VTLTestingIsHappening();

// A per-object log of calls that must balance (acquire / release): identifier -> the ordered
// descriptions of the calls, each naming its two callers. An object owns one as a member.
class VTLBalancedCallLog
{
public:
    void logCallForIdentifier(const QString& identifier, const QString& extraMessage = QString());
    // The same with a given call stack (innermost first); nothing is recorded for fewer than
    // 4 frames.
    void logCallForIdentifierWithCallStack(const QString& identifier, const QString& extraMessage,
                                           const QStringList& callStack);
    void clearLogForIdentifier(const QString& identifier);
    QHash<QString, QStringList> log() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QStringList> m_log;
};
