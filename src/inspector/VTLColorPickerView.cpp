/*
 * Lays out and shows two groups of colour swatches. The geometry comes from a function that needs
 * no widget; the constructor takes the fixed size, the two matrix frames and the separator from
 * it. Clicks go straight from the buttons to the target, and the view itself paints just the
 * separator line.
 */
#include "inspector/VTLColorPickerView.h"

#include "foundation/VTLPixelAlignment.h"
#include "graphics/VTLColor.h"

#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace {

constexpr int kPickerMargin = 5;

// The height of `count` swatches in rows of `columns`, the rows 1 point apart.
int swatchRowsHeight(int count, int columns, int swatchHeight)
{
    // Rounds up to whole rows: 10 swatches in 4 columns make 3 rows, which at height 12 take 2 +
    // 36 = 38 points. No swatches take no height.
    const int rows = (count + columns - 1) / columns;
    return rows > 0 ? (rows - 1) + rows * swatchHeight : 0;
}

// A matrix of swatch buttons with 1 point between the cells.
QWidget* makeSwatchMatrix(QWidget* parent, const QRect& frame, const QList<QColor>& colors, int firstIndex, int columns,
                          const QSize& swatchSize, const std::function<void(const QColor&)>& target)
{
    auto* matrix = new QWidget(parent);
    matrix->setGeometry(frame);
    for (int i = 0; i < colors.size(); ++i) {
        auto* swatch = new QPushButton(matrix);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(firstIndex + i));
        // With 4 columns of 12 by 12 swatches, index 5 falls in column 1, row 1, at (13, 13).
        swatch->setGeometry((i % columns) * (swatchSize.width() + 1), (i / columns) * (swatchSize.height() + 1),
                            swatchSize.width(), swatchSize.height());
        swatch->setFlat(true);
        // name() leaves out the alpha value, so the button looks opaque, but a click still passes
        // on the full colour.
        swatch->setStyleSheet(QStringLiteral("background:%1;border:1px solid #a0a0a4;").arg(colors[i].name()));
        const QColor color = colors[i];
        // Colour and target are captured by value because the click comes long after this function
        // has returned. An empty target makes clicks do nothing.
        QObject::connect(swatch, &QPushButton::clicked, matrix, [target, color] {
            if (target)
                target(color);
        });
    }
    return matrix;
}

} // namespace

VTLColorPickerLayout VTLColorPickerLayoutFor(int colorCount, int userColorCount, int columns, const QSize& swatchSize)
{
    // At least one column, as the row count divides by it.
    columns = std::max(columns, 1);
    colorCount = std::max(colorCount, 0);
    userColorCount = std::max(userColorCount, 0);
    const int width = (columns - 1) + columns * swatchSize.width();
    const int ours = swatchRowsHeight(colorCount, columns, swatchSize.height());
    const int users = swatchRowsHeight(userColorCount, columns, swatchSize.height());
    VTLColorPickerLayout layout;
    layout.colors = QRect(kPickerMargin, kPickerMargin, width, ours);
    if (users == 0) {
        layout.size = QSize(width + 2 * kPickerMargin, ours + 2 * kPickerMargin);
        return layout;
    }
    // The separator lies 2 points below the given colours, the user's colours 2 points below it.
    layout.separator = QRect(kPickerMargin, kPickerMargin + ours + 2, width, 1);
    layout.userColors = QRect(kPickerMargin, kPickerMargin + ours + 5, width, users);
    // The three margins are top, bottom and the 5 points between the groups that hold the
    // separator. With heights 38 and 12 the line lies at 45, the user's colours at 48 to 60, and
    // the view is 65 high.
    layout.size = QSize(width + 2 * kPickerMargin, ours + users + 3 * kPickerMargin);
    return layout;
}

VTLColorPickerView::VTLColorPickerView(const QList<QColor>& colors, const QList<QColor>& userColors, int columns,
                                       const QSize& swatchSize, std::function<void(const QColor&)> target, QWidget* parent)
    : QWidget(parent)
{
    // Clamped here as well, since makeSwatchMatrix divides by the same number.
    columns = std::max(columns, 1);
    const VTLColorPickerLayout layout = VTLColorPickerLayoutFor(colors.size(), userColors.size(), columns, swatchSize);
    setFixedSize(layout.size);
    m_separator = layout.separator;
    m_ourColorMatrix = makeSwatchMatrix(this, layout.colors, colors, 0, columns, swatchSize, target);
    // Numbering continues after the given colours: with 8 of them the first user swatch is
    // "swatch8". Without user colours the matrix still exists, empty and without size.
    m_userColorMatrix = makeSwatchMatrix(this, layout.userColors, userColors, colors.size(), columns, swatchSize, target);
}

void VTLColorPickerView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The separator rectangle stays empty when there are no user colours.
    if (m_separator.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(VTLPixelAlignIntegralRectToUserSpace(&painter, m_separator), VTLColor::veryLightGrayColor().toQColor());
}
