// Compare-and-swap helpers on shared 32-bit and 64-bit counters.
#pragma once

#include <atomic>
#include <cstdint>

// Stores the value; answers the previous one.
int32_t VTLAtomicSet32(std::atomic<int32_t>& word, int32_t value);
int64_t VTLAtomicSet64(std::atomic<int64_t>& word, int64_t value);

// Decrements unless the word is 0 (or below); answers the new value, or 0 when nothing changed.
int32_t VTLAtomicDecrementBoundedAtZero32(std::atomic<int32_t>& word);

bool VTLAtomicEquals32(const std::atomic<int32_t>& word, int32_t value);
bool VTLAtomicEquals64(const std::atomic<int64_t>& word, int64_t value);

// Busy-waits until the word can be changed from `oldValue` to `newValue`, then changes it.
void VTLAtomicSpinUntilCanUpdateValue(int32_t oldValue, int32_t newValue, std::atomic<int32_t>& word);

// Waits until the word is below `limit`, then increments it; between tries sleeps
// `sleepSeconds` when above 0, else spins. The word only ever changes by that increment here.
void VTLAtomicSpinUntilValueLessThanAndIncrement(int32_t limit, std::atomic<int32_t>& word, double sleepSeconds);
