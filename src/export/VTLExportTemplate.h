// VTLExportTemplate: an export template's description ("VTLTemplate.plist") as the exporter reads
// it: its recipes, its flags, its identifier scope, its extra content attributes and its private
// files, with the checked reading of the values a recipe needs.
//
// Templates come from outside, so every path they hold is outside input: a path value must be
// relative, without ".." components, absolute forms ("/", "~", "c:", URL schemes), backslashes or
// control characters; a prefix is one plain name. Target paths resolve inside the export folder,
// sources inside the template folder, and no link below either is followed. A refused value is the
// recipe's error, naming the value. Extra content attributes carry plain values only and never
// replace the attributes the exporter itself sets.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

extern const QString kVTLHTMLExporterTemplatePreprocessedFilesKey;                 // "VTLTemplatePreprocessedFiles"
extern const QString kVTLHTMLExporterTemplatePrivateFilesKey;                      // "VTLTemplatePrivateFiles"
extern const QString kVTLHTMLExporterTemplateUUIDScopeKey;                         // "VTLTemplateUUIDScope"
extern const QString kVTLHTMLExporterTemplateShouldGenerateRelativeLayoutsKey;     // "VTLHTMLExporterTemplateShouldGenerateRelativeLayouts"
extern const QString kVTLHTMLExporterTemplateShouldGroupByArticleKey;              // "VTLHTMLExporterTemplateShouldGroupByArticle"
extern const QString kVTLHTMLExporterTemplateSupportedPageTypesKey;                // "VTLTemplateSupportedPageTypes"
extern const QString kVTLHTMLExporterTemplateRecipesKey;                           // "VTLTemplateRecipes"
extern const QString kVTLHTMLExporterExtraExportContentAttributesKey;              // "VTLHTMLExporterExtraExportContentAttributes"
extern const QString kVTLHTMLExporterTemplateRecipeTypeKey;                        // "VTLTemplateRecipeType"
extern const QString kVTLHTMLExporterTemplateDeploymentTargetKey;                  // "VTLTemplateDeploymentTargetKey"
extern const QString kVTLHTMLExporterTemplateDeploymentConfigurationKey;           // "VTLTemplateDeploymentConfigurationKey"
extern const QString kVTLHTMLExporterTemplateHTMLTemplateFileKey;                  // "VTLTemplateRecipeHTMLTemplateFile"
extern const QString kVTLHTMLExporterTemplateTargetPathKey;                        // "VTLTemplateRecipeTargetPath"
extern const QString kVTLHTMLExporterTemplatePageExportFragmentRootIDKey;          // "VTLTemplatePageExportFragmentRootIDKey"
extern const QString kVTLHTMLExporterTemplateTargetPrefixKey;                      // "VTLHTMLExporterTemplateTargetPrefix"
extern const QString kVTLHTMLExporterTemplateThumbnailPathsAndSizes;               // "VTLTemplateRecipeThumbnailPathsAndSizes"
extern const QString kVTLHTMLExporterTemplateImagePathsAndScales;                  // "VTLTemplateRecipeImagePathsAndScales"
extern const QString kVTLHTMLExporterTemplateImageFileFormat;                      // "VTLTemplateRecipeImageFileFormat"
// The recipe's page type is read under kVTLHTMLExporterTemplatePageTypeKey (web/VTLHTMLExportServices.h).

// The largest image scale a template may ask for.
inline constexpr double kVTLExportTemplateMaximumImageScale = 8;

// The content attributes the exporter sets itself; a template's extra attributes never replace them.
extern const QStringList kVTLHTMLExporterReservedContentAttributes;  // "uuidMapper", "destinationURL", "templateHtmlUrl", "currentRecipe"

// Whether a template's path value may be used (rules above); "." components and one trailing "/"
// are allowed. `normalized` (may be null) receives the path without them.
bool VTLExportTemplateIsSafeRelativePath(const QString& path, QString* normalized = nullptr);
// The absolute path of `relative` below `root` (an existing folder), or empty when the value is not
// a safe relative path or an existing component below the root is a link or not a folder where a
// folder is needed. Items not there yet are allowed: the caller makes them.
QString VTLExportTemplateResolvePathBelowRoot(const QString& root, const QString& relative);
// The file a template's target path names below `root` (an export folder), its folders made: empty
// when the value is refused, names a folder, or a link or file stands in the way.
QString VTLExportTemplateOutputFileBelowRoot(const QString& root, const QString& targetPath);
// The entries of `attributes` whose values are plain (text, number, boolean) and whose keys are not
// reserved.
QVariantMap VTLExportTemplatePlainContentAttributes(const QVariant& attributes);

// An export error (of the application's domain unless given): the English text (the string
// table's key) filled with `args`.
VTLError VTLExportMakeError(int64_t code, const QString& englishFormat, const QVariantList& args = {},
                            const QString& domain = QString());

class VTLExportTemplate
{
public:
    // An empty template (no description: files are copied, no recipe runs).
    VTLExportTemplate() = default;
    // Reads the description of the template folder; one that cannot be read leaves it empty.
    explicit VTLExportTemplate(const QUrl& folder);

    QUrl folderURL() const { return m_folder; }
    QVariantMap info() const { return m_info; }
    bool hasInfo() const { return !m_info.isEmpty(); }
    QVariant objectForTemplateInfoKey(const QString& key) const;

    // The entries of "VTLTemplateRecipes", in order; an entry that is not a dictionary reads as an
    // empty recipe (of unknown type).
    QList<QVariantMap> recipes() const;
    static int recipeType(const QVariantMap& recipe);
    bool generatesRelativeLayouts() const;
    bool groupsByArticle() const;
    // 2 (global) or 1 (issue: missing or unknown values too).
    int uuidScope() const;
    // The top-level extra content attributes, plain ones only.
    QVariantMap extraContentAttributes() const;
    // The base attributes with the template's extra attributes set over them.
    QVariantMap exportBaseAttributes(const QVariantMap& base) const;

    // Absolute paths of the private and preprocessed files; entries that are refused are left out
    // and reported by templateErrors().
    QStringList privateFilePaths() const;
    QStringList preprocessedFilePaths() const;
    // Errors of the description itself (refused private or preprocessed entries).
    QList<VTLError> templateErrors() const;

    // ---- recipe values; each failure fills `error` ----
    // Configuration and target from their strings; both must be known (1029).
    static bool readDeploymentConfigurationAndTarget(const QVariantMap& recipe, int* configuration, int* target,
                                                     VTLError* error);
    // The recipe's page type (1025).
    static bool readPageType(const QVariantMap& recipe, quint64* pageType, VTLError* error);
    // "VTLTemplateRecipeTargetPath", checked and normalized (1026 when missing or refused).
    static bool readTargetPath(const QVariantMap& recipe, QString* targetPath, VTLError* error);
    // "VTLHTMLExporterTemplateTargetPrefix" or `defaultPrefix` when missing (1026 when refused).
    static bool readTargetPrefix(const QVariantMap& recipe, const QString& defaultPrefix, QString* prefix,
                                 VTLError* error);
    // The skeleton's URL inside the template folder: empty without one; 1026 when refused.
    bool readHTMLTemplateFileURL(const QVariantMap& recipe, QUrl* url, VTLError* error) const;
    // "VTLTemplateRecipeThumbnailPathsAndSizes" (1027 when missing or not a dictionary).
    static bool readThumbnailPathsAndSizes(const QVariantMap& recipe, QVariantMap* pathsAndSizes, VTLError* error);
    // "VTLTemplateRecipeImagePathsAndScales" as positive numbers up to
    // kVTLExportTemplateMaximumImageScale whose page-sized image stays within the image pipeline's
    // pixel limit (1028, naming the value, when missing or not).
    static bool readImageScales(const QVariantMap& recipe, QList<double>* scales, VTLError* error);
    // "VTLTemplateRecipeImageFileFormat" converted (1030 when unknown).
    static bool readImageFormat(const QVariantMap& recipe, int* format, VTLError* error);
    // "VTLTemplatePageExportFragmentRootIDKey" or a null string.
    static QString readFragmentRootID(const QVariantMap& recipe);
    // The recipe's own extra content attributes, plain ones only.
    static QVariantMap recipeExtraContentAttributes(const QVariantMap& recipe);

private:
    QStringList checkedPaths(const QString& key, QList<VTLError>* errors) const;

    QUrl m_folder;
    QVariantMap m_info;
};
