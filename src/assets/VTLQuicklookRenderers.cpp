// The preview renderers of the asset classes (VTLQuicklookManager.h).
#include "assets/VTLQuicklookManager.h"

#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLStringSubstitutionWriter.h"
#include "assets/VTLTextAsset.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLStringAdditions.h"
#include "graphics/VTLFontPreviewView.h"
#include "graphics/VTLFontWoffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {

QString quicklookTemplatePath(const QString& name)
{
    return VTLResourcePath(kVTLMiscHTMLTemplatesResourcesFolder + QLatin1Char('/') + name);
}

// The page and the converted font of one asset share its identifier as base name and differ only
// in the extension. A later preview of the same asset therefore lands on the same file, which the
// reuse below depends on.
QString quicklookPagePath(const QUrl& folder, const VTLAsset& asset, const QString& extension)
{
    return QDir(folder.toLocalFile()).filePath(asset.identifier() + extension);
}

// A page written at most 3 s ago is shown as it is.
bool quicklookReusesFreshPage(const QString& page, VTLQuicklookItem* item)
{
    // On a false return the item is left untouched, so the caller can go on to write the page with
    // the same item.
    if (!VTLQuicklookPageIsFresh(page))
        return false;
    item->previewItemURL = QUrl::fromLocalFile(page);
    return true;
}

// The common start of each renderer's answer. The URL stays empty, which means title only, until a
// renderer has something to show; the asset must not be null, which rendererForAsset sees to.
VTLQuicklookItem quicklookItemOf(const VTLAssetPtr& asset)
{
    VTLQuicklookItem item;
    item.representedObject = asset;
    item.previewItemTitle = asset->title();
    return item;
}

// A URL as the content of a double-quoted CSS string inside a style element: everything but
// letters, digits and the URL's plain punctuation as a CSS escape, so no quote, backslash, angle
// bracket or line break of a path reaches the page as itself.
QString quicklookCSSStringEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                           || QStringLiteral("/:.-_~%+,;=@!$").contains(c);
        // The space after the hex digits ends the CSS escape. Without it a following hex digit
        // would be read as part of the code: a'b becomes a\27 b, whereas a\27b would name a
        // different character.
        if (plain)
            escaped += c;
        else
            escaped += QStringLiteral("\\%1 ").arg(u, 0, 16);
    }
    return escaped;
}

class VTLImageAssetQuicklookRenderer : public VTLQuicklookRenderer
{
public:
    using VTLQuicklookRenderer::VTLQuicklookRenderer;
    VTLQuicklookItem quicklookItemWithCacheURL(const QUrl&) const override
    {
        VTLQuicklookItem item = quicklookItemOf(m_asset);
        // The unchecked cast relies on rendererForAsset, which makes this renderer only after a
        // dynamic cast to the same class has succeeded.
        const auto image = std::static_pointer_cast<VTLImageAsset>(m_asset);
        const QUrl original = image->originalImageURL();
        // A remote, missing or folder URL falls back to the working image, whose own URL is passed
        // on without a check.
        item.previewItemURL = original.isLocalFile() && QFileInfo(original.toLocalFile()).isFile() ? original : image->workingImageURL();
        return item;
    }
};

// Texts and fonts are previewed in a page of their own, written into the folder and reused while
// it is fresh.
class VTLPageAssetQuicklookRenderer : public VTLQuicklookRenderer
{
public:
    using VTLQuicklookRenderer::VTLQuicklookRenderer;
    VTLQuicklookItem quicklookItemWithCacheURL(const QUrl& folder) const override
    {
        // The freshness test comes before pageHTML, so a reused page costs no template filling and
        // no font conversion. The URL is set only once the page has been written; a failure on the
        // way leaves an item with just the title.
        VTLQuicklookItem item = quicklookItemOf(m_asset);
        const QString page = quicklookPagePath(folder, *m_asset, QStringLiteral(".html"));
        if (quicklookReusesFreshPage(page, &item))
            return item;
        const std::optional<QString> html = pageHTML(folder);
        // Two kinds of "nothing" end here: no value from pageHTML, and a null string inside the
        // optional, as a font page without its template gives, which VTLQuicklookWritePage
        // refuses.
        if (html && VTLQuicklookWritePage(folder, page, *html))
            item.previewItemURL = QUrl::fromLocalFile(page);
        return item;
    }

protected:
    // None where the asset has nothing to show.
    virtual std::optional<QString> pageHTML(const QUrl& folder) const = 0;
};

class VTLTextAssetQuicklookRenderer : public VTLPageAssetQuicklookRenderer
{
public:
    using VTLPageAssetQuicklookRenderer::VTLPageAssetQuicklookRenderer;

protected:
    std::optional<QString> pageHTML(const QUrl&) const override
    {
        return std::static_pointer_cast<VTLTextAsset>(m_asset)->HTMLStringByRenderingIntoHTMLTemplateAtURL(
            QUrl::fromLocalFile(quicklookTemplatePath(QStringLiteral("text-asset-quicklook.html"))));
    }
};

class VTLFontAssetQuicklookRenderer : public VTLPageAssetQuicklookRenderer
{
public:
    using VTLPageAssetQuicklookRenderer::VTLPageAssetQuicklookRenderer;

protected:
    std::optional<QString> pageHTML(const QUrl& folder) const override
    {
        const auto font = std::static_pointer_cast<VTLFontAsset>(m_asset);
        const QUrl fontFile = font->fontFileURL();
        if (fontFile.isEmpty())
            return std::nullopt;
        QUrl webFont;
        // The folder has to be made here because the font copy is written before
        // VTLQuicklookWritePage gets to create it.
        if (QDir().mkpath(folder.toLocalFile()))
            webFont = VTLFontWoffer().fontWoffFromFontFile(fontFile, QUrl::fromLocalFile(quicklookPagePath(folder, *m_asset, QStringLiteral(".woff"))),
                                                           font->postScriptName());
        // Reached with an empty URL both when the folder could not be made and when the conversion
        // gave nothing.
        if (webFont.isEmpty())
            webFont = fontFile;
        return VTLFontAssetQuicklookPageHTML(m_asset->title(), webFont);
    }
};

class VTLAnyAssetQuicklookRenderer : public VTLQuicklookRenderer
{
public:
    using VTLQuicklookRenderer::VTLQuicklookRenderer;
    VTLQuicklookItem quicklookItemWithCacheURL(const QUrl&) const override
    {
        VTLQuicklookItem item = quicklookItemOf(m_asset);
        item.previewItemTitle = VTLLocalizedString(QStringLiteral("QuicklookUnsupportedAsset"), QStringLiteral("AssetsLocalizable"));
        return item;
    }
};

} // namespace

// The dynamic casts accept subclasses too, and the first match wins. Any other asset gets the
// title-only renderer, so a null result means there was no asset.
std::unique_ptr<VTLQuicklookRenderer> VTLQuicklookRenderer::rendererForAsset(const VTLAssetPtr& asset)
{
    if (!asset)
        return nullptr;
    if (std::dynamic_pointer_cast<VTLImageAsset>(asset))
        return std::make_unique<VTLImageAssetQuicklookRenderer>(asset);
    if (std::dynamic_pointer_cast<VTLTextAsset>(asset))
        return std::make_unique<VTLTextAssetQuicklookRenderer>(asset);
    if (std::dynamic_pointer_cast<VTLFontAsset>(asset))
        return std::make_unique<VTLFontAssetQuicklookRenderer>(asset);
    return std::make_unique<VTLAnyAssetQuicklookRenderer>(asset);
}

QString VTLFontAssetQuicklookPageHTML(const QString& title, const QUrl& fontURL)
{
    constexpr qint64 kQuicklookLargestTemplate = 256 * 1024;
    QFile file(quicklookTemplatePath(QStringLiteral("font-asset-quicklook.html")));
    // A missing template has size 0, passes the size test and fails on opening. The result is then
    // a null string, not merely an empty one, and the page writer tests for exactly that.
    if (file.size() > kQuicklookLargestTemplate || !file.open(QIODevice::ReadOnly))
        return {};
    // The two values need different escaping because they land in different places: HTML entities
    // are not decoded inside a style element, so the URL gets CSS escapes instead. The encoded URL
    // is pure ASCII, so reading it as Latin-1 loses nothing.
    VTLStringSubstitutionWriter writer(QString::fromUtf8(file.readAll()),
                                       {{QStringLiteral("FONTASSETNAME"), VTLStringByEscapingHTMLEntities(title)},
                                        {QStringLiteral("FONTASSETURL"), quicklookCSSStringEscaped(QString::fromLatin1(fontURL.toEncoded()))}});
    // Placeholders are thus written as %%FONTASSETNAME%% in the template. The markers and limits
    // have to be set before the substitutions are applied.
    writer.setVarPreamble(QStringLiteral("%%"));
    writer.setVarPostamble(QStringLiteral("%%"));
    writer.setChunkSize(1024);
    writer.setMaxVarLength(128);
    return writer.stringByApplyingSubstitutions();
}
