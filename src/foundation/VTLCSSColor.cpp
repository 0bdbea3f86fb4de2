#include "foundation/VTLCSSColor.h"

#include "foundation/VTLArrayAdditions.h"
#include "foundation/VTLCFormat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kChannelFactor = 0.00392156862745098;  // 1 / 255

double clamp01(double v)
{
    if (!(v > 0.0))  // also NaN
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

double limitChannel(double v)
{
    if (!(v > 0.0))
        return 0.0;
    return std::min(v, 255.0) * kChannelFactor;
}

// Reads 1 to 3 decimal digits followed by `end` at `i`; -1 when the text differs.
int readSmallInteger(const QChar* text, int size, int& i, char end)
{
    int value = 0;
    const int first = i;
    while (i < size && i - first < 3 && text[i].unicode() >= '0' && text[i].unicode() <= '9')
        value = value * 10 + (text[i++].unicode() - '0');
    if (i == first || i >= size || text[i].unicode() != end)
        return -1;
    ++i;
    return value;
}

// The exact forms the writer produces ("#rrggbb", "rgba(r,g,b,a.aa)"), read without the general
// parser; anything else (spaces, other digits, other forms) answers nullopt and takes the general
// path. The components are computed as the general path computes them.
std::optional<VTLCSSColorComponents> componentsFromWrittenForm(QStringView css)
{
    const QChar* text = css.data();
    const int size = css.size();
    if (size == 7 && text[0] == QLatin1Char('#')) {
        int v = 0;
        for (int i = 1; i < 7; ++i) {
            const int d = VTLParsingHexDigitValue(text[i].unicode());
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
        }
        return VTLCSSColorComponents{((v >> 16) & 0xFF) * kChannelFactor, ((v >> 8) & 0xFF) * kChannelFactor,
                                     (v & 0xFF) * kChannelFactor, 1.0};
    }
    if (size < 16 || size > 22 || !css.startsWith(QLatin1String("rgba(")))
        return std::nullopt;
    int i = 5;
    const int r = readSmallInteger(text, size, i, ',');
    const int g = r < 0 ? -1 : readSmallInteger(text, size, i, ',');
    const int b = g < 0 ? -1 : readSmallInteger(text, size, i, ',');
    // The alpha as "d.dd" and the closing parenthesis ending the text.
    if (b < 0 || size - i != 5 || text[i + 1] != QLatin1Char('.') || text[i + 4] != QLatin1Char(')'))
        return std::nullopt;
    int hundredths = 0;
    for (const int at : {i, i + 2, i + 3}) {
        const char16_t c = text[at].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        hundredths = hundredths * 10 + (c - '0');
    }
    // The general path rounds the clamped alpha to hundredths, which gives back these.
    const double alpha = std::min(hundredths, 100) * 0.01;
    return VTLCSSColorComponents{limitChannel(r), limitChannel(g), limitChannel(b), alpha};
}

} // namespace

std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromString(QStringView css)
{
    if (auto written = componentsFromWrittenForm(css))
        return written;
    const QString text = css.trimmed().toString();
    if (text.startsWith(QLatin1Char('#')))
        return VTLCSSColorComponentsFromHexString(text);
    if (text.startsWith(QLatin1String("rgba")))
        return VTLCSSColorComponentsFromRGBAString(text);
    if (text.startsWith(QLatin1String("rgb")))
        return VTLCSSColorComponentsFromRGBString(text);
    return std::nullopt;
}

std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromHexString(const QString& css)
{
    int i = 0;
    const int n = css.size();
    while (i < n && css.at(i).isSpace())
        ++i;
    if (i >= n || css.at(i) != QLatin1Char('#'))
        return std::nullopt;
    ++i;
    // One 32-bit hexadecimal read: digits beyond its range saturate; text after them is ignored.
    quint64 value = 0;
    int digits = 0;
    for (; i < n; ++i) {
        const int d = QStringLiteral("0123456789abcdef").indexOf(css.at(i).toLower());
        if (d < 0)
            break;
        value = std::min<quint64>(value * 16 + static_cast<quint64>(d), 0xFFFFFFFFull);
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // The short and the alpha forms as CSS defines them: "#rgb", "#rgba", "#rrggbbaa".
    if (digits == 3 || digits == 4) {
        std::array<double, 4> c{0, 0, 0, 1.0};
        for (int k = 0; k < digits; ++k) {
            const int nibble = int(value >> (4 * (digits - 1 - k))) & 0xF;
            c[size_t(k)] = (nibble * 17) * kChannelFactor;
        }
        return VTLCSSColorComponents{c[0], c[1], c[2], c[3]};
    }
    if (digits == 8) {
        const auto v = static_cast<quint32>(value);
        return VTLCSSColorComponents{((v >> 24) & 0xFF) * kChannelFactor, ((v >> 16) & 0xFF) * kChannelFactor,
                                     ((v >> 8) & 0xFF) * kChannelFactor, (v & 0xFF) * kChannelFactor};
    }
    const quint32 v = static_cast<quint32>(value);
    return VTLCSSColorComponents{((v >> 16) & 0xFF) * kChannelFactor, ((v >> 8) & 0xFF) * kChannelFactor,
                                 (v & 0xFF) * kChannelFactor, 1.0};
}

std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromRGBString(const QString& css)
{
    const auto n = VTLParsingReadCFunctionStyleStringWithNumbers(css, QStringLiteral("rgb"), 3);
    if (!n)
        return std::nullopt;
    return VTLCSSColorComponents{limitChannel(n->at(0)), limitChannel(n->at(1)), limitChannel(n->at(2)), 1.0};
}

std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromRGBAString(const QString& css)
{
    const auto n = VTLParsingReadCFunctionStyleStringWithNumbers(css, QStringLiteral("rgba"), 4);
    if (!n)
        return std::nullopt;
    double alpha = n->at(3) > 0.0 ? std::min(n->at(3), 1.0) : 0.0;
    alpha = std::round(alpha * 100.0) * 0.01;
    return VTLCSSColorComponents{limitChannel(n->at(0)), limitChannel(n->at(1)), limitChannel(n->at(2)), alpha};
}

QString VTLCSSStringFromColorComponents(const VTLCSSColorComponents& c)
{
    // Opaque as written: an alpha that the two decimals show as "1.00" is written as the opaque
    // form, which the next read and save keep (else it would change form at the second save).
    if (c[3] != 1.0) {
        const QString rgba = VTLCSSRGBAStringFromColorComponents(c);
        if (!rgba.endsWith(QLatin1String(",1.00)")))
            return rgba;
    }
    auto channel = [](double v) { return static_cast<unsigned>(std::lround(clamp01(v) * 255.0)) & 0xFF; };
    return VTLStringWithCFormat("#%02x%02x%02x", channel(c[0]), channel(c[1]), channel(c[2]));
}

QString VTLCSSRGBAStringFromColorComponents(const VTLCSSColorComponents& c)
{
    return VTLStringWithCFormat("rgba(%.0f,%.0f,%.0f,%.2f)", clamp01(c[0]) * 255.0, clamp01(c[1]) * 255.0,
                                clamp01(c[2]) * 255.0, clamp01(c[3]));
}

QString VTLCSSStringFromColor(const QColor& color)
{
    if (!color.isValid())
        return QString();
    const QColor rgb = color.toRgb();
    return VTLCSSStringFromColorComponents({rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
}

QColor VTLColorFromCSSString(QStringView css)
{
    const auto c = VTLCSSColorComponentsFromString(css);
    if (!c)
        return QColor();
    return QColor::fromRgbF((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
}
