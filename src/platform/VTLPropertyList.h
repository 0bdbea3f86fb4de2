// Property lists (XML and binary) read into Qt values, in place of the platform's property-list
// serialisation; read through libplist. Used for the registered defaults and export templates.
//
// Dictionaries become QVariantMap, arrays QVariantList, strings QString, integers qint64, reals
// double, booleans bool, data QByteArray and dates QDateTime (UTC). Input is untrusted: it is
// bounded in size and nesting, and a file that is not a property list answers an invalid QVariant.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Largest property list read (bytes) and deepest nesting converted.
constexpr qint64 kVTLPropertyListMaximumSize = 4 * 1024 * 1024;
constexpr int kVTLPropertyListMaximumDepth = 64;

// The value of an XML or binary property list; invalid (with `error` set) when the data is not one,
// too large or too deeply nested.
QVariant VTLPropertyListFromData(const QByteArray& data, QString* error = nullptr);
// The same for a file; invalid when the file is missing or unreadable.
QVariant VTLPropertyListFromFile(const QString& path, QString* error = nullptr);
