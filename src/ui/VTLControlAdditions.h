// Controls that run functions when they act, instead of a routed action: the upload and
// publishing sheets use them for their buttons. A control's handlers live in one handler
// collection (a child object of the control), called in the order they were added.
//
// What "acts" means per control: a button's clicked, an action's triggered, a line edit's
// returnPressed, a combo box's activated, a slider's valueChanged.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

using VTLControlActionHandler = std::function<void(QObject* sender)>;

class VTLControlHandlerCollection : public QObject
{
    Q_OBJECT
public:
    explicit VTLControlHandlerCollection(QObject* control);

    const std::vector<VTLControlActionHandler>& handlers() const { return m_handlers; }
    void setHandlers(std::vector<VTLControlActionHandler> handlers) { m_handlers = std::move(handlers); }
    void addHandler(VTLControlActionHandler handler) { m_handlers.push_back(std::move(handler)); }
    void callActions(QObject* sender);

    // The control's collection, nullptr when it has none.
    static VTLControlHandlerCollection* of(const QObject* control);

private:
    std::vector<VTLControlActionHandler> m_handlers;
};

// Appends a handler (an empty function does nothing); the first one connects the control.
// Answers false for an object that is not a control.
bool VTL_addActionHandler(QObject* control, VTLControlActionHandler handler);
// Removes every handler and the collection; other connections of the control stay.
void VTL_clearActionHandlers(QObject* control);
