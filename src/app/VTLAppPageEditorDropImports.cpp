/*
 * Connects the page editor's drops to the asset library. The registered lookup finds the library
 * of the document dropped on and answers a fresh service around it, or null when there is none it
 * can use. The service forwards the pasteboard questions to its importing manager and runs the
 * import as a bulk task, which reports assets and errors back to the page editor through one
 * finish block.
 */
#include "app/VTLAppPageEditorDropImports.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetsCollectionView.h"
#include "assets/VTLAssetsCollectionViewController.h"
#include "content/VTLContentServices.h"
#include "model/VTLDocument.h"
#include "pageeditor/VTLPageEditorDrop.h"

#include <QWidget>

namespace {

// One per drop: its importing manager keeps the temporary files of dropped image data until the
// drop's import has reported.
class VTLAppDropImportService : public VTLPageEditorDropImportService
{
public:
    explicit VTLAppDropImportService(const std::shared_ptr<VTLAssetCollection>& collection)
        : m_manager(std::make_shared<VTLAssetImportingManager>(collection))
    {
    }
    bool canImportFromPasteboard(const QMimeData* data) const override { return m_manager->canImportFromPasteboard(data); }
    bool canProvideAssetFromAssetClasses(const QStringList& classNames, const QMimeData* data) const override
    {
        return m_manager->canProvideAssetFromAssetClassesFromPasteboard(classNames, data);
    }
    QList<QUrl> importableFileURLsFromPasteboard(const QMimeData* data) override
    {
        return m_manager->importableFileURLsFromPasteboard(data);
    }
    int importFiles(const QList<QUrl>& files, const std::shared_ptr<VTLChangeStream>& undoStream, FinishBlock finished) override
    {
        // The answer counts the files to be reported on, not those imported: three importable and
        // two refused files give 5.
        const auto task = VTLAssetBulkImportTask::create(m_manager, files);
        // A drop of files none of which can be imported still reports why each was left out.
        const int reported = task ? task->numImportableUrls() + task->numRefusedUrls() : 0;
        // With 0 the task is not begun and the finish block is not called, so a caller must not
        // wait for it.
        if (reported == 0)
            return 0;
        // The undo stream has to be set before the import begins, so that its changes can be
        // recorded there.
        task->setUndoChangeStream(undoStream);
        task->beginImportingWithFinishBlock([finished](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
            // The finish block takes model objects, so the assets are copied into a list of that
            // type.
            QList<VTLModelObjectPtr> objects;
            for (const VTLAssetPtr& asset : assets)
                objects.append(asset);
            if (finished)
                finished(objects, errors);
        });
        return reported;
    }
    // The asset library's sheet, over the project's window.
    void showImportErrors(const std::shared_ptr<VTLDocument>& document, const QList<VTLError>& errors) override
    {
        // Without a document there is no window to put the sheet on, and without errors there is
        // nothing to show.
        if (!document || errors.isEmpty())
            return;
        VTLAssetsCollectionViewController::showImportErrorSheet(errors, qobject_cast<QWidget*>(document->documentWindow()), document);
    }
    void cleanUpPromisedURLs() override { m_manager->cleanUpPromisedURLs(); }

private:
    std::shared_ptr<VTLAssetImportingManager> m_manager;
};

} // namespace

void VTLAppRegisterPageEditorDropImports()
{
    VTLPageEditorSetDropImportServiceLookup([](const std::shared_ptr<VTLDocument>& document) -> std::shared_ptr<VTLPageEditorDropImportService> {
        // The lookup yields a library interface; one that is not a VTLAssetCollection, or a null
        // one, means no import service.
        auto* collection = dynamic_cast<VTLAssetCollection*>(VTLContentAssetLibraryForDocument(document));
        if (!collection)
            return nullptr;
        // The lookup gives a raw pointer, and the manager needs shared ownership. shared_from_this
        // requires that the collection is already held by a shared_ptr; the static cast is sound
        // because the dynamic cast above proved the type.
        return std::make_shared<VTLAppDropImportService>(std::static_pointer_cast<VTLAssetCollection>(collection->shared_from_this()));
    });
}
