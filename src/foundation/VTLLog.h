// The one logging entry point of the system and the system log it writes to.
//
// A line is printed when its flag is at most the level; the flag picks the tag ("[ERROR]",
// "[WARN] ", "[INFO] ", "[DEBUG]", all seven characters wide) and, when the environment variable
// "XcodeColors" is "YES", the colour escape around the line. The line is
// "<tag> <function>:<line> <message>"; the file name is not printed.
//
// Every log call of the system passes level 1 and flag 1 (VTLLog below), so every line it
// prints is an error line. Safe on any thread.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <functional>

// The text of a value the way logs and reports print it: dictionaries as "{\n    key = value;\n}",
// lists as "(\n    a,\n    b\n)", a missing value as "(null)", objects as "<Class: 0x...>".
QString VTLDescriptionOfValue(const QVariant& value, int indent = 0);

// Writes one line to the system log (standard error), whole, from any thread.
void VTLSystemLog(const QString& text);
// Replaces the system log's output (tests); an empty function restores standard error.
void VTLSystemLogSetHandler(std::function<void(const QString&)> handler);

class VTLLogHelper
{
public:
    // Prints one line; nothing when the flag is above the level or the format is null. The
    // format is filled like VTLStringWithFormat (Objective-C style: %@, %ld, ...).
    static void logLevel(int32_t level, int32_t flag, int64_t context, const char* file, const char* function,
                         int32_t line, const QString& format, const QVariantList& args = {});

    // The text logLevel() writes for these arguments, with or without colours; empty when it
    // prints nothing.
    static QString formattedLine(int32_t level, int32_t flag, const char* function, int32_t line,
                                 const QString& format, const QVariantList& args, bool colors);
};

// The log call of the system: level 1, flag 1, the calling function's name.
#define VTLLog(format, ...) \
    VTLLogHelper::logLevel(1, 1, 0, __FILE__, Q_FUNC_INFO, __LINE__, (format), QVariantList{__VA_ARGS__})
