// Constants of the export and their string forms (editor style sheet types, recipe types,
// identifier scopes).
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

// Recipe types of a template (0: unknown).
enum VTLHTMLExporterRecipeType : int {
    kVTLHTMLExporterRecipeTypeUnknown = 0,
    kVTLHTMLExporterRecipeTypeOutputPages = 1,
    // 2 (thumbnails) is kVTLHTMLExporterRecipeTypeGenerateThumbnails of VTLHTMLExporterContentAttributes.h.
    kVTLHTMLExporterRecipeTypeOutputImages = 3,
    kVTLHTMLExporterRecipeTypeGenerateFonts = 4,
    kVTLHTMLExporterRecipeTypeOutputSubarticlePages = 5,
    kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails = 6,
    kVTLHTMLExporterRecipeTypeCopyEditorCSS = 7,
    kVTLHTMLExporterRecipeTypeOutputCustomWidgets = 8,
    kVTLHTMLExporterRecipeTypeGenerateIssueDescription = 9,
    kVTLHTMLExporterRecipeTypeGenerateFlowLayouts = 10,
    kVTLHTMLExporterRecipeTypeGenerateManifests = 11,
};
// The type's string; 6 gives "kVTLHTMLExporterTemplateRecipeGenerateSubarticleThumbnails", which
// templates do not use; 0 and unknown numbers "kVTLHTMLExporterTemplateRecipeUnknown".
QString VTLHTMLExporterConstantsRecipeTypeToString(int type);
// 1 to 11 for the strings templates use (type 6 only as "...ReceipeGenerateSubarticleThumbnails",
// as published templates spell it); 0 for anything else, strings or not.
int VTLHTMLExporterConstantsRecipeTypeFromString(const QVariant& value);

// Identifier scopes: 1 issue (short names per export), 2 global (names derived from the identifier).
inline constexpr int kVTLHTMLExporterUUIDScopeIssue = 1;
inline constexpr int kVTLHTMLExporterUUIDScopeGlobal = 2;
QString VTLHTMLExporterConstantsUUIDScopeToString(int scope);
int VTLHTMLExporterConstantsUUIDScopeFromString(const QVariant& value);

// Thumbnail file formats: 1 JPEG, 2 PNG.
inline constexpr int kVTLHTMLExporterImageFileFormatJPG = 1;
inline constexpr int kVTLHTMLExporterImageFileFormatPNG = 2;
// "kVTLHTMLExporterTemplateImageFileFormatJPG" / "...PNG"; "...Unknown" for other numbers.
QString VTLHTMLExporterConstantsImageFormatToString(int format);
// 1 or 2; 0 for anything else, strings or not.
int VTLHTMLExporterConstantsImageFormatFromString(const QVariant& value);
// "jpg" for 1, "png" for every other number.
QString VTLHTMLExporterConstantsImagePathExtensionForFormat(int format);

// Preprocessor variables of the page count and page series of page types 1 and 2 (null for others).
QString VTLHTMLExporterConstantsPageCountSubstitutionKeyForPageType(quint64 pageType);
QString VTLHTMLExporterConstantsPageSeriesSubstitutionKeyForPageType(quint64 pageType);
// "ipad_landscape" for 1, "ipad_portrait" for 2, null for others.
QString VTLHTMLExporterConstantsPageTypeStringForStructureJSONForPageType(quint64 pageType);

// The internal template of exports to the publishing service (resources/InternalExportTemplates),
// looked up once.
QUrl VTLHTMLExporterTemplateURLForGenericQuillmerePlatformExport();
