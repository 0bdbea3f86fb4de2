// The inspector's view elements as Qt widgets built in code. Every element widget carries its
// identifier as object name; the controls inside it that follow a manager key are named
// "viewElementBinding1" … "viewElementBinding4" (optionally followed by "_" and any suffix) or by
// a name the element itself maps to a key. Binding a control means: its value follows the key on
// the inspector manager, "<key>Enabled" drives its enabled state, and the user's edit is written
// back through the manager (one undo step). Bindings hold the manager weakly and end with the
// control.
//
// Elements: VTLInspectorMakeViewElement builds a fresh element for an identifier and options (the
// tab bar places it); identifiers without an element here give nullptr.
#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class VTLInspectorManager;
class QVBoxLayout;

// The identifier up to its first underscore (the whole identifier without one).
QString VTLInspectorIdentifierBase(const QString& identifier);

// Binds the control's value and enabled state to the key; a nil value shows the placeholder.
void VTLInspectorBindControl(QWidget* control, const std::shared_ptr<VTLInspectorManager>& manager, const QString& key,
                             const QString& placeholder = QString());

// Binds, breadth first, every subview whose identifier base is a key of the options (a binding
// such as "viewElementBinding2"), with its placeholder, number format and slider range options.
void VTLInspectorBindSubviews(QWidget* element, const std::shared_ptr<VTLInspectorManager>& manager, const QVariantMap& options);

// Whether an element of this identifier can be built.
bool VTLInspectorHasViewElement(const QString& identifier);
// A fresh element (nullptr for an unknown identifier). Popups get the fold name in their
// identifier ("viewElementPopupButton_Fill") so that several popups of one tab stay apart.
QWidget* VTLInspectorMakeViewElement(const QString& identifier, const QVariantMap& options,
                                     const std::shared_ptr<VTLInspectorManager>& manager);

// A popup element: its menu chooses the tag at the menu binding; the chosen item's sub-element
// (bound through the item's own bindings) is shown below the popup and follows the value.
class VTLInspectorPopupButtonView : public QWidget
{
    Q_OBJECT
public:
    VTLInspectorPopupButtonView(const QVariantMap& options, const std::shared_ptr<VTLInspectorManager>& manager,
                                QWidget* parent = nullptr);
    ~VTLInspectorPopupButtonView() override;
    // The tag whose sub-element shows (0 while the value is mixed or missing).
    quint64 currentTag() const;
    // The sub-element identifier shown now (empty: none).
    QString subElementIdentifier() const { return m_subElementIdentifier; }
    QWidget* subElementHost() const { return m_host; }

private:
    void refreshSubElement();

    std::weak_ptr<VTLInspectorManager> m_manager;
    QString m_menuBinding;
    QVariantMap m_items;  // tag (as string) -> item options
    QString m_subElementIdentifier;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_hostLayout = nullptr;
    struct Observation;
    std::unique_ptr<Observation> m_observation;
};
