// The application's shared colour panel as the toolkit's colour controls reach it, and the count
// of active colour wells. The panel itself belongs to the page editor, which builds after this
// library and installs it here (VTLColorPanelSetProvider); until then there is no panel.
//
// A control that edits a colour through the panel holds it (VTLColorPanelHolder): one holder at a
// time, counted as an active colour well while it holds, so that the panel's choices go to it and
// not to the selection of the window behind. Main thread, but the count.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <functional>

class QColorDialog;

// Posted on the default centre when a colour well lets go, the count after it as userInfo "count".
extern const QString kVTLColorWellActiveWellsDidChangeNotification;  // "NSColorWellVTLAdditionNumberOfActiveWellsDidChange"

// Answers the shared panel: made first when `make`, else null while it does not exist yet.
using VTLColorPanelProvider = std::function<QColorDialog*(bool make)>;
void VTLColorPanelSetProvider(VTLColorPanelProvider provider);
QColorDialog* VTLColorPanelShared(bool make);

// Sets the panel's colour (when there is a panel) so that nothing reacts to it as the user's
// choice: the panel's listeners ask VTLColorPanelIsUpdatingWithoutAction().
void VTLColorPanelUpdateColorPreventingAction(const QColor& color);
// The same, unless a colour well is active: the panel shows that well's colour then.
void VTLColorPanelUpdateColorPreventingActionUnlessColorWellsAreActive(const QColor& color);
bool VTLColorPanelIsUpdatingWithoutAction();

// Activation adds one; deactivation subtracts one and posts the notification above.
void VTLColorWellActivate();
void VTLColorWellDeactivate();
int VTLColorWellNumberOfCurrentlyActive();

class VTLColorPanelHolder : public QObject
{
    Q_OBJECT
public:
    explicit VTLColorPanelHolder(QObject* parent = nullptr);
    ~VTLColorPanelHolder() override;

    // Takes the panel from its holder and shows `shown` in it without sending it anywhere; the
    // user's choices in the panel come as colorChosen until release (also when the panel closes).
    // False when there is no panel.
    bool take(const QColor& shown);
    void release();
    bool holds() const { return current() == this; }
    static VTLColorPanelHolder* current();
    // Brings the panel to the front as the key window.
    static void orderFrontPanel();

signals:
    void colorChosen(const QColor& color);
    void released();

private:
    void panelColorChanged(const QColor& color);
};
