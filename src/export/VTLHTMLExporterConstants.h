// Constants of the export and their string forms (the parts built so far: the editor style
// sheet types).
#pragma once

#include "web/VTLHTMLExportServices.h"

#include <QString>
#include <QUrl>
#include <QVariant>

// "kVTLHTMLExporterEditorCSSTypeIPad" for 1, else "kVTLHTMLExporterEditorCSSTypeUnknown".
QString VTLHTMLExporterConstantsEditorCSSTypeToString(int type);
// 1 for "kVTLHTMLExporterEditorCSSTypeIPad"; 0 for anything else, strings or not.
int VTLHTMLExporterConstantsEditorCSSTypeFromString(const QVariant& value);
// The editor style sheet among the resources ("CSS/vantolo-ipad.css" for 1); empty for other
// types or when the file is missing.
QUrl VTLHTMLExporterConstantsURLForEditorCSSType(int type);
