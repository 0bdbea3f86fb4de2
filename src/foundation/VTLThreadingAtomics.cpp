/*
 * Counter updates built on atomic exchange and compare-and-swap, with the default sequentially
 * consistent ordering. The waiting functions hold no lock and have no timeout, so another thread
 * must bring the word to the awaited value.
 */
#include "foundation/VTLThreadingAtomics.h"

#include <chrono>
#include <thread>

int32_t VTLAtomicSet32(std::atomic<int32_t>& word, int32_t value)
{
    return word.exchange(value);
}

int64_t VTLAtomicSet64(std::atomic<int64_t>& word, int64_t value)
{
    return word.exchange(value);
}

int32_t VTLAtomicDecrementBoundedAtZero32(std::atomic<int32_t>& word)
{
    int32_t current = word.load();
    while (current > 0) {
        // A failed exchange reloads current, so the loop tests the fresh value against zero before
        // trying again.
        if (word.compare_exchange_weak(current, current - 1))
            return current - 1;
    }
    return 0;
}

bool VTLAtomicEquals32(const std::atomic<int32_t>& word, int32_t value)
{
    return word.load() == value;
}

bool VTLAtomicEquals64(const std::atomic<int64_t>& word, int64_t value)
{
    return word.load() == value;
}

void VTLAtomicSpinUntilCanUpdateValue(int32_t oldValue, int32_t newValue, std::atomic<int32_t>& word)
{
    for (;;) {
        // Set anew on each turn because a failed exchange overwrites it with the value seen;
        // reusing that would accept a wrong old value.
        int32_t expected = oldValue;
        if (word.compare_exchange_weak(expected, newValue))
            return;
        std::this_thread::yield();
    }
}

void VTLAtomicSpinUntilValueLessThanAndIncrement(int32_t limit, std::atomic<int32_t>& word, double sleepSeconds)
{
    for (;;) {
        int32_t current = word.load();
        if (current < limit && word.compare_exchange_weak(current, current + 1))
            return;
        if (sleepSeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(sleepSeconds));
        else
            std::this_thread::yield();
    }
}
