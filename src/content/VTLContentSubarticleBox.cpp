// The subarticle box's model: its keys and declarations, the link to the subarticle, preview
// requests and the notifications that start them or bring their file (see VTLContentSubarticleBox.h).
#include "content/VTLContentSubarticleBox.h"

#include "content/VTLArticle.h"
#include "content/VTLContentElementDeclarations.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "model/VTLInspectorBindableModel.h"
#include "content/VTLPage.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLScreens.h"
#include "foundation/VTLThreading.h"
#include "graphics/VTLImageProperties.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardContext.h"

#include <QFileInfo>
#include <QThread>
#include <QCoreApplication>

// Links the box to an article by identifier, asks a thumbnail renderer for a picture of that
// article's first page, and presents the resulting file as the single image of the image box it
// derives from. One request in refreshPreview has two results that arrive separately: the finish
// block brings the picture's size, and the saved-to-disk notification brings its path. Storing the
// path clears the measured size and recomputes the scale, so the image geometry follows whichever
// file is current. The link lives twice, as a stored identifier and as a weak cached pointer, and
// setAssociatedSubarticle writes both. The notification handlers and refreshPreview are brought to
// the main thread when their triggers come from elsewhere.
const QString kVTLContentSubarticleBoxPreviewImagePathKey = QStringLiteral("previewImagePath");
const QString kVTLHTMLExporterSubarticlesKey = QStringLiteral("VTLSubarticles");
const QString kVTLHTMLExporterSubarticlePosterURLKey = QStringLiteral("VTLSubarticlePosterURL");
const QString kVTLHTMLExporterSubarticleFullscreenViewportsKey = QStringLiteral("VTLSubarticleFullscreenViewports");
const QString kVTLHTMLExporterSubarticleURLsKey = QStringLiteral("VTLSubarticleURLs");
const QString kVTLHTMLExporterSubarticleFullscreenURLsKey = QStringLiteral("VTLSubarticleFullscreenURLs");

namespace {

constexpr double kPreviewCollationTimeout = 0.5;
constexpr double kPreviewCompression = 0.9;

bool subarticleBoxOnMainThread()
{
    // Without an application object the answer is false on whatever thread asks, so callers then
    // take the dispatching path.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QPair<QString, QVariantMap> fixedViewElement(const char* identifier)
{
    return {QLatin1String(identifier), {{QStringLiteral("viewElementOptionFoldable"), false}}};
}

} // namespace

const VTLKeyValueClass& VTLContentSubarticleBox::staticClass()
{
    // The lambda runs once, on first use, and C++ makes concurrent first callers wait for it, so
    // the element tables are declared a single time. The class object is itself static, which
    // keeps the returned reference valid after the lambda ends.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentSubarticleBox"),
            &VTLContentImageBox::staticClass(),
            [] { return std::make_shared<VTLContentSubarticleBox>(); },
            {
                VTLKey(kVTLInspectorSubarticleAssociatedArticleIdentifierKey, VTLValueType::String).stored(),
                VTLKey(kVTLContentSubarticleBoxPreviewImagePathKey, VTLValueType::String).stored().announced(),
                VTLKey(kVTLInspectorContentSubarticleAnimationKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(0)),
                VTLKey(kVTLInspectorMetricsConstrainProportionsActiveKey, VTLValueType::Bool).stored().defaultValue(true),
            },
            {},
        });
        VTLContentElementDeclareClass(c, {std::nullopt, [](VTLContentElementTables& tables) {
            tables.possibleInspectorBindings.insert(kVTLInspectorMetricsConstrainProportionsActiveKey, false);
            tables.possibleInspectorBindings.insert(kVTLInspectorContentSubarticleAnimationKey, true);
            tables.possibleInspectorBindings.insert(kVTLInspectorSubarticleAssociatedArticleIdentifierKey, true);
            // The image box item leaves the tab list and the subarticle item is put in front;
            // further down the image box item gets an empty list of view elements, so it
            // contributes none of its own.
            tables.tabItems.removeAll(kVTLInspectorItemTypeImageBox);
            tables.prependTabItem(kVTLInspectorItemTypeSubarticleBox, kVTLInspectorViewControllerItemSubarticleBox,
                                  {fixedViewElement("viewElementImagePreview"), fixedViewElement("viewElementAnimation")});
            tables.tabItemViewElements.insert(kVTLInspectorItemTypeImageBox, {});
        }});
        return c;
    }();
    return cls;
}

VTLContentSubarticleBox::VTLContentSubarticleBox(const VTLKeyValueClass& cls) : VTLContentImageBox(cls)
{
    // Only values are set up here. Observing has to wait, because weak_from_this() is empty until
    // a shared pointer owns the box.
    setup();
}

VTLContentSubarticleBox::~VTLContentSubarticleBox() = default;

VTLKeyValueObjectPtr VTLContentSubarticleBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLContentImageBox::initWithStorageDictionary(dictionary);
    // The base may hand back an object other than this one; such a result is passed on without
    // touching this box.
    if (result.get() == this) {
        // The constructor has already set the flag, so this call returns at once and the loaded
        // values stay, for example a stored false for constrained proportions.
        setup();
        startObserving();
    }
    return result;
}

void VTLContentSubarticleBox::setup()
{
    // test_and_set() returns the previous state: false for the first caller, which goes on, and
    // true for later ones, which leave.
    if (m_setupDone.test_and_set())
        return;
    setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
    updateAspectRatio();
}

void VTLContentSubarticleBox::startObserving()
{
    // A second registration would run each handler twice per notification and so request two
    // renderings for one change.
    if (m_observing)
        return;
    m_observing = true;
    // Thumbnails are announced from the renderer's threads, which may race the box's destruction:
    // the callbacks hold the box weakly and reach it on the main thread only, where it dies.
    const std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    // Wraps a member function into a callback that the notification center can keep without owning
    // the box.
    auto onMainThread = [weak](void (VTLContentSubarticleBox::*handler)(const VTLNotification&)) {
        return [weak, handler](const VTLNotification& notification) {
            // The notification is captured by value because the block may run after the posting
            // call has returned. The locked pointer then keeps the box alive while its handler
            // runs, and a box that is already gone is skipped.
            auto deliver = [weak, handler, notification] {
                if (const auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(weak.lock()))
                    (box.get()->*handler)(notification);
            };
            // On the main thread the handler runs before the post returns; elsewhere it is queued
            // without waiting, so a rendering thread is not held up by the main thread.
            if (subarticleBoxOnMainThread())
                deliver();
            else
                VTLThreadingDispatchBlockOnMainThread(std::move(deliver), false);
        };
    };
    auto& center = VTLNotificationCenter::defaultCenter();
    // The callbacks do their own filtering: pageElementsDidChange compares page identifiers and
    // thumbnailWasSaved compares cache names. Notifications about other pages and pictures
    // therefore reach them and are dropped there.
    m_pageElementsObserver = center.addObserver(VTLPageElementsDidChangeNotification, nullptr,
                                                onMainThread(&VTLContentSubarticleBox::pageElementsDidChange));
    m_thumbnailObserver = center.addObserver(VTLThumbnailWasSavedToDiskNotification, nullptr,
                                             onMainThread(&VTLContentSubarticleBox::thumbnailWasSaved));
}

// ---- the subarticle ----

std::shared_ptr<VTLArticle> VTLContentSubarticleBox::associatedSubarticle() const
{
    // While the cached article is alive it is returned without looking at the stored identifier.
    // The lookup below runs only when the weak pointer is empty or has expired.
    if (auto cached = m_associatedSubarticle.lock())
        return cached;
    const QString identifier = value(kVTLInspectorSubarticleAssociatedArticleIdentifierKey).toString();
    if (identifier.isEmpty())
        return nullptr;
    const VTLModelObjectPtr container = contentElementContainer();
    // The box's own document is asked only when there is no container; a container without a
    // document ends in a null article.
    const VTLModelDocumentContextPtr document = container ? container->document() : this->document();
    VTLModelManager* manager = document ? document->modelManager() : nullptr;
    auto article = manager ? manager->objectWithIdentifier<VTLArticle>(identifier) : nullptr;
    // A failed lookup stores an empty pointer, so the next call searches again and can succeed
    // once the article is in the model.
    m_associatedSubarticle = article;
    return article;
}

void VTLContentSubarticleBox::setAssociatedSubarticle(const std::shared_ptr<VTLArticle>& article)
{
    // The cache is set before the value, so whatever reads the link during setValue already gets
    // the new article. Null empties both the cache and the identifier, and refreshPreview then
    // returns for want of a page.
    m_associatedSubarticle = article;
    setValue(kVTLInspectorSubarticleAssociatedArticleIdentifierKey, article ? article->identifier() : QString());
    refreshPreview();
}

std::shared_ptr<VTLPage> VTLContentSubarticleBox::firstPageOfSubarticle() const
{
    const auto article = associatedSubarticle();
    return article ? article->firstPage() : nullptr;
}

// ---- the preview ----

QString VTLContentSubarticleBox::cacheIdentifier() const
{
    const auto page = firstPageOfSubarticle();
    // For box B1 and first page P7 the name is "_subarticle-B1-P7". Holding both identifiers, it
    // differs between two boxes that show the same page, and it changes when the first page does,
    // so a file saved late for the former page no longer matches in thumbnailWasSaved.
    return page ? QStringLiteral("_subarticle-%1-%2").arg(identifier(), page->identifier()) : identifier();
}

QString VTLContentSubarticleBox::collationIdentifier() const
{
    // Names the box alone, unlike cacheIdentifier(), so successive requests of one box share it
    // even when the first page has changed in between.
    return QStringLiteral("__kSubarticleBoxImage-%1").arg(identifier());
}

bool VTLContentSubarticleBox::showsEmptyBoxIcon() const
{
    const auto page = firstPageOfSubarticle();
    if (!page)
        return true;
    // Each acquire is paired with the unref below, also when no manager comes back. The answer is
    // worked out before the unref, and a return placed between the two would leave the acquisition
    // open.
    const auto manager = page->acquireContentElementsManager();
    const bool empty = !manager || manager->vtlEmittedDomChildren().isEmpty();
    page->unrefContentElementsManager();
    return empty;
}

void VTLContentSubarticleBox::requestPreviewRendering()
{
    if (subarticleBoxOnMainThread()) {
        refreshPreview();
        return;
    }
    // shared_from_this() throws std::bad_weak_ptr on a box that no shared pointer owns, so this
    // path and refreshPreview need an owned box.
    std::weak_ptr<VTLModelObject> weak = std::static_pointer_cast<VTLModelObject>(shared_from_this());
    // The caller blocks until refreshPreview has returned, so it must not hold a lock the main
    // thread may be waiting for. What it waits for is the request being made, not the picture's
    // path.
    VTLThreadingDispatchBlockOnMainThread(
        [weak] {
            if (auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(weak.lock()))
                box->refreshPreview();
        },
        true);
}

void VTLContentSubarticleBox::refreshPreview()
{
    const auto page = firstPageOfSubarticle();
    // This and the other early returns come before the task is opened on the holding page, so
    // leaving here needs no matching close.
    if (!page || page->width() == 0 || page->height() == 0)
        return;
    const VTLModelObjectPtr container = contentElementContainer();
    // The document is taken from the container, or from the box when it has no container; the
    // subarticle page's document is the last resort.
    VTLModelDocumentContextPtr document = container ? container->document() : this->document();
    if (!document)
        document = page->document();
    VTLContentPageThumbnailRenderer* renderer = VTLContentPageThumbnailRendererForDocument(document);
    if (!renderer)
        return;
    const double scale = VTLLargestBackingScaleFactorOfAllScreens();
    // The size is in pixels of the densest screen: a 300 by 200 frame at a factor of 2 asks for
    // 600 by 400. Rendering is forced because the cache name stays the same when the page's
    // content changes, so the name cannot tell an outdated picture from a current one.
    const QVariantMap options{
        {kVTLThumbnailRenderingManagerOptionRenderingSizeKey, QSizeF(frame().width() * scale, frame().height() * scale)},
        {kVTLThumbnailRenderingManagerOptionForceRenderingKey, true},
        {kVTLThumbnailRenderingManagerOptionDiskCacheCompressionKey, kPreviewCompression},
    };
    // The request's own finish block closes the task it opened on this page, whatever happens to
    // the box, the cache name or the rendering meanwhile.
    const auto holder = std::dynamic_pointer_cast<VTLPage>(containerPage());
    // Opened before the fetch, so the finish block cannot close the task before it exists. A box
    // that is on no page opens nothing, and its block finds an empty weak pointer and closes
    // nothing.
    if (holder)
        holder->beginTaskAffectingWebkitContentPreparation();
    // Weak pointers keep a pending request from prolonging the life of the page or the box. The
    // page is remembered as it was at the request, so a box that moves meanwhile still closes the
    // task where it was opened.
    std::weak_ptr<VTLPage> weakHolder = holder;
    std::weak_ptr<VTLModelObject> weakBox = std::static_pointer_cast<VTLModelObject>(shared_from_this());
    renderer->fetchThumbnailForObject(page, cacheIdentifier(), options, kPreviewCollationTimeout, collationIdentifier(),
                                      [weakBox, weakHolder](const QImage& image) {
                                          if (auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(weakBox.lock());
                                              box && !image.isNull()) {
                                              // Taking the size from the image in memory spares
                                              // reading the file, until a newly set path clears
                                              // the flag. A null image leaves the previous size as
                                              // it was.
                                              box->m_previewImageSize = VTLImageCGImageGetSize(image);
                                              box->m_previewImageSizeMeasured = true;
                                          }
                                          // Kept outside the test above, so that the task is
                                          // closed also when the box is gone or the image is null.
                                          if (auto page = weakHolder.lock())
                                              page->finishTaskAffectingWebkitContentPreparation();
                                      });
}

void VTLContentSubarticleBox::thumbnailWasSaved(const VTLNotification& notification)
{
    const QString identifier = notification.userInfo.value(kVTLThumbnailWasSavedToDiskNotificationIdentifierKey).toString();
    const QString path = notification.userInfo.value(VTLThumbnailWasSavedToDiskNotificationPathKey).toString();
    // Without a path the current picture stays.
    if (path.isEmpty())
        return;
    if (identifier == cacheIdentifier())
        setPreviewImagePath(QUrl::fromLocalFile(path).toString());
}

void VTLContentSubarticleBox::pageElementsDidChange(const VTLNotification& notification)
{
    const auto container = VTLObjectFromVariant<VTLModelObject>(notification.userInfo.value(VTLPageElementsDidChangeNotificationContainerKey));
    if (!container)
        return;
    const auto page = firstPageOfSubarticle();
    // The comparison is with the subarticle's first page, not with the page that holds the box;
    // changes on the subarticle's second page cause no request.
    if (page && container->identifier() == page->identifier())
        requestPreviewRendering();
}

// ---- image box overrides ----

QSizeF VTLContentSubarticleBox::workingImageSizeForAssetIdentifier(const QString&) const
{
    // Measured on first demand and then remembered. A file that yields no positive size leaves the
    // flag unset, so the next call tries again, and until then the size is 0 by 0.
    if (!m_previewImageSizeMeasured) {
        const QUrl url = workingImageURLForAssetIdentifier(QString());
        if (!url.isEmpty()) {
            m_previewImageSize = VTLImageSizeOfImageAtURL(url);
            m_previewImageSizeMeasured = m_previewImageSize.width() > 0 && m_previewImageSize.height() > 0;
        }
    }
    return m_previewImageSizeMeasured ? m_previewImageSize : QSizeF(0, 0);
}

QSizeF VTLContentSubarticleBox::originalImageSizeForAssetIdentifier(const QString& identifier) const
{
    return workingImageSizeForAssetIdentifier(identifier);
}

QUrl VTLContentSubarticleBox::workingImageURLForAssetIdentifier(const QString&) const
{
    // The stored text comes from a file: only a file inside the working copy is a picture of
    // ours (a path of an earlier session or another place is not read).
    const QUrl url(previewImagePath(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return {};
    const VTLModelObjectPtr container = contentElementContainer();
    // A context that is not a VTLDocument has no working copy here: root stays empty and no URL is
    // returned.
    const auto document = std::dynamic_pointer_cast<VTLDocument>(container ? container->document() : this->document());
    const QString root = document ? QFileInfo(document->activeDocumentURL().toLocalFile()).canonicalFilePath() : QString();
    // canonicalFilePath() resolves links and ".." and is empty for a file that does not exist, so
    // the prefix test sees the real location and a missing file fails it.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added slash keeps siblings out: with root "/docs/a", the file "/docs/ab/p.png" would
    // otherwise pass. An empty root has to be refused first, since the prefix would then be just
    // "/" and fit every absolute path.
    return !root.isEmpty() && file.startsWith(root + QLatin1Char('/')) ? QUrl::fromLocalFile(file) : QUrl();
}

QUrl VTLContentSubarticleBox::originalImageURLForAssetIdentifier(const QString& identifier) const
{
    return workingImageURLForAssetIdentifier(identifier);
}

QRectF VTLContentSubarticleBox::viewportForAssetIdentifier(const QString& identifier) const
{
    const QRectF stored = VTLContentImageBox::viewportForAssetIdentifier(identifier);
    // A stored viewport with a zero width or height counts as none. The rectangle is in fractions
    // of the picture, so 0, 0, 1, 1 covers all of it.
    return stored.width() > 0 && stored.height() > 0 ? stored : QRectF(0, 0, 1, 1);
}

void VTLContentSubarticleBox::setFrame(const QRectF& frame)
{
    // The base takes the new frame before the ratio is updated. No picture is requested here;
    // updateEditingWebView does that once a size change is final.
    VTLContentImageBox::setFrame(frame);
    updateAspectRatio();
}

void VTLContentSubarticleBox::setValue(const QString& key, const QVariant& value)
{
    // The base stores the value first, so the measuring and scaling below already read the new
    // path.
    VTLContentImageBox::setValue(key, value);
    if (key != kVTLContentSubarticleBoxPreviewImagePathKey)
        return;
    // A new picture is measured anew: its size may differ from the last one's.
    m_previewImageSizeMeasured = false;
    // This also runs when the path text is unchanged, as a new rendering may have been saved under
    // the same name. The flag must be cleared before this call, or the scale could come from the
    // old picture's size. A result of zero or less leaves the stored scale alone.
    const double scale = computeScaleForViewport(viewportForAssetIdentifier(QString()));
    if (scale > 0)
        VTLContentImageBox::setValue(kVTLContentImageBoxScaleKey, scale);
}

void VTLContentSubarticleBox::contentElementDidMoveToContainerProvider(const VTLModelObjectPtr& provider)
{
    VTLContentImageBox::contentElementDidMoveToContainerProvider(provider);
    auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(provider);
    // A page that is itself being rendered as a thumbnail must not set off a further preview, or
    // one rendering would start the next. A provider that is no tree object, or has no parent yet,
    // is passed over too.
    if (tree && tree->parentObject() && !VTLContentPageIsBeingRenderedAsThumbnail(tree->identifier()))
        refreshPreview();
}

// ---- pasting ----

void VTLContentSubarticleBox::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                             const VTLModelDocumentContextPtr& document)
{
    // The box's document may not be reachable while it is being pasted: the identifier is kept.
    const auto article = associatedSubarticle();
    // The stored identifier stands in when the article cannot be resolved, so
    // finishPastingIntoContainer still has a name to look up.
    m_pastedSubarticleIdentifier = article ? article->identifier() : value(kVTLInspectorSubarticleAssociatedArticleIdentifierKey).toString();
    VTLContentImageBox::prepareForPastingIntoContainer(container, topLevel, document);
}

void VTLContentSubarticleBox::finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                         const VTLModelDocumentContextPtr& document)
{
    VTLContentImageBox::finishPastingIntoContainer(container, topLevel, document);
    // When the context knows a pasted copy, setAssociatedSubarticle replaces the cached source
    // article as well as the identifier, and requests a preview of the copy. Without a copy the
    // link stays as it is.
    const auto context = VTLModelObjectsPBoardContext::currentContextForDocument(document.get());
    if (!context || m_pastedSubarticleIdentifier.isEmpty())
        return;
    // The context finds the pasted copy under the identifier it had in the source.
    if (auto pasted = std::dynamic_pointer_cast<VTLArticle>(context->objectForIdentifier(m_pastedSubarticleIdentifier)))
        setAssociatedSubarticle(pasted);
    // Cleared after use, so a later finish without its own prepare does not link the box again.
    m_pastedSubarticleIdentifier.clear();
}
