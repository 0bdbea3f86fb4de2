// A round colour swatch: a circle centred in the view, filled with the colour, with a ring (its
// colour while selected, that is while it has the focus, else the border colour). An editable
// swatch takes the focus and, on a click, lets the user pick another colour (colorChanged).
#pragma once

#include <QColor>
#include <QWidget>

class VTLRoundColorView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLRoundColorView(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);  // invalid: none
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    QColor selectedBorderColor() const { return m_selectedBorderColor; }
    void setSelectedBorderColor(const QColor& color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    bool isSelected() const { return m_selected; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    // The circle's rectangle in the view (the ring drawn inside it).
    QRectF circleRect() const;

signals:
    void colorChanged(const QColor& color);  // chosen by the user

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QColor m_color, m_borderColor, m_selectedBorderColor;
    double m_borderWidth = 0;
    bool m_selected = false;
    bool m_editable = true;
};
