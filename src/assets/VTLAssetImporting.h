// Files become assets through importers, one importer class per kind of asset, chosen by the file's
// MIME type (Qt's MIME database stands for the type identifiers: a registered type matches itself,
// its aliases and the types that inherit it; "image/*" matches every image type).
//
// VTLAssetImportingManager: the importer registry of one asset collection. It also reads what a
// paste or a drop offers (a QMimeData: file URLs, which include promised files, and image data) and
// turns it into file URLs it can import; image data is written unchanged into the manager's own
// temporary "promises" folder (decoding happens later, in the import, off the main thread).
//
// VTLAssetImporter: the base of the importers. An import announces itself with the importer
// notifications (the asset collection counts them, VTLAssetCollection.h), decodes and copies on
// the global managed queue, and reports on the main thread, with an error naming the file for every
// failure. Registered: VTLImageAssetImporter (images, PDF, PostScript), VTLFontAssetImporter
// (TrueType and OpenType fonts).
//
// Main thread, like all model mutation.
#pragma once

#include "assets/VTLAsset.h"

#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QMimeData;
class VTLAssetImporter;

class VTLAssetImporter : public std::enable_shared_from_this<VTLAssetImporter>
{
public:
    // The new asset (nullptr on failure) and the errors (empty on success).
    using Completion = std::function<void(const VTLAssetPtr& asset, const QList<VTLError>& errors)>;
    using Factory = std::function<std::shared_ptr<VTLAssetImporter>(const QUrl& source)>;

    struct ClassInfo
    {
        QString name;
        QStringList mimeTypes;        // the types it imports ("image/*" for all images)
        QStringList assetClassNames;  // the asset classes it makes
        Factory make;
    };
    // Registers an importer class; a type already registered keeps its first class. Any thread.
    static void registerImporterClass(const ClassInfo& info);
    static QList<ClassInfo> registeredImporterClasses();

    explicit VTLAssetImporter(const QUrl& source) : m_sourceURL(source) {}
    virtual ~VTLAssetImporter() = default;

    QUrl sourceURL() const { return m_sourceURL; }
    // Announces the import, runs it and reports once through `finished` (main thread); with `add`
    // the new asset is added to the collection before the report. Answers what the start answered.
    bool importAssetIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, bool add, Completion finished);

protected:
    // The kind's import; calls `completion` exactly once, on the main thread.
    virtual bool importIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, Completion completion) = 0;

private:
    QUrl m_sourceURL;
};

class VTLImageAssetImporter : public VTLAssetImporter
{
public:
    using VTLAssetImporter::VTLAssetImporter;
    static ClassInfo classInfo();

protected:
    bool importIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, Completion completion) override;
};

class VTLFontAssetImporter : public VTLAssetImporter
{
public:
    using VTLAssetImporter::VTLAssetImporter;
    static ClassInfo classInfo();

protected:
    // Reads the face off the main thread; a font already in the collection (same PostScript name)
    // is reported instead of a second copy.
    bool importIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, Completion completion) override;
};

extern const QString VTLFontAssetDidFinishImportingNotification;  // "VTLFontAssetDidFinishImportingNotification"

// Promised files: a drag source of another program may offer files it writes only when the drop
// asks for them. It offers their MIME types, one a line (UTF-8), under the first format; asked for
// the second, it writes the files and answers their file URLs (a URI list). Checking a drag reads
// the types only. What the source wrote is taken into the promises folder (regular files only,
// never through a link, bounded in count and size) and imported from there.
extern const QString kVTLPromisedFileContentTypesMimeType;  // "application/x-vantolo-promised-file-types"
extern const QString kVTLPromisedFileURLsMimeType;          // "application/x-vantolo-promised-file-urls"

class VTLAssetImportingManager
{
public:
    explicit VTLAssetImportingManager(const std::shared_ptr<VTLAssetCollection>& collection);
    ~VTLAssetImportingManager();
    VTLAssetImportingManager(const VTLAssetImportingManager&) = delete;
    VTLAssetImportingManager& operator=(const VTLAssetImportingManager&) = delete;

    std::shared_ptr<VTLAssetCollection> assetCollection() const { return m_collection.lock(); }
    // The MIME type of a local file, by its name and its first bytes; empty otherwise.
    static QString mimeTypeForURL(const QUrl& url);

    bool canImportFromURL(const QUrl& url) const;
    // Why a local file of `selection` is not imported (no kind we import, empty, no regular
    // file); a null error for one that is, and for a font's metrics file beside its font.
    VTLError refusalForURL(const QUrl& url, const QList<QUrl>& selection) const;
    std::shared_ptr<VTLAssetImporter> assetImporterForURL(const QUrl& url) const;
    QStringList availableAssetClassesForMimeType(const QString& mimeType) const;
    QStringList availableAssetClassesForURL(const QUrl& url) const;
    bool canProvideAssetFromAssetClasses(const QStringList& classNames, const QUrl& url) const;
    bool canProvideAssetFromAssetClassesForMimeType(const QStringList& classNames, const QString& mimeType) const;
    // File URLs only; image data is not considered.
    bool canProvideAssetFromAssetClassesFromPasteboard(const QStringList& classNames, const QMimeData* data) const;

    // Any importable file URL or promised file, else image data.
    bool canImportFromPasteboard(const QMimeData* data) const;
    // The importable file URLs and promised files, plus one for image data when neither is offered.
    int numImportableItemsOnPasteboard(const QMimeData* data) const;
    // Every local file URL offered (unfiltered: callers filter) and the promised files received
    // into the promises folder (importable ones); without either, the image data written there
    // (when importable). Receiving promised files waits for the source to write them.
    QList<QUrl> importableFileURLsFromPasteboard(const QMimeData* data);
    // The folder that receives pasted image data; made when first needed.
    QUrl promisesBaseURL() const { return m_promisesBaseURL; }
    // Deletes what the promises folder holds.
    void cleanUpPromisedURLs();

private:
    QList<QUrl> receivePromisedFiles(const QMimeData* data);
    const VTLAssetImporter::ClassInfo* importerClassForMimeType(const QString& mimeType,
                                                                const QList<VTLAssetImporter::ClassInfo>& classes) const;

    std::weak_ptr<VTLAssetCollection> m_collection;
    QUrl m_promisesBaseURL;
};
