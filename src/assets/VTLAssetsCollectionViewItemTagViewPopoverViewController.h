// The tag chooser of an asset or a box: a popup button with the store's tag menu, tinted in the
// chosen tag's colour (neutral while its menu is open), and an order number of 1 to 9,999. The
// represented tag is the opener's own (a detached copy, never a tag of the store); the first one
// given is the original, which stays in the menu when the store no longer knows it. Every change
// is reported through the delegate; `closed` is emitted once when the chooser closes.
#pragma once

#include "assets/VTLAssetTag.h"
#include "platform/VTLNotificationCenter.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QSpinBox;
class VTLTagsManager;

// A popup button drawn as a tag bar with its triangles.
class VTLTagsPopupButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VTLTagsPopupButton(QWidget* parent = nullptr);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);  // invalid: the default tint
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
};

class VTLAssetsCollectionViewItemTagViewPopoverViewController : public QWidget
{
    Q_OBJECT
public:
    using Delegate = std::function<void(const VTLAssetTagPtr& tag, quint64 order)>;

    explicit VTLAssetsCollectionViewItemTagViewPopoverViewController(VTLTagsManager& store, QWidget* parent = nullptr);
    ~VTLAssetsCollectionViewItemTagViewPopoverViewController() override;

    VTLAssetTagPtr representedObject() const { return m_tag; }
    void setRepresentedObject(const VTLAssetTagPtr& tag);
    quint64 orderCount() const { return m_order; }
    // Kept within 1 to 9,999; written onto the represented tag and reported.
    void setOrderCount(quint64 order);
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    VTLTagsPopupButton* tagPopupButton() const { return m_button; }
    QMenu* tagMenu() const { return m_menu; }
    int selectedIndex() const { return m_selectedIndex; }
    // The popup's choice of the menu item at `index` (what a click on it does).
    void chooseMenuItemAtIndex(int index);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void updatePopupButtonForRepresentedObject(const VTLAssetTagPtr& tag);
    bool isUnknownOriginal(const VTLAssetTagPtr& tag) const;
    void menuWillPopUp();
    void menuDidClose();

    VTLTagsManager& m_store;
    VTLAssetTagPtr m_tag;
    VTLAssetTagPtr m_originalTag;
    quint64 m_order = 1;
    int m_selectedIndex = 0;
    Delegate m_delegate;
    VTLTagsPopupButton* m_button = nullptr;
    QSpinBox* m_orderField = nullptr;
    QPointer<QMenu> m_menu;
    VTLObserverToken m_menuClosedToken;
    bool m_closed = false;
};
