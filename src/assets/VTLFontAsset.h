// VTLFontAsset: one font file of the project ("assets/fonts/<identifier>.<ext>"), described by its
// family, PostScript name (also its global identifier), full name (its title), style and stretch,
// and registered with the application's font collection so that text can use its face by name.
//
// Stored keys: "fontFamilyName", "systemFont" and "fontURL", which takes two forms: the path
// relative to the package after an import ("assets/fonts/<identifier>.otf"), or ".<ext>" after a
// paste (the file named after the identifier in the font folder). Every use goes through one
// resolver, `fontFileURL`, which turns either form into a file of the working copy and never into
// anything outside it.
//
// Copies run on the global managed queue; the asset changes, and fonts are registered, on the main
// thread. The font registered is always the copy in the working copy, never the imported source.
#pragma once

#include "assets/VTLAsset.h"
#include "graphics/VTLFont.h"
#include "text/VTLTextFontAsset.h"

class VTLFontAsset;
using VTLFontAssetPtr = std::shared_ptr<VTLFontAsset>;

extern const QString kVTLFontAssetFontURLKey;         // "fontURL"
extern const QString kVTLFontAssetFontFamilyNameKey;  // "fontFamilyName"
extern const QString kVTLFontAssetSystemFontKey;      // "systemFont"

// 1 for an italic or oblique face, else 0.
int VTLFontAssetStyleForFace(const VTLFontFace& face);
// 2 for an expanded face, 1 for a condensed one, else 0.
int VTLFontAssetStretchForFace(const VTLFontFace& face);

class VTLFontAsset : public VTLAsset, public VTLTextFontAsset
{
public:
    using FinishBlock = std::function<void(bool success, const QList<VTLError>& errors)>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLFontAsset(const VTLKeyValueClass& cls = staticClass());

    // An asset standing for an installed font: identifier the name, `systemFont` YES; null when
    // no installed face has that name.
    static VTLFontAssetPtr assetFromSystemFontNamed(const QString& name);

    QString readableClassName() const override { return QStringLiteral("Font Asset"); }
    quint64 assetType() const override { return VTLAssetTypeFont; }

    // ---- Description ----
    // From the file's first face (read with FreeType through fontconfig). NO when it holds no font.
    bool setMetadataForFontAtURL(const QUrl& fontFileURL);
    void setMetadataForFontFace(const VTLFontFace& face);
    QString fontFamilyName() const { return value(kVTLFontAssetFontFamilyNameKey).toString(); }
    QString postScriptName() const { return m_postScriptName; }
    int fontStyle() const { return m_fontStyle; }
    int fontStretch() const { return m_fontStretch; }
    bool isSystemFont() const { return value(kVTLFontAssetSystemFontKey).toBool(); }
    QString fullFontName() const override { return title(); }
    QString globalIdentifier() const override { return VTLAsset::globalIdentifier(); }

    // ---- File ----
    // The stored location as it is (relative, absolute or none).
    QUrl fontURL() const { return m_fontURL; }
    QString fontPathExtension() const { return m_fontExtension; }
    // Ignores values that are not URLs.
    void setFontURL(const QUrl& url);
    // The package-relative form of a file inside the package (the URL itself otherwise).
    void setupWithRelativeInternalURL(const QUrl& url);
    // The font file in the working copy for every stored form; empty when there is none or the
    // stored form points outside the working copy.
    QUrl fontFileURL() const;
    // A face of the file at that size; null without a file.
    VTLFont fontAtPointSize(double pointSize) const;
    bool areResourcesAvailable() const override { return !m_fontURL.isEmpty() || !m_fontExtension.isEmpty(); }
    QHash<QString, QUrl> associatedFileURLsForKeys() const override;
    // Damaged when the file is missing or outside; the file is registered again (immediately).
    void checkConsistencyWithErrorCollection(VTLErrorCollection& errors, VTLAssetCollectionConsistencyCheckContext& context) override;

    // ---- Import ----
    // Copies the file into the collection's font folder; on success the copy is registered.
    // Main thread; NO at once (error 1034) while an import of this asset runs.
    bool importFontFromURLAsync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection, FinishBlock finished);
    // The copy on this thread; calls `finished` (main thread) before it returns.
    bool importFontFromURLSync(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection, FinishBlock finished);
    bool isImporting() const { return m_importing; }

    // Copies the font file into the target document, counted on its paste context.
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;

private:
    bool startImport(const QUrl& source, const std::shared_ptr<VTLAssetCollection>& collection, FinishBlock finished, bool wait);
    void finishImport(bool copied, const QUrl& copy, const VTLError& error, const FinishBlock& finished);
    // Copies the font file to `base` with the extension its bytes call for (any thread).
    static bool copyImportedFontFile(const QUrl& source, const QUrl& base, QUrl* destination, VTLError* error);

    QUrl m_fontURL;
    QString m_fontExtension;
    QString m_postScriptName;
    int m_fontStyle = 0;
    int m_fontStretch = 0;
    bool m_importing = false;
};
