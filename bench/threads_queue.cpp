// One million empty blocks through the global managed queue and through QThreadPool in the same
// run: prints both times, the per-block overhead and their ratio (managed / QThreadPool).
#include "foundation/VTLManagedDispatchQueue.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore>

namespace {

template <typename Submit>
double secondsFor(int blocks, Submit submit)
{
    std::atomic<int> remaining{blocks};
    std::binary_semaphore done(0);
    auto block = [&] {
        if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
            done.release();
    };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        submit(block);
    done.acquire();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double managedRun(int blocks)
{
    auto& queue = VTLManagedDispatchQueue::globalQueue();
    return secondsFor(blocks, [&](auto& block) {
        queue.enqueueBlock([&block](VTLManagedDispatchQueue&) { block(); });
    });
}

double threadPoolRun(int blocks)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const double seconds = secondsFor(blocks, [&](auto& block) { pool->start([&block] { block(); }); });
    pool->waitForDone();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;

    // Warm both up so thread creation is not measured.
    managedRun(10000);
    threadPoolRun(10000);

    // Best of three runs each, alternating, so both see the same machine state.
    double managed = 1e9, pool = 1e9;
    for (int round = 0; round < 3; ++round) {
        managed = std::min(managed, managedRun(blocks));
        pool = std::min(pool, threadPoolRun(blocks));
    }
    std::printf("blocks: %d\n", blocks);
    std::printf("managed global queue: %.3f s (%.3f us per block)\n", managed, managed * 1e6 / blocks);
    std::printf("QThreadPool:          %.3f s (%.3f us per block)\n", pool, pool * 1e6 / blocks);
    std::printf("ratio managed / QThreadPool: %.3f\n", managed / pool);
    return 0;
}
