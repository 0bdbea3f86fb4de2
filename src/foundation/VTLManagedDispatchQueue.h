// The one background-work facility: a dispatch queue with a limit of running blocks per queue,
// one process-wide limit of min(3 x cores, 56) running blocks over all managed queues together,
// delayed blocks and barriers that wait for every block enqueued before them on any managed queue.
//
// Queues are shared objects: create() answers a std::shared_ptr, and the queue goes away with the
// last reference. Blocks still pending in a queue that has gone away never run. Every block is
// called with the queue that runs it.
//
// Barriers: every immediate block enters the current barrier generation when it is enqueued and
// leaves it when it has run (or when its queue goes away); a queue counts its own blocks of a
// generation and holds one entry in it for all of them. A barrier starts a new generation and
// runs once the previous one is empty; blocks enqueued after a barrier may run before it.
//
// Blocks run in executions on the underlying queue; an execution takes blocks one at a time from
// the front of the pending list and, when there are none, waits a moment for more before it ends.
// A block enqueued while the queue's executions are busy running blocks may be left to them for
// a fraction of a millisecond before a further execution starts for it.
#pragma once

#include "platform/VTLDispatchQueue.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class VTLManagedDispatchQueue;
using VTLManagedDispatchBlock = std::function<void(VTLManagedDispatchQueue& queue)>;

// The block runs only after every block enqueued before it, on any managed queue, has finished.
constexpr uint32_t kVTLManagedDispatchQueueFlagBarrier = 1;

struct VTLManagedDispatchQueuePrivate;

class VTLManagedDispatchQueue : public std::enable_shared_from_this<VTLManagedDispatchQueue>
{
public:
    // An empty identifier is replaced by a unique generated one. Priority: one of the
    // kVTLDispatchQueuePriority... values. The per-queue limit starts at the core count.
    static std::shared_ptr<VTLManagedDispatchQueue> create(const QString& identifier = QString(),
                                                           int64_t queuePriority = kVTLDispatchQueuePriorityDefault,
                                                           bool concurrent = true);
    ~VTLManagedDispatchQueue();
    VTLManagedDispatchQueue(const VTLManagedDispatchQueue&) = delete;
    VTLManagedDispatchQueue& operator=(const VTLManagedDispatchQueue&) = delete;

    // Shared concurrent queue "__globalQueue" (limit 2 x cores) and serial queue
    // "__globalSerialQueue"; both live until the process ends.
    static VTLManagedDispatchQueue& globalQueue();
    static VTLManagedDispatchQueue& globalSerialQueue();
    // The live queue registered under the identifier, or null.
    static std::shared_ptr<VTLManagedDispatchQueue> queueWithIdentifier(const QString& identifier);
    // The process-wide limit of running blocks: min(3 x cores, 56).
    static int64_t processWideLimit();

    // The underlying queue. Work submitted to it directly bypasses both limits and barriers.
    VTLDispatchQueue dispatchQueue() const;

    // A concurrent queue takes the limit (at least 1); a serial queue always gets 1.
    void setNumMaxConcurrentTasks(uint64_t limit);
    uint64_t numMaxConcurrentTasks() const;

    // A null block is ignored. A delay other than 0 makes the block due that many seconds after
    // the call (a negative delay: due at once, still through the delay timer); delayed blocks are
    // never run before they are due. A delayed barrier acts as a barrier enqueued when it is due.
    void enqueueBlock(VTLManagedDispatchBlock block);
    void enqueueBlock(VTLManagedDispatchBlock block, uint32_t flags);
    void enqueueBlockAfter(VTLManagedDispatchBlock block, double delayInSeconds);
    void enqueueBlock(VTLManagedDispatchBlock block, uint32_t flags, double delayInSeconds);

    // Count asynchronous work started by a block as active on this queue until it ends, so the
    // queue never has more of it in flight than its limit. Such work holds no process-wide share.
    void startTask();
    void finishTask();
    // Executions running or waiting for blocks plus the tasks counted with startTask().
    int32_t numActiveTasks() const;

    QString identifier() const;
    int64_t dispatchPriority() const;
    bool isConcurrent() const;

    // Waits on the calling thread until `done` answers true while giving back the process-wide
    // share of a managed block running on this thread, so that a block waiting for other managed
    // blocks cannot starve them. Waits of VTLDispatchGroup / VTLDispatchSemaphore do this already.
    static void waitReleasingShare(const std::function<void()>& wait);

private:
    VTLManagedDispatchQueue();
    friend struct VTLManagedDispatchQueuePrivate;
    std::unique_ptr<VTLManagedDispatchQueuePrivate> d;
};
