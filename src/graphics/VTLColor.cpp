/*
 * Converts colours between components, CSS text, LAB and Qt's types, and supplies the interface
 * colours. The component factories end in rgb(), which stores values as given; clamping happens on
 * the way to QColor and in the LAB conversion back to RGB. String output and colour measurements
 * first go through colorUsingDeviceRGB(), which answers the null colour for null and pattern
 * colours: the string methods then return a null string, while the measurements read its zero
 * components as black. At program load, two functions register the CSS conversions for stored
 * values and for hashing.
 */
#include "graphics/VTLColor.h"

#include "foundation/VTLCFormat.h"
#include "foundation/VTLCSSColor.h"
#include "foundation/VTLHash.h"
#include "foundation/VTLValueTransformer.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

// Has to stay above the registration function at the end: statics of one source file are
// initialised in order of definition, and that function reads this name while they are being
// initialised.
const QString kVTLCSSRepresentationColorTransformerName = QStringLiteral("kVTLCSSRepresentationColorTransformer");

namespace {

double clamp01(double v)
{
    if (!(v > 0.0))  // also catches NaN
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}


} // namespace

VTLColor VTLColor::rgb(double r, double g, double b, double a, Space space)
{
    VTLColor c;
    c.m_space = space;
    c.m_c[0] = r;
    c.m_c[1] = g;
    c.m_c[2] = b;
    c.m_c[3] = a;
    return c;
}

VTLColor VTLColor::calibratedRGB(double r, double g, double b, double a)
{
    return rgb(r, g, b, a, Space::CalibratedRGB);
}

VTLColor VTLColor::calibratedWhite(double w, double a)
{
    return rgb(w, w, w, a, Space::CalibratedWhite);
}

// The hue is a fraction of a turn and wraps, so 1.25 and 0.25 are the same. It selects one of six
// sectors, and f is the position within it. For h = 0.25, s = 0.5, v = 0.95: sector 1.5, i = 1, f
// = 0.5, p = 0.475, q = 0.7125, so row 1 gives (0.7125, 0.95, 0.475).
VTLColor VTLColor::calibratedHSB(double h, double s, double v, double a)
{
    h = h - std::floor(h);
    const double sector = h * 6.0;
    // A tiny negative hue can round to exactly 1.0 after wrapping, which makes the sector 6; the
    // modulo brings it back to row 0 and keeps the table index in range.
    const int i = static_cast<int>(std::floor(sector)) % 6;
    const double f = sector - std::floor(sector);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return calibratedRGB(table[i][0], table[i][1], table[i][2], a);
}

VTLColor VTLColor::pattern(const QBrush& brush)
{
    VTLColor c;
    c.m_space = Space::Pattern;
    c.m_c[3] = 1.0;
    c.m_brush = brush;
    return c;
}

VTLColor VTLColor::fromQColor(const QColor& q)
{
    if (!q.isValid())
        return VTLColor();
    const QColor rgbColor = q.toRgb();
    return rgb(rgbColor.redF(), rgbColor.greenF(), rgbColor.blueF(), rgbColor.alphaF());
}

// Null and pattern colours become an invalid QColor. Components are clamped here because rgb()
// accepts any value, whereas QColor expects 0 to 1.
QColor VTLColor::toQColor() const
{
    if (m_space == Space::None || m_space == Space::Pattern)
        return QColor();
    return QColor::fromRgbF(clamp01(m_c[0]), clamp01(m_c[1]), clamp01(m_c[2]), clamp01(m_c[3]));
}

QBrush VTLColor::toBrush() const
{
    if (m_space == Space::Pattern)
        return m_brush;
    if (m_space == Space::None)
        return QBrush();
    return QBrush(toQColor());
}

VTLColor VTLColor::colorUsingDeviceRGB() const
{
    if (m_space == Space::None || m_space == Space::Pattern)
        return VTLColor();
    return rgb(m_c[0], m_c[1], m_c[2], m_c[3], Space::DeviceRGB);
}

// The space is part of the identity: a calibrated and a device colour with equal components are
// different. Components are compared exactly, without tolerance, and patterns by their brush
// alone.
bool VTLColor::operator==(const VTLColor& o) const
{
    if (m_space != o.m_space)
        return false;
    if (m_space == Space::Pattern)
        return m_brush == o.m_brush;
    return std::equal(std::begin(m_c), std::end(m_c), std::begin(o.m_c));
}

// An empty optional, meaning the text was not recognised, becomes the null colour. Otherwise the
// four components, alpha last, are labelled with the given space without being converted.
static VTLColor colorFromComponents(const std::optional<VTLCSSColorComponents>& c, VTLColor::Space space)
{
    return c ? VTLColor::rgb((*c)[0], (*c)[1], (*c)[2], (*c)[3], space) : VTLColor();
}

VTLColor VTLColor::colorFromCSSRepresentation(const QString& css, Space space)
{
    return colorFromComponents(VTLCSSColorComponentsFromString(css), space);
}

VTLColor VTLColor::colorFromCSSHexRepresentation(const QString& css, Space space)
{
    return colorFromComponents(VTLCSSColorComponentsFromHexString(css), space);
}

VTLColor VTLColor::colorFromCSSRGBRepresentation(const QString& css, Space space)
{
    return colorFromComponents(VTLCSSColorComponentsFromRGBString(css), space);
}

VTLColor VTLColor::colorFromCSSRGBARepresentation(const QString& css, Space space)
{
    return colorFromComponents(VTLCSSColorComponentsFromRGBAString(css), space);
}

QString VTLColor::CSSRepresentation() const
{
    const VTLColor c = colorUsingDeviceRGB();
    return c.isNull() ? QString() : VTLCSSStringFromColorComponents({c.m_c[0], c.m_c[1], c.m_c[2], c.m_c[3]});
}

QString VTLColor::CSSRGBARepresentation() const
{
    const VTLColor c = colorUsingDeviceRGB();
    return c.isNull() ? QString() : VTLCSSRGBAStringFromColorComponents({c.m_c[0], c.m_c[1], c.m_c[2], c.m_c[3]});
}

// Goes through the CSS text and back, so the result has only the precision that text keeps and
// equals what a stored colour would be when read again.
VTLColor VTLColor::colorUsingVTLCSSColorSpace() const
{
    const QString css = CSSRepresentation();
    return css.isNull() ? VTLColor() : colorFromCSSRepresentation(css);
}

// Undoes the sRGB transfer curve, forms XYZ on a scale where white has Y = 100, divides by the D65
// white point and applies the LAB curve. White gives Y = 100, fy = 1 and L = 100; black gives fy =
// 0.13793 and L = 0. Alpha plays no part.
void VTLColor::getLABComponents(double lab[3]) const
{
    const VTLColor c = colorUsingDeviceRGB();
    auto linear = [](double v) {
        if (v <= 0.040449999272823334)
            return v * 0.07739938080495357;
        return std::pow((v + 0.054999999701976776) * 0.9478673457039061, 2.4000000953674316);
    };
    const double r = linear(c.m_c[0]), g = linear(c.m_c[1]), b = linear(c.m_c[2]);
    const double X = 41.24000072479248 * r + 35.760000348091125 * g + 18.050000071525574 * b;
    const double Y = 21.25999927520752 * r + 71.52000069618225 * g + 7.2200000286102295 * b;
    const double Z = 1.9300000742077827 * r + 11.919999867677689 * g + 95.05000114440918 * b;
    const double xn = X * 0.010521110932733986, yn = Y * 0.01, zn = Z * 0.009184169891447389;
    // Below the threshold LAB uses a straight line instead of the cube root. The line's factors
    // apply to X, Y and Z directly, so the white point division is already folded into them.
    const double fx = xn > 0.008856 ? std::pow(xn, 0.3333333432674408) : X * 0.08192789271953764 + 0.13793103396892548;
    const double fy = yn > 0.008856 ? std::pow(yn, 0.3333333432674408) : Y * 0.07787000179290772 + 0.13793103396892548;
    const double fz = zn > 0.008856 ? std::pow(zn, 0.3333333432674408) : Z * 0.07151713259133773 + 0.13793103396892548;
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

VTLColor VTLColor::colorFromLABComponents(const double labIn[3])
{
    // Out-of-range input and out-of-gamut results are clamped, so that no shade wraps around.
    const double L = std::clamp(labIn[0], 0.0, 100.0);
    const double a = std::clamp(labIn[1], -128.0, 127.0);
    const double b = std::clamp(labIn[2], -128.0, 127.0);
    // Inverts the last steps of getLABComponents(): the factors are 1/116, 1/500 and 1/200.
    const double fy = (L + 16.0) * 0.008620689655172414;
    const double fx = a * 0.002 + fy;
    const double fz = fy - b * 0.005;
    constexpr double threshold = 0.008856000378727913;
    const double fx3 = fx * fx * fx, fy3 = fy * fy * fy, fz3 = fz * fz * fz;
    const double xr = fx3 > threshold ? fx3 : (fx - 0.13793103396892548) * 0.12841915718192246;
    const double yr = fy3 > threshold ? fy3 : (L + 16.0) * 0.001107061699844159 - 0.017712987131520527;
    const double zr = fz3 > threshold ? fz3 : (fz - 0.13793103396892548) * 0.12841915718192246;
    // The matrix has the white point multiplied in, so it takes white-relative values: xr = yr =
    // zr = 1 gives about 1 in each channel. The results are still linear light.
    const double R = 3.0800930907571455 * xr - 1.5371999740600586 * yr - 0.5428906417546386 * zr;
    const double G = -0.9209103782723105 * xr + 1.8758000135421753 * yr + 0.04518644303953678 * zr;
    const double B = 0.05294117772507434 * xr - 0.20399999618530273 * yr + 1.1508933485218904 * zr;
    // Negative results from out-of-gamut colours take the linear branch, so pow() does not see a
    // negative base; clamp01() then turns them into 0.
    auto gamma = [](double c) {
        if (c > 0.0031308)
            return std::pow(c, 0.4166666567325592) * 1.0549999475479126 - 0.055;
        return c * 12.920000076293945;
    };
    return rgb(clamp01(gamma(R)), clamp01(gamma(G)), clamp01(gamma(B)), 1.0);
}

// Shifts the colour in LAB, where equal steps look roughly equal. The result is an opaque device
// RGB colour whatever the alpha or space of the source, and a null or pattern colour is shifted as
// if it were black.
VTLColor VTLColor::colorWithLABOffset(const double offset[3]) const
{
    double lab[3];
    getLABComponents(lab);
    const double shifted[3] = {lab[0] + offset[0], lab[1] + offset[1], lab[2] + offset[2]};
    return colorFromLABComponents(shifted);
}

// Takes 6 off the lightness and keeps the hue. White goes from L = 100 to 94, a grey of about
// 0.93; black stays black because L is clamped at 0.
VTLColor VTLColor::darkerColor() const
{
    const double offset[3] = {-6, 0, 0};
    return colorWithLABOffset(offset);
}

VTLColor VTLColor::lighterColor() const
{
    const double offset[3] = {6, 0, 0};
    return colorWithLABOffset(offset);
}

double VTLColor::luminanceValue() const
{
    const VTLColor c = colorUsingDeviceRGB();
    return 0.3 * c.m_c[0] + 0.59 * c.m_c[1] + 0.11 * c.m_c[2];
}

// Null and pattern colours have luminance 0 and therefore ask for a bright foreground.
bool VTLColor::colorRequiresBrightForeground() const
{
    return luminanceValue() < 0.45;
}

// Not the inverse of another test: weights and threshold differ slightly from
// colorRequiresBrightForeground(). A grey of 0.47 is dark here but does not ask for a bright
// foreground there.
bool VTLColor::isDark() const
{
    const VTLColor c = colorUsingDeviceRGB();
    return (299.0 * c.m_c[0] + 587.0 * c.m_c[1] + 114.0 * c.m_c[2]) * 0.001 < 0.5;
}

// Writes red, green and blue, without alpha, as the hexadecimal bits of their doubles, highest
// byte first and with a space after the fourth byte. A component of 1.0 becomes "3ff00000
// 00000000"; the three parts are joined by commas.
QString VTLColor::indesignBinary64String() const
{
    const VTLColor c = colorUsingDeviceRGB();
    if (c.isNull())
        return QString();
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        quint64 bits;
        std::memcpy(&bits, &c.m_c[i], sizeof bits);
        QString part;
        for (int byte = 7; byte >= 0; --byte) {
            // Shifting the integer rather than walking its memory keeps the output the same on
            // either byte order.
            part += VTLStringWithCFormat("%.2x", static_cast<unsigned>((bits >> (byte * 8)) & 0xFF));
            if (byte == 4)
                part += QLatin1Char(' ');
        }
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

VTLColor VTLColor::colorWithInCopyUIColors_EnumValueString(const QString& name)
{
    static const QHash<QString, QString> table = {
        {"lightblue", "#3f82fd"}, {"red", "#fb0006"},        {"green", "#48ff3e"},      {"blue", "#0000fd"},
        {"yellow", "#ffff3f"},    {"magenta", "#fb23fd"},    {"cyan", "#20fffe"},       {"gray", "#6c6c6c"},
        {"black", "#000000"},     {"orange", "#fb4e07"},     {"white", "#fffefe"},      {"darkgreen", "#084306"},
        {"teal", "#118886"},      {"tan", "#bf8753"},        {"brown", "#842202"},      {"violet", "#8400fd"},
        {"gold", "#fc860a"},      {"darkblue", "#000073"},   {"pink", "#fc81c0"},       {"lavender", "#8681fd"},
        {"brickred", "#840002"},  {"olivegreen", "#535407"}, {"peach", "#fc8387"},      {"burgundy", "#850026"},
        {"grassgreen", "#89c516"}, {"ochre", "#865306"},     {"purple", "#510053"},     {"lightgray", "#ababab"},
        {"charcoal", "#9a91a6"},  {"gridblue", "#68abcf"},   {"gridorange", "#fda658"}, {"fiesta", "#f13f58"},
        {"lightolive", "#7a9758"}, {"lipstick", "#c26aa6"},  {"cuteteal", "#71c6b4"},   {"sulphur", "#c4c66f"},
        {"gridgreen", "#8cd98a"},
    };
    if (name.isNull())
        return VTLColor();
    // Keys are lower case, so the name is trimmed and lowered first: " LightBlue" finds
    // "lightblue". Unknown names answer the null colour.
    const auto it = table.constFind(name.trimmed().toLower());
    return it == table.constEnd() ? VTLColor() : colorFromCSSHexRepresentation(*it);
}

// Steps the hue by the golden ratio's fraction, which keeps successive colours well apart. With
// start = 0.25 the hues run 0.25, 0.868, 0.486. The start is drawn once per process, so the
// sequence differs between runs, while saturation and brightness stay fixed.
VTLColor VTLColor::randomPleasingColor()
{
    static const float start = static_cast<float>(QRandomGenerator::system()->generate()) * std::ldexp(1.0f, -31);
    static std::atomic<qint32> counter{-1};
    // The counter starts at -1 and fetch_add() returns the old value, so the first n is 0. Being
    // atomic, it gives concurrent callers different numbers.
    const qint32 n = counter.fetch_add(1) + 1;
    const double hue = std::fmod(n * 0.618033988749895 + start, 1.0);
    return calibratedHSB(hue, 0.5, 0.95, 1.0);
}

QList<VTLColor> VTLColor::userFavoriteColors()
{
    return {};
}

VTLColor VTLColor::quendalsFavoriteColor() { return calibratedRGB(0.98, 0.01, 0.5); }
VTLColor VTLColor::ios7BlueColor() { return calibratedRGB(0.08, 0.31, 1.0); }
VTLColor VTLColor::ios7GrayColor() { return calibratedWhite(0.6); }
VTLColor VTLColor::osxYoBlueColor() { return calibratedRGB(0.21, 0.512, 0.975); }
VTLColor VTLColor::veryLightGrayColor() { return calibratedWhite(0.8); }
VTLColor VTLColor::vtlLightGraySeparatorColor() { return calibratedWhite(0.7); }
VTLColor VTLColor::quendalsShadowColor() { return calibratedWhite(0.25); }
VTLColor VTLColor::splitViewDividerColor() { return calibratedRGB(0.25, 0.27, 0.29); }
VTLColor VTLColor::successFlashColor() { return calibratedRGB(0.32, 0.73, 0.1); }
VTLColor VTLColor::errorFlashColor() { return calibratedRGB(0.8, 0.13, 0.0); }

// Reads the application palette at every call, so a theme change shows up the next time a colour
// is requested. The active group is used whatever the window's state, and alpha replaces the
// palette colour's own.
static VTLColor paletteColor(QPalette::ColorRole role, double alpha = 1.0)
{
    const QPalette palette = QGuiApplication::palette();
    VTLColor c = VTLColor::fromQColor(palette.color(QPalette::Active, role));
    return VTLColor::rgb(c.redComponent(), c.greenComponent(), c.blueComponent(), alpha);
}

VTLColor VTLColor::userSelectionColor() { return paletteColor(QPalette::Highlight); }
VTLColor VTLColor::userSelectionTextColor() { return paletteColor(QPalette::HighlightedText); }
VTLColor VTLColor::userSelectionTextBackgroundColor() { return paletteColor(QPalette::Highlight); }
VTLColor VTLColor::userSelectionTextBackgroundColorForListSelection() { return paletteColor(QPalette::Highlight, 0.6); }
VTLColor VTLColor::userSelectionTextForegroundColor() { return paletteColor(QPalette::HighlightedText); }
VTLColor VTLColor::sourceListIconTintColor() { return rgb(0.467, 0.464, 0.467); }
VTLColor VTLColor::flowViewUIPrincipalColor() { return calibratedRGB(0.2, 0.52, 1.0); }
VTLColor VTLColor::flowViewBoxSelectionFrameColor() { return flowViewUIPrincipalColor(); }
VTLColor VTLColor::flowViewDropTargetLayerColor() { return calibratedRGB(0.1, 0.42, 0.98, 0.9); }

// Model objects store colours as CSS strings through this transformer; it is registered when the
// program loads, before any document is read.
static void VTLColorValueTransformersRegister()
{
    // The first function turns a colour into its CSS string for storing, the second turns it back.
    // Null colours, patterns and unrecognised text become an invalid QVariant instead of a wrong
    // colour.
    VTLValueTransformer::registerValueTransformerWithName(
        kVTLCSSRepresentationColorTransformerName, QStringLiteral("VTLColor"),
        [](const QVariant& value) -> QVariant {
            if (!value.canConvert<VTLColor>())
                return QVariant();
            const QString css = value.value<VTLColor>().CSSRepresentation();
            return css.isNull() ? QVariant() : QVariant(css);
        },
        [](const QVariant& value) -> QVariant {
            // A value that is already a colour passes through unchanged, keeping its space and
            // full precision.
            if (value.userType() == qMetaTypeId<VTLColor>())
                return value;
            const VTLColor color = VTLColor::colorFromCSSRepresentation(value.toString());
            return color.isNull() ? QVariant() : QVariant::fromValue(color);
        });
}
Q_CONSTRUCTOR_FUNCTION(VTLColorValueTransformersRegister)

// Hashes of values that hold colours use the stored CSS form.
static void VTLColorRegisterHashRepresentation()
{
    // An invalid QColor becomes the null colour and so yields a null string.
    VTLHashSetColorCSSRepresentationProvider(
        [](const QColor& color) { return VTLColor::fromQColor(color).CSSRepresentation(); });
}
Q_CONSTRUCTOR_FUNCTION(VTLColorRegisterHashRepresentation)
