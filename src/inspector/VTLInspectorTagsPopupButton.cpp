/*
 * Keeps a push button in step with the tag of the inspected selection and lets the user pick
 * another one. Changes seen through the manager or the colour notification lead to
 * updateSelection, which reads the values afresh and sets text, tint and enabled state. A click
 * runs a menu and passes the picked item to choose, which writes the identifier back. The manager
 * is held weakly, so it is locked before use and may be gone.
 */
#include "inspector/VTLInspectorTagsPopupButton.h"

#include "assets/VTLAssetTag.h"
#include "assets/VTLTagsManager.h"
#include "content/VTLContentElement.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLInspectorKeys.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "platform/VTLNotificationCenter.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <memory>

// Defined here so the header needs no observation types; the button owns it for its whole life.
struct VTLInspectorTagsPopupButton::Observations
{
    VTLKeyValueObservation identifier, tag, enabled;
    VTLObserverToken colorChanges;
};

namespace {

// A variant that holds no tag gives null, so callers have a single case for a missing tag.
VTLAssetTagPtr tagsPopupTagOf(const QVariant& value)
{
    return value.canConvert<VTLAssetTagPtr>() ? value.value<VTLAssetTagPtr>() : nullptr;
}

} // namespace

VTLInspectorTagsPopupButton::VTLInspectorTagsPopupButton(const std::shared_ptr<VTLInspectorManager>& manager, QWidget* parent)
    : QPushButton(parent), m_manager(manager), m_observations(std::make_unique<Observations>())
{
    connect(this, &QPushButton::clicked, this, &VTLInspectorTagsPopupButton::popUp);
    if (manager) {
        QPointer<VTLInspectorTagsPopupButton> self(this);
        const auto update = [self](const VTLKeyValueChange&) {
            if (self)
                self->updateSelection();
        };
        m_observations->identifier = manager->observe(kVTLContentElementAssetTagIdentifierKey, update);
        m_observations->tag = manager->observe(kVTLContentElementAssetTagKey, update);
        m_observations->enabled = manager->observe(kVTLContentElementAssetTagKey + kVTLInspectorEnabledKeySuffix, update);
        // A tag recoloured in the tags window tints the button anew.
        m_observations->colorChanges = VTLNotificationCenter::defaultCenter().addObserver(
            kVTLAssetTagDidChangeColorNotification, nullptr, [self](const VTLNotification&) {
                // Later: the store may be reading its tags (and colouring them) right now.
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->updateSelection();
                });
            });
    }
    // The first state is read directly, without waiting for a change; with no manager the button
    // ends up disabled.
    updateSelection();
}

// Defined where Observations is complete, since the unique_ptr must be able to delete it.
VTLInspectorTagsPopupButton::~VTLInspectorTagsPopupButton() = default;

QMenu* VTLInspectorTagsPopupButton::buildMenu()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    VTLTagsManager& tags = VTLTagsManager::sharedManager();
    // The selection's tag stays listed even when the store no longer has it.
    const VTLAssetTagPtr tag = manager ? tagsPopupTagOf(manager->value(kVTLContentElementAssetTagKey)) : nullptr;
    return tag ? tags.popupMenuForCurrentTagsIncludingUnknownTags({tag}, this) : tags.popupMenuForCurrentTags(this);
}

void VTLInspectorTagsPopupButton::popUp()
{
    // Held to the end of the function because choose still reads an item of this menu.
    std::unique_ptr<QMenu> menu(buildMenu());
    // A tag chosen in the menu's list triggers an item that exec does not answer: the item is
    // taken from the menu's signal.
    QAction* chosen = nullptr;
    connect(menu.get(), &QMenu::triggered, this, [&chosen](QAction* item) { chosen = item; });
    QAction* answered = menu->exec(mapToGlobal(QPoint(0, height())));
    choose(chosen ? chosen : answered);
}

void VTLInspectorTagsPopupButton::choose(QAction* item)
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    // A dismissed menu gives no item and leaves the value as it was.
    if (!item || !manager)
        return;
    const VTLAssetTagPtr tag = VTLTagsManager::tagForMenuItem(item);
    // An item without a tag writes an empty identifier, which is shown as No Tag.
    manager->setValue(kVTLContentElementAssetTagIdentifierKey, tag ? tag->identifier() : QString());
    updateSelection();
}

void VTLInspectorTagsPopupButton::updateSelection()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    const QVariant value = manager ? manager->value(kVTLContentElementAssetTagIdentifierKey) : QVariant();
    // A valid value of a type other than string counts as mixed too; an invalid one goes on and
    // becomes an empty identifier.
    if (VTLIsMultipleValuesMarker(value) || (value.isValid() && value.userType() != QMetaType::QString)) {
        // Several elements with different tags.
        setText(QStringLiteral("Multiple"));
        m_tint = QColor();
        setEnabled(false);
        return;
    }
    const QString identifier = value.toString();
    // The shared store is asked only about a tag (it reads the user's tags when first asked).
    VTLTagsManager* tags = identifier.isEmpty() ? nullptr : &VTLTagsManager::sharedManager();
    // The store's tag comes first, then the selection's own tag, then the bare identifier: with
    // neither tag at hand the identifier is shown as it is, without a tint.
    const VTLAssetTagPtr known = tags ? std::dynamic_pointer_cast<VTLAssetTag>(tags->tagForIdentifier(identifier)) : nullptr;
    const VTLAssetTagPtr selected = manager ? tagsPopupTagOf(manager->value(kVTLContentElementAssetTagKey)) : nullptr;
    if (identifier.isEmpty())
        setText(QStringLiteral("No Tag"));
    else
        setText(known ? known->name() : selected ? selected->name() : identifier);
    m_tint = known ? tags->popupColorForTagIdentifier(identifier) : selected ? selected->color() : QColor();
    QPalette palette = this->palette();
    // Without a tint the colour comes from a default palette, not from the button's own, which may
    // still hold the last tag's colour.
    palette.setColor(QPalette::ButtonText, m_tint.isValid() ? m_tint : QPalette().color(QPalette::ButtonText));
    setPalette(palette);
    setEnabled(manager && manager->isEnabledForKey(kVTLContentElementAssetTagKey));
}
