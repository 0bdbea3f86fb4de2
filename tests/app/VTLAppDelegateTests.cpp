#include "VTLAppDelegateTestFixture.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppDelegate.h"
#include "app/VTLAppServices.h"
#include "app/VTLContentViewController.h"
#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLMainWindow.h"
#include "app/VTLPreferences.h"
#include "app/VTLPreferencesWindowController.h"
#include "app/VTLShowHideMenuItem.h"
#include "export/VTLExportTemplateInstallation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelDocumentContext.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"
#include "pageeditor/VTLPageEditorController.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "graphics/VTLFont.h"
#include "foundation/VTLCSSColor.h"
#include "foundation/VTLResources.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "pageeditor/VTLPageEditorTestSupport.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "text/VTLContentTextBox.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLUserDefaults.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "text/VTLContentTextBox.h"
#include "assets/VTLThumbnailSnapshotPool.h"
#include "assets/VTLTextAsset.h"
#include "web/VTLDOMObject.h"
#include "web/VTLEditingWebView.h"

#include "common/VTLTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <optional>
#include <QTimer>
#include <QToolBar>

namespace {

// Answers the modal alerts that show while it lives, clicking the named buttons in turn, and
// records the buttons each alert offered.
class VTLAlertAnswerer
{
public:
    explicit VTLAlertAnswerer(QStringList answers) : m_answers(std::move(answers))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    QList<QStringList> alerts;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QStringList names;
        for (QAbstractButton* button : box->buttons())
            names << button->objectName();
        alerts << names;
        const QString wanted = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        for (QAbstractButton* button : box->buttons())
            if (button->objectName() == wanted || wanted.isEmpty()) {
                button->click();
                return;
            }
        box->reject();
    }
    QStringList m_answers;
    QTimer m_timer;
};

// The styles manager as the inspector folder will register it: a panel shown or not.
class FakeStylesManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool stylesPanelVisible READ stylesPanelVisible NOTIFY stylesPanelVisibleChanged)
public:
    bool stylesPanelVisible() const { return m_visible; }
    void setStylesPanelVisible(bool visible)
    {
        m_visible = visible;
        emit stylesPanelVisibleChanged();
    }
    Q_INVOKABLE void toggleStylesPanel(QObject* sender)
    {
        senders << sender;
        setStylesPanelVisible(!m_visible);
    }
    QList<QObject*> senders;

signals:
    void stylesPanelVisibleChanged();

private:
    bool m_visible = false;
};

QByteArray templateDescription(const QString& identifier, const QString& version)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>VTLTemplateIdentifier</key><string>" +
           identifier.toUtf8() + "</string><key>VTLTemplateVersion</key><string>" + version.toUtf8() +
           "</string><key>VTLTemplateDisplayName</key><string>Magazine</string></dict></plist>";
}

class VTLAppDelegateTest : public VTLAppDelegateTestFixture
{
protected:
    void SetUp() override
    {
        VTLAppDelegateTestFixture::SetUp();
        VTLAppServicesShared().openTemplatePack = [this](const QUrl& url) { routed << "pack " + url.fileName(); };
        VTLAppServicesShared().importTagsFile = [this](const QUrl& url) { routed << "tags " + url.fileName(); };
    }
    void TearDown() override
    {
        delegate.reset();
        VTLContentSetPageThumbnailRendererLookup({});
        VTLAppDelegateTestFixture::TearDown();
    }
    // A new project in its window, its hello page loaded.
    void showNewProject(std::shared_ptr<VTLMagazineDocument>& project, VTLMainWindow*& window)
    {
        makeDelegate();
        project = delegate->newProject();
        ASSERT_TRUE(project);
        window = delegate->projectWindows().first();
        window->resize(1300, 900);
        window->show();
        VTLContentViewController* pane = window->controller()->vtlContentViewController();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return pane->contentEditorViewController()->webView() && !pane->hasPendingFinishBlock(); }, 20000));
    }
    // Edits the first box of the shown page's chain as a user does: one click selects it, a
    // second click edits. Answers the box and its host, whose operation runs.
    static void editFirstChainBox(VTLMainWindow* window, VTLContentTextBox::Ptr& first,
                                  std::shared_ptr<VTLEditingTextBoxSelectionHostLayer>& host)
    {
        VTLPageEditorController* editor = window->controller()->vtlContentViewController()->contentEditorViewController();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return editor->numberOfSelectableElements() >= 3; }, 20000));
        editor->selectAllElements();
        const QVariantMap selected = editor->selections();
        for (const QVariant& object : selected)
            if (const auto box = VTLObjectFromVariant<VTLContentTextBox>(object); box && box->containsText() && box->textRange().location == 0)
                first = box;
        ASSERT_TRUE(first);
        editor->deselectAllDomElements();
        VTLEditingWebView* webView = editor->webView();
        const QPoint at = webView->mapTo(window, webView->viewPointForHtmlPoint(first->value(kVTLInspectorMetricsFrameKey).toRectF().center()).toPoint());
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::qWait(qApp->doubleClickInterval() + 50);
        }
        host = std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(editor->selectionHostingLayerForIdentifier(first->identifier()));
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->textEditOperation());
    }
    // A new project's first chain box edited, "xy" typed after its first character (still grouped
    // into the pending typing step; the model follows each key in a box the chain goes on from) and characters 3 to 8 of the chain
    // selected from the keyboard, as a panel finds them. `typed` is the text the box then shows.
    void typeAndSelectInFirstChainBox(std::shared_ptr<VTLMagazineDocument>& project, VTLMainWindow*& window,
                                      VTLContentTextBox::Ptr& box, std::shared_ptr<VTLEditingTextBoxSelectionHostLayer>& host,
                                      QString& typed)
    {
        ASSERT_NO_FATAL_FAILURE(showNewProject(project, window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_NO_FATAL_FAILURE(editFirstChainBox(window, box, host));
        const auto operation = host->textEditOperation();
        typed = QStringLiteral("\nxy") + box->contentTextAsset()->textContent().mid(1);
        operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(1, 0)));
        QApplication::processEvents();
        for (const char c : {'x', 'y'})
            QTest::keyClick(window->windowHandle(), c);
        ASSERT_TRUE(operation->isCoalescingTyping() || operation->hasPendingTypingStep());
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(window->windowHandle(), Qt::Key_Right, Qt::ShiftModifier);
        QApplication::processEvents();
    }
    // The attributes of the runs over one character of the box's text (a later run's value wins).
    static QVariantMap runAttributesAt(const VTLContentTextBox& box, qint64 index)
    {
        QVariantMap attributes;
        for (const VTLContentTextFormatPtr& run : box.contentTextAsset()->textFormatList()->formats())
            if (qint64(run->startIdx()) <= index && index < qint64(run->endIdx()))
                attributes.insert(run->formatAttributes());
        return attributes;
    }
    // A new project shown with its page's three text boxes selected (no inspector registered).
    void showProjectWithItsTextBoxesSelected(std::shared_ptr<VTLMagazineDocument>& project, VTLMainWindow*& window,
                                             QList<VTLContentTextBox::Ptr>& boxes)
    {
        ASSERT_NO_FATAL_FAILURE(showNewProject(project, window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        VTLPageEditorController* editor = window->controller()->vtlContentViewController()->contentEditorViewController();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return editor->numberOfSelectableElements() >= 3; }, 20000));
        editor->selectAllElements();
        for (const QVariant& object : editor->selections())
            if (const auto box = VTLObjectFromVariant<VTLContentTextBox>(object))
                boxes << box;
        ASSERT_EQ(boxes.size(), 3);
    }
    QString makeTemplate(const QString& name, const QString& identifier, const QString& version, const QByteArray& page)
    {
        const QString folder = dir.filePath(QStringLiteral("in/") + name + QStringLiteral(".quillmere-export-template"));
        EXPECT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/VTLTemplate.plist"), templateDescription(identifier, version)));
        EXPECT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/page.html"), page));
        return folder;
    }
    QString installedPage(const QString& identifier) const
    {
        QFile file(dir.filePath(QStringLiteral("data/quillmere/ExportTemplates/") + identifier + QStringLiteral("/page.html")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Routes the paths, answering alerts, and waits for the import that routing started (if any).
    QList<QStringList> route(const QStringList& paths, const QStringList& answers, bool* installed = nullptr)
    {
        VTLAlertAnswerer answerer(answers);
        QSignalSpy finished(delegate.get(), &VTLAppDelegate::exportTemplateImportFinished);
        delegate->openFiles(paths);
        if (installed) {
            EXPECT_TRUE(VTLTest::waitUntil([&] { return !finished.isEmpty(); }, 30000));
            *installed = !finished.isEmpty() && finished.first().first().toBool();
        }
        return answerer.alerts;
    }

    QStringList routed;
};

} // namespace

TEST_F(VTLAppDelegateTest, FilesAreRoutedByTheirExactExtension)
{
    makeDelegate();
    const QString base = dir.filePath(QStringLiteral("files/"));
    route({base + "a.VANTOLOPROJECT", base + "b.Quillmere-Tagset", base + "c.duzezuzevoverevizav", base + "d.quillmere-tagset",
           base + "e.txt", base + "noextension", base + "f.vantoloproject.bak"},
          {});
    EXPECT_EQ(routed, (QStringList{"pack c.duzezuzevoverevizav", "tags d.quillmere-tagset"}));
    EXPECT_TRUE(delegate->pendingProjectOpens().isEmpty());

    // A project and a tag set: the project's open starts first, then the tags are imported.
    routed.clear();
    VTLAppServicesShared().importTagsFile = [this](const QUrl& url) {
        routed << QStringLiteral("tags %1 after %2 open(s)").arg(url.fileName()).arg(delegate->pendingProjectOpens().size());
    };
    route({base + "p.vantoloproject", base + "t.quillmere-tagset"}, {});
    EXPECT_EQ(routed, QStringList{"tags t.quillmere-tagset after 1 open(s)"});
    EXPECT_TRUE(VTLTest::waitUntil([&] { return delegate->pendingProjectOpens().isEmpty(); }, 30000));
    EXPECT_TRUE(delegate->projectWindows().isEmpty());  // it does not exist
}

TEST_F(VTLAppDelegateTest, ExportTemplateIsConfirmedOnceThenOfferedForReinstall)
{
    makeDelegate();
    const QString first = makeTemplate("mag", "com.example.mag", "1.0", "first");
    bool installed = false;
    QList<QStringList> alerts = route({first}, {"Import"}, &installed);
    EXPECT_TRUE(installed);
    EXPECT_EQ(alerts, (QList<QStringList>{{"Import", "DontImport"}}));
    EXPECT_EQ(installedPage("com.example.mag"), QStringLiteral("first"));
    // The modal progress window has gone: it would block every project window.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->objectName() == QLatin1String("exportTemplateImportProgress") && window->isVisible());

    // The same again: one question, to reinstall; declining keeps what is installed.
    const QString again = makeTemplate("mag2", "com.example.mag", "1.0", "second");
    alerts = route({again}, {"DontReinstall"}, &installed);
    EXPECT_FALSE(installed);
    EXPECT_EQ(alerts, (QList<QStringList>{{"Reinstall", "DontReinstall"}}));
    EXPECT_EQ(installedPage("com.example.mag"), QStringLiteral("first"));

    alerts = route({again}, {"Reinstall"}, &installed);
    EXPECT_TRUE(installed);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(installedPage("com.example.mag"), QStringLiteral("second"));

    // A newer installed version asks to downgrade; an older one to upgrade.
    alerts = route({makeTemplate("old", "com.example.mag", "0.9", "old")}, {"DontDowngrade"}, &installed);
    EXPECT_EQ(alerts, (QList<QStringList>{{"Downgrade", "DontDowngrade"}}));
    alerts = route({makeTemplate("new", "com.example.mag", "1.10", "new")}, {"DontUpgrade"}, &installed);
    EXPECT_EQ(alerts, (QList<QStringList>{{"Upgrade", "DontUpgrade"}}));
    EXPECT_EQ(installedPage("com.example.mag"), QStringLiteral("second"));

    // Declining the first import installs nothing and says so.
    alerts = route({makeTemplate("other", "com.example.other", "1", "x")}, {"DontImport"}, &installed);
    EXPECT_FALSE(installed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("data/quillmere/ExportTemplates/com.example.other")));
}

TEST_F(VTLAppDelegateTest, CorruptOrUnsafeTemplateStopsTheRestOfTheList)
{
    makeDelegate();
    const QString corrupt = dir.filePath("in/broken.quillmere-export-template");
    ASSERT_TRUE(VTLTest::writeFile(corrupt + "/VTLTemplate.plist", "not a property list"));
    const QString hostile = makeTemplate("hostile", "../../x", "1", "evil");
    const QString tags = dir.filePath("in/t.quillmere-tagset");
    for (const QString& bad : {corrupt, hostile}) {
        routed.clear();
        const QList<QStringList> alerts = route({bad, tags}, {"OK"});
        EXPECT_EQ(alerts, QList<QStringList>{{"OK"}}) << qPrintable(bad);
        EXPECT_TRUE(routed.isEmpty()) << qPrintable(bad);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("data/x")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x")));
    EXPECT_TRUE(QDir(dir.filePath("data/quillmere/ExportTemplates")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(VTLAppDelegateTest, PreferencesWindowRemembersItsPaneAndKeepsOwnHistories)
{
    VTLAppServicesShared().preferencesPanes = [] {
        return QList<VTLPreferencesPane>{
            {QStringLiteral("accounts"), QStringLiteral("Accounts"), QStringLiteral("VTLAccountsPreferencesViewController"), {}, {}},
            {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("VTLGeneralPane"), {QStringLiteral("VTLBasePane")}, {}},
        };
    };
    // The program's General pane comes first, then the registered ones.
    for (const qint64 stored : {qint64(3), qint64(-1)}) {
        VTLPreferencesSetValueForKey(kVTLPreferencesLastSelectedPreferencePaneIndexKey, stored);
        makeDelegate();
        EXPECT_EQ(delegate->preferencesController()->selectedIndex(), 0) << stored;
        delegate.reset();
    }
    VTLPreferencesSetValueForKey(kVTLPreferencesLastSelectedPreferencePaneIndexKey, 2);
    makeDelegate();
    VTLPreferencesWindowController* window = delegate->preferencesController();
    ASSERT_EQ(window->panes().size(), 3);
    EXPECT_EQ(window->panes().first().identifier, QStringLiteral("general"));
    EXPECT_EQ(window->selectedIndex(), 2);
    window->setSelectedIndex(1);
    EXPECT_EQ(VTLPreferencesIntegerForKey(kVTLPreferencesLastSelectedPreferencePaneIndexKey), 1);

    // Each pane has its own history, apart from any project's.
    const auto accounts = window->windowWillReturnUndoManager();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(window->windowWillReturnUndoManager(), accounts);
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    EXPECT_NE(static_cast<void*>(accounts.get()), static_cast<void*>(project->undoManager()));
    window->setSelectedIndex(2);
    EXPECT_NE(window->windowWillReturnUndoManager(), accounts);

    EXPECT_EQ(delegate->showPreferencesForPrefPaneOfViewControllerClass(QStringLiteral("VTLMissingPane")), nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(delegate->showPreferencesForPrefPaneOfViewControllerClass(QStringLiteral("VTLAccountsPreferencesViewController")),
              window->viewControllerAtIndex(1));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->showPreferencesForPrefPaneOfViewControllerClass(QStringLiteral("VTLBasePane")),
              window->viewControllerAtIndex(2));
}

TEST_F(VTLAppDelegateTest, ProjectWindowShowsItsTitleAndTheMenus)
{
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    ASSERT_EQ(delegate->projectWindows().size(), 1);
    VTLMainWindow* window = delegate->projectWindows().first();
    EXPECT_EQ(window->placeholderTitle(), project->displayName());
    EXPECT_EQ(delegate->frontmostDocument(), project);
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->isVisible())
            menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Insert", "F&ormat", "&Window"}));  // the debug menu stays hidden
    const QImage shown = window->grab().toImage();
    EXPECT_FALSE(shown.isNull());

    // Closing the window closes the project and releases its working copy.
    const QString workingCopy = project->activeDocumentURL().toLocalFile();
    window->close();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return delegate->projectWindows().isEmpty(); }));
    EXPECT_TRUE(project->isClosed());
    EXPECT_FALSE(delegate->frontmostDocument());
    EXPECT_TRUE(VTLWorkingCopyLock::acquire(workingCopy) != nullptr);
}

TEST_F(VTLAppDelegateTest, StylesPanelStaysKeyForClicksInTheInspectorStripAwayFromNumberFields)
{
    makeDelegate();
    ASSERT_TRUE(delegate->newProject());
    VTLMainWindow* window = delegate->projectWindows().first();
    window->resize(1000, 700);
    auto* numberField = new QLineEdit(window);
    numberField->setProperty("vtlInspectorNumberField", true);
    numberField->setGeometry(850, 300, 80, 24);
    numberField->show();

    QWidget panel(nullptr, Qt::Tool);
    panel.setProperty("__isStylesPanel", true);
    panel.setProperty("__isStylesPanelInspectorBound", true);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_EQ(QApplication::activeWindow(), &panel);

    const struct
    {
        QPoint mouse;
        bool canBecomeKey;
    } cases[] = {
        {{300, 300}, true},   // page area
        {{850, 30}, true},    // toolbar above the strip
        {{800, 500}, false},  // inspector strip, no number field
        {{860, 310}, true},   // a number field in the strip
    };
    for (const auto& c : cases)
        EXPECT_EQ(window->canBecomeKeyWindow(c.mouse), c.canBecomeKey) << c.mouse.x() << "," << c.mouse.y();
    EXPECT_EQ(window->sizeField(), numberField);
    EXPECT_EQ(window->stylesWindow(), &panel);

    // Not bound to the inspector, or the inspector hidden: the window may always become key.
    VTLAppServicesShared().inspectorModeOfWindow = [](QWidget*) { return 2; };
    EXPECT_TRUE(window->canBecomeKeyWindow({800, 500}));
    VTLAppServicesShared().inspectorModeOfWindow = nullptr;
    panel.setProperty("__isStylesPanelInspectorBound", false);
    EXPECT_TRUE(window->canBecomeKeyWindow({800, 500}));
}

TEST(VTLShowHideMenuItemTest, TitleFollowsTheState)
{
    const struct
    {
        QString title;
        int state;
        QString shown;
    } cases[] = {
        {QStringLiteral("Show Inspector"), 1, QStringLiteral("Hide Inspector")},
        {QStringLiteral("Show Inspector"), 0, QStringLiteral("Show Inspector")},
        {QStringLiteral("Hide Source List"), 0, QStringLiteral("Show Source List")},
        {QStringLiteral("Toolbar"), 1, QStringLiteral("Hide Toolbar")},
        {QStringLiteral("Toolbar"), -1, QStringLiteral("Show Toolbar")},
    };
    for (const auto& c : cases) {
        VTLShowHideMenuItem item(c.title);
        item.setState(c.state);
        EXPECT_EQ(item.text(), c.shown) << qPrintable(c.title) << c.state;
    }
    VTLShowHideMenuItem item(QStringLiteral("Show Inspector"));
    item.setState(1);
    item.setState(0);
    EXPECT_EQ(item.text(), QStringLiteral("Show Inspector"));
    EXPECT_EQ(item.titleName(), QStringLiteral("Inspector"));
}

TEST_F(VTLAppDelegateTest, NewProjectShowsItsDefaultTextOnTheHelloPage)
{
    std::shared_ptr<VTLMagazineDocument> project;
    VTLMainWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(showNewProject(project, window));
    VTLContentViewController* pane = window->controller()->vtlContentViewController();
    const auto page = VTLDocumentActivePage(project.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), QStringLiteral("Hello!"));
    // The three chained boxes run the project's default text.
    const QString expected = VTLTextAsset::defaultString().simplified();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_NE(expected, QStringLiteral("text asset default string"));  // the string table was found
    VTLEditingWebView* webView = pane->contentEditorViewController()->webView();
    QString shown;
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        shown = webView->domDocument().body().textContent().simplified();
        return shown.size() > 250;
    }, 20000)) << qPrintable(shown);
    // In order from box to box; what does not fit the third box stays out of view.
    EXPECT_TRUE(expected.startsWith(shown)) << qPrintable(shown);

    // Select All from anywhere in the window reaches the page editor (its three boxes); Undo stays
    // the window's own.
    VTLPageEditorController* editor = pane->contentEditorViewController();
    QWidget* elsewhere = window->controller()->sourceListHostView();
    EXPECT_EQ(VTLCommandRouter::shared()->targetForAction(QStringLiteral("undo:"), nullptr, elsewhere),
              static_cast<VTLCommandTarget*>(window));
    ASSERT_TRUE(VTLCommandRouter::shared()->sendAction(QStringLiteral("selectAll:"), nullptr, nullptr, elsewhere));
    EXPECT_EQ(editor->numberOfSelectedElements(), 3);
    EXPECT_FALSE(VTLCommandRouter::shared()->validateAction(QStringLiteral("selectAll:"), nullptr, elsewhere).enabled);
    window->grab().save(QDir::temp().filePath(QStringLiteral("vantolo-hello-window.png")));
}

// Ctrl+Z pressed in the project window while a text box is edited undoes the typing (the running
// operation's stream), and the project's own history is left alone.
TEST_F(VTLAppDelegateTest, CtrlZInTheWindowUndoesTypingInTheEditedTextBox)
{
    VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = delegate->projectWindows().first();
    window->resize(1300, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    VTLContentViewController* pane = window->controller()->vtlContentViewController();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return pane->contentEditorViewController()->webView() && !pane->hasPendingFinishBlock(); }, 20000));
    VTLPageEditorController* editor = pane->contentEditorViewController();
    const auto page = VTLDocumentActivePage(project.get());
    ASSERT_TRUE(page);
    const VTLPage::ManagerPtr manager = page->acquireContentElementsManager();
    std::shared_ptr<VTLContentTextBox> box;
    for (const auto& child : manager->children())
        if ((box = std::dynamic_pointer_cast<VTLContentTextBox>(child)))
            break;
    ASSERT_TRUE(box);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return editor->hasSelectableFrameForIdentifier(box->identifier()); }, 20000));
    const auto layer = std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(
        editor->highlightDomElementWithIdentifier(box->identifier(), editor->currentSelectionState()));
    ASSERT_TRUE(layer);
    layer->beginTextEditing();
    const auto operation = layer->textEditOperation();
    ASSERT_TRUE(operation);
    operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(quint64(box->textRange().location + 3), 0)));
    QTest::qWait(10);
    const QString before = box->contentTextAsset()->textContent();
    const int projectSteps = project->changeStream()->undoCount();

    QTest::keyClick(window->windowHandle(), Qt::Key_Q);
    ASSERT_EQ(box->contentTextAsset()->textContent().size(), before.size() + 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->contentTextAsset()->textContent(), before);
    EXPECT_EQ(operation->changeStream()->redoCount(), 1);
    EXPECT_EQ(project->changeStream()->undoCount(), projectSteps);
    // Typing coalesced (the user's default): the pending step closes and is undone. The two keys
    // are one step when both came within the typing pause (0.75 s); a loaded machine may take
    // longer over them, and then each is a step of its own, undone one by one.
    VTLUserDefaults::standardUserDefaults().setBool(false, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    QElapsedTimer typing;
    typing.start();
    QTest::keyClick(window->windowHandle(), Qt::Key_W);
    QTest::keyClick(window->windowHandle(), Qt::Key_E);
    const bool pending = operation->hasPendingTypingStep();
    const qint64 typingMs = typing.elapsed();
    const bool oneStep = typingMs < 750;
    if (oneStep)
        EXPECT_TRUE(pending) << "two keys in " << typingMs << " ms";
    int undos = 0;
    do {
        QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        ++undos;
    } while (!oneStep && undos < 2 && box->contentTextAsset()->textContent() != before);
    EXPECT_FALSE(operation->hasPendingTypingStep());
    EXPECT_EQ(box->contentTextAsset()->textContent(), before) << "two keys in " << typingMs << " ms";
    EXPECT_EQ(operation->changeStream()->redoCount(), undos);
    EXPECT_EQ(project->changeStream()->undoCount(), projectSteps);
    // With the focus elsewhere in the window, the menu's Undo reaches the same stream.
    VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    QTest::keyClick(window->windowHandle(), Qt::Key_R);
    ASSERT_EQ(box->contentTextAsset()->textContent().size(), before.size() + 1);
    QWidget* elsewhere = window->controller()->sourceListHostView();
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->setFocus();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QApplication::focusWidget() == elsewhere; }));
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->contentTextAsset()->textContent(), before);
    layer->endTextEditing();
    page->unrefContentElementsManager();
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
}

TEST_F(VTLAppDelegateTest, RevertAsksThenShowsTheSavedProjectAgain)
{
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = delegate->projectWindows().first();
    window->show();
    VTLContentViewController* pane = window->controller()->vtlContentViewController();
    const auto shownAndLoaded = [&] {
        return VTLDocumentActivePage(project.get()) && pane->contentEditorViewController()->webView() &&
               !pane->hasPendingFinishBlock();
    };
    ASSERT_TRUE(VTLTest::waitUntil(shownAndLoaded, 20000));
    // A project never saved has nothing to revert to.
    EXPECT_FALSE(window->controller()->canRevertDocumentToSaved());

    bool done = false, saved = false;
    project->saveDocumentToURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Revert.vantoloproject"))), VTLSaveOperation::SaveAs,
                               [&](bool ok) {
                                   done = true;
                                   saved = ok;
                               });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(window->controller()->canRevertDocumentToSaved());
    const auto before = VTLDocumentActivePage(project.get());
    before->setTitle(QStringLiteral("Changed"));

    // Answers the question with the button and waits for the revert's end.
    const auto revertAnswering = [&](const QString& button) {
        VTLAlertAnswerer answerer({button});
        std::optional<bool> reverted;
        window->controller()->revertDocumentToSaved([&](bool ok) { reverted = ok; });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return reverted.has_value(); }, 30000));
        EXPECT_EQ(answerer.alerts, (QList<QStringList>{{"Cancel", "Revert"}}));
        return reverted.value_or(false);
    };
    // Cancelled: nothing changes.
    EXPECT_FALSE(revertAnswering(QStringLiteral("Cancel")));
    EXPECT_EQ(VTLDocumentActivePage(project.get()), before);
    EXPECT_EQ(before->title(), QStringLiteral("Changed"));

    // Reverted: the saved first page is read again and shown in the editor, the old one let go.
    EXPECT_TRUE(revertAnswering(QStringLiteral("Revert")));
    // What the re-reading scheduled for the loop's next wait keeps the page shown.
    VTLTest::endEventLoopIteration();
    const auto after = VTLDocumentActivePage(project.get());
    EXPECT_EQ(after->identifier(), before->identifier());
    EXPECT_EQ(after->title(), QStringLiteral("Hello!"));
    EXPECT_EQ(after->document(), std::static_pointer_cast<VTLModelDocumentContext>(project));
    EXPECT_TRUE(VTLTest::waitUntil(shownAndLoaded, 20000));
    EXPECT_EQ(pane->contentEditorViewController()->contentProvider(), static_cast<VTLWebkitContentProvider*>(after.get()));
    EXPECT_EQ(window->controller()->selectedStructureModel(), after);
    // The structure list shows the tree read again, with that page selected.
    auto* list = dynamic_cast<VTLMagazineSourceListViewController*>(window->controller()->currentSourceListController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return list->selectedObject() == after; }));
    EXPECT_FALSE(project->isDocumentEdited());

    // The package gone meanwhile: the revert fails and the page shown before comes back.
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("Revert.vantoloproject")), dir.filePath(QStringLiteral("Moved"))));
    after->setTitle(QStringLiteral("Kept"));
    EXPECT_FALSE(revertAnswering(QStringLiteral("Revert")));
    EXPECT_EQ(VTLDocumentActivePage(project.get()), after);
    EXPECT_EQ(after->title(), QStringLiteral("Kept"));
    EXPECT_TRUE(VTLTest::waitUntil(shownAndLoaded, 20000));

    // The window closing while the question is open: the question goes with it, nothing reverts.
    std::optional<bool> reverted;
    window->controller()->revertDocumentToSaved([&](bool ok) { reverted = ok; });
    window->close();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return reverted.has_value(); }));
    EXPECT_FALSE(reverted.value_or(true));
}

TEST_F(VTLAppDelegateTest, StylesButtonTogglesTheSharedPanelAndFollowsIt)
{
    // Without a styles manager the button cannot be pressed.
    makeDelegate();
    ASSERT_TRUE(delegate->newProject());
    QAction* item = delegate->projectWindows().first()->controller()->toolbar()->findChild<QAction*>(QStringLiteral("stylesPaneToolbarItem"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isEnabled());
    delegate.reset();

    FakeStylesManager manager;
    VTLAppServicesShared().sharedStylesManager = [&] { return &manager; };
    makeDelegate();
    ASSERT_TRUE(delegate->newProject());
    VTLMainWindow* window = delegate->projectWindows().first();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    item = window->controller()->toolbar()->findChild<QAction*>(QStringLiteral("stylesPaneToolbarItem"));
    ASSERT_TRUE(item && item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    QTest::mouseClick(window->controller()->toolbar()->widgetForAction(item), Qt::LeftButton);
    EXPECT_TRUE(manager.stylesPanelVisible());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(item->property("imageName").toString(), QStringLiteral("styles_active"));
    EXPECT_EQ(manager.senders, QList<QObject*>{item});
    // The panel closed elsewhere: the button follows.
    manager.setStylesPanelVisible(false);
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(item->property("imageName").toString(), QStringLiteral("styles"));
}

#include "VTLAppDelegateTests.moc"

namespace {

// A shown project window of the delegate whose page editor has loaded the first page.
VTLMainWindow* shownProjectWindow(VTLAppDelegate& delegate)
{
    VTLMainWindow* window = delegate.projectWindows().value(0);
    if (!window)
        return nullptr;
    window->resize(1300, 900);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    VTLContentViewController* pane = window->controller()->vtlContentViewController();
    if (!VTLTest::waitUntil([&] { return pane->contentEditorViewController()->webView() && !pane->hasPendingFinishBlock(); }, 20000))
        return nullptr;
    return window;
}

// Opens `menu` under the window and clicks its item `title` with the mouse.
bool clickMenuItem(VTLMainWindow* window, QMenu* menu, const QString& title, bool* enabled = nullptr)
{
    menu->popup(window->mapToGlobal(QPoint(40, 40)));
    if (!QTest::qWaitForWindowExposed(menu))
        return false;
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == title)
            item = action;
    if (!item)
        return false;
    if (enabled)
        *enabled = item->isEnabled();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    menu->hide();
    return true;
}

} // namespace

TEST_F(VTLAppDelegateTest, InsertMenuItemsInsertTheirBoxesIntoTheShownPage)
{
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = shownProjectWindow(*delegate);
    ASSERT_TRUE(window);
    VTLPageEditorController* editor = window->controller()->vtlContentViewController()->contentEditorViewController();
    QMenu* insert = window->menuBar()->findChild<QMenu*>(QStringLiteral("insertMenu"));
    ASSERT_TRUE(insert);
    const auto page = VTLDocumentActivePage(project.get());
    const int articlesBefore = int(page->children().size());
    struct Case
    {
        const char* item;
        std::function<bool(const VTLModelObjectPtr&)> isExpectedBox;
    };
    const auto exactly = [](const char* name) {
        return [name](const VTLModelObjectPtr& box) { return box && box->keyValueClass().name() == QLatin1String(name); };
    };
    const QList<Case> cases{{"Text Box", [](const VTLModelObjectPtr& box) { return bool(std::dynamic_pointer_cast<VTLContentTextBox>(box)); }},
                            {"Image Box", exactly("VTLContentImageBox")},
                            {"Slideshow", [](const VTLModelObjectPtr& box) { return bool(std::dynamic_pointer_cast<VTLContentSlideShowBox>(box)); }},
                            {"Line", [](const VTLModelObjectPtr& box) { return bool(std::dynamic_pointer_cast<VTLContentLineBox>(box)); }},
                            {"Shape", [](const VTLModelObjectPtr& box) { return bool(std::dynamic_pointer_cast<VTLContentShapeBox>(box)); }},
                            {"Video", [](const VTLModelObjectPtr& box) { return bool(std::dynamic_pointer_cast<VTLContentWidgetBox>(box)); }},
                            {"Subarticle", [](const VTLModelObjectPtr& box) { return bool(std::dynamic_pointer_cast<VTLContentSubarticleBox>(box)); }}};
    QSet<QString> seen;
    for (const QString& key : editor->allSelectionKeys())
        seen.insert(key);
    for (const Case& c : cases) {
        bool enabled = false;
        ASSERT_TRUE(clickMenuItem(window, insert, QLatin1String(c.item), &enabled)) << c.item;
        EXPECT_TRUE(enabled) << c.item;
        // The new box is the selection.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return editor->numberOfSelectedElements() == 1 && !seen.contains(editor->allSelectionKeys().value(0)); }))
            << c.item;
        const QString identifier = editor->allSelectionKeys().value(0);
        seen.insert(identifier);
        EXPECT_TRUE(c.isExpectedBox(VTLObjectFromVariant<VTLModelObject>(editor->selectedModelObjects().value(identifier)))) << c.item;
    }
    // The subarticle went under the page with its box.
    EXPECT_EQ(int(page->children().size()), articlesBefore + 1);
    window->grab().save(QDir::temp().filePath(QStringLiteral("vantolo-inserted-boxes.png")));
}

// Insert > Text Box is one step of the project's history: Ctrl+Z takes the box off the page,
// Ctrl+Shift+Z puts it back.
TEST_F(VTLAppDelegateTest, AnInsertedTextBoxIsUndoneAndRedoneFromTheKeyboard)
{
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = shownProjectWindow(*delegate);
    ASSERT_TRUE(window);
    VTLPageEditorController* editor = window->controller()->vtlContentViewController()->contentEditorViewController();
    const auto page = VTLDocumentActivePage(project.get());
    ASSERT_TRUE(page);
    const VTLPage::ManagerPtr manager = page->acquireContentElementsManager();
    ASSERT_TRUE(manager);
    const int before = manager->numChildren();
    QMenu* insert = window->menuBar()->findChild<QMenu*>(QStringLiteral("insertMenu"));
    ASSERT_TRUE(clickMenuItem(window, insert, QStringLiteral("Text Box")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return editor->numberOfSelectedElements() == 1; }));
    const QString box = editor->allSelectionKeys().value(0);
    ASSERT_EQ(manager->numChildren(), before + 1);
    ASSERT_TRUE(manager->childForIdentifier(box));
    // The step is pushed when the event loop next waits, as it does before a person's next key.
    VTLPageEditorTest::endEventLoopIteration();

    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(manager->numChildren(), before);
    EXPECT_FALSE(manager->childForIdentifier(box));
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(manager->numChildren(), before + 1);
    EXPECT_TRUE(manager->childForIdentifier(box));
    page->unrefContentElementsManager();
}

TEST_F(VTLAppDelegateTest, ShowFontsOpensThePanelWhoseChangesReachTheSelectedTextBoxAndWhoseUndoIsTheProjects)
{
    VTLPageEditorTest::FakeInspectors inspectors;
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = shownProjectWindow(*delegate);
    ASSERT_TRUE(window);
    VTLPageEditorController* editor = window->controller()->vtlContentViewController()->contentEditorViewController();
    QMenu* insert = window->menuBar()->findChild<QMenu*>(QStringLiteral("insertMenu"));
    ASSERT_TRUE(clickMenuItem(window, insert, QStringLiteral("Text Box")));
    ASSERT_EQ(editor->numberOfSelectedElements(), 1u);
    const QString box = editor->allSelectionKeys().value(0);
    const auto inspector = inspectors.byDocument[project.get()];
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->bound.contains(box));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Ctrl+T shows the fonts panel.
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return panels->fontPanel()->isVisible(); }));
    // A size typed into it reaches the inspector the selected box is bound to.
    QLineEdit* size = nullptr;
    for (QLineEdit* edit : panels->fontDialog()->findChildren<QLineEdit*>())
        if (!edit->isReadOnly() && edit->validator())
            size = edit;
    ASSERT_TRUE(size);
    size->setFocus();
    QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(size, QStringLiteral("37"));
    EXPECT_EQ(inspector->value(QStringLiteral("font")).toMap().value(QStringLiteral("font-size")).toDouble(), 37.0);

    // Undo pressed in the panel steps back the frontmost project's change stream.
    const std::shared_ptr<VTLUndoManager> undo = project->undoManagerPtr();
    VTLDocumentActivePage(project.get())->setTitle(QStringLiteral("Renamed"));
    VTLPageEditorTest::endEventLoopIteration();
    ASSERT_TRUE(undo->canUndo());
    const int redoable = undo->redoCount();
    panels->fontPanel()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panels->fontPanel()));
    // From the size field Ctrl+Z is the field's own; from the list of faces it is the project's.
    QTest::keyClick(size, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undo->redoCount(), redoable);
    QAbstractItemView* faces = panels->fontDialog()->findChild<QAbstractItemView*>();
    ASSERT_TRUE(faces);
    faces->setFocus();
    QTest::keyClick(faces, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undo->redoCount(), redoable + 1);

    // Shift+Ctrl+C shows the colour panel.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return panels->colorPanel()->isVisible(); }));
    panels->colorPanel()->hide();
    panels->fontPanel()->hide();
}

namespace {

// Clicks the row of the font dialog's list that shows `text`; false when no row does.
bool clickFontListRow(QListView* list, const QString& text)
{
    const QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    if (rows.isEmpty())
        return false;
    list->scrollTo(rows.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(rows.first()).center());
    return true;
}

} // namespace

// While a box's text is edited, a size or a face chosen in the font panel reaches the selected
// characters' runs: a size keeps their face, a face keeps their size, each choice one undo step.
TEST_F(VTLAppDelegateTest, TheFontPanelsChoiceReachesTheSelectedTextWhileABoxIsEdited)
{
    std::shared_ptr<VTLMagazineDocument> project;
    VTLMainWindow* window = nullptr;
    VTLContentTextBox::Ptr box;
    std::shared_ptr<VTLEditingTextBoxSelectionHostLayer> host;
    QString typed;
    ASSERT_NO_FATAL_FAILURE(typeAndSelectInFirstChainBox(project, window, box, host, typed));
    const auto operation = host->textEditOperation();
    const auto runsAt = [&box](qint64 index) { return runAttributesAt(*box, index); };
    // What a character shows: its runs' face and size, else the box's.
    const auto faceAt = [&](qint64 index) { return runsAt(index).value(kVTLContentTextFormatFontFace, box->boxFontName()).toString(); };
    const auto sizeAt = [&](qint64 index) { return runsAt(index).value(kVTLContentTextFormatFontSize, box->boxFontSize()).toDouble(); };
    const QString face = faceAt(5);
    const double size = sizeAt(5);
    ASSERT_NE(size, 36.0);
    const std::shared_ptr<VTLChangeStream> steps = operation->changeStream();
    // The typing is still a pending step unless its pause already ran out (a loaded machine).
    const int stepsBefore = steps->undoCount() + (operation->hasPendingTypingStep() ? 1 : 0);

    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return panels->fontPanel()->isVisible(); }));
    // The dialog's lists, in the order it makes them: families, styles, sizes.
    const QList<QListView*> lists = panels->fontDialog()->findChildren<QListView*>();
    ASSERT_EQ(lists.size(), 3);

    ASSERT_TRUE(clickFontListRow(lists.at(2), QStringLiteral("36")));
    VTLPageEditorTest::endEventLoopIteration();
    for (qint64 index : {3, 5, 7}) {
        EXPECT_EQ(sizeAt(index), 36.0) << index;
        EXPECT_EQ(faceAt(index), face) << index;
    }
    EXPECT_EQ(sizeAt(2), size);
    EXPECT_EQ(sizeAt(8), size);
    EXPECT_EQ(box->contentTextAsset()->textContent(), typed);
    EXPECT_EQ(steps->undoCount(), stepsBefore + 1);  // the typing, then the size

    const QString family = VTLFont::fontWithName(face, 12).familyName() == QLatin1String("DejaVu Serif")
                               ? QStringLiteral("Liberation Serif")
                               : QStringLiteral("DejaVu Serif");
    ASSERT_TRUE(clickFontListRow(lists.at(0), family));
    VTLPageEditorTest::endEventLoopIteration();
    // The family's plain face (the shown weight and slant kept), not the dialog's first style.
    const QString plain = family == QLatin1String("DejaVu Serif") ? QStringLiteral("DejaVuSerif") : QStringLiteral("LiberationSerif");
    for (qint64 index : {3, 5, 7}) {
        EXPECT_EQ(faceAt(index), plain) << index;
        EXPECT_EQ(sizeAt(index), 36.0) << index;
    }
    EXPECT_EQ(faceAt(2), face);
    EXPECT_EQ(faceAt(8), face);
    EXPECT_EQ(box->contentTextAsset()->textContent(), typed);
    EXPECT_EQ(steps->undoCount(), stepsBefore + 2);

    // Undo from the window takes the face back, then the size.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(faceAt(5), face);
    EXPECT_EQ(sizeAt(5), 36.0);
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(sizeAt(5), size);
    EXPECT_EQ(box->contentTextAsset()->textContent(), typed);
    EXPECT_EQ(project->changeStream()->undoCount(), 0);
    panels->fontPanel()->hide();
    host->endTextEditing();
}

// With boxes selected and no inspector (the running program has none yet), the font panel's
// choice changes each selected box's font: a size keeps each face, a face keeps each size, and
// one choice is one step of the project however many boxes it changed.
TEST_F(VTLAppDelegateTest, TheFontPanelsChoiceReachesTheSelectedBoxesWithoutAnInspector)
{
    std::shared_ptr<VTLMagazineDocument> project;
    VTLMainWindow* window = nullptr;
    QList<VTLContentTextBox::Ptr> boxes;
    ASSERT_NO_FATAL_FAILURE(showProjectWithItsTextBoxesSelected(project, window, boxes));
    VTLPageEditorController* editor = window->controller()->vtlContentViewController()->contentEditorViewController();
    // One box with a size of its own; then the boxes are selected again so the panel follows.
    const QString face = boxes.at(0)->boxFontName();
    const QVariantMap ownSize{{kVTLFontAdditionsFontNameKey, face}, {kVTLFontAdditionsFontSizeKey, 20.0}};
    boxes.at(1)->setValue(kVTLInspectorTextFontKey, ownSize);
    editor->deselectAllDomElements();
    editor->selectAllElements();
    VTLPageEditorTest::endEventLoopIteration();
    const int steps = project->changeStream()->undoCount();

    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return panels->fontPanel()->isVisible(); }));
    const QList<QListView*> lists = panels->fontDialog()->findChildren<QListView*>();
    ASSERT_EQ(lists.size(), 3);
    ASSERT_TRUE(clickFontListRow(lists.at(2), QStringLiteral("48")));
    VTLPageEditorTest::endEventLoopIteration();
    for (const VTLContentTextBox::Ptr& box : boxes) {
        EXPECT_EQ(box->boxFontSize(), 48.0);
        EXPECT_EQ(box->boxFontName(), face);
    }
    EXPECT_EQ(project->changeStream()->undoCount(), steps + 1);

    boxes.at(1)->setValue(kVTLInspectorTextFontKey, ownSize);
    VTLPageEditorTest::endEventLoopIteration();
    ASSERT_TRUE(clickFontListRow(lists.at(0), QStringLiteral("DejaVu Serif")));
    VTLPageEditorTest::endEventLoopIteration();
    for (const VTLContentTextBox::Ptr& box : boxes)
        EXPECT_EQ(box->boxFontName(), QStringLiteral("DejaVuSerif"));
    EXPECT_EQ(boxes.at(0)->boxFontSize(), 48.0);
    EXPECT_EQ(boxes.at(1)->boxFontSize(), 20.0);
    EXPECT_EQ(project->changeStream()->undoCount(), steps + 2);
    EXPECT_EQ(project->changeStream()->undoActionName(), QStringLiteral("Font"));
    project->changeStream()->undo();
    for (const VTLContentTextBox::Ptr& box : boxes)
        EXPECT_EQ(box->boxFontName(), face);
    EXPECT_EQ(boxes.at(1)->boxFontSize(), 20.0);
    panels->fontPanel()->hide();
}

namespace {

// The colour panel's widget whose class name ends with `className` (the dialog's private well
// array of basic colours, its hue and saturation picker); null when it has none.
QWidget* colorPanelPart(QColorDialog* panel, const char* className)
{
    for (QWidget* child : panel->findChildren<QWidget*>())
        if (QByteArray(child->metaObject()->className()).endsWith(className))
            return child;
    return nullptr;
}

// Clicks the basic colour of `row` and `column` (6 rows of 8) as a user does, through the
// panel's window; answers the colour the panel then shows.
QColor clickBasicColor(QColorDialog* panel, int row, int column)
{
    QWidget* wells = colorPanelPart(panel, "QWellArray");
    if (!wells)
        return {};
    const QPoint at(wells->width() * (2 * column + 1) / 16, wells->height() * (2 * row + 1) / 12);
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, Qt::NoModifier, wells->mapTo(panel, at));
    return panel->currentColor();
}

// What a stored colour value reads as (a colour, or its CSS string).
QColor colorOfValue(const QVariant& value)
{
    return value.userType() == QMetaType::QColor ? value.value<QColor>() : VTLColorFromCSSString(value.toString());
}

} // namespace

// While a box's text is edited, a colour clicked in the colour panel colours the selected
// characters' run (one undo step per click, the typing before it a step of its own), and a drag
// in the panel's picker is one step up to the mouse-up.
TEST_F(VTLAppDelegateTest, TheColorPanelsChoiceReachesTheSelectedTextWhileABoxIsEdited)
{
    std::shared_ptr<VTLMagazineDocument> project;
    VTLMainWindow* window = nullptr;
    VTLContentTextBox::Ptr box;
    std::shared_ptr<VTLEditingTextBoxSelectionHostLayer> host;
    QString typed;
    ASSERT_NO_FATAL_FAILURE(typeAndSelectInFirstChainBox(project, window, box, host, typed));
    const auto operation = host->textEditOperation();
    // The colour of one character's runs; invalid when none has one.
    const auto colorAt = [&box](qint64 index) {
        const QVariant value = runAttributesAt(*box, index).value(kVTLContentTextFormatColor);
        return value.isValid() ? colorOfValue(value) : QColor();
    };
    const QColor before = colorAt(5);
    const std::shared_ptr<VTLChangeStream> steps = operation->changeStream();
    // The typing is still a pending step unless its pause already ran out (a loaded machine).
    const int stepsBefore = steps->undoCount() + (operation->hasPendingTypingStep() ? 1 : 0);

    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    QColorDialog* panel = panels->colorPanel();
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return panel->isVisible(); }));
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));

    const QColor clicked = clickBasicColor(panel, 1, 0);
    ASSERT_TRUE(clicked.isValid());
    ASSERT_NE(clicked.rgb(), before.rgb());
    VTLPageEditorTest::endEventLoopIteration();
    for (qint64 index : {3, 5, 7})
        EXPECT_EQ(colorAt(index).rgb(), clicked.rgb()) << index;
    EXPECT_EQ(colorAt(2), before);
    EXPECT_EQ(colorAt(8), before);
    EXPECT_EQ(box->contentTextAsset()->textContent(), typed);
    EXPECT_EQ(steps->undoCount(), stepsBefore + 1);  // the typing, then the colour
    const auto undoName = [](const char* key) { return VTLLocalizedString(QLatin1String(key), QStringLiteral("UndoLocalizable")); };
    EXPECT_EQ(steps->undoActionName(), undoName("undoTextBoxEditingOperationChangedTextColor"));

    // A drag over the picker sends colour after colour: the last stays, as one step.
    QWidget* picker = colorPanelPart(panel, "QColorPicker");
    ASSERT_TRUE(picker);
    const auto pickerPoint = [&](double x, double y) {
        return picker->mapTo(panel, QPoint(int(picker->width() * x), int(picker->height() * y)));
    };
    QTest::mousePress(panel->windowHandle(), Qt::LeftButton, Qt::NoModifier, pickerPoint(0.2, 0.2));
    for (double x : {0.3, 0.4, 0.5})
        QTest::mouseMove(panel->windowHandle(), pickerPoint(x, 0.3));
    const QColor dragged = panel->currentColor();
    QTest::mouseRelease(panel->windowHandle(), Qt::LeftButton, Qt::NoModifier, pickerPoint(0.5, 0.3));
    VTLPageEditorTest::endEventLoopIteration();
    ASSERT_NE(dragged.rgb(), clicked.rgb());
    for (qint64 index : {3, 5, 7})
        EXPECT_EQ(colorAt(index).rgb(), dragged.rgb()) << index;
    EXPECT_EQ(colorAt(8), before);
    EXPECT_EQ(steps->undoCount(), stepsBefore + 2);

    // A translucent colour (the panel's alpha field stepped down from the keyboard) keeps its alpha.
    QSpinBox* alpha = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Alpha")))
            alpha = qobject_cast<QSpinBox*>(label->buddy());
    ASSERT_TRUE(alpha);
    alpha->setFocus();
    QTest::keyClick(alpha, Qt::Key_PageDown);
    VTLPageEditorTest::endEventLoopIteration();
    ASSERT_EQ(panel->currentColor().alpha(), 245);
    EXPECT_EQ(colorAt(5).rgb(), dragged.rgb());
    EXPECT_NEAR(colorAt(5).alpha(), 245, 2);
    EXPECT_EQ(steps->undoCount(), stepsBefore + 3);

    // Undo from the window takes the alpha back, then the drag, then the click; the typing stays.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(colorAt(5).rgba(), dragged.rgba());
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(colorAt(5).rgb(), clicked.rgb());
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(colorAt(5), before);
    EXPECT_EQ(box->contentTextAsset()->textContent(), typed);
    EXPECT_EQ(steps->undoActionName(), undoName("undoTextBoxEditingOperationTypedText"));  // still named as typing
    EXPECT_EQ(project->changeStream()->undoCount(), 0);
    panel->hide();
    host->endTextEditing();
}

// With boxes selected and no inspector, a colour clicked in the colour panel becomes every
// selected box's text colour as one step of the project; undo gives each box its own back.
TEST_F(VTLAppDelegateTest, TheColorPanelsChoiceReachesTheSelectedBoxesWithoutAnInspector)
{
    std::shared_ptr<VTLMagazineDocument> project;
    VTLMainWindow* window = nullptr;
    QList<VTLContentTextBox::Ptr> boxes;
    ASSERT_NO_FATAL_FAILURE(showProjectWithItsTextBoxesSelected(project, window, boxes));
    // One box with a colour of its own.
    boxes.at(1)->setValue(kVTLInspectorTextColorKey, QColor(10, 20, 30));
    QList<QColor> own;
    for (const VTLContentTextBox::Ptr& box : boxes)
        own << colorOfValue(box->value(kVTLInspectorTextColorKey));
    VTLPageEditorTest::endEventLoopIteration();
    const int steps = project->changeStream()->undoCount();

    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    QColorDialog* panel = panels->colorPanel();
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return panel->isVisible(); }));
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    const QColor clicked = clickBasicColor(panel, 2, 5);
    ASSERT_TRUE(clicked.isValid());
    VTLPageEditorTest::endEventLoopIteration();
    for (const VTLContentTextBox::Ptr& box : boxes)
        EXPECT_EQ(colorOfValue(box->value(kVTLInspectorTextColorKey)).rgb(), clicked.rgb());
    EXPECT_EQ(project->changeStream()->undoCount(), steps + 1);
    EXPECT_EQ(project->changeStream()->undoActionName(), QStringLiteral("Text Color"));
    project->changeStream()->undo();
    for (int i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(colorOfValue(boxes.at(i)->value(kVTLInspectorTextColorKey)), own.at(i)) << i;
    panel->hide();
}

TEST_F(VTLAppDelegateTest, StructureListRowsGetRenderedPageThumbnailsWrittenIntoTheWorkingCopy)
{
    makeDelegate();
    auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = shownProjectWindow(*delegate);
    ASSERT_TRUE(window);
    auto* list = dynamic_cast<VTLMagazineSourceListViewController*>(window->controller()->currentSourceListController());
    ASSERT_TRUE(list);
    const auto page = VTLDocumentActivePage(project.get());
    ASSERT_TRUE(page);
    const QImage blank = list->blankThumbnailForPage(*page);
    // The start-up registered the page renderer: the row's blank picture is replaced by the page.
    // On two loaded cores the first helper may start past the pool's deadline, and the row is
    // rendered again: the bound covers both.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return list->thumbForIdentifier(page->identifier()) != blank; },
                                   2 * VTLThumbnailSnapshotPool::kDeadlineMilliseconds + 20000));
    const QImage thumbnail = list->thumbForIdentifier(page->identifier());
    // The "Hello!" page has dark text on a light ground: not one flat colour.
    QSet<QRgb> colours;
    for (int y = 0; y < thumbnail.height(); y += 4)
        for (int x = 0; x < thumbnail.width(); x += 4)
            colours.insert(thumbnail.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    const QDir cache(project->activeDocumentURL().toLocalFile() + QStringLiteral("/cache/page-rendering"));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !cache.entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty(); }, 10000));
    // A later rendering of the page may be writing its file meanwhile: none is left half-written.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return cache.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty(); }, 10000))
        << cache.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    window->grab().save(QDir::temp().filePath(QStringLiteral("vantolo-window-thumbnails.png")));
}

namespace {

// Every text file of the package's texts, joined.
QString storedTexts(const QString& package)
{
    QString texts;
    QDirIterator files(package + QStringLiteral("/assets/text"), {kVTLTextAssetTextContentFileName}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            texts += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    return texts;
}
} // namespace

TEST_F(VTLAppDelegateTest, SaveWhileABoxIsEditedStoresTheWordsStillBeingTyped)
{
    std::shared_ptr<VTLMagazineDocument> project;
    VTLMainWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(showNewProject(project, window));
    VTLContentViewController* pane = window->controller()->vtlContentViewController();
    VTLPageEditorController* editor = pane->contentEditorViewController();
    const QString path = dir.filePath(QStringLiteral("Typed.vantoloproject"));
    const auto save = [&](VTLSaveOperation operation) {
        std::optional<bool> saved;
        project->saveDocumentToURL(QUrl::fromLocalFile(path), operation, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return saved.has_value(); }, 30000));
        return saved.value_or(false);
    };
    ASSERT_TRUE(save(VTLSaveOperation::SaveAs));

    // The chain's first box is edited from its start.
    VTLContentTextBox::Ptr first;
    std::shared_ptr<VTLEditingTextBoxSelectionHostLayer> host;
    ASSERT_NO_FATAL_FAILURE(editFirstChainBox(window, first, host));
    const auto operation = host->textEditOperation();
    QTest::keyClick(window->windowHandle(), Qt::Key_Home, Qt::ControlModifier);

    // Each Save comes within the typing pause, the typing step still open;
    // the first is a save over the package just written (only changed texts are written), the
    // second one after it.
    for (const QString& word : {QStringLiteral("zebra"), QStringLiteral("heron")}) {
        for (const QChar c : word)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
        ASSERT_TRUE(operation->isCoalescingTyping() || operation->hasPendingTypingStep());
        ASSERT_TRUE(save(VTLSaveOperation::Save));
        EXPECT_TRUE(storedTexts(path).contains(word)) << qPrintable(word);
        EXPECT_TRUE(host->textEditOperation()) << "the save ended the editing";
    }
    EXPECT_TRUE(storedTexts(path).contains(QStringLiteral("zebraheron")));
    EXPECT_FALSE(project->isDocumentEdited());
}
