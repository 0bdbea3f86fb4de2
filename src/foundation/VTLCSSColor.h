// The stored form of colours: CSS colour strings read into and written from RGBA components
// (doubles from 0 to 1, device RGB). Every colour string of the system is read and written here:
// the graphics colour class and the model's stored form both call these functions.
#pragma once

#include <QString>
#include <array>
#include <optional>

using VTLCSSColorComponents = std::array<double, 4>;  // red, green, blue, alpha

// "#rgb", "#rgba", "#rrggbb" and "#rrggbbaa" as CSS defines them (other digit counts: one 32-bit
// hexadecimal number, bits 16-23 red, opaque), "rgb(r,g,b)"
// and "rgba(r,g,b,a)" with 0-255 channels limited to their range and alpha rounded to two
// decimals; the prefix is case-sensitive after trimming. Anything else: nullopt.
std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromString(QStringView css);
std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromHexString(const QString& css);
std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromRGBString(const QString& css);
std::optional<VTLCSSColorComponents> VTLCSSColorComponentsFromRGBAString(const QString& css);

// "#rrggbb" (lower case) when alpha shows as 1.00, else "rgba(%.0f,%.0f,%.0f,%.2f)": what is written
// reads back to a colour written the same. Components are
// clamped to 0..1 first, so an out-of-range channel never wraps to another colour.
QString VTLCSSStringFromColorComponents(const VTLCSSColorComponents& rgba);
QString VTLCSSRGBAStringFromColorComponents(const VTLCSSColorComponents& rgba);

// The same for QColor values (as model objects hold them); an invalid colour answers an empty
// string, an unreadable string an invalid colour.
#include <QColor>
QString VTLCSSStringFromColor(const QColor& color);
QColor VTLColorFromCSSString(QStringView css);
