// VTLCIFilter: a named image filter of the Core Image back end, configured by key and value, whose
// "outputImage" is a VTLCIImage recipe. Known filters and their inputs (defaults in brackets):
//   "CIAffineClamp"            inputImage, inputTransform (QTransform) [identity]: transformed, edges extended
//   "CIAffineTransform"        inputImage, inputTransform [identity]
//   "CICrop"                   inputImage, inputRectangle (QRectF) [infinite]
//   "CILanczosScaleTransform"  inputImage, inputScale [1], inputAspectRatio [1]
//   "CISharpenLuminance"       inputImage, inputSharpness [0.4], inputRadius [1.69]
//   "CIBoxBlur"                inputImage, inputRadius [10]
//   "CISourceOutCompositing"   inputImage, inputBackgroundImage: the input where the background is not
//   "CIColorControls"          inputImage, inputSaturation [1], inputBrightness [0], inputContrast [1]
//   "CIConstantColorGenerator" inputColor (QColor) [black]
// Also the preloader, which warms filters up by rendering one pixel through them.
#pragma once

#include "graphics/VTLCIImage.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class VTLCIFilter;
using VTLCIFilterRef = std::shared_ptr<VTLCIFilter>;

class VTLCIFilter
{
public:
    // The filter of that name; null when no such filter is known.
    static VTLCIFilterRef filterWithName(const QString& name);
    static QStringList filterNames();

    QString name() const { return m_name; }
    void setDefaults();
    // Sets an input; unknown keys are kept and ignored.
    void setValue(const QVariant& value, const QString& key);
    // An input, or for "outputImage" the filter's result (a VTLCIImage).
    QVariant value(const QString& key) const;
    VTLCIImage outputImage() const;

private:
    explicit VTLCIFilter(const QString& name) : m_name(name) {}
    QString m_name;
    QVariantMap m_inputs;
};

void VTLCIFilterPreloaderPreloadFilter(const VTLCIFilterRef& filter);
void VTLCIFilterPreloaderPreloadFilterWithName(const QString& name);
// One background task preloads the filters in order; an empty list does nothing.
void VTLCIFilterPreloaderPreloadFiltersInBackground(const QList<VTLCIFilterRef>& filters);
void VTLCIFilterPreloaderPreloadFiltersWithNamesInBackground(const QStringList& names);
