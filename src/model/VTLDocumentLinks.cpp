// What the later subsystems keep on the document: its page thumbnails, its inspector manager and
// the text the editor highlights.
#include "model/VTLDocument.h"

const QString kVTLDocumentHighlightedTextKey = QStringLiteral("highlightedText");
const QString kVTLHighlightedTextTypeIdentifierKey = QStringLiteral("typeIdentifier");

namespace {

// One factory shared by all documents, empty until installed. The function-local static is built
// on first use, so installing it does not depend on the initialization order of other files.
VTLDocument::PageThumbnailRenderingManagerFactory& pageThumbnailFactory()
{
    static VTLDocument::PageThumbnailRenderingManagerFactory factory;
    return factory;
}

} // namespace

void VTLDocument::setPageThumbnailRenderingManagerFactory(PageThumbnailRenderingManagerFactory factory)
{
    pageThumbnailFactory() = std::move(factory);
}

std::shared_ptr<VTLPageThumbnailRenderingManager> VTLDocument::pageThumbnailRenderingManager()
{
    {
        std::lock_guard guard(m_linksLock);
        // One return serves both cases: the cached manager, or null while no factory is installed,
        // so a later call can still create it.
        if (m_pageThumbnailRenderingManager || !pageThumbnailFactory())
            return m_pageThumbnailRenderingManager;
    }
    // Made outside the lock: the factory may ask the document for its folders.
    auto made = pageThumbnailFactory()(std::static_pointer_cast<VTLDocument>(shared_from_this()));
    std::lock_guard guard(m_linksLock);
    // Checked again because another thread may have stored a manager while the lock was free. The
    // first one stored wins and this one is dropped, so callers all get the same manager.
    if (!m_pageThumbnailRenderingManager)
        m_pageThumbnailRenderingManager = std::move(made);
    return m_pageThumbnailRenderingManager;
}

std::shared_ptr<VTLInspectorManager> VTLDocument::inspectorManager() const
{
    std::lock_guard guard(m_linksLock);
    return m_inspectorManager;
}

void VTLDocument::setInspectorManager(const std::shared_ptr<VTLInspectorManager>& manager)
{
    std::lock_guard guard(m_linksLock);
    m_inspectorManager = manager;
}

VTLKeyValueObjectPtr VTLDocument::highlightedText() const
{
    std::lock_guard guard(m_linksLock);
    return m_highlightedText;
}

void VTLDocument::setHighlightedText(const VTLKeyValueObjectPtr& highlightedText)
{
    setValue(kVTLDocumentHighlightedTextKey, VTLVariantFromObject(highlightedText));
}

// Only swaps the pointer under the lock and tells no observer; code that changes the highlight
// uses setHighlightedText.
void VTLDocument::storeHighlightedText(const VTLKeyValueObjectPtr& highlightedText)
{
    std::lock_guard guard(m_linksLock);
    m_highlightedText = highlightedText;
}

void VTLDocument::clearHighlightedTextForHighlightTypeIdentifier(const QString& typeIdentifier)
{
    // The getter locks m_linksLock itself, so it must not be held here. The copied pointer keeps
    // the highlight alive while its type is compared; with no highlight or another type, nothing
    // is set.
    const VTLKeyValueObjectPtr current = highlightedText();
    if (current && current->value(kVTLHighlightedTextTypeIdentifierKey).toString() == typeIdentifier)
        setHighlightedText(nullptr);
}
