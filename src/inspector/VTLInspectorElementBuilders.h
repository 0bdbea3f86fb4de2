// Private to the inspector's element files: what the element builders share. An element names
// the manager keys its own controls follow in the property kVTLInspectorElementOwnBindingsProperty
// (control object name -> key, "<name>Format" -> number format options); the options' bindings
// ("viewElementBinding1" …) come on top.
#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QLabel;
class QWidget;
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

// The elements with controls of their own (link, paragraph, grid, colours, …), by identifier.
void VTLInspectorAddDedicatedElementFactories(QHash<QString, VTLInspectorElementFactory>& factories);
