// Setters of views that redraw (or tell others) only when a value really changes.
#pragma once

#include <utility>

// Sets `field` to `value`; true when that changed it.
template <class T, class V>
bool VTLAssignIfChanged(T& field, V&& value)
{
    if (field == value)
        return false;
    field = std::forward<V>(value);
    return true;
}
