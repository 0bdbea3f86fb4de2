// The tag badge of a box in the box borders overlay: the tag's name and order on a rounded label in
// the tag's colour, along the bottom edge of the box; without a tag a pale "No Tag" label, so that a
// tag can be chosen for the box.
//
// The asset library draws the real badge; until it registers its own class the editor uses this
// one. Callers make badges only through VTLBoxTagLayer::make(), which asks the registered factory.
// A tag is the asset library's tag object, read through its keys "name" and "color".
#pragma once

#include "platform/VTLKeyValue.h"
#include "platform/VTLLayer.h"

#include <functional>

class VTLBoxTagLayer : public VTLLayer
{
public:
    using Factory = std::function<std::shared_ptr<VTLBoxTagLayer>()>;

    VTLBoxTagLayer();
    // A new badge from the registered factory (this class when none is registered).
    static std::shared_ptr<VTLBoxTagLayer> make();
    // Replaces the factory; an empty one restores the default. Main thread only.
    static void setFactory(Factory factory);

    QString className() const override { return QStringLiteral("VTLBoxTagLayer"); }

    VTLKeyValueObjectPtr tag() const { return m_tag; }
    virtual void setTag(const VTLKeyValueObjectPtr& tag);
    unsigned tagOrder() const { return m_tagOrder; }
    virtual void setTagOrder(unsigned order);

    // The clickable part of the badge in its own coordinates: the label as drawn (a pale "No Tag"
    // label without a tag).
    virtual QRectF visibleBounds() const;
    bool containsPoint(const QPointF& point) const override;
    void drawInContext(QPainter& painter) override;

private:
    QString labelText() const;

    VTLKeyValueObjectPtr m_tag;
    unsigned m_tagOrder = 0;
};
