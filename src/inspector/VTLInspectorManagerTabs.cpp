// Which tabs the inspector shows after binds and unbinds, and the inspector and view modes.
#include "inspector/VTLInspectorManager.h"

#include "content/VTLContentElement.h"
#include "content/VTLContentSlideShowBox.h"
#include "foundation/VTLLog.h"
#include "inspector/VTLInspectorManagerTables.h"
#include "inspector/VTLInspectorPaneController.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLInspectorBindableModel.h"

#include <QObject>

namespace {

bool tabsIsContentElement(const VTLModelObject* model)
{
    return dynamic_cast<const VTLContentElement*>(model) != nullptr;
}

bool tabsIsStructureObject(const VTLModelObject* model)
{
    return dynamic_cast<const VTLDocumentStructureModelObject*>(model) != nullptr;
}

// A model outside the bindable protocol has the role None, so the role checks below pass it over.
VTLInspectorFlowRole tabsFlowRole(const VTLModelObject* model)
{
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(model);
    return protocol ? protocol->inspectorFlowRole() : VTLInspectorFlowRole::None;
}

QList<quint64> tabsItemsOf(const VTLModelObject* model)
{
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(model);
    return protocol ? protocol->tabItems() : QList<quint64>();
}

// The lists are compared in order, so the same items in another order count as different; two
// models without items count as the same.
bool tabsHaveSameTabItems(const VTLModelObject* a, const VTLModelObject* b)
{
    return tabsItemsOf(a) == tabsItemsOf(b);
}

// Tabs keep only the item key, so the type is turned into its key before the search.
bool tabsHasItemType(const VTLInspectorTabList& tabs, quint64 itemType)
{
    const QString key = VTLInspectorItemKeyForItemType(qint32(itemType));
    for (const VTLInspectorTab& tab : tabs)
        if (tab.itemKey == key)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tab lists

VTLInspectorTabList VTLInspectorManager::ownTabsOfModel(const VTLModelObject& model) const
{
    VTLInspectorTabList tabs;
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(&model);
    // A model without the protocol gets no tabs, and the callers pass the empty list on to the
    // pane.
    if (!protocol)
        return tabs;
    for (quint64 item : protocol->tabItems())
        tabs.append({VTLInspectorItemKeyForItemType(qint32(item)), protocol->nameForTabItem(item),
                     protocol->viewElementIdentifiersForTabItem(item)});
    return tabs;
}

// A null model is allowed: showTabsOfCurrentMode passes null when it finds no structure object,
// and the Project tab then holds the project settings alone.
VTLInspectorTabList VTLInspectorManager::setupTabsOfModel(const VTLModelObject* model) const
{
    const VTLInspectorBindableModel* protocol = model ? VTLInspectorBindableModelOf(model) : nullptr;
    // The structure object's own elements, then the project's settings, so that the tab is never
    // empty, whatever the source list has selected.
    VTLInspectorViewElementList project =
        protocol ? protocol->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeProject) : VTLInspectorViewElementList();
    project.append({kVTLInspectorViewElementProjectSettings, QVariantMap{{kVTLInspectorViewElementOptionFoldable, false}}});
    VTLInspectorTabList tabs;
    tabs.append({kVTLInspectorViewControllerItemProject, VTLInspectorLocalizedTabTitle(kVTLInspectorViewControllerItemProject), project});
    tabs.append({kVTLInspectorViewControllerItemGrid, VTLInspectorLocalizedTabTitle(kVTLInspectorViewControllerItemGrid),
                 {{kVTLInspectorViewElementGrid, QVariantMap{{kVTLInspectorViewElementOptionFoldable, false}}}}});
    return tabs;
}

VTLInspectorTabList VTLInspectorManager::layoutTabs() const
{
    const VTLInspectorViewElementList elements{
        {kVTLInspectorViewElementImagePreview,
         QVariantMap{{kVTLInspectorViewElementOptionFoldable, false}, {kVTLInspectorViewElementOptionHaveSeparatorBelow, false}}},
        {kVTLInspectorViewElementBackgroundColor, QVariantMap{{kVTLInspectorViewElementOptionInitiallyExpanded, true}}}};
    return {{kVTLInspectorViewControllerItemLayout, VTLInspectorLocalizedTabTitle(kVTLInspectorViewControllerItemLayout), elements}};
}

// Builds one tab of the view elements the models share by counting how often each element is
// listed. With two models (n = 2), an element that both list reaches 2 and stays, while one that a
// single model lists once ends at 1 and is dropped. Arrange is left out of the count and taken
// from the first considered model as a tab of its own. With no considered model the shared tab is
// still returned, without elements.
VTLInspectorTabList VTLInspectorManager::tabItemsForBoundModels(const QList<VTLModelObjectPtr>& models) const
{
    // Only content elements and box-parameter models count towards n; any other bound model would
    // raise it and drop elements that the rest share.
    QList<const VTLModelObject*> considered;
    for (const VTLModelObjectPtr& model : models)
        if (tabsIsContentElement(model.get()) || tabsFlowRole(model.get()) == VTLInspectorFlowRole::BoxParameters)
            considered << model.get();
    const int n = int(considered.size());
    QList<quint64> items;
    for (const VTLModelObject* model : considered)
        for (quint64 item : tabsItemsOf(model))
            if (!items.contains(item) && item != kVTLInspectorItemTypeArrange)
                items << item;
    // Sorting by item type keeps the order of the items independent of which model comes first in
    // the list.
    std::stable_sort(items.begin(), items.end());
    const VTLInspectorBindableModel* first = considered.isEmpty() ? nullptr : VTLInspectorBindableModelOf(considered.first());
    const VTLInspectorViewElementList arrange =
        first ? first->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeArrange) : VTLInspectorViewElementList();

    VTLInspectorViewElementList collected;
    // Runs parallel to collected: counts[i] belongs to collected[i], so both must grow together.
    QList<int> counts;
    for (quint64 item : items) {
        for (const VTLModelObject* model : considered) {
            for (const VTLInspectorViewElement& element : VTLInspectorBindableModelOf(model)->viewElementIdentifiersForTabItem(item)) {
                const qsizetype index = collected.indexOf(element);
                if (index < 0) {
                    collected << element;
                    counts << 1;
                } else {
                    counts[index] += 1;
                }
            }
        }
    }
    VTLInspectorViewElementList common;
    for (qsizetype i = 0; i < collected.size(); ++i) {
        if (counts.at(i) < n)
            continue;
        // An element that a model lists more than once, for example under two items, can exceed n;
        // it is logged and still kept.
        if (counts.at(i) > n)
            VTLLog(QStringLiteral("count is %d when it should be %d"), counts.at(i), n);
        common << collected.at(i);
    }
    VTLInspectorTabList tabs{
        {kVTLInspectorViewControllerItemMultiple, VTLInspectorLocalizedTabTitle(kVTLInspectorViewControllerItemMultiple), common}};
    if (!arrange.isEmpty())
        tabs.append({kVTLInspectorViewControllerItemArrange, VTLInspectorLocalizedTabTitle(kVTLInspectorViewControllerItemArrange), arrange});
    return tabs;
}

// ---------------------------------------------------------------------------------------------
// After binds and unbinds: once per turn, for the turn's last one

void VTLInspectorManager::scheduleTabChoice(const VTLModelObjectPtr& model, bool bound, bool wasAlreadyBound)
{
    // Only the first call of a turn posts the queued call; later ones just replace the choice.
    // Unbinding A and then binding B in one turn thus runs chooseTabsAfterBind for B and nothing
    // for A. The test has to come before the assignment, which makes the pointer non-null.
    const bool queued = m_pendingTabChoice != nullptr;
    m_pendingTabChoice = std::make_unique<PendingTabChoice>(PendingTabChoice{model, bound, wasAlreadyBound});
    // With m_context as the receiver, Qt drops the queued call if that object is destroyed first,
    // and the captured this is then not touched.
    if (!queued)
        QMetaObject::invokeMethod(m_context.get(), [this] { choosePendingTabsNow(); }, Qt::QueuedConnection);
}

void VTLInspectorManager::choosePendingTabsNow()
{
    // Emptied before the choice is made, so that a bind or unbind that happens while tabs are
    // being shown queues a call of its own instead of finding one already queued.
    const std::unique_ptr<PendingTabChoice> pending = std::move(m_pendingTabChoice);
    if (!pending)
        return;
    ++m_tabChoicesMade;
    if (pending->bound)
        chooseTabsAfterBind(pending->model, pending->wasAlreadyBound);
    else
        chooseTabsAfterUnbind(pending->model);
}

// savedIndex also picks the element: the bind path puts the new element last and passes true,
// while the unbind path passes false and gets the first of those left. If the elements' items
// differ, the shared tabs of the bound models are shown instead of one element's own.
void VTLInspectorManager::showOwnTabsOfContentElements(const QList<VTLModelObjectPtr>& elements, bool savedIndex)
{
    if (!m_pane || elements.isEmpty())
        return;
    const VTLModelObjectPtr& shown = savedIndex ? elements.last() : elements.first();
    bool same = true;
    for (const VTLModelObjectPtr& element : elements)
        same = same && tabsHaveSameTabItems(element.get(), shown.get());
    if (!same) {
        m_pane->showOnlyItems(tabItemsForBoundModels(boundModelsForDocument(currentDocument())), 1);
        return;
    }
    const VTLInspectorTabList tabs = ownTabsOfModel(*shown);
    if (savedIndex)
        m_pane->showWithSavedSelectionIndexOnlyItems(tabs);
    else
        m_pane->showOnlyItems(tabs, 0);
    // Needs both the slideshow item and a single element; several elements with equal items show
    // their tabs without this call.
    if (tabsHasItemType(tabs, kVTLInspectorItemTypeSlideshowBox) && elements.size() == 1)
        m_pane->willDisplaySlideshowTabWithSlideshowBox(shown);
}

// The first case that fits decides: a repeated bind, a new content element, a structure object in
// mode 1, then the flow role. A model that fits none of them leaves the pane as it is.
void VTLInspectorManager::chooseTabsAfterBind(const VTLModelObjectPtr& model, bool wasAlreadyBound)
{
    const bool element = tabsIsContentElement(model.get());
    // A repeated bind brings back the model's own tabs without comparing it with the other bound
    // models; for a content element neither the mode nor m_preserveInspectorTabState is looked at.
    if (wasAlreadyBound) {
        if (element) {
            if (m_pane)
                m_pane->showWithSavedSelectionIndexOnlyItems(ownTabsOfModel(*model));
        } else if (m_currentInspectorMode == 1 && tabsIsStructureObject(model.get()) && m_pane) {
            m_pane->showOnlyItems(setupTabsOfModel(model.get()), 0);
        }
        return;
    }
    // With m_preserveInspectorTabState set, a new element skips this block, so it neither switches
    // mode 1 to 0 nor brings up its tabs here.
    if (element && !m_preserveInspectorTabState) {
        // Mode 1 gives way to an element, while a mode other than 0 and 1 stays and no tabs are
        // shown. The switch can itself show tabs, which the call below then replaces.
        if (m_currentInspectorMode == 1)
            setCurrentInspectorMode(0);
        if (m_currentInspectorMode == 0) {
            // The newly bound element is the last of the bound ones.
            QList<VTLModelObjectPtr> elements = boundContentElementsForCurrentDocument();
            // The choice runs later than the bind, so the element may not be among the current
            // document's bound ones; its tabs are not shown then.
            if (!elements.contains(model))
                return;
            // Moved to the end because showOwnTabsOfContentElements takes the last element when
            // savedIndex is true: with B new, the list A, B, C becomes A, C, B.
            elements.removeAll(model);
            elements.append(model);
            showOwnTabsOfContentElements(elements, true);
        }
        return;
    }
    if (!m_pane)
        return;
    if (m_currentInspectorMode == 1 && tabsIsStructureObject(model.get())) {
        m_pane->showOnlyItems(setupTabsOfModel(model.get()), 0);
        return;
    }
    const VTLInspectorFlowRole role = tabsFlowRole(model.get());
    if (role == VTLInspectorFlowRole::BoxParameters) {
        const QList<VTLModelObjectPtr> bound = boundModelObjectsForCurrentDocument();
        // A lone box-parameter model is compared only with itself and shows its own tabs; one
        // differing item list among the others brings up the shared tabs.
        bool same = true;
        for (const VTLModelObjectPtr& other : bound)
            if (tabsFlowRole(other.get()) == VTLInspectorFlowRole::BoxParameters)
                same = same && tabsHaveSameTabItems(other.get(), model.get());
        m_pane->showOnlyItems(same ? ownTabsOfModel(*model) : tabItemsForBoundModels(bound), 0);
    } else if (role == VTLInspectorFlowRole::ArticleConfiguration) {
        m_pane->showOnlyItems(ownTabsOfModel(*model), 0);
    }
}

void VTLInspectorManager::chooseTabsAfterUnbind(const VTLModelObjectPtr& model)
{
    if (!m_pane)
        return;
    // Unbinding a content element changes the tabs only in mode 0 and while the tab state is not
    // preserved.
    if (tabsIsContentElement(model.get())) {
        if (m_currentInspectorMode != 0 || m_preserveInspectorTabState)
            return;
        const QList<VTLModelObjectPtr> remaining = boundContentElementsForCurrentDocument();
        // The layout tabs take over once the last element is gone, so the pane does not go on
        // showing tabs of an unbound one.
        if (remaining.isEmpty()) {
            m_pane->showOnlyItemsAndSaveSelectedIndex(layoutTabs(), true);
            return;
        }
        showOwnTabsOfContentElements(remaining, false);
        return;
    }
    if (tabsFlowRole(model.get()) != VTLInspectorFlowRole::BoxParameters)
        return;
    const QList<VTLModelObjectPtr> bound = boundModelObjectsForCurrentDocument();
    // any tells "none left" from "all alike", since same stays true when the loop meets no
    // box-parameter model.
    bool any = false, same = true;
    for (const VTLModelObjectPtr& other : bound) {
        if (tabsFlowRole(other.get()) != VTLInspectorFlowRole::BoxParameters)
            continue;
        any = true;
        same = same && tabsHaveSameTabItems(other.get(), model.get());
    }
    if (any) {
        m_pane->showOnlyItems(same ? ownTabsOfModel(*model) : tabItemsForBoundModels(bound), 0);
        return;
    }
    // With no box-parameter model left, the first article configuration still bound takes over;
    // without one the pane keeps what it shows.
    for (const VTLModelObjectPtr& other : bound)
        if (tabsFlowRole(other.get()) == VTLInspectorFlowRole::ArticleConfiguration) {
            m_pane->showOnlyItems(ownTabsOfModel(*other), 0);
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Modes

void VTLInspectorManager::setCurrentInspectorMode(int mode)
{
    // Both setters pass the other mode's current value to applyModes, so either change gets the
    // same comparison and follow-up.
    applyModes(mode, m_mainWindowViewMode);
}

void VTLInspectorManager::setMainWindowViewMode(quint64 viewMode)
{
    applyModes(m_currentInspectorMode, viewMode);
}

void VTLInspectorManager::showTabsOfCurrentMode()
{
    // Tabs are set here only in view mode 0, and only for the inspector modes 0 and 1.
    if (m_mainWindowViewMode != 0 || !m_pane)
        return;
    if (m_currentInspectorMode == 0) {
        const QList<VTLModelObjectPtr> elements = boundContentElementsForCurrentDocument();
        bool slideshow = false;
        for (const VTLModelObjectPtr& element : elements)
            slideshow = slideshow || element->isKindOf(VTLContentSlideShowBox::staticClass());
        if (slideshow && elements.size() == 1)
            m_pane->willDisplaySlideshowTabWithSlideshowBox(elements.first());
        m_pane->showOnlyItems(elements.isEmpty() ? layoutTabs() : ownTabsOfModel(*elements.last()), 0);
    } else if (m_currentInspectorMode == 1) {
        const QList<VTLModelObjectPtr> bound = boundModelObjectsForCurrentDocument();
        const VTLModelObject* structure = nullptr;
        // Searched from the back, so the last fitting structure object wins; one without elements
        // for the Project item is passed over for an earlier one that has some.
        for (auto it = bound.crbegin(); it != bound.crend() && !structure; ++it) {
            const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(it->get());
            if (tabsIsStructureObject(it->get()) && protocol &&
                !protocol->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeProject).isEmpty())
                structure = it->get();
        }
        // Without a structure object the tabs still show the project's settings.
        m_pane->showOnlyItems(setupTabsOfModel(structure), 0);
    }
}

void VTLInspectorManager::applyModes(int mode, quint64 viewMode)
{
    // Setting the modes already in force does nothing: no tabs are chosen again and the icons are
    // not updated.
    if (mode == m_currentInspectorMode && viewMode == m_mainWindowViewMode)
        return;
    const int previous = m_currentInspectorMode;
    // Both modes are stored first because showTabsOfCurrentMode reads the members; previous is
    // kept for the transition checks.
    m_currentInspectorMode = mode;
    m_mainWindowViewMode = viewMode;
    // In another view mode the modes are only recorded, and a return to 0 shows the tabs of the
    // recorded inspector mode. Within view mode 0, going from 1 to 0 shows tabs and then calls
    // inspectorWillBeDisplayed, 0 to 2 only calls inspectorWillBeHidden, and 0 to 1 calls neither.
    if (viewMode == 0 && m_pane) {
        showTabsOfCurrentMode();
        if (previous != 0 && mode == 0)
            m_pane->inspectorWillBeDisplayed();
        if (previous != 2 && mode == 2)
            m_pane->inspectorWillBeHidden();
    }
    // Runs without a pane and in other view modes too, so the icons follow the inspector mode even
    // when no tabs are set.
    if (m_updateIcons)
        m_updateIcons(m_currentInspectorMode);
}
