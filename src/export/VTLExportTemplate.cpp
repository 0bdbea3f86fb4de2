/*
 * Loads an export template's description once and hands out its values checked. The getters for
 * the whole template answer from the stored map; the recipe readers take one recipe and return
 * true with the value, or false with an error that says what is wrong. Paths go through up to two
 * stages: a test of the text alone, which also normalizes it, and a walk over the folders on disk
 * that refuses links. Output parameters may be null, and some are filled even on failure, so the
 * returned bool decides.
 */
#include "export/VTLExportTemplate.h"

#include "content/VTLContentConstants.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLExporterConstants.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLImageLimits.h"
#include "web/VTLHTMLEmitter.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

const QString kVTLHTMLExporterTemplatePreprocessedFilesKey = QStringLiteral("VTLTemplatePreprocessedFiles");
const QString kVTLHTMLExporterTemplatePrivateFilesKey = QStringLiteral("VTLTemplatePrivateFiles");
const QString kVTLHTMLExporterTemplateUUIDScopeKey = QStringLiteral("VTLTemplateUUIDScope");
const QString kVTLHTMLExporterTemplateShouldGenerateRelativeLayoutsKey =
    QStringLiteral("VTLHTMLExporterTemplateShouldGenerateRelativeLayouts");
const QString kVTLHTMLExporterTemplateShouldGroupByArticleKey = QStringLiteral("VTLHTMLExporterTemplateShouldGroupByArticle");
const QString kVTLHTMLExporterTemplateSupportedPageTypesKey = QStringLiteral("VTLTemplateSupportedPageTypes");
const QString kVTLHTMLExporterTemplateRecipesKey = QStringLiteral("VTLTemplateRecipes");
const QString kVTLHTMLExporterExtraExportContentAttributesKey = QStringLiteral("VTLHTMLExporterExtraExportContentAttributes");
const QString kVTLHTMLExporterTemplateRecipeTypeKey = QStringLiteral("VTLTemplateRecipeType");
const QString kVTLHTMLExporterTemplateDeploymentTargetKey = QStringLiteral("VTLTemplateDeploymentTargetKey");
const QString kVTLHTMLExporterTemplateDeploymentConfigurationKey = QStringLiteral("VTLTemplateDeploymentConfigurationKey");
const QString kVTLHTMLExporterTemplateHTMLTemplateFileKey = QStringLiteral("VTLTemplateRecipeHTMLTemplateFile");
const QString kVTLHTMLExporterTemplateTargetPathKey = QStringLiteral("VTLTemplateRecipeTargetPath");
const QString kVTLHTMLExporterTemplatePageExportFragmentRootIDKey = QStringLiteral("VTLTemplatePageExportFragmentRootIDKey");
const QString kVTLHTMLExporterTemplateTargetPrefixKey = QStringLiteral("VTLHTMLExporterTemplateTargetPrefix");

const QString kVTLHTMLExporterTemplateThumbnailPathsAndSizes = QStringLiteral("VTLTemplateRecipeThumbnailPathsAndSizes");
const QString kVTLHTMLExporterTemplateImagePathsAndScales = QStringLiteral("VTLTemplateRecipeImagePathsAndScales");
const QString kVTLHTMLExporterTemplateImageFileFormat = QStringLiteral("VTLTemplateRecipeImageFileFormat");

// Compared exactly, case included, when extra attributes are filtered; a key added here is dropped
// from both the template's and the recipe's extras.
const QStringList kVTLHTMLExporterReservedContentAttributes = {
    QString::fromLatin1(kVTLWebkitContentUUIDMapperKey), QStringLiteral("destinationURL"), QString::fromLatin1(kVTLWebkitContentDeploymentHTMLTemplateURLKey),
    QString::fromLatin1(kVTLWebkitContentCurrentRecipeKey)};

namespace {

// Counted in UTF-16 units, as QString::size does, and before normalizing.
constexpr int kTemplatePathMaximumLength = 1024;
const QString kExportStringTable = QStringLiteral("Localizable");

// A template value shown in an error: control characters made visible, bounded in length.
QString templateValueForDisplay(const QVariant& value)
{
    // A list or dictionary converts to empty text, so its type name is shown instead, for example
    // "(QVariantList)"; a missing value stays empty.
    QString text = value.toString();
    if (text.isEmpty() && value.isValid() && value.userType() != QMetaType::QString)
        text = QStringLiteral("(%1)").arg(QString::fromLatin1(value.typeName()));
    text.truncate(200);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    return text;
}

VTLError refusedTargetError(const QVariant& value)
{
    return VTLExportMakeError(kVTLApplicationErrorExportPathFragmentCode,
                              QStringLiteral("The target path \"%@\" is refused: it must be a relative path inside the export."),
                              {templateValueForDisplay(value)});
}

} // namespace

VTLError VTLExportMakeError(int64_t code, const QString& englishFormat, const QVariantList& args, const QString& domain)
{
    const QString text = VTLLocalizedFormat(englishFormat, kExportStringTable, args);
    return VTLError::errorWithDescription(domain.isEmpty() ? VTLApplicationErrorDomain : domain, code, text);
}

// Judges the text alone, without looking at the disk. "./css//a.css" fails for its empty
// component, while "./css/a.css" gives "css/a.css"; on refusal `normalized` keeps its old value.
bool VTLExportTemplateIsSafeRelativePath(const QString& path, QString* normalized)
{
    if (path.isEmpty() || path.size() > kTemplatePathMaximumLength)
        return false;
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('~')))
        return false;
    // A colon anywhere is refused, which covers drive letters and URL schemes alike. The backslash
    // is refused because Windows treats it as a separator, so "a\..\b" would pass the component
    // test below as one name.
    for (const QChar c : path)
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    QString trimmed = path;
    // Only one slash is dropped: "css/" becomes "css", but "css//" still ends in an empty
    // component and fails.
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    QStringList kept;
    for (const QString& component : trimmed.split(QLatin1Char('/'))) {
        // ".." is refused outright instead of being resolved, so even "a/../b", which stays
        // inside, fails.
        if (component.isEmpty() || component == QLatin1String(".."))
            return false;
        if (component != QLatin1String("."))
            kept.append(component);
    }
    // A path made of "." components alone, such as "./", names the folder itself and is refused.
    if (kept.isEmpty())
        return false;
    if (normalized)
        *normalized = kept.join(QLatin1Char('/'));
    return true;
}

// Walks the path one component at a time, because a link in the middle would lead elsewhere while
// the text still seems to lie below the root. The root itself may be a link; only what comes below
// it is tested.
QString VTLExportTemplateResolvePathBelowRoot(const QString& root, const QString& relative)
{
    QString normalized;
    if (root.isEmpty() || !QFileInfo(root).isDir() || !VTLExportTemplateIsSafeRelativePath(relative, &normalized))
        return {};
    const QStringList components = normalized.split(QLatin1Char('/'));
    QString current = QDir::cleanPath(QDir(root).absolutePath());
    for (int i = 0; i < components.size(); ++i) {
        current += QLatin1Char('/') + components.at(i);
        const QFileInfo item(current);
        // The link test comes before exists(), which follows links: a link to a missing target
        // would otherwise count as an item not there yet.
        if (item.isSymLink())
            return {};
        if (!item.exists())
            break;  // nothing below a missing item exists yet
        // Every component but the last has to be a folder; the last may be a file or a folder, so
        // callers that need one kind test for it.
        if (i + 1 < components.size() && !item.isDir())
            return {};
    }
    return QDir(root).absolutePath() + QLatin1Char('/') + normalized;
}

// Works in three steps: resolve the file, make its folders, resolve the folder again. The folders
// are made on disk as a side effect, so call it only for a file that is about to be written.
QString VTLExportTemplateOutputFileBelowRoot(const QString& root, const QString& targetPath)
{
    QString normalized;
    // The trailing slash is tested on the raw value, since the normalized path has lost it:
    // "pages/" names a folder, not a file.
    if (root.isEmpty() || !VTLExportTemplateIsSafeRelativePath(targetPath, &normalized) || normalized.isEmpty() ||
        targetPath.endsWith(QLatin1Char('/')))
        return {};
    const QString file = VTLExportTemplateResolvePathBelowRoot(root, normalized);
    if (file.isEmpty())
        return {};
    const QString folder = QFileInfo(file).absolutePath();
    // The folders are made, then resolved again: a link put in the way meanwhile is refused.
    const QString relativeFolder = QDir(root).relativeFilePath(folder);
    // For "index.html" the folder is the root and its relative form is ".", which the path check
    // would refuse, so the second walk is skipped; for "css/a.css" it walks "css".
    if (!QDir().mkpath(folder) ||
        (relativeFolder != QLatin1String(".") && VTLExportTemplateResolvePathBelowRoot(root, relativeFolder).isEmpty()))
        return {};
    // An existing file is accepted and left for the caller to replace; an existing folder of that
    // name is refused.
    return QFileInfo(file).isDir() ? QString() : file;
}

QVariantMap VTLExportTemplatePlainContentAttributes(const QVariant& attributes)
{
    QVariantMap plain;
    if (attributes.userType() != QMetaType::QVariantMap)
        return plain;
    const QVariantMap map = attributes.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!kVTLHTMLExporterReservedContentAttributes.contains(it.key()) && VTLExportTemplateIsPlainValue(it.value()))
            plain.insert(it.key(), it.value());
    return plain;
}

VTLExportTemplate::VTLExportTemplate(const QUrl& folder)
    : m_folder(folder)
    , m_info(VTLExportTemplateReadInfoAtURL(folder))
{
}

QVariant VTLExportTemplate::objectForTemplateInfoKey(const QString& key) const
{
    return key.isEmpty() ? QVariant() : m_info.value(key);
}

QList<QVariantMap> VTLExportTemplate::recipes() const
{
    QList<QVariantMap> result;
    const QVariant list = m_info.value(kVTLHTMLExporterTemplateRecipesKey);
    if (list.userType() != QMetaType::QVariantList)
        return result;
    // An entry of the wrong type keeps its place as an empty map, so a recipe's index here is its
    // index in the template's list.
    for (const QVariant& entry : list.toList())
        result.append(entry.userType() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap());
    return result;
}

int VTLExportTemplate::recipeType(const QVariantMap& recipe)
{
    return VTLHTMLExporterConstantsRecipeTypeFromString(recipe.value(kVTLHTMLExporterTemplateRecipeTypeKey));
}

bool VTLExportTemplate::generatesRelativeLayouts() const
{
    return m_info.value(kVTLHTMLExporterTemplateShouldGenerateRelativeLayoutsKey).toBool();
}

bool VTLExportTemplate::groupsByArticle() const
{
    return m_info.value(kVTLHTMLExporterTemplateShouldGroupByArticleKey).toBool();
}

int VTLExportTemplate::uuidScope() const
{
    return VTLHTMLExporterConstantsUUIDScopeFromString(m_info.value(kVTLHTMLExporterTemplateUUIDScopeKey)) ==
                   kVTLHTMLExporterUUIDScopeGlobal
               ? kVTLHTMLExporterUUIDScopeGlobal
               : kVTLHTMLExporterUUIDScopeIssue;
}

QVariantMap VTLExportTemplate::extraContentAttributes() const
{
    return VTLExportTemplatePlainContentAttributes(m_info.value(kVTLHTMLExporterExtraExportContentAttributesKey));
}

// An extra attribute replaces a base one of the same name, except for reserved names, which the
// filter has already removed: base {a: 1, uuidMapper: m} with extras {a: 2, uuidMapper: n} gives
// {a: 2, uuidMapper: m}.
QVariantMap VTLExportTemplate::exportBaseAttributes(const QVariantMap& base) const
{
    QVariantMap result = base;
    const QVariantMap extra = extraContentAttributes();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// Shared by both path getters, which pass null for `errors` and so drop refused entries silently,
// and by templateErrors(), which keeps just the errors. Entries are checked as text only, so a
// returned path may name an item that does not exist. A missing list gives no paths and no error.
QStringList VTLExportTemplate::checkedPaths(const QString& key, QList<VTLError>* errors) const
{
    QStringList paths;
    const QVariant list = m_info.value(key);
    if (list.userType() != QMetaType::QVariantList || !m_folder.isLocalFile())
        return paths;
    const QString folder = QDir(m_folder.toLocalFile()).absolutePath();
    for (const QVariant& entry : list.toList()) {
        QString normalized;
        if (entry.userType() == QMetaType::QString && VTLExportTemplateIsSafeRelativePath(entry.toString(), &normalized)) {
            paths.append(folder + QLatin1Char('/') + normalized);
        } else if (errors) {
            errors->append(VTLExportMakeError(
                kVTLApplicationErrorExportPathFragmentCode,
                QStringLiteral("The template's file entry \"%@\" is refused: it must be a relative path inside the template."),
                {templateValueForDisplay(entry)}));
        }
    }
    return paths;
}

QStringList VTLExportTemplate::privateFilePaths() const
{
    return checkedPaths(kVTLHTMLExporterTemplatePrivateFilesKey, nullptr);
}

QStringList VTLExportTemplate::preprocessedFilePaths() const
{
    return checkedPaths(kVTLHTMLExporterTemplatePreprocessedFilesKey, nullptr);
}

QList<VTLError> VTLExportTemplate::templateErrors() const
{
    QList<VTLError> errors;
    checkedPaths(kVTLHTMLExporterTemplatePrivateFilesKey, &errors);
    checkedPaths(kVTLHTMLExporterTemplatePreprocessedFilesKey, &errors);
    return errors;
}

bool VTLExportTemplate::readDeploymentConfigurationAndTarget(const QVariantMap& recipe, int* configuration, int* target,
                                                             VTLError* error)
{
    // Both strings are converted before either is judged, so the error can show both numbers; 0
    // means unknown. The outputs are filled on failure too.
    const int readTarget =
        VTLWebkitContentDeploymentTargetFromString(recipe.value(kVTLHTMLExporterTemplateDeploymentTargetKey).toString());
    const int readConfiguration = VTLWebkitContentDeploymentConfigurationFromString(
        recipe.value(kVTLHTMLExporterTemplateDeploymentConfigurationKey).toString());
    if (configuration)
        *configuration = readConfiguration;
    if (target)
        *target = readTarget;
    if (readTarget != 0 && readConfiguration != 0)
        return true;
    if (error)
        *error = VTLExportMakeError(kVTLApplicationErrorUnknownDeploymentCode,
                                    QStringLiteral("The target \"%d\" and/or configuration \"%d\" is unknown."),
                                    {readTarget, readConfiguration});
    return false;
}

bool VTLExportTemplate::readPageType(const QVariantMap& recipe, quint64* pageType, VTLError* error)
{
    const quint64 type = VTLContentPageTypeFromString(recipe.value(QString::fromLatin1(kVTLHTMLExporterTemplatePageTypeKey)).toString());
    if (pageType)
        *pageType = type;
    if (type != kVTLContentPageTypeUnknown)
        return true;
    if (error)
        *error = VTLExportMakeError(kVTLApplicationErrorExportPageTypeCode, QStringLiteral("Page type is invalid. (nil or unknown)"));
    return false;
}

// Missing and refused values share an error code but not the text. On failure `targetPath` is left
// as it was; "pages/" succeeds and gives "pages".
bool VTLExportTemplate::readTargetPath(const QVariantMap& recipe, QString* targetPath, VTLError* error)
{
    const QVariant value = recipe.value(kVTLHTMLExporterTemplateTargetPathKey);
    if (!value.isValid()) {
        if (error)
            *error = VTLExportMakeError(kVTLApplicationErrorExportPathFragmentCode,
                                        QStringLiteral("Target path fragment is missing. (nil)"));
        return false;
    }
    QString normalized;
    if (value.userType() != QMetaType::QString || !VTLExportTemplateIsSafeRelativePath(value.toString(), &normalized)) {
        if (error)
            *error = refusedTargetError(value);
        return false;
    }
    if (targetPath)
        *targetPath = normalized;
    return true;
}

// A missing prefix is no failure: the default is used as given, without the checks below.
bool VTLExportTemplate::readTargetPrefix(const QVariantMap& recipe, const QString& defaultPrefix, QString* prefix,
                                         VTLError* error)
{
    const QVariant value = recipe.value(kVTLHTMLExporterTemplateTargetPrefixKey);
    if (!value.isValid()) {
        if (prefix)
            *prefix = defaultPrefix;
        return true;
    }
    // A prefix begins a file name: one plain name, as an installation folder's.
    if (value.userType() != QMetaType::QString || !VTLExportTemplateIsSafeIdentifier(value.toString()) ||
        value.toString().contains(QLatin1Char(':'))) {
        if (error)
            *error = VTLExportMakeError(kVTLApplicationErrorExportPathFragmentCode,
                                        QStringLiteral("The file name prefix \"%@\" is refused: it must be one plain name."),
                                        {templateValueForDisplay(value)});
        return false;
    }
    if (prefix)
        *prefix = value.toString();
    return true;
}

// True with an empty URL means that the recipe names no file, so callers must test the URL as well
// as the result.
bool VTLExportTemplate::readHTMLTemplateFileURL(const QVariantMap& recipe, QUrl* url, VTLError* error) const
{
    const QVariant value = recipe.value(kVTLHTMLExporterTemplateHTMLTemplateFileKey);
    if (url)
        *url = QUrl();
    if (!value.isValid())
        return true;
    const QString path = value.userType() == QMetaType::QString && m_folder.isLocalFile()
                             ? VTLExportTemplateResolvePathBelowRoot(m_folder.toLocalFile(), value.toString())
                             : QString();
    const QFileInfo file(path);
    // Resolving allows missing items; isFile() is what demands that the file exists, and it turns
    // folders away.
    if (path.isEmpty() || file.isSymLink() || !file.isFile()) {
        if (error)
            *error = VTLExportMakeError(
                kVTLApplicationErrorExportPathFragmentCode,
                QStringLiteral("The HTML template file \"%@\" is refused: it must be a file inside the template."),
                {templateValueForDisplay(value)});
        return false;
    }
    if (url)
        *url = QUrl::fromLocalFile(path);
    return true;
}

bool VTLExportTemplate::readThumbnailPathsAndSizes(const QVariantMap& recipe, QVariantMap* pathsAndSizes, VTLError* error)
{
    const QVariant value = recipe.value(kVTLHTMLExporterTemplateThumbnailPathsAndSizes);
    // Only the container is checked here; the paths and sizes in it are passed on as the template
    // wrote them.
    if (value.userType() == QMetaType::QVariantMap) {
        if (pathsAndSizes)
            *pathsAndSizes = value.toMap();
        return true;
    }
    if (error)
        *error = VTLExportMakeError(kVTLApplicationErrorExportPathsAndSizesCode,
                                    QStringLiteral("Output paths and sizes are missing. (nil)"));
    return false;
}

// One refused entry fails the whole list and leaves `scales` untouched; an empty list succeeds
// with no scales.
bool VTLExportTemplate::readImageScales(const QVariantMap& recipe, QList<double>* scales, VTLError* error)
{
    const QVariant value = recipe.value(kVTLHTMLExporterTemplateImagePathsAndScales);
    if (value.userType() != QMetaType::QVariantList) {
        if (error)
            *error = VTLExportMakeError(kVTLApplicationErrorExportScalesCode, QStringLiteral("Output scales are missing. (nil)"));
        return false;
    }
    QList<double> read;
    for (const QVariant& entry : value.toList()) {
        bool isNumber = false;
        // Text is not taken as a number: a "2" stored as a string leaves isNumber false and is
        // refused.
        const double scale = entry.userType() == QMetaType::QString ? 0 : entry.toDouble(&isNumber);
        // Scales multiply pixel sizes: only a few small positive ones make sense, and a page-sized
        // image at the scale must stay within the image pipeline's pixel limit.
        const double w = std::ceil(1024 * scale), h = std::ceil(768 * scale);
        // The finite and range tests come first, since converting a NaN or infinite double to
        // uint64_t is undefined. Scale 2 is tested as 2048 x 1536 pixels, 0.5 as 512 x 384, and
        // the largest, 8, as 8192 x 6144.
        if (!isNumber || !std::isfinite(scale) || !(scale > 0) || scale > kVTLExportTemplateMaximumImageScale ||
            !VTLImagePixelSizeIsWithinLimit(uint64_t(std::max(w, 1.0)), uint64_t(std::max(h, 1.0)))) {
            if (error)
                *error = VTLExportMakeError(kVTLApplicationErrorExportScalesCode,
                                            QStringLiteral("The output scale \"%@\" is refused: it must be a positive number and not too large."),
                                            {templateValueForDisplay(entry)});
            return false;
        }
        read.append(scale);
    }
    if (scales)
        *scales = read;
    return true;
}

bool VTLExportTemplate::readImageFormat(const QVariantMap& recipe, int* format, VTLError* error)
{
    const int read = VTLHTMLExporterConstantsImageFormatFromString(recipe.value(kVTLHTMLExporterTemplateImageFileFormat));
    if (format)
        *format = read;
    if (read != 0)
        return true;
    // The error can show a fixed 0, because this point is reached only when the format read is 0.
    if (error)
        *error = VTLExportMakeError(kVTLApplicationErrorExportImageFormatCode, QStringLiteral("The image format \"%d\" is unknown."),
                                    {0});
    return false;
}

// The root ID is optional, so a missing or non-text value gives a null string instead of an error.
QString VTLExportTemplate::readFragmentRootID(const QVariantMap& recipe)
{
    const QVariant value = recipe.value(kVTLHTMLExporterTemplatePageExportFragmentRootIDKey);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// Uses the same key and filter as the template-wide extras, so reserved names are dropped here as
// well.
QVariantMap VTLExportTemplate::recipeExtraContentAttributes(const QVariantMap& recipe)
{
    return VTLExportTemplatePlainContentAttributes(recipe.value(kVTLHTMLExporterExtraExportContentAttributesKey));
}
