/*
 * Translates the exporter's integer settings to and from the strings that stand for them, and
 * derives file extensions, substitution keys and resource URLs from the same integers. Recipe
 * types, UUID scopes and image formats each use a name list whose index is the value, with slot 0
 * as the unknown name. Writing turns an out-of-range value into that name, and reading turns
 * anything unrecognised into 0, so neither direction reports an error. Callers must treat 0 as
 * "not known".
 */
#include "export/VTLHTMLExporterConstants.h"

#include "foundation/VTLResources.h"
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
    // QVariant would convert a number or byte array to text on request, so the type is checked
    // first and only a real string can match.
    if (value.userType() != QMetaType::QString)
        return 0;
    return value.toString() == kEditorCSSTypeIPad ? kVTLHTMLExporterEditorCSSTypeIPad : 0;
}

QUrl VTLHTMLExporterConstantsURLForEditorCSSType(int type)
{
    // Every other type, including 0, yields an empty QUrl, so callers need to test the result
    // before loading from it.
    if (type != kVTLHTMLExporterEditorCSSTypeIPad)
        return {};
    return VTLCSSURLForBundledCSS(QLatin1String(kVTLCSSIPadCSSName));
}

namespace {
const QString kRecipeTypeUnknown = QStringLiteral("kVTLHTMLExporterTemplateRecipeUnknown");
// Index = type; 6 is written with its regular spelling, read only with the template spelling.
const QStringList& recipeTypeNames()
{
    // The order is the mapping: inserting or reordering an entry shifts the number of each later
    // name, so this list must change together with the recipe type constants. Built on the first
    // call and shared afterwards.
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
// The string of a value among `names` (index = value; entry 0 names every unknown value), and back
// (0 for a value that is not one of the strings).
QString nameForValue(const QStringList& names, int value)
{
    // The bounds check keeps at() in range. With the three image format names, 2 gives the PNG
    // name, while 3 or -1 falls back to entry 0.
    return value > 0 && value < names.size() ? names.at(value) : names.at(0);
}
int valueForName(const QStringList& names, const QVariant& name)
{
    // The match is exact and case-sensitive. A missing name gives -1 and the unknown name gives 0,
    // and the next line folds both into 0.
    const int value = name.userType() == QMetaType::QString ? names.indexOf(name.toString()) : -1;
    return value > 0 ? value : 0;
}
const QStringList kUUIDScopeNames = {QStringLiteral("kVTLHTMLExporterUUIDScopeUnknown"),
                                     QStringLiteral("kVTLHTMLExporterUUIDScopeIssue"),
                                     QStringLiteral("kVTLHTMLExporterUUIDScopeGlobal")};
} // namespace

QString VTLHTMLExporterConstantsRecipeTypeToString(int type)
{
    return nameForValue(recipeTypeNames(), type);
}

int VTLHTMLExporterConstantsRecipeTypeFromString(const QVariant& value)
{
    if (value.userType() != QMetaType::QString)
        return 0;
    const QString string = value.toString();
    // Tested before the list lookup because this spelling is not in the list and would otherwise
    // come back as 0.
    if (string == kSubarticleThumbnailsTemplateSpelling)
        return kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails;
    const int type = recipeTypeNames().indexOf(string);
    // The list also finds the regular spelling at index 6, which is turned into 0 here. Type 6
    // therefore does not survive being written and read back through this pair of functions,
    // whereas the OutputImages name gives 3 both ways.
    return type > 0 && type != kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails ? type : 0;
}

QString VTLHTMLExporterConstantsUUIDScopeToString(int scope)
{
    return nameForValue(kUUIDScopeNames, scope);
}

int VTLHTMLExporterConstantsUUIDScopeFromString(const QVariant& value)
{
    return valueForName(kUUIDScopeNames, value);
}

namespace {
const QStringList kImageFormatNames = {QStringLiteral("kVTLHTMLExporterTemplateImageFileFormatUnknown"),
                                       QStringLiteral("kVTLHTMLExporterTemplateImageFileFormatJPG"),
                                       QStringLiteral("kVTLHTMLExporterTemplateImageFileFormatPNG")};

// The landscape name for page type 1, the portrait one for 2, null for others.
QString pageTypeName(quint64 pageType, const char* landscape, const char* portrait)
{
    if (pageType == 1)
        return QString::fromLatin1(landscape);
    if (pageType == 2)
        return QString::fromLatin1(portrait);
    return {};
}
} // namespace

QString VTLHTMLExporterConstantsImageFormatToString(int format)
{
    return nameForValue(kImageFormatNames, format);
}

int VTLHTMLExporterConstantsImageFormatFromString(const QVariant& value)
{
    return valueForName(kImageFormatNames, value);
}

QString VTLHTMLExporterConstantsImagePathExtensionForFormat(int format)
{
    // Any format other than JPG, the unknown 0 included, gets "png", so the extension is never
    // empty.
    return format == kVTLHTMLExporterImageFileFormatJPG ? QStringLiteral("jpg") : QStringLiteral("png");
}

QString VTLHTMLExporterConstantsPageCountSubstitutionKeyForPageType(quint64 pageType)
{
    // Page types other than 1 and 2 give a null string here and in the two functions below, so
    // check for null before using the result as a key.
    return pageTypeName(pageType, "VTL_NUM_PAGES_LANDSCAPE_IPAD", "VTL_NUM_PAGES_PORTRAIT_IPAD");
}

QString VTLHTMLExporterConstantsPageSeriesSubstitutionKeyForPageType(quint64 pageType)
{
    return pageTypeName(pageType, "VTL_PAGE_SERIES_LANDSCAPE_IPAD", "VTL_PAGE_SERIES_PORTRAIT_IPAD");
}

QString VTLHTMLExporterConstantsPageTypeStringForStructureJSONForPageType(quint64 pageType)
{
    return pageTypeName(pageType, "ipad_landscape", "ipad_portrait");
}

QUrl VTLHTMLExporterTemplateURLForGenericQuillmerePlatformExport()
{
    // Resolved once, on the first call. A later change to what the resource path resolves to would
    // not be picked up.
    static const QUrl url = QUrl::fromLocalFile(VTLResourcePath(QStringLiteral("InternalExportTemplates/platform-export")));
    return url;
}
