// Small variants of the scroll-view family: a centred clip view that gives its document a drop
// shadow on a blue-grey ground, a clip view that borders its document while it does not fit, a
// scroll area that hands wheel events to its parent, and a scroll bar that keeps space free at
// its ends.
#pragma once

#include "editor/VTLCenteredClipView.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

class QGraphicsDropShadowEffect;

class VTLShadowedClipView : public VTLCenteredClipView
{
    Q_OBJECT
public:
    explicit VTLShadowedClipView(QWidget* parent = nullptr);

    bool clipShadowVisible() const { return m_visible; }
    void setClipShadowVisible(bool visible);
    QColor clipShadowColor() const { return m_color; }
    void setClipShadowColor(const QColor& color);
    double clipShadowBlur() const { return m_blur; }
    void setClipShadowBlur(double blur);
    // y grows downwards here: the default (0, 1) casts the shadow below the document.
    QPointF clipShadowOffset() const { return m_offset; }
    void setClipShadowOffset(const QPointF& offset);

    void setDocumentView(QWidget* view) override;
    // The shadow the document view carries now (null when none).
    QGraphicsDropShadowEffect* documentShadow() const;

private:
    void updateShadow();

    bool m_visible = true;
    QColor m_color = QColor::fromRgbF(0, 0, 0, 0.55);
    double m_blur = 5.0;
    QPointF m_offset = QPointF(0, 1);
};

class VTLBorderedClipView : public VTLClipView
{
    Q_OBJECT
public:
    // When the border is drawn: 0 the document is not entirely visible, 1 it reaches beyond the
    // visible area horizontally, 2 vertically; any other value never.
    enum Behavior : quint64 { NotEntirelyVisible = 0, BeyondHorizontally = 1, BeyondVertically = 2 };

    explicit VTLBorderedClipView(QWidget* parent = nullptr);

    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    quint64 behavior() const { return m_behavior; }
    void setBehavior(quint64 behavior);

    // Whether the border is wanted for the document frame D and the visible bounds B.
    static bool borderWanted(quint64 behavior, const QRectF& document, const QRectF& bounds);
    // The stroked rectangle for a dirty rectangle, in the view's coordinates; null when none.
    QRectF borderRectForDirtyRect(const QRectF& dirty) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_borderWidth = 1.0;
    QColor m_borderColor;
    quint64 m_behavior = 0;
};

// A scroll area that does not scroll on the wheel: the event goes on to its parent.
class VTLNonScrollingScrollView : public QScrollArea
{
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};

// A scroll bar that keeps space free at its ends: a new frame is shrunk by the offsets (in y-down
// coordinates: the top offset moves the top edge down). Offsets apply from the next frame change.
// Installed in a scroll area (setVerticalScrollBar), the area's layout places it: the offsets
// then become the margins of the strip that holds it, so every layout of the area keeps them.
class VTLShortenedScrollerView : public QScrollBar
{
    Q_OBJECT
public:
    using QScrollBar::QScrollBar;
    double leftOffset = 0, rightOffset = 0, topOffset = 0, bottomOffset = 0;
    void setFrame(const QRectF& frame);
    static QRectF shortenedFrame(const QRectF& frame, double left, double right, double top, double bottom);

protected:
    bool event(QEvent* event) override;

private:
    void applyOffsetsToScrollAreaStrip();
};
