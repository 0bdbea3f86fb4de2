// The web layer's own scripts (resources/web/<name>), read once per process.
#pragma once

#include <QString>

// The text of resources/web/`name`; empty (and logged) when the file is missing.
QString VTLWebResourceScript(const QString& name);

// `prefix` followed by 128 random bits in hexadecimal: a window property name under which a
// native channel waits for our script, which no page script can have prepared a trap for.
QString VTLWebUnguessableName(const QString& prefix);
