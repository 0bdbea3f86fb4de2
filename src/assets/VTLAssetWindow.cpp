/*
 * Builds the asset window of one project: a folder list beside a grid, with a bar for adding,
 * filtering and item size below. The selection in the list reaches the grid through one shared
 * array controller, and the three filter controls are combined into a single test that the grid
 * applies. Item size travels through the user defaults, so the slider and any other writer of the
 * preference take the same path. The window has its own undo history, separate from the project's,
 * and the controller is a child of its window and holds the project only weakly. build() must run
 * before the other methods, because it creates the views and controllers they use.
 */
#include "assets/VTLAssetWindow.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLAssetsCollectionView.h"
#include "assets/VTLAssetsCollectionViewController.h"
#include "assets/VTLAssetsSourceList.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLResourceViews.h"
#include "assets/VTLTextAsset.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLFilterSegmentedControl.h"
#include "ui/VTLSliders.h"
#include "ui/VTLSourceListViews.h"
#include "ui/VTLTreeController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kItemSizeKey = QStringLiteral("assetsCollectionViewItemSize");
const QString kMinItemSizeKey = QStringLiteral("assetsCollectionViewMinItemSize");
const QString kMaxItemSizeKey = QStringLiteral("assetsCollectionViewMaxItemSize");
const QString kPinnedKey = QStringLiteral("assetsCollectionViewPinnedToFloat");
// Window property that build() sets to the controller, so that VTLAssetWindowControllerForWindow
// can find it from a plain widget.
const char* const kControllerProperty = "vtlAssetWindowController";
// Limits for the width of the folder list, used both as the widget's own minimum and maximum and
// by the handler of the splitter.
constexpr int kSplitMinimum = 100;
constexpr int kSplitMaximum = 280;

QString windowText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("AssetsLocalizable"));
}

// A finite number from a preference, else nullopt.
std::optional<double> preferenceNumber(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Text such as "nan" or "inf" can convert with success, and a NaN would slip through the
    // comparisons in qBound, so only finite numbers count. A missing preference fails the
    // conversion and leaves the default in force.
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

bool segmentsSay(const std::vector<int>& segments, int segment)
{
    return std::find(segments.begin(), segments.end(), segment) != segments.end();
}

bool noCondition(const std::vector<int>& segments)
{
    // Segment 0 is "All". An empty selection means the same, so deselecting everything does not
    // empty the grid; "All" also wins over other segments selected with it.
    return segments.empty() || segmentsSay(segments, 0);
}

} // namespace

VTLAssetWindowItemSizes VTLAssetWindowItemSizesFromValues(const QVariant& minimum, const QVariant& maximum, const QVariant& width)
{
    VTLAssetWindowItemSizes sizes;
    // The order matters: each value is bounded by those settled before it, which keeps the lower
    // bound of every qBound at or below the upper. If the limits allow both, a stored minimum of
    // 200 with a maximum of 150 gives 200 for the maximum and for the width.
    sizes.minimum = qBound(kVTLAssetWindowSmallestItemSize, preferenceNumber(minimum).value_or(sizes.minimum),
                           kVTLAssetWindowLargestItemSize);
    sizes.maximum = qBound(sizes.minimum, preferenceNumber(maximum).value_or(sizes.maximum), kVTLAssetWindowLargestItemSize);
    sizes.width = qBound(sizes.minimum, preferenceNumber(width).value_or(sizes.width), sizes.maximum);
    return sizes;
}

double VTLAssetWindowConstrainSplitPosition(double proposed)
{
    // Rounds before bounding, so the result is a whole number from 100 to 280: 99.6 gives 100,
    // 150.4 gives 150 and 300 gives 280.
    return qBound(double(kSplitMinimum), std::round(proposed), double(kSplitMaximum));
}

// Segments within one filter are alternatives, while the three filters must all agree. Type {1, 2}
// with tagged {2} accepts text and image assets without tags; tagged {1, 2} accepts both kinds and
// so filters nothing.
bool VTLAssetWindowFilterAccepts(const std::shared_ptr<VTLAsset>& asset, const std::vector<int>& type,
                                 const std::vector<int>& tagged, const std::vector<int>& assigned)
{
    if (!asset)
        return false;
    if (!noCondition(type)) {
        // The asset's own class: a placeholder text is not a text asset here.
        const VTLKeyValueClass* cls = &asset->keyValueClass();
        // Compares class descriptors by address without looking at parent classes, so an asset
        // whose class has its own descriptor matches none of the type segments, even if it derives
        // from one of these three.
        const bool accepted = (segmentsSay(type, 1) && cls == &VTLTextAsset::staticClass())
                              || (segmentsSay(type, 2) && cls == &VTLImageAsset::staticClass())
                              || (segmentsSay(type, 3) && cls == &VTLFontAsset::staticClass());
        if (!accepted)
            return false;
    }
    if (!noCondition(tagged)) {
        const bool hasTags = !asset->value(kVTLAssetTagsKey).toList().isEmpty();
        if (!((segmentsSay(tagged, 1) && hasTags) || (segmentsSay(tagged, 2) && !hasTags)))
            return false;
    }
    if (!noCondition(assigned)) {
        const bool isAssigned = !asset->assignedIdentifierPaths().isEmpty();
        if (!((segmentsSay(assigned, 1) && isAssigned) || (segmentsSay(assigned, 2) && !isAssigned)))
            return false;
    }
    return true;
}

VTLAssetMainWindowController* VTLAssetWindowControllerForWindow(const QWidget* window)
{
    // Gives null for no window, for a window without the property and for a property holding
    // another kind of object.
    return window ? qobject_cast<VTLAssetMainWindowController*>(window->property(kControllerProperty).value<QObject*>()) : nullptr;
}

VTLAssetMainWindowController* VTLAssetMainWindowController::create(const std::shared_ptr<VTLDocument>& document)
{
    // The controller starts without an owner; build() makes it a child of the window it creates,
    // so deleting that window deletes the controller too.
    auto* controller = new VTLAssetMainWindowController(document);
    controller->build();
    return controller;
}

VTLAssetMainWindowController::VTLAssetMainWindowController(const std::shared_ptr<VTLDocument>& document)
    : m_document(document)
{
}

VTLAssetMainWindowController::~VTLAssetMainWindowController()
{
    // Deleted with its window (its parent), the window is a plain QWidget by now: reached as the
    // widget it is, never cast to its class.
    if (QWidget* const widget = m_windowWidget) {
        VTLCommandRouter::shared()->setWindowController(widget, nullptr);
        // Succeeds when the controller goes first and the window lives on, which must then not
        // call a dead delegate. When the window is being destroyed the cast gives null, since only
        // its QWidget part is left.
        if (auto* window = qobject_cast<VTLIOs7StyleWindow*>(widget))
            window->setDelegate(nullptr);
    }
    // The list controller was given the same stream, and others may hold it too, so it can outlive
    // this object. It is cut off from the project and emptied here.
    if (m_stream) {
        m_stream->setVTLDelegate(nullptr);
        m_stream->removeAllActions();
    }
}

std::shared_ptr<VTLChangeStream> VTLAssetMainWindowController::changeStream()
{
    // Made on first use and then kept, so the list and the undo commands share one history. If the
    // project is already gone, the cast gives null and the stream has no delegate.
    if (!m_stream) {
        m_stream = VTLChangeStream::create();
        // The project is told of every step: the window's changes mark it edited, and their
        // trash folders are the project's.
        m_stream->setVTLDelegate(dynamic_cast<VTLChangeStreamDelegate*>(m_document.lock().get()));
    }
    return m_stream;
}

void VTLAssetMainWindowController::build()
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    auto* window = new VTLIOs7StyleWindow;
    m_window = window;
    m_windowWidget = window;
    window->setObjectName(QStringLiteral("assetWindow"));
    // Closing only hides the window; the controller, as its child, and the undo history survive
    // until the window is deleted.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    setParent(window);
    window->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(this));
    window->setShowsPinButton(true);
    window->setDelegate(this);
    window->resize(920, 560);
    VTLCommandRouter::shared()->setWindowController(window, this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_splitter = new QSplitter(Qt::Horizontal, content);
    m_splitter->setObjectName(QStringLiteral("assetWindowSplitter"));
    // Neither pane can be dragged shut.
    m_splitter->setChildrenCollapsible(false);
    m_outline = new VTLSourceListHierarchyOutlineView(m_splitter);
    m_outline->setObjectName(QStringLiteral("assetFolderList"));
    m_outline->setMinimumWidth(kSplitMinimum);
    m_outline->setMaximumWidth(kSplitMaximum);
    m_view = new VTLAssetsCollectionView(m_splitter);
    m_view->setObjectName(QStringLiteral("assetGrid"));
    m_splitter->addWidget(m_outline);
    m_splitter->addWidget(m_view);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({180, 580});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this](int position, int) {
        const int constrained = int(VTLAssetWindowConstrainSplitPosition(position));
        if (constrained != position) {
            // The total width is kept, so the grid takes what the list gives up: dragging to 300
            // of 760 sets 280 and 480.
            const int total = m_splitter->sizes().value(0) + m_splitter->sizes().value(1);
            m_splitter->setSizes({constrained, total - constrained});
        }
    });
    column->addWidget(m_splitter, 1);

    auto* bar = new VTLResourceManagerBottomBar(content);
    bar->setFixedHeight(34);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    // The add button: a new folder, or files to import.
    m_addButton = new QToolButton(bar);
    m_addButton->setObjectName(QStringLiteral("assetAddButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAutoRaise(true);
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_addButton->setFixedSize(26, 24);
    row->addWidget(m_addButton);
    // The position of a key in the list becomes its segment number, and
    // VTLAssetWindowFilterAccepts tests those numbers. Reordering or inserting a label therefore
    // changes what the filter does unless the numbers there change too.
    const auto filter = [bar](const QStringList& keys, const QString& name) {
        auto* control = new VTLFilterSegmentedControl(bar);
        control->setObjectName(name);
        QStringList labels;
        for (const QString& key : keys)
            labels << windowText(key);
        control->setLabels(labels);
        control->cell().setSelected(true, 0);
        return control;
    };
    m_typeFilter = filter({QStringLiteral("AssetWindowTypeFilterAll"), QStringLiteral("AssetWindowTypeFilterText"),
                           QStringLiteral("AssetWindowTypeFilterImage"), QStringLiteral("AssetWindowTypeFilterFont")},
                          QStringLiteral("assetTypeFilter"));
    m_tagFilter = filter({QStringLiteral("AssetWindowTypeFilterAll"), QStringLiteral("AssetWindowTagFilterTagged"),
                          QStringLiteral("AssetWindowTagFilterUntagged")},
                         QStringLiteral("assetTagFilter"));
    m_assignedFilter = filter({QStringLiteral("AssetWindowTypeFilterAll"), QStringLiteral("AssetWindowAssignedFilterAssigned"),
                               QStringLiteral("AssetWindowAssignedFilterUnassigned")},
                              QStringLiteral("assetAssignedFilter"));
    for (VTLFilterSegmentedControl* control : {m_typeFilter, m_tagFilter, m_assignedFilter}) {
        control->setMinimumSize(control->sizeHint());
        row->addWidget(control);
        // Connected after the first segment has been selected, because applyFilters uses m_grid,
        // which does not exist yet at this point. The first filtering is the explicit call at the
        // end of build().
        connect(control, &VTLFilterSegmentedControl::selectionChanged, this, &VTLAssetMainWindowController::applyFilters);
    }
    row->addStretch(1);
    m_slider = new VTLIOS7Slider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("assetItemSizeSlider"));
    m_slider->setToolTip(windowText(QStringLiteral("AssetWindowItemSizeSlider")));
    m_slider->setFixedWidth(120);
    row->addWidget(m_slider);
    column->addWidget(bar);
    window->setContentView(content);

    // The list and the grid over the project's hierarchy.
    m_tree = new VTLTreeController(this);
    // One array controller goes to both the list and the grid; it is how the selected folders
    // reach the grid.
    m_selectedItems = new VTLArrayController(this);
    m_list = new VTLAssetsSourceListViewController(this);
    m_list->setDocument(document);
    m_list->setChangeStream(changeStream());
    m_list->setTreeController(m_tree);
    m_list->setSelectedItemsArrayController(m_selectedItems);
    const auto collection = VTLAssetCollectionOfDocument(document);
    // Without a hierarchy the tree gets no content and the window still opens, with an empty list.
    if (collection && collection->assetHierarchy())
        m_tree->setContentOwner(collection->assetHierarchy());
    m_list->setView(m_outline);
    // Comes after the list because the constructor takes it, and before the import action and the
    // size preferences, which use the grid.
    m_grid = new VTLAssetsCollectionViewController(m_view, m_list, m_selectedItems, this);
    auto* addMenu = new QMenu(m_addButton);
    addMenu->setObjectName(QStringLiteral("assetAddMenu"));
    addMenu->addAction(windowText(QStringLiteral("AssetWindowAddMenuNewFolder")), this,
                       [this] { m_list->performAction(QStringLiteral("addHierarchyItem:"), m_addButton); });
    addMenu->addAction(windowText(QStringLiteral("AssetWindowAddMenuImport")), m_grid, &VTLAssetsCollectionViewController::chooseFilesToImport);
    m_addButton->setMenu(addMenu);

    // Copy and paste in the folder list; undo and redo of the window's own history.
    for (const auto& [sequence, action] : {std::pair{QKeySequence::Copy, QStringLiteral("copy:")},
                                           std::pair{QKeySequence::Paste, QStringLiteral("paste:")}}) {
        // Copy and paste fire only while the folder list itself has the focus, so they do not take
        // the keys from other widgets; undo and redo below work anywhere in the window.
        auto* shortcut = new QShortcut(sequence, m_outline, nullptr, nullptr, Qt::WidgetShortcut);
        // The init capture is needed because C++17 lambdas cannot capture a structured binding
        // directly.
        connect(shortcut, &QShortcut::activated, this, [this, action = action] { m_list->performAction(action, m_outline); });
    }
    auto* undoShortcut = new QShortcut(QKeySequence::Undo, window, nullptr, nullptr, Qt::WindowShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &VTLAssetMainWindowController::undo);
    auto* redoShortcut = new QShortcut(QKeySequence::Redo, window, nullptr, nullptr, Qt::WindowShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &VTLAssetMainWindowController::redo);

    // The item size follows the preference at once, the slider writes it.
    applyItemSizePreferences();
    // The slider only writes the preference. The change signal of the defaults then runs
    // applyItemSizePreferences, which sets the grid, so a change made elsewhere has the same
    // effect. Connecting after the first call keeps the initial set-up from writing.
    connect(m_slider, &QSlider::valueChanged, this, [](int value) {
        VTLUserDefaults::standardUserDefaults().setObject(double(value), kItemSizeKey);
    });
    connect(&VTLUserDefaults::standardUserDefaults(), &VTLUserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kItemSizeKey || key == kMinItemSizeKey || key == kMaxItemSizeKey)
            applyItemSizePreferences();
    });
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    window->setPinnedToFloat(defaults.boolForKey(kPinnedKey));

    // The title follows the project's name, which a save may change.
    QPointer<VTLAssetMainWindowController> self(this);
    m_saveToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentDidSaveNotification, document.get(), [self](const VTLNotification&) {
            QMetaObject::invokeMethod(qApp, [self] { if (self) self->updateTitle(); }, Qt::QueuedConnection);
        });
    updateTitle();
    // The closing calls need the list and the grid complete: first the library is selected so that
    // the grid has content, then the filter is set.
    selectLibraryItem();
    applyFilters();
}

void VTLAssetMainWindowController::applyItemSizePreferences()
{
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    const VTLAssetWindowItemSizes sizes = VTLAssetWindowItemSizesFromValues(
        defaults.objectForKey(kMinItemSizeKey), defaults.objectForKey(kMaxItemSizeKey), defaults.objectForKey(kItemSizeKey));
    // A stored width outside the range is corrected where it is kept.
    if (const auto stored = preferenceNumber(defaults.objectForKey(kItemSizeKey)); !stored || *stored != sizes.width)
        defaults.setObject(sizes.width, kItemSizeKey);
    // Changing the range can shift the slider's value. Unblocked, that would store the
    // whole-number position over the exact width in the preference.
    const QSignalBlocker blocker(m_slider);
    // Rounds inwards so that no slider position lies outside the allowed sizes: a range of 80.5 to
    // 240.5 would become 81 to 240. The grid still gets the unrounded width.
    m_slider->setRange(int(std::ceil(sizes.minimum)), int(std::floor(sizes.maximum)));
    m_slider->setValue(int(std::round(sizes.width)));
    m_grid->setItemWidth(sizes.width);
}

void VTLAssetMainWindowController::selectLibraryItem()
{
    const auto collection = VTLAssetCollectionOfDocument(m_document.lock());
    const auto hierarchy = collection ? collection->assetHierarchy() : nullptr;
    // Looks only at the top level and stops at the first local root; with no hierarchy the list is
    // empty and the selection stays as it is.
    for (const VTLModelObjectPtr& child : hierarchy ? hierarchy->children() : QList<VTLModelObjectPtr>()) {
        const auto item = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(child);
        if (item && item->isLocalRoot()) {
            m_list->selectRowOfItem(item);
            m_list->updateArrayControllerContentForSelectedItems();
            return;
        }
    }
}

void VTLAssetMainWindowController::applyFilters()
{
    const std::vector<int> type = m_typeFilter->cell().selectedSegments();
    const std::vector<int> tagged = m_tagFilter->cell().selectedSegments();
    const std::vector<int> assigned = m_assignedFilter->cell().selectedSegments();
    // The filter holds copies of the selections as they are now, so it does not follow the
    // controls by itself; each selectionChanged must come back here to install a new one.
    m_grid->setFilter([type, tagged, assigned](const std::shared_ptr<VTLAsset>& asset) {
        return VTLAssetWindowFilterAccepts(asset, type, tagged, assigned);
    });
}

void VTLAssetMainWindowController::updateTitle()
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    if (m_window && document)
        m_window->setWindowTitle(VTLLocalizedFormat(QStringLiteral("AssetManagerWindowTitleFmt"), QStringLiteral("AssetsLocalizable"),
                                                    {document->displayName()}));
}

// The one path for undo and redo, whether from the window's shortcuts or from performAction.
// Nothing is touched when there is no step to play, so the project's recording is not switched off
// needlessly.
void VTLAssetMainWindowController::playStep(bool redo)
{
    if (!m_stream || !(redo ? m_stream->canRedo() : m_stream->canUndo()))
        return;
    // What a step brings back with it (boxes given their asset again) belongs to the step: the
    // project's own history records none of it.
    const auto project = std::dynamic_pointer_cast<VTLChangeStream>(m_document.lock() ? m_document.lock()->undoManagerPtr() : nullptr);
    if (project)
        project->disableUndoRegistration();
    if (redo)
        m_stream->redo();
    else
        m_stream->undo();
    if (project)
        project->enableUndoRegistration();
    // A step may have added or removed assets in the selected folders, so the content shown is
    // gathered again.
    m_list->updateArrayControllerContentForSelectedItems();
}

void VTLAssetMainWindowController::undo()
{
    playStep(false);
}

void VTLAssetMainWindowController::redo()
{
    playStep(true);
}

void VTLAssetMainWindowController::updatePinnedToFloatPref(bool pinned)
{
    VTLUserDefaults::standardUserDefaults().setBool(pinned, kPinnedKey);
}

VTLPlatformDocument* VTLAssetMainWindowController::boundDocument() const
{
    // A borrowed pointer, null once the project is gone; it does not keep the project alive.
    return m_document.lock().get();
}

bool VTLAssetMainWindowController::handlesAction(const QString& action) const
{
    return action == QLatin1String("undo:") || action == QLatin1String("redo:");
}

void VTLAssetMainWindowController::validateAction(const QString& action, VTLActionState& state) const
{
    // Everything other than "undo:" is treated as redo, which relies on handlesAction accepting
    // just these two. Before a stream exists both are disabled.
    state.enabled = m_stream && (action == QLatin1String("undo:") ? m_stream->canUndo() : m_stream->canRedo());
}

void VTLAssetMainWindowController::performAction(const QString& action, QObject*)
{
    if (action == QLatin1String("undo:"))
        undo();
    else if (action == QLatin1String("redo:"))
        redo();
}
