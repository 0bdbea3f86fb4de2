// The frame around the linked secondary box of a selection: a translucent blue band 3.5 device
// pixels wide along the inside of the box (a 7-device-pixel stroke on the box's edge, clipped to
// the layer's bounds).
#pragma once

#include "editor/VTLEditingSelectionUILayer.h"

class VTLEditingSecondarySelectionLayer : public VTLEditingSelectionUILayerSubclass<VTLEditingSecondarySelectionLayer>
{
public:
    VTLEditingSecondarySelectionLayer();
    static QString staticClassName() { return QStringLiteral("VTLEditingSecondarySelectionLayer"); }

    void drawInContext(QPainter& painter) override;
    void drawBoundingFrameInContext(QPainter& painter);
};
