/*
 * Draws one outline row by hand and handles the mouse on its button. The node comes straight out
 * of the model index, and static functions work out where the parts stand: picture from the left
 * edge, button, tag dot and main-text mark from the right, title in what remains. Painting, clicks
 * and tool tips use the same rectangles, so a part is hit where it is drawn; change a position
 * there and not in paint.
 */
#include "flow/VTLFlowLayoutStructureTableCellView.h"

#include "assets/VTLAssetTag.h"
#include "foundation/VTLResources.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

const QString kFlowStructureCellStrings = QStringLiteral("EditingLocalizable");

const VTLFlowLayoutStructureNode* flowStructureCellNode(const QModelIndex& index)
{
    // The index must come from the outline's model, whose index() stores the node's address. The
    // pointer owns nothing and is good only until the model replaces its nodes.
    return index.isValid() ? static_cast<const VTLFlowLayoutStructureNode*>(index.internalPointer()) : nullptr;
}

QColor flowStructureCellTagColor(const VTLFlowLayoutStructureNode& node)
{
    // Gives an invalid colour when there is no tag or the object is not a VTLAssetTag; paint then
    // leaves the ring unfilled.
    const auto tag = std::dynamic_pointer_cast<VTLAssetTag>(node.elementTag);
    return tag ? tag->color() : QColor();
}

// The visible state: an eye; the hidden state: a minus in a circle.
QImage flowStructureCellButtonImage(bool hidden)
{
    QImage image(QSize(36, 36), QImage::Format_ARGB32_Premultiplied);
    // 36 pixels at a ratio of 2 make 18 points, the side of the button. The ratio is set before
    // the painter opens, so the coordinates below are points from 0 to 18, with 9 as the centre.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x50, 0x55, 0x60), 1.4));
    if (hidden) {
        painter.drawEllipse(QRectF(2.5, 2.5, 13, 13));
        painter.drawLine(QPointF(5.5, 9), QPointF(12.5, 9));
    } else {
        QPainterPath eye;
        // Two curves between the corners at 1.5 and 16.5. A quadratic curve reaches only halfway
        // to its control point, so the lids pass at 5.25 and 12.75 and the pupil, from 6.7 to
        // 11.3, fits between them.
        eye.moveTo(1.5, 9);
        eye.quadTo(9, 1.5, 16.5, 9);
        eye.quadTo(9, 16.5, 1.5, 9);
        painter.drawPath(eye);
        painter.setBrush(QColor(0x50, 0x55, 0x60));
        painter.drawEllipse(QPointF(9, 9), 2.3, 2.3);
    }
    return image;
}

} // namespace

VTLFlowLayoutStructureTableCellView::VTLFlowLayoutStructureTableCellView(QObject* parent) : QStyledItemDelegate(parent) {}

QString VTLFlowLayoutStructureTableCellView::titleForNode(const VTLFlowLayoutStructureNode& node)
{
    if (!node.title.isEmpty())
        return node.title;
    if (node.boxClassName.isEmpty())
        return VTLLocalizedString(QStringLiteral("FlowLayoutStructureCellViewMainTextName"), kFlowStructureCellStrings);
    static const QHash<QString, QString> names{
        {QStringLiteral("VTLContentImageBox"), QStringLiteral("FlowLayoutStructureCellViewImageBoxName")},
        {QStringLiteral("VTLContentSlideShowBox"), QStringLiteral("FlowLayoutStructureCellViewSlideshowBoxName")},
        {QStringLiteral("VTLContentLineBox"), QStringLiteral("FlowLayoutStructureCellViewLineBoxName")},
        {QStringLiteral("VTLContentShapeBox"), QStringLiteral("FlowLayoutStructureCellViewShapeBoxName")},
        {QStringLiteral("VTLContentTextBox"), QStringLiteral("FlowLayoutStructureCellViewTextBoxName")},
        {QStringLiteral("VTLContentWidgetBox"), QStringLiteral("FlowLayoutStructureCellViewWidgetBoxName")}};
    // A class that is not in the table gives an empty key and so an empty title, without a lookup
    // in the strings.
    const QString key = names.value(node.boxClassName);
    return key.isEmpty() ? QString() : VTLLocalizedString(key, kFlowStructureCellStrings);
}

QImage VTLFlowLayoutStructureTableCellView::showHideImage(bool hidden)
{
    // Both pictures are drawn at the first call and then shared; returning a QImage copies no
    // pixels.
    static const QImage shown = flowStructureCellButtonImage(false);
    static const QImage concealed = flowStructureCellButtonImage(true);
    return hidden ? concealed : shown;
}

QString VTLFlowLayoutStructureTableCellView::showHideToolTip(bool hidden)
{
    return VTLLocalizedString(hidden ? QStringLiteral("FlowLayoutStructureCellShowButtonHiddenTooltip")
                                     : QStringLiteral("FlowLayoutStructureCellShowButtonVisibleTooltip"),
                              kFlowStructureCellStrings);
}

QString VTLFlowLayoutStructureTableCellView::tagToolTip(const VTLFlowLayoutStructureNode& node)
{
    // A tag whose name is empty is described the same way as no tag at all.
    const QString name = node.elementTag ? node.elementTag->value(kVTLAssetTagNameKey).toString() : QString();
    return name.isEmpty() ? VTLLocalizedString(QStringLiteral("FlowLayoutStructureCellViewNoTagSetTooltip"), kFlowStructureCellStrings) : name;
}

QRect VTLFlowLayoutStructureTableCellView::typeImageRect(const QRect& row, const VTLFlowLayoutStructureNode& node)
{
    // In a row starting at 0 the picture begins at 6; in a child row at 6 + 6 + 10 = 22, which
    // leaves room for the mark. With a height of 28 it stands 3 below the top.
    const int left = row.left() + kSpacing + (node.isChild() ? kSpacing + kChildMarkWidth : 0);
    return QRect(left, row.top() + (row.height() - kTypeImageSide) / 2, kTypeImageSide, kTypeImageSide);
}

QRect VTLFlowLayoutStructureTableCellView::showHideButtonRect(const QRect& row)
{
    // QRect::right() is the last pixel inside, hence the + 1. In a row 200 wide, right() is 199
    // and the button begins at 199 - 6 - 18 + 1 = 176, leaving 6 pixels free behind it.
    return QRect(row.right() - kSpacing - kButtonSide + 1, row.top() + (row.height() - kButtonSide) / 2, kButtonSide, kButtonSide);
}

QRect VTLFlowLayoutStructureTableCellView::colorRect(const QRect& row)
{
    const QRect button = showHideButtonRect(row);
    // Placed from the button leftwards: with the button at 176 the dot begins at 160. The
    // main-text mark continues from here in the same way and begins at 142.
    return QRect(button.left() - kSpacing - 10, row.top() + (row.height() - 10) / 2, 10, 10);
}

QRect VTLFlowLayoutStructureTableCellView::mainTextMarkRect(const QRect& row)
{
    const QRect color = colorRect(row);
    return QRect(color.left() - kSpacing - 12, row.top() + (row.height() - 12) / 2, 12, 12);
}

QRect VTLFlowLayoutStructureTableCellView::titleRect(const QRect& row, const VTLFlowLayoutStructureNode& node)
{
    const int left = typeImageRect(row, node).right() + 1 + kSpacing;
    // A main-text row keeps room for its mark.
    const int right = (node.isMainText() ? mainTextMarkRect(row) : colorRect(row)).left() - kSpacing;
    // In a row 200 wide a plain box's title runs from 34 to 154, a child's from 50 to 154 and a
    // main text's from 34 to 136. A row too narrow for its parts gives width 0 instead of a
    // negative one.
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

void VTLFlowStructureTableCellDrawChildMark(QPainter& painter, const QRectF& rect)
{
    // Half-pixel lines land on whole device pixels.
    const QPointF points[3] = {QPointF(rect.left() + 0.5, rect.top()), QPointF(rect.left() + 0.5, rect.center().y() + 0.5),
                               QPointF(rect.right(), rect.center().y() + 0.5)};
    // Saved and restored so that the caller's pen and antialiasing are unchanged afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgbF(0.45, 0.47, 0.5), 1));
    painter.drawPolyline(points, 3);
    painter.restore();
}

void VTLFlowLayoutStructureTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const VTLFlowLayoutStructureNode* node = flowStructureCellNode(index);
    if (!node)
        return;
    // The filled-in copy serves only the background panel, which is drawn first so that the rest
    // lies on top of it. Picture and title come from the node itself. Without a widget there is no
    // style and the background is left out.
    QStyleOptionViewItem look(option);
    initStyleOption(&look, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    painter->save();
    if (style)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &look, painter, widget);
    const QRect row = option.rect;
    if (node->isChild())
        VTLFlowStructureTableCellDrawChildMark(
            *painter, QRectF(row.left() + kSpacing, row.top(), kChildMarkWidth, row.height() / 2.0));
    const QRect imageRect = typeImageRect(row, *node);
    if (!node->image.isNull()) {
        // Only the proportions of the pixel size count here: a picture of 104 × 52 is drawn 22 ×
        // 11 and centred, one of 52 × 52 fills the 22 × 22 place.
        const QSizeF size = QSizeF(node->image.size()).scaled(imageRect.size(), Qt::KeepAspectRatio);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(QPointF(imageRect.center()) - QPointF(size.width() / 2, size.height() / 2), size), node->image);
    }
    // Selected and focused rows show their title in the selection's text colour.
    const bool highlighted = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
    painter->setPen(option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    const QRect text = titleRect(row, *node);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(titleForNode(*node), Qt::ElideRight, text.width()));
    if (node->isMainText()) {
        const QRectF mark = mainTextMarkRect(row);
        painter->setPen(QPen(option.palette.color(QPalette::Mid), 1));
        // Three lines at 2.5, 6 and 9.5 below the top of the 12 pixel mark.
        for (int line = 0; line < 3; ++line)
            painter->drawLine(QPointF(mark.left(), mark.top() + 2.5 + 3.5 * line), QPointF(mark.right(), mark.top() + 2.5 + 3.5 * line));
    }
    // The tag's colour in a ring, the ring lighter without a tag.
    const QColor tag = flowStructureCellTagColor(*node);
    const QColor ring = QColor::fromRgbF(0.39, 0.41, 0.43);
    painter->setRenderHint(QPainter::Antialiasing);
    // Without a tag each component moves 45 % of the way to white: red goes from 0.39 to 0.39 +
    // 0.61 × 0.45, about 0.66.
    painter->setPen(QPen(node->elementTag ? ring : QColor::fromRgbF(ring.redF() + (1 - ring.redF()) * 0.45,
                                                                   ring.greenF() + (1 - ring.greenF()) * 0.45,
                                                                   ring.blueF() + (1 - ring.blueF()) * 0.45), 1));
    painter->setBrush(tag.isValid() ? QBrush(tag) : QBrush(Qt::NoBrush));
    // The inset of half a pixel keeps the one pixel wide ring inside the dot's rectangle.
    painter->drawEllipse(QRectF(colorRect(row)).adjusted(0.5, 0.5, -0.5, -0.5));
    // Set after everything else is drawn, so only the button of a main-text row is dimmed;
    // restore() ends it.
    painter->setOpacity(node->isBox() ? 1.0 : 0.3);
    painter->drawImage(QRectF(showHideButtonRect(row)), showHideImage(node->hidden));
    painter->restore();
}

QSize VTLFlowLayoutStructureTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height is the same for every row, which the outline relies on when it asks for uniform
    // row heights.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

bool VTLFlowLayoutStructureTableCellView::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                                      const QModelIndex& index)
{
    const VTLFlowLayoutStructureNode* node = flowStructureCellNode(index);
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                       || event->type() == QEvent::MouseButtonDblClick;
    // The mouse test has to stand before the cast, because other kinds of events arrive here too
    // and have no position to read.
    if (!node || !mouse || !showHideButtonRect(option.rect).contains(static_cast<QMouseEvent*>(event)->pos()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The button takes the click: the row's selection stays as it is.
    if (event->type() == QEvent::MouseButtonRelease && node->isBox() && m_showHide)
        m_showHide(index);
    // Press and double-click on the button are taken as well but report nothing, so a handler call
    // comes from a release only. On a main-text row the place of the button takes the click
    // without any effect.
    return true;
}

bool VTLFlowLayoutStructureTableCellView::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                                    const QModelIndex& index)
{
    const VTLFlowLayoutStructureNode* node = flowStructureCellNode(index);
    if (node && event->type() == QEvent::ToolTip) {
        QString tip;
        if (showHideButtonRect(option.rect).contains(event->pos()) && node->isBox())
            tip = showHideToolTip(node->hidden);
        else if (colorRect(option.rect).contains(event->pos()))
            tip = tagToolTip(*node);
        // Only the button and the tag have tips; the rest of the row has none.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), tip, view);
        // Reported as handled even without a tip; the base class would otherwise show the model's
        // tool tip text anywhere on the row.
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
