// What the asset window's preview (space bar) shows of an asset, and the files written for it.
//
// VTLQuicklookManager: one per project (made on first use, gone with its folder when the project
// closes). Its folder lies in one private folder of the process, made by the system's unique-folder
// call with mode 0700, so no other user can pre-make or link a path the previews write to.
// VTLQuicklookRenderer and its subclasses, chosen by the asset's class (VTLQuicklookRenderers.cpp):
// an image previews its original file (else its working image), a text an HTML page filled from
// "text-asset-quicklook.html", a font an HTML page that loads it as a web font (a WOFF copy written
// beside the page, else the font file itself) from "font-asset-quicklook.html", anything else a
// title saying it cannot be previewed. Text and font pages at most 3 seconds old are reused, so
// moving through the grid neither rewrites nor converts again. Main thread.
#pragma once

#include "assets/VTLAsset.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class VTLDocument;

struct VTLQuicklookItem
{
    VTLAssetPtr representedObject;
    QUrl previewItemURL;  // empty: nothing to show but the title
    QString previewItemTitle;
};

class VTLQuicklookRenderer
{
public:
    explicit VTLQuicklookRenderer(VTLAssetPtr asset) : m_asset(std::move(asset)) {}
    virtual ~VTLQuicklookRenderer() = default;
    VTLAssetPtr asset() const { return m_asset; }
    virtual VTLQuicklookItem quicklookItemWithCacheURL(const QUrl& cacheFolder) const = 0;
    // The renderer of the asset's class; nullptr for no asset.
    static std::unique_ptr<VTLQuicklookRenderer> rendererForAsset(const VTLAssetPtr& asset);

protected:
    VTLAssetPtr m_asset;
};

class VTLQuicklookManager
{
public:
    // A manager with a new folder of its own (made when first written to).
    VTLQuicklookManager();
    ~VTLQuicklookManager();  // removes its folder
    VTLQuicklookManager(const VTLQuicklookManager&) = delete;
    VTLQuicklookManager& operator=(const VTLQuicklookManager&) = delete;

    // The document's manager, made on first request; nullptr for no document. It goes (with its
    // folder) when the document posts that it will close.
    static std::shared_ptr<VTLQuicklookManager> managerForDocument(VTLDocument* document);
    // The process's private folder the managers' folders lie in (made on first use); empty when it
    // cannot be made.
    static QString processPreviewFolder();

    QUrl cacheURL() const { return m_cacheURL; }
    std::optional<VTLQuicklookItem> quicklookItemForAsset(const VTLAssetPtr& asset) const;

private:
    explicit VTLQuicklookManager(const QString& folderName);
    QUrl m_cacheURL;
};

// Pages written for previews: made at most this old (seconds) are reused.
constexpr double kVTLQuicklookPageReuseSeconds = 3.0;
// `html` written as UTF-8 to `page` in `folder` (made when missing; never through a link).
bool VTLQuicklookWritePage(const QUrl& folder, const QString& page, const QString& html);
// Whether the page exists and is at most kVTLQuicklookPageReuseSeconds old.
bool VTLQuicklookPageIsFresh(const QString& page);

// The font preview page: the template with the title (escaped for HTML) and the font's URL (escaped
// for a quoted CSS string inside a style element) filled in; null when the template is missing.
QString VTLFontAssetQuicklookPageHTML(const QString& title, const QUrl& fontURL);
