/*
 * Keeps one process-wide count of the bytes that running imports hold and makes a new import wait
 * until its share fits. The sizing functions turn a pixel size into a peak byte count; a
 * reservation's constructor adds that count under the mutex, and its destructor takes it off again
 * and wakes the waiters. A reservation must therefore live as long as the pixels it stands for.
 */
#include "graphics/VTLImageMemoryBudget.h"

#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLimits.h"
#include "platform/VTLDispatchQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

struct ImportMemory
{
    std::mutex lock;
    std::condition_variable released;
    uint64_t inUse = 0;
};

ImportMemory& importMemory()
{
    static ImportMemory* memory = new ImportMemory;  // lives until the process ends
    return *memory;
}

} // namespace

uint64_t VTLImageImportMemoryNeededForPixelSize(const QSize& pixelSize)
{
    const uint64_t minimum = uint64_t(64) << 20;
    if (pixelSize.width() <= 0 || pixelSize.height() <= 0)
        return minimum;
    // 6000 x 4000 pixels need 24,000,000 x 8 = 192,000,000 bytes, above the minimum of 67,108,864.
    return std::max(minimum, uint64_t(pixelSize.width()) * uint64_t(pixelSize.height()) * 4 * 2);
}

uint64_t VTLImageImportMemoryNeededToDecodeFileAtURL(const QUrl& url, const QSize& declared)
{
    QSize stored;
    int bitDepth = 0;
    if (!VTLImageIPPReadPNGHeader(url, &stored, nullptr, &bitDepth) || bitDepth <= 8)
        return VTLImageImportMemoryNeededForPixelSize(declared);
    // Qt's reader decodes 16 bits a channel at eight bytes a pixel; the copy made of it has four.
    const uint64_t pixels = uint64_t(stored.width()) * uint64_t(stored.height());
    // A 16-bit PNG of 6000 x 4000 needs 288,000,000 bytes here instead of 192,000,000.
    return std::max(VTLImageImportMemoryNeededForPixelSize(declared), pixels * (8 + 4));
}

uint64_t VTLImageImportMemoryInUse()
{
    ImportMemory& m = importMemory();
    std::lock_guard guard(m.lock);
    return m.inUse;
}

VTLImageImportMemoryReservation::VTLImageImportMemoryReservation(const QSize& pixelSize, const QUrl& url)
    : VTLImageImportMemoryReservation(VTLImageImportMemoryNeededForPixelSize(pixelSize), pixelSize, url)
{
}

VTLImageImportMemoryReservation::VTLImageImportMemoryReservation(uint64_t needed, const QSize& pixelSize, const QUrl& url)
    : m_bytes(needed)
{
    const uint64_t bytes = m_bytes;
    // Such a request could never fit, so waiting for it would not end.
    if (bytes > kVTLImageImportMemoryBudgetBytes) {
        // Reported as a picture too large (possible only with a raised pixel limit).
        m_error = VTLImageTooLargeErrorForURL(url, uint64_t(pixelSize.width()), uint64_t(pixelSize.height()));
        return;
    }
    ImportMemory& m = importMemory();
    std::unique_lock guard(m.lock);
    if (m.inUse + bytes > kVTLImageImportMemoryBudgetBytes) {
        VTLDispatchWaitScope waiting;
        // The condition is tested again after each wake, since another waiter may have taken the
        // released bytes first.
        m.released.wait(guard, [&] { return m.inUse + bytes <= kVTLImageImportMemoryBudgetBytes; });
    }
    m.inUse += bytes;
    m_granted = true;
}

VTLImageImportMemoryReservation::~VTLImageImportMemoryReservation()
{
    // A refused reservation added nothing to the count, so nothing may be taken off.
    if (!m_granted)
        return;
    ImportMemory& m = importMemory();
    {
        std::lock_guard guard(m.lock);
        m.inUse -= m_bytes;
    }
    // Waiters need different amounts: waking just one could pick a request that still does not fit
    // while a smaller one sleeps on.
    m.released.notify_all();
}
