// A ruler scroll view whose document view takes its width from one value that handle views beside
// the document change while the user drags them. The clip view keeps the document centred, so
// both edges move and a handle changes the width by twice the mouse movement. A dragged width is
// clamped to the limits, snapped to the snap widths (within 10 points, the first in the list wins)
// and kept whole and even unless it snapped. The delegate hears the start of a drag, every width
// change during it, and its end. setToWidth sets a width on request (presets): clamped only.
//
// Subclasses decide which handles exist, where they sit and how a movement becomes a width change.
// The owner calls setUpDragHandleViews once the scroll view is built. Main thread only.
#pragma once

#include "editor/VTLRulerAnimatingScrollView.h"
#include "editor/VTLRulerView.h"
#include "platform/VTLClipView.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <functional>

class VTLDocumentWidthDraggableScrollView;

// The width a drag proposes: start + 2 × delta; the first snap width closer than 10 points wins
// and is kept as floored; then the limits (a limit not above DBL_EPSILON is none), floored, and an
// unsnapped width made even.
double VTLFlowDraggedWidth(double startWidth, double delta, const QList<double>& snapWidths, double minWidth, double maxWidth);

class VTLDocumentWidthDraggableScrollViewDelegate
{
public:
    virtual ~VTLDocumentWidthDraggableScrollViewDelegate() = default;
    virtual void documentWidthDraggableScrollViewDidBeginResizing(VTLDocumentWidthDraggableScrollView*) {}
    virtual void documentWidthDraggableScrollViewDidFinishResizing(VTLDocumentWidthDraggableScrollView*) {}
    virtual void documentWidthDraggableScrollViewDidResizeToWidth(VTLDocumentWidthDraggableScrollView*, double width) { (void)width; }
};

// The default handle: 20 × 70, red, the left-right resize cursor over it. It knows nothing of the
// scroll view: its mouse handlers are given to it.
class VTLDocumentWidthDraggableScrollViewHandleView : public QWidget
{
    Q_OBJECT
public:
    using MouseHandler = std::function<void(QMouseEvent*)>;
    explicit VTLDocumentWidthDraggableScrollViewHandleView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(20, 70); }
    void setMouseHandlers(MouseHandler down, MouseHandler dragged, MouseHandler up);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MouseHandler m_down, m_dragged, m_up;
};

class VTLDocumentWidthDraggableScrollView : public VTLRulerAnimatingScrollView
{
    Q_OBJECT
public:
    explicit VTLDocumentWidthDraggableScrollView(QWidget* parent = nullptr);
    ~VTLDocumentWidthDraggableScrollView() override;

    // Creates the handles (once) and puts them above the scroll view's other children.
    void setUpDragHandleViews();
    // Also follows the document view's frame (handles, and the delegate during a drag).
    void setDocumentView(QWidget* view);

    VTLDocumentWidthDraggableScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(VTLDocumentWidthDraggableScrollViewDelegate* delegate) { m_delegate = delegate; }

    // 0 is ignored; otherwise the constrained width, not snapped or rounded, no delegate message.
    void setToWidth(unsigned width);
    unsigned currentWidth();
    bool dragHandleViewsAreHidden() const { return m_dragHandleViewsHidden; }
    void setDragHandleViewsHidden(bool hidden);
    double minWidth() const { return m_minWidth; }
    void setMinWidth(double width) { m_minWidth = width; }
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width) { m_maxWidth = width; }
    QList<double> snapWidths() const { return m_snapWidths; }
    void setSnapWidths(const QList<double>& widths) { m_snapWidths = widths; }
    QMap<QString, QWidget*> dragHandleViews() const;
    bool isDragging() const { return m_isDragging; }
    QString draggedHandleIdentifier() const { return m_draggedHandleIdentifier; }
    // Places every handle again (after scrolling and every change of the document's frame).
    void layoutDragHandleViews();

protected:
    virtual QMap<QString, QWidget*> createDragHandleViews();
    virtual void layoutDragHandleView(QWidget* view, const QString& identifier);
    // x is half the width change (points in global coordinates).
    virtual QPointF dragWidthDeltaForDragHandleViewWithIdentifier(const QString& identifier, const QPointF& start, const QPointF& end);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dragHandleViewMouseDown(QMouseEvent* event);
    void dragHandleViewMouseDragged(QMouseEvent* event);
    void dragHandleViewMouseUp(QMouseEvent* event);
    double constrainedWidth(double width) const;
    void applyWidth(double width);

    QPointF m_dragStartPos;
    double m_dragStartWidth = 0;
    double m_widthConstant = -1;  // below 0: not made yet
    bool m_isDragging = false;
    QPointer<QWidget> m_observedDocumentView;
    QString m_draggedHandleIdentifier;
    bool m_dragHandleViewsHidden = false;
    double m_minWidth = 0;
    double m_maxWidth = 0;
    QList<double> m_snapWidths;
    QMap<QString, QPointer<QWidget>> m_dragHandleViews;
    bool m_handlesMade = false;
    VTLDocumentWidthDraggableScrollViewDelegate* m_delegate = nullptr;
};
