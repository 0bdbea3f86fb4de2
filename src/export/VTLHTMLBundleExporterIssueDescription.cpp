/*
 * Describes an exported project tree as one JSON dictionary and turns that dictionary into
 * configurations for single articles or the whole collection. fromIssueRoot walks the tree
 * together with the template's recipes and works out each path by the recipes' naming rules
 * without looking at the disk, so a change to how a recipe names its files has to be repeated
 * here. The dictionary can also come from JSON data or a file, and it can be written back as
 * compact JSON. The accessors, the file walks and the configurations read it through
 * descriptionDict, which copies it under a lock shared with the cached JSON. Article order comes
 * from the identifier array, while the details are looked up by identifier in a separate object.
 */
#include "export/VTLHTMLBundleExporterIssueDescription.h"

#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLPage.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLFileManifestWriter.h"
#include "export/VTLFontExporter.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLHTMLPageOutput.h"
#include "export/VTLThumbnailExporter.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLUUIDMap.h"
#include "platform/VTLKeyValueFormats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionBaseURLKey = QStringLiteral("exportBaseURL");
// Switches the whole "assets" entry of an article configuration; the three keys below choose its
// parts and have no effect on a configuration while this one is off.
const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionIncludeSharedAssetsKey = QStringLiteral("includeSharedAssets");
const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeCssKey = QStringLiteral("includeSharedAssetsCss");
const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontsKey = QStringLiteral("includeSharedAssetsFonts");
const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontBaseUrlKey =
    QStringLiteral("includeSharedAssetsFontBaseUrl");
// Folder directly below the base path. The walk over an article's files skips it by this name, and
// the walk over shared files starts in it.
const QString kVTLHTMLBundleExporterIssueDescriptionSharedAssetsFolderName = QStringLiteral("shared-assets");

namespace {

// Keys of the stored dictionary, used both when building it and when reading it back. Renaming one
// makes descriptions already written to disk lose that part without an error, because a key that
// is not found reads as an empty value.
const QString kArticleIdentifiersKey = QStringLiteral("articleIdentifiers");
const QString kArticlePropertiesKey = QStringLiteral("articleProperties");
const QString kSharedAssetsKey = QStringLiteral("sharedAssets");
const QString kUsesRelativeLayoutsKey = QStringLiteral("usesRelativeLayouts");
const QString kPagePropertiesKey = QStringLiteral("pageProperties");
// Looked up in the extra content attributes of the template and of its first page recipe, not in
// the stored dictionary.
const QString kImagesUseNewStyleViewports = QStringLiteral("images-use-new-style-viewports");

// An empty folder means the root of the export and must add no slash: "" and "page0" give "page0",
// whereas "/page0" would no longer be a relative path.
QString joinedRelativePath(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// A recipe's path value as the recipe itself reads it; null when missing or refused.
QString safePathValue(const QVariantMap& recipe, const QString& key)
{
    const QVariant value = recipe.value(key);
    // An absent key gives an empty but non-null string, meaning the root of the export; only a
    // value that is not a string or is refused by the path check gives a null one. Callers tell
    // the two apart with isNull, so isEmpty would be the wrong test there.
    if (!value.isValid())
        return QStringLiteral("");
    QString normalized;
    if (value.userType() != QMetaType::QString || !VTLExportTemplateIsSafeRelativePath(value.toString(), &normalized))
        return {};
    return normalized;
}

// The parts of the template information needed to predict file names: the recipes in template
// order, and whether output is grouped by article, which decides how pages are numbered.
struct IssueTemplate
{
    QList<QVariantMap> recipes;
    bool groups = false;

    // Returns the first match in template order, so a later recipe of the same type and page type
    // is ignored. A pageType of 0 accepts a recipe for whatever page type; otherwise a recipe
    // whose page type cannot be read is passed over. No match gives an empty map, which callers
    // test with isEmpty.
    QVariantMap first(int type, quint64 pageType = 0) const
    {
        for (const QVariantMap& recipe : recipes) {
            quint64 recipePageType = 0;
            if (VTLExportTemplate::recipeType(recipe) == type &&
                (pageType == 0 || (VTLExportTemplate::readPageType(recipe, &recipePageType, nullptr) && recipePageType == pageType)))
                return recipe;
        }
        return {};
    }
};

// The thumbnail values of a page type's thumbnail recipe.
struct ThumbnailNaming
{
    // Set once the folder and the prefix have been accepted. It says nothing about the sizes: with
    // no usable size it is still true, the smallest key is empty and the smallest size is 0 by 0.
    bool found = false;
    QString folder;
    QString prefix;
    QString extension;
    QString smallestKey;
    QSizeF smallest;
    // Width of each thumbnail size as a whole multiple of the smallest width, in ascending order.
    QJsonArray resolutions;
};

// Reads folder, prefix, extension and sizes in that order, and leaves found false when the recipe
// is empty or its folder or prefix is refused. The smallest size supplies the described path and
// size; the others appear only as ratios to it.
ThumbnailNaming thumbnailNaming(const QVariantMap& recipe)
{
    ThumbnailNaming naming;
    if (recipe.isEmpty())
        return naming;
    QString prefix;
    naming.folder = safePathValue(recipe, kVTLHTMLExporterTemplateTargetPathKey);
    if (naming.folder.isNull() || !VTLExportTemplate::readTargetPrefix(recipe, QStringLiteral("p"), &prefix, nullptr))
        return naming;
    naming.found = true;
    naming.prefix = prefix;
    // A format of 0 is replaced by PNG before the extension is looked up.
    const int format = VTLHTMLExporterConstantsImageFormatFromString(recipe.value(kVTLHTMLExporterTemplateImageFileFormat));
    naming.extension = VTLHTMLExporterConstantsImagePathExtensionForFormat(format == 0 ? kVTLHTMLExporterImageFileFormatPNG : format);
    const QVariantMap sizes = recipe.value(kVTLHTMLExporterTemplateThumbnailPathsAndSizes).toMap();
    QList<QPair<QString, QSizeF>> parsed;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        const auto size = VTLSizeFromString(it.value().toString());
        // Entries that do not parse, or whose width is not finite and above zero, are dropped. The
        // widths are divided by the smallest one below, so a zero here would give a division by
        // zero.
        if (size && std::isfinite(size->width()) && size->width() > 0)
            parsed.append({it.key(), *size});
    }
    if (parsed.isEmpty()) {
        naming.smallest = QSizeF(0, 0);
        return naming;
    }
    // The map is walked in key order and min_element returns the first of equals, so two sizes of
    // the same width resolve to the lower key on each run.
    const auto smallest = std::min_element(parsed.cbegin(), parsed.cend(),
                                           [](const auto& a, const auto& b) { return a.second.width() < b.second.width(); });
    naming.smallestKey = smallest->first;
    naming.smallest = smallest->second;
    QList<quint64> ratios;
    // Ratios are rounded to whole numbers and duplicates stay: widths 100, 150 and 200 give 1, 1.5
    // and 2, stored as 1, 2, 2. The smallest size itself always contributes the 1.
    for (const auto& [key, size] : parsed)
        ratios.append(quint64(std::round(size.width() / naming.smallest.width())));
    std::sort(ratios.begin(), ratios.end());
    for (quint64 ratio : ratios)
        naming.resolutions.append(double(ratio));
    return naming;
}

// The file name is found by the font's identifier, but the "identifier" written out is its
// PostScript name. A font without an exported file name keeps its entry with an empty "filename".
QJsonObject fontObject(const VTLTrackedFont& font, const QHash<QString, QString>& fileNames)
{
    return {{QStringLiteral("filename"), fileNames.value(font.identifier(), QStringLiteral(""))},
            {QStringLiteral("identifier"), font.postscriptName().isNull() ? QStringLiteral("") : font.postscriptName()},
            {QStringLiteral("style"), font.isItalic() ? QStringLiteral("italic") : QStringLiteral("normal")},
            {QStringLiteral("weight"), font.isBold() ? QStringLiteral("bold") : QStringLiteral("normal")}};
}

// Collects the style sheet paths, the font list and the fonts' folder. The three keys are always
// present, so without a font recipe, editor CSS recipe or tracker they hold empty values.
QJsonObject sharedAssets(const IssueTemplate& issueTemplate, const VTLFontTrackerPtr& tracker)
{
    QJsonArray css;
    QString fontsBasePath = QStringLiteral("");
    const QVariantMap fontRecipe = issueTemplate.first(kVTLHTMLExporterRecipeTypeGenerateFonts);
    if (!fontRecipe.isEmpty()) {
        fontsBasePath = safePathValue(fontRecipe, kVTLHTMLExporterTemplateTargetPathKey);
        const QVariant name = fontRecipe.value(QStringLiteral("VTLHTMLExporterTemplateIssueDescriptionCustomFontsCSSName"));
        // The recipe's own style sheet name wins over the exporter's default. With a folder
        // "fonts" and a name "my.css" the entry is "fonts/my.css".
        css.append(joinedRelativePath(fontsBasePath, name.isValid() ? name.toString() : kVTLFontExporterDefaultStyleSheetName));
    }
    const QVariantMap editorRecipe = issueTemplate.first(kVTLHTMLExporterRecipeTypeCopyEditorCSS);
    const QVariantMap editorTargets = editorRecipe.value(QStringLiteral("VTLTemplateEditorCSSTargetPaths")).toMap();
    // Added after the font style sheet, in the key order of the recipe's map.
    for (auto it = editorTargets.cbegin(); it != editorTargets.cend(); ++it)
        css.append(it.value().toString());
    QJsonArray fonts;
    if (tracker) {
        const VTLFontExporter exporter(tracker);
        // Names are asked of the font exporter instead of being formed here, so the description
        // follows the exporter's own naming.
        const QHash<QString, QString> names = exporter.exportedFontNames();
        for (const VTLTrackedFontPtr& font : tracker->allTrackedFonts())
            if (font)
                fonts.append(fontObject(*font, names));
    }
    return {{QStringLiteral("css"), css}, {QStringLiteral("fonts"), fonts}, {QStringLiteral("fontsBasePath"), fontsBasePath}};
}

// Turns a size string as stored in the dictionary into a [width, height] pair. Text that does not
// parse, including the empty text of an absent key, gives [0, 0], so readers always find two
// numbers.
QJsonArray sizeArray(const QString& text)
{
    const auto size = VTLSizeFromString(text);
    return size ? QJsonArray{size->width(), size->height()} : QJsonArray{0, 0};
}

} // namespace

// Accepts only a single folder name: "A1" and "..a" pass, while "a/b", "..", an empty string and
// names with control characters do not. The limit of 255 counts UTF-16 units, not bytes.
// iterateOverFilesForArticleIdentifier relies on this before it joins the identifier to a path.
bool VTLIssueDescriptionIdentifierIsSafeFolderName(const QString& identifier)
{
    if (identifier.isEmpty() || identifier.size() > 255 || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        return false;
    return std::none_of(identifier.cbegin(), identifier.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

// Returns null when the root is not a tree object. Export name, description and layout flags are
// filled in only for a document structure root; for another tree, such as a single article, those
// keys are absent and the flags read as false. The tree is only read, and a recipe value that is
// refused drops its own entry instead of failing the whole description.
std::shared_ptr<VTLHTMLBundleExporterIssueDescription>
VTLHTMLBundleExporterIssueDescription::fromIssueRoot(const std::shared_ptr<VTLModelObject>& root, const std::shared_ptr<VTLUUIDMap>& uuidMap,
                                                     const QVariantMap& templateInfo, const std::shared_ptr<VTLFontTracker>& fontTracker)
{
    const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(root);
    if (!tree)
        return nullptr;
    // Folders grouped by article are named by the mapped identifier, so the description must carry
    // the mapped one too for its files to be found. Without a map, or for a null identifier, the
    // value stays as it is.
    auto mapped = [&](const QString& identifier) { return uuidMap && !identifier.isNull() ? uuidMap->mappedUUIDForUUID(identifier) : identifier; };
    IssueTemplate issueTemplate;
    for (const QVariant& recipe : templateInfo.value(kVTLHTMLExporterTemplateRecipesKey).toList())
        issueTemplate.recipes.append(recipe.toMap());
    issueTemplate.groups = templateInfo.value(kVTLHTMLExporterTemplateShouldGroupByArticleKey).toBool();

    QJsonObject dictionary;
    bool usesBoxRelativeImageSizes = false;
    if (const auto structure = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(tree)) {
        if (!structure->identifier().isEmpty())
            dictionary.insert(QStringLiteral("exportIdentifier"), mapped(structure->identifier()));
        dictionary.insert(QStringLiteral("exportName"), structure->title().isNull() ? QStringLiteral("") : structure->title());
        dictionary.insert(QStringLiteral("exportDescription"), structure->value(kVTLDocumentStructureModelDescriptionKey).toString());
        dictionary.insert(kUsesRelativeLayoutsKey, templateInfo.value(kVTLHTMLExporterTemplateShouldGenerateRelativeLayoutsKey).toBool());
        const QVariantMap extra = templateInfo.value(kVTLHTMLExporterExtraExportContentAttributesKey).toMap();
        usesBoxRelativeImageSizes = !extra.isEmpty() && extra.value(kImagesUseNewStyleViewports).toBool();
        // Either place is enough: the template's attributes are looked at first, and the first
        // page recipe is asked only when they do not switch the setting on. A false value in the
        // template therefore does not override a true one in the recipe.
        if (!usesBoxRelativeImageSizes) {
            const QVariantMap recipeExtra = issueTemplate.first(kVTLHTMLExporterRecipeTypeOutputPages)
                                                .value(kVTLHTMLExporterExtraExportContentAttributesKey).toMap();
            usesBoxRelativeImageSizes = !recipeExtra.isEmpty() && recipeExtra.value(kImagesUseNewStyleViewports).toBool();
        }
    }

    // The number of each page's file across the export, as the page recipe numbers it.
    QHash<const VTLPage*, quint64> exportNumbers;
    // Subarticles get no entry of their own, and the page numbering below leaves their pages out
    // as well.
    const auto articles = VTLHTMLBundleExporter::selectArticlesFromRoot(*tree, [](const VTLArticle& a) { return !a.isSubarticle(); });
    QJsonArray identifiers;
    QJsonObject properties;
    const QVariantMap flowRecipe = issueTemplate.first(kVTLHTMLExporterRecipeTypeGenerateFlowLayouts);
    // A flow recipe without a target path gives a null folder here and so no "flowHTML", unlike
    // page and thumbnail recipes, where an absent path means the root of the export.
    const QString flowFolder = flowRecipe.isEmpty() || !flowRecipe.contains(kVTLHTMLExporterTemplateTargetPathKey)
                                   ? QString()
                                   : safePathValue(flowRecipe, kVTLHTMLExporterTemplateTargetPathKey);
    QString flowPrefix;
    const bool flowPrefixRead = VTLExportTemplate::readTargetPrefix(flowRecipe, QStringLiteral("flow"), &flowPrefix, nullptr);
    for (const auto& article : articles) {
        const QString identifier = mapped(article->identifier());
        // The array keeps the depth-first order of the tree. The properties object cannot, since
        // QJsonObject sorts its keys. If two articles had the same mapped identifier, the array
        // would hold it twice and the later article's properties would replace the earlier ones.
        identifiers.append(identifier);
        QJsonObject object;
        if (!article->title().isEmpty())
            object.insert(QStringLiteral("title"), article->title());
        const QString description = article->value(kVTLDocumentStructureModelDescriptionKey).toString();
        if (!description.isEmpty())
            object.insert(QStringLiteral("description"), description);
        if (!article->author().isEmpty())
            object.insert(QStringLiteral("authorName"), article->author());
        // Kept as an array with one path; the article configuration takes its first element.
        if (!flowFolder.isNull() && flowPrefixRead)
            object.insert(QStringLiteral("flowHTML"),
                          QJsonArray{joinedRelativePath(flowFolder, flowPrefix + identifier + QLatin1Char('.') +
                                                                        kVTLHTMLExporterPagesHTMLFileExtension)});
        QJsonArray pages;
        // Only direct children that are pages are described, in child order.
        for (const auto& child : article->children()) {
            const auto page = std::dynamic_pointer_cast<VTLPage>(child);
            if (!page)
                continue;
            // The first page of a type that is met numbers all pages of that type across the whole
            // tree, from 0 in depth-first order, so later pages only need a lookup. The counter
            // starts again for each type. With two articles of three pages of one type, the second
            // article's pages get 3, 4 and 5.
            if (!issueTemplate.groups && !exportNumbers.contains(page.get())) {
                quint64 number = 0;
                for (const auto& other : VTLHTMLBundleExporter::selectPagesOfType(
                         page->pageType(), *tree, [](const VTLPage& p) { return !VTLHTMLPageOutput::pageIsInSubarticle(p); }))
                    exportNumbers.insert(other.get(), number++);
            }
            // When grouped, the number counts within the page's own article, so equal numbers in
            // different articles are expected. The thumbnail path and the page path both use this
            // one number.
            const quint64 n = issueTemplate.groups ? VTLHTMLPageOutput::indexAmongArticlePages(*page) : exportNumbers.value(page.get());
            QJsonObject pageObject;
            const ThumbnailNaming thumbs = thumbnailNaming(issueTemplate.first(kVTLHTMLExporterRecipeTypeGenerateThumbnails, page->pageType()));
            if (thumbs.found) {
                const QString fileName = thumbs.prefix + QString::number(n);
                // The path describes the smallest thumbnail only. With the prefix "p" and n = 4
                // the file name is "p4", which stands alone when no usable size gave a key; the
                // extension is added afterwards in both cases.
                const QString path = thumbs.smallestKey.isEmpty() ? fileName
                                                                  : VTLThumbnailExporter::relativePathForKey(thumbs.smallestKey, QString(), fileName);
                pageObject.insert(QStringLiteral("thumbPath"), joinedRelativePath(thumbs.folder, path + QLatin1Char('.') + thumbs.extension));
                pageObject.insert(QStringLiteral("thumbSize"), VTLStringFromSize(thumbs.smallest));
                pageObject.insert(QStringLiteral("thumbResolutions"), thumbs.resolutions);
                pageObject.insert(QStringLiteral("usesBoxRelativeImageSizes"), usesBoxRelativeImageSizes);
            }
            const QVariantMap pageRecipe = issueTemplate.first(kVTLHTMLExporterRecipeTypeOutputPages, page->pageType());
            QString pagePrefix;
            const QString pageFolder = safePathValue(pageRecipe, kVTLHTMLExporterTemplateTargetPathKey);
            // An absent page recipe is tested separately, because safePathValue returns a non-null
            // empty string for an empty map and would otherwise lead to a path for a page that no
            // recipe writes.
            if (!pageRecipe.isEmpty() && !pageFolder.isNull() &&
                VTLExportTemplate::readTargetPrefix(pageRecipe, QStringLiteral("page"), &pagePrefix, nullptr))
                pageObject.insert(QStringLiteral("pagePath"), joinedRelativePath(pageFolder, VTLHTMLPageOutput::pageFileName(pagePrefix, n)));
            if (!page->identifier().isEmpty())
                pageObject.insert(QStringLiteral("pageIdentifier"), mapped(page->identifier()));
            // Stored as a string, as is "thumbSize"; sizeArray parses both back into numbers for
            // the configurations.
            pageObject.insert(QStringLiteral("pageSize"), VTLStringFromSize(QSizeF(page->width(), page->height())));
            pages.append(pageObject);
        }
        object.insert(kPagePropertiesKey, pages);
        properties.insert(identifier, object);
    }
    dictionary.insert(kArticleIdentifiersKey, identifiers);
    // The identifier array is written even when empty, the properties only when there are
    // articles; readers get an empty object either way.
    if (!articles.isEmpty())
        dictionary.insert(kArticlePropertiesKey, properties);
    // A tracker passed in takes precedence over the one of the tree's document. With neither, the
    // font list stays empty while the style sheet paths are still written.
    VTLFontTrackerPtr tracker = fontTracker;
    if (!tracker)
        if (const auto document = std::dynamic_pointer_cast<VTLDocument>(tree->document()))
            tracker = std::dynamic_pointer_cast<VTLFontTracker>(document->fontTracker());
    dictionary.insert(kSharedAssetsKey, sharedAssets(issueTemplate, tracker));

    auto description = std::shared_ptr<VTLHTMLBundleExporterIssueDescription>(new VTLHTMLBundleExporterIssueDescription(dictionary));
    // The configurations take "relImgSize" from this member, not from the
    // "usesBoxRelativeImageSizes" entries of the pages.
    description->m_usesBoxRelativeImageSizes = usesBoxRelativeImageSizes;
    return description;
}

std::shared_ptr<VTLHTMLBundleExporterIssueDescription> VTLHTMLBundleExporterIssueDescription::fromDescriptionDictionary(const QJsonObject& dictionary)
{
    return std::shared_ptr<VTLHTMLBundleExporterIssueDescription>(new VTLHTMLBundleExporterIssueDescription(dictionary));
}

// Null for empty data, for text that does not parse, and for valid JSON whose top level is not an
// object, such as an array. The keys inside are not checked here; the accessors treat wrong or
// absent ones as empty.
std::shared_ptr<VTLHTMLBundleExporterIssueDescription> VTLHTMLBundleExporterIssueDescription::fromJSONData(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (data.isEmpty() || error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    return fromDescriptionDictionary(document.object());
}

std::shared_ptr<VTLHTMLBundleExporterIssueDescription> VTLHTMLBundleExporterIssueDescription::fromContentsOfFile(const QString& path)
{
    // A description is small; a file far larger is not one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
        return nullptr;
    return fromJSONData(file.readAll());
}

// Returns a copy taken under the lock, so callers can walk it without holding the lock.
// QJsonObject shares its data until it is changed, which keeps the copy cheap.
QJsonObject VTLHTMLBundleExporterIssueDescription::descriptionDict() const
{
    QMutexLocker guard(&m_lock);
    return m_dictionary;
}

// The JSON is built on the first request and kept. It reads m_dictionary directly since
// descriptionDict would take m_lock a second time. Code that changes m_dictionary has to reset
// m_json to null under the same lock, or the old text is returned.
QByteArray VTLHTMLBundleExporterIssueDescription::cachedJSONData() const
{
    QMutexLocker guard(&m_lock);
    if (m_json.isNull())
        m_json = QJsonDocument(m_dictionary).toJson(QJsonDocument::Compact);
    return m_json;
}

// An empty path fails before the file system is touched. The error, when asked for, names only the
// last part of the path.
bool VTLHTMLBundleExporterIssueDescription::writeToFile(const QString& path, VTLError* error) const
{
    int err = 0;
    if (!path.isEmpty() && VTLFileSysWriteFileAtomically(path, cachedJSONData(), &err, false))
        return true;
    if (error)
        *error = VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode, QStringLiteral("The issue description \"%@\" could not be written."),
                                    {QFileInfo(path).fileName()}, kVTLErrorDomain);
    return false;
}

// Entries that are not strings are skipped. The other methods use this list to decide whether an
// article belongs to the description, and the collection takes its order from it.
QStringList VTLHTMLBundleExporterIssueDescription::orderedArticleIdentifiers() const
{
    QStringList identifiers;
    for (const QJsonValue& value : descriptionDict().value(kArticleIdentifiersKey).toArray())
        if (value.isString())
            identifiers.append(value.toString());
    return identifiers;
}

// Each step of the lookup yields an empty object when its key is absent, so the accessors below
// return a null string for an unknown article without checks of their own.
QJsonObject VTLHTMLBundleExporterIssueDescription::articleObject(const QString& identifier) const
{
    return descriptionDict().value(kArticlePropertiesKey).toObject().value(identifier).toObject();
}

QString VTLHTMLBundleExporterIssueDescription::titleOfArticleWithIdentifier(const QString& identifier) const
{
    return articleObject(identifier).value(QStringLiteral("title")).toString();
}

QString VTLHTMLBundleExporterIssueDescription::descriptionOfArticleWithIdentifier(const QString& identifier) const
{
    return articleObject(identifier).value(QStringLiteral("description")).toString();
}

QString VTLHTMLBundleExporterIssueDescription::authorOfArticleWithIdentifier(const QString& identifier) const
{
    return articleObject(identifier).value(QStringLiteral("authorName")).toString();
}

QString VTLHTMLBundleExporterIssueDescription::sharedAssetsPathForBasePath(const QString& basePath)
{
    return QDir(basePath).filePath(kVTLHTMLBundleExporterIssueDescriptionSharedAssetsFolderName);
}

// Looks for the article one level down, in each folder directly below the base path: for "A1",
// basePath/images/A1 is walked and "images" is passed along as the folder's name. Nothing happens
// when the identifier is not a plain folder name or is not listed in the description. Folders are
// taken in name order, hidden ones included.
void VTLHTMLBundleExporterIssueDescription::iterateOverFilesForArticleIdentifier(const QString& identifier, const QString& basePath,
                                                                                const FileBlock& block) const
{
    if (!block || basePath.isEmpty() || !VTLIssueDescriptionIdentifierIsSafeFolderName(identifier) ||
        !orderedArticleIdentifiers().contains(identifier))
        return;
    const QFileInfoList tops = QDir(basePath).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& top : tops) {
        // QDir::Dirs also lists links to folders, so links are sorted out here, and again for the
        // article folder, to keep the walk from starting outside the base path.
        if (top.isSymLink() || top.fileName() == kVTLHTMLBundleExporterIssueDescriptionSharedAssetsFolderName)
            continue;
        const QFileInfo articleFolder(QDir(top.filePath()).filePath(identifier));
        if (articleFolder.isDir() && !articleFolder.isSymLink())
            VTLExportForEachFileBelow(articleFolder.filePath(), top.fileName(), block);
    }
}

void VTLHTMLBundleExporterIssueDescription::iterateOverFilesForSharedAssetsFolderAtBasePath(const QString& basePath,
                                                                                         const FileBlock& block) const
{
    const QFileInfo shared(sharedAssetsPathForBasePath(basePath));
    // The test for an empty base path is needed because QDir takes an empty path as the working
    // directory, where a folder of the same name could exist.
    if (block && !basePath.isEmpty() && shared.isDir() && !shared.isSymLink())
        VTLExportForEachFileBelow(shared.filePath(), QString(), block);
}

// Each part needs its own option, and an absent option counts as off. The style sheet list is
// copied even when it is empty, but an empty font list is left out. An empty result makes the
// caller omit "assets" altogether.
QJsonObject VTLHTMLBundleExporterIssueDescription::sharedAssetsForExport(const QVariantMap& options) const
{
    const QJsonObject shared = descriptionDict().value(kSharedAssetsKey).toObject();
    QJsonObject result;
    if (options.value(kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeCssKey).toBool() &&
        shared.value(QStringLiteral("css")).isArray())
        result.insert(QStringLiteral("css"), shared.value(QStringLiteral("css")));
    const QJsonArray fonts = shared.value(QStringLiteral("fonts")).toArray();
    if (options.value(kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontsKey).toBool() && !fonts.isEmpty()) {
        QJsonArray exported;
        for (const QJsonValue& value : fonts) {
            const QJsonObject font = value.toObject();
            // The published names differ from the stored ones: "filename" becomes "path" and
            // "identifier" becomes "id".
            exported.append(QJsonObject{{QStringLiteral("path"), font.value(QStringLiteral("filename"))},
                                        {QStringLiteral("id"), font.value(QStringLiteral("identifier"))},
                                        {QStringLiteral("style"), font.value(QStringLiteral("style"))},
                                        {QStringLiteral("weight"), font.value(QStringLiteral("weight"))}});
        }
        result.insert(QStringLiteral("fonts"), exported);
    }
    if (options.value(kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontBaseUrlKey).toBool())
        result.insert(QStringLiteral("fontBaseUrl"), shared.value(QStringLiteral("fontsBasePath")).toString());
    return result;
}

// Empty when the identifier is not listed or has no properties object; callers use that to
// recognise an unknown article. For a known one, absent texts become empty strings so the basic
// keys are always there, while "baseUrl", "assets" and "flow" appear only when they apply.
QJsonObject VTLHTMLBundleExporterIssueDescription::exportConfigurationDictionaryForArticleWithIdentifier(const QString& identifier,
                                                                                                       const QVariantMap& options) const
{
    if (identifier.isEmpty() || !orderedArticleIdentifiers().contains(identifier))
        return {};
    const QJsonObject dictionary = descriptionDict();
    const QJsonValue articleValue = dictionary.value(kArticlePropertiesKey).toObject().value(identifier);
    if (!articleValue.isObject())
        return {};
    const QJsonObject article = articleValue.toObject();
    QJsonObject configuration{{QStringLiteral("type"), QStringLiteral("article")},
                              {QStringLiteral("id"), identifier},
                              {QStringLiteral("name"), article.value(QStringLiteral("title")).toString()},
                              {QStringLiteral("description"), article.value(QStringLiteral("description")).toString()},
                              {QStringLiteral("author"), QJsonObject{{QStringLiteral("name"), article.value(QStringLiteral("authorName")).toString()}}}};
    // Tested with contains, so a base URL that is given but empty is still written.
    if (options.contains(kVTLHTMLBundleExporterIssueDescriptionExportOptionBaseURLKey))
        configuration.insert(QStringLiteral("baseUrl"), options.value(kVTLHTMLBundleExporterIssueDescriptionExportOptionBaseURLKey).toString());
    if (options.value(kVTLHTMLBundleExporterIssueDescriptionExportOptionIncludeSharedAssetsKey).toBool()) {
        const QJsonObject assets = sharedAssetsForExport(options);
        if (!assets.isEmpty())
            configuration.insert(QStringLiteral("assets"), assets);
    }
    const QJsonArray flow = article.value(QStringLiteral("flowHTML")).toArray();
    if (!flow.isEmpty())
        configuration.insert(QStringLiteral("flow"), flow.first());
    const bool relativeLayouts = dictionary.value(kUsesRelativeLayoutsKey).toBool();
    QJsonArray pages;
    for (const QJsonValue& value : article.value(kPagePropertiesKey).toArray()) {
        const QJsonObject page = value.toObject();
        const QJsonValue resolutions = page.value(QStringLiteral("thumbResolutions"));
        // A page without a thumbnail recipe still gets a "thumb" object, with an empty url, "res"
        // [1] and size [0, 0]. A recipe without usable sizes differs: its stored empty array is
        // kept, so "res" is [].
        pages.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("page")},
            {QStringLiteral("id"), page.value(QStringLiteral("pageIdentifier")).toString()},
            {QStringLiteral("size"), sizeArray(page.value(QStringLiteral("pageSize")).toString())},
            {QStringLiteral("useRelativeLayout"), relativeLayouts},
            {QStringLiteral("relImgSize"), m_usesBoxRelativeImageSizes},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("url"), page.value(QStringLiteral("pagePath")).toString()}}},
            {QStringLiteral("thumb"), QJsonObject{{QStringLiteral("url"), page.value(QStringLiteral("thumbPath")).toString()},
                                                  {QStringLiteral("res"), resolutions.isArray() ? resolutions : QJsonArray{1}},
                                                  {QStringLiteral("size"), sizeArray(page.value(QStringLiteral("thumbSize")).toString())}}}});
    }
    configuration.insert(QStringLiteral("pages"), pages);
    return configuration;
}

// Passes the same options to every article, so shared assets that are switched on are repeated in
// each article's configuration instead of being placed once at the top.
QJsonObject VTLHTMLBundleExporterIssueDescription::exportConfigurationDictionaryForArticleCollectionWithBaseUrlString(
    const QString&, const QVariantMap& options) const
{
    const QJsonObject dictionary = descriptionDict();
    QJsonObject configuration{{QStringLiteral("type"), QStringLiteral("collection")}};
    const QList<QPair<QString, QString>> keys{{QStringLiteral("id"), QStringLiteral("exportIdentifier")},
                                              {QStringLiteral("name"), QStringLiteral("exportName")},
                                              {QStringLiteral("description"), QStringLiteral("exportDescription")}};
    for (const auto& [to, from] : keys)
        if (dictionary.contains(from))
            configuration.insert(to, dictionary.value(from));
    QJsonArray content;
    for (const QString& identifier : orderedArticleIdentifiers()) {
        const QJsonObject article = exportConfigurationDictionaryForArticleWithIdentifier(identifier, options);
        // Identifiers that are listed but have no properties are left out instead of adding an
        // empty object.
        if (!article.isEmpty())
            content.append(article);
    }
    configuration.insert(QStringLiteral("content"), content);
    return configuration;
}

// An unknown article gives an empty byte array, not the text "{}", so callers can test the result
// with isEmpty.
QByteArray VTLHTMLBundleExporterIssueDescription::exportConfigurationJSONDataForArticleWithIdentifier(const QString& identifier,
                                                                                                    const QVariantMap& options) const
{
    const QJsonObject configuration = exportConfigurationDictionaryForArticleWithIdentifier(identifier, options);
    return configuration.isEmpty() ? QByteArray() : QJsonDocument(configuration).toJson(QJsonDocument::Indented);
}

QByteArray VTLHTMLBundleExporterIssueDescription::exportConfigurationJSONDataForArticleCollectionWithBaseUrlString(
    const QString& baseURL, const QVariantMap& options) const
{
    // Never empty, unlike the article variant: a description without articles still gives an
    // object with its type and an empty "content" array.
    return QJsonDocument(exportConfigurationDictionaryForArticleCollectionWithBaseUrlString(baseURL, options)).toJson(QJsonDocument::Indented);
}
