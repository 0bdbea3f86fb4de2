// A horizontal bar of equally wide, custom-drawn tabs. The bar keeps every item ever added and
// shows a chosen subset in a chosen order; the owner watches selectedIndexChanged and puts the
// selected item's view in place (the bar never shows item views itself, it only takes hidden
// items' views out of their parents).
//
// Indexes are compared unsigned where the bar clamps or shifts them, so -1 counts as larger than
// every index: showing with index -1 selects the last tab, and hiding the first of several
// selected tabs lands on the last one.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

// One tab: identifier, label, tooltip, image and the view shown while it is selected.
class VTLIWorkTabBarItem
{
public:
    VTLIWorkTabBarItem(const QString& identifier, const QString& label, const QString& tooltip,
                       const QIcon& image, QWidget* view);
    static std::shared_ptr<VTLIWorkTabBarItem> itemWithIdentifier(const QString& identifier, const QString& label,
                                                                  const QString& tooltip, const QIcon& image,
                                                                  QWidget* view);

    QString identifier;
    QString label;
    QString tooltip; // empty: none
    QIcon image;     // drawn only by drawImageForCellAtIndex
    QPointer<QWidget> view;
    bool disabled = false;
};

using VTLIWorkTabBarItemPtr = std::shared_ptr<VTLIWorkTabBarItem>;

// A text shadow of the theme (the default drawing applies none; subclasses may).
struct VTLTabBarTextShadow
{
    QColor color;
    QPointF offset;
    double blurRadius = 0;
};

class VTLIWorkTabBar : public QWidget
{
    Q_OBJECT
public:
    enum TabState { Normal = 0, Pressed = 1, Selected = 2, Disabled = 3 };

    explicit VTLIWorkTabBar(QWidget* parent = nullptr);
    ~VTLIWorkTabBar() override;

    // Appends an item to all items (an item already there stays); it is not shown by this.
    void addItem(const VTLIWorkTabBarItemPtr& item);

    void showOnlyItemsWithIdentifiers(const QStringList& identifiers, qint64 selectedIndex);
    void showOnlyItemsWithIdentifiers(const QStringList& identifiers, bool saveSelectedIndex);
    void showOnlyItemsWithSavedSelectedIndexWithIdentifiers(const QStringList& identifiers);
    void hideItemWithIdentifier(const QString& identifier);
    void unhideAllItems();

    const std::vector<VTLIWorkTabBarItemPtr>& allItems() const { return m_allItems; }
    const std::vector<VTLIWorkTabBarItemPtr>& displayedItems() const { return m_displayedItems; }
    QStringList displayedItemIdentifiers() const;
    VTLIWorkTabBarItemPtr itemAtIndex(qint64 index) const;
    VTLIWorkTabBarItemPtr visibleItemWithIdentifier(const QString& identifier) const;
    VTLIWorkTabBarItemPtr itemWithIdentifier(const QString& identifier) const;

    qint64 selectedIndex() const { return m_selectedIndex; }
    // Stores without a range check, redisplays and emits selectedIndexChanged.
    void setSelectedIndex(qint64 index);
    qint64 savedSelectedIndex() const { return m_savedSelectedIndex; }
    void setSavedSelectedIndex(qint64 index) { m_savedSelectedIndex = index; }
    qint64 pressedIndex() const { return m_pressedIndex; }
    VTLIWorkTabBarItemPtr selectedItem() const;
    bool selectItem(const VTLIWorkTabBarItemPtr& item);
    bool selectItemWithIdentifier(const QString& identifier);

    QRectF frameRectForCellAtIndex(qint64 index) const;
    // The tooltip shown over a point (empty when none); follows the last updateTooltips.
    QString tooltipAtPoint(const QPointF& point) const;

    // The theme; setting a member does not redraw.
    QColor gridColor, backgroundColor, imageSelectedBackgroundColor, imagePressedBackgroundColor;
    QColor selectedTabColor, selectedTabTopLineColor, selectedTabBottomLineColor;
    QColor selectedTabSideLinesGradientStartColor, selectedTabSideLinesGradientEndColor;
    QColor pressedTabColor, disabledTabColor;
    QColor textColor, selectedTextColor, disabledTextColor, pressedTextColor;
    VTLTabBarTextShadow textShadow, pressedTextShadow, disabledTextShadow, selectedTextShadow;
    QFont font;

signals:
    void selectedIndexChanged(qint64 index);

protected:
    // The theme hook: subclasses call the base first, then change what they need.
    virtual void setupDefaultConfiguration();

    virtual void drawBackground(QPainter& painter, const QRectF& dirty);
    virtual void drawGridLines(QPainter& painter, const QRectF& dirty);
    virtual void drawLabelForCellAtIndex(QPainter& painter, const QRectF& dirty, qint64 index, TabState state);
    virtual void drawImageForCellAtIndex(QPainter& painter, const QRectF& dirty, qint64 index, TabState state);
    virtual void updateTooltips();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pressAt(const QPointF& point);
    qint64 displayedIndexOf(const QString& identifier) const;
    void removeItemView(const VTLIWorkTabBarItemPtr& item);

    std::vector<VTLIWorkTabBarItemPtr> m_allItems;
    std::vector<VTLIWorkTabBarItemPtr> m_displayedItems;
    qint64 m_selectedIndex = -1;
    qint64 m_savedSelectedIndex = -1;
    qint64 m_pressedIndex = -1;
    struct TooltipRect
    {
        QRectF rect;
        QString text;
    };
    std::vector<TooltipRect> m_tooltips;
};
