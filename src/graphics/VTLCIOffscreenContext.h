// Offscreen rendering contexts of the Core Image back end and the process-wide pool that bounds
// how many renders run at once (at least 4 contexts made at first use, at most 12). Contexts
// render into memory on the CPU; a context is used by one thread at a time.
#pragma once

#include "graphics/VTLCIImage.h"

#include <QColorSpace>
#include <QImage>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class VTLCIOffscreenContext;
using VTLCIOffscreenContextRef = std::shared_ptr<VTLCIOffscreenContext>;

class VTLCIOffscreenContext
{
public:
    static VTLCIOffscreenContextRef contextWithColorSpace(const QColorSpace& colorSpace);
    // renderOnCPU is accepted for the callers' sake: every context renders on the CPU.
    static VTLCIOffscreenContextRef contextWithColorSpace(const QColorSpace& colorSpace, bool renderOnCPU);

    QColorSpace colorSpace() const { return m_colorSpace; }
    // The image's extent rendered as 8-bit premultiplied ARGB in the context's colour space; null
    // for a null, empty or infinite image.
    QImage CGImageByEvaluatingCIImage(const VTLCIImage& image) const;

private:
    QColorSpace m_colorSpace;
};

class VTLCIOffscreenContextCache
{
public:
    static VTLCIOffscreenContextCache& sharedCache();
    VTLCIOffscreenContextCache();
    VTLCIOffscreenContextCache(const VTLCIOffscreenContextCache&) = delete;

    // A free context; a new one while fewer than the maximum exist; else waits for one.
    VTLCIOffscreenContextRef deqeueObjectOrWait();
    // Gives a borrowed context back and wakes one waiter.
    void enqueueObject(const VTLCIOffscreenContextRef& context);

    int minNumObjects() const { return 4; }
    int maxNumObjects() const { return 12; }
    int numberOfObjects() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<VTLCIOffscreenContextRef> m_free;
    int m_created = 0;
};
