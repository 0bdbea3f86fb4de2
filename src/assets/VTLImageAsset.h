// VTLImageAsset: one picture of the library, stored as two files in the package: the original
// ("assets/images/original/<identifier>.<ext>", the imported file itself or a re-encoded JPEG of a
// JPEG or opaque TIFF) and the working image ("assets/images/working/<identifier>.jpg|png", at most
// 1024 x 768 pixels, upright), which editors, thumbnails and the export use.
//
// Stored keys: "originalImageURL" and "workingImageURL" (".<ext>" for a file inside the package,
// else an absolute URL), "originalImageSize" and "workingImageSize" ("{w, h}"), "transparencyType"
// (0 unknown, 1 opaque, 2 transparent).
//
// Import and paste copies decode, scale, encode and copy on the global managed queue; the results
// reach the asset in one hop to the main thread, where the finish block runs. A step succeeds only
// when its file was written with a non-zero size; each failure carries an error naming the file.
#pragma once

#include "assets/VTLAsset.h"

#include <QSizeF>

class VTLImageAsset;
using VTLImageAssetPtr = std::shared_ptr<VTLImageAsset>;

extern const QString kVTLImageAssetOriginalImageURLKey;   // "originalImageURL"
extern const QString kVTLImageAssetWorkingImageURLKey;    // "workingImageURL"
extern const QString kVTLImageAssetOriginalImageSizeKey;  // "originalImageSize"
extern const QString kVTLImageAssetWorkingImageSizeKey;   // "workingImageSize"
extern const QString kVTLImageAssetTransparencyTypeKey;   // "transparencyType"
// Preferences of the import's JPEG qualities (0...1).
extern const QString kVTLPreferencesImportOriginalImageCompressionRatioKey;  // "importOriginalImageCompressionRatio"
extern const QString kVTLPreferencesImportWorkingImageCompressionRatioKey;   // "importWorkingImageCompressionRatio"

// The working image's size limit.
inline constexpr double kVTLImageAssetWorkingImageMaxWidth = 1024;
inline constexpr double kVTLImageAssetWorkingImageMaxHeight = 768;

class VTLImageAsset : public VTLAsset, public VTLContentAsset, public VTLContentImageAsset
{
public:
    using FinishBlock = std::function<void(bool success, const QList<VTLError>& errors)>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLImageAsset(const VTLKeyValueClass& cls = staticClass());

    // One image asset without files, copy-on-write and internal-only (the library's placeholder).
    static QList<VTLAssetPtr> defaultAssets();

    QString readableClassName() const override { return QStringLiteral("Image Asset"); }
    quint64 assetType() const override { return VTLAssetTypeImage; }

    // ---- Files and sizes ----
    // The explicit URL, else the package file derived from the identifier and the extension.
    QUrl originalImageURL() const override;
    QUrl workingImageURL() const override;
    void setOriginalImageURL(const QUrl& url);
    void setWorkingImageURL(const QUrl& url);
    QString originalImagePathExtension() const { return m_originalExtension; }
    QString workingImagePathExtension() const { return m_workingExtension; }
    // Read from the original file when the stored size is zero (then stored).
    QSizeF originalImageSize() const override;
    QSizeF workingImageSize() const override { return m_workingSize; }
    void setOriginalImageSize(const QSizeF& size);
    void setWorkingImageSize(const QSizeF& size);
    int transparencyType() const override { return int(m_transparencyType); }
    void setTransparencyType(quint64 type);
    bool hasTransparency() const override { return m_transparencyType == 2; }
    bool areResourcesAvailable() const override;
    QHash<QString, QUrl> associatedFileURLsForKeys() const override;
    // The title, else the original file's name (which then becomes the title).
    QString displayTitle();

    // ---- Import ----
    // Main thread. NO at once (error 1034) while an import of this asset runs.
    bool importImageFromExternalURLAsync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection,
                                         bool copyOriginalImage, bool copyWorkingImage, FinishBlock finished);
    // Runs the steps on the calling thread and applies them on the main thread.
    bool importImageFromExternalURLSync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection,
                                        bool copyOriginalImage, bool copyWorkingImage, QList<VTLError>* errors);
    bool isImporting() const { return m_importing; }

    // ---- VTLContentAsset ----
    bool isDefaultAsset() const override { return VTLAsset::isDefaultAsset(); }
    void addAssignedIdentifierPath(const VTLModelObjectPath& path) override { VTLAsset::addAssignedIdentifierPath(path); }
    void removeAssignedIdentifierPath(const VTLModelObjectPath& path) override { VTLAsset::removeAssignedIdentifierPath(path); }
    void setCopyOnWrite(bool copyOnWrite) override { VTLAsset::setCopyOnWrite(copyOnWrite); }
    void setDeleteWhenUnreferenced(bool flag) override { VTLAsset::setDeleteWhenUnreferenced(flag); }

    // Copies both files into the target document's folders, counted on its paste context so the
    // paste completes only after both copies.
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;

    // What one import step made (worker threads fill it in; the main thread applies it).
    struct StepResult
    {
        bool done = false;
        bool success = false;
        QString extension;
        QSizeF size;
        quint64 transparencyType = 0;
        VTLError error;
    };
    struct ImportJob;

private:
    bool startImport(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection, bool copyOriginal,
                     bool copyWorking, FinishBlock finished, QList<VTLError>* syncErrors);
    void applyImportResults(const ImportJob& job, bool* success, QList<VTLError>* errors);
    // Records a file now in the package under the key's folder.
    void recordInternalFile(const QString& key, const QString& extension);

    QUrl m_originalURL;
    QUrl m_workingURL;
    QString m_originalExtension;
    QString m_workingExtension;
    QSizeF m_originalSize;
    QSizeF m_workingSize;
    quint64 m_transparencyType = 0;
    bool m_importing = false;
};
