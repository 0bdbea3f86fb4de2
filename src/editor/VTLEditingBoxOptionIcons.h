// The option icons of a box: a short row of 18 x 18 buttons inside the box's top-right corner
// (7 points from the top edge, 7 points between buttons, the first 7 points inside the right
// edge, the row growing to the left). VTLEditingBoxOptionIconsLayer lays the buttons out over the
// box, is hit only where a button is (elsewhere clicks reach the box and the page), and reports a
// click with the button's index (its position among the sublayers) to its delegate;
// VTLEditingIconButtonLayer is one button drawing its icon.
//
// A box too small for the row gets no buttons; a button whose left edge comes within 18 points of
// the box's left edge, or whose box is lower than 25 points, leaves at the next layout (the box
// was made smaller). The page editor controller owns one icons layer and shows it over the
// hovered box that offers options. Main thread only.
#pragma once

#include "editor/VTLEditingSelectionHostedLayer.h"
#include "foundation/VTLAssociatedDelegate.h"
#include "platform/VTLLayer.h"

#include <QImage>

class VTLEditingBoxOptionIconsLayer;
class VTLEditingIconButtonLayer;

inline constexpr int kVTLEditingOptionIconWidth = 18;
inline constexpr int kVTLEditingOptionIconHeight = 18;
inline constexpr int kVTLEditingOptionIconFreeXSpace = 7;
inline constexpr int kVTLEditingOptionIconFreeYSpace = 7;

class VTLEditingBoxOptionIconsLayerDelegate : public VTLDelegate
{
public:
    virtual void optionIconsLayerDidRegisterClickOnIconLayer(VTLEditingBoxOptionIconsLayer* layer, VTLEditingIconButtonLayer* button,
                                                            unsigned buttonIndex)
    {
        (void)layer;
        (void)button;
        (void)buttonIndex;
    }
};

class VTLEditingIconButtonLayer : public VTLLayer, public VTLEditingSelectionHostedLayer
{
public:
    VTLEditingIconButtonLayer();
    static std::shared_ptr<VTLEditingIconButtonLayer> layerForRect(const QRectF& rect);
    QString className() const override { return QStringLiteral("VTLEditingIconButtonLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingIconButtonLayer>(); }

    QImage icon() const { return m_icon; }
    void setIcon(const QImage& icon);
    // The picture shown by a button without an icon: the standard "advanced options" gear.
    static QImage standardAdvancedIcon();

    // The point in the superlayer's coordinates (half-open, as the platform's rect test).
    bool containsPointInSuperlayer(const QPointF& point) const;
    // Never hit itself: hit tests land on the icons layer, which takes the clicks.
    bool containsPoint(const QPointF&) const override { return false; }
    void drawInContext(QPainter& painter) override;

    QString representedIdentifier() const override;
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF&) override { return false; }

private:
    QImage m_icon;
};

class VTLEditingBoxOptionIconsLayer : public VTLLayer, public VTLEditingSelectionHostedLayer, public VTLAssociatedDelegateCarrier
{
public:
    VTLEditingBoxOptionIconsLayer();
    static std::shared_ptr<VTLEditingBoxOptionIconsLayer> layerForRect(const QRectF& rect);
    QString className() const override { return QStringLiteral("VTLEditingBoxOptionIconsLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingBoxOptionIconsLayer>(); }

    void removeAllIcons();
    // One button per image; alignment 1 (the only one the editor uses) is the top-right corner.
    void setIcons(const QList<QImage>& icons, int alignment);
    QList<std::shared_ptr<VTLEditingIconButtonLayer>> buttons() const;

    QString representedIdentifier() const override { return m_representedIdentifier; }
    void setRepresentedIdentifier(const QString& identifier) { m_representedIdentifier = identifier; }

    bool containsPoint(const QPointF& point) const override;
    void layoutSublayers() override;

    bool layerCapturesMouseExclusivelyAtPoint(const QPointF&) override { return false; }
    bool handlesMouseEvents() const override { return true; }
    // Reports every button under the point, then hands the press to the view's own handling (3).
    int mouseDown(const QPointF& point, QMouseEvent* sourceEvent) override;

private:
    QString m_representedIdentifier;
};
