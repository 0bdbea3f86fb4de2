// VTLTemplatePackDocument: one template pack, a document package of the project machinery whose
// structure root (VTLTemplatesStructureRoot) holds template pages, whose asset collection holds the
// assets they use, and which adds "template-info.json" (VTLTemplatePackMetadata),
// "template-hierarchy.json" (its root item in the template tree) and the thumbnail cache
// "cache/template-rendering".
//
// A pack works in place: its package in the pack store is its working copy. Kept in step both
// ways: the document identifier and the metadata's pack identifier; the root item's name and the
// metadata's title. The root item always has the pack's asset collection item as first child.
//
// Packs are stored from a snapshot of the model taken on the main thread, written beside the
// package and swapped in only when complete (the document base's save). Main thread.
#pragma once

#include "model/VTLDocument.h"

#include <QUrl>

class QWidget;
class VTLTemplatePackMetadata;
class VTLTemplateRenderingManager;
class VTLTemplatePage;
class VTLTemplateSourceListHierarchyItem;
class VTLTemplatesStructureRoot;

extern const QString kVTLTemplatePackDocumentTypeName;      // "quillmere Template Pack"
extern const QString kVTLTemplatePackInfoFileName;          // "template-info.json"
extern const QString kVTLTemplatePackHierarchyFileName;     // "template-hierarchy.json"
extern const QString kVTLTemplatePackStructureFileName;     // "structure.json"
// Once it has read its package a pack posts VTLTemplatePackDidLoadTemplatePackBundleNotification
// (foundation/VTLNotifications.h) on the default centre.

// The model classes a pack is made of.
void VTLTemplatesRegisterClasses();

class VTLTemplatePackDocument : public VTLDocument
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTemplatePackDocument(const VTLKeyValueClass& cls = staticClass());
    ~VTLTemplatePackDocument() override;

    // A new, empty pack: default title, a new pack identifier, a root item with its asset
    // collection item, an empty templates structure root. Not stored yet.
    static std::shared_ptr<VTLTemplatePackDocument> createNew();
    // The pack in the package at `url`, read on the calling (main) thread; null when it cannot be
    // read. The did-load notification is posted whatever the result of the read.
    static std::shared_ptr<VTLTemplatePackDocument> openPackage(const QUrl& url);

    // ---- Package files read without opening the pack (any thread) ----
    // The pack's metadata, or null for a missing, unreadable or foreign "template-info.json".
    static std::shared_ptr<VTLTemplatePackMetadata> metadataForTemplatePackAtURL(const QUrl& url);
    // Writes the metadata into "template-info.json" of the package, atomically.
    static bool updateTemplatePackMetadata(const std::shared_ptr<VTLTemplatePackMetadata>& metadata, const QUrl& url);
    // Whatever structure root class a pack was stored with, it is read as a templates structure
    // root: the class name of the top-level dictionary of "structure.json" is rewritten. Always YES.
    static bool preprocessImportedTemplatePackAtURL(const QUrl& url);
    // The titles (or identifiers) of the templates in "structure.json" that a newer model version
    // wrote: opening the pack leaves them out, so an import says so.
    static QStringList titlesOfNewerTemplatesAtURL(const QUrl& url);
    static bool objectIsValidAsTemplate(const VTLModelObjectPtr& object);

    // ---- Identity ----
    std::shared_ptr<VTLTemplatePackMetadata> metadata() const { return m_metadata; }
    void setMetadata(const std::shared_ptr<VTLTemplatePackMetadata>& metadata);
    QString title() const;
    // Sets the document identifier and the metadata's pack identifier.
    void setPackIdentifier(const QString& identifier);
    std::shared_ptr<VTLTemplateSourceListHierarchyItem> templatePackHierarchyRoot() const { return m_hierarchyRoot; }
    void setTemplatePackHierarchyRoot(const std::shared_ptr<VTLTemplateSourceListHierarchyItem>& root);
    // Every item of the pack's tree, the root included, gets a new item identifier.
    void updateIdentifiersAfterCopying();

    // ---- Templates ----
    std::shared_ptr<VTLTemplatesStructureRoot> templatesRoot() const;
    // Runs the paste hooks (the template's elements copy their assets into this pack) and appends
    // it; nothing for null or a template whose identifier is in the pack already.
    void addTemplate(const std::shared_ptr<VTLTemplatePage>& page);
    void removeTemplate(const std::shared_ptr<VTLTemplatePage>& page);
    bool hasTemplate(const std::shared_ptr<VTLTemplatePage>& page) const;
    bool hasTemplateForIdentifier(const QString& identifier) const;
    QList<std::shared_ptr<VTLTemplatePage>> allTemplates() const;
    QStringList allTemplateIdentifiers() const;
    // In the pack's order.
    QList<std::shared_ptr<VTLTemplatePage>> templatesWithIdentifiers(const QStringList& identifiers) const;
    std::shared_ptr<VTLTemplatePage> templateWithIdentifier(const QString& identifier) const;

    // ---- Storing ----
    // Snapshot now (main thread), written on a worker beside `folder` and swapped in; `done` on
    // the main thread with the outcome.
    void storeInBackground(const QUrl& folder, std::function<void(bool ok)> done);
    // The same, synchronously.
    bool storeNow(const QUrl& folder);
    // The working copy's thumbnail cache.
    QUrl templateRenderingCacheURL() const;
    // The thumbnails of the pack's templates (made on first use; its disk cache follows the pack's folder).
    std::shared_ptr<VTLTemplateRenderingManager> templateRenderingManager();

    // Writes a copy of the pack as the pack file `url` (written aside and swapped in); the pack keeps
    // its own folder. `done` (main thread) gets a null error on success, else one naming the file.
    // Nothing for an empty URL or while an export runs.
    void exportToURL(const QUrl& url, QWidget* sheetParentWindow, std::function<void(const VTLError& error)> done);
    bool isExporting() const { return m_isExporting; }

    void templatePackWillBeDeleted() {}

    void fillDocumentWithDefaultData() override;

protected:
    void setUp() override;
    void discardContentForRevert() override;

private:
    bool readNow(const QUrl& url);

    std::shared_ptr<VTLTemplatePackMetadata> m_metadata;
    std::shared_ptr<VTLTemplateSourceListHierarchyItem> m_hierarchyRoot;
    VTLKeyValueObservation m_titleObservation;
    VTLKeyValueObservation m_identifierObservation;
    VTLKeyValueObservation m_rootNameObservation;
    std::shared_ptr<VTLTemplateRenderingManager> m_renderingManager;
    bool m_isExporting = false;
};

using VTLTemplatePackDocumentPtr = std::shared_ptr<VTLTemplatePackDocument>;
