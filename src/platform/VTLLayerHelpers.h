// Helpers the editors' overlays, the collection and image views and the highlight layers use to
// build and keep layer trees: constraint layouts relative to the superlayer, switching implicit
// animations off, finding sublayers and inherited values, a weak link from a layer to its hosting
// widget, a counter that lets several parties hide one layer, deep copies, text measurement,
// keeping contents scales equal to the screen's, and a box-blur animation.
//
// State lives on the layers, stored by key: "__vtlHiddenCnt" (the hide counter, absent = 0),
// "__vtlAssociatedView" (the weak hosting-widget link) and
// kVTLRetinaLayersDoNotInheritContentsScaleKey (a layer that keeps its own contents scale).
// Layout rects are in the superlayer's y-up space unless a name says top-left. Main thread only.
#pragma once

#include "platform/VTLLayer.h"

#include <QPolygonF>
#include <functional>

class QWidget;
class VTLTextLayer;

inline const QString kVTLRetinaLayersDoNotInheritContentsScaleKey =
    QStringLiteral("kVTLRetinaLayersDoNotInheritContentsScale");

// "Hosting Layer – <widget description>".
QString VTLLayerHostingLayerNameForView(const QWidget* view);
// "<ClassName: 0x...>", the description of a widget in names and logs.
QString VTLLayerDescriptionOfView(const QWidget* view);

// The first direct sublayer with the name.
VTLLayerPtr VTLLayerSublayerWithName(const VTLLayer* layer, const QString& name);
// The direct sublayers that pass the test, in order; recursive: each one's own matches (depth
// first) right after it.
std::vector<VTLLayerPtr> VTLLayerAllSublayersMatching(const VTLLayer* layer,
                                                      const std::function<bool(VTLLayer*)>& test, bool recursive);
// The layer's value for the key, else its superlayer's, and so on up.
QVariant VTLLayerValueForKeyTraversingSuperlayers(const VTLLayer* layer, const QString& key);

// Constraint layouts; each replaces the layer's whole constraint list. The superlayer needs a
// constraint layout manager for them to act.
void VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(VTLLayer* layer, const QPointF& inset);
void VTLLayerSetLayoutConstraintsToFillSuperlayerBounds(VTLLayer* layer);
// r: distances from the superlayer's top-left, y downwards.
void VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(VTLLayer* layer, const QRectF& r);
// r: distances from the superlayer's bottom-right, x leftwards, y upwards.
void VTLLayerSetLayoutConstraintsForBottomRightAnchoredFrameInSuperlayerWithRect(VTLLayer* layer, const QRectF& r);
void VTLLayerSetLayoutConstraintsForCenteredFrameInSuperlayerWithRect(VTLLayer* layer, const QRectF& rect,
                                                                     const QPointF& offset = QPointF());
void VTLLayerSetLayoutConstraintsForTopAnchoredFullWidthFrameInSuperlayerWithHeight(VTLLayer* layer, double height);
void VTLLayerSetLayoutConstraintsForLeftAnchoredFullHeightFrameInSuperlayerWithWidth(VTLLayer* layer, double width);
void VTLLayerSetLayoutConstraintsForRightAnchoredFullHeightFrameInSuperlayerWithWidth(VTLLayer* layer, double width);

// No implicit animation of "position", "bounds" and "onLayout" / "transform" and "affineTransform" /
// "contents" and "contentsRect".
void VTLLayerCancelImplicitAnimationOfFrameChange(VTLLayer* layer);
void VTLLayerCancelImplicitAnimationOfTransformChange(VTLLayer* layer);
void VTLLayerCancelImplicitAnimationOfContents(VTLLayer* layer);
// Fades from the current background colour to the new one over the duration, then keeps it.
void VTLLayerSetBackgroundColorWithFadeDuration(VTLLayer* layer, const QColor& color, double duration);

// A weak link to the widget that hosts the layer's tree.
void VTLLayerAssociateWithHostingView(VTLLayer* layer, QWidget* view);
// The widget linked to the layer or its nearest ancestor; stale links (widget gone) are removed.
QWidget* VTLLayerAssociatedHostingView(VTLLayer* layer);

// Points of another layer's space in this layer's, in order (nullptr: the space above the root).
QPolygonF VTLLayerConvertVertexListFromLayer(const VTLLayer* layer, const QPolygonF& vertices, const VTLLayer* from);
QPolygonF VTLLayerConvertVertexListToLayer(const VTLLayer* layer, const QPolygonF& vertices, const VTLLayer* to);

// YES when `other` is the layer itself or one of its superlayers.
bool VTLLayerIsDescendantOf(const VTLLayer* layer, const VTLLayer* other);

// The hide counter: the layer stays hidden until every party that hid it has shown it again.
void VTLLayerIncrementHiddenCount(VTLLayer* layer);
void VTLLayerDecrementHiddenCount(VTLLayer* layer);
void VTLLayerClearHiddenCount(VTLLayer* layer);
unsigned VTLLayerHiddenCount(const VTLLayer* layer);

// A new layer of the same class with the appearance of this one (and copies of its sublayers when
// recursive); delegates, layout managers, constraints, actions, animations and other keyed values
// are not copied.
VTLLayerPtr VTLLayerCloneLayerRecursively(const VTLLayer* layer, bool recursive);

// The size of the string in the text layer's font at its font size.
QSizeF VTLTextLayerSizeForString(const VTLTextLayer* layer, const QString& string);

// Contents scales. The widget's screen scale is applied only when it has a window.
void VTLLayerApplyCurrentViewBackingScaleToLayer(const QWidget* view, VTLLayer* layer);
// Sets the scale in the tree from `layer` (scale 0 does nothing); a layer marked with
// kVTLRetinaLayersDoNotInheritContentsScaleKey keeps its own, its sublayers still take the new one.
void VTLLayerUpdateContentsScaleInLayerTreeFromLayer(double scale, VTLLayer* layer);
void VTLLayerInheritContentsScaleFromLayer(VTLLayer* layer, const VTLLayer* from);

// Adds a "CIBoxBlur" filter named `name` ("boxBlur" when empty) with the to-radius to the layer's
// filters and answers an animation of "filters.<name>.inputRadius" from the from-radius to the
// to-radius over the duration; the caller adds it to the layer.
std::shared_ptr<VTLBasicAnimation> VTLLayerBoxBlurAnimationForLayer(VTLLayer* layer, const QString& name,
                                                                    double duration, double fromRadius,
                                                                    double toRadius);
