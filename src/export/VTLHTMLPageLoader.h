// VTLHTMLPageLoader: a page rendered for the export, ready to be read back as HTML.
//
// Pages are rendered with a template's skeleton, which is foreign code: nothing of the page may
// run in the editor's process. The page builds its HTML as the web layer's emission does (a
// document without a window), and the loader parses that HTML into another document without a
// window, held by a hidden web view whose own document is empty. Skeleton scripts are thus kept
// as markup and written out, never run, and nothing of the page loads.
//
// Every load has a deadline (a page whose content never comes, a skeleton that never arrives):
// when it passes, the load ends with an error naming the page and the view goes. The loader, not
// the caller, keeps the view alive while it loads, and until the main loop's next turn after the
// ready block has run; then a few views are kept a moment for the next pages with the same base,
// size and zoom (their host document is empty, the pages' documents go with their handles).
// Main thread only.
#pragma once

#include "foundation/VTLError.h"
#include "web/VTLWebkitContent.h"

#include <QRectF>
#include <QSize>
#include <QVariantMap>

#include <functional>
#include <memory>

class VTLDOMDocument;
class VTLPage;
class VTLWebView;

// Number: the zoom factor of the hidden view (absent or 0: 1). The page thumbnails hand the same
// key to the loader, so the one constant lives with them (src/assets).
extern const QString kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey;

namespace VTLHTMLPageLoader {

// Called once with the view and the page's document.
using ReadyBlock = std::function<void(VTLWebView* webView, const VTLDOMDocument& document)>;
// Called once, instead of the ready block, when the page could not be rendered in time.
using FailureBlock = std::function<void(const VTLError& error)>;

// Starts loading `page` with `attributes` (the editor's defaults added for absent keys); exactly
// one of the two blocks is called later. NO, and neither block is called, without a page.
bool loadPageIntoWebView(const std::shared_ptr<VTLPage>& page, const QVariantMap& attributes, ReadyBlock ready,
                         FailureBlock failed);

// Loads content another producer makes the same way (the flow layout of an article): `make` is
// called once and answers through its block (nothing: the load fails); `title` names the load in
// errors. NO, and neither block is called, without a maker.
using ContentMaker = std::function<void(VTLWebkitContentProvider::ReadyBlock made)>;
bool loadContentIntoWebView(const QString& title, const QSize& size, double zoom, ContentMaker make, ReadyBlock ready,
                            FailureBlock failed);

// The hidden view's size for a page frame: scaled by the zoom and rounded up.
QSize webViewSizeForPageFrame(const QRectF& frame, const QVariantMap& attributes);
double zoomFactorForAttributes(const QVariantMap& attributes);

// How long one load may take (default 60 s); for tests.
int deadlineMilliseconds();
void setDeadlineMilliseconds(int milliseconds);
// Views loading now.
int loadingWebViewCount();
// Views kept for the next pages; whether views are kept at all (on by default; off drops them). For tests.
int keptWebViewCount();
void setKeepsWebViews(bool keeps);
// Told of every load as it starts, with the page and its attributes; for tests.
void setLoadObserver(std::function<void(const VTLPage& page, const QVariantMap& attributes)> observer);

} // namespace VTLHTMLPageLoader
