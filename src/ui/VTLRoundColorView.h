// A round colour swatch: a circle centred in the view, filled with the colour, with a ring (its
// colour while selected, that is while it has the focus, else the border colour). An editable
// swatch takes the focus and holds the shared colour panel while it has it, the panel showing its
// colour; a click brings the panel to the front, and the user's choices there colour the swatch
// (colorChanged).
#pragma once

#include <QColor>
#include <QWidget>

class VTLColorPanelHolder;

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

    // Whether the user's choices in the shared colour panel come here now.
    bool holdsColorPanel() const;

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
    VTLColorPanelHolder* m_panel;
    QColor m_color, m_borderColor, m_selectedBorderColor;
    double m_borderWidth = 0;
    bool m_selected = false;
    bool m_editable = true;
};
