/*
 * Calls a block repeatedly on a dispatch queue, by means of a timer source that exists just while
 * the timer is running. start() builds and schedules the source, and stop() takes it away and
 * cancels it. Each firing finds the timer again through a weak pointer and fetches the current
 * block, so a replaced block is used from the next firing on, while the interval and queue are
 * read in start().
 */
#include "foundation/VTLDispatchTimer.h"

#include "foundation/VTLLocked.h"
#include "foundation/VTLMachPerfTimer.h"
#include "platform/VTLDispatchTimerSource.h"

std::shared_ptr<VTLDispatchTimer> VTLDispatchTimer::scheduledTimerWithInterval(double interval,
                                                                             const VTLDispatchQueue& queue, Block block)
{
    auto timer = create(interval, queue, std::move(block));
    // Cannot move into the constructor: weak_from_this() is still empty there, so no firing would
    // find the timer.
    timer->start();
    return timer;
}

std::shared_ptr<VTLDispatchTimer> VTLDispatchTimer::create(double interval, const VTLDispatchQueue& queue, Block block)
{
    return std::make_shared<VTLDispatchTimer>(Passkey{}, interval, queue, std::move(block));
}

VTLDispatchTimer::VTLDispatchTimer(Passkey, double interval, const VTLDispatchQueue& queue, Block block)
    : m_timerBlock(std::move(block)), m_dispatchQueue(queue), m_interval(interval)
{
}

VTLDispatchTimer::~VTLDispatchTimer()
{
    stop();
}

void VTLDispatchTimer::start()
{
    std::lock_guard lock(m_mutex);
    if (m_dispatchSource)
        return;
    // A strong pointer here would make a cycle of timer, source and handler, and the destructor
    // would never run.
    m_dispatchSource = std::make_unique<VTLDispatchTimerSource>(m_dispatchQueue, [weak = weak_from_this()] {
        std::shared_ptr<VTLDispatchTimer> timer = weak.lock();
        if (!timer)
            return;
        Block block = timer->timerBlock();
        if (block)
            block(*timer);
    });
    m_dispatchSource->schedule(m_interval, m_interval, m_interval / 10);
    m_startTime = VTLTimeMeasurementGetCurrentTime();
}

void VTLDispatchTimer::stop()
{
    std::unique_ptr<VTLDispatchTimerSource> source;
    {
        std::lock_guard lock(m_mutex);
        // Leaves the member null, so a second stop() does nothing. The cancel comes after the lock
        // is released, because a firing may need m_mutex in timerBlock().
        source = std::move(m_dispatchSource);
    }
    if (source)
        source->cancel();
}

bool VTLDispatchTimer::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_dispatchSource != nullptr;
}

uint64_t VTLDispatchTimer::startTime() const
{
    return VTLLockedRead(m_mutex, m_startTime);
}

void VTLDispatchTimer::setStartTime(uint64_t ticks)
{
    VTLLockedWrite(m_mutex, m_startTime, ticks);
}

double VTLDispatchTimer::interval() const
{
    return VTLLockedRead(m_mutex, m_interval);
}

void VTLDispatchTimer::setInterval(double seconds)
{
    VTLLockedWrite(m_mutex, m_interval, seconds);
}

VTLDispatchQueue VTLDispatchTimer::dispatchQueue() const
{
    return VTLLockedRead(m_mutex, m_dispatchQueue);
}

void VTLDispatchTimer::setDispatchQueue(const VTLDispatchQueue& queue)
{
    VTLLockedWrite(m_mutex, m_dispatchQueue, queue);
}

VTLDispatchTimer::Block VTLDispatchTimer::timerBlock() const
{
    return VTLLockedRead(m_mutex, m_timerBlock);
}

void VTLDispatchTimer::setTimerBlock(Block block)
{
    VTLLockedWrite(m_mutex, m_timerBlock, std::move(block));
}
