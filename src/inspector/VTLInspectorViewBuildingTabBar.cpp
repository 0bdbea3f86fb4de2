/*
 * Builds the inspector's tab views from lists of view elements and keeps each view on its tab item
 * until the tab's title or elements change. showTabs() compares the wanted tabs with the existing
 * items, has constructViewWithViewElements() build what differs, and then shows only the wanted
 * tabs. Foldable groups report their opening and closing to the bar's expansion map, which is read
 * again when a view is rebuilt, so a fold survives the loss of its widgets.
 */
#include "inspector/VTLInspectorViewBuildingTabBar.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorFoldableView.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLInspectorKeys.h"

#include <QPointer>
#include <QVBoxLayout>

VTLInspectorViewBuildingTabBar::VTLInspectorViewBuildingTabBar(QWidget* parent) : VTLIWorkTabBar(parent) {}

VTLInspectorViewBuildingTabBar::~VTLInspectorViewBuildingTabBar()
{
    // Views of tabs not shown have no parent: they go with the bar.
    for (const VTLIWorkTabBarItemPtr& item : allItems())
        if (item->view && !item->view->parent())
            delete item->view.data();
}

// Brings the bar to the given tabs, reusing what it can. Items that are not in the list stay in
// the bar with their views, so a tab that returns unchanged needs no new construction.
void VTLInspectorViewBuildingTabBar::showTabs(const VTLInspectorTabList& tabs, qint64 selectedIndex)
{
    QStringList keys;
    for (const VTLInspectorTab& tab : tabs) {
        // The first tab with a key wins; a later duplicate would otherwise overwrite the item just
        // set up.
        if (keys.contains(tab.itemKey))
            continue;
        keys << tab.itemKey;
        // Every item of this bar is one of ours.
        auto item = std::static_pointer_cast<VTLInspectorTabBarItem>(itemWithIdentifier(tab.itemKey));
        // An unchanged tab keeps its widgets and whatever state they hold. The view is part of the
        // test, so an item that has lost its view gets a new one.
        if (item && item->label == tab.title && item->viewElements == tab.elements && item->view)
            continue;
        // Posted before the construction, so observers hear of it while the old view still exists.
        VTLPostInspectorTabWillConstructNewViewNotification(&VTLNotificationCenter::defaultCenter());
        QWidget* view = constructViewWithViewElements(tab.elements);
        if (!item) {
            item = std::make_shared<VTLInspectorTabBarItem>(tab.itemKey, tab.title, tab.title, QIcon(), view);
            addItem(item);
        } else {
            // The old view may be in the body now; the selection change below replaces it.
            if (QWidget* old = item->view.data()) {
                // Hiding and unparenting take the old view out of the body at once, while
                // deleteLater() postpones the destruction to the event loop, so a handler of that
                // view that may still be running can return.
                old->hide();
                old->setParent(nullptr);
                old->deleteLater();
            }
            item->label = item->tooltip = tab.title;
            item->view = view;
        }
        item->viewElements = tab.elements;
    }
    // Runs after the loop because each key must have its item, with its new view, before the
    // selection changes.
    showOnlyItemsWithIdentifiers(keys, selectedIndex);
}

// Stacks the elements from top to bottom in a new container without a parent; the caller puts it
// on a tab item. A run of joined elements counts as one block, and the options of its first
// element decide folding, space above and separator for the whole run.
QWidget* VTLInspectorViewBuildingTabBar::constructViewWithViewElements(const VTLInspectorViewElementList& elements) const
{
    ++m_viewsConstructed;
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("inspectorTabView"));
    container->resize(kTabViewWidth, 300);
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const auto make = [&](const VTLInspectorViewElement& element) -> QWidget* {
        QWidget* view = VTLInspectorMakeViewElement(element.first, element.second, manager);
        // An unknown element is logged and left out, so one bad identifier does not cost the whole
        // tab.
        if (!view)
            VTLLog(QStringLiteral("view element %@ could not be found."), element.first);
        return view;
    };
    // Starts as true so that the first block gets no space above it; later it records whether a
    // separator was just added, which replaces the spacing.
    bool separatorAbove = true;
    for (int index = 0; index < elements.size();) {
        const QVariantMap first = VTLInspectorViewElementOptionsWithDefaults(elements[index].second);
        QWidget* block = make(elements[index]);
        int last = index;
        // Joined elements stack into one block.
        if (first.value(kVTLInspectorViewElementOptionJoinWithElementBelow).toBool() && index + 1 < elements.size()) {
            auto* joined = new QWidget;
            joined->setObjectName(elements[index].first);
            auto* column = new QVBoxLayout(joined);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            if (block)
                column->addWidget(block);
            // Each element's own join option decides whether the next one belongs to the run. With
            // A and B joining and C not, last goes from 0 to 2 and C closes the block. The bounds
            // test stops a run whose final element also asks to join.
            while (VTLInspectorViewElementOptionsWithDefaults(elements[last].second)
                       .value(kVTLInspectorViewElementOptionJoinWithElementBelow)
                       .toBool() &&
                   last + 1 < elements.size()) {
                ++last;
                if (QWidget* next = make(elements[last])) {
                    // Spacing goes only between widgets, so a run whose first element could not be
                    // made does not begin with a gap.
                    if (column->count() > 0)
                        column->addSpacing(kElementSpacing);
                    column->addWidget(next);
                }
            }
            block = joined;
        }
        // Wrapping comes after the joining, so one fold header covers the whole run, under the
        // first element's identifier.
        if (block && first.value(kVTLInspectorViewElementOptionFoldable).toBool())
            block = wrapInFoldableGroup(block, elements[index].first, first);
        if (block) {
            if (stack->count() > 0 && !separatorAbove && first.value(kVTLInspectorViewElementOptionHaveSpaceAbove).toBool())
                stack->addSpacing(kElementSpacing);
            stack->addWidget(block);
        }
        if (first.value(kVTLInspectorViewElementOptionHaveSeparatorBelow).toBool() && index != elements.size() - 1) {
            QWidget* separator = VTLInspectorMakeViewElement(kVTLInspectorViewElementSeparator, {}, manager);
            stack->addWidget(separator);
            separatorAbove = true;
        } else {
            separatorAbove = false;
        }
        // Continues after the run's last element; index + 1 would build the joined elements a
        // second time.
        index = last + 1;
    }
    // The stretch takes the spare height and keeps the blocks together at the top.
    stack->addStretch(1);
    return container;
}

QWidget* VTLInspectorViewBuildingTabBar::wrapInFoldableGroup(QWidget* block, const QString& identifier, const QVariantMap& options) const
{
    QString name = options.value(kVTLInspectorViewElementOptionFoldName).toString();
    // The test is for the key's presence, so a fold name that was given is used even when it is
    // blank.
    if (!options.contains(kVTLInspectorViewElementOptionFoldName))
        name = VTLInspectorNameForViewElementIdentifier(identifier);
    // The existence check has to come first: the state query answers false for an unknown name,
    // which would override the element's initially-expanded option.
    const bool expanded = hasExpansionStateForFoldableViewName(name)
                              ? expansionStateForFoldableViewName(name)
                              : options.value(kVTLInspectorViewElementOptionInitiallyExpanded).toBool();
    auto* group = new VTLInspectorFoldableView(name, block, expanded);
    // The bar outlives its tab views; a group reports through a guarded pointer all the same.
    QPointer<VTLInspectorViewBuildingTabBar> bar(const_cast<VTLInspectorViewBuildingTabBar*>(this));
    // The handler changes the map, hence the const_cast above in this const method. States are
    // filed under the fold name, so groups of the same name share one state, applied when a group
    // is built.
    group->setExpansionHandler([bar](bool open, const QString& foldName) {
        if (bar)
            bar->updateExpansionState(open, foldName);
    });
    return group;
}

void VTLInspectorViewBuildingTabBar::updateExpansionState(bool expanded, const QString& foldName)
{
    m_expansionMap.insert(foldName, expanded ? 1 : -1);
}

bool VTLInspectorViewBuildingTabBar::hasExpansionStateForFoldableViewName(const QString& foldName) const
{
    // The source of remembered states is optional and is tested before the call, since calling an
    // empty std::function throws.
    return m_expansionMap.contains(foldName) || (m_rememberedExpansionStates && m_rememberedExpansionStates(foldName).has_value());
}

bool VTLInspectorViewBuildingTabBar::expansionStateForFoldableViewName(const QString& foldName) const
{
    const auto own = m_expansionMap.constFind(foldName);
    // A state recorded by this bar wins over a remembered one, so the latest toggle counts.
    if (own != m_expansionMap.constEnd())
        return *own > 0;
    const std::optional<bool> remembered = m_rememberedExpansionStates ? m_rememberedExpansionStates(foldName) : std::nullopt;
    return remembered.value_or(false);
}

QVariantMap VTLInspectorViewBuildingTabBar::expansionStateDictionary() const
{
    QVariantMap states;
    // Exports only the states recorded in this bar, not those known solely to the remembered
    // source, and turns the map's 1 and -1 into 1 and 0.
    for (auto it = m_expansionMap.constBegin(); it != m_expansionMap.constEnd(); ++it)
        states.insert(it.key(), it.value() > 0 ? 1 : 0);
    return states;
}
