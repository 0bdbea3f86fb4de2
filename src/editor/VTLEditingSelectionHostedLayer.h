// What the overlay view asks of the layers that take its mouse events: the selection hosts and
// the selection UI layers that handle clicks. Points are in the receiving layer's own coordinates;
// the source event may be null (synthesised calls).
//
// mouseDown answers: 0 not taken; 1 and 2 make the layer the drag source (2 takes the whole
// gesture); 3 hands the click to the overlay view's own handling, up the responder chain.
#pragma once

#include <QPointF>
#include <QString>

class QMouseEvent;

class VTLEditingSelectionHostedLayer
{
public:
    virtual ~VTLEditingSelectionHostedLayer() = default;

    // The identifier of the model element the layer stands for (empty when none).
    virtual QString representedIdentifier() const = 0;
    // YES when a mouse-down at the point belongs to this layer even if another element lies on top.
    virtual bool layerCapturesMouseExclusivelyAtPoint(const QPointF& point) = 0;

    // Whether the layer handles mouse events at all (the overlay skips the calls below otherwise).
    virtual bool handlesMouseEvents() const { return false; }
    virtual int mouseDown(const QPointF& point, QMouseEvent* sourceEvent)
    {
        Q_UNUSED(point);
        Q_UNUSED(sourceEvent);
        return 0;
    }
    virtual void mouseUp(const QPointF&, QMouseEvent*) {}
    virtual void mouseDidDrag(const QPointF&, QMouseEvent*) {}
    virtual void mouseDidEnter(const QPointF&, QMouseEvent*) {}
    virtual void mouseDidMove(const QPointF&, QMouseEvent*) {}
    virtual void mouseDidLeave(const QPointF&, QMouseEvent*) {}
    // The modifier flags changed during a gesture.
    virtual void eventModififierFlagsDidChange(unsigned flags) { Q_UNUSED(flags); }
};
