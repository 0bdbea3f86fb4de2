// A field that a mutex guards, read (as a copy) or written while holding the mutex: the accessors
// of objects shared between threads.
#pragma once

#include <mutex>
#include <utility>

template <class Mutex, class T>
T VTLLockedRead(Mutex& mutex, const T& field)
{
    std::lock_guard lock(mutex);
    return field;
}

template <class Mutex, class T, class V>
void VTLLockedWrite(Mutex& mutex, T& field, V&& value)
{
    std::lock_guard lock(mutex);
    field = std::forward<V>(value);
}
