// Small item kinds of the collection views:
// - VTLCollectionViewItemController: a plain item with an empty view.
// - VTLFadingUserSelectionBackgroundCollectionViewItem: the item's view sits on a backdrop that
//   fades (0.15 s) to the list-selection colour when selected and back to white when not; right
//   after the cell was reused the colour is set at once, without a fade.
#pragma once

#include "ui/VTLCollectionViewItem.h"

class VTLLayerEncapsulatingView;

class VTLCollectionViewItemController : public VTLCollectionViewItem
{
    Q_OBJECT
public:
    VTLCollectionViewItem* createItemOfSameClass() const override { return new VTLCollectionViewItemController; }
    // The argument is ignored: a new item (the caller owns it).
    static VTLCollectionViewItemController* itemControllerWithCollectionViewItem(VTLCollectionViewItem* item);

protected:
    QWidget* loadView() override { return new QWidget; }
};

class VTLFadingUserSelectionBackgroundCollectionViewItem : public VTLCollectionViewItem
{
    Q_OBJECT
public:
    VTLCollectionViewItem* createItemOfSameClass() const override
    {
        return new VTLFadingUserSelectionBackgroundCollectionViewItem;
    }

    // The backdrop view becomes the item's view; the given view is its only subview, filling it.
    void setView(QWidget* view) override;
    VTLLayerEncapsulatingView* selectionLayerView() const { return m_selectionView; }
    // The view given to setView.
    QWidget* contentView() const { return m_contentView; }
    bool setSelectionAfterDidPrepareForReuse() const { return m_afterReuse; }

    void prepareForReuse() override;
    void setSelected(bool selected) override;

    static constexpr double kFadeDuration = 0.15;

protected:
    QWidget* loadView() override;

private:
    VTLLayerEncapsulatingView* m_selectionView = nullptr;
    QPointer<QWidget> m_contentView;
    bool m_afterReuse = false;
};
