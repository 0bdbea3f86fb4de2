// The scroll view around the flow editor (its document view is the editor's view): two invisible
// handles on the left and right edges of the visible document drag the flow's width, and a
// minimap comes up at the right while the user scrolls (wheel, scroller knob or track): a small
// picture of the whole document with the visible part highlighted, gone half a second after the
// last scroll unless the mouse rests on it or on the scroller. A click on it centres the view on
// the point, dragging its highlight scrolls. Scrolling by keys or by code does not show it.
//
// The picture comes from the minimap delegate (the flow editor draws its shown page); without
// one the document view draws itself at the minimap's size, never at its full size.
// Main thread only; the hide task's timer hops to the main thread before touching a view.
#pragma once

#include "flow/VTLDocumentWidthDraggableScrollView.h"
#include "flow/VTLFlowEditingScrollViewMinimapDelegate.h"

#include <QImage>
#include <QRectF>
#include <QScrollBar>
#include <memory>

class QVariantAnimation;
class VTLClipView;
class VTLCollatedAsynchronousBlockTask;
class VTLFlowEditingScrollView;

// The vertical scroller: tells whether the mouse event it handles now is the user's.
class VTLFlowViewScroller : public QScrollBar
{
    Q_OBJECT
public:
    explicit VTLFlowViewScroller(QWidget* parent = nullptr) : QScrollBar(Qt::Vertical, parent) {}
    bool isHandlingMouse() const { return m_handlingMouse; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_handlingMouse = false;
};

// The minimap: the dimmed picture inset by 4 points, the visible part at full strength with a
// frame around it; the whole fades in and out over 0.25 s. Standardised values are fractions of
// the picture (y from the top, as the document's).
class VTLFlowEditingScrollViewMiniMapView : public QWidget
{
    Q_OBJECT
public:
    using MouseHandler = std::function<void(QMouseEvent* event, double x, double y)>;
    explicit VTLFlowEditingScrollViewMiniMapView(QWidget* parent = nullptr);
    ~VTLFlowEditingScrollViewMiniMapView() override;

    QImage mapImage() const { return m_mapImage; }
    void setMapImage(const QImage& image);
    void fadeIn();
    // finished: true when the minimap is still faded out when the fade ends.
    void fadeOutWithFinishBlock(std::function<void(bool finished)> block);
    double opacity() const { return m_opacity; }
    QRectF standardizedVisibleRect() const { return m_standardizedVisibleRect; }
    void setStandardizedVisibleRect(QRectF rect);
    // The image rectangle and the highlight's frame, in view coordinates.
    QRectF imageRect() const { return QRectF(4, 4, std::max(0, width() - 8), std::max(0, height() - 8)); }
    QRectF highlightFrame() const { return m_highlightFrame; }
    static QSizeF viewSizeForImageSize(const QSizeF& size) { return size + QSizeF(8, 8); }
    bool viewpointIsOnHighlightLayer(const QPointF& point) const { return m_highlightFrame.contains(point); }
    QPointF standardizedPointForViewPoint(const QPointF& point) const;
    void setMouseHandlers(MouseHandler down, MouseHandler dragged, MouseHandler up);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setOpacity(double opacity);
    void layOutHighlight();

    QImage m_mapImage;
    QRectF m_standardizedVisibleRect;
    QRectF m_highlightFrame;
    double m_opacity = 1.0;
    QPointer<QVariantAnimation> m_fade;
    MouseHandler m_down, m_dragged, m_up;
};

class VTLFlowEditingScrollView : public VTLDocumentWidthDraggableScrollView
{
    Q_OBJECT
public:
    explicit VTLFlowEditingScrollView(QWidget* parent = nullptr);
    ~VTLFlowEditingScrollView() override;

    // Also follows the clip view's scrolling (the minimap).
    void setContentView(VTLClipView* clipView);

    VTLFlowEditingScrollViewMinimapDelegate* minimapDelegate() const { return m_minimapDelegate; }
    void setMinimapDelegate(VTLFlowEditingScrollViewMinimapDelegate* delegate) { m_minimapDelegate = delegate; }
    double handleWidth() const { return m_handleWidth; }
    void setHandleWidth(double width) { m_handleWidth = width; layoutDragHandleViews(); }
    VTLFlowEditingScrollViewMiniMapView* scrollMapView() const { return m_scrollMapView.data(); }
    bool isShowingMap() const { return m_isShowingMap; }
    bool didDragMinimapAfterMouseDown() const { return m_didDragMinimapAfterMouseDown; }
    // A live resize of the window (no minimap meanwhile).
    void setInLiveResize(bool live) { m_isInLiveResize = live; }

    void flashMinimapView() { flashMinimapViewWithDuration(0.5); }
    // Shows the minimap (or keeps it) for the duration with a fresh picture.
    void flashMinimapViewWithDuration(double seconds) { flashMinimap(seconds, true); }

    // The document's visible rectangle as fractions of its bounds.
    QRectF standardizedVisibleDocumentRect() const;
    // Scrolls so that the visible area is centred vertically on the standardised point.
    void scrollToStandardizedPoint(const QPointF& point);

    void mouseDownOnMiniMapView(QMouseEvent* event, double x, double y);
    void mouseDraggedOnMiniMapView(QMouseEvent* event, double x, double y);
    void mouseUpOnMiniMapView(QMouseEvent* event, double x, double y);

signals:
    // The hide task came due: the minimap faded out, or stays up another 0.5 s.
    void minimapHideChecked(bool hidden);

protected:
    QMap<QString, QWidget*> createDragHandleViews() override;
    void layoutDragHandleView(QWidget* view, const QString& identifier) override;
    QPointF dragWidthDeltaForDragHandleViewWithIdentifier(const QString& identifier, const QPointF& start, const QPointF& end) override;
    bool viewportEvent(QEvent* event) override;

private:
    void clipViewBoundsDidChange();
    void flashMinimap(double seconds, bool forceUpdate);
    bool minimapMayShow();
    bool viewUnderMouseKeepsMinimap() const;
    void loadMinimapImageAndPlace();
    void makeHideTask();
    void hideStep();

    bool m_isShowingMap = false;
    bool m_isInLiveResize = false;
    bool m_isDraggingHighlight = false;
    QPointF m_draggingHighlightStartPos;
    QRectF m_draggingDocumentRect;
    bool m_didDragMinimapAfterMouseDown = false;
    int m_wheelDepth = 0;
    VTLFlowEditingScrollViewMinimapDelegate* m_minimapDelegate = nullptr;
    double m_handleWidth = 16.0;
    QPointer<VTLFlowEditingScrollViewMiniMapView> m_scrollMapView;
    std::shared_ptr<VTLCollatedAsynchronousBlockTask> m_hideMapTask;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
