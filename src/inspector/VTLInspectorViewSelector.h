// The inspector pane's frame: the tab bar, 28 high, across the top and below it a scrolling body
// showing the selected tab's view. Each tab's scroll position is remembered while another shows.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class VTLInspectorViewBuildingTabBar;

class VTLInspectorViewSelector : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSelectorBarHeight = 28;

    explicit VTLInspectorViewSelector(QWidget* parent = nullptr);
    ~VTLInspectorViewSelector() override;

    VTLInspectorViewBuildingTabBar* selectorBar() const { return m_selectorBar; }
    QScrollArea* bodyView() const { return m_bodyView; }
    QWidget* curBodyContentView() const { return m_shown.data(); }

protected:
    // A click on empty inspector space ends the editing of a field (its value is committed).
    void mousePressEvent(QMouseEvent* event) override;

private:
    void selectViewForSelectionIndex(qint64 index);
    void clearShownView();

    VTLInspectorViewBuildingTabBar* m_selectorBar = nullptr;
    QScrollArea* m_bodyView = nullptr;
    QPointer<QWidget> m_shown;
    QString m_shownIdentifier;
    QHash<QString, QPoint> m_scrollPositionsByIdentifier;
};
