// Projects with a real asset collection, made, saved and opened through the document controller in
// a temporary folder (the issue tree's project fixture with the asset library registered).
#pragma once

#include "content/VTLIssueTreeTestSupport.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLTextAsset.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <atomic>
#include <chrono>
#include <future>

namespace VTLAssetTest {

class AssetProjectFixture : public VTLIssueTreeTest::ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // Any test may start the thumbnail helpers (the asset window shows thumbnails): they must
        // start from the built helper, not from beside the test program.
        VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
        VTLAssetsRegister();
    }

    static std::shared_ptr<VTLAssetCollection> collectionOf(const VTLDocumentPtr& document)
    {
        return VTLAssetCollectionOfDocument(document);
    }
    static VTLTextAssetPtr defaultText(const VTLDocumentPtr& document)
    {
        return std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(document)->defaultAssetForClass(&VTLTextAsset::staticClass()));
    }
    // A text asset of the project (its text gets the leading line feed of every text).
    static VTLTextAssetPtr addText(const VTLDocumentPtr& document, const QString& text)
    {
        auto asset = VTLModelObject::create<VTLTextAsset>();
        QString content = text;
        asset->setTextFormatList(VTLContentTextFormatList::defaultListForString(&content));
        asset->setTextContent(content);
        return std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(document)->addAsset(asset));
    }
    // A new project saved once as `name` in the temporary folder; the package's path.
    QString savedNewProject(const QString& name, VTLMagazineDocumentPtr* keep = nullptr)
    {
        VTLMagazineDocumentPtr project = newProject();
        EXPECT_TRUE(project);
        const QString package = dir.filePath(name);
        EXPECT_TRUE(saveAs(project, package));
        if (keep)
            *keep = project;
        else
            controller.closeDocument(project);
        return package;
    }
    bool saveAs(const VTLDocumentPtr& document, const QString& path)
    {
        bool done = false, success = false;
        document->saveDocumentToURL(QUrl::fromLocalFile(path), VTLSaveOperation::SaveAs, [&](bool ok) {
            done = true;
            success = ok;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
        return success;
    }
    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QJsonObject json(const QString& path) { return QJsonDocument::fromJson(bytes(path)).object(); }
    static QString textFile(const QString& package, const QString& identifier, const QString& name)
    {
        return package + QStringLiteral("/assets/text/") + identifier + QLatin1Char('/') + name;
    }
    // Every file below `folder` with the hash of its bytes.
    static QMap<QString, QByteArray> tree(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, QCryptographicHash::hash(bytes(path), QCryptographicHash::Sha256));
        }
        return files;
    }
    // The text boxes of a page, in their order on it (a reference to the page's elements is kept
    // until the fixture ends, so that the boxes stay the live ones).
    QList<std::shared_ptr<VTLContentTextBox>> textBoxesOf(const VTLPage::Ptr& page)
    {
        const auto manager = page->acquireContentElementsManager();
        heldPages.append(page);
        QList<std::shared_ptr<VTLContentTextBox>> boxes;
        for (const VTLModelObjectPtr& child : manager ? manager->children() : VTLTreeModelObject::ChildList())
            if (auto box = std::dynamic_pointer_cast<VTLContentTextBox>(child))
                boxes.append(box);
        return boxes;
    }
    void TearDown() override
    {
        for (const VTLPage::Ptr& page : std::as_const(heldPages))
            page->unrefContentElementsManager();
        heldPages.clear();
        ProjectFixture::TearDown();
    }
    static QList<VTLError> errorsWithCode(const VTLDocumentPtr& document, int64_t code)
    {
        QList<VTLError> found;
        for (const VTLError& error : document->loadingErrorCollection()->errors())
            if (error.code() == code)
                found.append(error);
        return found;
    }

    QList<VTLPage::Ptr> heldPages;
};

// What the editor does for a run of typing into `box` at `at`: the document records nothing while
// the text changes (a copy-on-write text becomes a copy the box shows), then one text step holds
// the asset before and after.
inline void typeAsTheEditorRecords(const VTLChangeStreamPtr& stream, const std::shared_ptr<VTLContentTextBox>& box, int at,
                                   const QString& typed)
{
    stream->disableUndoRegistration();
    const auto operation = VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(box, [&](const VTLModelObjectPtr&) {
        VTLContentTextAsset* asset = box->contentTextAsset();
        if (!asset || !asset->textFormatList())
            return;
        QString text = asset->textContent();
        const int position = std::clamp(at, 1, int(text.size()));
        text.insert(position, typed);
        const VTLContentTextFormatListPtr list = asset->textFormatList()->updatedListForInsertionOfRangeWithIndex(position, typed.size());
        const VTLModelObjectPtr withText = asset->assetByUpdatingValue(text, QStringLiteral("textContent"));
        VTLContentTextAsset* withTextAsset = VTLContentTextAssetFromObject(withText);
        const VTLModelObjectPtr updated =
            withTextAsset && list ? withTextAsset->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey) : withText;
        if (updated && updated != box->textAssetObject())
            box->assignAsset(updated);
    });
    stream->enableUndoRegistration();
    if (!operation)
        return;
    stream->beginActionWithIdentifier(QStringLiteral("typingInTest"), QStringLiteral("Typing"));
    stream->appendOperation(operation, QStringLiteral("typingInTest"));
    stream->commitActionWithIdentifier(QStringLiteral("typingInTest"));
}

// Holds the global managed queue: one running block at most, and that one waiting until release()
// (the end of the scope, a minute at the latest), so that work enqueued meanwhile waits behind it.
class GlobalQueueHold
{
public:
    GlobalQueueHold() : m_queue(VTLManagedDispatchQueue::globalQueue()), m_limit(m_queue.numMaxConcurrentTasks())
    {
        m_queue.setNumMaxConcurrentTasks(1);
        const std::shared_future<void> released = m_release.get_future().share();
        const auto holding = m_holding;
        m_queue.enqueueBlock([released, holding](VTLManagedDispatchQueue&) {
            *holding = true;
            released.wait_for(std::chrono::seconds(60));
        });
        m_held = VTLTest::waitUntil([holding] { return holding->load(); }, 60000);
    }
    ~GlobalQueueHold() { release(); }
    GlobalQueueHold(const GlobalQueueHold&) = delete;
    GlobalQueueHold& operator=(const GlobalQueueHold&) = delete;
    bool isHolding() const { return m_held && !m_released; }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_release.set_value();
        m_queue.setNumMaxConcurrentTasks(m_limit);
    }

private:
    VTLManagedDispatchQueue& m_queue;
    uint64_t m_limit;
    std::promise<void> m_release;
    std::shared_ptr<std::atomic<bool>> m_holding = std::make_shared<std::atomic<bool>>(false);
    bool m_held = false;
    bool m_released = false;
};

} // namespace VTLAssetTest
