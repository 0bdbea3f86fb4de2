// What the flow editing scroll view (VTLFlowEditingScrollView.h) asks of the one that draws its
// minimap's picture and decides when the minimap may show and hide.
#pragma once

#include <QImage>

class QWidget;
class VTLFlowEditingScrollView;

class VTLFlowEditingScrollViewMinimapDelegate
{
public:
    virtual ~VTLFlowEditingScrollViewMinimapDelegate() = default;
    // The whole document at about the preferred size (points), or a null image.
    virtual QImage flowEditingScrollViewNeedsImageForDocumentView(VTLFlowEditingScrollView* scrollView, QWidget* documentView,
                                                                  double preferredWidth, double preferredHeight) = 0;
    virtual bool flowEditingScrollViewWillShowMinimap(VTLFlowEditingScrollView*) { return true; }
    // False keeps the minimap up for another 0.5 s.
    virtual bool flowEditingScrollViewWillHideMinimap(VTLFlowEditingScrollView*) { return true; }
};
