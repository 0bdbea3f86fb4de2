// Callbacks run when an object is destroyed: a sentinel attached to a QObject runs its block with
// its user data on whichever thread destroys the object; one object can carry several sentinels.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class VTLDeallocSentinel
{
public:
    using Block = std::function<void(const std::shared_ptr<void>& userData)>;

    // Attaches a sentinel to `observedObject` (nothing for a null object): when the object is
    // destroyed the block (when set) is called with the user data, which is kept until then.
    static void scheduleWithObservedObject(QObject* observedObject, std::shared_ptr<void> userData, Block block);
};

// Debugging aid: runs the block when the object is destroyed. One block per object: a later call
// replaces the block of an earlier one.
void VTLDebugCallBlockOnDeallocScheduleBlock(QObject* object, std::function<void()> block);
