/*
 * Collects named blocks and runs them once, when a restartable timer runs out or a timeout of 0 or
 * less is asked for. Both routes end in finish, where an atomic flag lets the first caller through
 * and turns later ones away. The mutex is released before the blocks are called, so a block may
 * use the task again.
 */
#include "foundation/VTLCollatedAsynchronousBlockTask.h"

#include "foundation/VTLLocked.h"
#include "platform/VTLDispatchTimerSource.h"

#include <vector>

std::shared_ptr<VTLCollatedAsynchronousBlockTask>
VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock(Block expirationBlock)
{
    // Shared ownership is required: without it weak_from_this would be empty in
    // updateCollationTimeout and the timer would fire nothing.
    return std::make_shared<VTLCollatedAsynchronousBlockTask>(Passkey{}, std::move(expirationBlock));
}

VTLCollatedAsynchronousBlockTask::VTLCollatedAsynchronousBlockTask(Passkey, Block expirationBlock)
    : m_expirationBlock(std::move(expirationBlock))
{
}

VTLCollatedAsynchronousBlockTask::~VTLCollatedAsynchronousBlockTask() = default;

void VTLCollatedAsynchronousBlockTask::addFinishBlock(Block block, const QString& identifier)
{
    if (!block || identifier.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_finishBlocks.insert(identifier, std::move(block));
    ++m_finishBlockCounts[identifier];
}

uint64_t VTLCollatedAsynchronousBlockTask::collatedBlockCountForIdentifier(const QString& identifier) const
{
    std::lock_guard lock(m_mutex);
    return m_finishBlockCounts.value(identifier, 0);
}

void VTLCollatedAsynchronousBlockTask::updateCollationTimeout(double seconds)
{
    // The negated test also sends NaN here. finish takes the mutex itself, so it must be called
    // before this method locks it.
    if (!(seconds > 0)) {
        finish();
        return;
    }
    std::lock_guard lock(m_mutex);
    if (!m_timer) {
        // The handler holds the task weakly: a task that went away does not fire.
        m_timer = std::make_unique<VTLDispatchTimerSource>(
            VTLDispatchQueue::global(kVTLDispatchQueuePriorityDefault), [weak = weak_from_this()] {
                if (std::shared_ptr<VTLCollatedAsynchronousBlockTask> task = weak.lock())
                    task->finish();
            });
    }
    m_timer->schedule(seconds, 0, seconds / 10);
}

// The fired flag is left alone, so a task cancelled before firing can be armed again and then runs
// the blocks added since.
void VTLCollatedAsynchronousBlockTask::cancel()
{
    std::unique_ptr<VTLDispatchTimerSource> timer;
    {
        std::lock_guard lock(m_mutex);
        timer = std::move(m_timer);
        m_finishBlocks.clear();
        m_finishBlockCounts.clear();
    }
}

void VTLCollatedAsynchronousBlockTask::finish()
{
    std::unique_ptr<VTLDispatchTimerSource> timer;
    std::vector<Block> blocks;
    {
        std::lock_guard lock(m_mutex);
        // Taken before the flag is tested, so a timer armed after the firing is dropped as well.
        timer = std::move(m_timer);
        if (m_fired.exchange(true))
            return;
        for (const Block& block : std::as_const(m_finishBlocks))
            blocks.push_back(block);
    }
    if (timer)
        timer->cancel();
    for (const Block& block : blocks)
        block(*this);
    if (m_expirationBlock)
        m_expirationBlock(*this);
}

void VTLCollatedAsynchronousBlockTask::setUserData(const std::shared_ptr<void>& userData)
{
    VTLLockedWrite(m_mutex, m_userData, userData);
}

std::shared_ptr<void> VTLCollatedAsynchronousBlockTask::userData() const
{
    std::lock_guard lock(m_mutex);
    return m_userData.lock();
}
