// The content of the colour field's swatch popover: the given colours in rows of `columns`
// swatches 1 point apart, under them a separator line and the user's own colours in rows of their
// own, 5 points of margin around it all. A click on a swatch tells the target its colour.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>

// Where the parts lie in the view (y downwards). Without user colours there is neither a
// separator nor a user matrix (both empty).
struct VTLColorPickerLayout
{
    QRect colors;
    QRect separator;
    QRect userColors;
    QSize size;
};
VTLColorPickerLayout VTLColorPickerLayoutFor(int colorCount, int userColorCount, int columns, const QSize& swatchSize);

class VTLColorPickerView : public QWidget
{
    Q_OBJECT
public:
    // The swatches are buttons named "swatch<n>", numbered over the given colours, then the user's.
    VTLColorPickerView(const QList<QColor>& colors, const QList<QColor>& userColors, int columns, const QSize& swatchSize,
                       std::function<void(const QColor&)> target, QWidget* parent = nullptr);

    QWidget* ourColorMatrix() const { return m_ourColorMatrix; }
    QWidget* userColorMatrix() const { return m_userColorMatrix; }
    QRect separatorRect() const { return m_separator; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_ourColorMatrix = nullptr;
    QWidget* m_userColorMatrix = nullptr;
    QRect m_separator;
};
