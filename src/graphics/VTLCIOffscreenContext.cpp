/*
 * Evaluates lazy images into 8-bit pixels and lends out the contexts that do it. A caller borrows
 * a context from the shared pool, has it evaluate an image, then must give it back: borrowed
 * contexts count towards the maximum, and that count never falls. One mutex guards both the free
 * list and the count, and a condition variable wakes threads waiting for a returned context.
 */
#include "graphics/VTLCIOffscreenContext.h"

#include "foundation/VTLLocked.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImagePixelBuffer.h"

#include <algorithm>
#include <cmath>

VTLCIOffscreenContextRef VTLCIOffscreenContext::contextWithColorSpace(const QColorSpace& colorSpace)
{
    return contextWithColorSpace(colorSpace, true);
}

VTLCIOffscreenContextRef VTLCIOffscreenContext::contextWithColorSpace(const QColorSpace& colorSpace, bool)
{
    auto context = std::make_shared<VTLCIOffscreenContext>();
    context->m_colorSpace = colorSpace.isValid() ? colorSpace : VTLImageSharedSRGBColorSpace();
    return context;
}

QImage VTLCIOffscreenContext::CGImageByEvaluatingCIImage(const VTLCIImage& image) const
{
    if (image.isNull() || image.isInfinite())
        return {};
    const QRect rect = VTLCIIntegralRect(image.extent());
    if (rect.isEmpty())
        return {};
    const std::vector<float> px = image.render(rect);
    const int w = rect.width(), h = rect.height();
    // The stride may exceed w * 4, so output rows are stepped by it while the input rows are
    // tightly packed.
    const int stride = int(VTLImageOptimalRowBytesForImageWidth(uint64_t(w), 4));
    uint8_t* pixels = VTLImageAllocatePixels(size_t(stride) * size_t(h));
    if (!pixels)
        return {};
    for (int y = 0; y < h; ++y) {
        // The plane's rows run upwards, the image's downwards.
        const float* in = px.data() + size_t(h - 1 - y) * size_t(w) * 4;
        uint8_t* out = pixels + size_t(y) * size_t(stride);
        // Channels already lie in the output's byte order, so they are copied one to one. Adding
        // 0.5 before truncation rounds to nearest: 0.5 gives 128, 1.0 gives 255, and 1.3 is
        // clamped to 255.
        for (int i = 0; i < w * 4; ++i)
            out[i] = uint8_t(std::clamp(in[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return VTLImageCreateWithARGBPixels(pixels, w, h, stride, m_colorSpace);
}

VTLCIOffscreenContextCache& VTLCIOffscreenContextCache::sharedCache()
{
    static VTLCIOffscreenContextCache cache;
    return cache;
}

VTLCIOffscreenContextCache::VTLCIOffscreenContextCache()
{
    // Contexts are made once and reused; the minimum is made at once.
    for (int i = 0; i < minNumObjects(); ++i)
        m_free.push_back(VTLCIOffscreenContext::contextWithColorSpace(VTLImageSharedSRGBColorSpace(), true));
    m_created = minNumObjects();
}

VTLCIOffscreenContextRef VTLCIOffscreenContextCache::deqeueObjectOrWait()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_free.empty()) {
            VTLCIOffscreenContextRef context = m_free.back();
            m_free.pop_back();
            return context;
        }
        if (m_created < maxNumObjects()) {
            ++m_created;
            return VTLCIOffscreenContext::contextWithColorSpace(VTLImageSharedSRGBColorSpace(), true);
        }
        // Waiting releases the mutex. The loop then checks again, since a wake-up may be spurious
        // or another thread may have taken the context first.
        m_returned.wait(lock);
    }
}

void VTLCIOffscreenContextCache::enqueueObject(const VTLCIOffscreenContextRef& context)
{
    if (!context)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(context);
    }
    m_returned.notify_one();
}

int VTLCIOffscreenContextCache::numberOfObjects() const
{
    return VTLLockedRead(m_mutex, m_created);
}
