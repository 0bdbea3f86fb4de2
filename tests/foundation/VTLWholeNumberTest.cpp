// The checked conversion of numbers read from outside into whole numbers: what fits is kept
// exactly, the rest refused.
#include "foundation/VTLWholeNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(VTLWholeNumber, KeepsWholeNumbersInRangeAndRefusesTheRest)
{
    // Every ordered comparison with NaN is false, so a check that only rejects values below the
    // minimum or above the maximum would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        // An empty optional means that the type must refuse the value.
        std::optional<qint64> asSigned;
        std::optional<quint64> asUnsigned;
        std::optional<int> asInt;
    };
    // The limits of the types are the risky rows. The largest qint64, 2^63 - 1, is no double and
    // rounds up to 2^63, so a "not above the maximum" check in doubles would admit 2^63 itself.
    // The nearest double below is 1024 less, and below 2^64 it is 2048 less. The minimum, -2^63,
    // is exact and must be kept. 2^53 + 1 has already become 2^53 before the call, which no
    // conversion can notice.
    const Case cases[] = {
        {0.0, 0, 0u, 0},
        {-0.0, 0, 0u, 0},
        {42.0, 42, 42u, 42},
        {-7.0, -7, std::nullopt, -7},
        {2.5, std::nullopt, std::nullopt, std::nullopt},
        {-0.5, std::nullopt, std::nullopt, std::nullopt},
        {nan, std::nullopt, std::nullopt, std::nullopt},
        {infinity, std::nullopt, std::nullopt, std::nullopt},
        {-infinity, std::nullopt, std::nullopt, std::nullopt},
        {2147483647.0, 2147483647, 2147483647u, 2147483647},
        {2147483648.0, 2147483648LL, 2147483648u, std::nullopt},
        {-2147483648.0, -2147483648LL, std::nullopt, std::numeric_limits<int>::min()},
        {9007199254740993.0, 9007199254740992LL, 9007199254740992u, std::nullopt},  // the double nearest
        // The largest doubles below 2^63 and 2^64, and those powers themselves.
        {9223372036854774784.0, 9223372036854774784LL, 9223372036854774784u, std::nullopt},
        {9223372036854775808.0, std::nullopt, 9223372036854775808u, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min(), std::nullopt, std::nullopt},
        {18446744073709549568.0, std::nullopt, 18446744073709549568u, std::nullopt},
        {18446744073709551616.0, std::nullopt, std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt, std::nullopt},
        {-1e300, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the row's value when one of the three checks fails.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(VTLWholeNumber<qint64>(c.value), c.asSigned);
        EXPECT_EQ(VTLWholeNumber<quint64>(c.value), c.asUnsigned);
        EXPECT_EQ(VTLWholeNumber<int>(c.value), c.asInt);
    }
    // Only JSON numbers are numbers.
    EXPECT_EQ(VTLWholeNumber<qint64>(QJsonValue(12)), 12);
    // A string of digits or a boolean is refused, not converted, and so are null and undefined.
    for (const QJsonValue& other : {QJsonValue(QStringLiteral("12")), QJsonValue(true), QJsonValue(), QJsonValue(QJsonValue::Undefined)})
        EXPECT_FALSE(VTLWholeNumber<qint64>(other));
}
