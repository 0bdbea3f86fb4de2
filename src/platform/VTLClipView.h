// Clip views: a widget that shows part of one document view. The bounds origin is the scroll
// position: the document view, a child, sits at minus that origin. Subclasses constrain scroll
// positions (the default keeps the document covering the view where it can) and redraw behind the
// document. In place of the platform's clip view; scroll views of ours hold one as their viewport.
#pragma once

#include <QPointer>
#include <QWidget>

class VTLClipView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLClipView(QWidget* parent = nullptr);

    QWidget* documentView() const { return m_documentView; }
    // Reparents the view into the clip view; the old document view is taken out (not deleted).
    virtual void setDocumentView(QWidget* view);
    // The document view's frame in document coordinates (its size at origin (0, 0)); null without one.
    QRectF documentFrame() const;

    // The visible part of the document: (bounds origin, the view's size).
    QRectF bounds() const { return QRectF(m_boundsOrigin, QSizeF(size())); }
    QPointF boundsOrigin() const { return m_boundsOrigin; }
    // Moves the visible part to the constrained form of the point.
    void scrollToPoint(const QPointF& point);
    virtual QPointF constrainScrollPoint(const QPointF& point) const;

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

signals:
    void boundsChanged();
    // The document view was resized (the bounds may stay where they are).
    void documentFrameChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The document view's frame or size changed (after the inherited work).
    virtual void documentViewFrameDidChange();
    void placeDocumentView();

private:
    QPointer<QWidget> m_documentView;
    QPointF m_boundsOrigin;
    QColor m_backgroundColor;
};

// A clip view drawn opaque and flipped (Qt's coordinates already grow downwards); the base of the
// page editor's clip views.
class VTLLayerBackedClipView : public VTLClipView
{
    Q_OBJECT
public:
    explicit VTLLayerBackedClipView(QWidget* parent = nullptr);
    bool isFlipped() const { return true; }
    bool isOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
    void setOpaque(bool opaque) { setAttribute(Qt::WA_OpaquePaintEvent, opaque); }
};
