// Whole numbers read from outside (files, network answers): JSON gives every number as a double,
// and converting a double that is not a whole number in the target's range is undefined. Every
// such read goes through VTLWholeNumber, which refuses what does not fit instead of clamping or
// wrapping it.
#pragma once

#include <QJsonValue>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

// `value` as a T when it is a whole number within T's range; nullopt for a fraction, an infinity,
// NaN or a number beyond the range.
template <typename T>
std::optional<T> VTLWholeNumber(double value)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    // Both bounds are powers of two (or 0), exact as doubles: the range is [lowest, past).
    constexpr double lowest = double(std::numeric_limits<T>::min());
    constexpr double past = (double(std::numeric_limits<T>::max() / 2 + 1)) * 2.0;
    if (!std::isfinite(value) || std::trunc(value) != value || value < lowest || value >= past)
        return std::nullopt;
    return T(value);
}

// A JSON number as above; nullopt for any other value (a string of digits included).
template <typename T>
std::optional<T> VTLWholeNumber(const QJsonValue& value)
{
    return value.isDouble() ? VTLWholeNumber<T>(value.toDouble()) : std::nullopt;
}
