/*
 * Builds the project window and its menus and carries out the commands sent to it. Menu items hold
 * action names; the window registers with the command router, which can then ask whether it
 * handles a name, what state the command is in, and to perform it. Its own actions mostly go on to
 * the window controller, while names outside its own list are offered to the page editor. The same
 * action strings are compared in the menu tables, the list of own actions, validation and
 * execution, so these must agree. Closing is governed by a flag that lets the window go without
 * asking again.
 */
#include "app/VTLMainWindow.h"

#include "app/VTLAppDelegate.h"
#include "app/VTLAppServices.h"
#include "app/VTLApplication.h"
#include "app/VTLContentViewController.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLPreferences.h"
#include "app/VTLShowHideMenuItem.h"
#include "export/VTLExportDocumentBundleCommands.h"
#include "foundation/VTLDebugging.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "pageeditor/VTLPageEditorController.h"
#include "text/VTLContentTextInspectorServices.h"
#include "platform/VTLUndoManager.h"
#include "ui/VTLMenu.h"

#include <QApplication>
#include <array>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

// Name of a dynamic property read from the active window in canBecomeKeyWindow().
const QString kVTLStylesPanelWindowPanelIsInspectorBoundAssocObjKey = QStringLiteral("__isStylesPanelInspectorBound");
// Compared with meta-object class names by inherits(), so it must match the class's name exactly;
// the compiler does not check it.
const char* const kVTLInspectorNumberTextFieldClassName = "VTLInspectorNumberTextField";

namespace {

// Width of the inspector strip at the window's right edge and height of the toolbar above it.
constexpr int kMainWindowInspectorStripWidth = 270;
constexpr int kMainWindowToolbarHeight = 70;

// An item without a key gets neither the key entry nor the modifier entry, so the default modifier
// matters only together with a key.
QVariantMap mainMenuItem(const QString& title, const QString& action, const QString& key = QString(),
                         unsigned modifiers = kVTLEventModifierCommand)
{
    QVariantMap item{{kVTLMenuTitleKey, title}, {kVTLMenuActionKey, VTLMenuAction(action)}};
    if (!key.isEmpty()) {
        item.insert(kVTLMenuKeyEquivalentKey, key);
        item.insert(kVTLMenuKeyEquivalentModifierKey, modifiers);
    }
    return item;
}

QVariantMap mainMenuSeparator()
{
    return {{kVTLMenuSeparatorKey, true}};
}

// The insertions the page editor performs from buttons (its menu table knows only "insertTextBox:",
// which reaches it through the command router): the window performs them as menu commands.
const QStringList& mainWindowButtonInsertionActions()
{
    // The order is significant: performAction() uses the index in this list to pick the editor
    // method from a table in the same order.
    static const QStringList actions{QStringLiteral("insertImageBox:"), QStringLiteral("insertSlideShowBox:"),
                                     QStringLiteral("insertLineBox:"),  QStringLiteral("insertShapeBox:"),
                                     QStringLiteral("insertVideoBox:"), QStringLiteral("insertSubarticleBox:")};
    return actions;
}

// Enabled as the page editor enables Insert Text Box: whenever it shows a page.
bool mainWindowCanInsertInto(const VTLPageEditorController* editor)
{
    // Insert Text Box stands in for all insertions here, as the editor's table does not know the
    // others. The editor must both accept the command and have it enabled; a null editor gives
    // false.
    return editor && editor->canPerformWebViewAction(QStringLiteral("insertTextBox:"))
           && editor->isMenuCommandEnabled(QStringLiteral("insertTextBox:"));
}

bool isInspectorNumberField(const QWidget* widget)
{
    // A widget counts either by its class or by carrying the dynamic property, so other widgets
    // can opt in without deriving from the class.
    return widget && (widget->inherits(kVTLInspectorNumberTextFieldClassName) ||
                      widget->property("vtlInspectorNumberField").toBool());
}

} // namespace

VTLMainWindow::VTLMainWindow(const std::shared_ptr<VTLDocument>& document, QWidget* parent)
    : QMainWindow(parent), m_document(document)
{
    // The window deletes itself once a close is accepted, so code that may run later has to hold
    // it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("VTLMainWindow"));
    resize(1024, 720);
    // Created before the title is set, because updateTitle() reaches the source list through the
    // controller without a null check.
    m_controller = new VTLMainWindowController(this, document);
    buildMenus();
    // Placed again now that the menu bar takes its height.
    if (!m_controller->windowFrameLoadedFromUserData())
        m_controller->placeWindowWithDefaultFrame();
    updateTitle();
    // Registered last, when the controller and menus exist, since the router may then ask this
    // window about commands.
    VTLCommandRouter::shared()->setWindowController(this, this);
}

VTLMainWindow::~VTLMainWindow()
{
    // Removes the registration made in the constructor, so the router keeps no pointer to a
    // destroyed window.
    VTLCommandRouter::shared()->setWindowController(this, nullptr);
}

// Reads back the text that updateTitle() last put into the source list's label.
QString VTLMainWindow::placeholderTitle() const
{
    return m_controller->sourceListViewController()->label()->text();
}

void VTLMainWindow::updateTitle()
{
    const QString name = m_document ? m_document->displayName() : QString();
    // Qt replaces the "[*]" marker with an asterisk while the window is flagged as modified and
    // with nothing otherwise: "Spring[*]" reads "Spring*" after an edit. The label below gets the
    // plain name.
    setWindowTitle(name + QStringLiteral("[*]"));
    setWindowModified(m_document && m_document->isDocumentEdited());
    m_controller->sourceListViewController()->label()->setText(name);
    m_controller->updateRecoveryNotice();
}

// Each menu is a table of titles, action names and shortcuts turned into a QMenu; no item calls
// the window directly, apart from the debug entry. The View menu is put together by hand because
// its first item is a special one.
void VTLMainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    const QVariantList fileItems{
        mainMenuItem(tr("New Project"), QStringLiteral("newDocument:"), QStringLiteral("n")),
        mainMenuItem(tr("Open…"), QStringLiteral("openDocument:"), QStringLiteral("o")),
        mainMenuSeparator(),
        mainMenuItem(tr("Close"), QStringLiteral("performClose:"), QStringLiteral("w")),
        mainMenuItem(tr("Save"), QStringLiteral("saveDocument:"), QStringLiteral("s")),
        mainMenuItem(tr("Save As…"), QStringLiteral("saveDocumentAs:"), QStringLiteral("S")),
        mainMenuItem(tr("Revert to Saved"), QStringLiteral("revertDocumentToSaved:")),
        mainMenuSeparator(),
        mainMenuItem(tr("&Export…"), QStringLiteral("exportBundle:")),
        mainMenuItem(tr("Upload via FTP…"), QStringLiteral("uploadUsingFTP:")),
        mainMenuItem(tr("Upload via SFTP…"), QStringLiteral("uploadUsingSFTP:")),
        mainMenuItem(tr("&Publish…"), QStringLiteral("publishToService:")),
        mainMenuSeparator(),
        mainMenuItem(tr("Preferences…"), QStringLiteral("showPreferences:"), QStringLiteral(",")),
        mainMenuSeparator(),
        mainMenuItem(tr("Quit"), QStringLiteral("terminate:"), QStringLiteral("q")),
    };
    QMenu* file = VTLMenuCreateWithCommonTarget(nullptr, fileItems, bar);
    file->setTitle(tr("&File"));
    // Open Recent, between Open and Close: rebuilt from the preference each time it shows.
    QMenu* recent = new QMenu(tr("Open Recent"), file);
    recent->setObjectName(QStringLiteral("openRecentMenu"));
    connect(recent, &QMenu::aboutToShow, recent, [recent] {
        // Deletes the old entries, and with them the connections that use those entries as
        // context, so nothing piles up from one showing to the next.
        recent->clear();
        for (const QString& path : VTLPreferencesRecentDocumentPaths()) {
            // Only the last extension is removed: a file "issue.v2.ext" is listed as "issue.v2".
            // Two files with the same name in different folders look alike, and the tool tip holds
            // the full path.
            QAction* item = recent->addAction(QFileInfo(path).completeBaseName());
            item->setToolTip(path);
            // The path is captured by value, because the loop variable is gone by the time the
            // item is chosen.
            QObject::connect(item, &QAction::triggered, item, [path] {
                if (auto* delegate = VTLAppDelegate::shared())
                    delegate->openProject(QUrl::fromLocalFile(path));
            });
        }
        recent->addSeparator();
        QAction* clear = recent->addAction(tr("Clear Menu"));
        QObject::connect(clear, &QAction::triggered, clear, [] {
            VTLPreferencesSetValueForKey(kVTLPreferencesRecentDocumentPathsKey, QVariant());
        });
    });
    // Index 3 counts separators: New Project 0, Open 1, separator 2, Close 3. The submenu goes in
    // before Close, so changing the first rows of the file table means changing this number.
    file->insertMenu(file->actions().value(3), recent);
    bar->addMenu(file);

    const QVariantList editItems{
        mainMenuItem(tr("Undo"), QStringLiteral("undo:"), QStringLiteral("z")),
        mainMenuItem(tr("Redo"), QStringLiteral("redo:"), QStringLiteral("Z")),
        mainMenuSeparator(),
        mainMenuItem(tr("Cut"), QStringLiteral("cut:"), QStringLiteral("x")),
        mainMenuItem(tr("Copy"), QStringLiteral("copy:"), QStringLiteral("c")),
        mainMenuItem(tr("Paste"), QStringLiteral("paste:"), QStringLiteral("v")),
        mainMenuItem(tr("Delete"), QStringLiteral("delete:")),
        mainMenuItem(tr("Select All"), QStringLiteral("selectAll:"), QStringLiteral("a")),
    };
    QMenu* edit = VTLMenuCreateWithCommonTarget(nullptr, editItems, bar);
    edit->setTitle(tr("&Edit"));
    bar->addMenu(edit);

    QMenu* view = new QMenu(tr("&View"), bar);
    m_sourceListItem = new VTLShowHideMenuItem(QStringLiteral("Show Source List"), view);
    m_sourceListItem->setObjectName(QStringLiteral("toggleSourceListItem"));
    // This item is not built from a table, so it is bound to its action separately.
    VTLCommandRouter::shared()->bindAction(m_sourceListItem, QStringLiteral("toggleSourceList:"));
    view->addAction(m_sourceListItem);
    const QVariantList viewItems{
        mainMenuItem(tr("Inspector"), QStringLiteral("toggleInspector:"), QStringLiteral("i"),
                     kVTLEventModifierCommand | kVTLEventModifierOption),
        mainMenuItem(tr("Setup"), QStringLiteral("toggleSetup:")),
        mainMenuItem(tr("Text Styles"), QStringLiteral("toggleStylesPane:"), QStringLiteral("t"),
                     kVTLEventModifierCommand | kVTLEventModifierOption),
        mainMenuSeparator(),
        mainMenuItem(tr("Page Layout"), QStringLiteral("showLayoutMode:"), QStringLiteral("1"),
                     kVTLEventModifierCommand | kVTLEventModifierOption),
        mainMenuItem(tr("Flow Layout"), QStringLiteral("showFlowMode:"), QStringLiteral("2"),
                     kVTLEventModifierCommand | kVTLEventModifierOption),
        mainMenuSeparator(),
        mainMenuItem(tr("Box Borders"), QStringLiteral("toggleBoxBorders:")),
    };
    // The table is built as a separate menu and its actions are then added here, below the source
    // list item. Adding an action to a second menu does not change who owns it.
    for (QAction* item : VTLMenuCreateWithCommonTarget(nullptr, viewItems, view)->actions())
        view->addAction(item);
    // The menu itself was created by hand and not by the helper used for File or Edit, so it is
    // attached to the router explicitly.
    VTLCommandRouter::shared()->attachMenu(view);
    bar->addMenu(view);

    // Insertions go to the layout pane's page editor wherever the focus is.
    const QVariantList insertItems{
        mainMenuItem(tr("Text Box"), QStringLiteral("insertTextBox:")),
        mainMenuItem(tr("Image Box"), QStringLiteral("insertImageBox:")),
        mainMenuItem(tr("Slideshow"), QStringLiteral("insertSlideShowBox:")),
        mainMenuItem(tr("Line"), QStringLiteral("insertLineBox:")),
        mainMenuItem(tr("Shape"), QStringLiteral("insertShapeBox:")),
        mainMenuItem(tr("Video"), QStringLiteral("insertVideoBox:")),
        mainMenuItem(tr("Subarticle"), QStringLiteral("insertSubarticleBox:")),
    };
    QMenu* insert = VTLMenuCreateWithCommonTarget(nullptr, insertItems, bar);
    insert->setTitle(tr("&Insert"));
    insert->setObjectName(QStringLiteral("insertMenu"));
    bar->addMenu(insert);

    const QVariantList formatItems{
        mainMenuItem(tr("Show Fonts"), QStringLiteral("orderFrontFontPanel:"), QStringLiteral("t")),
        mainMenuItem(tr("Show Colors"), QStringLiteral("orderFrontColorPanel:"), QStringLiteral("C")),
    };
    QMenu* format = VTLMenuCreateWithCommonTarget(nullptr, formatItems, bar);
    format->setTitle(tr("F&ormat"));
    format->setObjectName(QStringLiteral("formatMenu"));
    bar->addMenu(format);

    const QVariantList windowItems{
        mainMenuItem(tr("Asset Library"), QStringLiteral("openAssetManager:")),
        mainMenuItem(tr("Tags"), QStringLiteral("showTagsWindow:")),
        mainMenuItem(tr("Template Manager"), QStringLiteral("openTemplateManager:")),
        mainMenuItem(tr("Make Template…"), QStringLiteral("makeTemplate:")),
        mainMenuSeparator(),
        mainMenuItem(tr("Preview"), QStringLiteral("triggerPreview:")),
    };
    QMenu* window = VTLMenuCreateWithCommonTarget(nullptr, windowItems, bar);
    window->setTitle(tr("&Window"));
    bar->addMenu(window);

    // The debug menu (tag 9001) shows only where the debugging features are on.
    QMenu* debug = new QMenu(tr("Debug"), bar);
    debug->menuAction()->setProperty("tag", 9001);
    debug->addAction(tr("Describe Command Chain"), this,
                     [] { qInfo("%s", qPrintable(VTLCommandRouter::shared()->describeChain())); });
    bar->addMenu(debug);
    // Decided once, while the menus are built; a later change of the debugging setting does not
    // reach this window's menu.
    debug->menuAction()->setVisible(VTLDebuggingFeaturesEnabled());
    m_debugMenu = debug;
}

// Decides whether a click may take the keyboard focus from a styles panel bound to the inspector.
// The answer is true unless such a panel is active, the inspector mode is not 2, and the click
// lies in the inspector strip but not on a number field. In a window 1024 wide the strip begins
// right of x 754 and below y 70.
bool VTLMainWindow::canBecomeKeyWindow(const QPoint& mouseInWindow) const
{
    QWidget* key = QApplication::activeWindow();
    if (!key || key == this || !key->property(kVTLStylesPanelWindowPanelIsStylesPanelAssocObjKey.toUtf8()).toBool() ||
        !key->property(kVTLStylesPanelWindowPanelIsInspectorBoundAssocObjKey.toUtf8()).toBool())
        return true;
    // The application service, when set, takes precedence over the controller's own mode. The
    // const_cast is needed because the service takes a non-const window.
    const auto& inspectorMode = VTLAppServicesShared().inspectorModeOfWindow;
    if ((inspectorMode ? inspectorMode(const_cast<VTLMainWindow*>(this)) : m_controller->inspectorMode()) == 2)
        return true;
    // The strip right of width - 270, below the toolbar's 70 points.
    if (mouseInWindow.x() <= width() - kMainWindowInspectorStripWidth || mouseInWindow.y() <= kMainWindowToolbarHeight)
        return true;
    // childAt() gives the innermost widget, which may be a part inside a number field, so the
    // parents are tried in turn. The walk ends with null on reaching the window itself.
    QWidget* hit = childAt(mouseInWindow);
    while (hit && !isInspectorNumberField(hit))
        hit = hit->parentWidget() == this ? nullptr : hit->parentWidget();
    // Stored even when null, so a click elsewhere in the strip forgets the field remembered
    // before.
    m_sizeField = hit;
    if (!hit)
        return false;
    // Reached only for a number field: the panel that was active is remembered together with the
    // field.
    m_stylesWindow = key;
    return true;
}

void VTLMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Qt sends this event both when a window gains and when it loses activation, so only the gain
    // is passed on. A window that is already closing is not announced as the main one.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || m_closing)
        return;
    if (auto* delegate = VTLAppDelegate::shared())
        delegate->projectWindowBecameMain(this);
}

void VTLMainWindow::closeEvent(QCloseEvent* event)
{
    // Once closing has been decided, further close events pass without another question and
    // without telling the delegate twice.
    if (m_closing)
        return event->accept();
    // The event is refused for now and the window stays open while closeAskingAboutChanges() takes
    // over.
    if (closeNeedsQuestion()) {
        event->ignore();
        closeAskingAboutChanges();
        return;
    }
    // Set before the delegate is called, so that a close or activation event arriving during that
    // call finds the flag.
    m_closing = true;
    if (auto* delegate = VTLAppDelegate::shared())
        delegate->projectWindowWillClose(this);
    event->accept();
}

// The page editor, if there is one and it accepts the action; otherwise null, which
// handlesAction() reads as not handled.
VTLCommandTarget* VTLMainWindow::supplementalTargetForAction(const QString& action) const
{
    VTLPageEditorController* editor = pageEditor();
    return editor && editor->canPerformWebViewAction(action) ? editor : nullptr;
}

bool VTLMainWindow::handlesAction(const QString& action) const
{
    return handlesOwnAction(action) || supplementalTargetForAction(action);
}

bool VTLMainWindow::handlesOwnAction(const QString& action) const
{
    // Each name listed here needs its own branch in performAction(), because whatever is left over
    // there ends in the final branch and saves the document. "insertTextBox:" is absent on purpose
    // of the split: it goes to the page editor.
    static const QStringList actions{
        QStringLiteral("performClose:"),       QStringLiteral("saveDocument:"),       QStringLiteral("saveDocumentAs:"),
        QStringLiteral("revertDocumentToSaved:"), QStringLiteral("undo:"),             QStringLiteral("redo:"),
        QStringLiteral("toggleSourceList:"),   QStringLiteral("toggleInspector:"),    QStringLiteral("toggleSetup:"),
        QStringLiteral("toggleStylesPane:"),   QStringLiteral("openAssetManager:"),   QStringLiteral("openTemplateManager:"),
        QStringLiteral("makeTemplate:"),       QStringLiteral("triggerPreview:"),     QStringLiteral("uploadUsingFTP:"),
        QStringLiteral("uploadUsingSFTP:"),    QStringLiteral("publishToService:"),   QStringLiteral("orderFrontFontPanel:"),
        QStringLiteral("orderFrontColorPanel:"), QStringLiteral("showTagsWindow:"), QStringLiteral("toggleBoxBorders:"),
        QStringLiteral("exportBundle:"), QStringLiteral("showLayoutMode:"), QStringLiteral("showFlowMode:")};
    return actions.contains(action) || mainWindowButtonInsertionActions().contains(action);
}

std::shared_ptr<VTLMagazineDocumentMetadata> VTLMainWindow::projectMetadata() const
{
    // Null both without a document and for a document that is not a magazine project, so callers
    // have to test the result.
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document);
    return project ? project->metadata() : nullptr;
}

// Null when the controller, the content pane or its editor is missing; callers test this one
// result in place of the three steps.
VTLPageEditorController* VTLMainWindow::pageEditor() const
{
    VTLContentViewController* pane = m_controller ? m_controller->vtlContentViewController() : nullptr;
    return pane ? pane->contentEditorViewController() : nullptr;
}

// Fills in only what depends on the window. Own actions without a branch keep the state they were
// passed with. For the two layout modes, view mode 1 gives Flow Layout state 1 and Page Layout
// state 0, so exactly one is marked in modes 0 and 1.
void VTLMainWindow::validateAction(const QString& action, VTLActionState& state) const
{
    // The same split as in performAction(), so a command is validated by the object that will
    // carry it out.
    if (!handlesOwnAction(action)) {
        if (VTLCommandTarget* supplemental = supplementalTargetForAction(action))
            supplemental->validateAction(action, state);
        return;
    }
    const std::shared_ptr<VTLUndoManager> undo = m_controller->windowUndoManager();
    if (action == QLatin1String("toggleSourceList:"))
        state.state = m_controller->sourceListShown() ? 1 : 0;
    else if (action == QLatin1String("undo:"))
        state.enabled = undo && undo->canUndo();
    else if (action == QLatin1String("redo:"))
        state.enabled = undo && undo->canRedo();
    else if (action == QLatin1String("revertDocumentToSaved:"))
        state.enabled = m_controller->canRevertDocumentToSaved();
    else if (action == QLatin1String("toggleStylesPane:"))
        state.state = m_controller->stylesPaneShown() ? 1 : 0;
    else if (action == QLatin1String("toggleBoxBorders:")) {
        // Without a project the command is disabled and its state is 0; otherwise the state
        // follows the stored setting.
        const auto metadata = projectMetadata();
        state.enabled = metadata != nullptr;
        state.state = metadata && metadata->documentBoxBordersVisible() ? 1 : 0;
    }
    else if (action == QLatin1String("showLayoutMode:") || action == QLatin1String("showFlowMode:"))
        state.state = m_controller->viewMode() == (action == QLatin1String("showFlowMode:") ? 1u : 0u) ? 1 : 0;
    else if (mainWindowButtonInsertionActions().contains(action))
        state.enabled = mainWindowCanInsertInto(pageEditor());
}

// Runs the window's own actions and passes other names to the page editor if it accepts them; a
// name neither knows is ignored. The order of the branches matters at the end, where everything
// not matched before is treated as a save.
void VTLMainWindow::performAction(const QString& action, QObject* sender)
{
    if (!handlesOwnAction(action)) {
        if (VTLCommandTarget* supplemental = supplementalTargetForAction(action))
            supplemental->performAction(action, sender);
        return;
    }
    if (action == QLatin1String("performClose:")) {
        closeAskingAboutChanges();
    } else if (action == QLatin1String("toggleSourceList:")) {
        m_controller->toggleSourceList();
    } else if (action == QLatin1String("toggleInspector:")) {
        m_controller->toggleInspector();
    } else if (action == QLatin1String("toggleSetup:")) {
        m_controller->toggleSetup();
    } else if (action == QLatin1String("revertDocumentToSaved:")) {
        // The callback may run after the window has closed and deleted itself, so it holds a
        // guarded pointer and not `this`. The title is refreshed whatever the result was.
        QPointer<VTLMainWindow> self(this);
        m_controller->revertDocumentToSaved([self](bool) {
            if (self)
                self->updateTitle();
        });
    } else if (action == QLatin1String("toggleStylesPane:")) {
        m_controller->toggleStylesPane(sender);
    } else if (action == QLatin1String("showLayoutMode:") || action == QLatin1String("showFlowMode:")) {
        // The numbers are the view modes validateAction() compares with: 1 for flow, 0 for page
        // layout.
        m_controller->changeViewMode(action == QLatin1String("showFlowMode:") ? 1 : 0);
    } else if (action == QLatin1String("toggleBoxBorders:")) {
        // A project setting like the rulers: stored with the project, the page editor's overlay follows it.
        if (const auto metadata = projectMetadata())
            metadata->setDocumentBoxBordersVisible(!metadata->documentBoxBordersVisible());
    } else if (action == QLatin1String("openAssetManager:")) {
        m_controller->openAssetManager();
    } else if (action == QLatin1String("openTemplateManager:")) {
        m_controller->openTemplateManager();
    } else if (action == QLatin1String("makeTemplate:")) {
        m_controller->makeTemplate();
    } else if (action == QLatin1String("triggerPreview:")) {
        m_controller->triggerPreview();
    } else if (action == QLatin1String("exportBundle:")) {
        if (const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document))
            VTLExportBundleFromSavePanel(*project, this);
    } else if (action == QLatin1String("uploadUsingFTP:")) {
        // FTP, SFTP and publishing share one controller method and differ only in this number: 1,
        // 2 and 3.
        m_controller->triggerUploadUsing(1);
    } else if (action == QLatin1String("uploadUsingSFTP:")) {
        m_controller->triggerUploadUsing(2);
    } else if (action == QLatin1String("publishToService:")) {
        m_controller->triggerUploadUsing(3);
    } else if (action == QLatin1String("showTagsWindow:")) {
        // The method is called by name through the meta-object system, so showWindow must be a
        // slot or invokable there. Without a delegate or a panel the command does nothing.
        if (VTLAppDelegate* delegate = VTLAppDelegate::shared(); delegate && delegate->tagsPanelController())
            QMetaObject::invokeMethod(delegate->tagsPanelController(), "showWindow");
    } else if (action == QLatin1String("orderFrontFontPanel:")) {
        VTLApplication::orderFrontFontPanel();
    } else if (action == QLatin1String("orderFrontColorPanel:")) {
        VTLApplication::orderFrontColorPanel(sender);
    } else if (mainWindowButtonInsertionActions().contains(action)) {
        // Tested again here, as the action can be performed without having been validated first,
        // and the editor may be null.
        VTLPageEditorController* editor = pageEditor();
        if (!mainWindowCanInsertInto(editor))
            return;
        // Never -1, because this branch is entered only for names in the list. "insertLineBox:"
        // has index 2 and so calls insertLineBox. A new insertion has to be added at the same
        // position in both tables, and the array size raised with it.
        const int which = mainWindowButtonInsertionActions().indexOf(action);
        const std::array<void (VTLPageEditorController::*)(), 6> inserts{
            &VTLPageEditorController::insertImageBox, &VTLPageEditorController::insertSlideShowBox,
            &VTLPageEditorController::insertLineBox,  &VTLPageEditorController::insertShapeBox,
            &VTLPageEditorController::insertVideoBox, &VTLPageEditorController::insertSubarticleBox};
        (editor->*inserts[size_t(which)])();
    } else if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
        // The manager is fetched at the time of the command and may be null, in which case nothing
        // happens.
        if (const std::shared_ptr<VTLUndoManager> undo = m_controller->windowUndoManager())
            action == QLatin1String("undo:") ? undo->undo() : undo->redo();
    } else if (auto* delegate = VTLAppDelegate::shared()) {
        // Reached by "saveDocument:" and "saveDocumentAs:"; the second argument is true only for
        // the latter.
        delegate->saveProject(m_document, action == QLatin1String("saveDocumentAs:"));
    }
}
