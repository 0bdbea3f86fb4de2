// Two small views of the resource grids.
//
// VTLThumbnailCollectionItemSelectionView hosts the selection backdrop of a thumbnail grid item
// (ui/VTLThumbnailCollectionItemSelectionLayer.h), filling the view; it is never opaque, and a
// change of `selected` redraws the layer at once.
//
// VTLResourceManagerBottomBar is the bar along the bottom of the resource panes: plain white
// (this platform has no vibrant material). Its set-up runs once per bar.
#pragma once

#include "platform/VTLLayerHostWidget.h"

#include <QWidget>
#include <atomic>
#include <memory>

class VTLThumbnailCollectionItemSelectionLayer;

class VTLThumbnailCollectionItemSelectionView : public VTLLayerHostWidget
{
    Q_OBJECT
public:
    explicit VTLThumbnailCollectionItemSelectionView(QWidget* parent = nullptr);
    ~VTLThumbnailCollectionItemSelectionView() override;

    bool isSelected() const;
    void setSelected(bool selected);
    bool isOpaque() const { return false; }
    const std::shared_ptr<VTLThumbnailCollectionItemSelectionLayer>& selectionLayer() const { return m_layer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<VTLThumbnailCollectionItemSelectionLayer> m_layer;
};

class VTLResourceManagerBottomBar : public QWidget
{
    Q_OBJECT
public:
    explicit VTLResourceManagerBottomBar(QWidget* parent = nullptr);
    // What a bar loaded from a description runs; a second set-up does nothing.
    void awakeFromNib() { setup(); }
    bool hasVibrancy() const { return m_hasVibrancy; }
    int setupCount() const { return m_setupCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setup();
    std::atomic_flag m_setupDone = ATOMIC_FLAG_INIT;
    bool m_hasVibrancy = false;
    int m_setupCount = 0;
};
