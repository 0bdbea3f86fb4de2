/*
 * Draws template pages with the page renderer and keeps one large JPEG preview per template on
 * disk. A preview request returns its item at once; if no usable file exists, the work passes from
 * the render callback to a worker that encodes and writes, then to the main thread, which sets the
 * URL and calls the delegate. The URL is the item's one field behind a lock.
 */
#include "templates/VTLTemplateRenderingManager.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLLocked.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLPersistenceManager.h"
#include "platform/VTLDispatchQueue.h"
#include "templates/VTLTemplatePage.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

VTLClassRef VTLTemplatePageThumbnailRendererClass()
{
    // Providers are chosen by exact class: a template page gets the page snapshot only through this.
    static const VTLClassRef cls = VTLThumbnailRendererRegisterClass(
        QStringLiteral("VTLTemplatePageThumbnailRenderer"), VTLPageThumbnailRenderer::staticClass(),
        [] { return QList<VTLClassRef>{VTLTemplatePage::staticClass().vtlClass()}; },
        [](const VTLModelObjectPtr& object) -> std::shared_ptr<VTLThumbnailRenderer> {
            // The cast is only a type check: the page renderer is created for templates, and other
            // objects get null.
            return std::dynamic_pointer_cast<VTLTemplatePage>(object) ? VTLPageThumbnailRenderer::create(object) : nullptr;
        });
    return cls;
}

VTLTemplateRenderingManager::VTLTemplateRenderingManager()
{
    registerProviderClass(VTLTemplatePageThumbnailRendererClass());
    setRenderingSize(QSizeF(kRenderingSide, kRenderingSide));
    setCacheSizePreferenceKey(QStringLiteral("templatesThumbnailMemoryCacheSize"));
}

QUrl VTLTemplatePreviewItem::previewItemURL() const
{
    // Empty until a preview file is known to exist.
    return VTLLockedRead(m_lock, m_url);
}

void VTLTemplatePreviewItem::setPreviewItemURL(const QUrl& url)
{
    VTLLockedWrite(m_lock, m_url, url);
}

std::shared_ptr<VTLTemplatePreviewItem> VTLTemplatePreviewItemForTemplate(const std::shared_ptr<VTLTemplatePage>& page,
                                                                          const QUrl& cacheFolder)
{
    if (!page)
        return nullptr;
    auto item = std::make_shared<VTLTemplatePreviewItem>();
    item->m_title = page->title();
    item->m_template = page;
    const QString name = page->identifier() + QStringLiteral("@2x.jpg");
    // The identifier becomes part of a file name, so it must be a single path component. The item
    // still comes back with its title and template, but without a URL.
    if (cacheFolder.isEmpty() || !cacheFolder.isLocalFile() || !VTLPersistenceIsSafePathComponent(page->identifier()))
        return item;
    const QString file = QDir(cacheFolder.toLocalFile()).filePath(name);
    const QFileInfo existing(file);
    // On a hit the URL is set before the item is returned and the delegate is not called, so
    // callers should read previewItemURL first. A symbolic link does not count as a hit.
    if (existing.isFile() && !existing.isSymLink() && existing.size() > 0) {
        item->setPreviewItemURL(QUrl::fromLocalFile(file));
        return item;
    }
    const auto renderer = VTLPageThumbnailRenderer::create(page);
    if (!renderer)
        return item;
    const QString folder = cacheFolder.toLocalFile();
    // The callbacks hold the item, so it lives until the preview is done even if the caller drops
    // it.
    renderer->renderAtSize(QSizeF(VTLTemplatePreviewItem::kPreviewSide, VTLTemplatePreviewItem::kPreviewSide),
                           VTLManagedDispatchQueue::globalQueue(), [item, folder, file](const QImage& image) {
                               if (image.isNull())
                                   return;
                               // Encoding a large picture is no work for the main thread.
                               VTLManagedDispatchQueue::globalQueue().enqueueBlock([item, folder, file, image](VTLManagedDispatchQueue&) {
                                   if (!QDir().mkpath(folder))
                                       return;
                                   // Encoded in memory and then written atomically, so a broken
                                   // write cannot leave a partial file that the size check above
                                   // would later accept as finished.
                                   QByteArray data;
                                   QBuffer buffer(&data);
                                   buffer.open(QIODevice::WriteOnly);
                                   QImageWriter writer(&buffer, "jpeg");
                                   writer.setQuality(100);
                                   writer.setOptimizedWrite(true);
                                   if (!writer.write(image) || !VTLFileSysWriteFileAtomically(file, data))
                                       return;
                                   // The delegate is set on the main thread without a lock, so it
                                   // is read there as well. The URL is set first, so a delegate
                                   // that asks the item already finds it.
                                   VTLDispatchQueue::main().async([item, file] {
                                       const QUrl url = QUrl::fromLocalFile(file);
                                       item->setPreviewItemURL(url);
                                       if (item->m_delegate)
                                           item->m_delegate(*item, url);
                                   });
                               });
                           });
    return item;
}
