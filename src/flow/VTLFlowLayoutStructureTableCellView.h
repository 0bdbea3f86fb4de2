// The drawing of one row of the flow structure outline (VTLFlowLayoutStructureViewController.h):
// the row's picture, its title, the colour of the element's tag, a mark for boxes standing inside
// a main text (the title moves right of it), a mark for main-text rows and the show/hide button
// (disabled on main-text rows). A click on the button is reported, the row is not selected by it.
// The texts a row shows come from the static functions below, so the list's model answers the
// same texts. Main thread only.
#pragma once

#include "flow/VTLFlowLayoutStructureNode.h"

#include <QStyledItemDelegate>
#include <functional>

class VTLFlowLayoutStructureTableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;
    static constexpr int kTypeImageSide = 22;
    static constexpr int kButtonSide = 18;
    static constexpr int kChildMarkWidth = 10;
    static constexpr int kSpacing = 6;

    explicit VTLFlowLayoutStructureTableCellView(QObject* parent = nullptr);

    // The title: the node's own, else the kind's name by the exact class name (a subclass shows
    // none), the main text's name for a row without a class name.
    static QString titleForNode(const VTLFlowLayoutStructureNode& node);
    // The show/hide button's picture and tool tip for the hidden flag.
    static QImage showHideImage(bool hidden);
    static QString showHideToolTip(bool hidden);
    // The tag colour dot's tool tip: the tag's name, or a text saying there is none.
    static QString tagToolTip(const VTLFlowLayoutStructureNode& node);

    // Parts of a row drawn in `row` (the row's rectangle in the viewport).
    static QRect typeImageRect(const QRect& row, const VTLFlowLayoutStructureNode& node);
    static QRect titleRect(const QRect& row, const VTLFlowLayoutStructureNode& node);
    static QRect colorRect(const QRect& row);
    static QRect showHideButtonRect(const QRect& row);
    static QRect mainTextMarkRect(const QRect& row);

    // Told when the button of a box row was clicked.
    void setShowHideHandler(std::function<void(const QModelIndex&)> handler) { m_showHide = std::move(handler); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    std::function<void(const QModelIndex&)> m_showHide;
};

// The mark of a box inside a main text: a line down the left edge joined to one along the middle.
void VTLFlowStructureTableCellDrawChildMark(QPainter& painter, const QRectF& rect);
