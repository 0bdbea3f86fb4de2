/*
 * Lays out an inspector element as rows of controls and collects, beside them, the key each
 * control is to follow. The makers of bound controls end in add(), which names the control, notes
 * its key and places it; number() notes a format as well. finish() has to come last, because it
 * gives the view a copy of the notes as they stand then. The view has no parent, so whoever takes
 * it from finish() owns it.
 */
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementBuilders.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "model/VTLInspectorKeys.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QVariantMap VTLInspectorFormatOptions(std::optional<double> minimum, std::optional<double> maximum, int digits, const QString& suffix,
                                      int style)
{
    QVariantMap options{{kVTLInspectorViewElementOptionNumberFormatterDecimalDigits, digits}};
    if (minimum)
        options.insert(kVTLInspectorViewElementOptionNumberFormatterMin, *minimum);
    if (maximum)
        options.insert(kVTLInspectorViewElementOptionNumberFormatterMax, *maximum);
    if (!suffix.isEmpty())
        options.insert(kVTLInspectorViewElementOptionNumberFormatterSuffix, suffix);
    // Style 0 and no style are the same thing: neither leaves an entry in the options.
    if (style)
        options.insert(kVTLInspectorViewElementOptionNumberFormatterStyle, style);
    return options;
}

VTLInspectorElementGrid::VTLInspectorElementGrid() : m_view(new QWidget), m_grid(new QGridLayout(m_view))
{
    m_grid->setContentsMargins(12, 6, 12, 6);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(4);
    m_grid->setColumnStretch(1, 1);
}

// The name doubles as the lookup key when the element is bound, and binding cuts an object name at
// its first underscore, so a control with a key needs a name without underscores. With an empty
// key the control is placed but stays unbound.
QWidget* VTLInspectorElementGrid::add(QWidget* control, const QString& name, const QString& key, const QString& label)
{
    control->setObjectName(name);
    if (!key.isEmpty())
        m_bindings.insert(name, key);
    // rowCount() is 1 even for an empty grid, so the first control lands in row 1.
    const int row = m_grid->rowCount();
    if (label.isEmpty()) {
        m_grid->addWidget(control, row, 0, 1, 2);
    } else {
        m_grid->addWidget(new QLabel(label, m_view), row, 0);
        m_grid->addWidget(control, row, 1);
    }
    return control;
}

VTLInspectorNumberTextField* VTLInspectorElementGrid::number(const QString& name, const QString& key, const QString& label,
                                                             const QVariantMap& format)
{
    auto* field = add(VTLInspectorMakeNumberField(name, m_view), name, key, label);
    m_bindings.insert(name + QStringLiteral("Format"), format);
    return field;
}

QCheckBox* VTLInspectorElementGrid::check(const QString& name, const QString& key, const QString& title)
{
    return add(new QCheckBox(title, m_view), name, key);
}

QComboBox* VTLInspectorElementGrid::popup(const QString& name, const QString& key, const QString& label,
                                          const QList<QPair<QString, quint64>>& items)
{
    auto* menu = new VTLInspectorPopUpButton(m_view);
    menu->setDrawsHeader(false);
    // The number travels as item data: a pick writes it and showing a value searches for it, so
    // the order of the items carries no meaning.
    for (const auto& item : items)
        menu->addItem(item.first, QVariant::fromValue(item.second));
    return add(menu, name, key, label);
}

VTLInspectorColorWell* VTLInspectorElementGrid::color(const QString& name, const QString& key, const QString& label)
{
    return add(new VTLInspectorColorWell(m_view), name, key, label);
}

QLineEdit* VTLInspectorElementGrid::text(const QString& name, const QString& key, const QString& label)
{
    return add(new QLineEdit(m_view), name, key, label);
}

QWidget* VTLInspectorElementGrid::subElementHost()
{
    auto* host = new QWidget(m_view);
    host->setObjectName(QStringLiteral("subElementHost"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_grid->addWidget(host, m_grid->rowCount(), 0, 1, 2);
    return host;
}

QWidget* VTLInspectorElementGrid::finish()
{
    m_view->setProperty(kVTLInspectorElementOwnBindingsProperty, m_bindings);
    return m_view;
}
