/*
 * Draws pictures of a document's pages by writing each page's HTML on the main thread and passing
 * it to a helper, or to a given snapshot source. The adapter kept for a document takes the content
 * layer's requests and hands them to the rendering manager, whose constructor registers the
 * renderer classes. A renderer waits its turn in a shared writer, fits the page to the requested
 * size, lets the page prepare itself and sends its HTML on. Answers return to the main thread,
 * where the adapter runs the finish blocks waiting under the same key.
 * VTLAssetsRegisterPageThumbnails connects the adapters to the content layer.
 */
#include "assets/VTLPageThumbnailRendering.h"

#include "assets/VTLThumbnailSnapshotPool.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLPage.h"
#include "foundation/VTLDocumentFolders.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLRuntime.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebForeignContentProtocol.h"
#include "web/VTLWebForeignContentRenderer.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <deque>

const QString kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey = QStringLiteral("pageLoaderWebViewZoom");
const QString VTLPageThumbnailRenderingManager::kCacheFolderName = QStringLiteral("cache/page-rendering");

namespace {

// Writing a page's HTML takes the main thread for a while: one page begins per turn of the main
// loop, and only a few more than the helpers draw at once wait with their HTML written, so that a
// burst of requests (a project's first thumbnails) never holds up a frame.
class VTLPageThumbnailHTMLWriter
{
public:
    using Job = std::function<void(std::function<void()> done)>;
    static constexpr int kMaximumWritten = VTLThumbnailSnapshotPool::kDefaultHelperCount * 2;

    void add(Job job)
    {
        m_jobs.push_back(std::move(job));
        schedule();
    }

private:
    // Arms at most one timer at a time, and each firing starts at most one job. It is called after
    // a job is added, started or ended, the moments when a further one may be due. Nothing here is
    // locked, so add and a job's done belong on the main thread.
    void schedule()
    {
        if (m_scheduled || m_jobs.empty() || m_running >= kMaximumWritten)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, qApp, [this] {
            m_scheduled = false;
            if (m_jobs.empty() || m_running >= kMaximumWritten)
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_running;
            // If done is called again, the flag stops a second decrement; otherwise m_running
            // would fall too low and let too many pages in.
            auto ended = std::make_shared<bool>(false);
            job([this, ended] {
                if (*ended)
                    return;
                *ended = true;
                --m_running;
                schedule();
            });
            schedule();
        });
    }

    std::deque<Job> m_jobs;
    int m_running = 0;
    bool m_scheduled = false;
};

VTLPageThumbnailHTMLWriter& pageThumbnailHTMLWriter()
{
    static VTLPageThumbnailHTMLWriter writer;
    return writer;
}

// A picture shows the page from its top left corner: the engine's default margin around the body
// would leave a transparent (dark once flattened) band on the left and top, and cut as much off the
// right and bottom.
QByteArray pageThumbnailHTMLWithoutMargins(const QByteArray& html)
{
    static const QByteArray style = QByteArrayLiteral("<style>html,body{margin:0 !important;padding:0 !important;}</style>");
    // Searches a lowercase copy, so the closing head tag is found in any case, and inserts at the
    // same position of the untouched text. Placed last in the head, the rule follows the styles
    // there, and !important lets it win over their plain rules. HTML without that tag is returned
    // unchanged.
    const int head = html.toLower().indexOf("</head>");
    if (head < 0)
        return html;
    QByteArray result = html;
    result.insert(head, style);
    return result;
}

// The folders a helper drawing the document's pages may read.
QStringList helperReadableRootsOf(const VTLModelDocumentContextPtr& document)
{
    return document ? VTLDocumentFoldersForKey(document->identifier()) : QStringList();
}

} // namespace

// ---- renderers ----

VTLClassRef VTLDocumentStructureModelObjectRenderer::staticClass()
{
    static const VTLClassRef cls = VTLThumbnailRendererRegisterClass(QStringLiteral("VTLDocumentStructureModelObjectRenderer"),
                                                                      VTLThumbnailRenderer::staticClass(), {}, {});
    return cls;
}

VTLDocumentStructureModelObjectRenderer::VTLDocumentStructureModelObjectRenderer(VTLModelObjectPtr object, VTLClassRef cls)
    : VTLThumbnailRenderer(std::move(object), cls)
{
}

std::shared_ptr<VTLDocumentStructureModelObjectRenderer> VTLDocumentStructureModelObjectRenderer::create(const VTLModelObjectPtr& object)
{
    if (!std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(object))
        return nullptr;
    return std::shared_ptr<VTLDocumentStructureModelObjectRenderer>(new VTLDocumentStructureModelObjectRenderer(object, staticClass()));
}

VTLClassRef VTLPageThumbnailRenderer::staticClass()
{
    // Ties the renderer to VTLPage: the first function lists the model classes it draws, the
    // second makes a renderer for one object. Passing the parent's staticClass() as an argument
    // registers the parent first.
    static const VTLClassRef cls = VTLThumbnailRendererRegisterClass(
        QStringLiteral("VTLPageThumbnailRenderer"), VTLDocumentStructureModelObjectRenderer::staticClass(),
        [] { return QList<VTLClassRef>{VTLPage::staticClass().vtlClass()}; },
        [](const VTLModelObjectPtr& object) -> std::shared_ptr<VTLThumbnailRenderer> { return create(object); });
    return cls;
}

VTLPageThumbnailRenderer::VTLPageThumbnailRenderer(VTLModelObjectPtr page)
    : VTLDocumentStructureModelObjectRenderer(std::move(page), staticClass())
{
}

std::shared_ptr<VTLPageThumbnailRenderer> VTLPageThumbnailRenderer::create(const VTLModelObjectPtr& object)
{
    if (!std::dynamic_pointer_cast<VTLPage>(object))
        return nullptr;
    return std::shared_ptr<VTLPageThumbnailRenderer>(new VTLPageThumbnailRenderer(object));
}

// Bounds the requested size, fits the page into it and derives the scale from the two widths: a
// page 1024 wide with a target 384 pixels wide gives 0.375. An empty request, or a page without a
// positive width and height, returns the default Geometry, which writeHTMLAndSnapshot recognises
// by its empty target.
VTLPageThumbnailRenderer::Geometry VTLPageThumbnailRenderer::geometryForPageSize(const QSizeF& pageSize, const QSizeF& requested)
{
    const QSizeF bounded = VTLThumbnailBoundedRenderingSize(requested, kVTLForeignContentMaximumSide);
    Geometry geometry;
    if (bounded.isEmpty() || !(pageSize.width() > 0 && pageSize.height() > 0))
        return geometry;
    geometry.target = VTLThumbnailFittedPixelSize(pageSize, bounded);
    geometry.scale = double(geometry.target.width()) / pageSize.width();
    return geometry;
}

// Adds the zoom for enlargements alone: a scale of 0.375 leaves the attributes as they are, a
// scale of 2 inserts a zoom of 2. A zoom that is already set is kept.
QVariantMap VTLPageThumbnailRenderer::contentAttributesForScale(const QVariantMap& attributes, double scale)
{
    QVariantMap merged = attributes;
    if (scale > 1 && !merged.contains(kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey))
        merged.insert(kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey, scale);
    return merged;
}

void VTLPageThumbnailRenderer::prepareHelpersForPagesOf(const VTLModelObjectPtr& object)
{
    const VTLModelDocumentContextPtr document = object ? object->document() : nullptr;
    VTLThumbnailSnapshotPool::shared().prepare(helperReadableRootsOf(document));
}

// Returns a copy made under the lock, so a rendering works on one consistent set even if another
// thread replaces the attributes meanwhile.
QVariantMap VTLPageThumbnailRenderer::contentAttributes() const
{
    std::lock_guard lock(m_attributesLock);
    return m_contentAttributes;
}

void VTLPageThumbnailRenderer::setContentAttributes(const QVariantMap& attributes)
{
    std::lock_guard lock(m_attributesLock);
    m_contentAttributes = attributes;
}

// The queue is not used: an empty source selects the shared helper pool, and the HTML is written
// on the main thread.
void VTLPageThumbnailRenderer::renderAtSize(const QSizeF& size, VTLManagedDispatchQueue&, FinishBlock finish)
{
    renderAtSize(size, SnapshotSource(), std::move(finish));
}

void VTLPageThumbnailRenderer::snapshotWithHelper(const VTLWebForeignContentPage& page, FinishBlock finish)
{
    VTLThumbnailSnapshotPool::shared().render(page, std::move(finish));
}

// Queues one rendering and answers with a null image when a step fails or the deadline passes.
// Without a finish block nothing is drawn. The captured self keeps the renderer alive until its
// turn comes.
void VTLPageThumbnailRenderer::renderAtSize(const QSizeF& size, SnapshotSource source, FinishBlock finish)
{
    if (!finish)
        return;
    const auto self = std::static_pointer_cast<VTLPageThumbnailRenderer>(shared_from_this());
    // The page's HTML is written on the main thread, paced; the snapshot is the helper's. No thread waits.
    VTLDispatchQueue::main().async([self, size, source, finish] {
        // A page missing from the caches: the helpers start now, while its HTML (and that of the
        // pages after it) is written, not once the first page is ready to be sent.
        if (!source)
            prepareHelpersForPagesOf(self->sourceObject());
        pageThumbnailHTMLWriter().add([self, size, source, finish](std::function<void()> done) {
            // Once, with or without a picture: whatever holds the page up (its preparation, a
            // helper) ends at the deadline.
            // The timer holds the ending weakly: a rendering that ended lets go of its page.
            struct Ending
            {
                FinishBlock finish;
                std::function<void()> done;
                void operator()(const QImage& image)
                {
                    if (!finish)
                        return;
                    // Both functions are moved out and the members cleared before either is
                    // called: a moved-from std::function may still hold something, and a call may
                    // lead back here. The cleared finish is also what drops a picture that arrives
                    // after the deadline.
                    const FinishBlock ending = std::move(finish);
                    const std::function<void()> leaving = std::move(done);
                    finish = nullptr;
                    done = nullptr;
                    // The writer's place is given back first, so a finish block that asks for
                    // another picture already finds it free.
                    leaving();
                    ending(image);
                }
            };
            const auto ending = std::make_shared<Ending>(Ending{finish, std::move(done)});
            const std::weak_ptr<Ending> weakEnding = ending;
            // The time starts when the writer begins this page; waiting in the queue does not
            // count. The deadline frees the writer's place too, even if the page's preparation is
            // still going on.
            QTimer::singleShot(kRenderingDeadlineMilliseconds, qApp, [weakEnding] {
                if (const auto pending = weakEnding.lock())
                    (*pending)(QImage());
            });
            self->writeHTMLAndSnapshot(size, source, [ending](const QImage& image) { (*ending)(image); });
        });
    });
}

// Runs on the main thread as a chain: fit the page, wait for its preparation, collect its HTML,
// pass that to the snapshot. A step that fails ends the chain by calling finish with a null image.
void VTLPageThumbnailRenderer::writeHTMLAndSnapshot(const QSizeF& size, const SnapshotSource& source, FinishBlock finish)
{
    const auto self = std::static_pointer_cast<VTLPageThumbnailRenderer>(shared_from_this());
    {
        const auto page = std::dynamic_pointer_cast<VTLPage>(self->sourceObject());
        // A source object that is no page yields an empty target, so page is certain to be set
        // after the check below.
        const Geometry geometry = page ? geometryForPageSize(QSizeF(double(page->width()), double(page->height())), size) : Geometry();
        if (geometry.target.isEmpty()) {
            finish(QImage());
            return;
        }
        QVariantMap attributes = contentAttributesForScale(self->contentAttributes(), geometry.scale);
        // The editor's page HTML, with the bundled style sheet.
        const QVariantMap defaults{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                   {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), kVTLWebkitContentDeploymentConfigurationEditor},
                                   {QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2},
                                   {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}};
        // The defaults fill gaps only, so attributes set on the renderer win over them.
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            if (!attributes.contains(it.key()))
                attributes.insert(it.key(), it.value());
        const VTLModelDocumentContextPtr document = page->document();
        const QStringList roots = helperReadableRootsOf(document);
        const QString identifier = page->identifier();
        // Marks the page until its HTML has been delivered. The blocks below carry a copy of the
        // identifier, so the mark can be taken off even after the page itself has gone.
        VTLContentSetPageBeingRenderedAsThumbnail(identifier, true);
        // The page's elements stay loaded, and its text laid out into its boxes, before its HTML is written.
        page->acquireContentElementsManager();
        std::weak_ptr<VTLPage> weakPage = page;
        page->scheduleBlockOnFinishedPreparationOfWebkitContent([weakPage, attributes, geometry, roots, identifier, source, finish] {
            const auto held = weakPage.lock();
            if (!held) {
                VTLContentSetPageBeingRenderedAsThumbnail(identifier, false);
                finish(QImage());
                return;
            }
            held->vtlWebkitContentWithAttributes(attributes, [weakPage, geometry, roots, identifier, source, finish](const std::optional<VTLWebkitContent>& content) {
                // Returns to the main thread before the mark and the elements manager are touched.
                // Both are released ahead of the content check, so missing content leaves neither
                // behind.
                VTLDispatchQueue::main().async([weakPage, geometry, roots, identifier, source, finish, content] {
                    VTLContentSetPageBeingRenderedAsThumbnail(identifier, false);
                    if (const auto page = weakPage.lock())
                        page->unrefContentElementsManager();
                    if (!content) {
                        finish(QImage());
                        return;
                    }
                    VTLWebForeignContentPage foreign;
                    foreign.html = pageThumbnailHTMLWithoutMargins(content->data());
                    foreign.size = geometry.target;
                    foreign.scale = geometry.scale;
                    foreign.baseURL = content->baseURL();
                    foreign.readableRoots = roots;
                    if (source)
                        source(foreign, finish);
                    else
                        snapshotWithHelper(foreign, finish);
                });
            });
        });
    }
}

// ---- managers ----

VTLDocumentStructureModelObjectThumbnailRenderingManager::VTLDocumentStructureModelObjectThumbnailRenderingManager()
{
    // The renderer classes this program has (made known before they are listed).
    VTLPageThumbnailRenderer::staticClass();
    // A further renderer class needs its own staticClass() call above, because registration
    // happens on the first such call and the loop sees just the classes known by then.
    for (VTLClassRef cls : VTLObjCRunTimeGetSubclassesOfClass(VTLDocumentStructureModelObjectRenderer::staticClass()))
        registerProviderClass(cls);
}

void VTLDocumentStructureModelObjectThumbnailRenderingManager::renderDocumentStructureModelObject(const VTLModelObjectPtr& object,
                                                                                                  FinishBlock finishBlock)
{
    if (object)
        fetchThumbnailForObject(object, object->identifier(), std::move(finishBlock));
}

void VTLDocumentStructureModelObjectThumbnailRenderingManager::renderObject(const VTLModelObjectPtr& object, const QString& identifier,
                                                                            const QVariantMap& options, RenderFinishBlock finishBlock)
{
    // Objects of other classes are passed over without calling the finish block, so a caller that
    // needs an answer has to check the class itself, as the content adapter does.
    if (std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(object))
        VTLThumbnailRenderingManager::renderObject(object, identifier, options, std::move(finishBlock));
}

VTLPageThumbnailRenderingManager::VTLPageThumbnailRenderingManager()
{
    setRenderingSize(QSizeF(384, 384));
    setCacheSizePreferenceKey(QStringLiteral("pageMemoryCacheSize"));
}

// ---- the content layer's look-up ----

namespace {

// The page manager behind the content layer's interface: every request's finish block runs once,
// on the main thread (the manager calls back only the last request of a collated burst).
class VTLPageThumbnailContentAdapter : public VTLContentPageThumbnailRenderer
{
public:
    // Takes the document's manager or makes one, points it at the cache folder and watches for
    // changed page elements. The observer holds manager and document weakly, so it keeps neither
    // alive, and it ignores changes in other documents.
    explicit VTLPageThumbnailContentAdapter(const std::shared_ptr<VTLDocument>& document)
        : m_document(document), m_manager(document ? document->pageThumbnailRenderingManager() : nullptr), m_alive(std::make_shared<int>(0))
    {
        // The document keeps its own manager (the factory below makes it); one of our own without.
        if (!m_manager)
            m_manager = std::make_shared<VTLPageThumbnailRenderingManager>();
        updateCacheFolder();
        // A page's changed content makes its cached picture stale, in memory and on disk.
        std::weak_ptr<VTLPageThumbnailRenderingManager> weakManager = m_manager;
        std::weak_ptr<VTLDocument> weakDocument = document;
        m_elementsObserver = VTLNotificationCenter::defaultCenter().addObserver(
            VTLPageElementsDidChangeNotification, nullptr, [weakManager, weakDocument](const VTLNotification& notification) {
                const auto container = VTLObjectFromVariant<VTLModelObject>(notification.userInfo.value(VTLPageElementsDidChangeNotificationContainerKey));
                const auto manager = weakManager.lock();
                const auto document = weakDocument.lock();
                if (manager && document && container && container->document() == document)
                    manager->invalidateCacheItemWithIdentifier(container->identifier());
            });
    }

    const std::shared_ptr<VTLPageThumbnailRenderingManager>& manager() const { return m_manager; }

    // For a working copy at /work/a the folder becomes /work/a/cache/page-rendering. Without a
    // document or a local path the manager gets an empty URL.
    void updateCacheFolder()
    {
        const auto document = m_document.lock();
        const QString workingCopy = document ? document->activeDocumentURL().toLocalFile() : QString();
        m_manager->setCacheDirectoryURL(workingCopy.isEmpty() ? QUrl()
                                                              : QUrl::fromLocalFile(QDir(workingCopy).filePath(VTLPageThumbnailRenderingManager::kCacheFolderName)));
    }

    void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                 double collationTimeout, const QString& collatedFinishBlockIdentifier, FinishBlock finishBlock) override
    {
        // The working copy may have moved since (a save elsewhere).
        updateCacheFolder();
        // Requests with the same collated and object identifiers share a key; without a collated
        // one the counter makes the key unique. For object P the first plain request gives "P#1",
        // a line break and "P"; the collated name "list" gives "list", a line break and "P".
        // Ending with the object's identifier keeps several pages requested under one collated
        // name apart.
        const QString key = (collatedFinishBlockIdentifier.isEmpty() ? QStringLiteral("%1#%2").arg(identifier).arg(++m_nextKey)
                                                                     : collatedFinishBlockIdentifier)
                            + QLatin1Char('\n') + identifier;
        // Stored before the manager is asked, since one answer from it has to serve each block
        // gathered under the key.
        m_waiting[key].append(std::move(finishBlock));
        // The answer below captures this as a bare pointer, so the weak token has to tell it
        // whether the adapter still exists.
        const std::weak_ptr<int> alive = m_alive;
        auto answer = [this, alive, key](const QImage& image) {
            if (alive.expired())
                return;
            // take() removes the list before the blocks run, so a block may ask again under the
            // same key, and a second answer for that key finds nothing to call.
            const QList<FinishBlock> blocks = m_waiting.take(key);
            for (const FinishBlock& block : blocks)
                if (block)
                    block(image);
        };
        const bool isPage = bool(std::dynamic_pointer_cast<VTLPage>(object));
        // The null image is sent through the main queue, so the caller's block does not run from
        // within its own request.
        if (!isPage || identifier.isEmpty()) {
            // The manager answers nothing for these: the interface answers every request.
            VTLDispatchQueue::main().async([answer] { answer(QImage()); });
            return;
        }
        m_manager->fetchThumbnailForObject(object, identifier, options, collationTimeout, key,
                                           [answer](const QImage& image, quint64) {
                                               VTLDispatchQueue::main().async([answer, image] { answer(image); });
                                           });
    }

    ~VTLPageThumbnailContentAdapter() override
    {
        // Requests still waiting get a null image when the adapter goes, so they are not left
        // without an answer.
        const QHash<QString, QList<FinishBlock>> waiting = std::move(m_waiting);
        for (const auto& blocks : waiting)
            for (const FinishBlock& block : blocks)
                if (block)
                    block(QImage());
    }

private:
    std::weak_ptr<VTLDocument> m_document;
    std::shared_ptr<VTLPageThumbnailRenderingManager> m_manager;
    std::shared_ptr<int> m_alive;
    QHash<QString, QList<FinishBlock>> m_waiting;
    quint64 m_nextKey = 0;
    VTLObserverToken m_elementsObserver;
};

struct PageThumbnailEntry
{
    std::weak_ptr<VTLDocument> document;
    std::shared_ptr<VTLPageThumbnailContentAdapter> adapter;
};

QHash<const void*, PageThumbnailEntry>& pageThumbnailEntries()
{
    static QHash<const void*, PageThumbnailEntry> entries;
    return entries;
}

// Finds or makes the document's adapter. Entries of closed documents are dropped at the next
// look-up and not at the moment of closing, so an adapter can outlive its document until then. The
// table owns the adapter; callers must not delete the pointer or keep it beyond the document's
// life.
VTLPageThumbnailContentAdapter* pageThumbnailAdapterForDocument(const std::shared_ptr<VTLDocument>& document)
{
    if (!document)
        return nullptr;
    auto& entries = pageThumbnailEntries();
    // Managers of closed documents go (another document may reuse the address).
    for (auto it = entries.begin(); it != entries.end();)
        it = it->document.expired() ? entries.erase(it) : std::next(it);
    PageThumbnailEntry& entry = entries[document.get()];
    // For a new document operator[] has just made an empty entry, which shows by its missing
    // adapter. Comparing the document as well rules out an entry made for another one at this
    // address.
    if (!entry.adapter || entry.document.lock() != document)
        entry = PageThumbnailEntry{document, std::make_shared<VTLPageThumbnailContentAdapter>(document)};
    return entry.adapter.get();
}

} // namespace

// Returns the manager that also serves the content layer for this document, or nullptr without a
// document.
std::shared_ptr<VTLPageThumbnailRenderingManager> VTLPageThumbnailRenderingManagerForDocument(const std::shared_ptr<VTLDocument>& document)
{
    VTLPageThumbnailContentAdapter* adapter = pageThumbnailAdapterForDocument(document);
    return adapter ? adapter->manager() : nullptr;
}

void VTLAssetsRegisterPageThumbnails()
{
    // The static makes repeated calls add the clean-up once. Qt runs it while the application
    // object is being destroyed, so the managers go before static objects do.
    static const bool clearedWithApplication = [] {
        qAddPostRoutine([] { pageThumbnailEntries().clear(); });
        return true;
    }();
    Q_UNUSED(clearedWithApplication)
    VTLContentSetPageThumbnailRendererLookup([](const VTLModelDocumentContextPtr& context) -> VTLContentPageThumbnailRenderer* {
        // A context that is no VTLDocument casts to null, for which the look-up gives nullptr.
        return pageThumbnailAdapterForDocument(std::dynamic_pointer_cast<VTLDocument>(context));
    });
}
