// VTLThumbnailRenderer: the base of the objects that draw one thumbnail of one source object. A
// thumbnail manager (VTLThumbnailRenderingManager.h) makes a fresh renderer for every object it
// has to render, through its provider registry: renderer classes are registered classes
// (platform/VTLClassRegistry.h) that name the model classes they serve
// (VTLThumbnailRendererRegisterClass). The base class serves nothing and is never chosen.
//
// Renderers that draw by themselves answer renderAtSize() on a worker thread of the manager's
// queue. Renderers whose picture comes from a render helper override the asynchronous form and
// never hold a worker while they wait.
#pragma once

#include "foundation/VTLProviderRegistry.h"

#include <QImage>
#include <QSizeF>
#include <functional>
#include <memory>

class VTLManagedDispatchQueue;
class VTLModelObject;
using VTLModelObjectPtr = std::shared_ptr<VTLModelObject>;

class VTLThumbnailRenderer : public VTLObject, public std::enable_shared_from_this<VTLThumbnailRenderer>
{
public:
    using FinishBlock = std::function<void(const QImage& image)>;
    using Factory = std::function<std::shared_ptr<VTLThumbnailRenderer>(const VTLModelObjectPtr& object)>;

    static VTLClassRef staticClass();

    explicit VTLThumbnailRenderer(VTLModelObjectPtr sourceObject, VTLClassRef cls = staticClass());
    ~VTLThumbnailRenderer() override;

    VTLClassRef vtlClass() const override { return m_class; }
    const VTLModelObjectPtr& sourceObject() const { return m_sourceObject; }

    // An image of at most `size` pixels, or a null image. Never on the main thread. Base: null.
    virtual QImage renderAtSize(const QSizeF& size);
    // Without a finish block nothing is done. Base: one block on `queue` calls renderAtSize() and
    // hands its image on; the renderer lives until it has run. The finish block runs once, on a
    // worker thread or the main thread.
    virtual void renderAtSize(const QSizeF& size, VTLManagedDispatchQueue& queue, FinishBlock finish);

private:
    VTLModelObjectPtr m_sourceObject;
    VTLClassRef m_class;
};

// Registers (once) the renderer class `name` under `superclass`, serving the classes `supported`
// answers (empty: none; such a class is ignored by the registries), made by `make` (which may
// decline an object by answering nullptr). Answers the class.
VTLClassRef VTLThumbnailRendererRegisterClass(const QString& name, VTLClassRef superclass,
                                              VTLSupportedProvidingClasses supported, VTLThumbnailRenderer::Factory make);

// The size `size` is fitted into `container` keeping its aspect ratio (up or down), both sides
// rounded; a zero size for an empty or non-finite size.
QSize VTLThumbnailFittedPixelSize(const QSizeF& size, const QSizeF& container);
// A requested size bounded by `maximumSide` on each side and by the image pipeline's pixel limit,
// keeping its aspect ratio; a zero size for a non-finite or empty size.
QSizeF VTLThumbnailBoundedRenderingSize(const QSizeF& size, double maximumSide);
