// The constraint layout manager: places each sublayer that has constraints (VTLLayerConstraint in
// VTLLayer.h) relative to its superlayer's bounds or to a named sibling's frame.
//
// Per axis, from the constrained values of min, mid, max and size (the last constraint of an
// attribute wins): the size is the constrained size, else max - min, else 2 x (mid - min), else
// 2 x (max - mid), else the current size; the origin is min, else mid - size / 2, else max - size,
// else the current origin. Siblings named as sources are placed first.
#pragma once

#include "platform/VTLLayer.h"

class VTLConstraintLayoutManager : public VTLLayoutManager
{
public:
    static std::shared_ptr<VTLConstraintLayoutManager> layoutManager();
    void layoutSublayersOfLayer(VTLLayer* layer) override;

    // The frame the constraints give `layer` inside `superlayer` (with the siblings as they are).
    static QRectF frameForLayer(const VTLLayer* layer, const VTLLayer* superlayer);
};

// The value of an attribute of a rect.
double VTLConstraintAttributeValue(const QRectF& rect, VTLConstraintAttribute attribute);
