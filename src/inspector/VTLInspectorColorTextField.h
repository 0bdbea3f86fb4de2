// The inspector's colour text field: a swatch at its left, the colour as "#RRGGBB" text in the
// middle (read and written by VTLColorFormatter) and a colour-panel icon at its right. A click on
// the swatch opens (a second click closes) a popover with a fixed palette and the colour dialog's
// custom colours; a click on the icon brings the shared colour panel showing the field's colour,
// without sending it anywhere, and the field holds the panel: its choices come here (colorChosen)
// instead of colouring the selection, until the field lets go (focus lost, another field takes
// the panel, the field goes). While a field holds the panel it counts as an active colour well
// for the page editor.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPointer>

class QFrame;
class VTLColorPanelHolder;

// The popover's palette, 30 colours in rows of 6.
QList<QColor> VTLInspectorColorPopoverPalette();

class VTLInspectorColorTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit VTLInspectorColorTextField(QWidget* parent = nullptr);
    ~VTLInspectorColorTextField() override;

    QColor color() const { return m_color; }
    // An invalid colour empties the text; the swatch keeps showing the last colour shown.
    void setColor(const QColor& color);
    QColor swatchColor() const { return m_color.isValid() ? m_color : m_previousColor; }

    QRect colorRect() const;
    QRect colorPanelRect() const;
    QFrame* popover() const { return m_popover; }
    bool isPopoverShown() const;
    // Writes a colour picked in the popover and closes it.
    void setColorAndClose(const QColor& color);
    // The field that holds the colour panel now, if any, and how many fields do (0 or 1).
    static VTLInspectorColorTextField* activeColorField();
    static int activeColorFieldsCount() { return activeColorField() ? 1 : 0; }
    void takeColorPanel();
    void releaseColorPanel();

signals:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void commitText();
    void choose(const QColor& color);
    void togglePopover();
    void panelColorChanged(const QColor& color);

    VTLColorPanelHolder* m_panel;
    QColor m_color;
    QColor m_previousColor = Qt::black;
    QPointer<QFrame> m_popover;
    bool m_showArrow = false;
    bool m_pressOnControl = false;
};
