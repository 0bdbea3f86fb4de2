/*
 * Hooks blocks onto QObject::destroyed, either as independent connections or through a
 * process-wide table that holds one replaceable block per object.
 */
#include "foundation/VTLDeallocSentinel.h"

#include <QHash>

#include <mutex>

void VTLDeallocSentinel::scheduleWithObservedObject(QObject* observedObject, std::shared_ptr<void> userData,
                                                    Block block)
{
    if (!observedObject)
        return;
    QObject::connect(
        observedObject, &QObject::destroyed,
        [userData = std::move(userData), block = std::move(block)] {
            if (block)
                block(userData);
        });
}

namespace {

struct DebugSentinels
{
    std::mutex mutex;
    QHash<QObject*, std::shared_ptr<std::function<void()>>> blocks;
};

DebugSentinels& debugSentinels()
{
    // Allocated once and not deleted, so objects destroyed during static teardown still find a
    // live mutex and table.
    static DebugSentinels* sentinels = new DebugSentinels;
    return *sentinels;
}

} // namespace

void VTLDebugCallBlockOnDeallocScheduleBlock(QObject* object, std::function<void()> block)
{
    if (!object)
        return;
    DebugSentinels& sentinels = debugSentinels();
    std::lock_guard lock(sentinels.mutex);
    auto it = sentinels.blocks.find(object);
    // The connection made earlier shares this holder, so writing through it swaps the block
    // without connecting twice.
    if (it != sentinels.blocks.end()) {
        *it.value() = std::move(block);
        return;
    }
    auto holder = std::make_shared<std::function<void()>>(std::move(block));
    sentinels.blocks.insert(object, holder);
    QObject::connect(
        object, &QObject::destroyed,
        [object, holder] {
            // The block is copied out and run after unlocking, because it may schedule another
            // block and the mutex is not recursive.
            std::function<void()> run;
            {
                std::lock_guard lock(debugSentinels().mutex);
                debugSentinels().blocks.remove(object);
                run = *holder;
            }
            if (run)
                run();
        });
}
