#include "web/VTLEditingWebView.h"
#include "web/VTLWebNetworkAccessManager.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLThreading.h"
#include "platform/VTLDispatchQueue.h"
#include "model/VTLModelDocumentContext.h"
#include "model/VTLModelObject.h"
#include "platform/VTLUndoManager.h"
#include "web/VTLCSSElementFrames_p.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLDOMUntrustedFragment.h"
#include "web/VTLEditingWebPage.h"
#include "web/VTLEditingWebViewUpdating.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLHTMLPasteCleaning.h"
#include "web/VTLWebScriptRuntime.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebHistory>
#include <QUndoStack>
#include <mutex>
#include <vector>

namespace {

const QString kContentRootIdentifier = QStringLiteral("vantolo-content-root");
const QString kMainStyleIdentifier = QStringLiteral("vantolo-main-style");

// Source-model identifier -> the live view showing it. Main thread only.
QHash<QString, QPointer<VTLEditingWebView>>& registry()
{
    static QHash<QString, QPointer<VTLEditingWebView>> views = [] {
        QHash<QString, QPointer<VTLEditingWebView>> table;
        table.reserve(10);
        return table;
    }();
    return views;
}

VTLEditingWebView::OwningDocumentResolver& owningDocumentResolver()
{
    static VTLEditingWebView::OwningDocumentResolver resolver;
    return resolver;
}

VTLDOMObject selectionObject(const VTLDOMDocument& document)
{
    return document ? document.invoke(QStringLiteral("getSelection")).value<VTLDOMObject>() : VTLDOMObject();
}

VTLDOMRange firstRangeOfSelection(const VTLDOMObject& selection)
{
    if (!selection || selection.property(QStringLiteral("rangeCount")).toInt() < 1)
        return {};
    return VTLDOMRange::fromVariant(selection.invoke(QStringLiteral("getRangeAt"), {0}));
}

bool isTypedText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// A character key without Control, Meta or Alt: no standard shortcut is one (they all take one of
// those modifiers or a special key), so typing skips matching each against the platform's key
// bindings, which costs more than the rest of this view's part of a keystroke.
bool isPlainTypedKey(const QKeyEvent* event)
{
    return event->key() < Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
           && isTypedText(event->text());
}

// Selector names of the editing commands, as the text editing operation knows them.
QString selectorForKey(const QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    auto extend = [shift](const char* plain, const char* extended) {
        return QString::fromLatin1(shift ? extended : plain);
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return extend("insertNewline:", "insertLineBreak:");
    case Qt::Key_Tab:
        return QStringLiteral("insertTab:");
    case Qt::Key_Backtab:
        return QStringLiteral("insertBacktab:");
    case Qt::Key_Escape:
        return QStringLiteral("cancelOperation:");
    case Qt::Key_Backspace:
        return control ? QStringLiteral("deleteWordBackward:") : QStringLiteral("deleteBackward:");
    case Qt::Key_Delete:
        return control ? QStringLiteral("deleteWordForward:") : QStringLiteral("deleteForward:");
    case Qt::Key_Left:
        return extend("moveLeft:", "moveLeftAndModifySelection:");
    case Qt::Key_Right:
        return extend("moveRight:", "moveRightAndModifySelection:");
    case Qt::Key_Up:
        return extend("moveUp:", "moveUpAndModifySelection:");
    case Qt::Key_Down:
        return extend("moveDown:", "moveDownAndModifySelection:");
    // Control with Home or End goes to the start or end of what is edited, as on this platform's
    // desktops; Page Up and Page Down go on to the neighbouring box.
    case Qt::Key_Home:
        return control ? extend("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:")
                       : extend("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:");
    case Qt::Key_End:
        return control ? extend("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:")
                       : extend("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:");
    case Qt::Key_PageUp:
        return QStringLiteral("scrollPageUp:");
    case Qt::Key_PageDown:
        return QStringLiteral("scrollPageDown:");
    default:
        break;
    }
    if (!isPlainTypedKey(event) && event->matches(QKeySequence::SelectAll))
        return QStringLiteral("selectAll:");
    return {};
}

// Shortcuts that run as page actions, so that they take the same road as the menus.
std::optional<QWebPage::WebAction> pageActionForKey(const QKeyEvent* event)
{
    if (isPlainTypedKey(event))
        return std::nullopt;
    static const std::pair<QKeySequence::StandardKey, QWebPage::WebAction> table[] = {
        {QKeySequence::Undo, QWebPage::Undo},
        {QKeySequence::Redo, QWebPage::Redo},
        {QKeySequence::Paste, QWebPage::Paste},
        {QKeySequence::Cut, QWebPage::Cut},
        {QKeySequence::Bold, QWebPage::ToggleBold},
        {QKeySequence::Italic, QWebPage::ToggleItalic},
        {QKeySequence::Underline, QWebPage::ToggleUnderline},
    };
    for (const auto& [key, action] : table)
        if (event->matches(key))
            return action;
    return std::nullopt;
}

// The CSS a style action applies; empty for actions that are not style actions.
QVariantMap styleForAction(int action)
{
    auto style = [](const char* property, const char* value) {
        return QVariantMap{{QString::fromLatin1(property), QString::fromLatin1(value)}};
    };
    switch (action) {
    case QWebPage::ToggleBold: return style("font-weight", "bold");
    case QWebPage::ToggleItalic: return style("font-style", "italic");
    case QWebPage::ToggleUnderline: return style("text-decoration", "underline");
    case QWebPage::ToggleStrikethrough: return style("text-decoration", "line-through");
    case QWebPage::ToggleSubscript: return style("vertical-align", "sub");
    case QWebPage::ToggleSuperscript: return style("vertical-align", "super");
    case QWebPage::AlignLeft: return style("text-align", "left");
    case QWebPage::AlignCenter: return style("text-align", "center");
    case QWebPage::AlignRight: return style("text-align", "right");
    case QWebPage::AlignJustified: return style("text-align", "justify");
    case QWebPage::SetTextDirectionLeftToRight: return style("direction", "ltr");
    case QWebPage::SetTextDirectionRightToLeft: return style("direction", "rtl");
    case QWebPage::SetTextDirectionDefault: return style("direction", "inherit");
    case QWebPage::Indent: return style("margin-left", "40px");
    default: return {};
    }
}

} // namespace

// Shared with the observer callback, which may run on any thread: the view is only read on the
// main thread, where it is also cleared.
struct VTLEditingWebView::RelayState
{
    VTLEditingWebView* view = nullptr;
    // Changes posted since the last relay ran, in order; one main-loop block relays them all (a
    // drag changes several boxes per mouse event).
    struct Change
    {
        std::shared_ptr<VTLKeyValueObject> keep;
        VTLEditingWebViewUpdating* updating = nullptr;
        VTLWebkitContentProvider* provider = nullptr;
        QVariantMap userInfo;
    };
    std::mutex mutex;
    std::vector<Change> pending;
    bool relayQueued = false;
};

VTLEditingWebView::VTLEditingWebView(const QRect& frame, QWidget* parent)
    : VTLWebView(frame, parent, new VTLEditingWebPage(this)), m_relayState(std::make_shared<RelayState>())
{
    m_relayState->view = this;
    mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    history()->setMaximumItemCount(0);
    // The engine's undo stack is never used (undo goes to the editing delegate): it is emptied
    // after each edit, once the engine has registered it, so that not even a page script's
    // execCommand('undo') can replay an edit the model never saw, and it holds no old DOM.
    page()->undoStack()->setUndoLimit(1);
    connect(page(), &QWebPage::selectionChanged, this, &VTLEditingWebView::engineSelectionDidChange);
    connect(page(), &QWebPage::contentsChanged, this, [this] {
        // Edits change the page behind this layer's back.
        VTLWebNotePageChange();
        if (!std::exchange(m_engineUndoClearQueued, true))
            QMetaObject::invokeMethod(this, [this] {
                m_engineUndoClearQueued = false;
                page()->undoStack()->clear();
            }, Qt::QueuedConnection);
        if (auto* delegate = editingDelegate()) {
            // The engine has set the edit's selection by now: the delegate hears of it first, as
            // the text it is about to read back ends there.
            if (m_selectionCheckQueued) {
                const bool reporting = std::exchange(m_reportingContentChange, true);
                checkSelectionChange();
                m_reportingContentChange = reporting;
            }
            if (auto* current = editingDelegate())
                current->webViewDidChange(this);
        }
    });
    // A new document has no selection; a range of the old one must not be put back.
    connect(mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, [this] {
        m_lastSelection = {};
        forgetSelectionFacts();
    });
}

VTLEditingWebView::~VTLEditingWebView()
{
    m_relayState->view = nullptr;
    editingPage()->detachView();
    disconnect(page(), nullptr, this, nullptr);
    m_editingDelegate.clear();
    m_uiDelegate.clear();
    setSourceModelIdentifier(QString());
    m_projectObservation.reset();
    clearVTLDelegate();
}

VTLEditingWebPage* VTLEditingWebView::editingPage() const
{
    return static_cast<VTLEditingWebPage*>(page());
}

// ---- source model and registry ----------------------------------------------------------------

void VTLEditingWebView::setSourceModelIdentifier(const QString& identifier)
{
    auto& views = registry();
    // A page loaded again has a new view under the same identifier: the old view must not
    // unregister it.
    if (!m_sourceModelIdentifier.isEmpty()) {
        const auto it = views.constFind(m_sourceModelIdentifier);
        if (it != views.cend() && (it.value() == this || it.value().isNull()))
            views.remove(m_sourceModelIdentifier);
    }
    if (!identifier.isEmpty())
        views.insert(identifier, this);
    m_sourceModelIdentifier = identifier;
}

VTLEditingWebView* VTLEditingWebView::webViewForSourceModelIdentifier(const QString& identifier)
{
    return registry().value(identifier).data();
}

void VTLEditingWebView::loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider)
{
    loadVTLWebkitContentFromProvider(provider, QVariantMap());
}

void VTLEditingWebView::loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider,
                                                         const QVariantMap& attributes)
{
    if (!provider)
        return;
    const QString identifier = provider->vtlWebkitContentProviderIdentifier();
    if (!identifier.isEmpty())
        setSourceModelIdentifier(identifier);
    VTLWebView::loadVTLWebkitContentFromProvider(provider, attributes);
}

// ---- project association --------------------------------------------------------------------

void VTLEditingWebView::associateWithProject(const std::shared_ptr<VTLModelDocumentContext>& project)
{
    if (project == m_project.lock() && (project || m_project.expired()))
        return;
    m_projectObservation.reset();
    m_project = project;
    networkAccessManager()->setDocumentKey(project ? project->identifier() : QString());
    VTLNotificationCenter* center = project ? project->notificationCenter() : nullptr;
    if (!center)
        return;
    std::shared_ptr<RelayState> state = m_relayState;
    m_projectObservation = center->addObserver(VTLModelObjectDidChangeValueForKeyPathNotification, nullptr,
                                               [state](const VTLNotification& notification) {
        // Any thread: only capture, then hop to the main loop.
        if (!notification.object)
            return;
        // The notification's object is always the model object that posted it.
        auto* model = static_cast<VTLModelObject*>(const_cast<void*>(notification.object));
        auto* updating = dynamic_cast<VTLEditingWebViewUpdating*>(model);
        auto* provider = updating ? nullptr : dynamic_cast<VTLWebkitContentProvider*>(model);
        if (!updating && !provider)
            return;
        // Held until the relay has run; a model that is not shared-owned cannot be kept safely.
        std::shared_ptr<VTLKeyValueObject> keep = model->weak_from_this().lock();
        if (!keep)
            return;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->pending.push_back({std::move(keep), updating, provider, notification.userInfo});
            if (std::exchange(state->relayQueued, true))
                return;
        }
        VTLThreadingDispatchBlockOnMainThread([state] {
            std::vector<RelayState::Change> changes;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                changes.swap(state->pending);
                state->relayQueued = false;
            }
            // Changes a relay makes itself are relayed one turn later, as every change is.
            for (const RelayState::Change& change : changes) {
                VTLEditingWebView* view = state->view;
                if (!view || !view->hasDOMDocument())
                    return;
                const QString keyPath =
                    change.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey).toString();
                const bool live = change.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey).toBool();
                const bool outerLive = std::exchange(view->m_relayingLiveChange, live);
                if (change.updating)
                    change.updating->updateEditingWebView(view, keyPath, change.userInfo);
                else
                    change.provider->updateEditingWebView(view, keyPath, change.userInfo);
                if (state->view)
                    view->m_relayingLiveChange = outerLive;
            }
            // Laid out now, before the next paint: left to the paint, the engine would ask for
            // the moved boxes' repaint from within it, and the view (and the overlay above it)
            // would be drawn twice per change. Reading a computed size lays out the page.
            if (VTLEditingWebView* view = state->view; view && view->mainFrame() && !changes.empty())
                view->mainFrame()->documentElement().styleProperty(QStringLiteral("width"), QWebElement::ComputedStyle);
        }, false);
    });
}

void VTLEditingWebView::setOwningDocumentResolver(OwningDocumentResolver resolver)
{
    owningDocumentResolver() = std::move(resolver);
}

bool VTLEditingWebView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        if (auto* delegate = editingDelegate())
            delegate->webViewFinishEditsUnderWay(this);
        break;
    default:
        break;
    }
    // Moving into a window: follow the window's document, as the page editor expects.
    if (event->type() == QEvent::ParentChange && owningDocumentResolver()) {
        if (auto document = owningDocumentResolver()(this))
            associateWithProject(document);
    }
    return VTLWebView::event(event);
}

// ---- DOM and CSS of the editor page ----------------------------------------------------------

VTLDOMElement VTLEditingWebView::editingContentRootElement() const
{
    return VTLDOMElementForIdentifier(domDocument(), kContentRootIdentifier);
}

VTLDOMObject VTLEditingWebView::editingStyleSheet() const
{
    const VTLDOMElement element = VTLDOMElementForIdentifier(domDocument(), kMainStyleIdentifier);
    if (VTLDOMTagNameForElement(element) != QLatin1String("style"))
        return {};
    return VTLCSSStyleSheetFromElement(element);
}

void VTLEditingWebView::addDOMElements(const QList<VTLDOMNode>& elements, const VTLDOMNode& node)
{
    if (node.isNull())
        return;
    for (const VTLDOMNode& element : elements)
        VTLDOMAppendNode(node, element);
}

void VTLEditingWebView::addCSSRules(const QList<VTLCSSRuleRef>& rules, const VTLDOMObject& sheet)
{
    if (sheet.isNull())
        return;
    for (const VTLCSSRuleRef& rule : rules)
        if (rule)
            VTLCSSAddRuletoStyleSheet(sheet, rule->selector, rule->style);
}

void VTLEditingWebView::addDomElementsAndStylesFromDictionary(const VTLWebkitHTMLEmittedContent& content)
{
    addDOMElements(content.domElements, editingContentRootElement());
    addCSSRules(content.domStyles, editingStyleSheet());
}

void VTLEditingWebView::clearDOMAndCss()
{
    VTLDOMElementRemoveAllChildren(editingContentRootElement());
    VTLCSSClearStyleSheet(editingStyleSheet());
}

void VTLEditingWebView::removeDOMAndCssForIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    VTLDOMRemoveNode(VTLDOMElementForIdentifier(domDocument(), identifier));
    const VTLDOMObject sheet = editingStyleSheet();
    if (!sheet.isNull())
        VTLCSSDeleteAllRulesAffectingIdentifierFromSheet(identifier, sheet);
}

// ---- selection --------------------------------------------------------------------------------

namespace {

// The start text goes along up to this length (a typed key reads the text before the caret);
// more of a longer text is read when asked for.
constexpr int kEditingSelectionStartTextLimit = 1024;

QVariantMap editingSelectionFactsOptions(int parts, const QString& paragraphAttribute)
{
    QVariantMap options;
    if (parts & VTLEditingSelectionFacts::Editable)
        options.insert(QStringLiteral("ed"), true);
    if (parts & VTLEditingSelectionFacts::TextPositions) {
        options.insert(QStringLiteral("pos"), true);
        if (!paragraphAttribute.isEmpty())
            options.insert(QStringLiteral("para"), paragraphAttribute);
    }
    if (parts & VTLEditingSelectionFacts::StartText)
        options.insert(QStringLiteral("text"), kEditingSelectionStartTextLimit);
    if (parts & VTLEditingSelectionFacts::HostBoxOverflow)
        options.insert(QStringLiteral("ovf"), true);
    return options;
}

VTLEditingSelectionFacts editingSelectionFactsFromVariant(const QVariant& value, int parts, bool* equal = nullptr,
                                                          VTLDOMRange* clone = nullptr)
{
    const QVariantMap map = value.toMap();
    if (equal)
        *equal = map.value(QStringLiteral("eq")).toBool();
    if (clone)
        *clone = VTLDOMRange::fromVariant(map.value(QStringLiteral("k")));
    VTLEditingSelectionFacts facts;
    facts.range = VTLDOMRange::fromVariant(map.value(QStringLiteral("r")));
    if (facts.range.isNull())
        return {};
    facts.parts = parts;
    facts.collapsed = map.value(QStringLiteral("c")).toBool();
    facts.startContainer = VTLDOMNode::fromVariant(map.value(QStringLiteral("sc")));
    facts.startOffset = map.value(QStringLiteral("so")).toInt();
    facts.endContainer = VTLDOMNode::fromVariant(map.value(QStringLiteral("ec")));
    facts.endOffset = map.value(QStringLiteral("eo")).toInt();
    facts.editable = map.value(QStringLiteral("ed")).toBool();
    facts.editingHost = VTLDOMElement::fromVariant(map.value(QStringLiteral("h")));
    facts.editingHostIdentifier = map.value(QStringLiteral("hid")).toString();
    facts.editingHostParentIdentifier = map.value(QStringLiteral("hpid")).toString();
    facts.textRangeInHost = VTLDOMTextRangeFromVariant(map.value(QStringLiteral("t")));
    facts.startIsLastTextOfHost = map.value(QStringLiteral("sl")).toBool();
    facts.hostBoxOverflows = map.value(QStringLiteral("ovf")).toBool();
    facts.startParagraph = VTLDOMElement::fromVariant(map.value(QStringLiteral("sp")));
    facts.startParagraphIdentifier = map.value(QStringLiteral("spid")).toString();
    // Left out when it is the start's.
    const bool endParagraphOwn = map.contains(QStringLiteral("ep"));
    facts.endParagraph = endParagraphOwn ? VTLDOMElement::fromVariant(map.value(QStringLiteral("ep"))) : facts.startParagraph;
    facts.endParagraphIdentifier =
        endParagraphOwn ? map.value(QStringLiteral("epid")).toString() : facts.startParagraphIdentifier;
    facts.startTextLength = map.value(QStringLiteral("sln")).toInt();
    const QVariant text = map.value(QStringLiteral("st"));
    if (text.isValid() && !text.isNull())
        facts.startText = text.toString();
    return facts;
}

} // namespace

VTLEditingSelectionFacts VTLEditingSelectionFactsOfRange(const VTLDOMDocument& document, const VTLDOMRange& range, int parts,
                                                         const QString& paragraphAttribute)
{
    VTLWebScriptRuntime* runtime = !range.isNull() ? range.runtime() : document.runtime();
    if (!runtime || (range.isNull() && document.isNull()))
        return {};
    return editingSelectionFactsFromVariant(
        runtime->op(QStringLiteral("selectionFacts"),
                    {range.isNull() ? QVariant::fromValue<VTLDOMObject>(document) : QVariant(),
                     range.isNull() ? QVariant() : QVariant::fromValue<VTLDOMObject>(range),
                     editingSelectionFactsOptions(parts, paragraphAttribute)}),
        parts);
}

bool VTLEditingWebView::selectionFactsAreCurrent() const
{
    // A range of a document that has gone is null; the count moves with every call and write,
    // and with every edit the engine reports. Turns of the main loop leave them: the editing page
    // runs no page script, and the engine reports its selection moves.
    return m_selectionFactsKept && m_selectionFactsCount == VTLWebPageChangeCount()
           && (m_selectionFacts.range.isNull() || m_selectionFacts.range.runtime() == VTLWebScriptRuntime::forFrame(mainFrame()));
}

void VTLEditingWebView::keepSelectionFacts(const VTLEditingSelectionFacts& facts) const
{
    m_selectionFacts = facts;
    m_selectionFactsKept = true;
    m_selectionFactsCount = VTLWebPageChangeCount();
    ++m_selectionFactsNumber;
}

void VTLEditingWebView::forgetSelectionFacts() const
{
    ++m_selectionMoves;
    m_selectionFactsKept = false;
    m_selectionFacts = {};
}

VTLEditingSelectionFacts VTLEditingWebView::readSelectionFacts(int parts) const
{
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(mainFrame());
    if (!runtime)
        return {};
    // The runtime takes the window's own document when none is given.
    const VTLEditingSelectionFacts facts = editingSelectionFactsFromVariant(
        runtime->op(QStringLiteral("selectionFacts"),
                    {QVariant(), QVariant(), editingSelectionFactsOptions(parts, m_selectionParagraphAttribute)}),
        parts);
    keepSelectionFacts(facts);
    return facts;
}

VTLEditingSelectionFacts VTLEditingWebView::selectionFacts(int parts) const
{
    if (selectionFactsAreCurrent() && (m_selectionFacts.isNull() || m_selectionFacts.has(parts)))
        return m_selectionFacts;
    return readSelectionFacts(parts);
}

VTLEditingSelectionFacts VTLEditingWebView::keptSelectionFacts() const
{
    return selectionFactsAreCurrent() ? m_selectionFacts : VTLEditingSelectionFacts();
}

VTLEditingSelectionFacts VTLEditingWebView::factsOfRange(const VTLDOMRange& range, int parts) const
{
    if (range.isNull())
        return {};
    if (selectionFactsAreCurrent() && m_selectionFacts.range == range) {
        if (m_selectionFacts.has(parts))
            return m_selectionFacts;
        // Still the selection's range: its facts with the parts kept before and these are kept.
        const VTLEditingSelectionFacts facts =
            VTLEditingSelectionFactsOfRange({}, range, m_selectionFacts.parts | parts, m_selectionParagraphAttribute);
        keepSelectionFacts(facts);
        return facts;
    }
    return VTLEditingSelectionFactsOfRange({}, range, parts, m_selectionParagraphAttribute);
}

QVariantMap VTLEditingWebView::selectionFactsRequest(int parts) const
{
    QVariantMap options = editingSelectionFactsOptions(parts, m_selectionParagraphAttribute);
    if (!m_lastSelection.isNull())
        options.insert(QStringLiteral("cmp"), QVariant::fromValue<VTLDOMObject>(m_lastSelection));
    return options;
}

VTLEditingSelectionFacts VTLEditingWebView::takeSelectionFactsAnswer(const QVariant& answer, int parts)
{
    if (answer.userType() != QMetaType::QVariantMap)
        return {};
    bool equal = false;
    const VTLEditingSelectionFacts facts = editingSelectionFactsFromVariant(answer, parts, &equal);
    keepSelectionFacts(facts);
    // As checkSelectionChange compares: no selection now and none reported, or the same range.
    if (m_lastSelection.isNull() ? facts.isNull() : equal) {
        m_lastSelectionFactsNumber = m_selectionFactsNumber;
        m_selectionMovesReported = m_selectionMoves;
    }
    return facts;
}

void VTLEditingWebView::keepSelectionFactsUnmovedSince(const VTLEditingSelectionFacts& facts, quint64 moveCount)
{
    if (moveCount != m_selectionMoves || facts.isNull() || facts.range.runtime() != VTLWebScriptRuntime::forFrame(mainFrame()))
        return;
    const bool reported = m_lastSelectionFactsNumber == m_selectionFactsNumber && m_selectionMovesReported == m_selectionMoves;
    keepSelectionFacts(facts);
    if (reported)
        m_lastSelectionFactsNumber = m_selectionFactsNumber;
}

void VTLEditingWebView::setSelectionParagraphAttribute(const QString& attribute)
{
    if (attribute == m_selectionParagraphAttribute)
        return;
    m_selectionParagraphAttribute = attribute;
    forgetSelectionFacts();
}

VTLDOMRange VTLEditingWebView::selectedDOMRange() const
{
    return selectionFactsAreCurrent() ? m_selectionFacts.range : readSelectionFacts(0).range;
}

void VTLEditingWebView::setSelectedDOMRange(const VTLDOMRange& range)
{
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(mainFrame());
    if (!runtime)
        return;
    forgetSelectionFacts();
    // A range of another document selects nothing, as the engine would refuse it.
    const QVariant answer = runtime->op(QStringLiteral("selectRangeFacts"),
                                        {QVariant(), range.isNull() ? QVariant() : QVariant::fromValue<VTLDOMObject>(range),
                                         editingSelectionFactsOptions(0, m_selectionParagraphAttribute)});
    if (answer.isValid() && !answer.isNull())
        keepSelectionFacts(editingSelectionFactsFromVariant(answer, 0));
}

bool VTLEditingWebView::setSelectedTextRange(const VTLDOMNode& container, const VTLDOMTextRange& range)
{
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(mainFrame());
    if (!runtime || container.isNull() || container.runtime() != runtime)
        return false;
    forgetSelectionFacts();
    const QVariant answer = runtime->op(QStringLiteral("selectTextFacts"),
                                        QVariantList{QVariant(), QVariant::fromValue<VTLDOMObject>(container)}
                                            + VTLDOMTextRangeArguments(range)
                                            + QVariantList{editingSelectionFactsOptions(0, m_selectionParagraphAttribute)});
    if (answer.isNull() || !answer.isValid())
        return false;
    keepSelectionFacts(editingSelectionFactsFromVariant(answer, 0));
    return true;
}


bool VTLEditingWebView::selectionIsEditable() const
{
    return selectionFacts(VTLEditingSelectionFacts::Editable).editable;
}

VTLDOMRange VTLEditingWebView::rangeDeletedByKey(bool forward, bool word) const
{
    const VTLDOMObject selection = selectionObject(domDocument());
    const VTLDOMRange current = firstRangeOfSelection(selection);
    if (current.isNull() || !current.collapsed())
        return current;
    // Extend a copy of the caret by one character the way the key would, read it, put the caret
    // back; the page's selection observers are not told.
    auto* self = const_cast<VTLEditingWebView*>(this);
    const bool ignoring = self->m_ignoreSelectionChanges;
    self->m_ignoreSelectionChanges = true;
    selection.invoke(QStringLiteral("modify"), {QStringLiteral("extend"),
                                                 forward ? QStringLiteral("forward") : QStringLiteral("backward"),
                                                 word ? QStringLiteral("word") : QStringLiteral("character")});
    const VTLDOMRange deleted = firstRangeOfSelection(selection);
    self->setSelectedDOMRange(current);
    self->m_ignoreSelectionChanges = ignoring;
    return deleted;
}

void VTLEditingWebView::engineSelectionDidChange()
{
    // Whatever moved it, the kept facts no longer describe the selection.
    forgetSelectionFacts();
    if (m_ignoreSelectionChanges || m_selectionCheckQueued)
        return;
    // The engine reports from inside its selection change; the delegate is asked (and may put the
    // old selection back) once the engine has finished.
    m_selectionCheckQueued = true;
    QMetaObject::invokeMethod(this, &VTLEditingWebView::checkSelectionChange, Qt::QueuedConnection);
}

void VTLEditingWebView::checkSelectionChange()
{
    m_selectionCheckQueued = false;
    // Nothing has moved the selection since it was last reported (or found equal to that); a
    // check the engine's report queued, answered at once or by a later read, asks nothing.
    if ((selectionFactsAreCurrent() && m_lastSelectionFactsNumber == m_selectionFactsNumber)
        || m_selectionMovesReported == m_selectionMoves)
        return;
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(mainFrame());
    if (!runtime)
        return;
    // One call: the selection's facts, whether it equals the last one reported, and if not a copy
    // of it to compare with next time. A last range of a document gone compares unequal.
    // An edit's own selection: the delegate's read-back of the edit follows and asks for these
    // parts; when the read-back leaves the page as it was, they still stand (the read-back asks no
    // facts of its own then).
    // The edited box's overflow check, which follows every edit, comes with them.
    const int parts = m_reportingContentChange ? kEditingSelectionFactsOfAnEdit | VTLEditingSelectionFacts::HostBoxOverflow : 0;
    QVariantMap options = editingSelectionFactsOptions(parts, m_selectionParagraphAttribute);
    if (!m_lastSelection.isNull()) {
        options.insert(QStringLiteral("cmp"), QVariant::fromValue<VTLDOMObject>(m_lastSelection));
        options.insert(QStringLiteral("clone"), true);
    }
    bool equal = false;
    VTLDOMRange copy;
    const VTLEditingSelectionFacts proposedFacts =
        editingSelectionFactsFromVariant(runtime->op(QStringLiteral("selectionFacts"), {QVariant(), QVariant(), options}), parts, &equal, &copy);
    keepSelectionFacts(proposedFacts);
    // What the delegate does from here on may move the selection again (which counts as a move).
    const quint64 movesAtRead = m_selectionMoves;
    const VTLDOMRange proposed = proposedFacts.range;
    if (m_lastSelection.isNull() ? proposed.isNull() : equal) {
        m_lastSelectionFactsNumber = m_selectionFactsNumber;
        m_selectionMovesReported = movesAtRead;
        return;
    }
    if (auto* delegate = editingDelegate()) {
        const bool stillSelecting = QApplication::mouseButtons() & Qt::LeftButton;
        if (!delegate->webViewShouldChangeSelectedDOMRange(this, m_lastSelection, proposed, stillSelecting)) {
            m_ignoreSelectionChanges = true;
            setSelectedDOMRange(m_lastSelection);
            m_ignoreSelectionChanges = false;
            return;
        }
    }
    // The copy made in the same call is of the range the delegate was asked about (the delegate
    // may have changed the page since).
    m_lastSelection = proposed.isNull() ? VTLDOMRange() : (copy.isNull() ? proposed.cloneRange() : copy);
    if (selectionFactsAreCurrent() && m_selectionFacts.range == proposed)
        m_lastSelectionFactsNumber = m_selectionFactsNumber;
    m_selectionMovesReported = movesAtRead;
    if (auto* delegate = editingDelegate())
        delegate->webViewDidChangeSelection(this);
}

void VTLEditingWebView::focusOutEvent(QFocusEvent* event)
{
    VTLWebView::focusOutEvent(event);
    if (!m_shouldMaintainInactiveSelection && event->reason() != Qt::PopupFocusReason
        && event->reason() != Qt::ActiveWindowFocusReason)
        setSelectedDOMRange({});
}

// ---- edit interception -------------------------------------------------------------------------

bool VTLEditingWebView::askDoCommand(const QString& selector)
{
    auto* delegate = editingDelegate();
    return delegate && delegate->webViewDoCommandBySelector(this, selector);
}

VTLDOMNode VTLEditingWebView::fragmentForMimeData(const QMimeData* mime) const
{
    if (!mime)
        return {};
    if (mime->hasHtml())
        return VTLDOMFragmentFromUntrustedHTML(domDocument(), mime->html());
    if (mime->hasText())
        return VTLDOMFragmentWithText(domDocument(), mime->text());
    return {};
}

namespace {
std::optional<QWebPage::WebAction> editingViewActionForSelector(const QString& selector)
{
    static const std::pair<const char*, QWebPage::WebAction> table[] = {
        {"copy:", QWebPage::Copy},
        {"cut:", QWebPage::Cut},
        {"paste:", QWebPage::Paste},
        {"pasteAsPlainText:", QWebPage::PasteAndMatchStyle},
        {"selectAll:", QWebPage::SelectAll},
    };
    for (const auto& [name, action] : table)
        if (selector == QLatin1String(name))
            return action;
    return std::nullopt;
}
} // namespace

bool VTLEditingWebView::triggerEditingAction(const QString& selector)
{
    const auto action = editingViewActionForSelector(selector);
    if (!action)
        return false;
    page()->triggerAction(*action);
    return true;
}

bool VTLEditingWebView::isEditingActionEnabled(const QString& selector) const
{
    const auto action = editingViewActionForSelector(selector);
    QAction* item = action ? page()->action(*action) : nullptr;
    return item && item->isEnabled();
}

bool VTLEditingWebView::pageShouldTriggerAction(int action)
{
    auto* delegate = editingDelegate();
    if (delegate)
        delegate->webViewFinishEditsUnderWay(this);
    switch (action) {
    case QWebPage::Undo:
    case QWebPage::Redo:
        performUndoOrRedo(action == QWebPage::Undo);
        return false;
    case QWebPage::Paste:
    case QWebPage::PasteAndMatchStyle: {
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        // The engine would parse the clipboard's markup in the page as it is: only its cleaned
        // form goes in, later (plain text the engine may paste itself).
        if (mime && mime->hasHtml()) {
            pasteMarkupWhenCleaned(mime->html());
            return false;
        }
        if (delegate && !delegate->webViewShouldInsertNode(this, fragmentForMimeData(mime), selectedDOMRange(),
                                                           kVTLWebViewInsertActionPasted))
            return false;
        // The engine would paste whatever else the clipboard holds (URLs become links): only
        // its plain text goes in, through the engine's editing.
        if (mime && mime->hasText() && !mime->text().isEmpty())
            domDocument().invoke(QStringLiteral("execCommand"), {QStringLiteral("insertText"), false, mime->text()});
        return false;
    }
    case QWebPage::Cut: {
        const VTLDOMRange range = selectedDOMRange();
        return !delegate || range.isNull() || range.collapsed() || delegate->webViewShouldDeleteDOMRange(this, range);
    }
    default:
        break;
    }
    const QVariantMap style = styleForAction(action);
    if (!style.isEmpty() && delegate)
        return delegate->webViewShouldApplyStyle(this, style, selectedDOMRange());
    return true;
}

bool VTLWebEditingDelegate::webViewShouldInsertCleanedParagraphs(VTLEditingWebView* webView,
                                                                 const VTLHTMLPasteParagraphs& paragraphs,
                                                                 const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    if (!webView)
        return false;
    return webViewShouldInsertNode(
        webView, VTLDOMFragmentFromCleanedHTML(webView->domDocument(), VTLHTMLPasteMarkupOfParagraphs(paragraphs)), range, action);
}

struct VTLEditingWebView::PendingPaste
{
    quint64 generation = 0;  // of the document pasted into
    VTLHTMLPasteParagraphs cleaned;
    bool done = false;
    VTLDOMRange target;  // a drop's point (null: the selection when inserted)
    VTLWebViewInsertAction action = kVTLWebViewInsertActionPasted;
};

namespace {
bool cleanedPastesHeld = false;
QList<QPointer<VTLEditingWebView>>& viewsWithHeldPastes()
{
    static QList<QPointer<VTLEditingWebView>> views;
    return views;
}
}  // namespace

void VTLEditingWebView::holdCleanedPastesForTesting(bool held)
{
    cleanedPastesHeld = held;
    if (held)
        return;
    const QList<QPointer<VTLEditingWebView>> views = std::exchange(viewsWithHeldPastes(), {});
    for (const QPointer<VTLEditingWebView>& view : views)
        if (view)
            view->insertCleanedPastes();
}

void VTLEditingWebView::pasteMarkupWhenCleaned(const QString& html, const VTLDOMRange& target, VTLWebViewInsertAction action)
{
    auto paste = std::make_shared<PendingPaste>();
    paste->generation = VTLWebScriptRuntime::forFrame(mainFrame())->generation();
    paste->target = target;
    paste->action = action;
    m_pendingPastes.append(paste);
    QPointer<VTLEditingWebView> self(this);
    auto* delegate = editingDelegate();
    VTLWebEditingDelegate::PastePreparation prepare =
        delegate ? delegate->webViewPastePreparation(this, target) : VTLWebEditingDelegate::PastePreparation();
    VTLDispatchQueue::global().async([self, paste, html, prepare = std::move(prepare)] {
        // Only plain data comes back: the main thread measures it and builds nodes at most once.
        VTLDOMTextSnapshotNode snapshot;
        VTLHTMLPasteParagraphs cleaned = VTLHTMLPasteCleanedParagraphsAndSnapshot(html, &snapshot, prepare ? prepare.piece : nullptr);
        if (prepare && !cleaned.paragraphs.isEmpty())
            prepare.whole(snapshot, cleaned);
        cleaned.snapshot = std::make_shared<const VTLDOMTextSnapshotNode>(std::move(snapshot));
        VTLDispatchQueue::main().async([self, paste, cleaned = std::move(cleaned)]() mutable {
            paste->cleaned = std::move(cleaned);
            paste->done = true;
            if (self && cleanedPastesHeld)
                viewsWithHeldPastes().append(self);
            else if (self)
                self->insertCleanedPastes();
            else
                releaseCleanedPasteOffTheMainThread(paste);
        });
    });
}

void VTLEditingWebView::insertCleanedPastes()
{
    while (!m_pendingPastes.isEmpty() && m_pendingPastes.first()->done) {
        const std::shared_ptr<PendingPaste> paste = m_pendingPastes.takeFirst();
        const auto release = qScopeGuard([&paste] { releaseCleanedPasteOffTheMainThread(paste); });
        const VTLDOMDocument document = domDocument();
        // The page went meanwhile: the paste was meant for the one before.
        if (document.isNull() || paste->generation != VTLWebScriptRuntime::forFrame(mainFrame())->generation())
            continue;
        auto* delegate = editingDelegate();
        // A drop goes where it was dropped.
        if (!paste->target.isNull())
            setSelectedDOMRange(paste->target);
        if (delegate && !delegate->webViewShouldInsertCleanedParagraphs(this, paste->cleaned, paste->target.isNull() ? selectedDOMRange() : paste->target,
                                                                        paste->action))
            continue;
        if (!paste->cleaned.paragraphs.isEmpty())
            document.invoke(QStringLiteral("execCommand"),
                            {QStringLiteral("insertHTML"), false, VTLHTMLPasteMarkupOfParagraphs(paste->cleaned)});
    }
}

void VTLEditingWebView::releaseCleanedPasteOffTheMainThread(const std::shared_ptr<PendingPaste>& paste)
{
    // Megabytes of markup clean to hundreds of thousands of paragraphs and snapshot nodes: freeing
    // them one by one held the main thread for tens of milliseconds. A worker frees them.
    VTLHTMLPasteParagraphs spent = std::exchange(paste->cleaned, {});
    if (!spent.paragraphs.isEmpty() || spent.snapshot || spent.prepared)
        VTLDispatchQueue::global().async([spent = std::move(spent)] {});
}

bool VTLEditingWebView::performUndoOrRedo(bool undo)
{
    // The engine's undo stack would replay DOM edits the model never saw: it is never used.
    auto* delegate = editingDelegate();
    VTLUndoManager* undoManager = delegate ? delegate->undoManagerForWebView(this) : nullptr;
    if (!undoManager)
        return false;
    if (undo)
        undoManager->undo();
    else
        undoManager->redo();
    return true;
}

void VTLEditingWebView::keyPressEvent(QKeyEvent* event)
{
    if (const auto action = pageActionForKey(event)) {
        if (*action == QWebPage::Undo || *action == QWebPage::Redo)
            // Unhandled, the key goes on to the window (the application's own undo).
            event->setAccepted(performUndoOrRedo(*action == QWebPage::Undo));
        else if (selectionIsEditable()) {
            page()->triggerAction(*action);
            event->accept();
        } else
            VTLWebView::keyPressEvent(event);
        return;
    }
    if (!editingDelegate()) {
        VTLWebView::keyPressEvent(event);
        return;
    }
    // Key commands go to the delegate also where nothing is editable (select all, delete boxes);
    // a delegate may pop itself while it answers, so each question goes to the current top.
    const QString selector = selectorForKey(event);
    if (!selector.isEmpty() && askDoCommand(selector)) {
        event->accept();
        return;
    }
    // Read once: nothing between here and the question to the delegate moves it. The facts stay
    // kept for the delegate's own questions (the typing rules read the start text).
    const VTLEditingSelectionFacts facts =
        selectionFacts(VTLEditingSelectionFacts::Editable | VTLEditingSelectionFacts::StartText);
    const VTLDOMRange selection = facts.range;
    if (!facts.editable) {
        VTLWebView::keyPressEvent(event);
        return;
    }
    const bool backward = event->key() == Qt::Key_Backspace;
    if (backward || event->key() == Qt::Key_Delete) {
        const bool word = event->modifiers() & Qt::ControlModifier;
        const VTLDOMRange range = rangeDeletedByKey(!backward, word);
        auto* delegate = editingDelegate();
        if (delegate && !range.isNull() && !range.collapsed() && !delegate->webViewShouldDeleteDOMRange(this, range)) {
            event->accept();
            return;
        }
    } else if (selector.isEmpty() && isTypedText(event->text())
               && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        auto* delegate = editingDelegate();
        if (delegate && !delegate->webViewShouldInsertText(this, event->text(), selection, kVTLWebViewInsertActionTyped)) {
            event->accept();
            return;
        }
    }
    VTLWebView::keyPressEvent(event);
}

void VTLEditingWebView::inputMethodEvent(QInputMethodEvent* event)
{
    auto* delegate = editingDelegate();
    if (delegate && !event->commitString().isEmpty()
        && !delegate->webViewShouldInsertText(this, event->commitString(), selectedDOMRange(),
                                              kVTLWebViewInsertActionTyped)) {
        // The composition goes on; only the refused text stays out.
        QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
        VTLWebView::inputMethodEvent(&withoutCommit);
        event->accept();
        return;
    }
    VTLWebView::inputMethodEvent(event);
}

void VTLEditingWebView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    VTLWebUIDelegate* delegate = UIDelegate();
    if (!delegate)
        return;
    page()->updatePositionDependentActions(event->pos());
    std::unique_ptr<QMenu> standard(page()->createStandardContextMenu());
    const QList<QAction*> defaults = standard ? standard->actions() : QList<QAction*>();
    const QPointF htmlPoint = htmlPointForViewPoint(event->pos());
    const VTLDOMElement element = domDocument().elementFromPoint(htmlPoint.x(), htmlPoint.y());
    const QList<QAction*> items = delegate->webViewContextMenuItemsForElement(this, element, defaults);
    if (items.isEmpty())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* item : items)
        if (item)
            menu->addAction(item);
    // The standard items belong to the page; the menu only lends them.
    standard.release()->setParent(menu);
    menu->popup(event->globalPos());
}

// ---- dragging ------------------------------------------------------------------------------------

void VTLEditingWebView::dragEnterEvent(QDragEnterEvent* event)
{
    callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewUpdateDraggingItemsForDrag, this,
                    static_cast<QDropEvent*>(event));
    if (!takeDragByDelegate(event, &VTLEditingWebViewDelegate::editingWebViewDraggingDidEnter))
        VTLWebView::dragEnterEvent(event);
}

void VTLEditingWebView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!takeDragByDelegate(event, &VTLEditingWebViewDelegate::editingWebViewDraggingDidUpdate))
        VTLWebView::dragMoveEvent(event);
}

bool VTLEditingWebView::takeDragByDelegate(QDragMoveEvent* event,
                                           Qt::DropAction (VTLEditingWebViewDelegate::*answerer)(VTLEditingWebView*, QDropEvent*))
{
    Qt::DropAction answer = Qt::IgnoreAction;
    callVTLDelegateReturning(answerer, &answer, this, static_cast<QDropEvent*>(event));
    m_dragTakenByDelegate = answer != Qt::IgnoreAction;
    if (m_dragTakenByDelegate) {
        event->setDropAction(answer);
        event->accept();
    }
    return m_dragTakenByDelegate;
}

void VTLEditingWebView::dragLeaveEvent(QDragLeaveEvent* event)
{
    callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewDraggingDidExit, this, static_cast<QDropEvent*>(nullptr));
    callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewDraggingDidEnd, this, static_cast<QDropEvent*>(nullptr));
    m_dragTakenByDelegate = false;
    VTLWebView::dragLeaveEvent(event);
}

void VTLEditingWebView::dropInstead(QDropEvent* event, const QMimeData* data)
{
    QDropEvent replacement(event->posF(), event->possibleActions(), data, event->mouseButtons(), event->keyboardModifiers(),
                           event->type());
    replacement.setDropAction(event->dropAction());
    VTLWebView::dropEvent(&replacement);
    event->setAccepted(replacement.isAccepted());
    event->setDropAction(replacement.dropAction());
}

void VTLEditingWebView::dropEvent(QDropEvent* event)
{
    const bool taken = std::exchange(m_dragTakenByDelegate, false);
    if (taken) {
        bool prepared = false;
        bool performed = false;
        callVTLDelegateReturning(&VTLEditingWebViewDelegate::editingWebViewPrepareForDragOperation, &prepared, this,
                                 event);
        if (prepared)
            callVTLDelegateReturning(&VTLEditingWebViewDelegate::editingWebViewPerformDragOperation, &performed, this,
                                     event);
        event->setAccepted(performed);
        callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewDraggingDidEnd, this, event);
        return;
    }
    const bool markup = event->mimeData() && event->mimeData()->hasHtml();
    // Markup from elsewhere is cleaned on a worker like a paste and inserted at the drop point when
    // clean: a drop of megabytes never stalls the editor. A drag within this view stays the
    // engine's (a move takes its source away), cleaned here.
    if (markup && event->source() != this) {
        const QPointF htmlPoint = htmlPointForViewPoint(event->posF());
        pasteMarkupWhenCleaned(event->mimeData()->html(), VTLDOMCaretRangeFromPoint(this, htmlPoint.x(), htmlPoint.y()),
                               kVTLWebViewInsertActionDropped);
        event->acceptProposedAction();
        callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewDraggingDidEnd, this, event);
        return;
    }
    // Dropped markup of this view is cleaned once (the drop is answered now, on the main thread).
    const VTLHTMLPasteParagraphs cleanedParagraphs =
        markup ? VTLHTMLPasteCleanedParagraphs(event->mimeData()->html()) : VTLHTMLPasteParagraphs();
    const QString cleanedMarkup = markup ? VTLHTMLPasteMarkupOfParagraphs(cleanedParagraphs) : QString();
    // Left to the engine, which inserts into editable text only: the editing delegate decides.
    if (auto* delegate = editingDelegate()) {
        const QPointF htmlPoint = htmlPointForViewPoint(event->posF());
        const VTLDOMRange target = VTLDOMCaretRangeFromPoint(this, htmlPoint.x(), htmlPoint.y());
        const bool insert =
            markup ? delegate->webViewShouldInsertCleanedParagraphs(this, cleanedParagraphs, target, kVTLWebViewInsertActionDropped)
                   : delegate->webViewShouldInsertNode(this, fragmentForMimeData(event->mimeData()), target,
                                                       kVTLWebViewInsertActionDropped);
        if (!insert) {
            event->ignore();
            callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewDraggingDidEnd, this, event);
            return;
        }
    }
    // The engine inserts dropped markup as it is: it gets the cleaned form and the text only.
    if (markup) {
        QMimeData cleaned;
        cleaned.setHtml(cleanedMarkup);
        cleaned.setText(VTLHTMLPasteTextOfCleanedMarkup(cleanedMarkup));
        dropInstead(event, &cleaned);
    } else if (event->mimeData() && event->mimeData()->hasText()) {
        // Without markup the engine would still make links of dropped URLs (a data: URL as
        // well): it gets the plain text only.
        QMimeData textOnly;
        textOnly.setText(event->mimeData()->text());
        dropInstead(event, &textOnly);
    } else {
        // Nothing the editing may take (files, images, URLs alone).
        event->ignore();
    }
    callVTLDelegate(&VTLEditingWebViewDelegate::editingWebViewDraggingDidEnd, this, event);
}
