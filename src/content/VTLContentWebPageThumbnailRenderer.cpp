#include "content/VTLContentWebPageThumbnailRenderer.h"

#include "content/VTLContentConstants.h"
#include "content/VTLPage.h"
#include "foundation/VTLCollatedAsynchronousBlockTask.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLThreading.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageWriting.h"
#include "model/VTLDocument.h"
#include "model/VTLPersistenceManager.h"
#include "web/VTLWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebFrame>
#include <QWebPage>

#include <cstdio>
#include <mutex>

namespace {

// Views are kept for the next rendering: making a web view costs far more than loading a page.
constexpr int kMaximumPooledViews = 2;

struct Request
{
    std::weak_ptr<VTLModelObject> object;
    QString identifier;
    QVariantMap options;
};

struct Collation
{
    std::shared_ptr<VTLCollatedAsynchronousBlockTask> task;
    QList<VTLContentPageThumbnailRenderer::FinishBlock> finishBlocks;
    Request request;
};

void runFinishBlocks(const QList<VTLContentPageThumbnailRenderer::FinishBlock>& blocks, const QImage& image)
{
    for (const auto& block : blocks)
        if (block)
            block(image);
}

QSize pixelSize(const QVariantMap& options, const QSizeF& pageSize)
{
    QSizeF size = options.value(kVTLThumbnailRenderingManagerOptionRenderingSizeKey).toSizeF();
    if (!(size.width() >= 1 && size.height() >= 1) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        size = pageSize;
    const double side = VTLContentWebPageThumbnailRenderer::kMaximumPixelSide;
    if (size.width() > side || size.height() > side)
        size.scale(side, side, Qt::KeepAspectRatio);
    return QSize(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())));
}

// The JPEG quality: the stored compression, 0.9 when missing or out of range.
double quality(const QVariantMap& options)
{
    bool ok = false;
    const double value = options.value(kVTLThumbnailRenderingManagerOptionDiskCacheCompressionKey).toDouble(&ok);
    return ok && value > 0 && value <= 1 ? value : 0.9;
}

} // namespace

struct VTLContentWebPageThumbnailRenderer::State : std::enable_shared_from_this<State>
{
    QHash<QString, Collation> collations;  // not yet rendering
    QList<VTLWebView*> freeViews;
    int inProgress = 0;
    // Blocks of renderings in progress, failed when the renderer goes.
    QHash<quint64, QList<FinishBlock>> rendering;
    quint64 nextRendering = 0;

    ~State()
    {
        for (const Collation& collation : std::as_const(collations)) {
            collation.task->cancel();
            runFinishBlocks(collation.finishBlocks, QImage());
        }
        for (const auto& blocks : std::as_const(rendering))
            runFinishBlocks(blocks, QImage());
        qDeleteAll(freeViews);
    }

    VTLWebView* dequeueView(const QSize& size)
    {
        VTLWebView* view = freeViews.isEmpty() ? new VTLWebView(QRect(QPoint(), size)) : freeViews.takeLast();
        // The picture is the page, without scroll bars.
        view->page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
        view->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
        view->resize(size);
        return view;
    }

    // Later, on the main queue: the view may be running the block that returns it.
    void enqueueView(VTLWebView* view)
    {
        std::weak_ptr<State> weak = weak_from_this();
        QTimer::singleShot(0, view, [weak, view] {
            view->setContentRenderedBlock(nullptr);
            const auto self = weak.lock();
            if (self && self->freeViews.size() < kMaximumPooledViews) {
                view->setHtml(QString());
                self->freeViews.append(view);
            } else {
                view->deleteLater();
            }
        });
    }

    void render(const QString& collationIdentifier);
    void finishRendering(quint64 ticket, const QString& path, const QImage& image, quint64 count, const QString& identifier);
};

namespace {

// Runs on the writing queue: the picture as JPEG into "<working copy>/cache", written aside and then
// swapped in. The written path, or empty.
QString writePageThumbnailToCache(const QImage& image, const QString& workingCopy, const QString& identifier, double jpegQuality)
{
    // The project may have closed meanwhile: a working copy that is gone is not made again.
    if (workingCopy.isEmpty() || !QFileInfo(workingCopy).isDir())
        return QString();
    const QDir cache(workingCopy + QStringLiteral("/cache"));
    if (!cache.exists() && !QDir().mkdir(cache.path()))
        return QString();
    const QString target = cache.filePath(identifier + QStringLiteral(".jpg"));
    const QString aside = cache.filePath(QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    VTLError error;
    if (!VTLImageWriteCGImageToFile(image, kVTLImageTypeJPEG, {}, QUrl::fromLocalFile(aside), &error, jpegQuality)) {
        QFile::remove(aside);
        return QString();
    }
    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(aside);
        return QString();
    }
    return target;
}

} // namespace

// Main thread, once the picture is written (or failed): announced, then the finish blocks run.
void VTLContentWebPageThumbnailRenderer::State::finishRendering(quint64 ticket, const QString& path, const QImage& image,
                                                                 quint64 count, const QString& identifier)
{
    // Gone from the table: the renderer went meanwhile and failed the blocks itself.
    if (!rendering.contains(ticket))
        return;
    const QList<FinishBlock> blocks = rendering.take(ticket);
    --inProgress;
    if (path.isEmpty()) {
        VTLLog(QStringLiteral("Page thumbnail %@ could not be made"), identifier);
        runFinishBlocks(blocks, QImage());
        return;
    }
    QVariantMap info{{VTLThumbnailWasSavedToDiskNotificationPathKey, path},
                     {VTLThumbnailWasSavedToDiskNotificationCollationCountKey, QVariant::fromValue<quint64>(count)},
                     {VTLThumbnailWasSavedToDiskNotificationImageKey, image},
                     {kVTLThumbnailWasSavedToDiskNotificationIdentifierKey, identifier}};
    VTLNotificationCenter::defaultCenter().post(VTLThumbnailWasSavedToDiskNotification, &identifier, info);
    runFinishBlocks(blocks, image);
}

void VTLContentWebPageThumbnailRenderer::State::render(const QString& collationIdentifier)
{
    if (!collations.contains(collationIdentifier))
        return;
    const Collation collation = collations.take(collationIdentifier);
    const quint64 count = collation.finishBlocks.size();
    const Request request = collation.request;
    const auto page = std::dynamic_pointer_cast<VTLPage>(request.object.lock());
    const auto document = page ? std::dynamic_pointer_cast<VTLDocument>(page->document()) : nullptr;
    // The cache identifier becomes a file name: only a single safe name is accepted.
    if (!page || !document || page->width() == 0 || page->height() == 0
        || !VTLPersistenceIsSafePathComponent(request.identifier + QStringLiteral(".jpg"))) {
        runFinishBlocks(collation.finishBlocks, QImage());
        return;
    }

    const quint64 ticket = nextRendering++;
    rendering.insert(ticket, collation.finishBlocks);
    ++inProgress;
    const QSize pageSize(int(std::min<quint64>(page->width(), kMaximumPixelSide)), int(std::min<quint64>(page->height(), kMaximumPixelSide)));
    VTLWebView* view = dequeueView(pageSize);
    const QSize size = pixelSize(request.options, pageSize);
    auto* guard = new QTimer();
    guard->setSingleShot(true);
    std::weak_ptr<State> weak = weak_from_this();
    // Ends the rendering once, with the written picture or with a null image.
    // It holds the page: the provider must outlive the load.
    auto ended = std::make_shared<bool>(false);
    QPointer<QTimer> guardPointer(guard);
    auto finish = [weak, ticket, view, guardPointer, ended, count, request, document, page](const QImage& image) {
        // The time limit and the rendered content may both come: the first one ends it.
        if (*ended)
            return;
        *ended = true;
        if (guardPointer) {
            guardPointer->stop();
            guardPointer->deleteLater();
        }
        VTLContentSetPageBeingRenderedAsThumbnail(page->identifier(), false);
        const auto self = weak.lock();
        if (!self || !self->rendering.contains(ticket)) {
            view->deleteLater();
            return;
        }
        self->enqueueView(view);
        if (image.isNull())
            return self->finishRendering(ticket, QString(), image, count, request.identifier);
        // Encoding and writing the JPEG would hold up the main thread: the serial queue keeps
        // writes of one picture in the order they were rendered.
        const QString workingCopy = document->activeDocumentURL().toLocalFile();
        const QString identifier = request.identifier;
        const double jpegQuality = quality(request.options);
        VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock(
            [weak, ticket, image, count, workingCopy, identifier, jpegQuality](VTLManagedDispatchQueue&) {
                const QString path = writePageThumbnailToCache(image, workingCopy, identifier, jpegQuality);
                VTLThreadingDispatchBlockOnMainThread(
                    [weak, ticket, image, count, identifier, path] {
                        if (const auto state = weak.lock())
                            state->finishRendering(ticket, path, image, count, identifier);
                    },
                    false);
            });
    };
    QObject::connect(guard, &QTimer::timeout, [finish] { finish(QImage()); });
    guard->start(kRenderingTimeLimit);
    view->setContentRenderedBlock([finish, size](VTLWebView* rendered) {
        finish(rendered->imageOfSize(size, true));
        return true;
    });
    VTLContentSetPageBeingRenderedAsThumbnail(page->identifier(), true);
    view->loadVTLWebkitContentFromProvider(page.get(), {{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                                        {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1},
                                                        {QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2},
                                                        {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
}

VTLContentWebPageThumbnailRenderer::VTLContentWebPageThumbnailRenderer() : m_state(std::make_shared<State>()) {}

VTLContentWebPageThumbnailRenderer::~VTLContentWebPageThumbnailRenderer() = default;

int VTLContentWebPageThumbnailRenderer::renderingsInProgress() const
{
    return m_state->inProgress;
}

void VTLContentWebPageThumbnailRenderer::fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier,
                                                                 const QVariantMap& options, double collationTimeout,
                                                                 const QString& collatedFinishBlockIdentifier, FinishBlock finishBlock)
{
    // Without a collation identifier a request is collated only with those of its own picture.
    const QString key = collatedFinishBlockIdentifier.isEmpty() ? QStringLiteral("__identifier-") + identifier : collatedFinishBlockIdentifier;
    const double timeout = std::isfinite(collationTimeout) ? std::clamp(collationTimeout, 0.0, 60.0) : 0.0;
    auto found = m_state->collations.find(key);
    if (found == m_state->collations.end()) {
        std::weak_ptr<State> weak = m_state;
        Collation collation;
        collation.task = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock([weak, key](VTLCollatedAsynchronousBlockTask&) {
            VTLThreadingDispatchBlockOnMainThread(
                [weak, key] {
                    if (const auto self = weak.lock())
                        self->render(key);
                },
                false);
        });
        found = m_state->collations.insert(key, collation);
    }
    found->request = Request{object, identifier, options};
    found->finishBlocks.append(std::move(finishBlock));
    const auto task = found->task;
    task->addFinishBlock([](VTLCollatedAsynchronousBlockTask&) {}, key);
    task->updateCollationTimeout(timeout);
}

void VTLContentRegisterWebPageThumbnailRenderer()
{
    struct Entry
    {
        std::weak_ptr<VTLModelDocumentContext> document;
        std::shared_ptr<VTLContentWebPageThumbnailRenderer> renderer;
    };
    static QHash<const void*, Entry> renderers;
    // The pooled web views go with the application object: after it, at exit, they cannot.
    static const bool clearedWithApplication = [] {
        qAddPostRoutine([] { renderers.clear(); });
        return true;
    }();
    Q_UNUSED(clearedWithApplication)
    VTLContentSetPageThumbnailRendererLookup([](const VTLModelDocumentContextPtr& document) -> VTLContentPageThumbnailRenderer* {
        // Renderers of closed documents go (another document may reuse the address).
        for (auto it = renderers.begin(); it != renderers.end();)
            it = it->document.expired() ? renderers.erase(it) : std::next(it);
        Entry& entry = renderers[document.get()];
        if (!entry.renderer || entry.document.lock() != document)
            entry = Entry{document, std::make_shared<VTLContentWebPageThumbnailRenderer>()};
        return entry.renderer.get();
    });
}
