#include "export/VTLHTMLExporterConstants.h"

#include "web/VTLCSSStyleSheet.h"

#include <QStringList>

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

namespace {
const QString kRecipeTypeUnknown = QStringLiteral("kVTLHTMLExporterTemplateRecipeUnknown");
// Index = type; 6 is written with its regular spelling, read only with the template spelling.
const QStringList& recipeTypeNames()
{
    static const QStringList names = {
        kRecipeTypeUnknown,
        QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateThumbnails"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputImages"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateFonts"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputSubarticlePages"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateSubarticleThumbnails"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeCopyEditorCSS"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputCustomWidgets"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateIssueDescription"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateFlowLayouts"),
        QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateManifests"),
    };
    return names;
}
const QString kSubarticleThumbnailsTemplateSpelling =
    QStringLiteral("kVTLHTMLExporterTemplateReceipeGenerateSubarticleThumbnails");
const QStringList kUUIDScopeNames = {QStringLiteral("kVTLHTMLExporterUUIDScopeUnknown"),
                                     QStringLiteral("kVTLHTMLExporterUUIDScopeIssue"),
                                     QStringLiteral("kVTLHTMLExporterUUIDScopeGlobal")};
} // namespace

QString VTLHTMLExporterConstantsRecipeTypeToString(int type)
{
    return type > 0 && type < recipeTypeNames().size() ? recipeTypeNames().at(type) : kRecipeTypeUnknown;
}

int VTLHTMLExporterConstantsRecipeTypeFromString(const QVariant& value)
{
    if (value.userType() != QMetaType::QString)
        return 0;
    const QString string = value.toString();
    if (string == kSubarticleThumbnailsTemplateSpelling)
        return kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails;
    const int type = recipeTypeNames().indexOf(string);
    return type > 0 && type != kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails ? type : 0;
}

QString VTLHTMLExporterConstantsUUIDScopeToString(int scope)
{
    return scope > 0 && scope < kUUIDScopeNames.size() ? kUUIDScopeNames.at(scope) : kUUIDScopeNames.at(0);
}

int VTLHTMLExporterConstantsUUIDScopeFromString(const QVariant& value)
{
    if (value.userType() != QMetaType::QString)
        return 0;
    const int scope = kUUIDScopeNames.indexOf(value.toString());
    return scope > 0 ? scope : 0;
}
