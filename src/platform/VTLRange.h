// A range of a sequence (text, children): location and length, with VTLNotFound as "no location".
#pragma once

#include <QMetaType>
#include <cstdint>

constexpr int64_t VTLNotFound = INT64_MAX;

struct VTLRange
{
    int64_t location = 0;
    int64_t length = 0;

    constexpr int64_t end() const { return location + length; }
    friend constexpr bool operator==(const VTLRange& a, const VTLRange& b)
    {
        return a.location == b.location && a.length == b.length;
    }
    friend constexpr bool operator!=(const VTLRange& a, const VTLRange& b) { return !(a == b); }
};

constexpr VTLRange VTLMakeRange(int64_t location, int64_t length) { return VTLRange{location, length}; }

Q_DECLARE_METATYPE(VTLRange)
