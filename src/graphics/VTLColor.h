// VTLColor: a colour value with double components in one of a few colour spaces, and the one
// place where colours become CSS strings and CSS strings become colours (always in device RGB).
// Also the colour arithmetic of the application (LAB, darker/lighter shades, luminance), the
// InDesign colour strings, pleasing random tag colours and the fixed interface palette.
//
// Linux has no colour management for interface colours: calibrated and device RGB share their
// components, and conversion between them is the identity.
#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QString>

class VTLColor
{
public:
    enum class Space { None, DeviceRGB, CalibratedRGB, CalibratedWhite, Pattern };

    VTLColor() = default;  // the null colour ("nil")
    static VTLColor rgb(double r, double g, double b, double a = 1.0, Space space = Space::DeviceRGB);
    static VTLColor calibratedRGB(double r, double g, double b, double a = 1.0);
    static VTLColor calibratedWhite(double w, double a = 1.0);
    static VTLColor calibratedHSB(double h, double s, double b, double a = 1.0);
    static VTLColor pattern(const QBrush& brush);
    static VTLColor fromQColor(const QColor& c);

    bool isNull() const { return m_space == Space::None; }
    Space space() const { return m_space; }
    // RGB components (for white: the grey level in all three); 0 for patterns.
    double redComponent() const { return m_c[0]; }
    double greenComponent() const { return m_c[1]; }
    double blueComponent() const { return m_c[2]; }
    double alphaComponent() const { return m_c[3]; }
    QBrush patternBrush() const { return m_brush; }
    QColor toQColor() const;
    // A brush that paints the colour (patterns tile their image).
    QBrush toBrush() const;

    // The colour in device RGB; null when it has no RGB form (patterns).
    VTLColor colorUsingDeviceRGB() const;

    bool operator==(const VTLColor& o) const;
    bool operator!=(const VTLColor& o) const { return !(*this == o); }

    // CSS strings. Parsing answers the null colour for anything not recognised.
    static VTLColor colorFromCSSRepresentation(const QString& css, Space space = Space::DeviceRGB);
    static VTLColor colorFromCSSHexRepresentation(const QString& css, Space space = Space::DeviceRGB);
    static VTLColor colorFromCSSRGBRepresentation(const QString& css, Space space = Space::DeviceRGB);
    static VTLColor colorFromCSSRGBARepresentation(const QString& css, Space space = Space::DeviceRGB);
    // "#rrggbb" when opaque, else "rgba(%.0f,%.0f,%.0f,%.2f)"; a null string when not convertible.
    QString CSSRepresentation() const;
    QString CSSRGBARepresentation() const;
    VTLColor colorUsingVTLCSSColorSpace() const;

    // Colour arithmetic.
    void getLABComponents(double lab[3]) const;
    static VTLColor colorFromLABComponents(const double lab[3]);
    VTLColor colorWithLABOffset(const double offset[3]) const;
    VTLColor darkerColor() const;
    VTLColor lighterColor() const;
    double luminanceValue() const;
    bool colorRequiresBrightForeground() const;
    bool isDark() const;
    bool isLight() const { return !isDark(); }

    // InDesign formats, tags and palette.
    QString indesignBinary64String() const;
    static VTLColor colorWithInCopyUIColors_EnumValueString(const QString& name);
    static VTLColor randomPleasingColor();
    // The user's saved colour-panel swatches; there is no such store on Linux, so none.
    static QList<VTLColor> userFavoriteColors();

    static VTLColor quendalsFavoriteColor();
    static VTLColor ios7BlueColor();
    static VTLColor ios7GrayColor();
    static VTLColor osxYoBlueColor();
    static VTLColor veryLightGrayColor();
    static VTLColor vtlLightGraySeparatorColor();
    static VTLColor quendalsShadowColor();
    static VTLColor splitViewDividerColor();
    static VTLColor successFlashColor();
    static VTLColor errorFlashColor();
    static VTLColor userSelectionColor();
    static VTLColor userSelectionTextColor();
    static VTLColor userSelectionTextBackgroundColor();
    static VTLColor userSelectionTextBackgroundColorForListSelection();
    static VTLColor userSelectionTextForegroundColor();
    static VTLColor sourceListIconTintColor();
    static VTLColor flowViewUIPrincipalColor();
    static VTLColor flowViewBoxSelectionFrameColor();
    static VTLColor flowViewDropTargetLayerColor();

private:
    Space m_space = Space::None;
    double m_c[4] = {0, 0, 0, 0};
    QBrush m_brush;
};

Q_DECLARE_METATYPE(VTLColor)

// Name of the value transformer that stores colours as CSS strings in model files.
extern const QString kVTLCSSRepresentationColorTransformerName;  // "kVTLCSSRepresentationColorTransformer"
