// Two sliders: a flat one whose track is a thin blue gradient up to the knob and grey after it,
// and one that runs a block once after the drag in which the block was set (a continuous slider
// previews while dragging and commits on release).
#pragma once

#include <QSlider>

#include <functional>

class QPainter;

// The flat track's geometry and drawing; the knob is the style's own.
class VTLIOS7SliderCell
{
public:
    // (value - minimum) / (maximum - minimum); 0 for an empty range.
    static double normalizedSliderPosition(double value, double minimum, double maximum);
    // The 2-point track through the middle of the bar rectangle, made integral.
    static QRectF trackRect(const QRectF& bar);
    // Width of the filled part: position x track width, halves away from zero.
    static double filledWidth(const QRectF& bar, double normalizedPosition);
    static void drawBarInside(QPainter& painter, const QRectF& bar, double normalizedPosition);
};

class VTLIOS7Slider : public QSlider
{
    Q_OBJECT
public:
    explicit VTLIOS7Slider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    double normalizedSliderPosition() const;
    // The bar rectangle the track is drawn in (the groove's rectangle).
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VTLBlockOnReleaseMouseExecutingSlider : public QSlider
{
    Q_OBJECT
public:
    using ReleaseBlock = std::function<void(VTLBlockOnReleaseMouseExecutingSlider*)>;
    explicit VTLBlockOnReleaseMouseExecutingSlider(Qt::Orientation orientation = Qt::Horizontal,
                                                   QWidget* parent = nullptr);
    ReleaseBlock releaseMouseBlock() const { return m_releaseMouseBlock; }
    void setReleaseMouseBlock(ReleaseBlock block) { m_releaseMouseBlock = std::move(block); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ReleaseBlock m_releaseMouseBlock;
};
