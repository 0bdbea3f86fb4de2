/*
 * Checks that format strings are filled from a list of QVariants and that a missing localisation
 * key comes back as the text itself.
 */
#include "foundation/VTLResources.h"

#include <gtest/gtest.h>

TEST(VTLStringWithFormat, FillsObjectiveCStyleFormats)
{
    struct Case { const char* format; QVariantList args; const char* expected; };
    // 128.4 rounds to 128 and 0.456 to 0.46; "%2$@" picks its argument by position; an invalid
    // QVariant and an absent argument both print "(null)".
    const Case cases[] = {
        {"%@ and %@", {QStringLiteral("a"), QStringLiteral("b")}, "a and b"},
        {"%ld-%lu", {qint64(-3), quint64(7)}, "-3-7"},
        {"rgba(%.0f,%.0f,%.0f,%.2f)", {255.0, 128.4, 0.0, 0.456}, "rgba(255,128,0,0.46)"},
        {"%2$@ %1$@", {QStringLiteral("x"), QStringLiteral("y")}, "y x"},
        {"100%% %@", {QVariant()}, "100% (null)"},
        {"missing %@", {}, "missing (null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLStringWithFormat(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(VTLLocalizedString, MissingKeyAnswersTheKey)
{
    EXPECT_EQ(VTLLocalizedString(QStringLiteral("NoSuchKeyAnywhere"), QStringLiteral("ErrorsLocalizable")),
              QStringLiteral("NoSuchKeyAnywhere"));
}
