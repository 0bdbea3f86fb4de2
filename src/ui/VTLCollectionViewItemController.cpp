/*
 * Makes plain items with an empty view, and items whose selection shows as the colour of a layer
 * behind their content. The fading item puts the view it is given inside a backdrop, and that
 * backdrop is what cells host. prepareForReuse() sets a flag that the next setSelected() uses up;
 * it decides whether the colour changes at once or fades.
 */
#include "ui/VTLCollectionViewItemController.h"

#include "graphics/VTLColor.h"
#include "platform/VTLLayerHelpers.h"
#include "ui/VTLContainerViews.h"
#include "ui/VTLViewAdditions.h"

namespace {

// The fade is added under a key of its own; it is found by the key path it animates.
void vtlFadingItemRemoveBackgroundFades(VTLLayer* layer)
{
    // Animations that are not basic ones are matched by their key alone.
    for (const QString& key : layer->animationKeys()) {
        auto animation = std::dynamic_pointer_cast<VTLBasicAnimation>(layer->animationForKey(key));
        if (key == QLatin1String("backgroundColor")
            || (animation && animation->keyPath == QLatin1String("backgroundColor")))
            layer->removeAnimationForKey(key);
    }
}

} // namespace

VTLCollectionViewItemController*
VTLCollectionViewItemController::itemControllerWithCollectionViewItem(VTLCollectionViewItem* item)
{
    Q_UNUSED(item)
    return new VTLCollectionViewItemController;
}

QWidget* VTLFadingUserSelectionBackgroundCollectionViewItem::loadView()
{
    // setView() builds the backdrop around the empty widget; the backdrop is returned, so view()
    // stores the same pointer again.
    setView(new QWidget);
    return m_selectionView;
}

void VTLFadingUserSelectionBackgroundCollectionViewItem::setView(QWidget* view)
{
    // Built once. Later calls swap only the content and leave the item's own view in place.
    if (!m_selectionView) {
        m_selectionView = new VTLLayerEncapsulatingView;
        auto layer = VTLLayer::create();
        layer->setBackgroundColor(Qt::white);
        m_selectionView->setEncapsulatedLayer(layer);
        if (view)
            m_selectionView->resize(view->size());
        VTLCollectionViewItem::setView(m_selectionView);
    }
    // Also ends a first call with nullptr, leaving a bare backdrop.
    if (view == m_contentView)
        return;
    VTLViewRemoveAllSubviews(m_selectionView);
    m_contentView = view;
    if (view) {
        view->setParent(m_selectionView);
        VTLViewSetLayoutToFillSuperviewBounds(view);
        view->show();
    }
}

void VTLFadingUserSelectionBackgroundCollectionViewItem::prepareForReuse()
{
    if (m_selectionView && m_selectionView->encapsulatedLayer())
        vtlFadingItemRemoveBackgroundFades(m_selectionView->encapsulatedLayer().get());
    m_afterReuse = true;
}

void VTLFadingUserSelectionBackgroundCollectionViewItem::setSelected(bool selected)
{
    // Read before the base class overwrites it, or no change would be seen below.
    const bool was = isSelected();
    VTLCollectionViewItem::setSelected(selected);
    // Loads the backdrop if needed, so an item selected before it is shown gets its colour.
    view();
    const VTLLayerPtr layer = m_selectionView ? m_selectionView->encapsulatedLayer() : nullptr;
    if (was != selected && layer) {
        const QColor target =
            selected ? VTLColor::userSelectionTextBackgroundColorForListSelection().toQColor() : QColor(Qt::white);
        if (m_afterReuse) {
            vtlFadingItemRemoveBackgroundFades(layer.get());
            VTLLayerTransaction::ActionsDisabled still;
            layer->setBackgroundColor(target);
        } else {
            VTLLayerSetBackgroundColorWithFadeDuration(layer.get(), target, kFadeDuration);
        }
    }
    // Cleared even without a change: a cell taking the item unselected uses up the flag, and a
    // later selection fades.
    m_afterReuse = false;
}
