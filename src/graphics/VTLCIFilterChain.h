// VTLCIFilterChain: filters applied in order, built from a description: a list of maps, each with
// "vtlFilterName" and the inputs to set after the filter's defaults. Steps without a name and
// unknown filters are skipped; "inputImage" and "outputImage" in a description are ignored (the
// chain feeds each step). The pseudo filter "vtlCIFilterZeroExtents" moves the image so that its
// extent starts at the origin.
#pragma once

#include "graphics/VTLCIFilter.h"
#include "graphics/VTLCIImage.h"
#include "graphics/VTLImageDrawable.h"

#include <QImage>
#include <QVariantList>
#include <memory>
#include <vector>

extern const QString kVTLCIFilterChainFilterNameKey;                  // "vtlFilterName"
extern const QString kVTLCIFilterChainFilterNameMoveExtentToZeroOrigin;  // "vtlCIFilterZeroExtents"

class VTLCIFilterChain
{
public:
    static std::shared_ptr<VTLCIFilterChain> filterChainWithFilterDescription(const QVariantList& description);
    explicit VTLCIFilterChain(const QVariantList& description);

    // Evaluates the chain on `image` at once.
    void setInputCIImage(const VTLCIImage& image);
    // The last step's output; null when the chain is empty or ends in a pseudo filter.
    VTLCIImage outputCIImage() const;
    // The output rendered through a context borrowed from the shared pool (waits while all are lent).
    QImage outputCGImage() const;
    VTLDrawableImage outputNSImage() const;
    // Number of steps built.
    int count() const { return int(m_filters.size()); }

private:
    struct Step
    {
        VTLCIFilterRef filter;  // a real filter, or
        QVariantMap pseudo;     // the description of a pseudo filter
    };
    std::vector<Step> m_filters;
};
