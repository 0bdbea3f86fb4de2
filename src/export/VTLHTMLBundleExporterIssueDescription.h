// VTLHTMLBundleExporterIssueDescription: what an export contains ("issue.json"): the exported root,
// its articles in tree order with their titles, page files, thumbnails and flow layout files, and
// the assets all articles share (style sheets, web fonts). From it come the export configurations
// for the publishing service (one per article, or one for the collection), and the publishing
// client reads it back to upload an export article by article.
//
// Paths name the files the recipes write, through the same naming: page and thumbnail numbers are
// those of the page's file (within its article when grouping by article, across the export
// otherwise), looked up in the recipes of the page's own page type; the flow file is the flow
// recipe's prefix followed by the article's identifier. A description read from a file is outside
// input: an article identifier becomes a folder name only when it is one plain name, and the file
// walks never follow links. Safe to use from several threads.
#pragma once

#include "foundation/VTLError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class VTLFontTracker;
class VTLModelObject;
class VTLUUIDMap;

extern const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionBaseURLKey;                       // "exportBaseURL"
extern const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionIncludeSharedAssetsKey;           // "includeSharedAssets"
extern const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeCssKey;        // "includeSharedAssetsCss"
extern const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontsKey;      // "includeSharedAssetsFonts"
extern const QString kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontBaseUrlKey; // "includeSharedAssetsFontBaseUrl"
extern const QString kVTLHTMLBundleExporterIssueDescriptionSharedAssetsFolderName;                       // "shared-assets"

// Whether an identifier read from a description may name a folder: one plain name.
bool VTLIssueDescriptionIdentifierIsSafeFolderName(const QString& identifier);

class VTLHTMLBundleExporterIssueDescription
{
public:
    // (file path, path relative to the upload's top)
    using FileBlock = std::function<void(const QString& filePath, const QString& relativePath)>;

    // From the exported root (null when it is not a tree object), the run's identifier map (may
    // be null), the template's description and the fonts (the root document's tracker when null).
    // Whether files are numbered within articles comes from the template. Main thread.
    static std::shared_ptr<VTLHTMLBundleExporterIssueDescription>
    fromIssueRoot(const std::shared_ptr<VTLModelObject>& root, const std::shared_ptr<VTLUUIDMap>& uuidMap,
                  const QVariantMap& templateInfo, const std::shared_ptr<VTLFontTracker>& fontTracker = nullptr);
    static std::shared_ptr<VTLHTMLBundleExporterIssueDescription> fromDescriptionDictionary(const QJsonObject& dictionary);
    // Null for data that is not a JSON object.
    static std::shared_ptr<VTLHTMLBundleExporterIssueDescription> fromJSONData(const QByteArray& data);
    static std::shared_ptr<VTLHTMLBundleExporterIssueDescription> fromContentsOfFile(const QString& path);

    QJsonObject descriptionDict() const;
    // The compact JSON, made once.
    QByteArray cachedJSONData() const;
    // Written aside and renamed; NO with the error filled.
    bool writeToFile(const QString& path, VTLError* error) const;

    QStringList orderedArticleIdentifiers() const;
    QString titleOfArticleWithIdentifier(const QString& identifier) const;
    QString descriptionOfArticleWithIdentifier(const QString& identifier) const;
    QString authorOfArticleWithIdentifier(const QString& identifier) const;

    static QString sharedAssetsPathForBasePath(const QString& basePath);
    // Every file of the article in an export laid out by article: the files of the folder named by
    // the article in each top-level folder but "shared-assets", reported as "<top>/<path below>".
    void iterateOverFilesForArticleIdentifier(const QString& identifier, const QString& basePath, const FileBlock& block) const;
    // Every file below "shared-assets", relative to it.
    void iterateOverFilesForSharedAssetsFolderAtBasePath(const QString& basePath, const FileBlock& block) const;

    // Empty for an identifier not listed or without article object.
    QJsonObject exportConfigurationDictionaryForArticleWithIdentifier(const QString& identifier, const QVariantMap& options) const;
    QJsonObject exportConfigurationDictionaryForArticleCollectionWithBaseUrlString(const QString& baseURL,
                                                                                 const QVariantMap& options) const;
    // Pretty-printed; null for no configuration.
    QByteArray exportConfigurationJSONDataForArticleWithIdentifier(const QString& identifier, const QVariantMap& options) const;
    QByteArray exportConfigurationJSONDataForArticleCollectionWithBaseUrlString(const QString& baseURL,
                                                                              const QVariantMap& options) const;

    bool usesBoxRelativeImageSizes() const { return m_usesBoxRelativeImageSizes; }

private:
    explicit VTLHTMLBundleExporterIssueDescription(QJsonObject dictionary) : m_dictionary(std::move(dictionary)) {}
    QJsonObject articleObject(const QString& identifier) const;
    QJsonObject sharedAssetsForExport(const QVariantMap& options) const;

    mutable QMutex m_lock;
    QJsonObject m_dictionary;
    mutable QByteArray m_json;
    bool m_usesBoxRelativeImageSizes = false;
};
