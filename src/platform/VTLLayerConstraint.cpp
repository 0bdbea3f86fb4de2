/*
 * Places the sublayers of a layer from their constraints. Each sublayer is visited depth first, so
 * the siblings it refers to get their frames before its own is worked out. Its constraints are
 * then turned into target values, and the horizontal and vertical axes are solved independently.
 * Sublayers without constraints keep their frame but can still serve as sources.
 */
#include "platform/VTLLayerConstraint.h"

#include <optional>
#include <set>

double VTLConstraintAttributeValue(const QRectF& r, VTLConstraintAttribute attribute)
{
    switch (attribute) {
    case VTLConstraintAttribute::MinX: return r.x();
    case VTLConstraintAttribute::MidX: return r.x() + r.width() / 2;
    case VTLConstraintAttribute::MaxX: return r.x() + r.width();
    case VTLConstraintAttribute::Width: return r.width();
    case VTLConstraintAttribute::MinY: return r.y();
    case VTLConstraintAttribute::MidY: return r.y() + r.height() / 2;
    case VTLConstraintAttribute::MaxY: return r.y() + r.height();
    case VTLConstraintAttribute::Height: return r.height();
    }
    return 0.0;
}

std::shared_ptr<VTLConstraintLayoutManager> VTLConstraintLayoutManager::layoutManager()
{
    return std::make_shared<VTLConstraintLayoutManager>();
}

namespace {

const VTLLayer* sourceLayer(const VTLLayer* superlayer, const QString& name)
{
    // This name is reserved, so a sibling called "superlayer" cannot be reached. Among siblings
    // with equal names the first one wins.
    if (name == QLatin1String("superlayer"))
        return superlayer;
    for (const VTLLayerPtr& sibling : superlayer->sublayers()) {
        if (sibling->name() == name)
            return sibling.get();
    }
    return nullptr;
}

QRectF sourceRect(const VTLLayer* source, const VTLLayer* superlayer)
{
    return source == superlayer ? superlayer->bounds() : source->frame();
}

// Solves one axis from its constrained min, mid, max and size.
void solveAxis(std::optional<double> min, std::optional<double> mid, std::optional<double> max,
               std::optional<double> size, double& origin, double& length)
{
    // An explicit size wins over one derived from two positions. Min 10 and mid 30 give 2 * 20 =
    // 40; with a single position the current length stays.
    if (size)
        length = *size;
    else if (min && max)
        length = *max - *min;
    else if (min && mid)
        length = 2 * (*mid - *min);
    else if (mid && max)
        length = 2 * (*max - *mid);
    // The length must be settled first, since mid and max place the origin relative to it: mid 60
    // with length 40 gives 20.
    if (min)
        origin = *min;
    else if (mid)
        origin = *mid - length / 2;
    else if (max)
        origin = *max - length;
}

} // namespace

QRectF VTLConstraintLayoutManager::frameForLayer(const VTLLayer* layer, const VTLLayer* superlayer)
{
    // Slots are indexed by the attribute's enum value: 0 to 3 hold min, mid, max and size in x, 4
    // to 7 the same in y. A later constraint on the same attribute overwrites an earlier one.
    std::optional<double> v[8];
    for (const VTLLayerConstraint& c : layer->constraints()) {
        const VTLLayer* source = sourceLayer(superlayer, c.sourceName);
        if (!source || source == layer)
            continue;
        v[int(c.attribute)] = VTLConstraintAttributeValue(sourceRect(source, superlayer), c.sourceAttribute) * c.scale
                              + c.offset;
    }
    const QRectF current = layer->frame();
    double x = current.x(), w = current.width(), y = current.y(), h = current.height();
    solveAxis(v[0], v[1], v[2], v[3], x, w);
    solveAxis(v[4], v[5], v[6], v[7], y, h);
    // Contradictory edges can give a negative size: min 50 and max 30 yield -20, which becomes 0.
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

void VTLConstraintLayoutManager::layoutSublayersOfLayer(VTLLayer* layer)
{
    // `visiting` holds the layers on the current recursion path and is what ends a cycle. If A and
    // B refer to each other and A comes first, B is placed from A's old frame, then A from B's new
    // one.
    std::set<const VTLLayer*> done;
    std::set<const VTLLayer*> visiting;
    std::function<void(VTLLayer*)> place = [&](VTLLayer* sub) {
        if (done.count(sub) || visiting.count(sub))
            return;  // placed already, or a cycle: use the frame as it is
        visiting.insert(sub);
        for (const VTLLayerConstraint& c : sub->constraints()) {
            if (c.sourceName == QLatin1String("superlayer"))
                continue;
            if (const VTLLayer* source = sourceLayer(layer, c.sourceName))
                place(const_cast<VTLLayer*>(source));
        }
        if (!sub->constraints().empty())
            sub->setFrame(frameForLayer(sub, layer));
        visiting.erase(sub);
        done.insert(sub);
    };
    // Iterates over a local copy, so changes to the layer's own list during setFrame() do not
    // disturb the loop.
    const std::vector<VTLLayerPtr> subs = layer->sublayers();
    for (const VTLLayerPtr& sub : subs)
        place(sub.get());
}
