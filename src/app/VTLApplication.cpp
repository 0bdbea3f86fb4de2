/*
 * Passes on the shared mouse button state, decides where colour changes go, and opens the shared
 * font and colour panels with working Undo and Redo. The two orderFront functions first hand the
 * panel to the application object, because undoManagerForWindow recognises a panel only by
 * comparing it with the stored pointers. The shortcuts added to the panel then ask that method at
 * each press. Both functions are static and still show the panel when the application object is of
 * another class.
 */
#include "app/VTLApplication.h"

#include "foundation/VTLNotifications.h"
#include "app/VTLAppDelegate.h"
#include "model/VTLChangeStream.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLUndoManager.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLEvent.h"

#include <QAction>
#include <QColorDialog>
#include <QMouseEvent>
#include <QWidget>

const QString kVTLApplicationLeftMouseCurrentlyDownKey = QStringLiteral("leftMouseCurrentlyDown");

VTLApplication::VTLApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // An inspector tab about to build new controls may destroy the remembered colour field.
    m_inspectorTabObservation = std::make_unique<VTLObserverToken>(VTLNotificationCenter::defaultCenter().addObserver(
        VTLInspectorTabWillConstructNewViewNotification, nullptr,
        [this](const VTLNotification&) { m_lastActiveColorField = nullptr; }));
    connect(VTLEventMouseButtonState::shared(), &VTLEventMouseButtonState::leftMouseCurrentlyDownChanged, this,
            &VTLApplication::leftMouseCurrentlyDownChanged);
}

// Defined here because the header only forward-declares VTLObserverToken, and destroying the
// unique_ptr needs the complete type.
VTLApplication::~VTLApplication() = default;

// Null before the application object exists or when it is of another class, so callers check the
// answer.
VTLApplication* VTLApplication::sharedApplication()
{
    return qobject_cast<VTLApplication*>(QCoreApplication::instance());
}

bool VTLApplication::leftMouseCurrentlyDown() const
{
    const VTLEventMouseButtonState* state = VTLEventMouseButtonState::shared();
    return state && state->leftMouseCurrentlyDown();
}

void VTLApplication::setLeftMouseCurrentlyDown(bool down)
{
    if (VTLEventMouseButtonState* state = VTLEventMouseButtonState::shared())
        state->setLeftMouseCurrentlyDown(down);
}

bool VTLApplication::sendAction(const QString& action, VTLCommandTarget* target, QObject* sender)
{
    const bool changesColor = action == QLatin1String("changeColor:");
    // Tested before the redirection, so a suppressed change does not reach the colour field
    // either; true tells the sender that the action was handled.
    if (changesColor && m_preventColorAction)
        return true;
    // The remembered field replaces even a target the caller named. If the field is gone or is no
    // command target, the caller's target stays.
    if (changesColor && m_lastActiveColorField)
        if (auto* field = dynamic_cast<VTLCommandTarget*>(m_lastActiveColorField.data()))
            target = field;
    return VTLCommandRouter::shared()->sendAction(action, target, sender);
}

std::shared_ptr<VTLUndoManager> VTLApplication::undoManagerForWindow(QWidget* window) const
{
    // The null test comes first because a panel pointer not yet set is null too, and a null window
    // would match it.
    if (!window || (window != m_colorPanel && window != m_fontPanel))
        return nullptr;
    return VTLChangeStream::currentChangeStream();
}

namespace {

// Undo and Redo pressed in a shared panel act on the panel's undo manager (the current change
// stream, as undoManagerForWindow answers); a text field in the panel keeps its own (it takes the
// key first).
void addSharedPanelUndoShortcuts(QWidget* panel)
{
    // Runs at every showing of the panel; the property keeps a second pair of actions away, since
    // Qt triggers neither of two actions that share a shortcut in one window.
    if (!panel || panel->property("vtlPanelUndoShortcuts").toBool())
        return;
    panel->setProperty("vtlPanelUndoShortcuts", true);
    for (const bool redo : {false, true}) {
        auto* item = new QAction(panel);
        item->setObjectName(redo ? QStringLiteral("panelRedo") : QStringLiteral("panelUndo"));
        item->setShortcut(redo ? QKeySequence::Redo : QKeySequence::Undo);
        item->setShortcutContext(Qt::WindowShortcut);
        panel->addAction(item);
        QObject::connect(item, &QAction::triggered, panel, [panel, redo] {
            VTLApplication* application = VTLApplication::sharedApplication();
            // Looked up at each press, so the keys follow whichever change stream is current then,
            // not the one at the time the panel was first shown.
            const std::shared_ptr<VTLUndoManager> manager =
                application ? application->undoManagerForWindow(panel) : VTLChangeStream::currentChangeStream();
            if (!manager)
                return;
            if (redo && manager->canRedo())
                manager->redo();
            else if (!redo && manager->canUndo())
                manager->undo();
        });
    }
}

} // namespace

void VTLApplication::orderFrontFontPanel()
{
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    if (VTLApplication* application = sharedApplication())
        application->setSharedFontPanel(panels->fontPanel());
    addSharedPanelUndoShortcuts(panels->fontPanel());
    panels->orderFrontFontPanel();
}

void VTLApplication::orderFrontColorPanel(QObject* sender)
{
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    if (VTLApplication* application = sharedApplication())
        application->setSharedColorPanel(panels->colorPanel());
    addSharedPanelUndoShortcuts(panels->colorPanel());
    panels->orderFrontColorPanel();
    VTLAppDelegate* delegate = VTLAppDelegate::shared();
    QObject* styles = delegate ? delegate->stylesManager() : nullptr;
    const QMetaObject* meta = styles ? styles->metaObject() : nullptr;
    // The styles manager is known here only as a QObject, so its methods are found by signature at
    // run time; without a manager or the method, showing the colour panel is all that happens.
    if (!meta || meta->indexOfMethod("checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow()") < 0)
        return;
    // Starts false, so a call that fails leaves the styles panel as it is.
    bool remains = false;
    QMetaObject::invokeMethod(styles, "checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow",
                              Q_RETURN_ARG(bool, remains));
    if (remains && meta->indexOfMethod("showStylesPanel(QObject*)") >= 0)
        QMetaObject::invokeMethod(styles, "showStylesPanel", Q_ARG(QObject*, sender));
}
