// The inspector's tab bar: shows the tabs of a list of tab descriptors and builds each tab's view
// from its view elements (VTLInspectorElementViews.h). A tab whose descriptor (key, title,
// elements) is unchanged keeps its item and its view; a changed or new one is built again, after
// the "will construct new view" notification. Views of tabs not shown are kept until the tab is
// built again or the bar goes.
#pragma once

#include "inspector/VTLInspectorItemTypes.h"
#include "ui/VTLTabBar.h"

#include <QHash>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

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

    // Foldable groups: the state a group was left in while the bar exists, by fold name, over
    // the project's remembered states (the lookup the window's project hands over).
    void updateExpansionState(bool expanded, const QString& foldName);
    bool hasExpansionStateForFoldableViewName(const QString& foldName) const;
    bool expansionStateForFoldableViewName(const QString& foldName) const;
    // Fold name -> 1 (open) or 0 (closed) for every group opened or closed through this bar.
    QVariantMap expansionStateDictionary() const;
    void setRememberedExpansionStates(std::function<std::optional<bool>(const QString& foldName)> lookup)
    {
        m_rememberedExpansionStates = std::move(lookup);
    }

private:
    QWidget* wrapInFoldableGroup(QWidget* block, const QString& identifier, const QVariantMap& options) const;

    std::weak_ptr<VTLInspectorManager> m_manager;
    mutable int m_viewsConstructed = 0;
    QHash<QString, int> m_expansionMap;  // 1 open, -1 closed
    std::function<std::optional<bool>(const QString&)> m_rememberedExpansionStates;
};
