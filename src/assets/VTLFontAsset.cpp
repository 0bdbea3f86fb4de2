/*
 * Manages one font file of a project, from import or paste through lookup to registration with the
 * font collection. The location is held in two members, a URL and a bare extension; code that
 * fills one empties the other, and readers go through fontFileURL() to get a usable file. Import
 * and paste share a pattern: a file copy that touches no members, then a step on the main thread
 * that updates the location, reports the change and registers the copy. The paste step also drops
 * copies that the target did not take.
 */
#include "assets/VTLFontAsset.h"

#include "assets/VTLAssetCollection.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"
#include "foundation/VTLURLAdditions.h"
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontFiles.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLDispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

const QString kVTLFontAssetFontURLKey = QStringLiteral("fontURL");
const QString kVTLFontAssetFontFamilyNameKey = QStringLiteral("fontFamilyName");
const QString kVTLFontAssetSystemFontKey = QStringLiteral("systemFont");

namespace {

// The casts are unchecked. They hold because only the key callbacks declared for this class use
// them, so the object is always a VTLFontAsset.
VTLFontAsset& fontAssetOf(VTLKeyValueObject& o) { return static_cast<VTLFontAsset&>(o); }
const VTLFontAsset& fontAssetOf(const VTLKeyValueObject& o) { return static_cast<const VTLFontAsset&>(o); }

// The extension is appended to a file name, so separators, dots and long strings are refused:
// "otf" passes, "a/b" and "tar.gz" do not.
bool fontAssetIsPlainExtension(const QString& extension)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    return plain.match(extension).hasMatch();
}

// A stored URL without a scheme is the path relative to the package.
bool fontAssetIsRelative(const QUrl& url) { return url.scheme().isEmpty() && !QDir::isAbsolutePath(url.path()); }

} // namespace

int VTLFontAssetStyleForFace(const VTLFontFace& face) { return face.slant > 0 ? 1 : 0; }

// Width is measured against 100 as normal: 75 gives 1, 100 gives 0 and 125 gives 2.
int VTLFontAssetStretchForFace(const VTLFontFace& face)
{
    if (face.width > 100)
        return 2;
    return face.width < 100 ? 1 : 0;
}

const VTLKeyValueClass& VTLFontAsset::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLFontAsset"),
        &VTLAsset::staticClass(),
        [] { return std::make_shared<VTLFontAsset>(); },
        {
            VTLKey(kVTLFontAssetFontFamilyNameKey, VTLValueType::String).stored(),
            VTLKey(kVTLFontAssetSystemFontKey, VTLValueType::Bool).stored(),
            VTLKey(kVTLFontAssetFontURLKey)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return fontAssetOf(o).m_fontURL; },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               auto& asset = fontAssetOf(o);
                               // A QUrl, which is what setFontURL() passes, is taken as it stands;
                               // the form check below is for text, as decoded from storage.
                               if (v.userType() == QMetaType::QUrl) {
                                   asset.m_fontURL = v.toUrl();
                                   asset.m_fontExtension.clear();
                                   return;
                               }
                               // Other types and empty text leave both members unchanged, so a bad
                               // stored value cannot wipe a known location.
                               const QString string = v.toString();
                               if (v.userType() != QMetaType::QString || string.isEmpty())
                                   return;
                               // Anything but ".<plain extension>" stays a location (written back as read).
                               if (string.startsWith(QLatin1Char('.')) && fontAssetIsPlainExtension(string.mid(1))) {
                                   // ".otf" ends here with the extension "otf" and no URL.
                                   // "./x.otf" also starts with a dot, but "/x.otf" is no plain
                                   // extension, so it becomes a URL below.
                                   asset.m_fontExtension = string.mid(1);
                                   asset.m_fontURL = QUrl();
                                   return;
                               }
                               asset.m_fontURL = QUrl(string);
                               asset.m_fontExtension.clear();
                           })
                .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                    // Mirrors the setter: the dot is put back so that the extension form is
                    // recognised on the next read. With neither member set the result is
                    // Undefined, which a QJsonObject does not store.
                    const auto& asset = fontAssetOf(o);
                    if (asset.m_fontURL.isEmpty() && !asset.m_fontExtension.isEmpty())
                        return QStringLiteral(".%1").arg(asset.m_fontExtension);
                    if (!asset.m_fontURL.isEmpty())
                        return asset.m_fontURL.toString(QUrl::FullyEncoded);
                    return QJsonValue(QJsonValue::Undefined);
                })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                    // A stored value that is not a string becomes an invalid variant, which the
                    // setter ignores.
                    return stored.isString() ? QVariant(stored.toString()) : QVariant();
                }),
        },
        {},
    });
    return cls;
}

VTLFontAsset::VTLFontAsset(const VTLKeyValueClass& cls) : VTLAsset(cls) {}

VTLFontAssetPtr VTLFontAsset::assetFromSystemFontNamed(const QString& name)
{
    // The size 10 serves only the lookup; the asset keeps names, not a size.
    const VTLFont font = VTLFont::fontWithName(name, 10);
    if (font.isNull())
        return nullptr;
    // No location is set, so fontFileURL() is empty for such an asset and areResourcesAvailable()
    // is false. That keeps the consistency check below from adding its own damage error for a font
    // that has no file in the project.
    auto asset = VTLModelObject::create<VTLFontAsset>();
    asset->setIdentifier(name);
    asset->setValueWithoutReports(kVTLFontAssetSystemFontKey, true);
    asset->setValueWithoutReports(kVTLFontAssetFontFamilyNameKey, font.familyName());
    asset->m_postScriptName = font.fontName();
    return asset;
}

// ---------------------------------------------------------------------------------------------
// Description

bool VTLFontAsset::setMetadataForFontAtURL(const QUrl& fontFileURL)
{
    // The face is read before anything is set, so a file without a font leaves the earlier
    // description intact.
    const std::optional<VTLFontFace> face = VTLFontCreateCGFontFromURL(fontFileURL);
    if (!face)
        return false;
    setMetadataForFontFace(*face);
    return true;
}

void VTLFontAsset::setMetadataForFontFace(const VTLFontFace& face)
{
    // Only the family goes through one of the three keys declared above. The PostScript member,
    // style and stretch have no key there, so a newly created object has an empty name and zeros
    // until this method or a paste fills them.
    setGlobalIdentifier(face.postScriptName);
    setTitle(face.fullName.isEmpty() ? face.postScriptName : face.fullName);
    setValue(kVTLFontAssetFontFamilyNameKey, face.family());
    m_postScriptName = face.postScriptName;
    m_fontStyle = VTLFontAssetStyleForFace(face);
    m_fontStretch = VTLFontAssetStretchForFace(face);
}

// ---------------------------------------------------------------------------------------------
// File

void VTLFontAsset::setFontURL(const QUrl& url)
{
    // An invalid URL, the default QUrl() included, is ignored, so this method cannot be used to
    // clear the location.
    if (url.isValid())
        setValue(kVTLFontAssetFontURLKey, url);
}

void VTLFontAsset::setupWithRelativeInternalURL(const QUrl& url)
{
    // A file in the package's "assets/fonts" folder is kept as "assets/fonts/<name>", which stays
    // valid when the package moves. An empty result from the helper means there is no relative
    // form, and the URL is kept whole.
    const QUrl relative = VTLURLByRemovingBaseDirectoryWithPathExtension(url, kVTLAppConstantsMagazineDocumentFileExtensionName);
    setFontURL(relative.isEmpty() ? url : relative);
}

QUrl VTLFontAsset::fontFileURL() const
{
    // The extension form holds no path: the file URL is built anew on each call from the
    // collection and the extension. An asset that has no collection yet falls back to the one of
    // its document.
    if (m_fontURL.isEmpty()) {
        if (m_fontExtension.isEmpty())
            return {};
        auto collection = assetCollection();
        if (!collection)
            collection = VTLAssetCollectionOfDocument(document());
        return importedURLForDirectoryType(4, collection, m_fontExtension);
    }
    if (fontAssetIsRelative(m_fontURL))
        return workingCopyURLForRelativePath(m_fontURL.path());
    // An absolute location is used only when it lies in the working copy.
    VTLDocument* document = owningDocument();
    // Without an owning document there is no base to compare with, so an absolute location
    // resolves to nothing.
    return document && VTLAssetURLIsInsideBase(m_fontURL, document->activeDocumentURL()) ? m_fontURL : QUrl();
}

VTLFont VTLFontAsset::fontAtPointSize(double pointSize) const
{
    const QUrl file = fontFileURL();
    if (file.isEmpty())
        return {};
    // The face comes from the file itself, not from a lookup by name, so an installed font of the
    // same name cannot take its place. Only the first face of a file with several is used.
    const QList<VTLFontFace> faces = VTLFontFacesOfFile(file.toLocalFile());
    return faces.isEmpty() ? VTLFont() : VTLFont(faces.first(), pointSize);
}

QHash<QString, QUrl> VTLFontAsset::associatedFileURLsForKeys() const
{
    // A relative location that does not resolve yields an empty map here;
    // checkConsistencyWithErrorCollection() catches that case itself.
    const QUrl file = fontFileURL();
    if (!file.isEmpty())
        return {{kVTLFontAssetFontURLKey, file}};
    // An absolute location elsewhere is reported (the check calls the asset damaged), never used.
    if (!m_fontURL.isEmpty() && !fontAssetIsRelative(m_fontURL))
        return {{kVTLFontAssetFontURLKey, m_fontURL}};
    return {};
}

void VTLFontAsset::checkConsistencyWithErrorCollection(VTLErrorCollection& errors, VTLAssetCollectionConsistencyCheckContext& context)
{
    // The count taken before the base check shows whether it has already reported something, so
    // one asset does not get a second damage error for the same cause. An asset with no location
    // at all is not called damaged here.
    const int before = errors.errorCount();
    VTLAsset::checkConsistencyWithErrorCollection(errors, context);
    const QUrl file = fontFileURL();
    if (file.isEmpty() && areResourcesAvailable() && errors.errorCount() == before)
        errors.addError(errorForDamagedAsset());  // a relative form that leaves the working copy
    if (!file.isEmpty())
        VTLFontAddFontFileToCollection(file, true);
}

// ---------------------------------------------------------------------------------------------
// Import

bool VTLFontAsset::importFontFromURLAsync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection,
                                          FinishBlock finished)
{
    return startImport(source, collection, std::move(finished), false);
}

bool VTLFontAsset::importFontFromURLSync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection,
                                         FinishBlock finished)
{
    return startImport(source, collection, std::move(finished), true);
}

bool VTLFontAsset::startImport(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection, FinishBlock finished,
                               bool wait)
{
    // One import at a time per asset. The refused call still runs its callback, before returning,
    // and leaves the running import alone.
    if (m_importing) {
        const QString format = VTLLocalizedString(QStringLiteral("Already importing \"%@\"."), QStringLiteral("ErrorsLocalizable"));
        const VTLError busy = VTLError::errorWithDescription(VTLApplicationErrorDomain, kVTLApplicationErrorAssetImportBusyCode,
                                                             QString(format).replace(QLatin1String("%@"), title()));
        if (finished)
            finished(false, {busy});
        return false;
    }
    // Stays set until finishImport(), which both branches reach whether the copy worked or not.
    m_importing = true;
    // Named without an extension here: the copy takes the one its bytes call for.
    const QUrl base = importedURLForDirectoryType(4, collection, QString());
    // The strong reference keeps the asset alive until the queued work is done; it requires that
    // the asset is already owned by a shared_ptr.
    const auto self = std::static_pointer_cast<VTLFontAsset>(shared_from_this());
    if (wait) {
        VTLError error;
        QUrl destination;
        const bool copied = copyImportedFontFile(source, base, &destination, &error);
        bool success = false;
        // The block uses this function's locals by reference, so it has to finish before the
        // function goes on.
        VTLThreadingDispatchBlockOnMainThread(
            [&] {
                self->finishImport(copied, destination, error, finished);
                success = copied;
            },
            true);
        return success;
    }
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, source, base, finished](VTLManagedDispatchQueue&) {
        VTLError error;
        QUrl destination;
        const bool copied = copyImportedFontFile(source, base, &destination, &error);
        VTLDispatchQueue::main().async([self, copied, destination, error, finished] { self->finishImport(copied, destination, error, finished); });
    });
    // True means only that the copy was queued; a copy that fails later is reported through
    // `finished` alone.
    return true;
}

bool VTLFontAsset::copyImportedFontFile(const QUrl& source, const QUrl& base, QUrl* destination, VTLError* error)
{
    if (!checkURLForImport(source, error))
        return false;
    // The name of the source does not decide the extension, its content does; an empty result
    // means the content is not accepted as a font. With a base ending in "fonts/ID" and the result
    // "otf", the copy becomes "fonts/ID.otf".
    const QString extension = importedExtensionForContentOfURL(source);
    if (extension.isEmpty() || base.isEmpty()) {
        VTLError::set(error, importErrorForFile(source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingNotAFontReason"),
                                                                          QStringLiteral("ErrorsLocalizable"))));
        return false;
    }
    *destination = QUrl::fromLocalFile(base.toLocalFile() + QLatin1Char('.') + extension);
    return copyImportedFile(source, *destination, error);
}

void VTLFontAsset::finishImport(bool copied, const QUrl& copy, const VTLError& error, const FinishBlock& finished)
{
    // Cleared before the callback runs, so `finished` may start another import of this asset.
    // After a failed copy the earlier location stays as it was.
    m_importing = false;
    if (copied) {
        setupWithRelativeInternalURL(copy);
        assetWasModifiedForKey(kVTLFontAssetFontURLKey);
        // The copy, which lives as long as the project; the source may go away.
        VTLFontAddFontFileToCollection(copy, false);
    }
    if (finished)
        finished(copied, error ? QList<VTLError>{error} : QList<VTLError>());
}

// ---------------------------------------------------------------------------------------------
// Paste

void VTLFontAsset::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                  const VTLModelDocumentContextPtr& targetDocument)
{
    // The source asset, found under the same identifier in this object's document, and its file
    // are resolved before the base class call, because the lookup depends on document() and
    // identifier(), which that call may change.
    const auto sourceCollection = VTLAssetCollectionOfDocument(document());
    const auto source = sourceCollection ? std::dynamic_pointer_cast<VTLFontAsset>(sourceCollection->assetForIdentifier(identifier()))
                                         : nullptr;
    const QUrl from = source ? source->fontFileURL() : QUrl();
    VTLAsset::prepareForPastingIntoContainer(container, topLevel, targetDocument);
    if (!source)
        return;
    // These three have no stored key in this class, so they are carried over by hand.
    m_postScriptName = source->m_postScriptName;
    m_fontStyle = source->m_fontStyle;
    m_fontStretch = source->m_fontStretch;
    // Until the copy lands the asset names the source's file (absolute, so it resolves nowhere else).
    m_fontURL = from;
    m_fontExtension.clear();
    const auto targetCollection = VTLAssetCollectionOfDocument(targetDocument);
    const QString extension = importedExtensionForURL(from);
    const QUrl to = importedURLForDirectoryType(4, targetCollection, extension);
    // Leaves before the task counter is raised, so no matching decrement is owed.
    if (from.isEmpty() || to.isEmpty())
        return;
    // Counted like the images' copies: a save right after the paste keeps the font file.
    const auto context = VTLModelObjectsPBoardContext::currentContextForDocument(targetDocument.get());
    if (context)
        context->incrementTaskCounter();
    const auto self = std::static_pointer_cast<VTLFontAsset>(shared_from_this());
    // Held weakly so that a pending copy does not keep the target collection alive.
    const std::weak_ptr<VTLAssetCollection> weakTarget = targetCollection;
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, context, from, to, extension, weakTarget](VTLManagedDispatchQueue&) {
        // The copy error is dropped. After a failure the asset keeps the source's absolute
        // location, which fontFileURL() resolves to nothing unless it lies in the asset's own
        // working copy.
        const bool copied = copyImportedFile(from, to, nullptr);
        VTLDispatchQueue::main().async([self, context, copied, to, extension, weakTarget] {
            // A pasted asset the target did not take (it had the same font already) leaves no file.
            if (copied && !self->isChildOfCollection(weakTarget.lock())) {
                QFile::remove(to.toLocalFile());
            } else if (copied) {
                // Switches to the extension form. `to` was built from the same directory type and
                // extension that fontFileURL() uses, so the asset now resolves to the copy. The
                // members are written directly, hence the explicit change report.
                self->m_fontURL = QUrl();
                self->m_fontExtension = extension;
                self->assetWasModifiedForKey(kVTLFontAssetFontURLKey);
                VTLFontAddFontFileToCollection(to, false);
            }
            // Runs for every outcome, and only after the location is settled or the unused file
            // removed; otherwise the context would count a task that never ends or ends too early.
            if (context)
                context->decrementTaskCounter();
        });
    });
}
