// VTLPage as content provider: the page's HTML through the emitter, the editing web view's
// background, the preparation tasks of its web content and the blank thumbnails.
#include "content/VTLPage.h"

#include "content/VTLContentElementsManager.h"
#include "foundation/VTLCSSColor.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLThreadingAtomics.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLCSS.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

#include <QCache>
#include <QPainter>
#include <cmath>

void VTLPage::vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready)
{
    // Always on a later turn of the main loop, also when asked there: callers finish their own
    // set-up before the content arrives.
    const Ptr self = std::static_pointer_cast<VTLPage>(sharedModelObject());
    VTLDispatchQueue::main().async([self, attributes, ready = std::move(ready)]() {
        auto* emitter = new VTLWebkitHTMLEmitter();
        QVariantMap rootStyles{{QStringLiteral("background-color"), VTLCSSStringFromColor(self->pageBackgroundColor())}};
        // The editor's page element has no size of its own (the style sheet serves both page
        // types): without the page's size it would show nothing. Release pages take the device's.
        if (!VTLHTMLExportServices::shared().isReleaseConfiguration(attributes)) {
            rootStyles.insert(QStringLiteral("width"), QStringLiteral("%1px").arg(self->width()));
            rootStyles.insert(QStringLiteral("height"), QStringLiteral("%1px").arg(self->height()));
        }
        const ManagerPtr manager = self->acquireContentElementsManager();
        emitter->emitHTMLFromEmittingNode(
            std::static_pointer_cast<VTLWebkitHTMLEmittingNode>(manager), attributes, rootStyles,
            [self, attributes, ready, emitter](const QByteArray& data, const QString& textEncodingName) {
                std::optional<VTLWebkitContent> content;
                if (!data.isNull())
                    content = VTLWebkitContent::create(data, QStringLiteral("text/html"), textEncodingName,
                                                       VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(attributes));
                if (ready)
                    ready(content);
                self->unrefContentElementsManager();
                // Called from inside the emitter: it goes once the call has returned.
                emitter->deleteLater();
            });
    });
}

void VTLPage::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    (void)userInfo;
    auto* editingView = qobject_cast<VTLEditingWebView*>(webView);
    // The title is announced for the lists that show it; the page shows nothing of it.
    if (!editingView || editingView->sourceModelIdentifier() != identifier() || keyPath == kVTLDocumentStructureModelTitleKey)
        return;
    const VTLDOMElement root = editingView->editingContentRootElement();
    if (!root.isElement())
        return;
    if (keyPath == kVTLInspectorPageBackgroundColorKey)
        VTLCSSSetStylePropertyForElement(root, QStringLiteral("background-color"), VTLCSSStringFromColor(pageBackgroundColor()));
    VTLPostPageElementsDidChangeNotification(static_cast<const VTLModelObject*>(this), VTLVariantFromObject(sharedModelObject()), VTLVariantFromObject(document()),
                                             QVariant::fromValue(static_cast<QObject*>(webView)), false);
}

// ---- preparation of web content ----

void VTLPage::beginTaskAffectingWebkitContentPreparation()
{
    ++m_preparationNumTasks;
    // A running task keeps the elements loaded; its finish gives the hold back.
    ++m_contentElementsRefCnt;
}

void VTLPage::finishTaskAffectingWebkitContentPreparation()
{
    QList<std::function<void()>> waiting;
    {
        std::lock_guard guard(m_preparationLock);
        if (VTLAtomicDecrementBoundedAtZero32(m_preparationNumTasks) == 0)
            waiting.swap(m_preparationFinishBlocks);
    }
    for (auto& block : waiting)
        VTLDispatchQueue::main().async(std::move(block));
    const std::weak_ptr<VTLPage> weak = std::static_pointer_cast<VTLPage>(sharedModelObject());
    VTLDispatchQueue::main().async([weak]() {
        if (const Ptr self = weak.lock())
            self->unrefContentElementsManager();
    });
}

void VTLPage::scheduleBlockOnFinishedPreparationOfWebkitContent(std::function<void()> block)
{
    if (!block)
        return;
    {
        std::lock_guard guard(m_preparationLock);
        if (m_preparationNumTasks.load() != 0) {
            m_preparationFinishBlocks.append(std::move(block));
            return;
        }
    }
    block();
}

// ---- thumbnails ----

QSizeF VTLPage::thumbSizeWithConstraints(const QSizeF& constraints) const
{
    const double width = double(m_width);
    const double height = double(m_height);
    if (width <= 0 || height <= 0)
        return {};
    double scale = 0;
    if (constraints.width() > 0 || constraints.height() > 0)
        scale = constraints.width() > constraints.height() ? constraints.width() / width : constraints.height() / height;
    else
        scale = 250.0 / std::max(width, height);
    return QSizeF(std::ceil(width * scale), std::ceil(height * scale));
}

QImage VTLPage::defaultThumbnailForSize(const QSizeF& size) const
{
    static std::mutex lock;
    static QCache<QString, QImage> cache(20);
    const QSize pixels(int(std::ceil(size.width())), int(std::ceil(size.height())));
    // Blank thumbnails are drawn only at sizes a view can show.
    if (pixels.isEmpty() || pixels.width() > 16384 || pixels.height() > 16384)
        return {};
    const QString key = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());
    std::lock_guard guard(lock);
    if (const QImage* cached = cache.object(key))
        return *cached;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    cache.insert(key, new QImage(image));
    return image;
}
