// The parts of a document that later libraries make: the asset collection ("assets.json" with its
// hierarchy and assignments files) and the font tracker ("fonts.json"). Those libraries register a
// VTLDocumentPartsProvider at start-up; until one is registered, and for every file whose class the
// provider does not make, the document keeps the file's content in a VTLDocumentStoredPart, which
// writes it back unchanged, so that opening and saving a project never loses these files.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelStorage.h"

#include <QHash>
#include <QVariantMap>
#include <memory>

class VTLDocument;
class VTLErrorCollection;

// A stored file kept as it was read. Its nested parts (the asset collection's hierarchy and
// assignments, read from files of their own) are kept under their keys; a missing one answers an
// empty dictionary, written as "{}".
class VTLDocumentStoredPart : public VTLStorableObject
{
public:
    static const VTLKeyValueClass& staticClass();
    VTLDocumentStoredPart() : VTLStorableObject(staticClass()) {}

    static std::shared_ptr<VTLDocumentStoredPart> createWithContent(const QVariantMap& content);
    const QVariantMap& content() const { return m_content; }

    QVariant valueForUndefinedKey(const QString& key) const override;
    void setValueForUndefinedKey(const QString& key, const QVariant& value) override;
    QString storedClassName() const override;
    void writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const override;
    bool hasStoredForm() const override { return true; }

private:
    QVariantMap m_content;
    QHash<QString, QVariant> m_parts;
};

class VTLDocumentPartsProvider
{
public:
    virtual ~VTLDocumentPartsProvider() = default;
    // A new, empty asset collection and font tracker for the document; nullptr for a stand-in.
    virtual VTLKeyValueObjectPtr makeAssetCollection(VTLDocument& document) = 0;
    virtual VTLKeyValueObjectPtr makeFontTracker(VTLDocument& document) = 0;
    // The document attaches or detaches a part (the asset collection registers its folder).
    virtual void partDidChangeDocument(const VTLKeyValueObjectPtr& part, VTLDocument* document) { (void)part; (void)document; }
    // After the package's files were read: asset-specific data, asset consistency, fonts.
    virtual void documentDidReadPackage(VTLDocument& document, VTLErrorCollection& loadingErrors)
    {
        (void)document;
        (void)loadingErrors;
    }
    // Before a save takes its state (main thread, the save not refused): the parts tidy the
    // working copy (the asset collection sets aside files no asset names) and choose what the save
    // carries of their folders (VTLPersistenceManager::setSaveSelection: only what assets name).
    virtual void documentWillWritePackage(VTLDocument& document) { (void)document; }
    // Then: what the parts found damaged (unsafe or repeated identifiers); the document lists it and
    // saves only into new packages, as for its own damaged files.
    virtual QList<VTLError> damageFoundInPackage(VTLDocument& document)
    {
        (void)document;
        return {};
    }
};

void VTLDocumentSetPartsProvider(std::shared_ptr<VTLDocumentPartsProvider> provider);
std::shared_ptr<VTLDocumentPartsProvider> VTLDocumentPartsProviderInstance();
