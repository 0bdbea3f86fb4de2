/*
 * Lends the one shared colour dialog to a single holder at a time. take() releases the previous
 * holder, records the new one, counts an active well and connects the dialog's signals. release()
 * undoes this, and also runs when the dialog finishes or the holder is destroyed. A flag marks
 * colours set by the program, so that panelColorChanged() passes on only the others.
 */
#include "ui/VTLColorPanelAdditions.h"

#include "platform/VTLNotificationCenter.h"

#include <QColorDialog>
#include <atomic>
#include <utility>

const QString kVTLColorWellActiveWellsDidChangeNotification = QStringLiteral("NSColorWellVTLAdditionNumberOfActiveWellsDidChange");

namespace {

VTLColorPanelProvider& colorPanelProvider()
{
    // A function-local static is built on first use, so a provider can be installed even during
    // another file's static initialisation.
    static VTLColorPanelProvider provider;
    return provider;
}

std::atomic<int> activeColorWells{0};
bool updatingWithoutAction = false;

QPointer<VTLColorPanelHolder>& colorPanelHolder()
{
    static QPointer<VTLColorPanelHolder> holder;
    return holder;
}

} // namespace

void VTLColorPanelSetProvider(VTLColorPanelProvider provider)
{
    colorPanelProvider() = std::move(provider);
}

QColorDialog* VTLColorPanelShared(bool make)
{
    return colorPanelProvider() ? colorPanelProvider()(make) : nullptr;
}

void VTLColorPanelUpdateColorPreventingAction(const QColor& color)
{
    QColorDialog* panel = VTLColorPanelShared(false);
    if (!panel || !color.isValid())
        return;
    // Restores the earlier value rather than false, so a nested call does not end the outer call's
    // protection.
    const bool wasUpdating = std::exchange(updatingWithoutAction, true);
    panel->setCurrentColor(color);
    updatingWithoutAction = wasUpdating;
}

void VTLColorPanelUpdateColorPreventingActionUnlessColorWellsAreActive(const QColor& color)
{
    if (VTLColorWellNumberOfCurrentlyActive() <= 0)
        VTLColorPanelUpdateColorPreventingAction(color);
}

bool VTLColorPanelIsUpdatingWithoutAction()
{
    return updatingWithoutAction;
}

void VTLColorWellActivate()
{
    activeColorWells.fetch_add(1);
}

void VTLColorWellDeactivate()
{
    // fetch_sub answers the value before the subtraction: going from 2 wells it gives 2, and the
    // count posted is 1.
    const int count = activeColorWells.fetch_sub(1) - 1;
    VTLNotificationCenter::defaultCenter().post(kVTLColorWellActiveWellsDidChangeNotification, nullptr,
                                                {{QStringLiteral("count"), count}});
}

int VTLColorWellNumberOfCurrentlyActive()
{
    return activeColorWells.load();
}

// ---- Holding the panel

VTLColorPanelHolder::VTLColorPanelHolder(QObject* parent) : QObject(parent) {}

VTLColorPanelHolder::~VTLColorPanelHolder()
{
    // Its owner is being destroyed: it lets go without telling it.
    blockSignals(true);
    release();
}

VTLColorPanelHolder* VTLColorPanelHolder::current()
{
    return colorPanelHolder().data();
}

bool VTLColorPanelHolder::take(const QColor& shown)
{
    QColorDialog* panel = VTLColorPanelShared(true);
    if (!panel)
        return false;
    // Must come before this holder is recorded: release() does nothing for a holder that is no
    // longer current, which would leave its well counted and its connections in place.
    if (VTLColorPanelHolder* previous = current(); previous && previous != this)
        previous->release();
    // A holder that takes the panel again only updates the colour, so one release() still balances
    // the count.
    if (!holds()) {
        colorPanelHolder() = this;
        VTLColorWellActivate();
        connect(panel, &QColorDialog::currentColorChanged, this, &VTLColorPanelHolder::panelColorChanged, Qt::UniqueConnection);
        connect(panel, &QDialog::finished, this, &VTLColorPanelHolder::release, Qt::UniqueConnection);
    }
    VTLColorPanelUpdateColorPreventingAction(shown);
    return true;
}

void VTLColorPanelHolder::release()
{
    if (!holds())
        return;
    // Cleared before the notification and the signal go out, so their receivers find no holder and
    // may take the panel themselves.
    colorPanelHolder() = nullptr;
    if (QColorDialog* panel = VTLColorPanelShared(false))
        panel->disconnect(this);
    VTLColorWellDeactivate();
    emit released();
}

void VTLColorPanelHolder::orderFrontPanel()
{
    if (QColorDialog* panel = VTLColorPanelShared(true)) {
        panel->show();
        panel->raise();
        panel->activateWindow();
    }
}

void VTLColorPanelHolder::panelColorChanged(const QColor& color)
{
    if (holds() && !VTLColorPanelIsUpdatingWithoutAction() && color.isValid())
        emit colorChosen(color);
}
