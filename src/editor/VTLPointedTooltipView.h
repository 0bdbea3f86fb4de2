// A speech-bubble label: rounded bubble with a pointer on one side (0 up, 1 down, 2 left,
// 3 right) and one line of white text; the content of the ruler guide tooltip window. The
// pointer's base spans its whole side (the corners there stay square); the bubble is filled with
// the tooltip colour and outlined one point wide in dark grey. Setters redraw only on a change.
#pragma once

#include <QColor>
#include <QWidget>

class QPainterPath;

class VTLPointedTooltipView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLPointedTooltipView(QWidget* parent = nullptr);

    unsigned tooltipDirection() const { return m_direction; }
    void setTooltipDirection(unsigned direction);
    double tooltipLength() const { return m_length; }
    // The pointer's length: added to the bubble's height for directions 0 and 1, to its width for 2 and 3.
    void setTooltipLength(double length);
    QString tooltipText() const { return m_text; }
    void setTooltipText(const QString& text);
    // Fill of the bubble; black at alpha 0.6 at first.
    QColor tooltipColor() const { return m_color; }
    void setTooltipColor(const QColor& color);
    // Radius of the corners away from the pointer; 4 at first.
    double tooltipCornerRadius() const { return m_cornerRadius; }
    void setTooltipCornerRadius(double radius);
    // The rectangle the bubble needs for its text (9 points) and pointer, at least 36 x 18.
    QRectF boundsToFitTooltip() const;

    // The outline of a bubble filling `bounds` (widget coordinates, y down): built with the pointer
    // on the left and turned to its side about the centre.
    static QPainterPath bubblePath(const QRectF& bounds, unsigned direction, double length, double radius);
    // Where the text goes (its top-left) in a bubble of those bounds for a text of that size.
    static QPointF textOrigin(const QRectF& bounds, unsigned direction, double length, const QSizeF& textSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned m_direction = 0;
    double m_length = 8.0;
    QString m_text;
    QColor m_color = QColor::fromRgbF(0, 0, 0, 0.6);
    double m_cornerRadius = 4.0;
};
