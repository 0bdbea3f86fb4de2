// A colour well of the inspector: a swatch button showing a colour (crossed out while the bound
// models disagree or hold none). A click makes it the active colour well: the shared colour panel
// comes to the front showing its colour, and each colour the user picks there is sent through
// colorChosen until the well lets go (a second click, another well or field taking the panel,
// the panel closed).
#pragma once

#include <QColor>
#include <QPushButton>

class VTLColorPanelHolder;

class VTLInspectorColorWell : public QPushButton
{
    Q_OBJECT
public:
    explicit VTLInspectorColorWell(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    // An invalid colour shows the empty (mixed or missing) swatch.
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {44, 22}; }
    bool isActive() const;

signals:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VTLColorPanelHolder* m_panel;
    QColor m_color;
};
