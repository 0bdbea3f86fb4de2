/*
 * Builds the inside of a project window, a splitter holding the structure list, the content editor
 * and the inspector under a toolbar, and keeps the three on one selection. The constructor chooses
 * the panes, builds the bars, restores or computes the window's frame, and leaves the first page
 * selection to a later turn of the event loop. Selections by object or by path meet in
 * updateViewsForSelectionOfStructureModels(), which loads the editor, moves the list and rebinds
 * the inspector; a path into the page already active only runs its block. A process-wide list of
 * living controllers serves the lookup by document and the cascading of windows.
 */
#include "app/VTLMainWindowController.h"

#include "app/VTLAppFlowMode.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppDelegate.h"
#include "app/VTLContentViewController.h"
#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindowSheets.h"
#include "content/VTLContentElement.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorViewController.h"
#include "model/VTLInspectorBindableModel.h"
#include "content/VTLPage.h"
#include "editor/VTLRulerAnimatingScrollView.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectPath.h"
#include "operations/VTLContentOperationStore.h"
#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "platform/VTLUndoManager.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMetaProperty>
#include <QPainter>
#include <QSvgRenderer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QSplitter>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The constructor registers the provider under this identifier, loadUserData() reads it back and
// the destructor deregisters it. Projects already saved carry these exact strings, so with a
// changed one they would open with the default frame or page type.
const QString kVTLMainWindowUserDataIdentifier = QStringLiteral("mainWindow.json");
const QString kVTLMainWindowSelectedPageTypeKey = QStringLiteral("selectedPageType");
const QString kVTLMainWindowWindowFrameKey = QStringLiteral("windowFrame");

namespace {

// Frames read from a project are bounded before anything is placed with them.
constexpr int kMainWindowLargestFrameExtent = 100000;
// The window's size when there is no screen to size it by.
constexpr int kMainWindowDefaultWidth = 1400;
constexpr int kMainWindowDefaultHeight = 900;

// The returned pointer is borrowed from `holder`, so the caller must keep `holder` alive for as
// long as it uses the manager. The result is null without a document, or when the document's
// manager object is of another class.
VTLPageEditorInspectorManager* mainWindowInspectorOf(const std::shared_ptr<VTLDocument>& document,
                                                     std::shared_ptr<VTLKeyValueObject>& holder)
{
    holder = document ? VTLPageEditorInspectorManagerForDocument(document) : nullptr;
    return dynamic_cast<VTLPageEditorInspectorManager*>(holder.get());
}

// A null model gives false, since dynamic_cast of a null pointer is null; callers can pass entries
// of a selection unchecked.
bool mainWindowIsInspectorBindable(const VTLModelObjectPtr& model)
{
    return dynamic_cast<VTLInspectorBindableModel*>(model.get()) != nullptr;
}

// The toolbar's images (resources/images/toolbar/<name>.svg), drawn once per name at one and two
// pixels per point; an item keeps the image's name under "imageName".
void mainWindowSetToolbarImage(QAction* item, const QString& name)
{
    // updateIcons() and stylesManagerDidChange() call this on every state change, so an item that
    // already shows the image is left alone.
    if (!item || item->property("imageName").toString() == name)
        return;
    // The cache lives as long as the program and is shared by all project windows. A name whose
    // file cannot be rendered is stored with an empty icon, so it is not tried again.
    static QHash<QString, QIcon> icons;
    auto found = icons.find(name);
    if (found == icons.end()) {
        QIcon icon;
        QSvgRenderer renderer(VTLResourcePath(QStringLiteral("images/toolbar/") + name + QStringLiteral(".svg")));
        if (renderer.isValid()) {
            for (const int side : {24, 48}) {
                QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                renderer.render(&painter);
                // The painter has to let go of the image before the image is turned into a pixmap.
                painter.end();
                icon.addPixmap(QPixmap::fromImage(image));
            }
        }
        found = icons.insert(name, icon);
    }
    item->setIcon(found.value());
    item->setProperty("imageName", name);
}

// The living window controllers: the change stream finds a project's controller here.
QList<QPointer<VTLMainWindowController>>& mainWindowControllers()
{
    // The entries are guarded pointers and may be null, so every loop over the list tests them.
    // New controllers are appended, which keeps the list in order of construction;
    // cascadeSourceWindow() relies on that.
    static QList<QPointer<VTLMainWindowController>> controllers;
    return controllers;
}

// Installs the lookup once for the whole program, however many windows open. The block captures no
// controller and searches the list on each call, so it stays valid while windows come and go, and
// gives null for a document without a window.
void mainWindowRegisterDocumentUIControllerLookup()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The current services are fetched, one member is replaced and the whole set is put back, so
    // that the other services stay as they were.
    VTLChangeActionServices services = VTLChangeActionGetServices();
    services.documentUIController = [](const VTLModelDocumentContextPtr& document) -> VTLDocumentUIController* {
        for (const QPointer<VTLMainWindowController>& controller : mainWindowControllers())
            if (controller && document && controller->currentDocument() == document)
                return controller.data();
        return nullptr;
    };
    VTLChangeActionSetServices(std::move(services));
}

} // namespace

// Writes a rectangle at 10, 20 of 800 by 600 as "{{10, 20}, {800, 600}}".
// VTLMainWindowRectFromString() reads this form back.
QString VTLMainWindowStringFromRect(const QRect& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Picks the numbers out of the text and ignores the punctuation between them; exactly four are
// needed, in the order x, y, width, height. Whatever is rejected gives a null rectangle, which
// loadUserData() takes as "no frame stored". An accepted one is at least 1 by 1 and so never null.
QRect VTLMainWindowRectFromString(const QString& string)
{
    // The text comes from the project's data, so its length is bounded before the expression runs
    // over it.
    if (string.size() > 200)
        return {};
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(string); it.hasNext();)
        values << it.next().captured().toDouble();
    if (values.size() != 4)
        return {};
    // The bound is checked while the values are still doubles, because rounding a huge one into an
    // int would overflow. Negative positions pass, as a screen may lie left of or above the
    // primary one.
    for (double value : values)
        if (!std::isfinite(value) || std::abs(value) > kMainWindowLargestFrameExtent)
            return {};
    if (values[2] < 1 || values[3] < 1)
        return {};
    return QRect(int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2])),
                 int(std::lround(values[3])));
}

// Shrinks the frame to the chosen screen area and then shifts it inside. With one area of 1920 by
// 1080 at 0, 0, a frame at 1800, 100 of 800 by 600 has its right edge at 2599; it is moved to end
// at 1919 and so starts at 1120. No areas, or a null frame, return the frame unchanged.
QRect VTLMainWindowConstrainFrameToScreens(const QRect& frame, const QList<QRect>& screenAreas)
{
    if (screenAreas.isEmpty() || frame.isNull())
        return frame;
    // The screen showing most of the frame, else the first one.
    QRect area = screenAreas.first();
    // Only a strictly larger overlap replaces the choice: equal overlaps keep the earlier screen,
    // and a frame touching no screen stays with the first.
    qint64 best = 0;
    for (const QRect& candidate : screenAreas) {
        const QRect overlap = candidate.intersected(frame);
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (size > best) {
            best = size;
            area = candidate;
        }
    }
    // The size is bounded before any move. Once the frame fits, the corrections at the left and
    // top cannot push it out again on the right or below.
    QRect constrained(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (constrained.right() > area.right())
        constrained.moveRight(area.right());
    if (constrained.bottom() > area.bottom())
        constrained.moveBottom(area.bottom());
    if (constrained.left() < area.left())
        constrained.moveLeft(area.left());
    if (constrained.top() < area.top())
        constrained.moveTop(area.top());
    return constrained;
}

// Places `frame` one step right of and below `fromFrame`, keeping it within `area`. Only the
// position of `fromFrame` counts; the size comes from `frame`. An empty area, as when there is no
// screen, returns the frame unmoved, which loadUserData() recognises by the unchanged corner.
QRect VTLMainWindowCascadeFrame(const QRect& frame, const QRect& fromFrame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    QRect cascaded = frame;
    cascaded.moveTopLeft(fromFrame.topLeft() + QPoint(VTLMainWindowController::kCascadeStep, VTLMainWindowController::kCascadeStep));
    // A frame sticking out on the right or below gives up the overhang while it keeps at least
    // half its size; otherwise the cascade starts again at the area's edge.
    if (cascaded.right() > area.right()) {
        // QRect::right() is the last column inside the rectangle, hence the + 1. With an area from
        // 0 to 1919 and a frame 800 wide, a left edge at 1500 leaves 420, at least half, so the
        // width becomes 420; a left edge at 1600 leaves only 320, so the frame goes back to the
        // area's left at full width.
        const int width = area.right() - cascaded.left() + 1;
        if (width >= frame.width() / 2 && cascaded.left() >= area.left())
            cascaded.setWidth(width);
        else
            cascaded.moveLeft(area.left());
    }
    if (cascaded.bottom() > area.bottom()) {
        const int height = area.bottom() - cascaded.top() + 1;
        if (height >= frame.height() / 2 && cascaded.top() >= area.top())
            cascaded.setHeight(height);
        else
            cascaded.moveTop(area.top());
    }
    // `fromFrame` may itself stand partly left of or above the area, so the stepped corner can
    // still be outside after the checks on the right and below.
    if (cascaded.left() < area.left())
        cascaded.moveLeft(area.left());
    if (cascaded.top() < area.top())
        cascaded.moveTop(area.top());
    return cascaded;
}

// ---- The structure list's place

VTLStructureListPlaceholderPane::VTLStructureListPlaceholderPane()
{
    m_label = new QLabel();
    m_label->setObjectName(QStringLiteral("projectPlaceholder"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setMargin(12);
}

VTLStructureListPlaceholderPane::~VTLStructureListPlaceholderPane()
{
    // The label is made without a parent, so the pane has to delete it. If a host widget holding
    // it was destroyed first, the guarded pointer is null and the delete does nothing.
    delete m_label.data();
}

QWidget* VTLStructureListPlaceholderPane::paneView() const
{
    return m_label.data();
}

// ---- Composition

VTLMainWindowController::VTLMainWindowController(QWidget* window, const std::shared_ptr<VTLDocument>& document)
    : QObject(window), m_document(document), m_window(window),
      m_sourceListPlaceholder(std::make_unique<VTLStructureListPlaceholderPane>())
{
    // The lookup and the list entry come before the rest of the composition, so code called from
    // further down the constructor can already find this controller by its document. Entries of
    // destroyed controllers are dropped on the way.
    mainWindowRegisterDocumentUIControllerLookup();
    mainWindowControllers().removeAll(nullptr);
    mainWindowControllers() << this;
    // The project's inspector manager is made with its window; its modes move the toolbar's icons.
    if (const VTLInspectorManager::Ptr inspector = VTLInspectorMakeManagerForDocument(document)) {
        QPointer<VTLMainWindowController> self(this);
        // The manager may change the mode itself (a box bound while the setup inspector shows).
        inspector->setMainWindowIconsUpdater([self](int mode) {
            // The manager may outlive the window, hence the guarded pointer. The mode is stored
            // directly and not through setInspectorMode(), which would call the manager back from
            // inside its own change.
            if (!self)
                return;
            self->m_inspectorMode = mode;
            self->updateIcons(mode);
        });
    }
    m_contentViewController = new VTLContentViewController(this);
    m_contentViewController->setDocument(document);
    // The structure source list is the left pane of layout mode (the placeholder stays unused).
    auto* sourceList = new VTLMagazineSourceListViewController(this);
    sourceList->setMainWindowController(this);
    // Both panes of layout mode have to be set before configureForViewMode() runs below; with
    // either one missing it would leave the hosts empty.
    m_layoutPanes = {sourceList, m_contentViewController};
    VTLAppInstallFlowMode(*this, document);

    m_splitView = new QSplitter(Qt::Horizontal);
    m_splitView->setObjectName(QStringLiteral("mainSplitView"));
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    m_sourceListHostView = new QWidget;
    m_sourceListHostView->setObjectName(QStringLiteral("sourceListHostView"));
    m_sourceListHostView->setMinimumWidth(kSourceListMinimumWidth);
    m_sourceListHostView->setMaximumWidth(kSourceListMaximumWidth);
    m_contentHostView = new QWidget;
    m_contentHostView->setObjectName(QStringLiteral("contentHostView"));
    m_contentHostView->setMinimumWidth(10);
    for (QWidget* host : {m_sourceListHostView.data(), m_contentHostView.data()}) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_splitView->addWidget(host);
    }
    // Runs only after the loop above has given both hosts a layout, since placePaneView() uses the
    // host's layout without testing it.
    configureForViewMode(m_viewMode);

    // The inspector's place: an empty pane of its own width until the inspector registers its view.
    m_inspectorView = new QWidget;
    m_inspectorView->setObjectName(QStringLiteral("inspectorView"));
    m_inspectorView->setFixedWidth(kInspectorPlaceWidth);
    auto* inspectorLayout = new QVBoxLayout(m_inspectorView);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    m_splitView->addWidget(m_inspectorView);
    // The project's inspector pane fills the place.
    if (const VTLInspectorManager::Ptr inspector = VTLInspectorManagerForDocument(document.get())) {
        // An existing pane is taken over only if its view already has a parent; otherwise a new
        // pane is created for the manager.
        auto pane = std::dynamic_pointer_cast<VTLInspectorViewController>(inspector->paneController());
        if (!pane || !pane->view()->parent())
            pane = VTLInspectorViewController::createForManager(inspector);
        QPointer<VTLMainWindowController> self(this);
        // The editor is looked up when the action runs, not when it is installed, so the action
        // follows whichever editor the content pane then has. It does nothing once the window or
        // the editor is gone.
        pane->setZIndexAction([self](int action) {
            if (VTLPageEditorController* editor = self && self->m_contentViewController
                                                      ? self->m_contentViewController->contentEditorViewController()
                                                      : nullptr)
                editor->doZIndexActionForCurrentSelection(action);
        });
        pane->setImageMaskEditingAction([self](bool fullscreen) {
            if (VTLPageEditorController* editor = self && self->m_contentViewController
                                                      ? self->m_contentViewController->contentEditorViewController()
                                                      : nullptr)
                editor->doImageMaskEditingForCurrentSelection(fullscreen);
        });
        setInspectorPaneView(pane->view());
    }
    // Window resizes change the centre column; the inspector's divider never moves.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setStretchFactor(2, 0);
    // QSplitter's handle n lies before widget n, so handle 2 is the divider between the centre
    // column and the inspector. The divider of the structure list, handle 1, stays movable.
    m_splitView->handle(2)->setEnabled(false);
    // The centre column gets what the two side columns leave of the window's present width, but
    // never less than the 10 pixels set as its minimum.
    m_splitView->setSizes({kSourceListInitialWidth, qMax(10, window->width() - kSourceListInitialWidth - kInspectorPlaceWidth),
                           kInspectorPlaceWidth});

    if (auto* mainWindow = qobject_cast<QMainWindow*>(window))
        mainWindow->setCentralWidget(m_splitView);
    else
        m_splitView->setParent(window);

    // This order matters. defaultWindowSize() adds up the heights of the top bars, so toolbar and
    // recovery bar must exist before the window is placed, and it reads the page type that
    // loadUserData() sets. The default frame is used only if the project's data gave none.
    buildToolbar();
    updateRecoveryNotice();
    loadUserData();
    if (!m_windowFrameLoadedFromUserData)
        placeWindowWithDefaultFrame();
    if (document) {
        // The provider is handed to the persistence manager and could be asked late. It answers
        // with empty data as soon as the controller is gone or the destructor has released
        // m_userDataOwner.
        std::weak_ptr<char> alive = m_userDataOwner;
        QPointer<VTLMainWindowController> self(this);
        document->persistenceManager().registerObjectForUserData(
            m_userDataOwner,
            [self, alive](const QString& identifier) {
                return self && !alive.expired() ? self->provideUserDataForIdentifier(identifier) : QByteArray();
            },
            kVTLMainWindowUserDataIdentifier);
    }
    sourceList->bindToDocument(document);
    // The observer captures a bare `this`, so it may exist only as long as its token; the
    // destructor resets the token before anything else.
    m_documentWillCloseToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentWillCloseNotification, nullptr, [this](const VTLNotification& notification) {
            documentWillClose(notification.object);
        });
    // The styles manager is made while launching, before any project window.
    observeStylesManager();
    // The first selection comes from the structure list one turn later.
    QTimer::singleShot(0, this, [this] { selectFirstPageIfNothingSelected(); });
}

VTLMainWindowController::~VTLMainWindowController()
{
    m_documentWillCloseToken.reset();
    disconnect(m_stylesManagerConnection);
    if (m_assetWindow)
        delete m_assetWindow.data();
    // The list's guarded pointer would turn null only in QObject's own destructor, after this
    // body. Removing the entry here keeps the lookup and the cascade from finding a controller
    // half taken down.
    mainWindowControllers().removeAll(this);
    if (const auto document = m_document.lock())
        document->persistenceManager().deregisterObjectForUserDataWithIdentifier(kVTLMainWindowUserDataIdentifier);
    m_userDataOwner.reset();
    // Pane views leave the hosts before the panes that own them go.
    for (Panes panes : {m_layoutPanes, m_flowPanes}) {
        // A widget deletes the children it still has. Taking the pane views out of the hosts
        // leaves their deletion to the panes.
        if (panes.sourceList && panes.sourceList->paneView())
            panes.sourceList->paneView()->setParent(nullptr);
        if (panes.content && panes.content->paneView())
            panes.content->paneView()->setParent(nullptr);
    }
}

void VTLMainWindowController::setInspectorPaneView(QWidget* view)
{
    placePaneView(m_inspectorView, view);
}

// Replacing the panes of the mode on screen reconfigures the window at once; those of the other
// mode wait for changeViewMode(). Only modes 0 and 1 have panes. Passing null for either pane
// makes changeViewMode() refuse that mode.
void VTLMainWindowController::setPanesForViewMode(quint64 mode, VTLDocumentStructureSourceListController* sourceList,
                                                  VTLContentEditingController* content)
{
    if (mode > 1)
        return;
    Panes& panes = mode == 0 ? m_layoutPanes : m_flowPanes;
    panes = {sourceList, content};
    if (mode == m_viewMode)
        configureForViewMode(mode);
}

// A change to mode 0 or 1 is refused while one of its panes is missing. Other modes have no entry
// in the table and are let through; configureForViewMode() then empties both hosts. The inspector
// manager hears of the new mode only after the panes have been exchanged.
void VTLMainWindowController::changeViewMode(quint64 mode)
{
    const Panes* panes = mode == 0 ? &m_layoutPanes : mode == 1 ? &m_flowPanes : nullptr;
    if (mode == m_viewMode || (panes && (!panes->sourceList || !panes->content))) {
        // The click has already checked the pressed button in the exclusive group, so a refused
        // change has to check the button of the mode still shown.
        if (m_layoutModeItem)
            (m_viewMode == 0 ? m_layoutModeItem : m_flowModeItem)->setChecked(true);
        return;
    }
    m_viewMode = mode;
    configureForViewMode(mode);
    if (const VTLInspectorManager::Ptr inspector = VTLInspectorManagerForDocument(m_document.lock().get()))
        inspector->setMainWindowViewMode(mode);
    if (m_layoutModeItem && mode <= 1)
        (mode == 0 ? m_layoutModeItem : m_flowModeItem)->setChecked(true);
}

// Without a QMainWindow no toolbar is made and the item pointers stay null, which is why the
// methods updating the items test for that first.
void VTLMainWindowController::buildToolbar()
{
    auto* mainWindow = qobject_cast<QMainWindow*>(m_window.data());
    if (!mainWindow)
        return;
    m_toolbar = new QToolBar(tr("Toolbar"), mainWindow);
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    auto* modes = new QActionGroup(m_toolbar);
    modes->setExclusive(true);
    m_layoutModeItem = m_toolbar->addAction(tr("Layout"), this, [this] { changeViewMode(0); });
    m_flowModeItem = m_toolbar->addAction(tr("Flow"), this, [this] { changeViewMode(1); });
    m_layoutModeItem->setObjectName(QStringLiteral("layoutModeItem"));
    m_flowModeItem->setObjectName(QStringLiteral("flowModeItem"));
    for (QAction* item : {m_layoutModeItem.data(), m_flowModeItem.data()}) {
        item->setCheckable(true);
        modes->addAction(item);
    }
    // setChecked() does not emit triggered(), to which the two actions are connected, so this
    // marks the button without starting a mode change.
    m_layoutModeItem->setChecked(true);
    // The expanding spacer takes the free width, which keeps the mode buttons at the left end and
    // Styles, Format and Setup at the right.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_stylesPaneToolbarItem = m_toolbar->addAction(tr("Styles"), this, [this] { toggleStylesPane(m_stylesPaneToolbarItem); });
    m_stylesPaneToolbarItem->setObjectName(QStringLiteral("stylesPaneToolbarItem"));
    m_stylesPaneToolbarItem->setCheckable(true);
    m_inspectorToolbarItem = m_toolbar->addAction(tr("Format"), this, [this] { toggleInspector(); });
    m_setupToolbarItem = m_toolbar->addAction(tr("Setup"), this, [this] { toggleSetup(); });
    m_inspectorToolbarItem->setObjectName(QStringLiteral("inspectorToolbarItem"));
    m_setupToolbarItem->setObjectName(QStringLiteral("setupToolbarItem"));
    // These two are checkable but not in an exclusive group, because both are off while the
    // inspector is hidden. updateIcons() decides their state.
    for (QAction* item : {m_inspectorToolbarItem.data(), m_setupToolbarItem.data()})
        item->setCheckable(true);
    mainWindow->addToolBar(Qt::TopToolBarArea, m_toolbar);
    updateIcons(m_inspectorMode);
}

// Makes `view` the only widget in the host, or empties the host when it is null. An earlier view
// is hidden and detached, not deleted, since its pane still owns it and may show it again. If the
// same view is passed, it is laid out anew without leaving the host.
void VTLMainWindowController::placePaneView(QWidget* host, QWidget* view)
{
    if (!host)
        return;
    QLayout* layout = host->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget(); old && old != view) {
            old->hide();
            old->setParent(nullptr);
        }
        // takeAt() hands over the layout item, which must be deleted here; that does not delete
        // the widget it managed.
        delete item;
    }
    if (view) {
        layout->addWidget(view);
        view->show();
    }
}

// Moves the window from the current panes to those of `mode` and carries the selection along. The
// outgoing editor and list are put away first, then the new views are placed, given the carried
// selection and told they are shown. setPanesForViewMode() also calls this for the mode already on
// screen.
void VTLMainWindowController::configureForViewMode(quint64 mode)
{
    // The selection must be read before the outgoing editor is emptied below. If that editor names
    // none, the last model passed through the fan-out is used; it is held weakly and may be gone,
    // in which case nothing is carried.
    VTLModelObjectPtr carried = m_currentContentController ? m_currentContentController->selectedDocumentStructureModelForCurrentState()
                                                           : nullptr;
    if (!carried)
        carried = m_selectedStructureModel.lock();
    if (m_currentContentController) {
        m_currentContentController->prepareEditorForBeingHidden();
        m_currentContentController->updateEditorForContentObject(nullptr, nullptr);
    }
    if (m_currentSourceListController)
        m_currentSourceListController->prepareForBeingHidden();

    const Panes* panes = mode == 0 ? &m_layoutPanes : mode == 1 ? &m_flowPanes : nullptr;
    if (!panes || !panes->sourceList || !panes->content) {
        // No panes for that mode: the current ones stay, and both hosts are empty.
        placePaneView(m_sourceListHostView, nullptr);
        placePaneView(m_contentHostView, nullptr);
        return;
    }
    // The current controllers are switched before the selection is applied, because the fan-out
    // below addresses whatever these two members point to.
    m_currentSourceListController = panes->sourceList;
    m_currentContentController = panes->content;
    placePaneView(m_sourceListHostView, m_currentSourceListController->paneView());
    placePaneView(m_contentHostView, m_currentContentController->paneView());

    updateViewsForSelectionOfStructureModel(carried, nullptr);
    m_currentSourceListController->prepareForBeingShown();
    m_currentSourceListController->ensureSelectedObjectRepresentsModel(carried);
    m_currentContentController->prepareEditorForBeingShown();
}

void VTLMainWindowController::selectFirstPageIfNothingSelected()
{
    // A selection made before the timer fired is kept. Otherwise the page standing for the
    // document's selected structure root is shown, if there is one.
    const auto document = m_document.lock();
    if (!document || m_selectedStructureModel.lock())
        return;
    if (auto page = VTLContentPageForStructureModel(document->selectedStructureRoot()))
        updateViewsForSelectionOfStructureModel(page, nullptr);
}

// ---- Panes and inspector

void VTLMainWindowController::slidePane(QPointer<QVariantAnimation>& slide, int from, int to,
                                        std::function<void(int)> setWidth, std::function<void()> completion)
{
    // While the splitter is not visible, or when there is no distance to cover, no animation is
    // made and setWidth is never called. The completion must therefore bring about the final state
    // by itself, and it runs before this method returns.
    if (!m_splitView->isVisible() || from == to) {
        completion();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kPaneSlideDuration);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [setWidth](const QVariant& value) { setWidth(value.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [animation, completion] {
        animation->deleteLater();
        completion();
    });
    // Stored before the start, so that finishPaneSlides() can find the running slide. The
    // animation deletes itself after finishing, which makes the guarded pointer null again.
    slide = animation;
    setWidth(from);
    animation->start();
}

// Both toggles call this before they read or change any width. The completion of an interrupted
// slide restores the pane's width limits, so the next slide starts from a settled pane and not
// from one pinned halfway.
void VTLMainWindowController::finishPaneSlides()
{
    // Jumping to the end finishes the animation, which runs its completion.
    for (QVariantAnimation* slide : {m_sourceListSlide.data(), m_inspectorSlide.data()})
        if (slide && slide->state() == QAbstractAnimation::Running)
            slide->setCurrentTime(slide->duration());
}

// Hiding remembers the list's width and showing slides back to it, kept within the list's limits.
// The shown flag changes before the slide starts, so a second call during the slide is compared
// with where the pane is going.
void VTLMainWindowController::setSourceListShown(bool shown)
{
    if (shown == m_sourceListShown || !m_splitView)
        return;
    finishPaneSlides();
    const int width = qBound(kSourceListMinimumWidth, m_savedSourceListDividerPos, kSourceListMaximumWidth);
    if (!shown)
        m_savedSourceListDividerPos = m_sourceListHostView->width();
    const int from = shown ? 0 : m_sourceListHostView->width();
    m_sourceListShown = shown;
    QPointer<QWidget> host = m_sourceListHostView;
    // The host is pinned to zero width before it is shown; otherwise it would appear at full width
    // before the first step of the slide.
    if (shown) {
        host->setMaximumWidth(0);
        host->setMinimumWidth(0);
        host->show();
    }
    slidePane(
        m_sourceListSlide, from, shown ? width : 0,
        [host](int value) {
            if (host) {
                // With minimum and maximum both at the step's value the splitter has no choice but
                // to give the pane exactly that width.
                host->setMinimumWidth(value);
                host->setMaximumWidth(value);
            }
        },
        [this, shown] { completeSourceListShown(shown); });
}

// Lifts the pinning by giving the host its normal limits again, also when it is being hidden, so
// that the divider works once the list is back.
void VTLMainWindowController::completeSourceListShown(bool shown)
{
    if (!m_splitView || !m_sourceListHostView)
        return;
    m_sourceListHostView->setMinimumWidth(kSourceListMinimumWidth);
    m_sourceListHostView->setMaximumWidth(kSourceListMaximumWidth);
    if (!shown) {
        m_sourceListHostView->hide();
        return;
    }
    m_sourceListHostView->show();
    // The total stays the same: the list gets its saved width, the inspector keeps its own and the
    // centre takes the rest, at least 10. With sizes 0, 1000, 300 and a width of 200 the result is
    // 200, 800, 300.
    QList<int> sizes = m_splitView->sizes();
    int total = 0;
    for (int size : std::as_const(sizes))
        total += size;
    const int width = qBound(kSourceListMinimumWidth, m_savedSourceListDividerPos, kSourceListMaximumWidth);
    sizes[0] = width;
    sizes[1] = qMax(10, total - width - sizes.value(2));
    m_splitView->setSizes(sizes);
}

// Works like the source list's slide, except that the inspector has one fixed width, so there is
// nothing to remember between hiding and showing.
void VTLMainWindowController::setInspectorShown(bool shown)
{
    if (shown == m_inspectorShown || !m_inspectorView)
        return;
    finishPaneSlides();
    m_inspectorShown = shown;
    QPointer<QWidget> inspector = m_inspectorView;
    if (shown) {
        inspector->setFixedWidth(0);
        inspector->setVisible(true);
    }
    slidePane(
        m_inspectorSlide, shown ? 0 : kInspectorPlaceWidth, shown ? kInspectorPlaceWidth : 0,
        [inspector](int value) {
            if (inspector)
                inspector->setFixedWidth(value);
        },
        [this, shown] { completeInspectorShown(shown); });
}

void VTLMainWindowController::completeInspectorShown(bool shown)
{
    if (!m_inspectorView)
        return;
    // The full width is restored even for a hidden inspector. Outside a slide its fixed width is
    // thus kInspectorPlaceWidth, which is also where the next hiding slide begins.
    m_inspectorView->setFixedWidth(kInspectorPlaceWidth);
    m_inspectorView->setVisible(shown);
}

// The two toggles use mode 0 for Format, 1 for Setup and 2 for a hidden inspector. The mode is
// stored before the manager is told, because the manager may answer with a mode of its own through
// the icons updater, and that later value has to stand.
void VTLMainWindowController::setInspectorMode(int mode)
{
    m_inspectorMode = mode;
    updateIcons(mode);
    if (const VTLInspectorManager::Ptr inspector = VTLInspectorManagerForDocument(m_document.lock().get()))
        inspector->setCurrentInspectorMode(mode);
}

// With Setup showing, Format only switches the content and the pane stays open. With Format
// showing, it hides the pane and sets mode 2. With the pane hidden, it sets mode 0 and opens it.
void VTLMainWindowController::toggleInspector()
{
    if (m_inspectorShown && m_inspectorMode == 1)
        return setInspectorMode(0);
    const bool show = !m_inspectorShown;
    setInspectorMode(show ? 0 : 2);
    setInspectorShown(show);
}

void VTLMainWindowController::toggleSetup()
{
    // The mirror of toggleInspector(): from Format the open pane switches to Setup; otherwise the
    // pane opens in mode 1 or closes with mode 2.
    if (m_inspectorShown && m_inspectorMode == 0) {
        setInspectorMode(1);
    } else {
        const bool show = !m_inspectorShown;
        setInspectorMode(show ? 1 : 2);
        setInspectorShown(show);
    }
    if (m_inspectorShown)
        m_contentViewController->contentEditorViewController()->deselectAllDomElements();
}

// Modes from -1 to 2 are accepted and others leave the buttons as they are; -1 and 2 show both as
// off. The check marks are set every time because a click on a checkable item has already flipped
// it, whatever the inspector then did.
void VTLMainWindowController::updateIcons(int mode)
{
    if (mode < -1 || mode > 2 || !m_inspectorToolbarItem)
        return;
    mainWindowSetToolbarImage(m_inspectorToolbarItem, mode == 0 ? QStringLiteral("format_active") : QStringLiteral("format"));
    mainWindowSetToolbarImage(m_setupToolbarItem, mode == 1 ? QStringLiteral("config_active") : QStringLiteral("config"));
    m_inspectorToolbarItem->setChecked(mode == 0);
    m_setupToolbarItem->setChecked(mode == 1);
}

// Reaches the manager only through its meta-object, by the property name "stylesPanelVisible".
// When the manager is still the same one, the connection is kept and not made twice; the button is
// refreshed in either case.
void VTLMainWindowController::observeStylesManager()
{
    QObject* manager = VTLAppDelegate::shared() ? VTLAppDelegate::shared()->stylesManager() : nullptr;
    if (manager != m_observedStylesManager) {
        disconnect(m_stylesManagerConnection);
        m_observedStylesManager = manager;
        if (manager) {
            const QMetaObject* meta = manager->metaObject();
            const int index = meta->indexOfProperty("stylesPanelVisible");
            // Connecting by QMetaMethod needs a slot known to the meta-object. Renaming
            // stylesManagerDidChange(), or declaring it as a plain method, would make this lookup
            // fail at run time and not at compile time.
            if (index >= 0 && meta->property(index).hasNotifySignal())
                m_stylesManagerConnection = connect(manager, meta->property(index).notifySignal(), this,
                                                    metaObject()->method(metaObject()->indexOfSlot("stylesManagerDidChange()")));
        }
    }
    stylesManagerDidChange();
}

void VTLMainWindowController::stylesManagerDidChange()
{
    if (!m_stylesPaneToolbarItem)
        return;
    // Without a manager the button stays visible but disabled, its tooltip gives the reason, and
    // stylesPaneShown() is false, so it is also unchecked.
    m_stylesPaneToolbarItem->setEnabled(m_observedStylesManager != nullptr);
    m_stylesPaneToolbarItem->setToolTip(m_observedStylesManager ? tr("Text Styles") : tr("Text styles are not available in this version of Vantolo."));
    m_stylesPaneToolbarItem->setChecked(stylesPaneShown());
    mainWindowSetToolbarImage(m_stylesPaneToolbarItem, stylesPaneShown() ? QStringLiteral("styles_active") : QStringLiteral("styles"));
}

bool VTLMainWindowController::stylesPaneShown() const
{
    return m_observedStylesManager && m_observedStylesManager->property("stylesPanelVisible").toBool();
}

void VTLMainWindowController::toggleStylesPane(QObject* sender)
{
    // The method is called by name, so it must stay invokable with a single QObject* argument; a
    // mismatch shows up only at run time, as a toggle without effect.
    if (m_observedStylesManager)
        QMetaObject::invokeMethod(m_observedStylesManager, "toggleStylesPanel", Q_ARG(QObject*, sender));
    // The button shows the panel's state, not its own click.
    stylesManagerDidChange();
}

// Looked up anew on each call, because the answer changes as soon as the store gains or loses a
// running undo manager. Callers should not keep the result beyond the command at hand. It is null
// once the document is gone.
std::shared_ptr<VTLUndoManager> VTLMainWindowController::windowUndoManager() const
{
    const auto document = m_document.lock();
    if (!document)
        return nullptr;
    if (const auto store = VTLContentOperationStore::operationStoreForDocument(document))
        if (auto running = store->undoManager())
            return running;
    return document->undoManagerPtr();
}

// ---- Window state

QByteArray VTLMainWindowController::provideUserDataForIdentifier(const QString& identifier) const
{
    // Empty data is the answer for a foreign identifier and once the window or the document is
    // gone.
    const auto document = m_document.lock();
    if (identifier != kVTLMainWindowUserDataIdentifier || !m_window || !document)
        return {};
    // The page type the project shows is kept, so that a portrait choice survives a reopen.
    const quint64 pageType = document->selectedPageType() ? document->selectedPageType() : 1;
    // JSON numbers are doubles, hence the cast; the page types loadUserData() accepts, 1 to 1000,
    // are exact in a double. geometry() leaves out the window's decoration, matching the
    // setGeometry() that restores it.
    const QJsonObject state{{kVTLMainWindowSelectedPageTypeKey, double(pageType)},
                            {kVTLMainWindowWindowFrameKey, VTLMainWindowStringFromRect(m_window->geometry())}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

// Sets the document's page type on every path that has a document, falling back to 1, and the
// window's frame only if a usable one was stored. m_windowFrameLoadedFromUserData tells the
// constructor whether the default placement is still needed.
void VTLMainWindowController::loadUserData()
{
    const auto document = m_document.lock();
    if (!document)
        return;
    const QByteArray data = document->loadUserDataWithIdentifier(kVTLMainWindowUserDataIdentifier);
    const QJsonDocument json = QJsonDocument::fromJson(data);
    if (!json.isObject()) {
        document->setSelectedPageType(1);
        return;
    }
    const QJsonObject state = json.object();
    const double storedType = state.value(kVTLMainWindowSelectedPageTypeKey).toDouble();
    // The range is tested on the double, since converting one outside quint64's range is
    // undefined. A stored 2 gives 2 and 2.7 is cut to 2, while 0, 5000 or a missing value, which
    // reads as 0, give 1.
    const quint64 pageType = storedType >= 1 && storedType <= 1000 ? quint64(storedType) : 1;
    document->setSelectedPageType(pageType);
    const QRect frame = VTLMainWindowRectFromString(state.value(kVTLMainWindowWindowFrameKey).toString());
    if (frame.isNull() || !m_window)
        return;
    QList<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    // The screens may have changed since the frame was saved, so it is first brought onto one that
    // exists now.
    QRect placed = VTLMainWindowConstrainFrameToScreens(frame, areas);
    // A copy of a project (a recovered one) comes with the original's frame: it opens beside the
    // window standing there, never hidden exactly over it.
    const QScreen* screen = QGuiApplication::screenAt(placed.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // Each step may land on yet another window, so the search starts again from the new place. The
    // number of controllers bounds the loop, because a cascade returning to the area's edge could
    // otherwise go round for ever.
    for (int moves = 0; moves < mainWindowControllers().size(); ++moves) {
        const auto over = std::find_if(mainWindowControllers().begin(), mainWindowControllers().end(),
                                       [&](const QPointer<VTLMainWindowController>& other) {
                                           // Only an identical top left corner counts as covered,
                                           // whatever the sizes; windows that merely overlap are
                                           // left so. This controller is already in the list and
                                           // has to skip itself.
                                           return other && other != this && other->m_window && other->m_window->isVisible() &&
                                                  other->m_window->geometry().topLeft() == placed.topLeft();
                                       });
        if (over == mainWindowControllers().end())
            break;
        const QRect cascaded = VTLMainWindowCascadeFrame(placed, (*over)->m_window->geometry(), area);
        // An unchanged corner means the cascade has nowhere to go, for instance with an empty
        // area, and further rounds would give the same result.
        if (cascaded.topLeft() == placed.topLeft())
            break;
        placed = cascaded;
    }
    m_window->setGeometry(placed);
    m_windowFrameLoadedFromUserData = true;
}

// Centres a window of the default size, cut to the available area, on the primary screen and then
// steps it away from another project's window, if one is open. Without a screen only a size is set
// and the position is left to the window system.
void VTLMainWindowController::placeWindowWithDefaultFrame()
{
    if (!m_window)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty()) {
        m_window->resize(kMainWindowDefaultWidth, kMainWindowDefaultHeight);
        return;
    }
    const QSize size = defaultWindowSize().boundedTo(area.size());
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    if (const QWidget* from = cascadeSourceWindow())
        frame = VTLMainWindowCascadeFrame(frame, from->geometry(), area);
    m_window->setGeometry(frame);
}

// Shows or removes the bar according to where the project's file lies now, so it can be called
// again after the file has moved. Both pointers are guarded: deleting the bar clears them, takes
// its label along, and lets a later call build the bar anew.
void VTLMainWindowController::updateRecoveryNotice()
{
    auto* mainWindow = qobject_cast<QMainWindow*>(m_window.data());
    const auto document = m_document.lock();
    const QString folder = VTLAppConstantsRecoveredProjectsPath();
    const QString path = document ? QDir::cleanPath(document->userDocumentURL().toLocalFile()) : QString();
    // Only a project directly inside the recovery folder counts: with the folder /work/rec,
    // /work/rec/a qualifies and /work/rec/b/a does not. Both sides are cleaned first, so that a
    // doubled or trailing slash cannot spoil the comparison. A document without a local file has
    // an empty path and never qualifies.
    const bool recovered = mainWindow && !folder.isEmpty() && !path.isEmpty() &&
                           QFileInfo(path).absolutePath() == QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!recovered) {
        delete m_recoveryBar.data();
        return;
    }
    if (!m_recoveryBar) {
        // The break starts a new row, so the notice stands below the main toolbar and not beside
        // it; it has to be added before the bar itself.
        mainWindow->addToolBarBreak(Qt::TopToolBarArea);
        m_recoveryBar = new QToolBar(tr("Recovered Work"), mainWindow);
        m_recoveryBar->setObjectName(QStringLiteral("recoveryBar"));
        m_recoveryBar->setMovable(false);
        m_recoveryBar->setFloatable(false);
        m_recoveryNotice = new QLabel(m_recoveryBar);
        m_recoveryNotice->setObjectName(QStringLiteral("recoveryNotice"));
        m_recoveryNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Two lines across the window; a long path is cut rather than widening the window.
        m_recoveryNotice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // An explicit minimum takes precedence over the label's own minimum size hint, which would
        // follow the length of the text.
        m_recoveryNotice->setMinimumWidth(1);
        m_recoveryNotice->setContentsMargins(8, 4, 8, 4);
        m_recoveryBar->addWidget(m_recoveryNotice);
        mainWindow->addToolBar(Qt::TopToolBarArea, m_recoveryBar);
    }
    m_recoveryNotice->setText(tr("Recovered work: the working copy of a project left open when the program last ended, kept in “%1”.\n"
                                 "Your project itself lacks these changes. To keep them, choose File > Save As… and save this copy "
                                 "over your project, or under a new name.")
                                  .arg(QDir::toNativeSeparators(path)));
}

// Adds up everything around the page. With bars of 64, rulers of 20 and a page 1024 high the
// height is 1108; the width sums both side columns, two divider handles, rulers, scroll bar and
// page. The result may exceed the screen, so the caller bounds it.
QSize VTLMainWindowController::defaultWindowSize() const
{
    // The page's pane holds the whole page beside both columns, below the bars and rulers. The
    // first page is shown only after the window is placed: the page type's size stands for it.
    const auto document = m_document.lock();
    const QSize page = VTLPageSizeForPageType(document && document->selectedPageType() ? document->selectedPageType() : 1)
                           .toSize();
    // The menu bar and the toolbars above the columns.
    int bars = 0;
    if (auto* mainWindow = qobject_cast<QMainWindow*>(m_window.data())) {
        if (const QWidget* menu = mainWindow->menuWidget())
            bars += menu->sizeHint().height();
        // isHidden() is asked and not isVisible(): before the window is first shown no bar is
        // visible, though those not explicitly hidden will take up room. Size hints are used for
        // the same reason, as nothing has been laid out yet.
        for (QToolBar* bar : mainWindow->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
            if (mainWindow->toolBarArea(bar) == Qt::TopToolBarArea && !bar->isHidden())
                bars += bar->sizeHint().height();
    }
    QSize rulers;
    int scrollBar = 0;
    if (const auto* pane = qobject_cast<const VTLRulerAnimatingScrollView*>(m_contentViewController->paneView())) {
        // What the pane loses to its rulers is the difference between its whole size and the
        // content frame with rulers showing, so the pane's current size cancels out.
        rulers = pane->size() - pane->contentFrameForRulersVisible(true).size();
        // Room for a vertical scroll bar, so that a page taller than the screen scrolls one way only.
        scrollBar = pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pane);
    }
    return {kSourceListInitialWidth + kInspectorPlaceWidth + 2 * m_splitView->handleWidth() + rulers.width() + scrollBar +
                page.width(),
            bars + rulers.height() + page.height()};
}

QWidget* VTLMainWindowController::cascadeSourceWindow() const
{
    // The frontmost window of another project: the active one, else the latest one shown.
    const auto document = m_document.lock();
    // The list is in order of construction, so overwriting this on each match leaves the most
    // recently made visible window. Windows of the same document are passed over, and null means
    // there is nothing to step away from.
    QWidget* latest = nullptr;
    for (const QPointer<VTLMainWindowController>& other : mainWindowControllers()) {
        if (!other || other == this || !other->m_window || !other->m_window->isVisible() ||
            (document && other->currentDocument() == document))
            continue;
        if (other->m_window->isActiveWindow())
            return other->m_window;
        latest = other->m_window;
    }
    return latest;
}

// ---- Selection fan-out

bool VTLMainWindowController::updateViewsForSelectionOfStructureModel(const VTLModelObjectPtr& model, ModelFinishBlock finish)
{
    // A null model becomes an empty list and not a list holding null, so the fan-out treats it as
    // an empty selection.
    return updateViewsForSelectionOfStructureModels(model ? QList<VTLModelObjectPtr>{model} : QList<VTLModelObjectPtr>{},
                                                    std::move(finish));
}

// Only the first model goes to the editor and the list, while the inspector is bound to all of
// them. An empty selection leaves editor and list untouched, calls `finish` with null and unbinds
// the previous models. The result is the editor's answer, or false when no editor was asked.
bool VTLMainWindowController::updateViewsForSelectionOfStructureModels(const QList<VTLModelObjectPtr>& models,
                                                                       ModelFinishBlock finish)
{
    const VTLModelObjectPtr first = models.value(0);
    bool result = false;
    if (first) {
        // With a content controller, `finish` is passed along in the editor's own block, so it
        // runs when the editor calls that block, possibly after this method has returned. The
        // block holds `first` strongly until then. Without a controller `finish` runs at once.
        if (m_currentContentController)
            result = m_currentContentController->updateEditorForContentObject(
                first, [first, finish](VTLContentEditingController*) {
                    if (finish)
                        finish(first);
                });
        else if (finish)
            finish(first);
        if (m_currentSourceListController)
            m_currentSourceListController->ensureSelectedObjectRepresentsModel(first);
    } else if (finish) {
        finish(nullptr);
    }
    m_selectedStructureModel = first;

    const auto document = m_document.lock();
    std::shared_ptr<VTLKeyValueObject> inspectorHolder;
    VTLPageEditorInspectorManager* inspector = mainWindowInspectorOf(document, inspectorHolder);
    if (inspector) {
        const auto activePage = VTLDocumentActivePage(document.get());
        // Only the differences are applied: going from pages A and B to B and C unbinds A, leaves
        // B alone and binds C. The document's active page is spared from unbinding even when it is
        // no longer selected.
        for (const VTLModelObjectPtr& previous : m_previousSelectedObjects)
            if (mainWindowIsInspectorBindable(previous) && !models.contains(previous) && previous != activePage)
                inspector->unbindModelFromCurrentDocument(previous);
        for (const VTLModelObjectPtr& model : models)
            if (model && mainWindowIsInspectorBindable(model) && !m_previousSelectedObjects.contains(model))
                inspector->bindModelToInspector(model);
    }
    // Stored only after both loops, which compare the new selection with the previous one.
    m_previousSelectedObjects = models;
    return result;
}

bool VTLMainWindowController::updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPath& path, ModelFinishBlock finish)
{
    // This variant reports failure: if the path leads nowhere, `finish` is still called, with
    // null.
    return displayModelObjectPath(path, std::move(finish), true);
}

bool VTLMainWindowController::updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPathPtr& path, std::function<void()> finished)
{
    if (!path)
        return false;
    // Here `finished` is not called when the path leads nowhere; the false result is the only sign
    // of it. When the path is found the block runs without learning which object that was.
    return displayModelObjectPath(*path, [finished](const VTLModelObjectPtr&) {
        if (finished)
            finished();
    }, false);
}

void VTLMainWindowController::selectContentElementAtPath(const VTLModelObjectPathPtr& path, bool clearExistingSelection)
{
    if (path)
        selectContentElementAtPath(*path, clearExistingSelection, nullptr);
}

void VTLMainWindowController::updateViewsForSelectionOfStructureModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths)
{
    updateViewsForSelectionOfStructureModelObjectPaths(paths, nullptr);
}

// Shows the page or other structure object containing the path's target, then calls `finish` with
// the target. True means that the container was found, not that the target was: `finish` may still
// receive null.
bool VTLMainWindowController::displayModelObjectPath(const VTLModelObjectPath& path, ModelFinishBlock finish, bool reportsFailure)
{
    const auto document = m_document.lock();
    const QStringList identifiers = path.identifierPath();
    // A path of a single identifier names the container itself; a longer one, such as page and
    // element, is shown by way of the element's immediate container.
    const QString containerIdentifier =
        identifiers.size() < 2 ? path.modelIdentifier() : path.immediateModelContainerIdentifier();
    const QString modelIdentifier = path.modelIdentifier();
    // The block may wait for a page to load, and a strong reference in it would keep a closed
    // project alive until then.
    std::weak_ptr<VTLDocument> weakDocument = document;
    // The object is looked up when the block runs: the page may have loaded it only then.
    auto wrapper = [weakDocument, modelIdentifier, finish](const VTLModelObjectPtr&) {
        if (!finish)
            return;
        const auto owner = weakDocument.lock();
        VTLModelObjectPtr found;
        if (owner && owner->modelManager())
            found = std::dynamic_pointer_cast<VTLModelObject>(owner->modelManager()->objectWithIdentifier(modelIdentifier));
        finish(found);
    };
    const auto activePage = VTLDocumentActivePage(document.get());
    // The container is on screen already, so nothing is selected again and the editor keeps its
    // state; the block runs before the method returns.
    if (activePage && !containerIdentifier.isEmpty() && activePage->identifier() == containerIdentifier) {
        wrapper(nullptr);
        return true;
    }
    VTLModelObjectPtr container;
    if (document && document->modelManager() && !containerIdentifier.isEmpty())
        container = std::dynamic_pointer_cast<VTLModelObject>(document->modelManager()->objectWithIdentifier(containerIdentifier));
    // Only a structure object can be selected in the list and shown by the editor. A container
    // nested deeper, such as an element holding other elements, fails here.
    if (std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(container)) {
        updateViewsForSelectionOfStructureModel(container, wrapper);
        return true;
    }
    if (finish && reportsFailure)
        finish(nullptr);
    return false;
}

bool VTLMainWindowController::updateViewsForSelectionOfStructureModelObjectPaths(
    const QList<VTLModelObjectPathPtr>& paths, ModelFinishBlock finish)
{
    // An empty list is ignored without calling `finish`; a list in which no path is usable calls
    // it with null further down.
    if (paths.isEmpty())
        return false;
    const auto document = m_document.lock();
    QList<VTLModelObjectPtr> taken;
    for (const auto& path : paths) {
        if (!path || !document || !document->modelManager())
            continue;
        auto object = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(
            document->modelManager()->objectWithIdentifier(path->modelIdentifier()));
        if (!object)
            continue;
        // The first usable object sets the kind for the whole selection, so the order of the paths
        // matters: objects that are not of its class, or of one derived from it, are left out.
        if (!taken.isEmpty() && !object->isKindOf(taken.first()->keyValueClass()))
            continue;
        taken << object;
    }
    if (taken.isEmpty()) {
        if (finish)
            finish(nullptr);
        return false;
    }
    // The list receives the whole selection, whereas the fan-out after it gets the first object
    // only; editor and inspector thus follow that one.
    if (m_currentSourceListController)
        m_currentSourceListController->selectDocumentStructureModels(taken);
    updateViewsForSelectionOfStructureModel(taken.first(), std::move(finish));
    return false;
}

bool VTLMainWindowController::selectContentElementAtPath(const VTLModelObjectPath& path, bool clearingExistingSelection,
                                                         SelectionLayerBlock selectionLayerBlock)
{
    // The block may run after the page has loaded, so the pane is held by a guarded pointer and
    // its editor is fetched only then. Without an editor the block ends early and
    // selectionLayerBlock is not called.
    QPointer<VTLContentViewController> pane(m_contentViewController);
    return updateViewsForDisplayOfModelObjectPath(path, [pane, clearingExistingSelection, selectionLayerBlock](const VTLModelObjectPtr& found) {
        VTLPageEditorController* editor = pane ? pane->contentEditorViewController() : nullptr;
        if (!editor)
            return;
        // The old selection is cleared before the highlight, as clearing afterwards would take
        // away the new one too. It is cleared even if the target was not found, since this display
        // variant also reports failure.
        if (clearingExistingSelection)
            editor->deselectAllDomElements();
        std::shared_ptr<VTLEditingSelectionHostLayer> layer;
        if (found && dynamic_cast<VTLContentElement*>(found.get()))
            layer = editor->highlightContentElement(found, 1);
        // The layer is null when the target is missing or is not a content element, so the
        // receiver has to allow for that.
        if (selectionLayerBlock)
            selectionLayerBlock(layer, editor->webView());
    });
}
