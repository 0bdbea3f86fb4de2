#include "foundation/VTLCSSColor.h"

#include <QColor>
#include <gtest/gtest.h>

// Colours in the writer's own forms are read by a shortcut; it must give exactly what the general
// parsers give, and every near-miss must reach the general parsers unchanged.
TEST(VTLCSSColor, WrittenFormsReadAsTheGeneralParserReadsThem)
{
    const char* cases[] = {
        // the writer's forms
        "#000000", "#ffffff", "#0a1b2c", "#ABCDEF", "#7f7F80",
        "rgba(0,0,0,0.00)", "rgba(255,255,255,1.00)", "rgba(12,34,56,0.50)", "rgba(1,2,3,0.01)",
        "rgba(128,64,32,0.99)", "rgba(7,8,9,0.33)", "rgba(999,300,256,2.50)", "rgba(007,0,00,0.07)",
        // near-misses
        "#abc", "#abcdefa", "#abcdeg", " #abcdef", "#abcdef ", "rgba(1,2,3,0.5)", "rgba(1,2,3,.50)",
        "rgba(1,2,3,0.500)", "rgba(1, 2, 3, 0.50)", "rgba(1,2,3,0.50) ", "rgba(1,2,3,0.50)x",
        "rgba(1,2,3,0.50", "rgba(1000,2,3,0.50)", "rgba(-1,2,3,0.50)", "rgba(1,2,3,1e0)", "RGBA(1,2,3,0.50)",
        "rgba(1,2,3,4,0.50)", "rgba(1,2,0.50)", "rgba(,2,3,0.50)", "rgba(1.5,2,3,0.50)", "rgb(1,2,3)",
    };
    for (const char* css : cases) {
        const QString text = QString::fromLatin1(css);
        const QString trimmed = text.trimmed();
        const std::optional<VTLCSSColorComponents> general =
            trimmed.startsWith(QLatin1Char('#'))            ? VTLCSSColorComponentsFromHexString(trimmed)
            : trimmed.startsWith(QLatin1String("rgba"))    ? VTLCSSColorComponentsFromRGBAString(trimmed)
            : trimmed.startsWith(QLatin1String("rgb"))     ? VTLCSSColorComponentsFromRGBString(trimmed)
                                                           : std::nullopt;
        const std::optional<VTLCSSColorComponents> read = VTLCSSColorComponentsFromString(text);
        ASSERT_EQ(read.has_value(), general.has_value()) << css;
        if (read) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ((*read)[i], (*general)[i]) << css << " component " << i;  // bit for bit
        }
        EXPECT_EQ(VTLColorFromCSSString(text), general ? QColor::fromRgbF((*general)[0], (*general)[1], (*general)[2],
                                                                         (*general)[3])
                                                       : QColor())
            << css;
    }
}

// What is written reads back to a colour written the same, for every 8-bit alpha ("#fffefffe" is
// nearly opaque: written as opaque at once rather than as "rgba(...,1.00)" and then as opaque).
TEST(VTLCSSColor, WrittenColoursReadBackToTheSameText)
{
    EXPECT_EQ(VTLCSSStringFromColor(VTLColorFromCSSString(u"#fffefffe")), QStringLiteral("#fffeff"));
    for (int alpha = 0; alpha <= 255; ++alpha) {
        const QColor color(12, 200, 255, alpha);
        const QString written = VTLCSSStringFromColor(color);
        EXPECT_EQ(VTLCSSStringFromColor(VTLColorFromCSSString(written)), written) << alpha;
    }
}
