/*
 * Wraps one pointed tooltip view in a frameless tool window that lets the mouse through, and
 * switches it between two looks: translucent without a mask, or opaque and masked to the bubble's
 * outline. The constructor starts translucent and then lets the compositor check decide. The
 * outline follows the window's size and the pointer's direction and length, so a resize, a change
 * of either and a change of look end in updateShape(). The view is held by a QPointer and tested
 * before use.
 */
#include "editor/VTLRulerGuideTooltipWindow.h"

#include "platform/VTLScreenCompositing.h"

#include <QGuiApplication>
#include <QPainterPath>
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
    // Has to follow the assignment of m_tooltipView, or the opaque look would get neither its fill
    // nor its mask. With a compositor the call returns at once, because m_translucent already
    // starts as true.
    setTranslucent(VTLScreenHasCompositor());
}

void VTLRulerGuideTooltipWindow::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    if (m_tooltipView) {
        m_tooltipView->setAttribute(Qt::WA_TranslucentBackground, translucent);
        QColor fill = m_tooltipView->tooltipColor();
        // Black at 0.6 over a white page looks 40 % grey: the same grey, opaque.
        fill = translucent ? QColor::fromRgbF(0, 0, 0, 0.6) : QColor::fromRgbF(0.4, 0.4, 0.4, 1);
        m_tooltipView->setTooltipColor(fill);
    }
    updateShape();
}

void VTLRulerGuideTooltipWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

void VTLRulerGuideTooltipWindow::updateShape()
{
    if (m_translucent || !m_tooltipView) {
        clearMask();
        return;
    }
    // Only the bubble shows; around it the page stays visible, as through the translucent window.
    const QPainterPath outline = VTLPointedTooltipView::bubblePath(rect(), m_tooltipView->tooltipDirection(),
                                                                   m_tooltipView->tooltipLength(),
                                                                   m_tooltipView->tooltipCornerRadius());
    // A region consists of whole pixels, so the curves are flattened and the points rounded.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void VTLRulerGuideTooltipWindow::setTooltipDirection(unsigned direction)
{
    if (m_tooltipView)
        m_tooltipView->setTooltipDirection(direction);
    updateShape();
}

void VTLRulerGuideTooltipWindow::setTooltipLength(double length)
{
    if (m_tooltipView)
        m_tooltipView->setTooltipLength(length);
    updateShape();
}

void VTLRulerGuideTooltipWindow::setTooltipText(const QString& text)
{
    // The text is no part of the outline, so the mask stays as it is.
    if (m_tooltipView)
        m_tooltipView->setTooltipText(text);
}

QSizeF VTLRulerGuideTooltipWindow::sizeToFitTooltipText() const
{
    // Without a view the result is an invalid size of -1 × -1, not an empty one.
    return m_tooltipView ? m_tooltipView->boundsToFitTooltip().size() : QSizeF();
}
