// The steps every error factory shares: texts from a string table (a key ending in "Fmt" is a
// format filled with the arguments), a user info of description and reason, the error in
// kVTLErrorDomain and the caution image with the area's badge.
#pragma once

#include "foundation/VTLError.h"

#include <QVariantList>

extern const QString kVTLErrorsStringTable;  // "ErrorsLocalizable"
extern const QString kVTLAPIStringTable;     // "APILocalizable"

// The table text of `key`, filled with `args` when the key ends in "Fmt".
QString VTLErrorTableText(const QString& key, const QString& table, const QVariantList& args = {});

// A factory-made error: `reason` and `description` are final texts.
VTLError VTLErrorMakeFactoryError(int64_t code, const QString& description, const QString& reason,
                                  const QImage& badge, const QVariantMap& extraUserInfo = {});

// Format arguments: a missing URL, name or text is written as the platform's missing object.
QVariant VTLErrorURLPathArgument(const QUrl& url);
QVariant VTLErrorTextArgument(const QString& text);
