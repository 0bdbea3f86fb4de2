#include "export/VTLHTMLExporterConstants.h"

#include "foundation/VTLResources.h"

#include <QFileInfo>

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
    const QString path = VTLResourcePath(QStringLiteral("CSS/vantolo-ipad.css"));
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}
