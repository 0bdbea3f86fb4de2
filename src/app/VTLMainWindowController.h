// VTLMainWindowController: composes one project window and fans a selection out to its panes.
//
// Composition: a split view of three columns, the left host (structure list, 200 points, limited
// to 155-350, keeps its width when the window resizes), the centre host (the page editor) and the
// inspector place (an empty pane until the inspector registers its view; its divider cannot be
// dragged). The panes of the view mode (0 layout, 1 flow) are placed in the two hosts; a mode
// switch carries the selected model across.
//
// Selection fan-out (VTLDocumentUIController): the first model goes to the centre pane, then to
// the left pane; then every model of the previous selection that is not in the new one is unbound
// from the inspector (the active page stays: the layout pane owns its binding), and every new one
// bound.
//
// Window state: "mainWindow.json" in the project's user data holds the page type the project
// shows and the window frame; a frame read back is kept on the screens present. A window without
// a saved frame is centred on the screen, or cascaded from the frontmost window of another project.
//
// The project's closing (VTLDocumentWillCloseNotification) closes what the window opened (asset
// window, sheets), empties the page editor and closes the window when it is still open. Revert
// lets the panes go of the pages before the package is read again, then shows its first page.
// The windows and sheets of other folders come through VTLMainWindowSheets.h.
//
// Main thread only.
#pragma once

#include "app/VTLMainWindowPanes.h"
#include "model/VTLChangeActionServices.h"
#include "platform/VTLNotificationCenter.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QSplitter>
#include <QToolBar>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QVariantAnimation;
class QWidget;
class VTLContentViewController;
class VTLDocument;
class VTLEditingSelectionHostLayer;
class VTLEditingWebView;
class VTLUndoManager;

extern const QString kVTLMainWindowUserDataIdentifier;        // "mainWindow.json"
extern const QString kVTLMainWindowSelectedPageTypeKey;       // "selectedPageType"
extern const QString kVTLMainWindowWindowFrameKey;            // "windowFrame"

// The rectangle as "{{x, y}, {w, h}}" and back; an unreadable string gives a null rectangle.
QString VTLMainWindowStringFromRect(const QRect& rect);
QRect VTLMainWindowRectFromString(const QString& string);
// The frame moved (and shrunk where needed) onto the screen areas given; the first area is used
// when the frame touches none. Unchanged when there is no area.
QRect VTLMainWindowConstrainFrameToScreens(const QRect& frame, const QList<QRect>& screenAreas);
// A new window's frame cascaded from another window's: its top-left corner one step right of and
// below the other's. Where it would leave the area on the right or below it gives up the overhang
// while it keeps half its size, else it goes back to the area's left or top edge. Unchanged when
// the area is empty.
QRect VTLMainWindowCascadeFrame(const QRect& frame, const QRect& fromFrame, const QRect& area);

// The structure list's place until the structure source list is built: the project's title, and
// the first page selected one turn after the window was composed.
class VTLStructureListPlaceholderPane : public VTLDocumentStructureSourceListController
{
public:
    VTLStructureListPlaceholderPane();
    ~VTLStructureListPlaceholderPane() override;
    QLabel* label() const { return m_label.data(); }

    QWidget* paneView() const override;
    void prepareForBeingHidden() override {}
    void prepareForBeingShown() override {}
    void ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model) override { (void)model; }
    void selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models) override { (void)models; }

private:
    QPointer<QLabel> m_label;
};

class VTLMainWindowController : public QObject, public VTLDocumentUIController
{
    Q_OBJECT
public:
    static constexpr int kSourceListInitialWidth = 200;
    static constexpr int kSourceListMinimumWidth = 155;
    static constexpr int kSourceListMaximumWidth = 350;
    static constexpr int kInspectorPlaceWidth = 270;
    static constexpr int kCascadeStep = 22;

    // Composes the window: `window` gets the split view as its central widget.
    VTLMainWindowController(QWidget* window, const std::shared_ptr<VTLDocument>& document);
    ~VTLMainWindowController() override;

    std::shared_ptr<VTLDocument> currentDocument() const { return m_document.lock(); }
    QWidget* window() const { return m_window.data(); }
    QSplitter* splitView() const { return m_splitView.data(); }
    QWidget* sourceListHostView() const { return m_sourceListHostView.data(); }
    QWidget* contentHostView() const { return m_contentHostView.data(); }
    QWidget* inspectorView() const { return m_inspectorView.data(); }
    // The inspector's view goes into the inspector place (nullptr empties it).
    void setInspectorPaneView(QWidget* view);

    VTLContentViewController* vtlContentViewController() const { return m_contentViewController; }
    VTLStructureListPlaceholderPane* sourceListViewController() const { return m_sourceListPlaceholder.get(); }
    VTLDocumentStructureSourceListController* currentSourceListController() const { return m_currentSourceListController; }
    VTLContentEditingController* currentContentController() const { return m_currentContentController; }
    // The panes of a view mode (not owned; they must outlive the controller or be replaced first).
    // Replacing the panes of the mode shown places the new ones at once.
    void setPanesForViewMode(quint64 mode, VTLDocumentStructureSourceListController* sourceList,
                             VTLContentEditingController* content);

    quint64 viewMode() const { return m_viewMode; }
    // The view-mode control chose a segment: the same mode again does nothing, and so does a mode
    // whose panes are not registered (the flow panes come with the flow layout).
    void changeViewMode(quint64 mode);
    // The toolbar: the view-mode control ("layoutModeItem", "flowModeItem"), the inspector and the
    // setup items ("inspectorToolbarItem", "setupToolbarItem").
    QToolBar* toolbar() const { return m_toolbar.data(); }
    // A recovered copy's window says, in a bar below the toolbar ("recoveryNotice"), where its
    // work came from and how to keep it; the bar goes once the project is saved elsewhere.
    void updateRecoveryNotice();
    QLabel* recoveryNotice() const { return m_recoveryNotice.data(); }

    bool sourceListShown() const { return m_sourceListShown; }
    void setSourceListShown(bool shown);
    void toggleSourceList() { setSourceListShown(!m_sourceListShown); }
    bool inspectorShown() const { return m_inspectorShown; }
    void setInspectorShown(bool shown);
    // The left pane and the inspector slide in and out in kPaneSlideDuration on Qt's animation
    // clock (tests drive it with their own QAnimationDriver); at once while the window is not
    // shown. The shown state changes at once; this ends running slides where they were going.
    static constexpr int kPaneSlideDuration = 150;  // milliseconds
    void finishPaneSlides();
    // 0 format inspector, 1 setup inspector, 2 hidden.
    int inspectorMode() const { return m_inspectorMode; }
    // Format button: from setup mode to format mode, else shows (mode 0) or hides (mode 2).
    void toggleInspector();
    // Setup button: from format mode to setup mode, else shows (mode 1) or hides (mode 2); a shown
    // inspector leaves no box selected in the page editor.
    void toggleSetup();
    // The two toolbar items follow the mode; values outside -1 to 2 change nothing.
    void updateIcons(int mode);
    // The styles button: the shared styles manager's panel (VTLAppDelegate::stylesManager(), a
    // QObject with the invokable toggleStylesPanel(QObject* sender) and the notifying property
    // "stylesPanelVisible"). The button follows the panel; without a manager it is disabled.
    void toggleStylesPane(QObject* sender = nullptr);
    bool stylesPaneShown() const;

    // ---- Windows and sheets (VTLMainWindowSheets.cpp)
    // The asset library's window for the project: made once, brought to the front every time.
    void openAssetManager();
    void openTemplateManager();
    void makeTemplate();
    void triggerPreview();
    // 1 FTP, 2 SFTP: the upload sheet; 3 the publication sheet; other values do nothing.
    void triggerUploadUsing(int type);
    // The upload sheet reports its end: a success ends the sheet (return code 1), a failure leaves
    // it open. Reports of dialogs that are not this window's sheet are ignored.
    void uploadPanelDidFinish(QDialog* panel, bool success);
    // Shows `sheet` window-modal over the window (VTLMainWindowSheets.h) and calls `ended` with its
    // return code when it ends.
    void beginSheet(QDialog* sheet, std::function<void(int returnCode)> ended);
    // Says over the window that a feature's folder has not registered it yet.
    void refuseUnavailableFeature(const QString& feature);
    // The sheet shown over the window now (nullptr when none).
    QDialog* currentSheet() const { return m_currentSheet.data(); }
    QWidget* assetWindow() const { return m_assetWindow.data(); }

    // ---- The project (VTLMainWindowControllerDocument.cpp)
    // Whether Revert applies: a saved project that is neither reading nor saving.
    bool canRevertDocumentToSaved() const;
    // Asks (window-modal), then reverts; `finished` hears whether the project was read again.
    void revertDocumentToSaved(std::function<void(bool reverted)> finished = {});
    // Reverts without asking.
    void revertToSavedWithoutAsking(std::function<void(bool reverted)> finished = {});

    VTLModelObjectPtr selectedStructureModel() const { return m_selectedStructureModel.lock(); }
    QList<VTLModelObjectPtr> previousSelectedObjects() const { return m_previousSelectedObjects; }

    // The undo manager of the window: a running text or mask operation's, else the project's.
    std::shared_ptr<VTLUndoManager> windowUndoManager() const;

    // ---- Window state
    QByteArray provideUserDataForIdentifier(const QString& identifier) const;
    void loadUserData();
    bool windowFrameLoadedFromUserData() const { return m_windowFrameLoadedFromUserData; }
    // Places a window that got no frame from the user data, within the main screen's area.
    void placeWindowWithDefaultFrame();
    QSize defaultWindowSize() const;

    // ---- Selection fan-out
    // Called with the model brought into view, or nullptr; every operation calls it exactly once.
    using ModelFinishBlock = std::function<void(const VTLModelObjectPtr& model)>;
    // Called with the new selection layer (or nullptr) and the editor's web view.
    using SelectionLayerBlock =
        std::function<void(const std::shared_ptr<VTLEditingSelectionHostLayer>& layer, VTLEditingWebView* webView)>;
    bool updateViewsForSelectionOfStructureModel(const VTLModelObjectPtr& model, ModelFinishBlock finish);
    bool updateViewsForSelectionOfStructureModels(const QList<VTLModelObjectPtr>& models, ModelFinishBlock finish);
    bool updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPath& path, ModelFinishBlock finish);
    // Always NO.
    bool updateViewsForSelectionOfStructureModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths,
                                                            ModelFinishBlock finish);
    bool selectContentElementAtPath(const VTLModelObjectPath& path, bool clearingExistingSelection,
                                    SelectionLayerBlock selectionLayerBlock);

    // ---- VTLDocumentUIController (the change stream around undo and redo)
    bool updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPathPtr& path, std::function<void()> finished) override;
    void selectContentElementAtPath(const VTLModelObjectPathPtr& path, bool clearExistingSelection) override;
    void updateViewsForSelectionOfStructureModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths) override;

private slots:
    void stylesManagerDidChange();

private:
    void documentWillClose(const void* closing);
    void observeStylesManager();
    QWidget* cascadeSourceWindow() const;
    void configureForViewMode(quint64 mode);
    void buildToolbar();
    void setInspectorMode(int mode);
    void placePaneView(QWidget* host, QWidget* view);
    void selectFirstPageIfNothingSelected();
    // `reportsFailure`: whether the finish block hears of a path that cannot be shown.
    bool displayModelObjectPath(const VTLModelObjectPath& path, ModelFinishBlock finish, bool reportsFailure);

    std::weak_ptr<VTLDocument> m_document;
    QPointer<QWidget> m_window;
    QPointer<QSplitter> m_splitView;
    QPointer<QWidget> m_sourceListHostView;
    QPointer<QWidget> m_contentHostView;
    QPointer<QWidget> m_inspectorView;
    QPointer<QToolBar> m_toolbar;
    QPointer<QToolBar> m_recoveryBar;
    QPointer<QLabel> m_recoveryNotice;
    QPointer<QAction> m_layoutModeItem;
    QPointer<QAction> m_flowModeItem;
    QPointer<QAction> m_inspectorToolbarItem;
    QPointer<QAction> m_setupToolbarItem;
    QPointer<QAction> m_stylesPaneToolbarItem;
    QPointer<QObject> m_observedStylesManager;
    QMetaObject::Connection m_stylesManagerConnection;
    QPointer<QDialog> m_currentSheet;
    QPointer<QDialog> m_revertQuestion;
    QPointer<QWidget> m_assetWindow;
    VTLObserverToken m_documentWillCloseToken;
    bool m_documentClosing = false;
    int m_inspectorMode = 0;
    VTLContentViewController* m_contentViewController = nullptr;
    std::unique_ptr<VTLStructureListPlaceholderPane> m_sourceListPlaceholder;
    struct Panes
    {
        VTLDocumentStructureSourceListController* sourceList = nullptr;
        VTLContentEditingController* content = nullptr;
    };
    Panes m_layoutPanes;
    Panes m_flowPanes;
    VTLDocumentStructureSourceListController* m_currentSourceListController = nullptr;
    VTLContentEditingController* m_currentContentController = nullptr;
    quint64 m_viewMode = 0;
    bool m_sourceListShown = true;
    bool m_inspectorShown = true;
    int m_savedSourceListDividerPos = kSourceListInitialWidth;
    QPointer<QVariantAnimation> m_sourceListSlide;
    QPointer<QVariantAnimation> m_inspectorSlide;
    // Slides `pane` from width `from` to `to`, sizing it through `setWidth`; `completion` runs at
    // the end (also when the slide is finished early). Without a shown window only `completion` runs.
    void slidePane(QPointer<QVariantAnimation>& slide, int from, int to, std::function<void(int)> setWidth,
                   std::function<void()> completion);
    void completeSourceListShown(bool shown);
    void completeInspectorShown(bool shown);
    bool m_windowFrameLoadedFromUserData = false;
    std::weak_ptr<VTLModelObject> m_selectedStructureModel;
    QList<VTLModelObjectPtr> m_previousSelectedObjects;
    // Tells the persistence manager whether the window-state provider is still alive.
    std::shared_ptr<char> m_userDataOwner = std::make_shared<char>(0);
};
