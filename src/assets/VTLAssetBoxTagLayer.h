// The tag badge of a box in the page editor (the editor makes it through VTLBoxTagLayer's
// factory): the tag's name, with the box's order when it is 2 or more, on a bar in the tag's
// colour at the right of the strip along the box's bottom; a dot with the order when the box is
// too narrow for the bar (at least 16 points wide), nothing narrower. A box without tag shows a
// neutral bar with the placeholder name in an oblique face at alpha 0.6. A colour change of a tag
// of the same identifier recolours the badge at once. Only the drawn badge takes clicks.
#pragma once

#include "editor/VTLBoxTagLayer.h"
#include "platform/VTLNotificationCenter.h"

#include <QColor>
#include <QFont>

class VTLAssetBoxTagLayer : public VTLBoxTagLayer
{
public:
    VTLAssetBoxTagLayer();
    ~VTLAssetBoxTagLayer() override;

    QString className() const override { return QStringLiteral("VTLAssetBoxTagLayer"); }

    void setTag(const VTLKeyValueObjectPtr& tag) override;  // the same object again changes nothing
    void setTagOrder(unsigned order) override;
    QColor tagColor() const { return m_tagColor; }
    void setTagColor(const QColor& color);

    QRectF visibleBounds() const override;  // the bar, the dot or nothing
    bool containsPoint(const QPointF& point) const override;
    void drawInContext(QPainter& painter) override;

    // What the badge shows, for its drawing and tests.
    enum class Form { None, Dot, Bar };
    Form form() const;
    QString title() const;
    QString dotText() const;
    QFont currentFont() const;
    QColor currentColor() const;  // white 0.85 without colour

private:
    QString currentName() const;
    QRectF barRect(const QString& title) const;
    QRectF dotRect() const;

    QColor m_tagColor;
    VTLObserverToken m_colorToken;
};
