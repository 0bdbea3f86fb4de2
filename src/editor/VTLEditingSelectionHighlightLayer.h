// The frame around a text box while its text is edited in place (the text box host swaps it in for
// its transform layer): a 3-point ring in the palette's highlight colour while the editor's window
// is active (state 1), a grey frame 3 points wide otherwise. The layer is 4 points larger than the
// element on each side, and hands every click on to the overlay view (mouse-down answer 3), so
// clicks reach the web view's text.
#pragma once

#include "editor/VTLEditingSelectionHostedLayer.h"
#include "editor/VTLEditingSelectionUILayer.h"

#include <QColor>

class VTLEditingSelectionHighlightLayer
    : public VTLEditingSelectionUILayerSubclass<VTLEditingSelectionHighlightLayer>,
      public VTLEditingSelectionHostedLayer
{
public:
    VTLEditingSelectionHighlightLayer();
    static QString staticClassName() { return QStringLiteral("VTLEditingSelectionHighlightLayer"); }
    static QPointF layerRequiresInset() { return QPointF(-4, -4); }

    // The ring of the active state and the frame of the inactive one.
    static QColor ringColor();
    static QColor inactiveFrameColor();

    QString representedIdentifier() const override { return VTLEditingSelectionUILayer::representedIdentifier(); }
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF&) override { return false; }
    bool handlesMouseEvents() const override { return true; }
    int mouseDown(const QPointF&, QMouseEvent*) override { return 3; }
    void eventModififierFlagsDidChange(unsigned flags) override { VTLEditingSelectionUILayer::eventModififierFlagsDidChange(flags); }

    void drawInContext(QPainter& painter) override;
};
