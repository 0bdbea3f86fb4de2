// Writing template folders for the export tests: a description from Qt values as an XML property
// list, and the files beside it.
#pragma once

#include <QString>
#include <QVariant>

// The XML property list of `value` (maps, lists, strings, booleans, integers).
QByteArray exportTestPropertyList(const QVariant& value);
// Makes `folder` and writes its "VTLTemplate.plist" from `description`.
bool exportTestWriteTemplate(const QString& folder, const QVariantMap& description);
