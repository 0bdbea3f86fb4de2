#include "ui/VTLErrorsViewController.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

VTLErrorsViewController::VTLErrorsViewController(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new QLabel(this);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_headline = new QLabel(this);
    m_headline->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setWordWrap(true);
    m_list->setAlternatingRowColors(true);
    layout->addWidget(m_header);
    layout->addWidget(m_headline);
    layout->addWidget(m_list, 1);
}

void VTLErrorsViewController::setErrors(const QList<VTLError>& errors)
{
    m_list->clear();
    for (const VTLError& error : errors) {
        QString description = error.vtlLocalizedDescription();
        if (description.isEmpty())
            description = error.localizedDescription();
        QString reason = error.vtlLocalizedReason();
        if (reason.isEmpty())
            reason = error.localizedFailureReason();
        auto* item = new QListWidgetItem(reason.isEmpty() ? description : description + QLatin1Char('\n') + reason, m_list);
        const QImage icon = error.vtlErrorImage();
        if (!icon.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(icon)));
    }
}

void VTLErrorsViewController::setHeadline(const QString& headline) { m_headline->setText(headline); }
void VTLErrorsViewController::setHeader(const QString& header) { m_header->setText(header); }
QString VTLErrorsViewController::headline() const { return m_headline->text(); }
QString VTLErrorsViewController::header() const { return m_header->text(); }
int VTLErrorsViewController::errorRowCount() const { return m_list->count(); }
QString VTLErrorsViewController::errorRowText(int row) const
{
    const QListWidgetItem* item = m_list->item(row);
    return item ? item->text() : QString();
}
