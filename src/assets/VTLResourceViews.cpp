/*
 * Puts a selection backdrop and a plain bar on screen. The selected state lives in the layer
 * alone; the view forwards reads and writes to it and keeps its frame on the hosting layer's
 * bounds. The bar is set up from its constructor, and its vibrancy flag decides whether painting
 * fills anything.
 */
#include "assets/VTLResourceViews.h"

#include "ui/VTLThumbnailCollectionItemSelectionLayer.h"

#include <QPaintEvent>
#include <QPainter>

VTLThumbnailCollectionItemSelectionView::VTLThumbnailCollectionItemSelectionView(QWidget* parent)
    : VTLLayerHostWidget(parent), m_layer(VTLThumbnailCollectionItemSelectionLayer::create())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The scale is copied once, here; resizeEvent renews only the frame.
    m_layer->setContentsScale(hostingLayer()->contentsScale());
    m_layer->setFrame(hostingLayer()->bounds());
    m_layer->setNeedsDisplayOnBoundsChange(true);
    hostingLayer()->addSublayer(m_layer);
}

VTLThumbnailCollectionItemSelectionView::~VTLThumbnailCollectionItemSelectionView() = default;

void VTLThumbnailCollectionItemSelectionView::resizeEvent(QResizeEvent* event)
{
    VTLLayerHostWidget::resizeEvent(event);
    // Pinned to the hosting layer's bounds.
    m_layer->setFrame(hostingLayer()->bounds());
}

bool VTLThumbnailCollectionItemSelectionView::isSelected() const
{
    return m_layer->isSelected();
}

void VTLThumbnailCollectionItemSelectionView::setSelected(bool selected)
{
    m_layer->setSelected(selected);
    m_layer->setNeedsDisplay();
}

VTLResourceManagerBottomBar::VTLResourceManagerBottomBar(QWidget* parent) : QWidget(parent)
{
    setup();
}

void VTLResourceManagerBottomBar::setup()
{
    // The constructor's call finds the flag clear and goes on; a later awakeFromNib() returns
    // here, so m_setupCount stays at 1.
    if (m_setupDone.test_and_set())
        return;
    ++m_setupCount;
    // No vibrant material here: the bar is drawn white.
    m_hasVibrancy = false;
}

void VTLResourceManagerBottomBar::paintEvent(QPaintEvent* event)
{
    if (m_hasVibrancy)
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
}
