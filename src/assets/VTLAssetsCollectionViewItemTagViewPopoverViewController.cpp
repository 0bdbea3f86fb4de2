/*
 * Lets the user pick a tag and an order number in a popup window and reports each choice through a
 * callback. The menu comes from the tag store and is rebuilt whenever a represented tag is set,
 * which keeps the checked entry, the button's title and its tint in step. The first tag given is
 * remembered as the original and decides the order the field begins with. A menu choice and a new
 * number both end in the delegate, with the tag already carrying the current order.
 */
#include "assets/VTLAssetsCollectionViewItemTagViewPopoverViewController.h"

#include "assets/VTLTagsManager.h"
#include "assets/VTLTagsMenuItemView.h"
#include "assets/VTLTagsPopupButtonCell.h"
#include "foundation/VTLResources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>

VTLTagsPopupButton::VTLTagsPopupButton(QWidget* parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("tagsPopupButton"));
}

void VTLTagsPopupButton::setTintColor(const QColor& color)
{
    m_tint = color;
    update();
}

QSize VTLTagsPopupButton::sizeHint() const
{
    const QSizeF title = VTLTagsPopupButtonCell::minimumFrameSizeForFont(VTLTagsPopupButtonCell::defaultFont(), text());
    // The title gets 30 extra, with a floor of 120: a title of 70 gives 120, one of 130 gives 160.
    return QSize(qMax(120, int(title.width()) + 30), 26);
}

void VTLTagsPopupButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VTLTagsPopupButtonCell::drawBezel(painter, m_tint, rect(), true, true, true, !isEnabled());
    VTLTagsPopupButtonCell::drawTitle(painter, m_tint, VTLTagsPopupButtonCell::defaultFont(), text(), rect(), -1, !isEnabled());
}

// As a Qt::Popup the window closes on a click outside it, and hideEvent turns that into the closed
// signal.
VTLAssetsCollectionViewItemTagViewPopoverViewController::VTLAssetsCollectionViewItemTagViewPopoverViewController(
    VTLTagsManager& store, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_store(store)
{
    setObjectName(QStringLiteral("tagPopover"));
    m_button = new VTLTagsPopupButton(this);
    m_orderField = new QSpinBox(this);
    m_orderField->setObjectName(QStringLiteral("tagOrderField"));
    m_orderField->setRange(1, int(kVTLAssetTagMaximumOrder));
    m_orderField->setValue(1);
    // Connected after range and value are set, so that building the field does not run
    // setOrderCount.
    connect(m_orderField, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) { setOrderCount(quint64(value)); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_orderField);
    m_menuClosedToken = VTLNotificationCenter::defaultCenter().addObserver(kVTLTagManagerPopupMenuDidCloseNotification, nullptr,
                                                                           [this](const VTLNotification&) { menuDidClose(); });
    updatePopupButtonForRepresentedObject(nullptr);
}

VTLAssetsCollectionViewItemTagViewPopoverViewController::~VTLAssetsCollectionViewItemTagViewPopoverViewController()
{
    // The observer's callback captures this window, so it goes first, before the members it uses
    // are destroyed.
    m_menuClosedToken.reset();
    m_delegate = nullptr;
}

bool VTLAssetsCollectionViewItemTagViewPopoverViewController::isUnknownOriginal(const VTLAssetTagPtr& tag) const
{
    // Compares the objects and not their identifiers: another tag object with the original's
    // identifier does not count as the original.
    return tag && m_originalTag && tag == m_originalTag && !m_store.tagIdentifierExists(tag->identifier());
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::setRepresentedObject(const VTLAssetTagPtr& tag)
{
    m_tag = tag;
    // If the opener had no tag, the first one chosen later takes this role. It already carries
    // m_order by then, so the field keeps its number.
    if (!m_originalTag && tag) {
        m_originalTag = tag;
        // Orders 0 and 1 both show (and write) 1.
        setOrderCount(tag->order() < 2 ? 1 : tag->order());
    }
    updatePopupButtonForRepresentedObject(tag);
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::setOrderCount(quint64 order)
{
    // Typed values stay within the orders tag names can carry.
    m_order = qBound<quint64>(1, order, kVTLAssetTagMaximumOrder);
    if (m_orderField->value() != int(m_order)) {
        // Without the blocker, setValue would come back into setOrderCount and the change would be
        // reported twice.
        const QSignalBlocker blocker(m_orderField);
        m_orderField->setValue(int(m_order));
    }
    if (m_tag)
        m_tag->setOrder(m_order);
    if (m_delegate)
        m_delegate(m_tag, m_order);
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::updatePopupButtonForRepresentedObject(const VTLAssetTagPtr& tag)
{
    const bool unknownOriginal = m_originalTag && !m_store.tagIdentifierExists(m_originalTag->identifier());
    QMenu* menu = m_originalTag ? m_store.popupMenuForCurrentTagsIncludingUnknownTags({m_originalTag}, this)
                                : m_store.popupMenuForCurrentTags(this);
    connect(menu, &QMenu::aboutToShow, this, &VTLAssetsCollectionViewItemTagViewPopoverViewController::menuWillPopUp);
    connect(menu, &QMenu::triggered, this, [this, menu](QAction* item) { chooseMenuItemAtIndex(VTLTagsManager::menuEntryForItem(menu, item)); });
    // The choice being handled may come from this old menu's own triggered signal, so it must
    // outlive the call and is deleted later.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = menu;
    m_button->setMenu(menu);

    // The original shows its own colour, whatever the store holds for its identifier; other tags
    // take the store's.
    m_button->setTintColor(tag && tag == m_originalTag ? tag->color() : m_store.popupColorForTagIdentifier(tag ? tag->identifier() : QString()));
    // An original unknown to the store sits at index 2 and moves the store's entries down by two,
    // so the store's index 3 becomes 5 here. No tag is index 0.
    if (isUnknownOriginal(tag))
        m_selectedIndex = 2;
    else if (!tag)
        m_selectedIndex = 0;
    else
        m_selectedIndex = m_store.popupSelectionIndexForTagIdentifier(tag->identifier()) + (unknownOriginal ? 2 : 0);
    VTLTagsManager::setMenuCheckedEntry(menu, m_selectedIndex);
    const VTLAssetTagPtr shown = VTLTagsManager::tagForMenuEntry(menu, m_selectedIndex);
    m_button->setText(shown ? shown->name()
                            : VTLLocalizedString(QStringLiteral("NoAssetTagMenuEntry"), QStringLiteral("AssetsLocalizable")));
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::chooseMenuItemAtIndex(int index)
{
    if (!m_menu || index < 0 || index >= VTLTagsManager::menuEntryCount(m_menu) || VTLTagsManager::menuEntryIsSeparator(m_menu, index))
        return;
    VTLAssetTagPtr tag = VTLTagsManager::tagForMenuEntry(m_menu, index);
    // The store's tag is never changed here: the opener gets a copy.
    if (tag && m_store.tagIdentifierExists(tag->identifier()))
        tag = std::dynamic_pointer_cast<VTLAssetTag>(tag->copyByPasteboardingIntoContainer(nullptr, nullptr));
    // The number in the field stays when the tag changes: with 7 in it, the newly chosen tag gets
    // order 7.
    if (tag)
        tag->setOrder(m_order);
    setRepresentedObject(tag);
    updatePopupButtonForRepresentedObject(tag);
    // Choosing the entry without a tag is reported too, as a null tag.
    if (m_delegate)
        m_delegate(tag, m_order);
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::menuWillPopUp()
{
    // Neutral while the menu is open (the menu showing is the current one: it is not rebuilt now).
    m_button->setTintColor(m_store.popupColorForTagIdentifier(QString()));
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::menuDidClose()
{
    // Works the tint out from the current tag without asking which menu closed, so an extra run
    // changes nothing.
    m_button->setTintColor(m_tag && m_tag == m_originalTag ? m_tag->color()
                                                           : m_store.popupColorForTagIdentifier(m_tag ? m_tag->identifier() : QString()));
}

void VTLAssetsCollectionViewItemTagViewPopoverViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A widget can be hidden more than once; the flag lets only the first time through.
    if (!std::exchange(m_closed, true))
        emit closed();
}
