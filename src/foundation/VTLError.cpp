/*
 * Implements a nullable error value whose copies share one reference-counted record. The main
 * constructor stores domain, code and user info first, then derives the captured description,
 * reason and icon from them; a non-null error from either factory is built by that constructor.
 * Getters on a null error answer empty or zero values and setters do nothing, so callers need no
 * null check before using them. The captured texts and image are reached under the record's mutex,
 * while composited icons sit in a process-wide cache with a mutex of its own.
 */
#include "foundation/VTLError.h"
#include "foundation/VTLErrorImages.h"
#include "foundation/VTLHash.h"
#include "foundation/VTLLocked.h"
#include "foundation/VTLResources.h"

#include <QCryptographicHash>
#include <QHash>
#include <QDateTime>
#include <QMutex>

#include <chrono>

const QString kVTLErrorDomain = QStringLiteral("VTLErrorDomain");
const QString VTLApplicationErrorDomain = QStringLiteral("org.vantolo.editor.ErrorDomain");
const QString kVTLPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString kVTLLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString kVTLLocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString kVTLUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString kVTLFilePathErrorKey = QStringLiteral("NSFilePath");
const QString kVTLErrorLocalizedDescriptionKey = QStringLiteral("vtlLocalizedDescription");
const QString kVTLErrorLocalizedReasonKey = QStringLiteral("vtlLocalizedReason");
const QString kVTLErrorImageKey = QStringLiteral("vtlErrorImage");
const QString kVTLErrorInternalErrorPrefix = QStringLiteral("[INTERNAL] ");

// Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC).
static constexpr double kVTLReferenceDateOffset = 978307200.0;

// Handles share this record and never detach, so a setter called through one copy is seen through
// all of them. The mutex makes the record non-copyable.
struct VTLError::Data : QSharedData
{
    QString domain;
    int64_t code = 0;
    QVariantMap userInfo;
    double timestamp = 0;
    uint64_t severity = 2;
    // The three object properties are read and written from any thread.
    mutable QMutex mutex;
    QString description;
    QString reason;
    QImage image;
};

VTLError::VTLError() = default;
VTLError::~VTLError() = default;
VTLError::VTLError(const VTLError& other) = default;
VTLError& VTLError::operator=(const VTLError& other) = default;
VTLError::VTLError(VTLError&& other) noexcept = default;
VTLError& VTLError::operator=(VTLError&& other) noexcept = default;

VTLError::VTLError(const QString& domain, int64_t code, const QVariantMap& userInfo)
    : d(new Data)
{
    d->domain = domain;
    d->code = code;
    d->userInfo = userInfo;
    // Microseconds, so that errors made in quick succession still sort by creation.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Dividing as a double keeps the fraction: a Unix time of 978307201.5 s is stored as 1.5.
    d->timestamp = std::chrono::duration_cast<std::chrono::microseconds>(now).count() / 1e6 - kVTLReferenceDateOffset;
    d->severity = 2;
    // Reads back the fields set above, so domain, code and user info must already be in place.
    d->description = localizedDescription();
    d->reason = localizedFailureReason();
    setCautionImageWithSubImage(QImage());
}

VTLError VTLError::errorWithDescription(const QString& domain, int64_t code, const QString& description,
                                        const QString& reason)
{
    // An empty description is stored as well, but localizedDescription() treats it as missing and
    // answers the generic text.
    QVariantMap info{{kVTLLocalizedDescriptionKey, description}};
    if (!reason.isEmpty())
        info.insert(kVTLLocalizedFailureReasonKey, reason);
    return VTLError(domain, code, info);
}

VTLError VTLError::errorWithError(const VTLError& error)
{
    if (error.isNull())
        return VTLError();
    // Builds a new record instead of sharing the old one, so later setters on the result leave the
    // source alone. Severity returns to 2, and replaced texts or a badge on the source are not
    // carried over.
    return VTLError(error.domain(), error.code(), error.userInfo());
}

QString VTLError::domain() const { return d ? d->domain : QString(); }
int64_t VTLError::code() const { return d ? d->code : 0; }
QVariantMap VTLError::userInfo() const { return d ? d->userInfo : QVariantMap(); }

QString VTLError::localizedDescription() const
{
    if (!d)
        return QString();
    const QString text = d->userInfo.value(kVTLLocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    // The platform's generic description names the domain and the code.
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(d->domain).arg(d->code);
}

QString VTLError::localizedFailureReason() const
{
    return d ? d->userInfo.value(kVTLLocalizedFailureReasonKey).toString() : QString();
}

double VTLError::timestamp() const { return d ? d->timestamp : 0; }
void VTLError::setTimestamp(double t) { if (d) d->timestamp = t; }
uint64_t VTLError::severity() const { return d ? d->severity : 0; }
void VTLError::setSeverity(uint64_t s) { if (d) d->severity = s; }

QString VTLError::vtlLocalizedDescription() const { return d ? VTLLockedRead(d->mutex, d->description) : QString(); }
// Replaces only the captured copy; the user info, localizedDescription() and errorHash() stay as
// they were.
void VTLError::setVtlLocalizedDescription(const QString& s) { if (d) VTLLockedWrite(d->mutex, d->description, s); }
QString VTLError::vtlLocalizedReason() const { return d ? VTLLockedRead(d->mutex, d->reason) : QString(); }
void VTLError::setVtlLocalizedReason(const QString& s) { if (d) VTLLockedWrite(d->mutex, d->reason, s); }
QImage VTLError::vtlErrorImage() const { return d ? VTLLockedRead(d->mutex, d->image) : QImage(); }
void VTLError::setVtlErrorImage(const QImage& image) { if (d) VTLLockedWrite(d->mutex, d->image, image); }

QString VTLError::errorHash() const
{
    // The platform's description (derived from the user info), not the captured copy.
    const QString text = VTLStringWithFormat(QStringLiteral("%@-%ld-%@-%lu"),
                                             {domain(), qint64(code()), localizedDescription(), quint64(severity())});
    // Time, reason and image are left out, so the same failure at two moments hashes alike, while
    // a changed severity gives another hash. Code 31339 with description "Failed" and severity 2
    // hashes "VTLErrorDomain-31339-Failed-2".
    return VTLHashForString(text);
}

void VTLError::setCautionImageWithSubImage(const QImage& badge)
{
    if (!d)
        return;
    if (badge.isNull()) {
        setVtlErrorImage(VTLErrorCautionImage());
        return;
    }
    // Factories pass the same shared badge images again and again: composite each badge once.
    static QMutex mutex;
    // Keyed by QImage::cacheKey(), which copies of one image share; an equal image built
    // separately gets its own entry.
    static QHash<qint64, QImage> composites;
    QImage image;
    {
        QMutexLocker lock(&mutex);
        image = composites.value(badge.cacheKey());
    }
    // Compositing runs outside the lock, so two threads may both build the same badge; the later
    // insert then replaces the earlier one.
    if (image.isNull()) {
        image = VTLErrorImageByCompositingBadge(VTLErrorCautionImage(), badge, 0.6, QSizeF(0, 0), 1.0, 0.9);
        QMutexLocker lock(&mutex);
        // Bounds the cache: the 257th entry still goes in, and the next new badge empties it
        // first. Errors already holding a composite keep it, as QImage data is reference-counted.
        if (composites.size() > 256)
            composites.clear();
        composites.insert(badge.cacheKey(), image);
    }
    setVtlErrorImage(image);
}
