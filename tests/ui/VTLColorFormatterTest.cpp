// The colour fields' formatter: "#RRGGBB" out; in, the first hexadecimal number of the text as
// 0xRRGGBB, whatever surrounds it, or the refusal "Color format not recognized".
#include "ui/VTLColorFormatter.h"

#include <gtest/gtest.h>

TEST(VTLColorFormatter, WritesUpperCaseHexOfTheRoundedComponents)
{
    EXPECT_EQ(VTLColorFormatter::hexStringFromColor(QColor(255, 0, 0)), QStringLiteral("#FF0000"));
    EXPECT_EQ(VTLColorFormatter::hexStringFromColor(QColor::fromRgbF(0.5, 0.001, 1.0)), QStringLiteral("#8000FF"));
    EXPECT_EQ(VTLColorFormatter::stringForObjectValue(QVariant::fromValue(QColor(1, 2, 171))), QStringLiteral("#0102AB"));
    EXPECT_TRUE(VTLColorFormatter::stringForObjectValue(QVariant(QStringLiteral("#FF0000"))).isNull());
    EXPECT_TRUE(VTLColorFormatter::hexStringFromColor(QColor()).isEmpty());
}

TEST(VTLColorFormatter, ReadsTheFirstHexNumberOrRefusesTheText)
{
    const struct
    {
        const char* text;
        QRgb color;  // 0 with `refused`
        bool refused = false;
    } cases[] = {
        {"0xFF0000", 0xFF0000},
        {"#ff0000", 0xFF0000},
        {"FF0000", 0xFF0000},
        {" # 00ff00 ", 0x00FF00},
        {"ff0000 is red", 0xFF0000},     // the number ends at the first other character
        {"#f00", 0x000F00},              // a number, not CSS shorthand
        {"#1234567", 0x234567},          // only the low 24 bits are colour
        {"#FFFFFFFFFFFFFFFFFF", 0xFFFFFF},  // past 32 bits: the largest number
        {"", 0, true},
        {"  #  ", 0, true},
        {"red", 0, true},
        {"#GGGGGG", 0, true},
        {"garbage", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QColor color(Qt::blue);
        QString error;
        const bool read = VTLColorFormatter::getObjectValue(&color, QString::fromLatin1(c.text), &error);
        EXPECT_EQ(read, !c.refused);
        if (c.refused) {
            EXPECT_EQ(error, QStringLiteral("Color format not recognized"));
            EXPECT_EQ(color, QColor(Qt::blue));
        } else {
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ(color, QColor(c.color)) << color.name().toStdString();
            EXPECT_EQ(color.alpha(), 255);
        }
    }
    EXPECT_FALSE(VTLColorFormatter::getObjectValue(nullptr, QStringLiteral("zz")));
}
