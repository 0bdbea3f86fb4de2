// Thumbnails and previews of templates. Template pages are drawn as pages are, by the render helper
// (their widget code never runs in the editor's process), through a renderer registered for
// exactly VTLTemplatePage.
//
// - VTLTemplateRenderingManager: one per pack (VTLTemplatePackDocument::templateRenderingManager):
//   768 x 768, memory cache from "templatesThumbnailMemoryCacheSize", disk cache in the pack's
//   "cache/template-rendering".
// - VTLTemplatePreviewItem / VTLTemplatePreviewItemForTemplate: the large preview of one template,
//   "<identifier>@2x.jpg" (2048 x 2048 at most) in a cache folder, made once and reused; an empty
//   file is made again. The item comes back at once; without its file it gets it later, and its
//   delegate hears of it on the main thread. A template whose identifier is no single safe file
//   name gets no file.
#pragma once

#include "assets/VTLPageThumbnailRendering.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class VTLTemplatePage;

// The renderer class of template pages (registered on first use).
VTLClassRef VTLTemplatePageThumbnailRendererClass();

class VTLTemplateRenderingManager : public VTLDocumentStructureModelObjectThumbnailRenderingManager
{
public:
    static constexpr double kRenderingSide = 768;
    VTLTemplateRenderingManager();
};

class VTLTemplatePreviewItem
{
public:
    using Delegate = std::function<void(VTLTemplatePreviewItem& item, const QUrl& url)>;
    static constexpr double kPreviewSide = 2048;

    QString previewItemTitle() const { return m_title; }
    std::shared_ptr<VTLTemplatePage> representedObject() const { return m_template.lock(); }
    QUrl previewItemURL() const;
    // Main thread.
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

private:
    friend std::shared_ptr<VTLTemplatePreviewItem> VTLTemplatePreviewItemForTemplate(const std::shared_ptr<VTLTemplatePage>&, const QUrl&);
    void setPreviewItemURL(const QUrl& url);

    QString m_title;
    std::weak_ptr<VTLTemplatePage> m_template;
    mutable std::mutex m_lock;
    QUrl m_url;
    Delegate m_delegate;
};

// Main thread.
std::shared_ptr<VTLTemplatePreviewItem> VTLTemplatePreviewItemForTemplate(const std::shared_ptr<VTLTemplatePage>& page,
                                                                          const QUrl& cacheFolder);
