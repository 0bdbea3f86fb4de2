/*
 * Runs a project document around one change stream, which is its undo manager and reports back to
 * it as delegate. Each pushed action takes the next sequence number, and that number names the
 * trash folder for files belonging to the action. While an undo or redo runs, the trash address
 * switches to that action's folder, then returns to the one for the next action. The settings
 * object is created in setUp, replaced through setMetadata and exposed under one key. Default
 * content comes from a process-wide maker or, without one, is a bare root.
 */
#include "model/VTLMagazineDocument.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeAction.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLModelClasses.h"

#include <mutex>

namespace {

const QString kMetadataKey = QStringLiteral("metadata");
const QString kErrorsTable = QStringLiteral("ErrorsLocalizable");

// Guards g_contentMaker for both the setter and the reader in fillDocumentWithDefaultData.
std::mutex g_contentLock;
VTLMagazineDocumentDefaultContentMaker g_contentMaker;

} // namespace

void VTLDocumentRegisterClasses()
{
    VTLModelRegisterBaseClasses();
    // The returned class is ignored: the call is made to build the static class object, which
    // happens once however often documents are set up.
    VTLDocumentStructureModelObject::staticClass();
    VTLMagazineDocumentMetadata::staticClass();
}

void VTLMagazineDocumentSetDefaultContentMaker(VTLMagazineDocumentDefaultContentMaker maker)
{
    std::lock_guard guard(g_contentLock);
    // An empty maker is accepted and brings back the bare root as default content.
    g_contentMaker = std::move(maker);
}


const VTLKeyValueClass& VTLMagazineDocument::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLMagazineDocument"),
        &VTLDocument::staticClass(),
        {},
        {
            VTLKey(kMetadataKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLMagazineDocument&>(o).metadata());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // A value that yields no settings object is dropped, and the
                               // current settings stay.
                               if (auto metadata = VTLObjectFromVariant<VTLMagazineDocumentMetadata>(v))
                                   static_cast<VTLMagazineDocument&>(o).setMetadata(metadata);
                           }),
        },
        {},
    });
    return cls;
}

VTLMagazineDocument::VTLMagazineDocument(const VTLKeyValueClass& cls) : VTLDocument(cls) {}

VTLMagazineDocument::~VTLMagazineDocument()
{
    // The stream was given a plain pointer to this document and is shared, so it may outlive it.
    // Clearing the delegate keeps later stream events from reaching a destroyed object.
    if (auto stream = changeStream())
        stream->clearVTLDelegate();
}

void VTLMagazineDocument::setUp()
{
    VTLDocumentRegisterClasses();
    VTLDocument::setUp();
    // Assigned directly, without the change announcements that setMetadata makes.
    m_metadata = VTLModelObject::create<VTLMagazineDocumentMetadata>();
    // Needs a document already owned by a shared_ptr, so setUp cannot run from the constructor.
    // The document is registered with the key rather than the settings object itself, because
    // setMetadata may replace that object later.
    persistenceManager().registerObjectForJSONSerialization(shared_from_this(), kMetadataKey,
                                                            QStringLiteral("metadata.json"));
    persistenceManager().registerSubPathForStoragePropagation(
        VTLDocumentPathPartialForDirectoryType(VTLDocumentDirectoryTypePageRendering));
    setDocumentFinishesLoadingWhenWindowControllerIsInstantiated(true);
}

void VTLMagazineDocument::setMetadata(const std::shared_ptr<VTLMagazineDocumentMetadata>& metadata)
{
    // Null is refused, so callers cannot clear the settings, and setting the same object again
    // announces nothing.
    if (!metadata || metadata == m_metadata)
        return;
    willChangeValueForKey(kMetadataKey);
    m_metadata = metadata;
    didChangeValueForKey(kMetadataKey);
}

QString VTLMagazineDocument::defaultDraftName() const
{
    return VTLLocalizedString(QStringLiteral("DefaultUntitledDocumentName"), QStringLiteral("DocumentLocalizable"));
}

void VTLMagazineDocument::createUndoManager()
{
    auto stream = VTLChangeStream::create();
    // The delegate is in place before the stream becomes the undo manager, so the first action
    // pushed through the document already gets its number.
    stream->setVTLDelegate(this);
    setUndoManager(stream);
}

void VTLMagazineDocument::discardContentForRevert()
{
    VTLDocument::discardContentForRevert();
    // Goes through setMetadata so that observers of the key learn that the settings are back at
    // their defaults.
    setMetadata(VTLModelObject::create<VTLMagazineDocumentMetadata>());
}

VTLChangeStreamPtr VTLMagazineDocument::changeStream() const
{
    // Gives nullptr when there is no undo manager or it is of another kind, so callers must test
    // the result.
    return std::dynamic_pointer_cast<VTLChangeStream>(undoManagerPtr());
}

void VTLMagazineDocument::createErrorCollectionForLoading()
{
    auto collection = std::make_shared<VTLErrorCollection>();
    collection->setPreventsDuplicateErrors(true);
    setLoadingErrorCollection(collection);
}

void VTLMagazineDocument::createErrorCollectionForSaving()
{
    auto collection = std::make_shared<VTLErrorCollection>();
    collection->setPreventsDuplicateErrors(true);
    setSavingErrorCollection(collection);
}

QString VTLMagazineDocument::errorPanelTopTitleForErrorCollectionName(const QString& name) const
{
    std::shared_ptr<VTLErrorCollection> collection;
    QString one, many;
    if (name == kVTLDocumentLoadingErrorCollectionName) {
        collection = loadingErrorCollection();
        one = QStringLiteral("ErrorDocLoadingTopHeaderTextOneError");
        many = QStringLiteral("ErrorDocLoadingTopHeaderTextMultipleErrorsFmt");
    } else if (name == kVTLDocumentSavingErrorCollectionName) {
        collection = savingErrorCollection();
        one = QStringLiteral("ErrorDocSavingTopHeaderTextOneError");
        many = QStringLiteral("ErrorDocSavingTopHeaderTextMultipleErrorsFmt");
    } else {
        return {};
    }
    // A missing collection counts as 0. Only exactly 1 takes the singular text: 0 and 3 both use
    // the plural format with their number filled in.
    const quint64 count = collection ? collection->errorCount() : 0;
    if (count == 1)
        return VTLLocalizedString(one, kErrorsTable);
    return VTLLocalizedFormat(many, kErrorsTable, {count});
}

QString VTLMagazineDocument::errorPanelHeaderForErrorCollectionName(const QString& name) const
{
    if (name == kVTLDocumentLoadingErrorCollectionName)
        return VTLLocalizedString(QStringLiteral("ErrorDocLoadingTitleText"), kErrorsTable);
    if (name == kVTLDocumentSavingErrorCollectionName)
        return VTLLocalizedString(QStringLiteral("ErrorDocSavingTitleText"), kErrorsTable);
    return {};
}

// ---- Default content ----

void VTLMagazineDocument::fillDocumentWithDefaultData()
{
    VTLMagazineDocumentDefaultContentMaker maker;
    {
        // The maker is copied under the lock and called after its release. The mutex is not
        // recursive, so a maker that registered another one would otherwise deadlock.
        std::lock_guard guard(g_contentLock);
        maker = g_contentMaker;
    }
    if (maker) {
        maker(*this);
    } else {
        auto root = VTLModelObject::create<VTLDocumentStructureModelObject>();
        // The root learns its document before it is selected, so code reacting to the selection
        // finds the link set.
        root->setDocument(std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this()));
        setSelectedStructureRoot(root);
    }
    // A new project starts with an empty undo history.
    if (undoManager())
        undoManager()->removeAllActions();
}

// ---- Undo trash folders ----

QUrl VTLMagazineDocument::documentTrashesURLForChangeStreamSequenceNumber(qint64 number) const
{
    // Without a trash folder the answer is an empty URL, which changeStreamDidDisposeOfAction
    // relies on to skip deletion.
    const QUrl trash = activeDocumentURLForDirectoryType(VTLDocumentDirectoryTypeTrash);
    if (trash.isEmpty())
        return {};
    // Pads to at least 12 digits with leading zeros: 7 becomes "000000000007".
    return QUrl::fromLocalFile(trash.toLocalFile() + QString::asprintf("%.12llu", (unsigned long long)number));
}

QUrl VTLMagazineDocument::trashesDocumentURL() const
{
    // When nothing runs, this is the folder of the number the next pushed action will take, so
    // files moved there before the push end up belonging to that action.
    return documentTrashesURLForChangeStreamSequenceNumber(m_changeStreamRunning ? m_changeStreamRunningSeq.load()
                                                                                 : m_changeStreamSeq.load());
}

void VTLMagazineDocument::changeStreamWillPushAction(VTLChangeStream&, const VTLChangeActionPtr& action)
{
    if (!action)
        return;
    // fetch_add returns the old value: with the counter at 7 the action gets 7 and the trash
    // address moves on to 8. Counting starts at 1, which leaves 0 to mean an action without a
    // number. The step must precede the update call, so that whoever asks for the address then
    // gets the new one.
    action->setSequenceNumber(quint64(m_changeStreamSeq.fetch_add(1)));
    trashesDocumentURLDidUpdate();
    updateChangeCount(VTLDocumentChangeKind::Done);
}

void VTLMagazineDocument::beginRunningAction(const VTLChangeActionPtr& action)
{
    // The flag is exchanged last, so an action without a number never sets it. If a run is already
    // marked, the exchange returns true and the first action's folder stays in use.
    if (!action || action->sequenceNumber() == 0 || m_changeStreamRunning.exchange(true))
        return;
    m_changeStreamRunningSeq = qint64(action->sequenceNumber());
    trashesDocumentURLDidUpdate();
}

void VTLMagazineDocument::finishRunningAction(const VTLChangeActionPtr& action)
{
    // Only the call that really clears the flag announces a new address. The action's number is
    // not compared with the running one.
    if (!action || action->sequenceNumber() == 0 || !m_changeStreamRunning.exchange(false))
        return;
    trashesDocumentURLDidUpdate();
}

void VTLMagazineDocument::changeStreamWillBeginRunningUndoAction(VTLChangeStream&, const VTLChangeActionPtr& action)
{
    beginRunningAction(action);
}

void VTLMagazineDocument::changeStreamDidFinishRunningUndoAction(VTLChangeStream&, const VTLChangeActionPtr& action)
{
    // The trash address is switched back before the change count moves. The count is updated even
    // when the action has no number.
    finishRunningAction(action);
    updateChangeCount(VTLDocumentChangeKind::Undone);
}

void VTLMagazineDocument::changeStreamWillBeginRunningRedoAction(VTLChangeStream&, const VTLChangeActionPtr& action)
{
    beginRunningAction(action);
}

void VTLMagazineDocument::changeStreamDidFinishRunningRedoAction(VTLChangeStream&, const VTLChangeActionPtr& action)
{
    finishRunningAction(action);
    // A redo counts as a change made, just like a push.
    updateChangeCount(VTLDocumentChangeKind::Done);
}

void VTLMagazineDocument::changeStreamDidDisposeOfAction(VTLChangeStream&, const VTLChangeActionPtr& action)
{
    if (!action || action->sequenceNumber() == 0)
        return;
    // A discarded action can no longer be undone or redone, so its kept files are not needed. Many
    // actions delete no files, hence the test that the folder exists.
    const QString folder = documentTrashesURLForChangeStreamSequenceNumber(qint64(action->sequenceNumber())).toLocalFile();
    if (!folder.isEmpty() && VTLFileSysDirectoryExistsAtPath(folder, false))
        VTLFileSysAsynchronousDeleteFileAtPath(folder);
}
