// The selection hosts of boxes and lines and of secondary selections, each with its active UI
// layer made at creation: the box host carries the resize handles, the line host the line's end
// handles, the secondary host the frame of a linked secondary box. The text box and image box
// hosts derive from the box host; until the text box host's own class is registered the box host
// stands in for its name. The image box host (VTLEditingImageBoxSelectionHostLayer.h) is
// registered here too, together with the mask editing panel the mask editing operation opens.
//
// VTLPageEditorRegisterSelectionHandleHostLayerClasses registers the classes under the names the
// models answer, leaving a name someone else registered to them (a stand-in registered for a
// while, a derived host built later). The page editor controller calls it whenever one is made.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingSelectionHostLayer.h"

class VTLEditingSelectionBoxTransformLayer;
class VTLEditingSelectionLineTransformLayer;
class VTLEditingSecondarySelectionLayer;

class VTLEditingBoxSelectionHostLayer : public VTLEditingSelectionHostLayer
{
public:
    VTLEditingBoxSelectionHostLayer();
    QString className() const override { return QStringLiteral("VTLEditingBoxSelectionHostLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingBoxSelectionHostLayer>(); }
    VTLLayerPtr activeLayer() const { return m_activeLayer.lock(); }

protected:
    void setActiveLayer(const VTLLayerPtr& layer) { m_activeLayer = layer; }

private:
    VTLLayerWeakPtr m_activeLayer;
};

class VTLEditingLineSelectionHostLayer : public VTLEditingSelectionHostLayer
{
public:
    VTLEditingLineSelectionHostLayer();
    QString className() const override { return QStringLiteral("VTLEditingLineSelectionHostLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingLineSelectionHostLayer>(); }
    VTLLayerPtr activeLayer() const { return m_activeLayer.lock(); }

private:
    VTLLayerWeakPtr m_activeLayer;
};

class VTLEditingBoxSecondarySelectionHostLayer : public VTLEditingSelectionHostLayer
{
public:
    VTLEditingBoxSecondarySelectionHostLayer();
    QString className() const override { return QStringLiteral("VTLEditingBoxSecondarySelectionHostLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingBoxSecondarySelectionHostLayer>(); }
    VTLLayerPtr activeLayer() const { return m_activeLayer.lock(); }

private:
    VTLLayerWeakPtr m_activeLayer;
};

void VTLPageEditorRegisterSelectionHandleHostLayerClasses();
