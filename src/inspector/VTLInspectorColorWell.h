// A colour well of the inspector: a swatch button showing a colour (crossed out while the bound
// models disagree or hold none); a click opens the colour dialog and the chosen colour is sent
// through colorChosen.
#pragma once

#include <QColor>
#include <QPushButton>

class VTLInspectorColorWell : public QPushButton
{
    Q_OBJECT
public:
    explicit VTLInspectorColorWell(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    // An invalid colour shows the empty (mixed or missing) swatch.
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {44, 22}; }

signals:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
