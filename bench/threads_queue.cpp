// One million empty blocks through the global managed queue and through QThreadPool in the same
// run: prints both times, the per-block overhead and their ratio (managed / QThreadPool) for each
// round, then the medians and the spread of the ratio. Rounds alternate between the two so both
// see the same machine state.
#include "foundation/VTLManagedDispatchQueue.h"

#include "common/VTLBenchSupport.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <ctime>
#include <vector>

namespace {

// Processor time of the whole process so far (all threads), in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0;
};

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

Run managedRun(int blocks)
{
    auto& queue = VTLManagedDispatchQueue::globalQueue();
    const double cpu = processCpuSeconds();
    const double seconds = secondsFor(blocks, [&](auto& block) {
        queue.enqueueBlock([&block](VTLManagedDispatchQueue&) { block(); });
    });
    return {seconds, processCpuSeconds() - cpu};
}

Run threadPoolRun(int blocks)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const double cpu = processCpuSeconds();
    const double seconds = secondsFor(blocks, [&](auto& block) { pool->start([&block] { block(); }); });
    pool->waitForDone();
    return {seconds, processCpuSeconds() - cpu};
}

} // namespace

// Arguments: [blocks per round, default 1000000] [rounds, default 5]
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // Warm both up so thread creation is not measured.
    managedRun(10000);
    threadPoolRun(10000);

    std::vector<double> managed, pool, ratios;
    std::printf("blocks: %d, rounds: %d (cpu: processor time of all threads)\n", blocks, rounds);
    for (int round = 0; round < rounds; ++round) {
        const Run m = managedRun(blocks);
        const Run p = threadPoolRun(blocks);
        managed.push_back(m.seconds);
        pool.push_back(p.seconds);
        ratios.push_back(m.seconds / p.seconds);
        std::printf("round %d: managed %.3f s (cpu %.3f s), QThreadPool %.3f s (cpu %.3f s), ratio %.3f\n",
                    round + 1, m.seconds, m.cpuSeconds, p.seconds, p.cpuSeconds, ratios.back());
    }
    const double m = VTLBench::median(managed), p = VTLBench::median(pool);
    std::printf("managed global queue: %.3f s median (%.3f us per block)\n", m, m * 1e6 / blocks);
    std::printf("QThreadPool:          %.3f s median (%.3f us per block)\n", p, p * 1e6 / blocks);
    std::printf("ratio managed / QThreadPool: %.3f median (rounds %.3f .. %.3f)\n", VTLBench::median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
