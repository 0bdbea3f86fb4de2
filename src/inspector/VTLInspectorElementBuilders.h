// Private to the inspector's element files: what the element builders share. An element names
// the manager keys its own controls follow in the property kVTLInspectorElementOwnBindingsProperty
// (control object name -> key, "<name>Format" -> number format options); the options' bindings
// ("viewElementBinding1" …) come on top.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;
class VTLInspectorColorWell;
class VTLInspectorManager;
class VTLInspectorNumberTextField;

inline constexpr const char* kVTLInspectorElementOwnBindingsProperty = "vtlInspectorOwnBindings";
// A bound text field with this property set never commits empty text.
inline constexpr const char* kVTLInspectorNonEmptyTextFieldProperty = "vtlNonEmpty";
// Keys (a string list) that must all be on for the bound control to be enabled.
inline constexpr const char* kVTLInspectorEnabledByProperty = "vtlEnabledBy";

using VTLInspectorElementFactory =
    std::function<QWidget*(const QVariantMap& options, const std::shared_ptr<VTLInspectorManager>& manager)>;

VTLInspectorNumberTextField* VTLInspectorMakeNumberField(const QString& name, QWidget* parent);
QLabel* VTLInspectorMakeCaption(const QString& text, QWidget* parent);
// An element holding one control, inset from the panel's sides like the grid rows.
QWidget* VTLInspectorSingleControlElement(QWidget* control, int verticalInset);
// Number format options of a bound field (digits; bounds, suffix and style when given).
QVariantMap VTLInspectorFormatOptions(std::optional<double> minimum, std::optional<double> maximum, int digits = 0,
                                      const QString& suffix = {}, int style = 0);

// A widget with a grid of labelled rows, and the keys its controls follow (finish() stores them
// as the element's own bindings).
class VTLInspectorElementGrid
{
public:
    VTLInspectorElementGrid();
    QWidget* add(QWidget* control, const QString& name, const QString& key, const QString& label = {});
    template <class T>
    T* add(T* control, const QString& name, const QString& key, const QString& label = {})
    {
        add(static_cast<QWidget*>(control), name, key, label);
        return control;
    }
    VTLInspectorNumberTextField* number(const QString& name, const QString& key, const QString& label, const QVariantMap& format);
    QCheckBox* check(const QString& name, const QString& key, const QString& title);
    QComboBox* popup(const QString& name, const QString& key, const QString& label, const QList<QPair<QString, quint64>>& items);
    VTLInspectorColorWell* color(const QString& name, const QString& key, const QString& label);
    QLineEdit* text(const QString& name, const QString& key, const QString& label);
    // An empty row ("subElementHost") where an element controller shows the chosen kind's settings.
    QWidget* subElementHost();
    QWidget* view() const { return m_view; }
    QGridLayout* grid() const { return m_grid; }
    QWidget* finish();

private:
    QWidget* m_view;
    QGridLayout* m_grid;
    QVariantMap m_bindings;
};

// The elements with controls of their own (link, paragraph, grid, colours, …), by identifier.
void VTLInspectorAddDedicatedElementFactories(QHash<QString, VTLInspectorElementFactory>& factories);
// The line and shape tabs' elements, the image preview and the slideshow list.
void VTLInspectorAddToolElementFactories(QHash<QString, VTLInspectorElementFactory>& factories);
