/*
 * Runs images through a list of filters that is built once from a description. Feeding in an image
 * hands each step's output recipe to the next step without rendering anything; pixels are made
 * when a bitmap is asked for. The filters keep their inputs between calls, so an output belongs to
 * the image fed in last, and one chain must not be fed from two threads at once.
 */
#include "graphics/VTLCIFilterChain.h"

#include "graphics/VTLCIOffscreenContext.h"

const QString kVTLCIFilterChainFilterNameKey = QStringLiteral("vtlFilterName");
const QString kVTLCIFilterChainFilterNameMoveExtentToZeroOrigin = QStringLiteral("vtlCIFilterZeroExtents");

std::shared_ptr<VTLCIFilterChain> VTLCIFilterChain::filterChainWithFilterDescription(const QVariantList& description)
{
    return std::make_shared<VTLCIFilterChain>(description);
}

VTLCIFilterChain::VTLCIFilterChain(const QVariantList& description)
{
    m_filters.reserve(size_t(description.size()));
    for (const QVariant& v : description) {
        const QVariantMap step = v.toMap();
        const QString name = step.value(kVTLCIFilterChainFilterNameKey).toString();
        if (name.isEmpty())
            continue;
        if (name == kVTLCIFilterChainFilterNameMoveExtentToZeroOrigin) {
            // A null filter marks the pseudo step; setInputCIImage branches on it.
            m_filters.push_back({nullptr, step});
            continue;
        }
        VTLCIFilterRef filter = VTLCIFilter::filterWithName(name);
        if (!filter)
            continue;
        // Defaults go in first so that the description's values replace them.
        filter->setDefaults();
        for (auto it = step.begin(); it != step.end(); ++it)
            if (it.key() != kVTLCIFilterChainFilterNameKey && it.key() != QLatin1String("inputImage")
                && it.key() != QLatin1String("outputImage"))
                filter->setValue(it.value(), it.key());
        m_filters.push_back({filter, {}});
    }
}

void VTLCIFilterChain::setInputCIImage(const VTLCIImage& image)
{
    VTLCIImage current;
    bool hasCurrent = false;
    for (Step& step : m_filters) {
        // The flag, rather than a null test, decides what a step receives: when a step yields a
        // null image, the next gets that null and not the original image.
        const VTLCIImage in = hasCurrent ? current : image;
        if (step.filter) {
            step.filter->setValue(QVariant::fromValue(in), QStringLiteral("inputImage"));
            current = step.filter->outputImage();
        } else {
            // An extent starting at (12, -5) is moved by (-12, 5).
            const QPointF origin = in.extent().topLeft();
            current = in.imageByApplyingTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
        }
        hasCurrent = true;
    }
}

VTLCIImage VTLCIFilterChain::outputCIImage() const
{
    // Only real filters can be asked for their output again. The result of a pseudo step is handed
    // to the following step and not stored, so a chain ending in one has nothing to return.
    if (m_filters.empty() || !m_filters.back().filter)
        return {};
    return m_filters.back().filter->outputImage();
}

QImage VTLCIFilterChain::outputCGImage() const
{
    const VTLCIImage output = outputCIImage();
    if (output.isNull())
        return {};
    VTLCIOffscreenContextCache& pool = VTLCIOffscreenContextCache::sharedCache();
    const VTLCIOffscreenContextRef context = pool.deqeueObjectOrWait();
    if (!context)
        return {};
    QImage image = context->CGImageByEvaluatingCIImage(output);
    // The context goes back before returning, as other callers may be waiting for one.
    pool.enqueueObject(context);
    return image;
}

VTLDrawableImage VTLCIFilterChain::outputNSImage() const
{
    return VTLDrawableImage::imageWithImage(outputCGImage());
}
