// The base of the sublayers that draw a selection inside its host (frames, handles, highlights).
//
// Three answers of a UI layer class describe it to its host (static members, asked with the class
// before a layer exists; classLayer...() give the same for an existing layer):
// - layerIdentifier: the layer's name inside its host, at most one UI layer of a class per host
//   (the class name unless a class says otherwise);
// - layerRequiresInset: (dx, dy) by which the host insets its bounds for the layer's frame (negative
//   values make the layer larger than the element); (0, 0) here;
// - layerShouldBeLayoutedAutomatically: whether the host sets the layer's frame in its layout; YES here.
// Subclasses derive through VTLEditingSelectionUILayerSubclass<Derived, Base>, which names the layer
// and answers the class values, and declare `static QString staticClassName()`.
//
// UI layers fade in and out over 0.15 s when they are added or removed (a removed one keeps being
// painted until its fade ends); changes of bounds, position, frame and contents are immediate.
#pragma once

#include "platform/VTLLayer.h"

class VTLEditingSelectionHostLayer;

class VTLEditingSelectionUILayer : public VTLLayer
{
public:
    VTLEditingSelectionUILayer();

    static QString staticClassName() { return QStringLiteral("VTLEditingSelectionUILayer"); }
    static QString layerIdentifier() { return staticClassName(); }
    static QPointF layerRequiresInset() { return QPointF(0, 0); }
    static bool layerShouldBeLayoutedAutomatically() { return true; }

    virtual QString classLayerIdentifier() const { return layerIdentifier(); }
    virtual QPointF classLayerRequiresInset() const { return layerRequiresInset(); }
    virtual bool classLayerShouldBeLayoutedAutomatically() const { return layerShouldBeLayoutedAutomatically(); }
    QString className() const override { return staticClassName(); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingSelectionUILayer>(); }

    // The nearest superlayer named "hostLayer" (walking up from the direct superlayer), or null.
    VTLLayer* hostingLayer() const;
    // The hosting layer's identifier when it is a selection host, else empty.
    virtual QString representedIdentifier() const;
    // The direct superlayer's state when it is a selection host, else 1.
    int selectionState() const;
    virtual void eventModififierFlagsDidChange(unsigned flags) { Q_UNUSED(flags); }

    VTLActionPtr actionForKey(const QString& key) override;
};

template <class Derived, class Base = VTLEditingSelectionUILayer>
class VTLEditingSelectionUILayerSubclass : public Base
{
public:
    VTLEditingSelectionUILayerSubclass() { this->setName(Derived::layerIdentifier()); }

    static QString layerIdentifier() { return Derived::staticClassName(); }
    QString classLayerIdentifier() const override { return Derived::layerIdentifier(); }
    QPointF classLayerRequiresInset() const override { return Derived::layerRequiresInset(); }
    bool classLayerShouldBeLayoutedAutomatically() const override { return Derived::layerShouldBeLayoutedAutomatically(); }
    QString className() const override { return Derived::staticClassName(); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<Derived>(); }
};
