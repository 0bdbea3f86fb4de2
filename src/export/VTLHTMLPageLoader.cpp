#include "export/VTLHTMLPageLoader.h"

#include "content/VTLPage.h"
#include "export/VTLExportTemplate.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTextCodec>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>
#include <cmath>

namespace {

std::atomic<int> pageLoaderDeadline{60000};

std::function<void(const VTLPage&, const QVariantMap&)>& pageLoadObserver()
{
    static std::function<void(const VTLPage&, const QVariantMap&)> observer;
    return observer;
}

// The hidden view's own document: empty, so that nothing of it runs; the page's document gets
// its URL (the skeleton's folder) as its base.
const QByteArray kPageLoaderHostDocument = QByteArrayLiteral("<!DOCTYPE html><html><head></head><body></body></html>");

struct PageLoad
{
    QString title;  // names the load in its errors
    QUrl base;      // the host document's, once it has loaded
    QSize size;
    double zoom = 1.0;
    QPointer<VTLWebView> view;
    VTLHTMLPageLoader::ReadyBlock ready;
    VTLHTMLPageLoader::FailureBlock failed;
    QTimer* deadline = nullptr;
    bool ended = false;
};
using PageLoadRef = std::shared_ptr<PageLoad>;

// The loads in progress: they hold their views (and pages) until they end.
QList<PageLoadRef>& loadingPages()
{
    static QList<PageLoadRef> loads;
    return loads;
}

// Views whose empty host document has loaded, kept a moment after their load for the next page
// with the same base, size and zoom: making a view and loading its host costs more than the rest
// of a page. The page's own documents are windowless and go with their handles, so a kept view
// holds nothing of the pages it served.
struct IdleView
{
    QPointer<VTLWebView> view;
    QUrl base;
    QSize size;
    double zoom = 1.0;
};
constexpr int kMaximumIdleViews = 6;
constexpr int kIdleViewLifeMilliseconds = 3000;

QList<IdleView>& idleViews()
{
    static QList<IdleView> views;
    return views;
}

void dropIdleViews()
{
    const QList<IdleView> views = std::exchange(idleViews(), {});
    for (const IdleView& idle : views)
        if (idle.view)
            idle.view->deleteLater();
}

QTimer& idleViewExpiry()
{
    static QTimer* timer = [] {
        auto* made = new QTimer(qApp);
        made->setSingleShot(true);
        QObject::connect(made, &QTimer::timeout, [] { dropIdleViews(); });
        return made;
    }();
    return *timer;
}

VTLWebView* takeIdleView(const QUrl& base, const QSize& size, double zoom)
{
    QList<IdleView>& views = idleViews();
    for (int i = views.size() - 1; i >= 0; --i) {
        if (!views[i].view) {
            views.removeAt(i);
            continue;
        }
        if (views[i].base == base && views[i].size == size && views[i].zoom == zoom)
            return views.takeAt(i).view.data();
    }
    return nullptr;
}

bool& keepsIdleViews()
{
    static bool keeps = true;
    return keeps;
}

bool keepIdleView(VTLWebView* view, const QUrl& base, const QSize& size, double zoom)
{
    if (!view || !qApp || !keepsIdleViews() || base.isEmpty() || idleViews().size() >= kMaximumIdleViews)
        return false;
    idleViews().append({view, base, size, zoom});
    idleViewExpiry().start(kIdleViewLifeMilliseconds);
    return true;
}

// Ends the load once. The view goes (or waits for the next page) with the next turn of the main
// loop, so it outlives the block and everything the block does synchronously.
void endPageLoad(const PageLoadRef& load, const VTLDOMDocument* document, const VTLError& error)
{
    if (load->ended)
        return;
    load->ended = true;
    loadingPages().removeAll(load);
    if (load->deadline) {
        load->deadline->stop();
        load->deadline->deleteLater();
        load->deadline = nullptr;
    }
    if (document && load->ready)
        load->ready(load->view.data(), *document);
    else if (load->failed)
        load->failed(error);
    load->ready = nullptr;
    load->failed = nullptr;
    if (VTLWebView* view = load->view.data()) {
        view->setLoadFinishedBlock(nullptr);
        const QUrl base = load->base;
        // Only a view whose host has loaded and served its page is kept, from the next turn on.
        if (document && !base.isEmpty()) {
            QMetaObject::invokeMethod(qApp, [weak = QPointer<VTLWebView>(view), base, size = load->size, zoom = load->zoom] {
                if (weak && !keepIdleView(weak.data(), base, size, zoom))
                    weak->deleteLater();
            }, Qt::QueuedConnection);
        } else {
            view->stop();
            view->deleteLater();
        }
    }
}

VTLError pageLoadError(const QString& title, const QString& reason)
{
    return VTLExportMakeError(kVTLErrorGenericErrorCode, QStringLiteral("The page \"%@\" could not be rendered: %@."),
                              {title, reason});
}

QString decodedContent(const VTLWebkitContent& content)
{
    QTextCodec* codec = QTextCodec::codecForName(content.textEncodingName().toLatin1());
    return (codec ? codec : QTextCodec::codecForName("UTF-8"))->toUnicode(content.data());
}

// The page's HTML in a document without a window, held by the view's empty document.
void parsePageContent(const PageLoadRef& load, const VTLWebkitContent& content)
{
    VTLWebView* view = load->view.data();
    if (load->ended || !view)
        return;
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view->mainFrame());
    const VTLDOMDocument document(
        runtime ? runtime->op(QStringLiteral("skeletonDocument"),
                              {decodedContent(content), QLatin1String(kVTLWebContentPolicyMarkerAttribute)})
                      .value<VTLDOMObject>()
                : VTLDOMObject());
    if (document.isNull() || document.documentElement().isNull()) {
        endPageLoad(load, nullptr, pageLoadError(load->title, QStringLiteral("its HTML could not be read")));
        return;
    }
    endPageLoad(load, &document, {});
}

void loadHostDocument(const PageLoadRef& load, const VTLWebkitContent& content)
{
    if (load->ended)
        return;
    if (VTLWebView* idle = takeIdleView(content.baseURL(), load->size, load->zoom)) {
        load->view = idle;
        load->base = content.baseURL();
        parsePageContent(load, content);
        return;
    }
    auto* view = new VTLWebView(QRect(QPoint(0, 0), load->size));
    if (load->zoom != 1.0)
        view->setContentZoomFactor(load->zoom);
    load->view = view;
    const auto host = VTLWebkitContent::create(kPageLoaderHostDocument, QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                               content.baseURL());
    if (!host) {
        endPageLoad(load, nullptr, pageLoadError(load->title, QStringLiteral("it has no base location")));
        return;
    }
    view->setLoadFinishedBlock([load, content](VTLWebView* webView, QWebFrame* frame) {
        if (frame != webView->mainFrame())
            return true;
        // Out of the engine's callback before the page's document is made.
        QMetaObject::invokeMethod(qApp, [load, content] {
            load->base = content.baseURL();
            parsePageContent(load, content);
        }, Qt::QueuedConnection);
        return false;
    });
    view->loadVTLWebkitContent(host);
}

} // namespace

namespace VTLHTMLPageLoader {

double zoomFactorForAttributes(const QVariantMap& attributes)
{
    const double zoom = attributes.value(kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey).toDouble();
    // Bounded: the view's size follows it.
    return std::isfinite(zoom) && zoom > 0 && zoom <= 16 ? zoom : 1.0;
}

QSize webViewSizeForPageFrame(const QRectF& frame, const QVariantMap& attributes)
{
    const double zoom = zoomFactorForAttributes(attributes);
    const auto side = [zoom](double length) { return int(std::min(std::ceil(std::max(0.0, length) * zoom), 32768.0)); };
    return QSize(side(frame.width()), side(frame.height()));
}

bool loadPageIntoWebView(const std::shared_ptr<VTLPage>& page, const QVariantMap& attributes, ReadyBlock ready,
                         FailureBlock failed)
{
    if (!page)
        return false;
    if (pageLoadObserver())
        pageLoadObserver()(*page, attributes);
    QVariantMap merged = attributes;
    const QVariantMap defaults = VTLWebView::defaultRenderingAttributes();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    const QString title = page->title().isEmpty() ? page->identifier() : page->title();
    // A page still preparing its content (a subarticle box reading its pages) is asked once it is
    // done; the deadline covers the wait.
    return loadContentIntoWebView(title, webViewSizeForPageFrame(page->pageFrame(), attributes), zoomFactorForAttributes(attributes),
                                  [page, merged](VTLWebkitContentProvider::ReadyBlock made) {
                                      page->scheduleBlockOnFinishedPreparationOfWebkitContent(
                                          [page, merged, made] { page->vtlWebkitContentWithAttributes(merged, made); });
                                  },
                                  std::move(ready), std::move(failed));
}

bool loadContentIntoWebView(const QString& title, const QSize& size, double zoom, ContentMaker make, ReadyBlock ready,
                            FailureBlock failed)
{
    if (!make)
        return false;
    auto load = std::make_shared<PageLoad>();
    load->title = title;
    load->ready = std::move(ready);
    load->failed = std::move(failed);
    load->size = size;
    load->zoom = zoom;
    load->deadline = new QTimer();
    load->deadline->setSingleShot(true);
    QObject::connect(load->deadline, &QTimer::timeout, [weak = std::weak_ptr<PageLoad>(load)] {
        if (const PageLoadRef load = weak.lock())
            endPageLoad(load, nullptr, pageLoadError(load->title, QStringLiteral("it did not finish loading in time")));
    });
    load->deadline->start(deadlineMilliseconds());
    loadingPages().append(load);
    make([load](const std::optional<VTLWebkitContent>& content) {
        QMetaObject::invokeMethod(qApp, [load, content] {
            if (load->ended)
                return;
            if (!content) {
                endPageLoad(load, nullptr, pageLoadError(load->title, QStringLiteral("its HTML could not be made")));
                return;
            }
            loadHostDocument(load, *content);
        }, Qt::QueuedConnection);
    });
    return true;
}

int deadlineMilliseconds()
{
    return pageLoaderDeadline.load();
}

void setDeadlineMilliseconds(int milliseconds)
{
    pageLoaderDeadline = std::max(1, milliseconds);
}

int loadingWebViewCount()
{
    return loadingPages().size();
}

int keptWebViewCount()
{
    return int(std::count_if(idleViews().cbegin(), idleViews().cend(), [](const IdleView& idle) { return !idle.view.isNull(); }));
}

void setKeepsWebViews(bool keeps)
{
    keepsIdleViews() = keeps;
    if (!keeps)
        dropIdleViews();
}

void setLoadObserver(std::function<void(const VTLPage&, const QVariantMap&)> observer)
{
    pageLoadObserver() = std::move(observer);
}

} // namespace VTLHTMLPageLoader
