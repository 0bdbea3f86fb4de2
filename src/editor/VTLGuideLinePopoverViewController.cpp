/*
 * Carries a colour from a dialog to the outside: the button opens the dialog, and a colour
 * reported there runs through pickColor, which stores it, repaints the button and emits
 * colorChanged.
 */
#include "editor/VTLGuideLinePopoverViewController.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

VTLGuideLinePopoverViewController::VTLGuideLinePopoverViewController(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    // Closing also deletes the popover, so its opener must not use a plain pointer to it
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QFormLayout(this);
    m_positionField = new QLineEdit(this);
    m_positionField->setReadOnly(true);
    m_colorWell = new QPushButton(this);
    m_colorWell->setFixedSize(44, 22);
    layout->addRow(tr("Position:"), m_positionField);
    layout->addRow(tr("Color:"), m_colorWell);
    connect(m_colorWell, &QPushButton::clicked, this, [this] {
        auto* dialog = new QColorDialog(m_color, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::currentColorChanged, this, &VTLGuideLinePopoverViewController::pickColor);
        dialog->show();
    });
}

// Emits nothing, so the opener can show the guide's present colour without getting it back as a
// pick.
void VTLGuideLinePopoverViewController::setColor(const QColor& color)
{
    m_color = color;
    if (m_colorWell)
        m_colorWell->setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name(QColor::HexArgb)));
}

void VTLGuideLinePopoverViewController::pickColor(const QColor& color)
{
    if (!color.isValid() || color == m_color)
        return;
    setColor(color);
    emit colorChanged(color);
}

void VTLGuideLinePopoverViewController::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // A widget can be hidden more than once before it is deleted; the flag lets just the first
    // hide emit.
    if (!m_closed) {
        m_closed = true;
        emit aboutToClose();
    }
}
