/*
 * Drives VTLEditingWebView with key, mouse, drag and input-method events and with model
 * notifications, and checks what reaches the page, the delegates and the model elements.
 * EditableView gives a focused page with a caret, and a RecordingEditingDelegate pushed onto its
 * view notes each question and answers it from fields the test sets. The relay tests post through
 * a TestProject's notification centre and watch a FakeElement, which is called only once the event
 * loop runs. For that reason tests act first, then turn the loop with settle, processEvents or
 * waitUntil, and then compare. The selection tests also count calls into the page, to show when
 * facts already read are used again.
 */
#include "VTLWebTestSupport.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLModelDocumentContext.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObject.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLUndoManager.h"
#include "web/VTLCSSElementFrames_p.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditingWebViewUpdating.h"
#include "web/VTLHTMLEmitter.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QThread>
#include <QWebFrame>
#include <thread>

namespace {

// ---- fixtures ------------------------------------------------------------------------------------

bool loadEditorSkeleton(VTLEditingWebView& view)
{
    // The result is false when the load does not finish in time, and also when the loaded page has
    // no content root.
    bool finished = false;
    // Connected before the load starts, so an early finish is not missed. The lambda writes to a
    // local variable, so the connection has to be cut before this function returns; a later load
    // of the same view would otherwise write to a dead stack frame.
    auto connection = QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { finished = true; });
    // Target 2 and configuration 1 are also what the view hands to a content provider when the
    // caller names nothing else, as a test further down checks.
    view.loadHTMLFromPath(VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(2, 1));
    const bool ok = VTLTest::waitUntil([&] { return finished; });
    QObject::disconnect(connection);
    return ok && !view.editingContentRootElement().isNull();
}

QStringList ruleSelectors(const VTLDOMObject& sheet)
{
    // The selectors come in sheet order, which lets the tests check where new rules were put. A
    // sheet without rules gives an empty list.
    QStringList selectors;
    VTLCSSIterateOverRulesInStyleSheetWithBlock(sheet, false, [&](const VTLDOMObject& rule, int, bool*) {
        selectors << rule.property(QStringLiteral("selectorText")).toString();
    });
    return selectors;
}

// What a box emits for the editor: its element (with an inner image element) and two rules.
VTLWebkitHTMLEmittedContent boxContent(VTLEditingWebView& view, const QString& identifier)
{
    // The nodes are made by the view's own document and returned detached; putting them into the
    // page is left to the view.
    const VTLDOMDocument document = view.domDocument();
    VTLDOMElement box = document.createElement(QStringLiteral("div"));
    box.setAttribute(QStringLiteral("id"), identifier);
    VTLDOMElement image = document.createElement(QStringLiteral("div"));
    image.setAttribute(QStringLiteral("id"), identifier + QStringLiteral("-image"));
    box.appendChild(image);
    VTLWebkitHTMLEmittedContent content;
    content.domElements << box;
    // The tests read the width of 50px back as a computed style, which shows that the rule is not
    // just listed in the sheet but applies to the element.
    content.domStyles << VTLCSSRuleMake(QLatin1Char('#') + identifier, QStringLiteral("left: 10px; width: 50px;"))
                      << VTLCSSRuleMake(QLatin1Char('#') + identifier + QStringLiteral("-image"),
                                        QStringLiteral("background-color: red;"));
    return content;
}

// The least a view needs to be associated with a project. Each instance has its own notification
// centre, so a change posted to one project cannot be seen by observers of another.
class TestProject : public VTLModelDocumentContext
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(
            VTLKeyValueClassDeclaration{QStringLiteral("VTLEditingWebViewTestProject"), nullptr, {}, {}, {}});
        return cls;
    }
    TestProject() : VTLModelDocumentContext(staticClass()) {}
    QString identifier() const override { return QStringLiteral("editing-web-view-test-project"); }
    VTLNotificationCenter* notificationCenter() const override { return &m_center; }
    VTLModelManager* modelManager() const override { return &m_manager; }

private:
    // Mutable because the const getters above hand out non-const pointers to them. The project
    // owns both, so those pointers are good only as long as it lives.
    mutable VTLNotificationCenter m_center;
    mutable VTLModelManager m_manager;
};

// A content element that records the calls it gets.
class FakeElement : public VTLModelObject, public VTLEditingWebViewUpdating
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLEditingWebViewTestElement"), &VTLModelObject::staticClass(),
            [] { return std::make_shared<FakeElement>(); }, {}, {}});
        return cls;
    }
    FakeElement() : VTLModelObject(staticClass()) {}
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override
    {
        // The four lists grow by one entry per call, so the same index in each of them describes
        // the same call.
        calls << keyPath;
        views << qobject_cast<VTLEditingWebView*>(webView);
        // Joined with the earlier value, so a single call on a wrong thread leaves it false for
        // good.
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        newValues << userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey);
        // Asked during the call because the answer belongs to the change being relayed and is
        // false again afterwards. The cast above gives null for a view of another class, hence the
        // test for null first.
        relayedLive << (views.last() && views.last()->isRelayingLiveChange());
        // Runs last, so the records of this call are complete before the callback posts further
        // changes.
        if (onChange)
            onChange(keyPath);
    }
    std::function<void(const QString&)> onChange;
    QList<bool> relayedLive;
    QStringList calls;
    QList<VTLEditingWebView*> views;
    QVariantList newValues;
    bool onMainThread = true;
};

// A page: not a content element, reached through the content provider interface.
class FakePage : public VTLModelObject, public VTLWebkitContentProvider
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLEditingWebViewTestPage"), &VTLModelObject::staticClass(),
            [] { return std::make_shared<FakePage>(); }, {}, {}});
        return cls;
    }
    FakePage() : VTLModelObject(staticClass()) {}
    // Answers at once and with no content; the tests use this class only as the object of a posted
    // change.
    void vtlWebkitContentWithAttributes(const QVariantMap&, ReadyBlock ready) override { ready(std::nullopt); }
    quint64 width() const override { return 1024; }
    quint64 height() const override { return 768; }
    void updateEditingWebView(VTLWebView*, const QString& keyPath, const QVariantMap&) override { calls << keyPath; }
    QStringList calls;
};

void postChange(const std::shared_ptr<TestProject>& project, const void* object, const QString& keyPath,
                const QVariant& newValue = {})
{
    // The old value is left invalid, and the first of the two flags marks a live update, so
    // changes posted here count as finished ones.
    VTLPostModelObjectDidChangeValueForKeyPathNotification(project->notificationCenter(), object, keyPath, newValue,
                                                           QVariant(), false, false);
}

// Posts on a worker thread and waits for the post to return.
void postChangeOnWorker(const std::shared_ptr<TestProject>& project, const void* object, const QString& keyPath,
                        const QVariant& newValue = {})
{
    // The lambda may capture by reference because the join keeps the arguments alive until the
    // thread is done. When this returns the change has been posted, but nothing has been relayed
    // yet.
    std::thread worker([&] { postChange(project, object, keyPath, newValue); });
    worker.join();
}

// Out of the box it allows everything and handles no command. A question is noted before it is
// answered, so refused attempts show up in the lists too.
class RecordingEditingDelegate : public VTLWebEditingDelegate
{
public:
    bool webViewShouldInsertText(VTLEditingWebView*, const QString& text, const VTLDOMRange&,
                                 VTLWebViewInsertAction action) override
    {
        // A text is refused by exact match. Typing is offered one character at a time, so naming
        // "b" here refuses that letter alone and lets its neighbours through.
        insertedTexts << text;
        actions << action;
        return !refusedTexts.contains(text);
    }
    bool webViewShouldInsertNode(VTLEditingWebView*, const VTLDOMNode& node, const VTLDOMRange&,
                                 VTLWebViewInsertAction action) override
    {
        // The text is noted at the moment of the question, next to the node handle itself, which
        // later checks can search with selectors.
        insertedNodeTexts << node.textContent();
        insertedNodes << node;
        actions << action;
        return allowsNodes;
    }
    bool webViewShouldDeleteDOMRange(VTLEditingWebView*, const VTLDOMRange& range) override
    {
        deletedTexts << range.toString();
        return allowsDeleting;
    }
    bool webViewShouldApplyStyle(VTLEditingWebView*, const QVariantMap& style, const VTLDOMRange&) override
    {
        styles << style;
        return allowsStyles;
    }
    bool webViewDoCommandBySelector(VTLEditingWebView*, const QString& selector) override
    {
        commands << selector;
        // True has another sense here than in the other answers: the delegate has dealt with the
        // command itself and the engine must not carry it out.
        return handledCommands.contains(selector);
    }
    bool webViewShouldChangeSelectedDOMRange(VTLEditingWebView*, const VTLDOMRange&, const VTLDOMRange&, bool) override
    {
        // Counted apart from the reported changes, since a refused selection raises this count and
        // not the other.
        ++selectionQuestions;
        return allowsSelection;
    }
    void webViewDidChangeSelection(VTLEditingWebView*) override { ++selectionChanges; }
    void webViewDidChange(VTLEditingWebView*) override { ++changes; }
    VTLUndoManager* undoManagerForWebView(VTLEditingWebView*) override { return &undoManager; }

    QStringList refusedTexts;
    QStringList handledCommands;
    bool allowsDeleting = true;
    bool allowsNodes = true;
    bool allowsStyles = true;
    bool allowsSelection = true;

    QStringList insertedTexts;
    QStringList insertedNodeTexts;
    QList<VTLDOMNode> insertedNodes;
    QStringList deletedTexts;
    QStringList commands;
    QList<QVariantMap> styles;
    // Shared by text and node insertions. The tests see 0 for typed text, 1 for a paste and 2 for
    // a drop.
    QList<int> actions;
    int selectionQuestions = 0;
    int selectionChanges = 0;
    int changes = 0;
    VTLUndoManager undoManager;
};

// A shown view with an editable paragraph holding `text` and the caret at its end.
class EditableView
{
public:
    // The text goes into the markup unescaped, so a caller can pass whole elements, as the
    // selection facts test does with its two paragraphs. A failed load does not stop the
    // constructor, so tests have to look at loaded before going on.
    explicit EditableView(const QString& text)
        : view(QRect(0, 0, 400, 200))
    {
        view.show();
        loaded = VTLWebTest::loadHTML(view, QStringLiteral("<html><body style='margin:0'>"
                                                           "<div id='e' contenteditable='true' "
                                                           "style='font: 20px sans-serif; width: 380px'>%1</div>"
                                                           "</body></html>").arg(text));
        // A widget really has the focus only in the active window, so both calls are needed before
        // typed keys and the caret behave as they do for a user.
        view.setFocus();
        QApplication::setActiveWindow(&view);
        placeCaretAtEnd();
    }
    void placeCaretAtEnd()
    {
        const VTLDOMElement element = editable();
        VTLDOMFocusDomElement(element);
        VTLDOMRange range = view.domDocument().createRange();
        // On an element the offset counts children, so the number of children is the place behind
        // the last one, and 0 in an empty element. On a text node it would count characters.
        range.setStart(element, element.childNodeCount());
        range.collapse(true);
        view.setSelectedDOMRange(range);
        // The selection just set queues checks. Running them here, while the constructor is still
        // at work, keeps them from reaching a delegate the test pushes afterwards. The loop is
        // turned twice because the first turn may queue more work.
        settle();
    }
    VTLDOMElement editable() const { return view.domDocument().elementById(QStringLiteral("e")); }
    QString text() const { return editable().textContent(); }
    QString html() const { return editable().innerHTML(); }
    // Lets queued selection checks and engine work run.
    void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
    void type(const QString& keys)
    {
        QTest::keyClicks(&view, keys);
        settle();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, key, modifiers);
        settle();
    }
    bool hasSelectedText() const
    {
        const VTLDOMRange range = view.selectedDOMRange();
        // A caret is a range that is not null but holds no text, so both conditions are needed to
        // tell it from a real selection.
        return !range.isNull() && !range.toString().isEmpty();
    }

    VTLEditingWebView view;
    bool loaded = false;
};

} // namespace

// ---- editor page -----------------------------------------------------------------------------------

TEST(VTLEditingWebView, EditorSkeletonTakesBoxNodesAndRulesAndGivesThemBackByIdentifier)
{
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    ASSERT_TRUE(loadEditorSkeleton(view));
    const VTLDOMElement root = view.editingContentRootElement();
    ASSERT_FALSE(view.editingStyleSheet().isNull());

    // Adding puts the box at the end of the root and its rules at the end of the sheet, which
    // gives two children and four rules in the order of the two calls.
    view.addDomElementsAndStylesFromDictionary(boxContent(view, QStringLiteral("id-A")));
    view.addDomElementsAndStylesFromDictionary(boxContent(view, QStringLiteral("id-B")));
    EXPECT_EQ(root.childNodeCount(), 2);
    EXPECT_EQ(ruleSelectors(view.editingStyleSheet()),
              QStringList({"#id-A", "#id-A-image", "#id-B", "#id-B-image"}));
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("id-A")).computedStyleProperty(QStringLiteral("width")),
              QStringLiteral("50px"));

    // An empty identifier removes nothing.
    view.removeDOMAndCssForIdentifier(QString());
    EXPECT_EQ(root.childNodeCount(), 2);
    EXPECT_EQ(ruleSelectors(view.editingStyleSheet()).size(), 4);

    // The rule for the inner image goes along with the box's own rule: of four rules only the two
    // of id-B are left.
    view.removeDOMAndCssForIdentifier(QStringLiteral("id-A"));
    EXPECT_TRUE(view.domDocument().elementById(QStringLiteral("id-A")).isNull());
    EXPECT_FALSE(view.domDocument().elementById(QStringLiteral("id-B")).isNull());
    EXPECT_EQ(ruleSelectors(view.editingStyleSheet()), QStringList({"#id-B", "#id-B-image"}));

    view.clearDOMAndCss();
    // Clearing empties the root and the sheet but keeps both in place, so they can still be asked
    // for.
    EXPECT_EQ(view.editingContentRootElement().childNodeCount(), 0);
    EXPECT_TRUE(ruleSelectors(view.editingStyleSheet()).isEmpty());
}

TEST(VTLEditingWebView, MainSheetIsLookedUpAgainAfterTheStyleElementsTextWasWritten)
{
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    ASSERT_TRUE(loadEditorSkeleton(view));
    // Asking here gives the view the chance to hold on to the sheet before the page replaces it.
    // Without this call the test could not show that an outdated handle is given up.
    ASSERT_FALSE(view.editingStyleSheet().isNull());
    // Writing the element's text gives it a new sheet; the old handle no longer reaches the page.
    view.domDocument().elementById(QStringLiteral("vantolo-main-style")).setTextContent(QStringLiteral("#x { top: 1px; }"));
    view.addDomElementsAndStylesFromDictionary(boxContent(view, QStringLiteral("id-C")));
    // The rule written as text is in the new sheet from the start, so the two rules of the added
    // box follow it.
    EXPECT_EQ(ruleSelectors(view.editingStyleSheet()), QStringList({"#x", "#id-C", "#id-C-image"}));
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("id-C")).computedStyleProperty(QStringLiteral("width")),
              QStringLiteral("50px"));
}

TEST(VTLEditingWebView, PageWithoutRootOrStyleElementAnswersNothingAndChangesNothing)
{
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    // The id of the style element is put on a plain div, so finding the id is not enough for a
    // sheet, and the paragraph inside shows whether clearing touches the wrong element.
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><head></head><body><div id='vantolo-main-style'>"
                                                          "<p id='id-A'>a</p></div></body></html>")));
    EXPECT_TRUE(view.editingContentRootElement().isNull());
    EXPECT_TRUE(view.editingStyleSheet().isNull());  // the element is no style element
    // With no root to hold it, the box is not inserted anywhere, as the missing id-B shows below.
    view.addDomElementsAndStylesFromDictionary(boxContent(view, QStringLiteral("id-B")));
    view.clearDOMAndCss();
    EXPECT_TRUE(view.domDocument().elementById(QStringLiteral("id-B")).isNull());
    EXPECT_FALSE(view.domDocument().elementById(QStringLiteral("id-A")).isNull());
}

// ---- delegate stacks -------------------------------------------------------------------------------

TEST(VTLEditingWebView, DelegateStacksReinstallTheDelegateBelow)
{
    VTLEditingWebView view;
    RecordingEditingDelegate editingA, editingB;
    VTLWebUIDelegate uiA, uiB;
    struct Step
    {
        const char* what;
        std::function<void()> run;
        VTLWebEditingDelegate* editing;
        VTLWebUIDelegate* ui;
    };
    // The steps build on each other and run on both stacks side by side; each names the delegate
    // expected on top afterwards. The text goes into the failure message, since two steps do the
    // same thing.
    const Step steps[] = {
        {"push nothing", [&] { view.pushEditingDelegate(nullptr); view.pushUIDelegate(nullptr); }, nullptr, nullptr},
        {"push A", [&] { view.pushEditingDelegate(&editingA); view.pushUIDelegate(&uiA); }, &editingA, &uiA},
        {"push B", [&] { view.pushEditingDelegate(&editingB); view.pushUIDelegate(&uiB); }, &editingB, &uiB},
        {"pop", [&] { view.popEditingDelegate(&editingB); view.popUIDelegate(&uiB); }, &editingA, &uiA},
        {"pop", [&] { view.popEditingDelegate(&editingA); view.popUIDelegate(&uiA); }, nullptr, nullptr},
        {"pop on empty", [&] { view.popEditingDelegate(); view.popUIDelegate(); }, nullptr, nullptr},
        {"push A again", [&] { view.pushEditingDelegate(&editingA); view.pushUIDelegate(&uiA); }, &editingA, &uiA},
    };
    // The last two steps belong together: a pop on an empty stack must leave no debt behind, so
    // the next push installs its delegate as usual.
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(view.editingDelegate(), step.editing) << step.what;
        EXPECT_EQ(view.UIDelegate(), step.ui) << step.what;
    }
}

TEST(VTLEditingWebView, DelegateThatWentAwayIsNotReinstalled)
{
    VTLEditingWebView view;
    RecordingEditingDelegate bottom;
    view.pushEditingDelegate(&bottom);
    {
        RecordingEditingDelegate passing;
        view.pushEditingDelegate(&passing);
        RecordingEditingDelegate top;
        view.pushEditingDelegate(&top);
        // This makes the middle delegate the installed one again. It is destroyed at the end of
        // the block while still on the stack, which is the case under test.
        view.popEditingDelegate();
    }
    EXPECT_EQ(view.editingDelegate(), nullptr);  // the one below has gone
    // The vanished delegate still holds its place, so one more pop is needed to get down to the
    // one at the bottom.
    view.popEditingDelegate();
    EXPECT_EQ(view.editingDelegate(), &bottom);
}

// ---- registry --------------------------------------------------------------------------------------

TEST(VTLEditingWebView, PageLoadedAgainInANewViewStaysRegisteredWhenTheOldViewDies)
{
    // The registry is reached through a static call and shared by the views of the process, so
    // this test uses identifiers no other test here uses.
    const QString page = QStringLiteral("id-page-registry");
    auto oldView = std::make_unique<VTLEditingWebView>();
    oldView->setSourceModelIdentifier(page);
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(page), oldView.get());

    VTLEditingWebView newView;
    newView.setSourceModelIdentifier(page);
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(page), &newView);
    // By now the entry belongs to the new view. The dying view may take away only an entry that
    // still points to itself, or the page would be left without a view.
    oldView.reset();
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(page), &newView);

    // Moving on to another page leaves the first one unregistered.
    newView.setSourceModelIdentifier(QStringLiteral("id-page-other"));
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(page), nullptr);
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(QStringLiteral("id-page-other")), &newView);
    // An empty identifier takes the view out of the registry without putting it in under another
    // name.
    newView.setSourceModelIdentifier(QString());
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(QStringLiteral("id-page-other")), nullptr);
}

TEST(VTLEditingWebView, ProviderIdentifierBecomesTheSourceModelIdentifier)
{
    struct Provider : VTLWebkitContentProvider
    {
        void vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready) override
        {
            seen = attributes;
            // The content is delivered inside the call, so the checks below need not wait for the
            // provider.
            ready(VTLWebTest::content(QStringLiteral("<p>page</p>")));
        }
        quint64 width() const override { return 10; }
        quint64 height() const override { return 10; }
        QString vtlWebkitContentProviderIdentifier() const override { return QStringLiteral("id-page-provider"); }
        QVariantMap seen;
    } provider;
    VTLEditingWebView view;
    view.loadVTLWebkitContentFromProvider(&provider);
    EXPECT_EQ(view.sourceModelIdentifier(), QStringLiteral("id-page-provider"));
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(QStringLiteral("id-page-provider")), &view);
    // The caller passed no attributes, so these two values come from the view.
    EXPECT_EQ(provider.seen.value(QStringLiteral("deploymentTarget")).toInt(), 2);
    EXPECT_EQ(provider.seen.value(QStringLiteral("deploymentConfiguration")).toInt(), 1);

    // With a rendering context as well.
    VTLEditingWebView other;
    // The caller's 2 replaces the view's own 1. The second view also takes over the page's
    // registry entry, being the last to load it.
    other.loadVTLWebkitContentFromProvider(&provider, {{QStringLiteral("deploymentConfiguration"), 2}});
    EXPECT_EQ(VTLEditingWebView::webViewForSourceModelIdentifier(QStringLiteral("id-page-provider")), &other);
    EXPECT_EQ(provider.seen.value(QStringLiteral("deploymentConfiguration")).toInt(), 2);
}

// ---- model-to-DOM relay ----------------------------------------------------------------------------

TEST(VTLEditingWebView, ChangePostedOnAWorkerReachesTheElementOnceOnTheMainThreadLater)
{
    auto project = std::make_shared<TestProject>();
    auto element = std::make_shared<FakeElement>();
    auto page = std::make_shared<FakePage>();
    auto other = std::make_shared<VTLModelObject>();
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<p>page</p>")));
    view.associateWithProject(project);
    // A second observer would deliver each change twice, and the call list below would hold
    // "frame" two times.
    view.associateWithProject(project);  // observes once

    // The three objects are one of each kind: an element, a page that is reached through its
    // content provider interface, and a plain object with neither interface, whose change finds no
    // receiver.
    postChangeOnWorker(project, element.get(), QStringLiteral("frame"), QRectF(1, 2, 3, 4));
    postChangeOnWorker(project, page.get(), QStringLiteral("pageBackgroundColor"));
    postChangeOnWorker(project, other.get(), QStringLiteral("title"));
    EXPECT_TRUE(element->calls.isEmpty());  // never inside the post
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !element->calls.isEmpty() && !page->calls.isEmpty(); }));
    // The wait ends at the first call. One more turn lets an unwanted second one arrive before the
    // lists are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(element->calls, QStringList({"frame"}));
    EXPECT_EQ(element->views, QList<VTLEditingWebView*>({&view}));
    EXPECT_EQ(element->newValues.value(0).toRectF(), QRectF(1, 2, 3, 4));
    EXPECT_TRUE(element->onMainThread);
    EXPECT_EQ(page->calls, QStringList({"pageBackgroundColor"}));

    // Also from the main thread the call comes later, not inside the post.
    postChange(project, element.get(), QStringLiteral("angle"));
    EXPECT_EQ(element->calls.size(), 1);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return element->calls.size() == 2; }));

    // Changes of another project's centre or after the association ended make no call.
    auto otherProject = std::make_shared<TestProject>();
    // Posted while the view is still associated, but with the first project, so it is the foreign
    // centre that keeps this change away.
    postChange(otherProject, element.get(), QStringLiteral("opacity"));
    view.associateWithProject(nullptr);
    postChange(project, element.get(), QStringLiteral("zIndex"));
    // There is no event to wait for when nothing should happen, so the loop gets a few turns in
    // which a wrong call could show up.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(element->calls, QStringList({"frame", "angle"}));
}

// A drag changes several boxes per mouse event: the changes of one turn are relayed together, in
// the order they were posted, each telling whether it is a live update; what a relay changes
// itself comes after them.
TEST(VTLEditingWebView, ChangesOfOneTurnAreRelayedInOrderAndTheirOwnChangesAfterThem)
{
    auto project = std::make_shared<TestProject>();
    auto first = std::make_shared<FakeElement>();
    auto second = std::make_shared<FakeElement>();
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<p>page</p>")));
    view.associateWithProject(project);
    QStringList order;
    first->onChange = [&](const QString& keyPath) {
        order << QStringLiteral("first ") + keyPath;
        // Posts from inside a relay. The echo has to wait until the changes already queued are
        // through, although one of them has not been relayed when it is posted.
        if (keyPath == QLatin1String("angle"))
            postChange(project, first.get(), QStringLiteral("echo"));
    };
    second->onChange = [&](const QString& keyPath) { order << QStringLiteral("second ") + keyPath; };
    auto post = [&](const std::shared_ptr<FakeElement>& element, const char* keyPath, bool live) {
        VTLPostModelObjectDidChangeValueForKeyPathNotification(project->notificationCenter(), element.get(),
                                                               QLatin1String(keyPath), QVariant(), QVariant(), live, false);
    };
    // The second element gets "frame" twice, once live and once final. Both arrive, so changes of
    // the same key path are not merged into one.
    post(first, "frame", true);
    post(second, "frame", true);
    post(first, "angle", false);
    post(second, "frame", false);
    EXPECT_TRUE(order.isEmpty());
    // Five entries are due: the four posts made here and the echo that "angle" sets off.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return order.size() >= 5; }));
    EXPECT_EQ(order, QStringList({"first frame", "second frame", "first angle", "second frame", "first echo"}));
    // The third false belongs to the echo, which goes through postChange and so is not a live
    // update.
    EXPECT_EQ(first->relayedLive, QList<bool>({true, false, false}));
    EXPECT_EQ(second->relayedLive, QList<bool>({true, false}));
    EXPECT_FALSE(view.isRelayingLiveChange());
}

TEST(VTLEditingWebView, ViewJoiningAWindowFollowsTheWindowsDocument)
{
    auto project = std::make_shared<TestProject>();
    auto element = std::make_shared<FakeElement>();
    QWidget window;
    QWidget elsewhere;
    // The resolver belongs to the class, not to one view, and this one refers to local variables
    // of the test. It is therefore taken out again as soon as the move to the window has used it.
    VTLEditingWebView::setOwningDocumentResolver([&](const QWidget* widget) {
        return widget->window() == &window ? std::static_pointer_cast<VTLModelDocumentContext>(project) : nullptr;
    });
    VTLEditingWebView view(QRect(0, 0, 100, 100), &elsewhere);
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<p>a</p>")));
    // The first parent is a window the resolver does not know, so the view starts without a
    // project.
    EXPECT_EQ(view.project(), nullptr);
    // A new parent means a new window, which makes the view look up its document. The project
    // found stays associated after the resolver is gone, as the change posted below shows.
    view.setParent(&window);
    VTLEditingWebView::setOwningDocumentResolver(nullptr);
    EXPECT_EQ(view.project(), project);
    postChange(project, element.get(), QStringLiteral("frame"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return element->calls.size() == 1; }));
    view.setParent(nullptr);
}

TEST(VTLEditingWebView, ChangeForAViewDestroyedBeforeItArrivesIsSkipped)
{
    auto project = std::make_shared<TestProject>();
    auto element = std::make_shared<FakeElement>();
    VTLEditingWebView survivor(QRect(0, 0, 100, 100));
    ASSERT_TRUE(VTLWebTest::loadHTML(survivor, QStringLiteral("<p>a</p>")));
    survivor.associateWithProject(project);
    VTLEditingWebView* doomed = nullptr;
    {
        auto view = std::make_unique<VTLEditingWebView>(QRect(0, 0, 100, 100));
        ASSERT_TRUE(VTLWebTest::loadHTML(*view, QStringLiteral("<p>b</p>")));
        view->associateWithProject(project);
        doomed = view.get();
        // Both views observe the project when this is posted. The block then ends and destroys one
        // of them before the loop has run, so the queued change is still on its way when its view
        // is gone.
        postChangeOnWorker(project, element.get(), QStringLiteral("frame"));
    }
    // The surviving view's call is the sign that the loop has got round to the queued changes; the
    // turn after it leaves room for a stray second call.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !element->calls.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(element->calls, QStringList({"frame"}));
    EXPECT_EQ(element->views, QList<VTLEditingWebView*>({&survivor}));
    Q_UNUSED(doomed)
}

// ---- edit interception -----------------------------------------------------------------------------

TEST(VTLEditingWebView, RefusedTypedTextNeverReachesThePage)
{
    EditableView page(QStringLiteral(""));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.refusedTexts << QStringLiteral("b");
    page.view.pushEditingDelegate(&delegate);
    // Each letter is a question of its own. Refusing "b" must not disturb the "c" after it, so the
    // page ends up with "ac" while all three were asked.
    page.type(QStringLiteral("abc"));
    EXPECT_EQ(page.text(), QStringLiteral("ac"));
    EXPECT_EQ(delegate.insertedTexts, QStringList({"a", "b", "c"}));
    EXPECT_EQ(delegate.actions, QList<int>({0, 0, 0}));
    // Two edits were let through, so at least two changes are due. The number is not fixed because
    // the engine may report more than one for a single edit.
    EXPECT_GE(delegate.changes, 2);

    // Committed input-method text is typed text too.
    QInputMethodEvent refused;
    // Text from an input method comes without a key press and so by another way than the letters
    // above. The delegate still refuses "b", hence only "d" gets in.
    refused.setCommitString(QStringLiteral("b"));
    QApplication::sendEvent(&page.view, &refused);
    QInputMethodEvent accepted;
    accepted.setCommitString(QStringLiteral("d"));
    QApplication::sendEvent(&page.view, &accepted);
    page.settle();
    EXPECT_EQ(page.text(), QStringLiteral("acd"));
}

TEST(VTLEditingWebView, RefusedBackspaceAndDeleteDeleteNothing)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.allowsDeleting = false;
    page.view.pushEditingDelegate(&delegate);
    // The key is first offered as a command. Only when the delegate does not handle it is the
    // deletion itself asked about, which is why both lists have an entry.
    page.key(Qt::Key_Backspace);
    EXPECT_EQ(page.text(), QStringLiteral("abc"));
    EXPECT_EQ(delegate.deletedTexts, QStringList({"c"}));  // the range the key would have deleted
    EXPECT_EQ(delegate.commands, QStringList({"deleteBackward:"}));
    EXPECT_FALSE(page.hasSelectedText());  // the probe left the caret as it was

    delegate.allowsDeleting = true;
    page.key(Qt::Key_Backspace);
    EXPECT_EQ(page.text(), QStringLiteral("ab"));

    // Delete at the start of the text: the character after the caret.
    VTLDOMRange start = page.view.domDocument().createRange();
    // On a text node the offset counts characters, so 0 is the place before the "a".
    start.setStart(page.editable().firstChild(), 0);
    start.collapse(true);
    page.view.setSelectedDOMRange(start);
    page.settle();
    delegate.allowsDeleting = false;
    page.key(Qt::Key_Delete);
    // The list also holds the two questions Backspace raised earlier, so only the last entry
    // belongs to this key.
    EXPECT_EQ(delegate.deletedTexts.last(), QStringLiteral("a"));
    EXPECT_EQ(page.text(), QStringLiteral("ab"));
}

TEST(VTLEditingWebView, WordDeletionOffersTheWord)
{
    EditableView page(QStringLiteral("one two"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.allowsDeleting = false;
    page.view.pushEditingDelegate(&delegate);
    // With Control the key becomes the word command. The word alone is offered, without the blank
    // in front of it.
    page.key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(delegate.commands, QStringList({"deleteWordBackward:"}));
    EXPECT_EQ(delegate.deletedTexts, QStringList({"two"}));
    EXPECT_EQ(page.text(), QStringLiteral("one two"));
}

TEST(VTLEditingWebView, HandledCommandStopsTheEnginesOwnEdit)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.handledCommands << QStringLiteral("insertNewline:");
    page.view.pushEditingDelegate(&delegate);
    // The markup is compared rather than the text, because a new empty paragraph leaves the text
    // content as it was.
    const QString before = page.html();
    page.key(Qt::Key_Return);
    EXPECT_EQ(page.html(), before);
    EXPECT_EQ(delegate.commands, QStringList({"insertNewline:"}));

    // Not handled: the engine makes its new paragraph.
    delegate.handledCommands.clear();
    page.key(Qt::Key_Return);
    EXPECT_NE(page.html(), before);
    EXPECT_EQ(delegate.commands.last(), QStringLiteral("insertNewline:"));
}

TEST(VTLEditingWebView, KeyCommandsReachTheDelegateWhereNothingIsEditable)
{
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<p>boxes only</p>")));
    RecordingEditingDelegate delegate;
    delegate.handledCommands << QStringLiteral("selectAll:");
    view.pushEditingDelegate(&delegate);
    // Sent straight to the view, with no editable element and no caret for the engine to work on;
    // the commands have to be reported all the same.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    // Select-all counts as handled, so the engine selects nothing. The deletion is not handled,
    // but with nothing editable it goes no further than the command.
    EXPECT_EQ(delegate.commands, QStringList({"selectAll:", "deleteBackward:"}));
    EXPECT_TRUE(view.selectedDOMRange().isNull() || view.selectedDOMRange().toString().isEmpty());
    EXPECT_TRUE(delegate.deletedTexts.isEmpty());  // nothing editable: nothing to delete
}

TEST(VTLEditingWebView, RefusedSelectionLeavesNoSelectionAfterSelectAllOrAMouseDrag)
{
    EditableView page(QStringLiteral("some words to select"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.allowsSelection = false;
    page.view.pushEditingDelegate(&delegate);

    // The engine makes this selection itself, without asking first. What counts is that none is
    // left once the refusal has been dealt with.
    page.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(page.hasSelectedText());
    EXPECT_GT(delegate.selectionQuestions, 0);

    const QRectF box = page.editable().boundingClientRect();
    // The drag runs along the middle of the line, from just inside its left edge to 150 pixels in,
    // which crosses several letters of the text.
    const QPoint from(int(box.left()) + 2, int(box.center().y()));
    const QPoint to(int(box.left()) + 150, int(box.center().y()));
    QTest::mousePress(&page.view, Qt::LeftButton, Qt::NoModifier, from);
    for (int x = from.x(); x <= to.x(); x += 30) {
        // Built by hand so that it carries the held left button; that is what makes the move a
        // drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, from.y()), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page.view, &move);
    }
    QTest::mouseRelease(&page.view, Qt::LeftButton, Qt::NoModifier, to);
    page.settle();
    EXPECT_FALSE(page.hasSelectedText());
    // A selection that was refused and taken back is not a change, so nothing is reported.
    EXPECT_EQ(delegate.selectionChanges, 0);

    // Allowed, the same drag selects, and the change is reported.
    delegate.allowsSelection = true;
    QTest::mousePress(&page.view, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page.view, &move);
    QTest::mouseRelease(&page.view, Qt::LeftButton, Qt::NoModifier, to);
    page.settle();
    EXPECT_TRUE(page.hasSelectedText());
    EXPECT_GT(delegate.selectionChanges, 0);
}

TEST(VTLEditingWebView, InactiveSelectionIsKeptOnlyWhenAsked)
{
    EditableView page(QStringLiteral("some text"));
    ASSERT_TRUE(page.loaded);
    struct Case
    {
        bool maintain;
        Qt::FocusReason reason;
        bool kept;
    };
    // With the switch off, only the reason for losing the focus decides: another widget taking it
    // clears the selection, a popup menu does not.
    const Case cases[] = {
        {true, Qt::OtherFocusReason, true},
        {false, Qt::OtherFocusReason, false},
        {false, Qt::PopupFocusReason, true},  // a menu of our own over the view
    };
    for (const Case& c : cases) {
        // A case may have lost the selection, so each one starts by making it again.
        page.key(Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(page.hasSelectedText());
        page.view.setShouldMaintainInactiveSelection(c.maintain);
        EXPECT_EQ(page.view.maintainsInactiveSelection(), c.maintain);
        // The event is sent directly, which allows any reason to be given and keeps the result
        // independent of the window system.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(&page.view, &out);
        page.settle();
        EXPECT_EQ(page.hasSelectedText(), c.kept) << c.maintain << " " << c.reason;
        // The view has to take the focus back, or the select-all of the next case would start from
        // an inactive view.
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(&page.view, &in);
        page.placeCaretAtEnd();
    }
}

TEST(VTLEditingWebView, UndoGoesToTheDelegatesUndoManagerNeverToTheEngine)
{
    EditableView page(QStringLiteral("ab"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    page.view.pushEditingDelegate(&delegate);
    int undone = 0;
    // One harmless action is registered, so an undo that arrives at the delegate's manager can be
    // counted.
    delegate.undoManager.registerUndoInvocation([&] { ++undone; });
    // Gives the engine an edit of its own to take back. Had its undo run at any point below, the
    // text would return to "ab".
    page.type(QStringLiteral("x"));
    ASSERT_EQ(page.text(), QStringLiteral("abx"));
    page.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(page.text(), QStringLiteral("abx"));
    EXPECT_EQ(undone, 1);
    // The page's action goes past the key handling, so it shows that the engine's undo is cut off
    // in itself and not just its shortcut.
    page.view.page()->triggerAction(QWebPage::Undo);
    page.settle();
    EXPECT_EQ(page.text(), QStringLiteral("abx"));
    // Not even a page script reaches the engine's own undo.
    page.view.mainFrame()->evaluateJavaScript(QStringLiteral("document.execCommand('undo')"));
    page.settle();
    EXPECT_EQ(page.text(), QStringLiteral("abx"));

    // Without a delegate the engine does nothing either, and the key goes on to the window.
    page.view.popEditingDelegate();
    // A key event starts out accepted, so the false read below can only come from its handling.
    // Sending it by hand is what makes the flag readable.
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(&page.view, &undo);
    page.settle();
    EXPECT_FALSE(undo.isAccepted());
    EXPECT_EQ(page.text(), QStringLiteral("abx"));
}

TEST(VTLEditingWebView, PasteCutAndStyleActionsAskTheDelegateFirst)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.allowsNodes = false;
    delegate.allowsDeleting = false;
    delegate.allowsStyles = false;
    page.view.pushEditingDelegate(&delegate);

    QApplication::clipboard()->setText(QStringLiteral("zz"));
    // Even plain text is asked about as a node when pasted, so it shows up among the nodes and not
    // among the inserted texts.
    page.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page.text(), QStringLiteral("abc"));
    EXPECT_EQ(delegate.insertedNodeTexts, QStringList({"zz"}));
    EXPECT_EQ(delegate.actions, QList<int>({1}));

    page.key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(page.hasSelectedText());
    // A cut is asked about as a deletion of the selected text, after select-all the whole "abc".
    page.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(page.text(), QStringLiteral("abc"));
    EXPECT_EQ(delegate.deletedTexts, QStringList({"abc"}));

    const QString before = page.html();
    page.key(Qt::Key_B, Qt::ControlModifier);
    // Triggered on the page without a key. It has to raise the same style question as the shortcut
    // before it.
    page.view.page()->triggerAction(QWebPage::AlignCenter);
    EXPECT_EQ(page.html(), before);
    ASSERT_EQ(delegate.styles.size(), 2);
    EXPECT_EQ(delegate.styles.at(0).value(QStringLiteral("font-weight")).toString(), QStringLiteral("bold"));
    EXPECT_EQ(delegate.styles.at(1).value(QStringLiteral("text-align")).toString(), QStringLiteral("center"));

    // Allowed, the engine acts.
    delegate.allowsNodes = true;
    // Drops the selection left from select-all; with it still in place the paste would replace
    // "abc" instead of adding to it.
    page.placeCaretAtEnd();
    // The refused cut also left the clipboard alone, so "zz" is still what gets pasted.
    page.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page.text(), QStringLiteral("abczz"));
}

TEST(VTLEditingWebView, ContextMenuComesOnlyFromTheUIDelegate)
{
    struct MenuDelegate : VTLWebUIDelegate
    {
        QList<QAction*> webViewContextMenuItemsForElement(VTLEditingWebView*, const VTLDOMElement& element,
                                                          const QList<QAction*>&) override
        {
            elementIds << element.identifier();
            return items;
        }
        QList<QAction*> items;
        QStringList elementIds;
    };
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    const QPoint inside = page.editable().boundingClientRect().center().toPoint();
    // Sends the event to the middle of the editable text and returns the menu then showing. Menus
    // that exist but are hidden do not count.
    auto popup = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, page.view.mapToGlobal(inside));
        QApplication::sendEvent(&page.view, &event);
        page.settle();
        for (QMenu* menu : page.view.findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return static_cast<QMenu*>(nullptr);
    };
    EXPECT_EQ(popup(), nullptr);  // no UI delegate: no menu

    MenuDelegate delegate;
    page.view.pushUIDelegate(&delegate);
    EXPECT_EQ(popup(), nullptr);  // answered none
    EXPECT_EQ(delegate.elementIds, QStringList({"e"}));

    // Lives on the stack, so the menu may show it but must not own it. The menu is closed at the
    // end, before the action goes away.
    QAction own(QStringLiteral("Own"));
    delegate.items << &own;
    QMenu* menu = popup();
    ASSERT_NE(menu, nullptr);
    // The menu holds the delegate's item and nothing else; the engine's own entries are not added
    // to it.
    EXPECT_EQ(menu->actions(), QList<QAction*>({&own}));
    menu->close();
}

TEST(VTLEditingWebView, DragsGoToTheDelegateAndWithoutOneAnswerNoOperation)
{
    struct DragDelegate : VTLEditingWebViewDelegate
    {
        Qt::DropAction editingWebViewDraggingDidEnter(VTLEditingWebView*, QDropEvent*) override
        {
            calls << "enter";
            return answer;
        }
        Qt::DropAction editingWebViewDraggingDidUpdate(VTLEditingWebView*, QDropEvent*) override
        {
            calls << "update";
            return answer;
        }
        void editingWebViewDraggingDidExit(VTLEditingWebView*, QDropEvent*) override { calls << "exit"; }
        void editingWebViewDraggingDidEnd(VTLEditingWebView*, QDropEvent*) override { calls << "end"; }
        void editingWebViewUpdateDraggingItemsForDrag(VTLEditingWebView*, QDropEvent*) override { calls << "items"; }
        bool editingWebViewPrepareForDragOperation(VTLEditingWebView*, QDropEvent*) override
        {
            calls << "prepare";
            return true;
        }
        bool editingWebViewPerformDragOperation(VTLEditingWebView*, QDropEvent*) override
        {
            calls << "perform";
            return true;
        }
        // Given as the answer to both the enter and the update question, and expected back as the
        // drop action of the move event.
        Qt::DropAction answer = Qt::CopyAction;
        QStringList calls;
    };
    VTLEditingWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<p>not editable</p>")));
    QMimeData mime;
    mime.setText(QStringLiteral("dragged"));
    // Plays a whole drag, the steps sent in the order a real one brings them. The data stays alive
    // throughout because the events keep only a pointer to it.
    auto drag = [&]() {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        QDragMoveEvent move(QPoint(30, 30), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QDropEvent drop(QPointF(30, 30), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
        // A drop action means something only on an accepted event, so a move that was not accepted
        // counts as no operation.
        return std::make_tuple(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, drop.isAccepted());
    };
    // No delegate: the engine offers no operation and takes no drop (the page is not editable).
    EXPECT_EQ(drag(), std::make_tuple(Qt::IgnoreAction, false));

    DragDelegate delegate;
    view.setVTLDelegate(&delegate);
    EXPECT_EQ(drag(), std::make_tuple(Qt::CopyAction, true));
    // Entering brings "items" and "enter", the move "update", and the drop the last three. "exit"
    // is missing because the drag ended inside the view.
    EXPECT_EQ(delegate.calls, QStringList({"items", "enter", "update", "prepare", "perform", "end"}));

    delegate.calls.clear();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view, &leave);
    // Leaving ends the drag as well, so "end" follows "exit" although nothing was dropped.
    EXPECT_EQ(delegate.calls, QStringList({"items", "enter", "exit", "end"}));
}

TEST(VTLEditingWebView, PastedMarkupRunsNoScriptWhileTheDelegateLooksAtIt)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    delegate.allowsNodes = false;
    page.view.pushEditingDelegate(&delegate);
    // On the heap because the clipboard takes ownership. The markup mixes ways to carry script: a
    // handler in capitals, one that fires by itself when an image fails to load, a link whose
    // scheme is hidden by a blank and a tab, and script and links inside SVG.
    auto* mime = new QMimeData;
    // Made in the page, the image's handler would run before anything is inserted.
    mime->setHtml(QStringLiteral("<b ONMOUSEOVER='x()' style='color: red'>bold</b><img src='missing-image.png' "
                                 "onerror=\"document.title='ran'\"><a href=' java\tscript:x()'>link</a>"
                                 "<script>document.title='ran'</script><iframe src='x.html'></iframe>"
                                 "<svg><script>document.title='ran'</script>"
                                 "<a xlink:href='javascript:x()'><text>svg</text></a></svg>"));
    QApplication::clipboard()->setMimeData(mime);
    page.key(Qt::Key_V, Qt::ControlModifier);
    // The question comes later than the key, since the markup is cleaned first, so the test has to
    // wait for it.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.insertedNodes.size() == 1; }));
    const VTLDOMNode fragment = delegate.insertedNodes.first();
    // Only "bold", "link" and "svg" remain; the text inside the two scripts must not turn up as
    // content.
    EXPECT_EQ(fragment.textContent(), QStringLiteral("boldlinksvg"));
    EXPECT_EQ(fragment.ownerDocument(), page.view.domDocument());
    EXPECT_TRUE(VTLDOMNodesMatchingSelector(fragment, QStringLiteral("script, iframe, [onerror], [onmouseover]")).isEmpty());
    // Cleaned outside the page: images and SVG go, a refused link keeps only its text, a style
    // keeps its colour.
    EXPECT_TRUE(VTLDOMNodesMatchingSelector(fragment, QStringLiteral("img, svg, a")).isEmpty());
    EXPECT_FALSE(VTLDOMNodesMatchingSelector(fragment, QStringLiteral("b[style]")).isEmpty());
    // The selector takes href in any namespace, so it would also find the xlink:href of the SVG
    // link.
    EXPECT_TRUE(VTLDOMNodesMatchingSelector(fragment, QStringLiteral("[*|href]")).isEmpty());
    page.settle();
    // Read after the loop has turned, so a handler that was merely late would have set the title
    // by now.
    EXPECT_NE(page.view.title(), QStringLiteral("ran"));
    EXPECT_EQ(page.text(), QStringLiteral("abc"));

    // Markup with hundreds of handler names costs no more than any other.
    QString costly = QStringLiteral("<i");
    // Two letters are made from each number: 0 gives onaa, 273 gives onkn and 299 gives onln, so
    // all 300 names differ.
    for (int i = 0; i < 300; ++i)
        costly += QStringLiteral(" on%1%2=x").arg(QChar('a' + i / 26)).arg(QChar('a' + i % 26));
    costly += QStringLiteral(">text</i>");
    mime = new QMimeData;
    mime->setHtml(costly);
    QApplication::clipboard()->setMimeData(mime);
    page.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.insertedNodes.size() == 2; }));
    EXPECT_EQ(delegate.insertedNodes.last().textContent(), QStringLiteral("text"));
    EXPECT_TRUE(VTLDOMNodesMatchingSelector(delegate.insertedNodes.last(), QStringLiteral("[onaa], [onkn], [style]")).isEmpty());
}

// Cleaning a large paste takes seconds: it runs off the main thread, which goes on meanwhile; the
// pastes reach the delegate and the page in the order they were made, also when a later one is
// cleaned first.
TEST(VTLEditingWebView, PastedMarkupIsCleanedOffTheMainThreadAndInsertedInOrder)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    page.view.pushEditingDelegate(&delegate);
    QString large;
    const QString attribute(2000, QLatin1Char('a'));
    // Each element carries 2000 characters of attribute for a single letter of text, about ten
    // million characters in all. That makes the cleaning slow while the result stays easy to
    // check.
    for (int i = 0; i < 5000; ++i)
        large += QStringLiteral("<b data-x='%1'>L</b>").arg(attribute);
    auto paste = [&](const QString& html) {
        auto* mime = new QMimeData;
        mime->setHtml(html);
        QApplication::clipboard()->setMimeData(mime);
        // Sent without settle, which would turn the loop between the two pastes. This way the
        // second is made while the first is still waiting for its turn.
        QTest::keyClick(&page.view, Qt::Key_V, Qt::ControlModifier);
    };
    page.placeCaretAtEnd();
    paste(large);
    paste(QStringLiteral("<i>S</i>"));
    // Neither paste has reached the delegate when the key returns; the main thread was not held up
    // until the cleaning was done.
    EXPECT_TRUE(delegate.insertedNodes.isEmpty());
    // The limit is raised for this wait, because cleaning the large markup can take far longer
    // than anything else tested here.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return delegate.insertedNodes.size() == 2; }, 60000));
    EXPECT_EQ(delegate.insertedNodes.at(0).textContent(), QString(5000, QLatin1Char('L')));
    EXPECT_EQ(delegate.insertedNodes.at(1).textContent(), QStringLiteral("S"));
    // The delegate is asked before the text goes in, so the page gets a wait of its own. Ending in
    // "LS" means that the small paste came after the large one.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return page.text().endsWith(QLatin1String("LS")); }));
    EXPECT_TRUE(page.text().startsWith(QLatin1String("abcLLL")));
}

TEST(VTLEditingWebView, DropIntoEditableTextAsksTheEditingDelegate)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    RecordingEditingDelegate delegate;
    page.view.pushEditingDelegate(&delegate);
    QMimeData mime;
    mime.setText(QStringLiteral("dropped"));
    const QPoint inside = page.editable().boundingClientRect().center().toPoint();
    // Enter and move come before the drop, as in a real drag, since the engine works out from them
    // whether the place takes the data.
    auto drop = [&] {
        QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page.view, &enter);
        QDragMoveEvent move(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page.view, &move);
        QDropEvent event(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page.view, &event);
        page.settle();
    };
    delegate.allowsNodes = false;
    drop();
    EXPECT_EQ(delegate.insertedNodeTexts, QStringList({"dropped"}));
    EXPECT_EQ(delegate.actions, QList<int>({2}));
    EXPECT_EQ(page.text(), QStringLiteral("abc"));

    delegate.allowsNodes = true;
    drop();
    // Where the text lands depends on the letter under the point, so only its presence is checked.
    EXPECT_TRUE(page.text().contains(QStringLiteral("dropped"))) << qPrintable(page.text());
}

// ---- selection facts -------------------------------------------------------------------------------

TEST(VTLEditingWebView, SelectionFactsComeInOneCallAndAreReadAgainOnceAnythingMayHaveMovedThem)
{
    // Two paragraphs: "\nab" and "\ncd" + "ef" in bold; text positions count "\nab\ncdef".
    EditableView page(QStringLiteral("<div data-paragraph id='p1'>\nab</div>"
                                     "<div data-paragraph id='p2'>\ncd<b>ef</b></div>"));
    ASSERT_TRUE(page.loaded);
    // Tells the view which elements count as paragraphs. The facts name the one around each end of
    // the selection by this attribute.
    page.view.setSelectionParagraphAttribute(QStringLiteral("data-paragraph"));
    const VTLDOMElement host = page.editable();
    const int all = VTLEditingSelectionFacts::Editable | VTLEditingSelectionFacts::TextPositions
                    | VTLEditingSelectionFacts::StartText;

    // The first paragraph takes positions 0 to 2, "\ncd" takes 3 to 5 and "ef" 6 and 7. Three
    // characters from 4 on are "cde", so the selection begins in one text node and ends in
    // another.
    ASSERT_TRUE(page.view.setSelectedTextRange(host, VTLDOMTextRange::textRangeWithNSRange(4, 3)));
    VTLEditingSelectionFacts facts = page.view.selectionFacts(all);
    ASSERT_FALSE(facts.isNull());
    // Asked again with nothing changed: no call into the page (what follows here makes calls).
    const quint64 calls = VTLWebPageChangeCount();
    // Three ways of asking for the same selection, among them one for fewer facts than were read.
    // The unchanged counter shows that what was kept serves them all.
    EXPECT_TRUE(page.view.selectionFacts(all).range == facts.range);
    EXPECT_TRUE(page.view.factsOfRange(facts.range, VTLEditingSelectionFacts::TextPositions).range == facts.range);
    EXPECT_TRUE(page.view.selectedDOMRange() == facts.range);
    EXPECT_EQ(VTLWebPageChangeCount(), calls);
    // Nor after turns of the main loop (once the engine's report of the selection set above was
    // checked): no page script runs in the editing page, and what the engine changes it reports.
    QTest::qWait(20);
    // Asked for again after the wait, because the check of the engine's report may have read the
    // facts anew. The counter is taken from here, so only the second wait is measured.
    const VTLDOMRange checked = page.view.selectionFacts(all).range;
    const quint64 callsAfterCheck = VTLWebPageChangeCount();
    QTest::qWait(20);
    EXPECT_TRUE(page.view.selectionFacts(all).range == checked);
    EXPECT_EQ(VTLWebPageChangeCount(), callsAfterCheck);
    // A call that only reads the page (the typing's overflow check) leaves them standing; any
    // other call has them read again.
    VTLDOMRunReadingOperation(host, "editBoxOverflows");
    // Taken after the reading operation, so that call is not counted itself. The facts must then
    // come back without a single call to the page.
    quint64 pageCalls = VTLWebPageCallCount();
    EXPECT_TRUE(page.view.selectionFacts(all).range == checked);
    EXPECT_EQ(VTLWebPageCallCount(), pageCalls);
    // The same operation as before, but not declared as reading only. That is enough to drop the
    // kept facts, and getting them back costs exactly one call.
    VTLDOMRunOperation(host, "editBoxOverflows");
    pageCalls = VTLWebPageCallCount();
    EXPECT_FALSE(page.view.selectionFacts(all).isNull());
    EXPECT_EQ(VTLWebPageCallCount(), pageCalls + 1);
    EXPECT_FALSE(facts.collapsed);
    EXPECT_TRUE(facts.editable);
    EXPECT_TRUE(facts.editingHost == host);
    EXPECT_EQ(facts.editingHostIdentifier, QStringLiteral("e"));
    EXPECT_EQ(facts.textRangeInHost.location(), 4u);
    EXPECT_EQ(facts.textRangeInHost.length(), 3);
    EXPECT_EQ(facts.startContainer.textContent(), QStringLiteral("\ncd"));
    // Offset 1 is behind the newline, right before the "c". At the other end offset 1 in "ef" is
    // right behind the "e".
    EXPECT_EQ(facts.startOffset, 1);
    EXPECT_EQ(facts.endContainer.textContent(), QStringLiteral("ef"));
    EXPECT_EQ(facts.endOffset, 1);
    EXPECT_EQ(facts.startParagraphIdentifier, QStringLiteral("p2"));
    EXPECT_TRUE(facts.endParagraph == facts.startParagraph);
    EXPECT_EQ(facts.startText, QStringLiteral("\ncd"));
    EXPECT_EQ(facts.startTextLength, 3);
    // The bold text follows, so the node the selection starts in is not the last one.
    EXPECT_FALSE(facts.startIsLastTextOfHost);


    // Text put in front by a call into the page moves the selection's text positions.
    VTLDOMTextReplaceText(VTLDOMFindFirstTextNodeInContainer(page.view.domDocument().elementById(QStringLiteral("p1"))),
                          QStringLiteral("\nabXY"));
    facts = page.view.selectionFacts(VTLEditingSelectionFacts::TextPositions);
    // Two characters were added ahead of the selection, so its start moves from 4 to 6 while the
    // selected text stays the same.
    EXPECT_EQ(facts.textRangeInHost.location(), 6u);

    // The engine moves the caret (an arrow key): read again, not the facts kept before.
    ASSERT_TRUE(page.view.setSelectedTextRange(host, VTLDOMTextRange::textRangeWithNSRange(8, 0)));
    EXPECT_EQ(page.view.selectionFacts(VTLEditingSelectionFacts::TextPositions).textRangeInHost.location(), 8u);
    // Position 8 lies between "d" and "e", where two text nodes meet. One step to the right gives
    // 9, inside "ef", which is the host's last text.
    page.key(Qt::Key_Right);
    facts = page.view.selectionFacts(VTLEditingSelectionFacts::TextPositions | VTLEditingSelectionFacts::StartText);
    EXPECT_TRUE(facts.collapsed);
    EXPECT_EQ(facts.textRangeInHost.location(), 9u);
    EXPECT_EQ(facts.startParagraphIdentifier, QStringLiteral("p2"));
    EXPECT_TRUE(facts.startIsLastTextOfHost);

    // Nothing selected: null facts.
    page.view.setSelectedDOMRange({});
    EXPECT_TRUE(page.view.selectionFacts(all).isNull());
    EXPECT_TRUE(page.view.selectedDOMRange().isNull());
}

namespace {
// Reads the edited element back in one call after each edit, as the text editing's pass does, and
// takes the selection's facts that call answered; may first move the caret to the start unasked.
class ReadBackEditingDelegate : public RecordingEditingDelegate
{
public:
    void webViewDidChange(VTLEditingWebView* view) override
    {
        // Keeps the count of changes going, which the tests compare as with the plain recording
        // delegate.
        RecordingEditingDelegate::webViewDidChange(view);
        const VTLDOMElement container = view->domDocument().elementById(QStringLiteral("e"));
        if (moveCaretToStart)
            view->setSelectedTextRange(container, VTLDOMTextRange::textRangeWithNSRange(0, 0));
        VTLDOMEditedContainerReadOptions options;
        // The request travels with the container read, so the page answers both in one call.
        options.selectionFacts = view->selectionFactsRequest(VTLEditingSelectionFacts::TextPositions);
        const VTLDOMEditedContainerRead read = VTLDOMReadEditedContainer(container, view->selectedDOMRange(), options);
        // The view takes the answer over as its own knowledge of the selection. The facts named
        // here have to be the same as in the request.
        facts = view->takeSelectionFactsAnswer(read.selectionFacts, VTLEditingSelectionFacts::TextPositions);
    }
    bool moveCaretToStart = false;
    VTLEditingSelectionFacts facts;
};
} // namespace

TEST(VTLEditingWebView, SelectionReadBackInAnEditsOwnCallCountsAsReportedUntilItMoves)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    ReadBackEditingDelegate delegate;
    page.view.pushEditingDelegate(&delegate);

    // The edit's caret is reported once; the read-back puts it back where it was, and the checks
    // the engine's reports queued meanwhile ask the page nothing.
    QTest::keyClicks(&page.view, QStringLiteral("x"));
    EXPECT_EQ(delegate.selectionChanges, 1);
    EXPECT_EQ(delegate.changes, 1);
    ASSERT_FALSE(delegate.facts.isNull());
    EXPECT_TRUE(delegate.facts.collapsed);
    // The "x" went in at position 3, so the caret now stands at 4.
    EXPECT_EQ(delegate.facts.textRangeInHost.location(), 4u);
    const quint64 calls = VTLWebPageChangeCount();
    // The queued checks run here. The selection read back is known already, so they neither call
    // into the page nor report it a second time.
    page.settle();
    EXPECT_EQ(VTLWebPageChangeCount(), calls);
    EXPECT_EQ(delegate.selectionChanges, 1);
    EXPECT_EQ(page.text(), QStringLiteral("abcx"));

    // A move afterwards is reported as ever.
    page.key(Qt::Key_Left);
    EXPECT_EQ(delegate.selectionChanges, 2);
    // One step to the left of 4.
    EXPECT_EQ(page.view.selectionFacts(VTLEditingSelectionFacts::TextPositions).textRangeInHost.location(), 3u);

    // A caret moved before the read-back (not the one reported) is asked about and reported.
    delegate.moveCaretToStart = true;
    const int questions = delegate.selectionQuestions;
    // The letter goes in at 3, giving "abcyx", and the delegate then moves the caret to 0. That
    // makes two selections to ask about and two to report, which takes the count of changes from 2
    // to 4.
    page.type(QStringLiteral("y"));
    EXPECT_EQ(page.text(), QStringLiteral("abcyx"));
    EXPECT_EQ(delegate.facts.textRangeInHost.location(), 0u);
    EXPECT_EQ(delegate.selectionQuestions, questions + 2);
    EXPECT_EQ(delegate.selectionChanges, 4);
    // The delegate was declared after the page and is destroyed before it, so it is taken off the
    // view first.
    page.view.popEditingDelegate(&delegate);
}

namespace {
// Keeps, after each edit, the overflow answer of the facts the edit's selection report left.
class OverflowAnswerDelegate : public RecordingEditingDelegate
{
public:
    void webViewDidChange(VTLEditingWebView* view) override
    {
        RecordingEditingDelegate::webViewDidChange(view);
        // Takes only what the view holds already; asking for the facts in the usual way could read
        // them anew and hide that the report lacked the answer.
        const VTLEditingSelectionFacts kept = view->keptSelectionFacts();
        // Kept apart from the answer itself, since a missing answer and a box that does not
        // overflow would both read as false.
        answered = kept.has(VTLEditingSelectionFacts::HostBoxOverflow);
        ofHost = kept.editingHost == view->domDocument().elementById(QStringLiteral("e"));
        overflows = kept.hostBoxOverflows;
    }
    bool answered = false;
    bool ofHost = false;
    bool overflows = false;
};
} // namespace

// An edit's selection report answers the edited box's overflow check (what the text editing asks
// after every typed key) as that check does: whether the host's parent shows less than it holds.
TEST(VTLEditingWebView, AnEditsSelectionReportAnswersTheBoxOverflowCheck)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    // The host's parent: a box one line high.
    page.view.page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "var e = document.getElementById('e'), b = document.createElement('div');"
        "b.style.height = '30px'; b.style.overflow = 'hidden'; e.parentNode.insertBefore(b, e); b.appendChild(e);"));
    // Moving the element within the page takes the caret away, so it is placed again before any
    // typing.
    page.placeCaretAtEnd();
    OverflowAnswerDelegate delegate;
    page.view.pushEditingDelegate(&delegate);
    const VTLDOMElement host = page.editable();
    // One line fits, two do not: both answers come.
    QList<bool> answers;
    // The keys add a letter, start a second line, type on it, and then take back the letter and
    // the line. The box is thus checked while filling and while emptying.
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Return, Qt::Key_Y, Qt::Key_Backspace, Qt::Key_Backspace}) {
        SCOPED_TRACE(int(key));
        page.key(key);
        // Checked first, because without an answer the comparison below would be made with a mere
        // default.
        ASSERT_TRUE(delegate.answered);
        EXPECT_TRUE(delegate.ofHost);
        // The same check run directly on the page serves as the measure, so the test does not
        // depend on how high a line turns out.
        EXPECT_EQ(delegate.overflows, VTLDOMRunReadingOperation(host, "editBoxOverflows").toBool());
        answers << delegate.overflows;
    }
    // These two make sure that both answers occurred; a check that gave the same result for every
    // key would fail here.
    EXPECT_FALSE(answers.first());
    EXPECT_TRUE(answers.at(1));
    page.view.popEditingDelegate(&delegate);
}

TEST(VTLEditingWebView, TextPositionsThatNameNoPlaceSelectNothing)
{
    EditableView page(QStringLiteral("abc"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement host = page.editable();
    ASSERT_TRUE(page.view.setSelectedTextRange(host, VTLDOMTextRange::textRangeWithNSRange(1, 1)));
    EXPECT_EQ(page.view.selectedDOMRange().toString(), QStringLiteral("b"));
    // Past the text, or in a container of no page: the selection stays as it was.
    EXPECT_FALSE(page.view.setSelectedTextRange(host, VTLDOMTextRange::textRangeWithNSRange(10, 0)));
    EXPECT_FALSE(page.view.setSelectedTextRange({}, VTLDOMTextRange::textRangeWithNSRange(0, 0)));
    // Still the "b" from above, so neither failed call cleared the selection on its way.
    EXPECT_EQ(page.view.selectedDOMRange().toString(), QStringLiteral("b"));
    // The facts of a range other than the selection's are read for it.
    const VTLDOMRange other = VTLDOMCreateRangeInDocument(page.view.domDocument(), host.firstChild(), 0, host.firstChild(), 3);
    const VTLEditingSelectionFacts facts = page.view.factsOfRange(other, VTLEditingSelectionFacts::TextPositions);
    EXPECT_TRUE(facts.range == other);
    EXPECT_EQ(facts.textRangeInHost.length(), 3);
}
