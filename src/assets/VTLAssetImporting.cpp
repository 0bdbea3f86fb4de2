/*
 * Turns files, dragged promises and pasted pictures into assets of a collection. The manager finds
 * a file's MIME type by name, then by content, and matches it against a lock-guarded registry of
 * importer classes; the matching class makes an importer for that file. An importer announces the
 * start, lets its subclass do the asynchronous work, and ends in one completion that may add the
 * asset to the collection and then announces the end. Pasteboard data without files of its own is
 * first written into a temporary folder belonging to the manager, so that it takes the same path
 * as a file; cleanUpPromisedURLs empties that folder and must wait until the imports have read
 * from it.
 */
#include "assets/VTLAssetImporting.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLIDMLImportManager.h"
#include "assets/VTLImageAsset.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontFiles.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUuid>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// One MIME type per line. Reading this format tells what is promised without asking for the files,
// so counting items can use it freely.
const QString kVTLPromisedFileContentTypesMimeType = QStringLiteral("application/x-vantolo-promised-file-types");
// One encoded file URL per line, with lines starting with '#' skipped. Requesting this format has
// a side effect at the source, so it is read in receivePromisedFiles and not while counting.
const QString kVTLPromisedFileURLsMimeType = QStringLiteral("application/x-vantolo-promised-file-urls");
// Posted for a newly copied font, with the asset as sender. A font the collection already holds is
// handed back without it.
const QString VTLFontAssetDidFinishImportingNotification = QStringLiteral("VTLFontAssetDidFinishImportingNotification");

namespace {

// A static inside a function exists from its first use, so registration does not depend on the
// order in which source files initialise their globals.
std::mutex& importerRegistryLock()
{
    static std::mutex lock;
    return lock;
}

// The caller must hold importerRegistryLock() for as long as it uses the returned reference.
QList<VTLAssetImporter::ClassInfo>& importerRegistry()
{
    static QList<VTLAssetImporter::ClassInfo> classes;
    return classes;
}

// Pasted image data kept as it came, by the first of these formats the data offers.
const struct
{
    // The order of the table is the order of preference: data offering both PNG and JPEG is kept
    // as PNG. The extension matters too, since the written file is recognised by its name first.
    const char* mimeType;
    const char* extension;
} kImportPastedImageFormats[] = {
    {"image/png", "png"}, {"image/tiff", "tiff"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}, {"image/webp", "webp"}, {"image/bmp", "bmp"},
};

bool importMimeTypeMatches(const QMimeType& type, const QString& registered)
{
    if (registered.endsWith(QLatin1String("/*")))
        return type.name().startsWith(registered.chopped(1));
    static const QMimeDatabase database;
    // Resolves an alias to the database's main name before the comparison; a name the database
    // does not know is compared as it was registered.
    const QMimeType wanted = database.mimeTypeForName(registered);
    return type.inherits(wanted.isValid() ? wanted.name() : registered);
}

// Without a collection the notification carries an invalid QVariant instead of a wrapped null
// pointer.
QVariant importVariantOf(const std::shared_ptr<VTLAssetCollection>& collection)
{
    return collection ? VTLVariantFromObject(collection) : QVariant();
}

QVariant importDocumentVariantOf(const std::shared_ptr<VTLAssetCollection>& collection)
{
    return collection && collection->document() ? VTLVariantFromObject(collection->document()) : QVariant();
}

// True for data in one of the table's formats, or for an image that the pasteboard can hand over
// only as a decoded one.
bool importHasPastedImageData(const QMimeData* data)
{
    if (!data)
        return false;
    for (const auto& format : kImportPastedImageFormats)
        if (data->hasFormat(QLatin1String(format.mimeType)))
            return true;
    return data->hasImage();
}

// What a drag may promise: a bounded list of types and of files.
constexpr int kImportMostPromisedFiles = 1000;
// 1,048,576 bytes. A longer list is dropped whole, not cut, since a cut could leave half an entry
// at its end.
constexpr qint64 kImportLargestPromisedList = 1024 * 1024;
// The cast comes first because 2 * 1024 * 1024 * 1024 is 2,147,483,648, one more than a 32-bit int
// can hold.
constexpr qint64 kImportLargestPromisedFile = qint64(2) * 1024 * 1024 * 1024;

// Empty lines and types longer than 255 characters are skipped, and entries after the first 1000
// accepted ones are ignored. An empty result means "nothing promised" to the callers.
QStringList importPromisedFileTypes(const QMimeData* data)
{
    QStringList types;
    if (!data || !data->hasFormat(kVTLPromisedFileContentTypesMimeType))
        return types;
    const QByteArray bytes = data->data(kVTLPromisedFileContentTypesMimeType);
    if (bytes.size() > kImportLargestPromisedList)
        return types;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString type = line.trimmed();
        if (!type.isEmpty() && type.size() <= 255 && types.size() < kImportMostPromisedFiles)
            types.append(type);
    }
    return types;
}

// Web addresses are left out, so a picture dragged with only an http link counts as having no
// files and can still be taken from its image data.
QList<QUrl> importLocalFileURLs(const QMimeData* data)
{
    QList<QUrl> urls;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                urls.append(url);
    return urls;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Importers

void VTLAssetImporter::registerImporterClass(const ClassInfo& info)
{
    // Checking and appending happen under one lock, so two threads cannot both add the same name.
    // The first registration of a name wins; a later one is ignored.
    std::lock_guard guard(importerRegistryLock());
    for (const ClassInfo& known : importerRegistry())
        if (known.name == info.name)
            return;
    importerRegistry().append(info);
}

QList<VTLAssetImporter::ClassInfo> VTLAssetImporter::registeredImporterClasses()
{
    std::lock_guard guard(importerRegistryLock());
    // Returns a copy, so callers walk their own list without the lock while other threads may
    // register more classes.
    return importerRegistry();
}

// The end is reported in a fixed order: source URL set, asset added if asked, the caller's
// completion, then the did-finish notification. Failures pass through the same wrapper with a null
// asset, so each start notification is matched by an end once the subclass completes. A false
// result means that no import was started, yet the completion still comes.
bool VTLAssetImporter::importAssetIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, bool add,
                                                      Completion finished)
{
    VTLPostAssetImporterWillBeginImportingAssetNotification(&VTLNotificationCenter::defaultCenter(), this, importVariantOf(collection),
                                                            m_sourceURL, importDocumentVariantOf(collection));
    // Keeps the importer alive until the asynchronous work ends, as the completion reads its
    // source URL and posts it as sender. The importer must therefore be owned by a shared_ptr.
    const auto self = shared_from_this();
    return importIntoAssetCollection(collection, [self, collection, add, finished](const VTLAssetPtr& asset, const QList<VTLError>& errors) {
        VTLAssetPtr reported = asset;
        if (reported) {
            reported->setImportSourceURL(self->m_sourceURL);
            if (add && collection)
                collection->addAsset(reported);
        }
        if (finished)
            finished(reported, errors);
        VTLPostAssetImporterDidFinishImportingAssetNotification(&VTLNotificationCenter::defaultCenter(), self.get(),
                                                                importVariantOf(collection), self->m_sourceURL,
                                                                importDocumentVariantOf(collection));
    });
}

VTLAssetImporter::ClassInfo VTLImageAssetImporter::classInfo()
{
    return {QStringLiteral("VTLImageAssetImporter"),
            {QStringLiteral("image/*"), QStringLiteral("application/postscript"), QStringLiteral("application/pdf")},
            {QStringLiteral("VTLImageAsset")},
            [](const QUrl& source) { return std::make_shared<VTLImageAssetImporter>(source); }};
}

bool VTLImageAssetImporter::importIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, Completion completion)
{
    if (sourceURL().isEmpty()) {
        // Queued instead of called in place, so a caller on the main thread gets the return value
        // before its completion runs. Null with no errors means there was nothing to import.
        VTLDispatchQueue::main().async([completion] { completion(nullptr, {}); });
        return false;
    }
    auto asset = VTLModelObject::create<VTLImageAsset>();
    // The completion captures the asset, which holds it until the copy ends; on failure the caller
    // gets null and the errors, not a half-imported asset.
    asset->importImageFromExternalURLAsync(sourceURL(), collection, true, true,
                                           [asset, completion](bool success, const QList<VTLError>& errors) {
                                               completion(success ? asset : nullptr, errors);
                                           });
    return true;
}

VTLAssetImporter::ClassInfo VTLFontAssetImporter::classInfo()
{
    return {QStringLiteral("VTLFontAssetImporter"),
            {QStringLiteral("font/ttf"), QStringLiteral("font/otf"), QStringLiteral("application/x-font-type1")},
            {QStringLiteral("VTLFontAsset")},
            [](const QUrl& source) { return std::make_shared<VTLFontAssetImporter>(source); }};
}

// Works in two hops: a worker thread reads the font's face, then the main thread looks for the
// same font in the collection and creates the model object if there is none. Model objects and the
// collection's contents are used on the main thread only.
bool VTLFontAssetImporter::importIntoAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection, Completion completion)
{
    const QUrl source = sourceURL();
    if (source.isEmpty()) {
        VTLDispatchQueue::main().async([completion] { completion(nullptr, {}); });
        return false;
    }
    // The face is read off the main thread: the file comes from outside. FreeType reads the file
    // checked, never its path again (which may name a pipe by then).
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([collection, source, completion](VTLManagedDispatchQueue&) {
        // Both start empty and together tell the outcome: an error means the file could not be
        // opened, no face and no error means it opened but is not a readable font.
        std::optional<VTLFontFace> face;
        VTLError error;
        // The checked file stays in scope until the face has been read; its path must not be used
        // after that.
        if (const auto checked = VTLAsset::openCheckedFileForImport(source, &error))
            face = VTLFontCreateCGFontFromURL(QUrl::fromLocalFile(checked->path()));
        VTLDispatchQueue::main().async([collection, source, completion, face, error] {
            if (!face) {
                completion(nullptr, {error ? error
                                           : VTLAsset::importErrorForFile(source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingNotAFontReason"),
                                                                                                     QStringLiteral("ErrorsLocalizable")))});
                return;
            }
            // Fonts are identified by PostScript name. Importing a second file with the same name
            // ends here with the existing asset: no copy is made and the font notification is not
            // posted.
            if (const auto present = std::dynamic_pointer_cast<VTLFontAsset>(
                    collection ? collection->assetForGlobalIdentifier(face->postScriptName) : nullptr)) {
                completion(present, {});
                return;
            }
            auto asset = VTLModelObject::create<VTLFontAsset>();
            asset->setMetadataForFontFace(*face);
            // Told when the copy has ended well, on the main thread: listeners read the font's file.
            asset->importFontFromURLAsync(source, collection, [asset, completion](bool success, const QList<VTLError>& errors) {
                // The notification goes out before the completion, so before
                // importAssetIntoAssetCollection calls addAsset. Listeners should use the asset
                // they are given and not look it up in the collection.
                if (success)
                    VTLNotificationCenter::defaultCenter().post(VTLFontAssetDidFinishImportingNotification, asset.get());
                completion(success ? asset : nullptr, errors);
            });
        });
    });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Manager

VTLAssetImportingManager::VTLAssetImportingManager(const std::shared_ptr<VTLAssetCollection>& collection)
    : m_collection(collection),
      m_promisesBaseURL(QUrl::fromLocalFile(QDir(VTLTemporaryDirectory()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                            + QLatin1Char('/')))
{
}

// Deletes none of the received files; that is left to cleanUpPromisedURLs.
VTLAssetImportingManager::~VTLAssetImportingManager() = default;

// Returns an empty string for a URL that is not a local file, which importerClassForMimeType turns
// into "no importer". The result may also be a type that nobody imports.
QString VTLAssetImportingManager::mimeTypeForURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    static const QMimeDatabase database;
    const auto importable = [](const QMimeType& type) {
        for (const VTLAssetImporter::ClassInfo& info : VTLAssetImporter::registeredImporterClasses())
            for (const QString& registered : info.mimeTypes)
                if (importMimeTypeMatches(type, registered))
                    return true;
        return false;
    };
    // The name decides when it names a kind we import (no file read on the main thread); the
    // content only for the rest (".otf" also names office templates by name alone): a picture
    // named ".txt" or a font without extension is what its bytes are. Only a regular file is
    // read: a pipe would block.
    const QMimeType byName = database.mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
    if (importable(byName))
        return byName.name();
    QFile file;
    // A file that cannot be opened keeps the type its name suggests; why it could not be opened is
    // reported by refusalForURL.
    if (!VTLFileSysOpenRegularFileForReading(url.toLocalFile(), file))
        return byName.name();
    const QMimeType byContent = database.mimeTypeForData(&file);
    // The content wins if it can be imported or if the name says nothing. Otherwise the name's
    // type stays: a ".docx" is reported as a document, not as the zip archive its bytes may look
    // like.
    return importable(byContent) || byName.isDefault() ? byContent.name() : byName.name();
}

// An empty error means "no refusal", which covers importable files and also URLs that are not
// local.
VTLError VTLAssetImportingManager::refusalForURL(const QUrl& url, const QList<QUrl>& selection) const
{
    if (!url.isLocalFile() || canImportFromURL(url))
        return {};
    // The metrics of a Type 1 font travel with it: no refusal while the font is in the selection.
    const QFileInfo info(url.toLocalFile());
    // For example "Body.afm" is passed over without complaint when "Body.pfb" from the same folder
    // is selected too. Selected alone, it is refused like any unsupported file.
    if (info.suffix().compare(QLatin1String("afm"), Qt::CaseInsensitive) == 0
        || info.suffix().compare(QLatin1String("pfm"), Qt::CaseInsensitive) == 0)
        for (const QUrl& other : selection)
            if (other != url && other.isLocalFile() && QFileInfo(other.toLocalFile()).path() == info.path()
                && QFileInfo(other.toLocalFile()).completeBaseName() == info.completeBaseName() && canImportFromURL(other))
                return {};
    VTLError error;
    // Opening is tried first, so a missing file or a folder gets its own reason. Only a file that
    // opens is then called empty or unsupported.
    if (!VTLAsset::checkURLForImport(url, &error))
        return error;
    return VTLAsset::importErrorForFile(url, VTLLocalizedString(info.size() == 0 ? QStringLiteral("ErrorAssetImportingEmptyFileReason")
                                                                                 : QStringLiteral("ErrorAssetImportingUnsupportedReason"),
                                                                QStringLiteral("ErrorsLocalizable")));
}

// The result points into the list passed in, so the caller must keep that list in a variable for
// as long as it uses the pointer; a temporary would leave it dangling.
const VTLAssetImporter::ClassInfo* VTLAssetImportingManager::importerClassForMimeType(
    const QString& mimeType, const QList<VTLAssetImporter::ClassInfo>& classes) const
{
    if (mimeType.isEmpty())
        return nullptr;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid())
        return nullptr;
    // A type an importer names itself wins over one it takes as a kind of another: a Type 1 font is
    // also PostScript, which the image importer reads as a drawing.
    for (const VTLAssetImporter::ClassInfo& info : classes)
        for (const QString& registered : info.mimeTypes)
            if (!registered.endsWith(QLatin1String("/*")) && database.mimeTypeForName(registered) == type)
                return &info;
    for (const VTLAssetImporter::ClassInfo& info : classes)
        for (const QString& registered : info.mimeTypes)
            if (importMimeTypeMatches(type, registered))
                return &info;
    return nullptr;
}

bool VTLAssetImportingManager::canImportFromURL(const QUrl& url) const
{
    // May read the file's first bytes on the calling thread when its name does not settle the
    // type.
    if (!url.isLocalFile())
        return false;
    // An IDML document is read by the bulk import into a group of assets.
    if (VTLIDMLImportManager::isIDMLFileURL(url))
        return true;
    const auto classes = VTLAssetImporter::registeredImporterClasses();
    return importerClassForMimeType(mimeTypeForURL(url), classes) != nullptr;
}

// Makes a new importer on each call. It can return null where canImportFromURL says yes, because
// an IDML document is accepted there without any importer class.
std::shared_ptr<VTLAssetImporter> VTLAssetImportingManager::assetImporterForURL(const QUrl& url) const
{
    if (!url.isLocalFile())
        return nullptr;
    const auto classes = VTLAssetImporter::registeredImporterClasses();
    const VTLAssetImporter::ClassInfo* info = importerClassForMimeType(mimeTypeForURL(url), classes);
    return info && info->make ? info->make(url) : nullptr;
}

QStringList VTLAssetImportingManager::availableAssetClassesForMimeType(const QString& mimeType) const
{
    const auto classes = VTLAssetImporter::registeredImporterClasses();
    const VTLAssetImporter::ClassInfo* info = importerClassForMimeType(mimeType, classes);
    return info ? info->assetClassNames : QStringList();
}

QStringList VTLAssetImportingManager::availableAssetClassesForURL(const QUrl& url) const
{
    return availableAssetClassesForMimeType(mimeTypeForURL(url));
}

// One class name in common is enough.
bool VTLAssetImportingManager::canProvideAssetFromAssetClassesForMimeType(const QStringList& classNames, const QString& mimeType) const
{
    const QStringList available = availableAssetClassesForMimeType(mimeType);
    for (const QString& name : classNames)
        if (available.contains(name))
            return true;
    return false;
}

bool VTLAssetImportingManager::canProvideAssetFromAssetClasses(const QStringList& classNames, const QUrl& url) const
{
    return canProvideAssetFromAssetClassesForMimeType(classNames, mimeTypeForURL(url));
}

// Looks at local files only; promised files and pasted image data do not count here.
bool VTLAssetImportingManager::canProvideAssetFromAssetClassesFromPasteboard(const QStringList& classNames, const QMimeData* data) const
{
    for (const QUrl& url : importLocalFileURLs(data))
        if (canProvideAssetFromAssetClasses(classNames, url))
            return true;
    return false;
}

bool VTLAssetImportingManager::canImportFromPasteboard(const QMimeData* data) const
{
    return numImportableItemsOnPasteboard(data) > 0;
}

// With the image importer registered, two pictures, one unsupported file and a promised
// "image/tiff" give 2 + 1 = 3. Image data adds one only when there are neither local files nor
// promises, so the preview that comes with an unsupported file does not make it importable.
int VTLAssetImportingManager::numImportableItemsOnPasteboard(const QMimeData* data) const
{
    int count = 0;
    const QList<QUrl> urls = importLocalFileURLs(data);
    for (const QUrl& url : urls)
        count += canImportFromURL(url) ? 1 : 0;
    const QStringList promised = importPromisedFileTypes(data);
    const auto classes = VTLAssetImporter::registeredImporterClasses();
    for (const QString& type : promised)
        count += importerClassForMimeType(type, classes) ? 1 : 0;
    if (urls.isEmpty() && promised.isEmpty() && importHasPastedImageData(data))
        ++count;
    return count;
}

// Brings promised files into the manager's own folder and returns those that can be imported. A
// bad entry is skipped without stopping the rest. Null data ends at the first check, because it
// yields no promised types.
QList<QUrl> VTLAssetImportingManager::receivePromisedFiles(const QMimeData* data)
{
    QList<QUrl> received;
    if (importPromisedFileTypes(data).isEmpty() || !data->hasFormat(kVTLPromisedFileURLsMimeType))
        return received;
    // Asking for the list makes the source write its files.
    const QByteArray list = data->data(kVTLPromisedFileURLsMimeType);
    if (list.size() > kImportLargestPromisedList || !VTLFileSysDirectoryExistsAtPath(m_promisesBaseURL.toLocalFile(), true))
        return received;
    // Counts entries tried, not files received, so a long list of bad entries is bounded too: the
    // 1000th is still handled, the 1001st ends the loop.
    int taken = 0;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        if (++taken > kImportMostPromisedFiles)
            break;
        // Strict parsing turns a malformed line into an empty URL, which the next check drops
        // because it is not local.
        const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
        if (!url.isLocalFile())
            continue;
        const QString source = url.toLocalFile();
        const QString name = QFileInfo(source).fileName();
        // lstat describes a link itself and not its target, so a symbolic link fails the
        // regular-file test and is skipped, as are folders and pipes. A file of exactly 2 GiB
        // still passes.
        struct stat info;
        if (name.isEmpty() || name == QLatin1String("..") || ::lstat(QFile::encodeName(source).constData(), &info) != 0
            || !S_ISREG(info.st_mode) || info.st_size > kImportLargestPromisedFile)
            continue;
        // Each in a folder of its own, under the name the source gave it (the asset's title).
        const QString folder = QDir(m_promisesBaseURL.toLocalFile()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!QDir().mkpath(folder))
            continue;
        // The fresh folder lets two promised files both called "photo.png" keep that name without
        // one replacing the other.
        const QString target = QDir(folder).filePath(name);
        // A second link to the written file where the volume allows it (no copying), else a copy.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 && !QFile::copy(source, target))
            continue;
        const QUrl copy = QUrl::fromLocalFile(target);
        // The kind is judged on the received copy. One that cannot be imported is left out of the
        // result but stays on disk until cleanUpPromisedURLs.
        if (canImportFromURL(copy))
            received.append(copy);
    }
    return received;
}

QList<QUrl> VTLAssetImportingManager::importableFileURLsFromPasteboard(const QMimeData* data)
{
    QList<QUrl> urls = importLocalFileURLs(data);
    const QList<QUrl> promised = receivePromisedFiles(data);
    urls += promised;
    // Image data is a last resort: it is used only without files and without promises. A promise
    // that delivered nothing also stops here, with an empty list. Null data leaves here too, so
    // the code below can use the pointer.
    if (!urls.isEmpty() || !promised.isEmpty() || !importPromisedFileTypes(data).isEmpty() || !importHasPastedImageData(data))
        return urls;
    if (!VTLFileSysDirectoryExistsAtPath(m_promisesBaseURL.toLocalFile(), true))
        return urls;
    // A new name for each paste, still without extension, so a later paste does not overwrite a
    // picture whose import is pending.
    const QString base = QDir(m_promisesBaseURL.toLocalFile()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QString written;
    for (const auto& format : kImportPastedImageFormats) {
        // The first format with any bytes is the one used. If writing it fails the search still
        // ends, and the decoded image below gets its turn because "written" is empty.
        const QByteArray bytes = data->data(QLatin1String(format.mimeType));
        if (bytes.isEmpty())
            continue;
        // The bytes as offered: decoding waits for the import, off the main thread.
        const QString path = base + QLatin1Char('.') + QLatin1String(format.extension);
        if (VTLFileSysWriteFileAtomically(path, bytes, nullptr, false))
            written = path;
        break;
    }
    if (written.isEmpty()) {
        // An image of this process only (already decoded): kept as PNG, lossless and with alpha.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        const QString path = base + QStringLiteral(".png");
        if (!image.isNull() && image.save(path, "PNG"))
            written = path;
    }
    // The written picture must pass the same test as a file from disk; otherwise the list stays
    // empty.
    if (!written.isEmpty() && canImportFromURL(QUrl::fromLocalFile(written)))
        urls.append(QUrl::fromLocalFile(written));
    return urls;
}

// The URLs returned by receivePromisedFiles, and those of pasted pictures, point into this folder.
// Call this after their imports have completed, or the importers will find their sources gone.
void VTLAssetImportingManager::cleanUpPromisedURLs()
{
    VTLFileSysIterateOverDirectoryContentsWithBlock(m_promisesBaseURL, [](const QUrl& url, const QString&, bool) { VTLFileSysSafeDeleteFileAtPath(url.toLocalFile()); });
}
