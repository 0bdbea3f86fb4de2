// A plain view that covers its parent (and follows its resizes) and paints its background colour
// over it, alpha honoured: by default black at 0.65, the dimming behind sheets and overlays.
#pragma once

#include <QColor>
#include <QWidget>

class VTLBackgroundColorView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLBackgroundColorView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor = QColor::fromRgbF(0, 0, 0, 0.65);
};
