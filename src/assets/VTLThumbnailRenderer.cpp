/*
 * Registers thumbnail renderer classes, moves their drawing onto a worker queue and works out
 * picture sizes. Registration pairs a renderer class with the model classes it serves and a
 * factory that gets the source object as a shared pointer. The asynchronous drawing form queues a
 * call of the synchronous one, so a renderer that draws by itself overrides only the latter. The
 * size functions keep no state.
 */
#include "assets/VTLThumbnailRenderer.h"

#include "foundation/VTLGeometry.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLImageLimits.h"
#include "model/VTLModelObject.h"

#include <cmath>

VTLClassRef VTLThumbnailRenderer::staticClass()
{
    static const VTLClassRef cls = VTLThumbnailRendererRegisterClass(QStringLiteral("VTLThumbnailRenderer"), nullptr, {}, {});
    return cls;
}

VTLThumbnailRenderer::VTLThumbnailRenderer(VTLModelObjectPtr sourceObject, VTLClassRef cls)
    : m_sourceObject(std::move(sourceObject)), m_class(cls)
{
}

VTLThumbnailRenderer::~VTLThumbnailRenderer() = default;

QImage VTLThumbnailRenderer::renderAtSize(const QSizeF&)
{
    return {};
}

void VTLThumbnailRenderer::renderAtSize(const QSizeF& size, VTLManagedDispatchQueue& queue, FinishBlock finish)
{
    if (!finish)
        return;
    // The renderer must already be owned by a shared_ptr: shared_from_this() throws
    // std::bad_weak_ptr otherwise.
    std::shared_ptr<VTLThumbnailRenderer> self = shared_from_this();
    queue.enqueueBlock([self, size, finish = std::move(finish)](VTLManagedDispatchQueue&) { finish(self->renderAtSize(size)); });
}

VTLClassRef VTLThumbnailRendererRegisterClass(const QString& name, VTLClassRef superclass, VTLSupportedProvidingClasses supported,
                                              VTLThumbnailRenderer::Factory make)
{
    VTLClass* cls = VTLClassRegistry::shared().registerClass(name, superclass);
    if (!cls)
        return nullptr;
    // Calling an empty std::function throws, so a missing one is replaced by one that answers no
    // classes.
    VTLDeclareProviderClass(
        cls, supported ? std::move(supported) : VTLSupportedProvidingClasses([] { return QList<VTLClassRef>(); }),
        [make = std::move(make)](VTLObject* object) -> std::shared_ptr<VTLObject> {
            auto* model = dynamic_cast<VTLModelObject*>(object);
            if (!make || !model)
                return nullptr;
            return make(model->sharedModelObject());
        });
    return cls;
}

QSize VTLThumbnailFittedPixelSize(const QSizeF& size, const QSizeF& container)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too; the product
    // also catches finite sides so large that it overflows.
    if (!(size.width() > 0 && size.height() > 0 && container.width() > 0 && container.height() > 0)
        || !std::isfinite(size.width() * size.height() * container.width() * container.height()))
        return {};
    const QSizeF fitted = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, size, container);
    // 1000 x 2 fitted into 100 x 100 gives 100 x 0.2; the height rounds to 0 and is raised to 1.
    return QSize(std::max(1, int(std::lround(fitted.width()))), std::max(1, int(std::lround(fitted.height()))));
}

QSizeF VTLThumbnailBoundedRenderingSize(const QSizeF& size, double maximumSide)
{
    if (!(size.width() > 0 && size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return {};
    QSizeF bounded = size;
    if (bounded.width() > maximumSide || bounded.height() > maximumSide)
        bounded.scale(maximumSide, maximumSide, Qt::KeepAspectRatio);
    // The pixels a caller may make us allocate stay within what the image pipeline decodes.
    const double pixels = std::ceil(bounded.width()) * std::ceil(bounded.height());
    const double limit = double(VTLImageMaximumPixelCount());
    // Area changes with the square of the factor, hence the root: with a limit of 1000000, 2000 x
    // 2000 is scaled by 0.5 * 0.999 to 999 x 999. The 0.999 leaves room for rounding up to whole
    // pixels.
    if (limit > 0 && pixels > limit)
        bounded *= std::sqrt(limit / pixels) * 0.999;
    return bounded;
}
