// The web layer's own scripts (resources/web/<name>), read once per process.
#pragma once

#include <QString>

// The text of resources/web/`name`; empty (and logged) when the file is missing.
QString VTLWebResourceScript(const QString& name);
