// A speech-bubble label: rounded bubble with a pointer on one side (0 up, 1 down, 2 left,
// 3 right) and one line of text; the content of the ruler guide tooltip window.
#pragma once

#include <QWidget>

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
    // The rectangle the bubble needs for its text (9 points) and pointer, at least 36 x 18.
    QRectF boundsToFitTooltip() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned m_direction = 0;
    double m_length = 8.0;
    QString m_text;
};
