// The first page thumbnail renderer (until the asset library's thumbnail manager replaces it): the
// page's own HTML in a pooled offscreen VTLWebView of the page's size, a snapshot scaled to the
// rendering size, written as JPEG into the working copy's "cache/" folder as "<cache
// identifier>.jpg" (written aside, then swapped in).
//
// Requests are collated per collation identifier with VTLCollatedAsynchronousBlockTask: each
// request pushes the rendering back by its time-out, and the last request's page, cache
// identifier and options are rendered once for all of them. One renderer per document
// (VTLContentRegisterWebPageThumbnailRenderer installs the look-up). A cache identifier that is
// not a single safe file name, a page without a working copy, a load that does not render within
// kRenderingTimeLimit or a file that cannot be written fails the request: its finish blocks run
// with a null image and nothing is announced.
//
// Main thread only (the collation timer fires on a worker and hands the rendering to the main queue;
// the JPEG is encoded and written on the global serial queue, and the announcement and the finish
// blocks come back to the main thread).
#pragma once

#include "content/VTLContentPageThumbnailRenderer.h"

#include <QHash>
#include <QList>
#include <memory>

class VTLCollatedAsynchronousBlockTask;
class VTLWebView;

class VTLContentWebPageThumbnailRenderer : public VTLContentPageThumbnailRenderer
{
public:
    static constexpr int kRenderingTimeLimit = 20000;  // milliseconds
    static constexpr int kMaximumPixelSide = 4096;     // a larger rendering size is scaled down to this

    VTLContentWebPageThumbnailRenderer();
    // Pending requests fail (their finish blocks run with a null image).
    ~VTLContentWebPageThumbnailRenderer() override;

    void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                 double collationTimeout, const QString& collatedFinishBlockIdentifier,
                                 FinishBlock finishBlock) override;

    // Renderings begun and not yet finished or failed (for tests).
    int renderingsInProgress() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Installs the look-up that gives every document one VTLContentWebPageThumbnailRenderer (made on
// first use, dropped with its document).
void VTLContentRegisterWebPageThumbnailRenderer();
