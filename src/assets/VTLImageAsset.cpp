#include "assets/VTLImageAsset.h"

#include "assets/VTLAssetCollection.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageMemoryBudget.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageWriting.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLKeyValueFormats.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <mutex>

const QString kVTLImageAssetOriginalImageURLKey = QStringLiteral("originalImageURL");
const QString kVTLImageAssetWorkingImageURLKey = QStringLiteral("workingImageURL");
const QString kVTLImageAssetOriginalImageSizeKey = QStringLiteral("originalImageSize");
const QString kVTLImageAssetWorkingImageSizeKey = QStringLiteral("workingImageSize");
const QString kVTLImageAssetTransparencyTypeKey = QStringLiteral("transparencyType");
const QString kVTLPreferencesImportOriginalImageCompressionRatioKey = QStringLiteral("importOriginalImageCompressionRatio");
const QString kVTLPreferencesImportWorkingImageCompressionRatioKey = QStringLiteral("importWorkingImageCompressionRatio");

namespace {

VTLImageAsset& imageAssetOf(VTLKeyValueObject& o) { return static_cast<VTLImageAsset&>(o); }
const VTLImageAsset& imageAssetOf(const VTLKeyValueObject& o) { return static_cast<const VTLImageAsset&>(o); }

// The preference's quality, else the default the application ships with.
double imageAssetQuality(const QString& key, double fallback)
{
    const double value = VTLImageDefaultsNumberForKey(key);
    return value > 0 && value <= 1 ? value : fallback;
}

// A stored ".ext" names a file inside the package; the extension must stay a plain name.
bool imageAssetIsPlainExtension(const QString& extension)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    return plain.match(extension).hasMatch();
}

QJsonValue imageAssetEncodedURL(const QUrl& url, const QString& extension)
{
    if (url.isEmpty() && !extension.isEmpty())
        return QStringLiteral(".%1").arg(extension);
    if (!url.isEmpty())
        return url.toString(QUrl::FullyEncoded);
    return QJsonValue(QJsonValue::Undefined);
}

// Stored string -> (URL, extension): ".ext" is a package file, anything else a URL.
void imageAssetDecodeURL(const QVariant& value, QUrl* url, QString* extension)
{
    if (value.userType() == QMetaType::QUrl) {
        *url = value.toUrl();
        extension->clear();
        return;
    }
    if (value.userType() != QMetaType::QString)
        return;
    const QString string = value.toString();
    // Anything but ".<plain extension>" stays a location (written back as read, never used as a
    // file unless it lies in the working copy).
    if (string.startsWith(QLatin1Char('.')) && imageAssetIsPlainExtension(string.mid(1))) {
        *extension = string.mid(1);
        *url = QUrl();
        return;
    }
    if (!string.isEmpty()) {
        *url = QUrl(string);
        extension->clear();
    }
}

QSizeF imageAssetSizeFromVariant(const QVariant& value)
{
    if (value.userType() == QMetaType::QSizeF || value.userType() == QMetaType::QSize)
        return value.toSizeF();
    return VTLSizeFromString(value.toString()).value_or(QSizeF());
}

bool imageAssetFileWritten(const QUrl& url) { return url.isLocalFile() && QFileInfo(url.toLocalFile()).size() > 0; }

} // namespace

// One import: where the files go, the qualities, the shared decoded picture and each step's result.
struct VTLImageAsset::ImportJob
{
    QUrl source;  // what errors name
    // The source as it was checked, held open for the whole import: every step and decoder reads
    // `reading` (a path to that open file), never the source's path again.
    std::shared_ptr<VTLFileSysCheckedFile> checked;
    QUrl reading;
    QUrl originalTarget;
    QUrl workingTarget;
    double originalQuality = 0.9;
    double workingQuality = 0.8;
    bool copyOriginal = false;
    bool copyWorking = false;
    bool convertible = false;
    bool parallel = true;  // the two steps at once on the global queue (not in the synchronous form)
    QImage decoded;  // decoded once for both steps of a JPEG or opaque TIFF; only read by the steps
    StepResult original;
    StepResult working;
    std::atomic<int> pending{0};
    // The picture's share of the import memory, held until both steps have ended.
    std::unique_ptr<VTLImageImportMemoryReservation> memory;
    // What the file's first bytes make it (the name's own extension when it fits); the targets
    // above carry no extension, the steps complete them.
    QString extension;
};

namespace {

QUrl imageAssetTargetWithExtension(const QUrl& base, const QString& extension)
{
    return base.isEmpty() || extension.isEmpty() ? base : QUrl::fromLocalFile(base.toLocalFile() + QLatin1Char('.') + extension);
}

} // namespace

namespace {

void imageAssetRunOriginalStep(VTLImageAsset::ImportJob& job);
void imageAssetRunWorkingStep(VTLImageAsset::ImportJob& job);

} // namespace

const VTLKeyValueClass& VTLImageAsset::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLImageAsset"),
        &VTLAsset::staticClass(),
        [] { return std::make_shared<VTLImageAsset>(); },
        {
            VTLKey(kVTLImageAssetOriginalImageURLKey)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return imageAssetOf(o).m_originalURL; },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               auto& asset = imageAssetOf(o);
                               imageAssetDecodeURL(v, &asset.m_originalURL, &asset.m_originalExtension);
                           })
                .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                    return imageAssetEncodedURL(imageAssetOf(o).m_originalURL, imageAssetOf(o).m_originalExtension);
                })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                    return stored.isString() ? QVariant(stored.toString()) : QVariant();
                }),
            VTLKey(kVTLImageAssetWorkingImageURLKey)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return imageAssetOf(o).m_workingURL; },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               auto& asset = imageAssetOf(o);
                               imageAssetDecodeURL(v, &asset.m_workingURL, &asset.m_workingExtension);
                           })
                .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                    return imageAssetEncodedURL(imageAssetOf(o).m_workingURL, imageAssetOf(o).m_workingExtension);
                })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                    return stored.isString() ? QVariant(stored.toString()) : QVariant();
                }),
            VTLKey(kVTLImageAssetOriginalImageSizeKey)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return imageAssetOf(o).m_originalSize; },
                           [](VTLKeyValueObject& o, const QVariant& v) { imageAssetOf(o).m_originalSize = imageAssetSizeFromVariant(v); })
                .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                    return VTLStringFromSize(imageAssetOf(o).m_originalSize);
                }),
            VTLKey(kVTLImageAssetWorkingImageSizeKey)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return imageAssetOf(o).m_workingSize; },
                           [](VTLKeyValueObject& o, const QVariant& v) { imageAssetOf(o).m_workingSize = imageAssetSizeFromVariant(v); })
                .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                    return VTLStringFromSize(imageAssetOf(o).m_workingSize);
                }),
            VTLKey(kVTLImageAssetTransparencyTypeKey, VTLValueType::UInt).stored().accessors(
                [](const VTLKeyValueObject& o) -> QVariant { return imageAssetOf(o).m_transparencyType; },
                [](VTLKeyValueObject& o, const QVariant& v) {
                    const quint64 type = v.toULongLong();
                    imageAssetOf(o).m_transparencyType = type <= 2 ? type : 0;
                }),
        },
        {},
    });
    return cls;
}

VTLImageAsset::VTLImageAsset(const VTLKeyValueClass& cls) : VTLAsset(cls) {}

QList<VTLAssetPtr> VTLImageAsset::defaultAssets()
{
    auto asset = VTLModelObject::create<VTLImageAsset>();
    asset->setValueWithoutReports(kVTLAssetCopyOnWriteKey, true);
    asset->setValueWithoutReports(kVTLAssetInternalOnlyKey, true);
    return {asset};
}

// ---------------------------------------------------------------------------------------------
// Files and sizes

QUrl VTLImageAsset::originalImageURL() const
{
    if (!m_originalURL.isEmpty() || m_originalExtension.isEmpty())
        return m_originalURL;
    return importedURLForDirectoryType(2, assetCollection(), m_originalExtension);
}

QUrl VTLImageAsset::workingImageURL() const
{
    if (!m_workingURL.isEmpty() || m_workingExtension.isEmpty())
        return m_workingURL;
    return importedURLForDirectoryType(1, assetCollection(), m_workingExtension);
}

void VTLImageAsset::setOriginalImageURL(const QUrl& url) { setValue(kVTLImageAssetOriginalImageURLKey, url); }
void VTLImageAsset::setWorkingImageURL(const QUrl& url) { setValue(kVTLImageAssetWorkingImageURLKey, url); }
void VTLImageAsset::setOriginalImageSize(const QSizeF& size) { setValue(kVTLImageAssetOriginalImageSizeKey, size); }
void VTLImageAsset::setWorkingImageSize(const QSizeF& size) { setValue(kVTLImageAssetWorkingImageSizeKey, size); }
void VTLImageAsset::setTransparencyType(quint64 type) { setValue(kVTLImageAssetTransparencyTypeKey, type); }

QSizeF VTLImageAsset::originalImageSize() const
{
    if (!m_originalSize.isEmpty())
        return m_originalSize;
    // Only a file of the working copy is read (a stored URL may point anywhere).
    const QUrl url = originalImageURL();
    VTLDocument* document = owningDocument();
    if (url.isEmpty() || !document || !VTLAssetURLIsInsideBase(url, document->activeDocumentURL()))
        return m_originalSize;
    const QSizeF size = VTLImageSizeOfImageAtURL(url);
    if (!size.isEmpty())
        const_cast<VTLImageAsset*>(this)->m_originalSize = size;
    return size;
}

bool VTLImageAsset::areResourcesAvailable() const
{
    return (!m_originalURL.isEmpty() || !m_originalExtension.isEmpty()) && (!m_workingURL.isEmpty() || !m_workingExtension.isEmpty());
}

QHash<QString, QUrl> VTLImageAsset::associatedFileURLsForKeys() const
{
    QHash<QString, QUrl> urls;
    if (const QUrl original = originalImageURL(); !original.isEmpty())
        urls.insert(kVTLImageAssetOriginalImageURLKey, original);
    if (const QUrl working = workingImageURL(); !working.isEmpty())
        urls.insert(kVTLImageAssetWorkingImageURLKey, working);
    return urls;
}

QString VTLImageAsset::displayTitle()
{
    const QString current = title();
    if (!current.isEmpty() && current != className())
        return current;
    const QString name = QFileInfo(originalImageURL().path()).fileName();
    if (!name.isEmpty())
        setTitle(name);
    return name.isEmpty() ? current : name;
}

void VTLImageAsset::recordInternalFile(const QString& key, const QString& extension)
{
    if (key == kVTLImageAssetOriginalImageURLKey) {
        m_originalURL = QUrl();
        m_originalExtension = extension;
    } else {
        m_workingURL = QUrl();
        m_workingExtension = extension;
    }
    assetWasModifiedForKey(key);
}

// ---------------------------------------------------------------------------------------------
// Import

namespace {

void imageAssetRunOriginalStep(VTLImageAsset::ImportJob& job)
{
    VTLImageAsset::StepResult& result = job.original;
    result.done = true;
    if (job.convertible) {
        QUrl target = imageAssetTargetWithExtension(job.originalTarget, job.extension);
        VTLError error;
        const QSizeF size = VTLImageImportCopyAndConvertSourceImageFromURL(job.reading, job.decoded, &target, nullptr,
                                                                           job.originalQuality, &error);
        result.success = !size.isEmpty() && imageAssetFileWritten(target);
        result.size = size;
        result.extension = QFileInfo(target.path()).suffix();
        if (!result.success)
            result.error = VTLAsset::importErrorForFile(job.source, error ? error.localizedDescription()
                                                                          : VTLLocalizedString(QStringLiteral("ErrorAssetImportingWriteFailedReason"),
                                                                                               QStringLiteral("ErrorsLocalizable")));
        return;
    }
    // Any other kind is kept as it came, named by what its bytes are: a file without a usable
    // extension or with a lying one still gets a name the asset can find again.
    // Bytes of no known type keep the name's extension: the working image's decoding then fails
    // with the error, and this copy goes again.
    const QString extension = job.extension.isEmpty() ? VTLAsset::importedExtensionForURL(job.source) : job.extension;
    const QUrl target = imageAssetTargetWithExtension(job.originalTarget, extension);
    if (extension.isEmpty()) {
        result.error = VTLAsset::importErrorForFile(
            job.source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingNotAnImageReason"), QStringLiteral("ErrorsLocalizable")));
        return;
    }
    result.success = VTLAsset::copyImportedFile(job.reading, target, &result.error);
    if (result.success) {
        result.extension = extension;
        result.size = VTLImageSizeOfImageAtURL(target);
    }
}

void imageAssetRunWorkingStep(VTLImageAsset::ImportJob& job)
{
    VTLImageAsset::StepResult& result = job.working;
    result.done = true;
    QUrl target = imageAssetTargetWithExtension(job.workingTarget, job.extension);
    QVariantMap properties;
    VTLError error;
    const QSizeF size = VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(
        job.reading, job.decoded, &target, &properties, job.workingQuality,
        QSizeF(kVTLImageAssetWorkingImageMaxWidth, kVTLImageAssetWorkingImageMaxHeight), &error);
    result.success = !size.isEmpty() && imageAssetFileWritten(target);
    if (!result.success) {
        result.error = VTLAsset::importErrorForFile(
            job.source, error ? error.localizedDescription()
                              : VTLLocalizedString(QStringLiteral("ErrorAssetImportingNotAnImageReason"), QStringLiteral("ErrorsLocalizable")));
        return;
    }
    result.size = size;
    result.extension = QFileInfo(target.path()).suffix();
    if (properties.contains(kVTLImageImportingPropertyImageHasTransparencyKey))
        result.transparencyType = properties.value(kVTLImageImportingPropertyImageHasTransparencyKey).toBool() ? 2 : 1;
}

// Decodes once for both steps when the source becomes a JPEG anyway; a failed decode fails both.
void imageAssetDecodeShared(VTLImageAsset::ImportJob& job)
{
    VTLError error;
    job.decoded = VTLImageLoadCGImageFromExternalURL(job.reading, &error);
    if (!job.decoded.isNull())
        return;
    const VTLError failure = VTLAsset::importErrorForFile(
        job.source, error ? error.localizedDescription()
                          : VTLLocalizedString(QStringLiteral("ErrorAssetImportingNotAnImageReason"), QStringLiteral("ErrorsLocalizable")));
    job.original = {true, false, {}, {}, 0, failure};
    job.working = {true, false, {}, {}, 0, VTLError()};
}

// Runs the requested steps and calls `done` once they have ended: the original on this thread and
// the working image at the same time on the global queue, or (synchronous form) one after the other
// on this thread.
// Whether a JPEG or TIFF holds all the image data it declares. Their decoders draw what is missing
// grey and call the picture read, so a cut-off download would come in as a partly grey picture.
// Other kinds, and files too short to tell, count as whole (their decoding decides).
bool imageAssetJPEGIsWhole(QFile& file)
{
    // Segments up to each scan; a scan's data runs to the next marker other than a restart or a
    // stuffed 0xFF; the picture ends with its end-of-image marker.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk;
    qint64 chunkStart = 0;
    const auto byteAt = [&](qint64 at) -> int {
        if (at < chunkStart || at >= chunkStart + chunk.size()) {
            if (!file.seek(at))
                return -1;
            chunkStart = at;
            chunk = file.read(kChunk);
            if (chunk.isEmpty())
                return -1;
        }
        return uchar(chunk.at(int(at - chunkStart)));
    };
    qint64 at = 2;
    for (;;) {
        if (byteAt(at) != 0xFF)
            return false;
        int marker = byteAt(at + 1);
        while (marker == 0xFF)  // fill bytes
            marker = byteAt(++at + 1);
        if (marker < 0)
            return false;
        if (marker == 0xD9)
            return true;
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // no length
        const int high = byteAt(at), low = byteAt(at + 1);
        if (high < 0 || low < 0)
            return false;
        at += (high << 8) | low;
        if (marker != 0xDA)
            continue;
        // The scan's entropy-coded data.
        for (;;) {
            const int byte = byteAt(at);
            if (byte < 0)
                return false;
            if (byte != 0xFF) {
                ++at;
                continue;
            }
            const int next = byteAt(at + 1);
            if (next < 0)
                return false;
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            break;  // a marker: the next segment
        }
    }
}

bool imageAssetTIFFIsWhole(QFile& file, bool bigEndian)
{
    const qint64 size = file.size();
    const auto number = [&](qint64 at, int bytes, quint64* value) {
        if (!file.seek(at))
            return false;
        const QByteArray raw = file.read(bytes);
        if (raw.size() != bytes)
            return false;
        *value = 0;
        for (int i = 0; i < bytes; ++i)
            *value |= quint64(uchar(raw.at(bigEndian ? bytes - 1 - i : i))) << (8 * i);
        return true;
    };
    quint64 ifd = 0, entries = 0;
    if (!number(4, 4, &ifd) || !number(qint64(ifd), 2, &entries))
        return false;
    // The first picture's strips or tiles: offsets and byte counts, each a list of SHORT or LONG.
    struct List
    {
        quint64 type = 0, count = 0, at = 0;
    } offsets, counts;
    for (quint64 i = 0; i < entries; ++i) {
        const qint64 entry = qint64(ifd) + 2 + qint64(i) * 12;
        quint64 tag = 0, type = 0, count = 0;
        if (!number(entry, 2, &tag) || !number(entry + 2, 2, &type) || !number(entry + 4, 4, &count))
            return false;
        List* list = tag == 273 || tag == 324 ? &offsets : tag == 279 || tag == 325 ? &counts : nullptr;
        if (!list)
            continue;
        const quint64 width = type == 3 ? 2 : 4;
        quint64 inlineOrAt = 0;
        if (!number(entry + 8, 4, &inlineOrAt))
            return false;
        *list = {type, count, width * count <= 4 ? quint64(entry + 8) : inlineOrAt};
    }
    constexpr quint64 kMostStrips = 1 << 20;
    if (!offsets.count || offsets.count != counts.count || offsets.count > kMostStrips || (offsets.type != 3 && offsets.type != 4)
        || (counts.type != 3 && counts.type != 4))
        return true;  // nothing (or too much) to check: the decoder decides
    for (quint64 i = 0; i < offsets.count; ++i) {
        quint64 offset = 0, count = 0;
        if (!number(qint64(offsets.at + i * (offsets.type == 3 ? 2 : 4)), offsets.type == 3 ? 2 : 4, &offset)
            || !number(qint64(counts.at + i * (counts.type == 3 ? 2 : 4)), counts.type == 3 ? 2 : 4, &count)
            || offset + count > quint64(size))
            return false;
    }
    return true;
}

bool imageAssetPictureIsWhole(const QUrl& source)
{
    QFile file;
    if (!VTLFileSysOpenRegularFileForReading(source.toLocalFile(), file))
        return true;  // refused for that elsewhere
    const QByteArray head = file.read(4);
    if (head.startsWith("\xFF\xD8\xFF"))
        return imageAssetJPEGIsWhole(file);
    if (head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4))
        return imageAssetTIFFIsWhole(file, head.at(0) == 'M');
    return true;
}

void imageAssetRunSteps(const std::shared_ptr<VTLImageAsset::ImportJob>& job, std::function<void()> done)
{
    // Nothing is read of a file that is no readable regular file (a pipe would block the reading),
    // and the file read is the one checked, even when its path is swapped for a pipe meanwhile.
    VTLError refused;
    job->checked = VTLAsset::openCheckedFileForImport(job->source, &refused);
    if (!job->checked) {
        job->original = {true, false, {}, {}, 0, refused};
        job->working = {true, false, {}, {}, 0, VTLError()};
        done();
        return;
    }
    job->reading = QUrl::fromLocalFile(job->checked->path());
    if (!imageAssetPictureIsWhole(job->reading)) {
        job->original = {true, false, {}, {}, 0,
                         VTLAsset::importErrorForFile(job->source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingIncompleteImageReason"),
                                                                                      QStringLiteral("ErrorsLocalizable")))};
        job->working = {true, false, {}, {}, 0, VTLError()};
        job->checked.reset();
        done();
        return;
    }
    job->extension = VTLAsset::importedExtensionForContentOfURL(job->reading);
    job->convertible = VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(job->reading);
    // Waits while the running imports hold the memory this picture will need: its full size, unless
    // the original is copied as it is and the working image is decoded reduced (a huge PNG).
    const QSizeF workingMaxSize(kVTLImageAssetWorkingImageMaxWidth, kVTLImageAssetWorkingImageMaxHeight);
    const QSize declared = VTLImageDeclaredPixelSizeAtURL(job->reading);
    uint64_t reducedPeak = 0;
    const bool decodesFullPicture = (job->copyOriginal && job->convertible)
                                    || (job->copyWorking && !VTLImageImportCopyDecodesWithinSize(job->reading, workingMaxSize, &reducedPeak));
    job->memory = decodesFullPicture
                      ? std::make_unique<VTLImageImportMemoryReservation>(
                            VTLImageImportMemoryNeededToDecodeFileAtURL(job->reading, declared), declared, job->source)
                      : std::make_unique<VTLImageImportMemoryReservation>(
                            std::max(reducedPeak, VTLImageImportMemoryNeededForPixelSize(QSize())), declared, job->source);
    if (!job->memory->isGranted()) {
        job->original = {true, false, {}, {}, 0, VTLAsset::importErrorForFile(job->source, job->memory->error().localizedDescription())};
        job->working = {true, false, {}, {}, 0, VTLError()};
        job->memory.reset();
        done();
        return;
    }
    // A JPEG's working image is decoded at a fraction of its size by the codec itself, which costs
    // less than scaling the full picture down: only other sources share one decoded picture.
    const bool shareDecoding = job->copyOriginal && job->copyWorking && job->convertible
                               && VTLImageGetImageUTIForURL(job->reading) != kVTLImageTypeJPEG;
    if (shareDecoding)
        imageAssetDecodeShared(*job);
    const bool original = job->copyOriginal && !job->original.done;
    const bool working = job->copyWorking && !job->working.done;
    if (!original || !working || !job->parallel) {
        if (original)
            imageAssetRunOriginalStep(*job);
        if (working)
            imageAssetRunWorkingStep(*job);
        job->decoded = QImage();
        job->memory.reset();
        job->checked.reset();
        done();
        return;
    }
    job->pending = 2;
    const auto stepEnded = [job, done] {
        if (job->pending.fetch_sub(1) != 1)
            return;
        job->decoded = QImage();
        job->memory.reset();
        job->checked.reset();
        done();
    };
    // A queue of its own: imports waiting for import memory may fill the global queue, and this
    // step is what lets the job holding the memory end.
    static std::shared_ptr<VTLManagedDispatchQueue>* workingSteps = new std::shared_ptr<VTLManagedDispatchQueue>(
        VTLManagedDispatchQueue::create(QStringLiteral("ImageImportWorkingSteps"), kVTLDispatchQueuePriorityDefault, true));
    (*workingSteps)->enqueueBlock([job, stepEnded](VTLManagedDispatchQueue&) {
        imageAssetRunWorkingStep(*job);
        stepEnded();
    });
    imageAssetRunOriginalStep(*job);
    stepEnded();
}

} // namespace

bool VTLImageAsset::importImageFromExternalURLAsync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection,
                                                    bool copyOriginalImage, bool copyWorkingImage, FinishBlock finished)
{
    return startImport(source, collection, copyOriginalImage, copyWorkingImage, std::move(finished), nullptr);
}

bool VTLImageAsset::importImageFromExternalURLSync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection,
                                                   bool copyOriginalImage, bool copyWorkingImage, QList<VTLError>* errors)
{
    QList<VTLError> collected;
    const bool success = startImport(source, collection, copyOriginalImage, copyWorkingImage, {}, &collected);
    if (errors)
        *errors = collected;
    return success;
}

bool VTLImageAsset::startImport(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection, bool copyOriginal,
                                bool copyWorking, FinishBlock finished, QList<VTLError>* syncErrors)
{
    if (!assetCollection())
        setAssetCollection(collection);
    if (m_importing) {
        const QString format = VTLLocalizedString(QStringLiteral("Already importing \"%@\"."), QStringLiteral("ErrorsLocalizable"));
        const VTLError busy = VTLError::errorWithDescription(VTLApplicationErrorDomain, kVTLApplicationErrorAssetImportBusyCode,
                                                             QString(format).replace(QLatin1String("%@"), title()));
        if (syncErrors)
            syncErrors->append(busy);
        if (finished)
            finished(false, {busy});
        return false;
    }
    m_importing = true;
    auto job = std::make_shared<ImportJob>();
    job->source = source;
    job->copyOriginal = copyOriginal;
    job->copyWorking = copyWorking;
    // Named without an extension here: the steps name the files by what they write.
    const auto target = assetCollection();
    job->originalTarget = importedURLForDirectoryType(2, target, QString());
    job->workingTarget = importedURLForDirectoryType(1, target, QString());
    job->originalQuality = imageAssetQuality(kVTLPreferencesImportOriginalImageCompressionRatioKey, 0.9);
    job->workingQuality = imageAssetQuality(kVTLPreferencesImportWorkingImageCompressionRatioKey, 0.8);

    job->parallel = !syncErrors;
    if (syncErrors) {
        // The steps on this thread, the results on the main thread.
        imageAssetRunSteps(job, [] {});
        bool success = true;
        const auto self = std::static_pointer_cast<VTLImageAsset>(shared_from_this());
        VTLThreadingDispatchBlockOnMainThread([&] { self->applyImportResults(*job, &success, syncErrors); }, true);
        return success;
    }
    const auto self = std::static_pointer_cast<VTLImageAsset>(shared_from_this());
    // Even the file's type is read off the main thread.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, job, finished](VTLManagedDispatchQueue&) {
        imageAssetRunSteps(job, [self, job, finished] {
            VTLDispatchQueue::main().async([self, job, finished] {
                bool success = true;
                QList<VTLError> errors;
                self->applyImportResults(*job, &success, &errors);
                if (finished)
                    finished(success, errors);
            });
        });
    });
    return true;
}

void VTLImageAsset::applyImportResults(const ImportJob& job, bool* success, QList<VTLError>* errors)
{
    *success = true;
    const auto apply = [&](bool requested, const StepResult& result, const QString& key) {
        if (!requested)
            return;
        if (result.error && errors)
            errors->append(result.error);
        *success = *success && result.success;
        if (!result.success)
            return;
        recordInternalFile(key, result.extension);
        if (key == kVTLImageAssetOriginalImageURLKey) {
            setOriginalImageSize(result.size);
        } else {
            setWorkingImageSize(result.size);
            if (result.transparencyType)
                setTransparencyType(result.transparencyType);
        }
    };
    for (const bool pass : {false, true}) {
        // A failed import leaves nothing behind: the file a successful step wrote goes too.
        if (pass) {
            apply(job.copyOriginal, job.original, kVTLImageAssetOriginalImageURLKey);
            apply(job.copyWorking, job.working, kVTLImageAssetWorkingImageURLKey);
            break;
        }
        const bool failed = (job.copyOriginal && !job.original.success) || (job.copyWorking && !job.working.success);
        if (!failed)
            continue;
        for (const auto* result : {&job.original, &job.working}) {
            if (result->error && errors)
                errors->append(result->error);
            if (result->success) {
                const QUrl& target = result == &job.original ? job.originalTarget : job.workingTarget;
                // The targets carry no extension: the step's own completes the name.
                QFile::remove(target.toLocalFile() + QLatin1Char('.') + result->extension);
            }
        }
        *success = false;
        m_importing = false;
        return;
    }
    if (*success)
        setTitle(QFileInfo(job.source.path()).completeBaseName());
    m_importing = false;
}

// ---------------------------------------------------------------------------------------------
// Paste

void VTLImageAsset::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                   const VTLModelDocumentContextPtr& targetDocument)
{
    // Looked up before the new identifier: the pasted asset still names its source.
    const VTLModelDocumentContextPtr sourceDocument = document();
    const auto sourceCollection = VTLAssetCollectionOfDocument(sourceDocument);
    const auto source = sourceCollection ? std::dynamic_pointer_cast<VTLImageAsset>(sourceCollection->assetForIdentifier(identifier()))
                                         : nullptr;
    VTLAsset::prepareForPastingIntoContainer(container, topLevel, targetDocument);
    if (!source)
        return;
    m_originalURL = source->originalImageURL();
    m_workingURL = source->workingImageURL();
    m_originalExtension.clear();
    m_workingExtension.clear();
    const auto* sourceProject = dynamic_cast<VTLDocument*>(sourceDocument.get());
    const QUrl sourceRoot = sourceProject ? sourceProject->activeDocumentURL() : QUrl();
    const auto targetCollection = VTLAssetCollectionOfDocument(targetDocument);
    const auto context = VTLModelObjectsPBoardContext::currentContextForDocument(targetDocument.get());
    const auto self = std::static_pointer_cast<VTLImageAsset>(shared_from_this());
    const struct
    {
        QUrl from;
        quint64 type;
        QString key;
    } copies[] = {{m_originalURL, 2, kVTLImageAssetOriginalImageURLKey}, {m_workingURL, 1, kVTLImageAssetWorkingImageURLKey}};
    for (const auto& copy : copies) {
        // Only files of the source's working copy are read.
        if (copy.from.isEmpty() || !targetCollection || !VTLAssetURLIsInsideBase(copy.from, sourceRoot))
            continue;
        const QString extension = importedExtensionForURL(copy.from);
        const QUrl to = importedURLForDirectoryType(copy.type, targetCollection, extension);
        if (to.isEmpty())
            continue;
        if (context)
            context->incrementTaskCounter();
        const QUrl from = copy.from;
        const QString key = copy.key;
        const std::weak_ptr<VTLAssetCollection> weakTarget = targetCollection;
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, context, from, to, key, extension, weakTarget](VTLManagedDispatchQueue&) {
            const bool copied = VTLAsset::copyImportedFile(from, to, nullptr);
            VTLDispatchQueue::main().async([self, context, copied, to, key, extension, weakTarget] {
                // A pasted asset the target did not take (it had the same one already) leaves no file.
                if (copied && !self->isChildOfCollection(weakTarget.lock()))
                    QFile::remove(to.toLocalFile());
                else if (copied)
                    self->recordInternalFile(key, extension);
                if (context)
                    context->decrementTaskCounter();
            });
        });
    }
}
