#include "editor/VTLRulerGuideTooltipWindow.h"

#include <QGuiApplication>
#include <QVBoxLayout>

VTLRulerGuideTooltipWindow::VTLRulerGuideTooltipWindow(const QRect& contentRect, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                          | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(contentRect);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new VTLPointedTooltipView(this);
    layout->addWidget(view);
    m_tooltipView = view;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            hide();
    });
}

void VTLRulerGuideTooltipWindow::setTooltipDirection(unsigned direction)
{
    if (m_tooltipView)
        m_tooltipView->setTooltipDirection(direction);
}

void VTLRulerGuideTooltipWindow::setTooltipLength(double length)
{
    if (m_tooltipView)
        m_tooltipView->setTooltipLength(length);
}

void VTLRulerGuideTooltipWindow::setTooltipText(const QString& text)
{
    if (m_tooltipView)
        m_tooltipView->setTooltipText(text);
}

QSizeF VTLRulerGuideTooltipWindow::sizeToFitTooltipText() const
{
    return m_tooltipView ? m_tooltipView->boundsToFitTooltip().size() : QSizeF();
}
