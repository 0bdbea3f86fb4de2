#include "export/VTLHTMLExporterConstants.h"

#include "web/VTLCSSStyleSheet.h"

namespace {
const QString kEditorCSSTypeIPad = QStringLiteral("kVTLHTMLExporterEditorCSSTypeIPad");
const QString kEditorCSSTypeUnknown = QStringLiteral("kVTLHTMLExporterEditorCSSTypeUnknown");
} // namespace

QString VTLHTMLExporterConstantsEditorCSSTypeToString(int type)
{
    return type == kVTLHTMLExporterEditorCSSTypeIPad ? kEditorCSSTypeIPad : kEditorCSSTypeUnknown;
}

int VTLHTMLExporterConstantsEditorCSSTypeFromString(const QVariant& value)
{
    if (value.userType() != QMetaType::QString)
        return 0;
    return value.toString() == kEditorCSSTypeIPad ? kVTLHTMLExporterEditorCSSTypeIPad : 0;
}

QUrl VTLHTMLExporterConstantsURLForEditorCSSType(int type)
{
    if (type != kVTLHTMLExporterEditorCSSTypeIPad)
        return {};
    return VTLCSSURLForBundledCSS(QLatin1String(kVTLCSSIPadCSSName));
}
