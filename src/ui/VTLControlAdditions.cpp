/*
 * Connects a control's own signal once to a collection object living as its child, which then runs
 * the stored functions in order. The collection is found again by its object name among the
 * control's direct children, so no separate table is kept, and it dies with the control.
 */
#include "ui/VTLControlAdditions.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace {
const char* const kVTLControlHandlerCollectionName = "handlerCollection";
} // namespace

VTLControlHandlerCollection::VTLControlHandlerCollection(QObject* control)
    : QObject(control)
{
    setObjectName(QString::fromLatin1(kVTLControlHandlerCollectionName));
}

void VTLControlHandlerCollection::callActions(QObject* sender)
{
    // A copy: a handler may clear the control's handlers (and so destroy this collection).
    const std::vector<VTLControlActionHandler> handlers = m_handlers;
    for (const VTLControlActionHandler& handler : handlers)
        handler(sender);
}

VTLControlHandlerCollection* VTLControlHandlerCollection::of(const QObject* control)
{
    if (!control)
        return nullptr;
    // Direct children only: an editable combo box contains a line edit, whose own collection must
    // not be taken for the combo box's.
    return control->findChild<VTLControlHandlerCollection*>(QString::fromLatin1(kVTLControlHandlerCollectionName),
                                                            Qt::FindDirectChildrenOnly);
}

bool VTL_addActionHandler(QObject* control, VTLControlActionHandler handler)
{
    if (!control)
        return false;
    const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QAction*>(control)
        || qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control)
        || qobject_cast<QAbstractSlider*>(control);
    if (!isControl)
        return false;
    // Answered before a collection is made; calling an empty std::function would throw.
    if (!handler)
        return true;
    VTLControlHandlerCollection* collection = VTLControlHandlerCollection::of(control);
    if (!collection) {
        collection = new VTLControlHandlerCollection(control);
        // The collection is the context object of the connection, so the connection ends with it
        // and the captured pointer is not used afterwards. The signal's own arguments are dropped;
        // handlers get only the control.
        auto call = [collection, control] { collection->callActions(control); };
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            QObject::connect(button, &QAbstractButton::clicked, collection, call);
        else if (auto* action = qobject_cast<QAction*>(control))
            QObject::connect(action, &QAction::triggered, collection, call);
        else if (auto* line = qobject_cast<QLineEdit*>(control))
            QObject::connect(line, &QLineEdit::returnPressed, collection, call);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), collection, call);
        else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
            QObject::connect(slider, &QAbstractSlider::valueChanged, collection, call);
    }
    collection->addHandler(std::move(handler));
    return true;
}

void VTL_clearActionHandlers(QObject* control)
{
    if (VTLControlHandlerCollection* collection = VTLControlHandlerCollection::of(control)) {
        // Detached at once, so that of() no longer finds it and a handler added before the
        // deferred deletion gets a new collection.
        collection->setParent(nullptr);
        collection->deleteLater();  // may be running its handlers right now
        // Stops further calls straight away. A round already running still finishes, since
        // callActions() works on its copy.
        QObject::disconnect(control, nullptr, collection, nullptr);
    }
}
