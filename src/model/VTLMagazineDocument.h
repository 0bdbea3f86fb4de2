// VTLMagazineDocument: the project document. It works in a working copy, keeps the project's
// settings ("metadata.json"), uses a change stream as its undo manager and gives every undo action
// a trash folder of its own in the working copy ("_trash/<12-digit sequence number>"), where files
// deleted while the action is recorded, undone or redone are kept.
//
// New projects get their default content from the content registered with
// VTLMagazineDocumentSetDefaultContentMaker (the issue tree registers it); until one is registered,
// a new project holds one empty structure root.
#pragma once

#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"

#include <functional>
#include <mutex>

class VTLMagazineDocument : public VTLDocument, public VTLChangeStreamDelegate
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLMagazineDocument(const VTLKeyValueClass& cls = staticClass());
    ~VTLMagazineDocument() override;

    bool usesTemporaryLocationForActiveURL() const override { return true; }
    QString defaultDraftName() const override;
    QUrl trashesDocumentURL() const override;
    void fillDocumentWithDefaultData() override;
    void createErrorCollectionForLoading() override;
    void createErrorCollectionForSaving() override;
    QString errorPanelTopTitleForErrorCollectionName(const QString& name) const override;
    QString errorPanelHeaderForErrorCollectionName(const QString& name) const override;

    std::shared_ptr<VTLMagazineDocumentMetadata> metadata() const { return m_metadata; }
    void setMetadata(const std::shared_ptr<VTLMagazineDocumentMetadata>& metadata);
    VTLChangeStreamPtr changeStream() const;
    qint64 changeStreamSeq() const { return m_changeStreamSeq; }

    // Change stream delegate.
    void changeStreamWillPushAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamWillBeginRunningUndoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamDidFinishRunningUndoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamWillBeginRunningRedoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamDidFinishRunningRedoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamDidDisposeOfAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;

    QUrl documentTrashesURLForChangeStreamSequenceNumber(qint64 number) const;

    // The last export into a temporary location (VTLMagazineDocumentExport.h): its unique folder,
    // the export's path inside it, and the template of the last export.
    QUrl tempExportDirectoryURL() const { return m_tempExportDirectoryURL; }
    QString tempExportFilename() const { return m_tempExportFilename; }
    QString tempExportTemplateIdentifier() const { return m_tempExportTemplateIdentifier; }
    void setTempExportLocation(const QUrl& directory, const QString& fileName)
    {
        m_tempExportDirectoryURL = directory;
        m_tempExportFilename = fileName;
    }
    void setTempExportTemplateIdentifier(const QString& identifier) { m_tempExportTemplateIdentifier = identifier; }

protected:
    void setUp() override;
    void createUndoManager() override;
    void discardContentForRevert() override;

private:
    void beginRunningAction(const VTLChangeActionPtr& action);
    void finishRunningAction(const VTLChangeActionPtr& action);

    std::atomic<qint64> m_changeStreamSeq{1};
    std::atomic<qint64> m_changeStreamRunningSeq{0};
    std::atomic<bool> m_changeStreamRunning{false};
    std::shared_ptr<VTLMagazineDocumentMetadata> m_metadata;
    QUrl m_tempExportDirectoryURL;
    QString m_tempExportFilename;
    QString m_tempExportTemplateIdentifier;
};

using VTLMagazineDocumentPtr = std::shared_ptr<VTLMagazineDocument>;

// Fills a new project; registered by the library that makes the issue tree.
using VTLMagazineDocumentDefaultContentMaker = std::function<void(VTLMagazineDocument& document)>;
void VTLMagazineDocumentSetDefaultContentMaker(VTLMagazineDocumentDefaultContentMaker maker);

// The model classes a project's files are made of (structure base, settings).
void VTLDocumentRegisterClasses();
