// The inspector's tab bar: shows the tabs of a list of tab descriptors and builds each tab's view
// from its view elements (VTLInspectorElementViews.h). A tab whose descriptor (key, title,
// elements) is unchanged keeps its item and its view; a changed or new one is built again, after
// the "will construct new view" notification. Views of tabs not shown are kept until the tab is
// built again or the bar goes.
#pragma once

#include "inspector/VTLInspectorItemTypes.h"
#include "ui/VTLTabBar.h"

#include <memory>

class VTLInspectorManager;

class VTLInspectorTabBarItem : public VTLIWorkTabBarItem
{
public:
    using VTLIWorkTabBarItem::VTLIWorkTabBarItem;
    VTLInspectorViewElementList viewElements;
};

class VTLInspectorViewBuildingTabBar : public VTLIWorkTabBar
{
    Q_OBJECT
public:
    static constexpr int kElementSpacing = 12;
    static constexpr int kTabViewWidth = 270;

    explicit VTLInspectorViewBuildingTabBar(QWidget* parent = nullptr);
    ~VTLInspectorViewBuildingTabBar() override;

    void setManager(const std::shared_ptr<VTLInspectorManager>& manager) { m_manager = manager; }
    // Shows exactly these tabs in this order and selects min(index, count - 1), unsigned.
    void showTabs(const VTLInspectorTabList& tabs, qint64 selectedIndex);
    // A tab's view: its element blocks stacked top to bottom (joined elements 12 apart, a
    // separator below a block that asks for one, 12 above one that asks for space).
    QWidget* constructViewWithViewElements(const VTLInspectorViewElementList& elements) const;
    int viewsConstructed() const { return m_viewsConstructed; }

private:
    std::weak_ptr<VTLInspectorManager> m_manager;
    mutable int m_viewsConstructed = 0;
};
