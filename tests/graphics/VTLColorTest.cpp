/*
 * Checks how colours are parsed from CSS text, written back, shaded through LAB, looked up by
 * InCopy name and stored through a value transformer. Most tests build a colour with a static
 * factory and compare its CSS string, which fixes the channels at 8-bit resolution; component
 * checks use tolerances instead. Null colours and null strings are the expected answer to unusable
 * input, so several tests look for null, not for a default. Pattern colours are tested apart, by
 * reading pixels from their brush and from a painted image.
 */
#include "graphics/VTLColor.h"
#include "graphics/VTLPatternColor.h"
#include "foundation/VTLValueTransformer.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

namespace {

// The channel tolerance of 0.001 is below one 8-bit step (1/255 is about 0.0039), so a channel off
// by one still fails. Alpha is held to 1e-9, which tells 0.46 from 0.456.
void expectRGBA(const VTLColor& c, double r, double g, double b, double a, const char* what)
{
    // A failed ASSERT leaves this helper, not the calling test, so the caller goes on to its next
    // check.
    ASSERT_FALSE(c.isNull()) << what;
    EXPECT_NEAR(c.redComponent(), r, 0.001) << what;
    EXPECT_NEAR(c.greenComponent(), g, 0.001) << what;
    EXPECT_NEAR(c.blueComponent(), b, 0.001) << what;
    EXPECT_NEAR(c.alphaComponent(), a, 1e-9) << what;
}

} // namespace

TEST(VTLColorCSS, ParsesAndWritesTheStoredForms)
{
    // One row holds the input, the expected components and the string expected when the parsed
    // colour is written again.
    struct Case { const char* css; double r, g, b, a; const char* written; };
    // Surrounding white space and text after the closing parenthesis are ignored, and 300 and -5
    // are clamped to 255 and 0. A decimal alpha is rounded on reading (0.456 becomes 0.46), while
    // a hex alpha keeps its exact value: 0x88 / 255 is 0.5333 in the colour and turns into 0.53
    // when written.
    const Case cases[] = {
        {"  #FF8000 \n", 1, 0.502, 0, 1, "#ff8000"},
        {"rgb(300, -5, 128)", 1, 0, 0.502, 1, "#ff0080"},
        {"rgb( 1 , 2 , 3 ) trailing", 1 / 255.0, 2 / 255.0, 3 / 255.0, 1, "#010203"},
        {"rgba(0,0,0,0.456)", 0, 0, 0, 0.46, "rgba(0,0,0,0.46)"},
        {"rgba(255,255,255,7)", 1, 1, 1, 1, "#ffffff"},
        // The short and the alpha forms as CSS defines them.
        {"#abc", 0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1, "#aabbcc"},
        {"#abc8", 0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 0x88 / 255.0, "rgba(170,187,204,0.53)"},
        {"#11223380", 0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 0x80 / 255.0, "rgba(17,34,51,0.50)"},
        {"#112233ff", 0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1, "#112233"},
        // Other digit counts keep their old reading: one number, opaque.
        {"#abcde", 0x0a / 255.0, 0xbc / 255.0, 0xde / 255.0, 1, "#0abcde"},
    };
    for (const Case& c : cases) {
        const VTLColor color = VTLColor::colorFromCSSRepresentation(QString::fromUtf8(c.css));
        expectRGBA(color, c.r, c.g, c.b, c.a, c.css);
        EXPECT_EQ(color.CSSRepresentation(), QString::fromLatin1(c.written)) << c.css;
    }
    // The prefix is case-sensitive and must touch its parenthesis, and rgb() takes exactly three
    // numbers. Colour names and hsl() are not read; they give a null colour, as does a lone "#".
    for (const char* bad : {"RGB(1,2,3)", "red", "rgb (1,2,3)", "rgb(1,2)", "rgb(1,2,3,4)", "#", "hsl(1,2,3)", ""})
        EXPECT_TRUE(VTLColor::colorFromCSSRepresentation(QString::fromLatin1(bad)).isNull()) << bad;
}

TEST(VTLColorCSS, WritingClampsChannelsAndChoosesTheForm)
{
    EXPECT_EQ(VTLColor::rgb(1, 0, 0, 1).CSSRepresentation(), QStringLiteral("#ff0000"));
    // An alpha shown as 1.00 is written opaque: "rgba(...,1.00)" would read back opaque and change form.
    EXPECT_EQ(VTLColor::rgb(1, 0, 0, 0.999).CSSRepresentation(), QStringLiteral("#ff0000"));
    // 0.99 is the largest two-decimal alpha that keeps the rgba() form; 0.999 above rounds to 1.00
    // and is written as hex.
    EXPECT_EQ(VTLColor::rgb(1, 0, 0, 0.99).CSSRepresentation(), QStringLiteral("rgba(255,0,0,0.99)"));
    // Out-of-range channels are clamped, never wrapped to another colour.
    EXPECT_EQ(VTLColor::rgb(1.01, -0.2, 0.5, 1).CSSRepresentation(), QStringLiteral("#ff0080"));
    // The RGBA writer clamps too: 1.2 becomes 255, -0.2 becomes 0, and 0.5 * 255 = 127.5 is
    // written as 128.
    EXPECT_EQ(VTLColor::rgb(1.2, -0.2, 0.5, 0.5).CSSRGBARepresentation(), QStringLiteral("rgba(255,0,128,0.50)"));
    EXPECT_EQ(VTLColor::calibratedWhite(0.5).CSSRepresentation(), QStringLiteral("#808080"));
    // A pattern has no single RGB value to write, so it answers a null string just as the null
    // colour does.
    EXPECT_TRUE(VTLCGPatternColorCreateTilableWhiteNoiseGrainPattern().CSSRepresentation().isNull());
    EXPECT_TRUE(VTLColor().CSSRepresentation().isNull());
}

TEST(VTLColorArithmetic, LabShadesStayInRange)
{
    double lab[3];
    VTLColor::rgb(1, 1, 1).getLABComponents(lab);
    EXPECT_NEAR(lab[0], 100.0, 0.01);
    // Darkening white lowers L from 100 to 94.
    VTLColor::rgb(1, 1, 1).darkerColor().getLABComponents(lab);
    EXPECT_NEAR(lab[0], 94.0, 0.05);
    // White is already at the top of the L scale, so lightening it must leave L at 100.
    VTLColor::rgb(1, 1, 1).lighterColor().getLABComponents(lab);
    EXPECT_NEAR(lab[0], 100.0, 0.05);

    // A lighter shade of a bright saturated colour stays bright (no wrap to dark channels).
    const VTLColor yellow = VTLColor::rgb(1, 1, 0);
    const VTLColor lighter = yellow.lighterColor();
    EXPECT_GE(lighter.redComponent(), 0.99);
    EXPECT_GE(lighter.greenComponent(), 0.99);
    EXPECT_LE(lighter.blueComponent(), 1.0);
    EXPECT_GE(lighter.blueComponent(), 0.0);
    // The first five characters are "#" and the red and green pairs; blue is left open because the
    // lighter yellow may gain some of it.
    EXPECT_EQ(lighter.CSSRepresentation().left(5), QStringLiteral("#ffff"));

    // L lies far above 100 and the other two components far outside the RGB gamut, so the
    // conversion has to clamp each channel to 0..1.
    const double wild[3] = {250, 400, -400};
    const VTLColor clamped = VTLColor::colorFromLABComponents(wild);
    for (double v : {clamped.redComponent(), clamped.greenComponent(), clamped.blueComponent()}) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }

    // A round trip through LAB keeps an in-gamut colour.
    const VTLColor orange = VTLColor::rgb(1, 0.5, 0.25);
    orange.getLABComponents(lab);
    const VTLColor back = VTLColor::colorFromLABComponents(lab);
    EXPECT_EQ(back.CSSRepresentation(), orange.CSSRepresentation());

    EXPECT_TRUE(VTLColor::rgb(0.1, 0.1, 0.1).isDark());
    EXPECT_TRUE(VTLColor::rgb(0.9, 0.9, 0.9).isLight());
    // Blue and yellow are both fully saturated, yet the answers differ, so the choice cannot rest
    // on saturation or on the largest channel.
    EXPECT_TRUE(VTLColor::rgb(0, 0, 1).colorRequiresBrightForeground());
    EXPECT_FALSE(VTLColor::rgb(1, 1, 0).colorRequiresBrightForeground());
}

TEST(VTLColorInDesign, BinaryStringsNamesAndRandomColours)
{
    // Each channel is written as the bits of an IEEE 754 double, high 32-bit word first: 1.0 is
    // 3ff00000 00000000 and 0.0 is all zeros. Alpha is not part of the string.
    EXPECT_EQ(VTLColor::rgb(1, 0, 0).indesignBinary64String(),
              QStringLiteral("3ff00000 00000000,00000000 00000000,00000000 00000000"));
    // The name is passed with its trailing space and still resolves. A space inside the name, as
    // in "light blue" below, gives a null colour.
    EXPECT_EQ(VTLColor::colorWithInCopyUIColors_EnumValueString(QStringLiteral("LightBlue ")).CSSRepresentation(),
              QStringLiteral("#3f82fd"));
    EXPECT_EQ(VTLColor::colorWithInCopyUIColors_EnumValueString(QStringLiteral("gridGreen")).CSSRepresentation(),
              QStringLiteral("#8cd98a"));
    EXPECT_TRUE(VTLColor::colorWithInCopyUIColors_EnumValueString(QStringLiteral("light blue")).isNull());
    EXPECT_TRUE(VTLColor::colorWithInCopyUIColors_EnumValueString(QString()).isNull());

    // The two calls must follow each other directly, because the check below measures the hue step
    // from one call to the next.
    const QColor first = VTLColor::randomPleasingColor().toQColor();
    const QColor second = VTLColor::randomPleasingColor().toQColor();
    // Adding 1 before fmod keeps the step positive when the hue wraps: from 0.8 to 0.418 the
    // difference is -0.382, which becomes 0.618.
    const double step = std::fmod(second.hsvHueF() - first.hsvHueF() + 1.0, 1.0);
    EXPECT_NEAR(step, 0.618033988749895, 0.002);
    EXPECT_NEAR(first.hsvSaturationF(), 0.5, 0.002);
    EXPECT_NEAR(first.valueF(), 0.95, 0.002);
}

TEST(VTLPatternColor, GrainIsSharedAndTiles)
{
    // An empty tile, and one above the image pixel limit (no buffer of petabytes is asked for).
    bool called = false;
    // 100,000 squared is 10^10 pixels, which a 32-bit product would wrap to 1,410,065,408. The
    // size check therefore needs wider arithmetic.
    for (const QSize size : {QSize(0, 32), QSize(2'000'000'000, 2'000'000'000), QSize(100'000, 100'000)}) {
        EXPECT_TRUE(VTLCGColorCreateWithMonochromePatternPixelBufferFillBlock(
                        VTLPatternColorSpace::RGB, [&](unsigned char*, int, int) { called = true; }, size.width(),
                        size.height(), 4)
                        .isNull());
    }
    // The size has to be refused before the fill block runs, since the block would write into a
    // buffer that must not exist.
    EXPECT_FALSE(called);

    const VTLColor a = VTLCGPatternColorCreateTilableWhiteNoiseGrainPattern();
    const VTLColor b = VTLCGPatternColorCreateTilableWhiteNoiseGrainPattern();
    ASSERT_EQ(a.space(), VTLColor::Space::Pattern);
    const QImage tile = a.patternBrush().textureImage();
    ASSERT_EQ(tile.size(), QSize(32, 32));
    // QImage compares pixel content, so two separate requests must give the same noise, not a
    // fresh random tile.
    EXPECT_EQ(tile, b.patternBrush().textureImage());

    // Filling 64 x 64 with the pattern repeats the tile every 32 pixels.
    QImage canvas(64, 64, QImage::Format_RGB32);
    QPainter painter(&canvas);
    // A new QImage has undefined pixels, so the fill has to cover the whole canvas before anything
    // is compared.
    painter.fillRect(canvas.rect(), a.toBrush());
    painter.end();
    for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 32; x += 5) {
            // The second point lies one full tile away in both directions; steps of 7 and 5 sample
            // 35 positions instead of all 1024.
            EXPECT_EQ(canvas.pixel(x, y), canvas.pixel(x + 32, y + 32));
            // Grey values are compared, not whole pixels, so a difference in alpha between the two
            // image formats does not matter.
            EXPECT_EQ(qGray(canvas.pixel(x, y)), qGray(tile.pixel(x, y)));
        }
}

TEST(VTLColorTransformer, StoresColoursAsCSSStrings)
{
    // The transformer is found by its registered name, and the lookup has to succeed before the
    // pointer is used below.
    const auto transformer = VTLValueTransformer::valueTransformerForName(kVTLCSSRepresentationColorTransformerName);
    ASSERT_TRUE(transformer);
    EXPECT_TRUE(transformer->allowsReverseTransformation());
    EXPECT_EQ(transformer->transformedValue(QVariant::fromValue(VTLColor::rgb(1, 0.5, 0, 0.5))).toString(),
              QStringLiteral("rgba(255,128,0,0.50)"));
    const QVariant back = transformer->reverseTransformedValue(QStringLiteral("#00ff00"));
    EXPECT_EQ(back.value<VTLColor>().CSSRepresentation(), QStringLiteral("#00ff00"));
    // Unreadable text gives an invalid QVariant, not a valid one that holds a null colour, so
    // callers can test the variant itself.
    EXPECT_FALSE(transformer->reverseTransformedValue(QStringLiteral("green")).isValid());
}
