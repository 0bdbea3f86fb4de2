#include "app/VTLApplication.h"

#include "foundation/VTLNotifications.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLNotificationCenter.h"

#include <QMouseEvent>
#include <QWidget>

const QString kVTLApplicationLeftMouseCurrentlyDownKey = QStringLiteral("leftMouseCurrentlyDown");

VTLApplication::VTLApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // An inspector tab about to build new controls may destroy the remembered colour field.
    m_inspectorTabObservation = std::make_unique<VTLObserverToken>(VTLNotificationCenter::defaultCenter().addObserver(
        VTLInspectorTabWillConstructNewViewNotification, nullptr,
        [this](const VTLNotification&) { m_lastActiveColorField = nullptr; }));
}

VTLApplication::~VTLApplication() = default;

VTLApplication* VTLApplication::sharedApplication()
{
    return qobject_cast<VTLApplication*>(QCoreApplication::instance());
}

void VTLApplication::setLeftMouseCurrentlyDown(bool down)
{
    m_leftMouseDown = down;
    emit leftMouseCurrentlyDownChanged(down);
}

bool VTLApplication::notify(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Only the event's first delivery counts (it is delivered again to each parent widget).
        if (receiver->isWidgetType() && !event->spontaneous())
            break;
        setLeftMouseCurrentlyDown(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton);
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

bool VTLApplication::sendAction(const QString& action, VTLCommandTarget* target, QObject* sender)
{
    const bool changesColor = action == QLatin1String("changeColor:");
    if (changesColor && m_preventColorAction)
        return true;
    if (changesColor && m_lastActiveColorField)
        if (auto* field = dynamic_cast<VTLCommandTarget*>(m_lastActiveColorField.data()))
            target = field;
    return VTLCommandRouter::shared()->sendAction(action, target, sender);
}

std::shared_ptr<VTLUndoManager> VTLApplication::undoManagerForWindow(QWidget* window) const
{
    if (!window || (window != m_colorPanel && window != m_fontPanel))
        return nullptr;
    return VTLChangeStream::currentChangeStream();
}
