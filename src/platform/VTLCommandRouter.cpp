/*
 * Routes named actions from menu items, shortcuts and direct calls to the first object that
 * handles them. A triggered QAction is looked up in the bindings and goes through sendAction(),
 * which finds a target, asks it for the action's state and runs it only when enabled. The same
 * lookup and validation refresh the bound items on focus changes, before menus show and before
 * shortcuts are matched. The tables are keyed by widget or action pointers and cleaned up when
 * those objects are destroyed, while targets are held by weak handles. The QApplication must exist
 * before the first call of shared(), because the constructor installs the focus and key hooks only
 * then.
 */
#include "platform/VTLCommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <typeinfo>

// Each target owns a small shared cell holding its own address. Every Ref made from it shares that
// cell, so clearing the cell in the destructor turns all of them null at once, and the cell itself
// lives until the last Ref lets go.
VTLCommandTarget::VTLCommandTarget()
    : m_alive(std::make_shared<VTLCommandTarget*>(this))
{
}

// A copy gets a cell of its own. Sharing the source's cell would make handles to the copy answer
// with the source, and the end of either object would clear the handles of both. Assignment leaves
// the cell alone for the same reason.
VTLCommandTarget::VTLCommandTarget(const VTLCommandTarget&)
    : m_alive(std::make_shared<VTLCommandTarget*>(this))
{
}

VTLCommandTarget::~VTLCommandTarget()
{
    *m_alive = nullptr;
}

QString VTLCommandTarget::commandTargetDescription() const
{
    // A cross-cast: a target need not be a QObject, but one that also inherits it is named by its
    // Qt class and object name. Both go into one arg() call, so a "%1" inside a name is not
    // substituted again.
    if (auto* object = dynamic_cast<const QObject*>(this)) {
        return QStringLiteral("%1(%2)").arg(QString::fromLatin1(object->metaObject()->className()),
                                            object->objectName());
    }
    return QString::fromLatin1(typeid(*this).name());
}

// A null target gives a handle without a cell, which answers null just like the handle of a
// destroyed target. Code that must tell the two apart has to remember it separately, as
// VTLRouterBinding does with hasTarget.
VTLCommandTarget::Ref::Ref(const VTLCommandTarget* target)
    : m_alive(target ? target->m_alive : nullptr)
{
}

// ---- VTLCommandTargetTable

void VTLCommandTargetTable::addHandler(const QString& action, Perform perform, Validate validate)
{
    // Removing first keeps at most one entry per action, so a second call replaces both functions,
    // including a validator that is not given again.
    removeHandler(action);
    m_entries.push_back({action, std::move(perform), std::move(validate)});
}

void VTLCommandTargetTable::removeHandler(const QString& action)
{
    std::erase_if(m_entries, [&](const Entry& e) { return e.action == action; });
}

// The pointer refers into m_entries and holds only until a handler is added or removed.
const VTLCommandTargetTable::Entry* VTLCommandTargetTable::find(const QString& action) const
{
    for (const Entry& e : m_entries) {
        if (e.action == action)
            return &e;
    }
    return nullptr;
}

bool VTLCommandTargetTable::handlesAction(const QString& action) const
{
    return find(action) != nullptr;
}

void VTLCommandTargetTable::validateAction(const QString& action, VTLActionState& state) const
{
    // Without a validator the state stays as the caller passed it, which for the router means
    // enabled.
    if (const Entry* e = find(action); e && e->validate)
        e->validate(state);
}

void VTLCommandTargetTable::performAction(const QString& action, QObject* sender)
{
    // A copy: the handler may change the table.
    if (const Entry* e = find(action); e && e->perform) {
        Perform perform = e->perform;
        perform(sender);
    }
}

QString VTLCommandTargetTable::commandTargetDescription() const
{
    return m_description.isEmpty() ? VTLCommandTarget::commandTargetDescription() : m_description;
}

// ---- Standard text widgets

namespace {

// The edit actions of Qt's text widgets, so that a focused field copies and pastes through the
// same menu items as every other view.
class VTLRouterTextWidgetTarget : public VTLCommandTarget
{
public:
    explicit VTLRouterTextWidgetTarget(QWidget* widget)
        : m_widget(widget)
    {
    }

    bool handlesAction(const QString& action) const override
    {
        static const QStringList kEditActions = {QStringLiteral("cut:"),    QStringLiteral("copy:"),
                                                 QStringLiteral("paste:"),  QStringLiteral("selectAll:"),
                                                 QStringLiteral("delete:"), QStringLiteral("undo:"),
                                                 QStringLiteral("redo:")};
        // Once the widget is gone the adapter handles nothing, so a walk that still meets it
        // passes on to the next target.
        return m_widget && kEditActions.contains(action);
    }

    void validateAction(const QString& action, VTLActionState& state) const override
    {
        bool hasSelection = false, readOnly = false, undo = false, redo = false;
        // The three editor classes share no base that offers these queries, so each is asked
        // through its own type. The answers are gathered first and the rules below are then the
        // same for all three.
        if (auto* line = qobject_cast<QLineEdit*>(m_widget)) {
            hasSelection = line->hasSelectedText();
            readOnly = line->isReadOnly();
            undo = line->isUndoAvailable();
            redo = line->isRedoAvailable();
            if (line->echoMode() != QLineEdit::Normal && (action == QLatin1String("copy:") || action == QLatin1String("cut:"))) {
                state.enabled = false;  // never copy a password out of its field
                return;
            }
        } else if (auto* text = qobject_cast<QTextEdit*>(m_widget)) {
            hasSelection = text->textCursor().hasSelection();
            readOnly = text->isReadOnly();
            undo = text->document()->isUndoAvailable();
            redo = text->document()->isRedoAvailable();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget)) {
            hasSelection = plain->textCursor().hasSelection();
            readOnly = plain->isReadOnly();
            undo = plain->document()->isUndoAvailable();
            redo = plain->document()->isRedoAvailable();
        }
        // A read-only field with a selection allows copy: but refuses cut:, delete: and paste:.
        // The action selectAll: has no rule here and keeps the state it came with.
        if (action == QLatin1String("copy:"))
            state.enabled = hasSelection;
        else if (action == QLatin1String("cut:") || action == QLatin1String("delete:"))
            state.enabled = hasSelection && !readOnly;
        else if (action == QLatin1String("paste:"))
            state.enabled = !readOnly;
        else if (action == QLatin1String("undo:"))
            state.enabled = undo && !readOnly;
        else if (action == QLatin1String("redo:"))
            state.enabled = redo && !readOnly;
    }

    void performAction(const QString& action, QObject* sender) override
    {
        Q_UNUSED(sender)
        const char* slot = nullptr;
        // These are slots that all three editor classes have under the same name, so one call by
        // name serves them all. There is no such common slot for delete:, which leaves the pointer
        // null and takes the branch below.
        if (action == QLatin1String("cut:"))
            slot = "cut";
        else if (action == QLatin1String("copy:"))
            slot = "copy";
        else if (action == QLatin1String("paste:"))
            slot = "paste";
        else if (action == QLatin1String("selectAll:"))
            slot = "selectAll";
        else if (action == QLatin1String("undo:"))
            slot = "undo";
        else if (action == QLatin1String("redo:"))
            slot = "redo";
        if (slot && m_widget) {
            QMetaObject::invokeMethod(m_widget, slot);
        } else if (action == QLatin1String("delete:")) {
            // QLineEdit::del() removes the next character when nothing is selected;
            // validateAction() enables delete: only with a selection, so through the router it
            // removes just that.
            if (auto* line = qobject_cast<QLineEdit*>(m_widget))
                line->del();
            else if (auto* text = qobject_cast<QTextEdit*>(m_widget))
                text->textCursor().removeSelectedText();
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget))
                plain->textCursor().removeSelectedText();
        }
    }

    QString commandTargetDescription() const override
    {
        return m_widget ? QStringLiteral("%1 (edit actions)").arg(QString::fromLatin1(m_widget->metaObject()->className()))
                        : QString();
    }

private:
    QPointer<QWidget> m_widget;
};

bool vtlRouterIsTextWidget(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

struct VTLRouterBinding
{
    QString action;
    VTLCommandTarget::Ref target;
    // Set when the item was bound with an explicit target. With a null handle it tells "the target
    // is gone", where the item stays disabled, from "no target was given", where the chain
    // decides.
    bool hasTarget = false;
    bool alwaysDisabled = false;
};

// Keeps the validated state on the item itself, since QAction's checked flag has no room for the
// mixed value -1.
const char* const kVTLRouterStateProperty = "__vtlMenuItemState";
const char* const kVTLRouterMenuProperty = "__vtlRoutedMenu";

} // namespace

struct VTLCommandRouter::Private
{
    struct Injection
    {
        VTLCommandTarget::Ref before;
        VTLCommandTarget::Ref after;
    };
    // The raw pointers here serve as keys. An entry must go when its object is destroyed, or a new
    // object at the same address would inherit it; watch() sees to that for widgets and
    // bindAction() for actions.
    QHash<const QWidget*, Injection> injections;
    QHash<const QWidget*, VTLCommandTarget::Ref> windowControllers;
    std::vector<VTLCommandTarget::Ref> applicationTargets;
    QHash<const QAction*, VTLRouterBinding> bindings;
    // Holds the adapters, so the pointers that walk() returns for text widgets outlast the walk
    // and stay valid until the widget is destroyed.
    QHash<const QWidget*, std::shared_ptr<VTLRouterTextWidgetTarget>> textTargets;
    QHash<const QObject*, bool> watched;
    // The last focus widget outside popups: the chain of a shown menu starts there.
    QPointer<QWidget> lastFocus;
    QList<QPointer<QAction>> boundItems() const
    {
        // A snapshot, because validating an item runs target code that may bind, unbind or delete
        // actions. Iterating over the hash itself would break then; the QPointers turn null for
        // deleted items instead.
        QList<QPointer<QAction>> items;
        items.reserve(bindings.size());
        for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it)
            items.append(const_cast<QAction*>(it.key()));
        return items;
    }
    // Forgets a widget's entries once it is destroyed.
    void watch(QWidget* widget)
    {
        // A widget may be registered several times, as a view, a window and a text widget; one
        // connection clears all its entries.
        if (watched.contains(widget))
            return;
        watched.insert(widget, true);
        QObject::connect(widget, &QObject::destroyed, VTLCommandRouter::shared(), [this](QObject* gone) {
            // By the time destroyed() is sent the widget part no longer exists, so the pointer is
            // used only as a key.
            const auto* w = static_cast<const QWidget*>(gone);
            watched.remove(gone);
            injections.remove(w);
            windowControllers.remove(w);
            textTargets.remove(w);
        });
    }
    // Targets for the one walk in progress, including the text widgets' adapters.
    std::vector<VTLCommandTarget*> walk(QWidget* from) const;
};

VTLCommandRouter* VTLCommandRouter::shared()
{
    // Created on first use and never deleted, so the router is still there for objects that report
    // their end late.
    static VTLCommandRouter* router = new VTLCommandRouter();
    return router;
}

VTLCommandRouter::VTLCommandRouter()
    : d(std::make_unique<Private>())
{
    if (qApp) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // Focus inside a popup is not recorded, and neither is its loss (a null widget), so an
            // open menu is still validated against the widget that was in use before it.
            if (now && now->window()->windowType() != Qt::Popup)
                d->lastFocus = now;
            revalidateAll();
        });
        // Installed on the application, the filter sees key events before the widgets they are
        // meant for.
        qApp->installEventFilter(this);
    }
}


VTLCommandRouter::~VTLCommandRouter() = default;

void VTLCommandRouter::setInjectedTarget(QWidget* view, VTLCommandTarget* target, Placement placement)
{
    if (!view)
        return;
    // The subscript creates an empty entry for a new view. If both sides are null afterwards,
    // whether cleared or because their targets are gone, the entry is dropped again.
    Private::Injection& injection = d->injections[view];
    (placement == Placement::BeforeView ? injection.before : injection.after) = VTLCommandTarget::Ref(target);
    if (injection.before.isNull() && injection.after.isNull()) {
        d->injections.remove(view);
        return;
    }
    d->watch(view);
}

VTLCommandTarget* VTLCommandRouter::injectedTarget(QWidget* view, Placement placement) const
{
    auto it = d->injections.constFind(view);
    if (it == d->injections.constEnd())
        return nullptr;
    return (placement == Placement::BeforeView ? it->before : it->after).get();
}

void VTLCommandRouter::setWindowController(QWidget* window, VTLCommandTarget* controller)
{
    if (!window)
        return;
    if (!controller) {
        d->windowControllers.remove(window);
        return;
    }
    d->windowControllers.insert(window, VTLCommandTarget::Ref(controller));
    d->watch(window);
}

VTLCommandTarget* VTLCommandRouter::windowController(QWidget* window) const
{
    return d->windowControllers.value(window).get();
}

void VTLCommandRouter::addApplicationTarget(VTLCommandTarget* target)
{
    if (!target)
        return;
    // Adding a target again moves it to the end instead of listing it twice: with A and B present,
    // adding A gives B, A.
    removeApplicationTarget(target);
    d->applicationTargets.emplace_back(target);
}

void VTLCommandRouter::removeApplicationTarget(VTLCommandTarget* target)
{
    // Handles of destroyed targets are swept out in passing, so the list does not fill up with
    // them.
    std::erase_if(d->applicationTargets, [&](const VTLCommandTarget::Ref& r) { return r.isNull() || r.get() == target; });
}

std::vector<VTLCommandTarget*> VTLCommandRouter::Private::walk(QWidget* from) const
{
    std::vector<VTLCommandTarget*> targets;
    // A target reachable in several ways, such as an injected one that is also the window's
    // controller, keeps its first place only.
    auto add = [&](VTLCommandTarget* t) {
        if (t && std::find(targets.begin(), targets.end(), t) == targets.end())
            targets.push_back(t);
    };
    // Without a start widget the active window's focus decides. When a popup is active, the window
    // of the last recorded focus takes its place; with no window at all only the application's
    // targets remain.
    if (!from) {
        QWidget* window = QApplication::activeWindow();
        if (window && window->windowType() == Qt::Popup)
            window = lastFocus ? lastFocus->window() : nullptr;
        if (window)
            from = window->focusWidget() ? window->focusWidget() : window;
    }
    QWidget* window = from ? from->window() : nullptr;
    // The walk ends at the first window it reaches. A dialog's parent window is therefore not part
    // of the dialog's chain.
    for (QWidget* w = from; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        auto it = injections.constFind(w);
        if (it != injections.constEnd())
            add(it->before.get());
        // A widget that is a target itself comes first, so a text widget that also implements
        // VTLCommandTarget gets no adapter and must handle the edit actions on its own.
        if (auto* own = dynamic_cast<VTLCommandTarget*>(w)) {
            add(own);
        } else if (vtlRouterIsTextWidget(w)) {
            // The adapter is made on the first walk over the widget and reused later. The
            // const_cast is needed because walk() is const. Neither this insertion nor watch()
            // touches injections, so the iterator used after this block stays valid.
            auto& adapter = const_cast<Private*>(this)->textTargets[w];
            if (!adapter) {
                adapter = std::make_shared<VTLRouterTextWidgetTarget>(w);
                const_cast<Private*>(this)->watch(w);
            }
            add(adapter.get());
        }
        if (it != injections.constEnd())
            add(it->after.get());
    }
    if (window)
        add(windowControllers.value(window).get());
    for (const VTLCommandTarget::Ref& r : applicationTargets)
        add(r.get());
    return targets;
}

std::vector<VTLCommandTarget*> VTLCommandRouter::chain(QWidget* from) const
{
    std::vector<VTLCommandTarget*> targets = d->walk(from);
    // The adapters are internal to this file, so callers get only targets from outside;
    // describeChain() does show them, as it uses the walk directly.
    std::erase_if(targets, [&](VTLCommandTarget* t) {
        return dynamic_cast<VTLRouterTextWidgetTarget*>(t) != nullptr;
    });
    return targets;
}

QString VTLCommandRouter::describeChain(QWidget* from) const
{
    QString text;
    for (VTLCommandTarget* t : d->walk(from))
        text += t->commandTargetDescription() + QLatin1Char('\n');
    return text;
}

VTLCommandTarget* VTLCommandRouter::targetForAction(const QString& action, VTLCommandTarget* explicitTarget,
                                                    QWidget* from) const
{
    if (action.isEmpty())
        return nullptr;
    // An explicit target that does not handle the action ends the search: the chain is not tried
    // in its place.
    if (explicitTarget)
        return explicitTarget->handlesAction(action) ? explicitTarget : nullptr;
    // Only handling counts here. The first handler is chosen even if it then disables the action,
    // and targets further along are not asked.
    for (VTLCommandTarget* t : d->walk(from)) {
        if (t->handlesAction(action))
            return t;
    }
    return nullptr;
}

VTLActionState VTLCommandRouter::validateAction(const QString& action, VTLCommandTarget* explicitTarget,
                                                QWidget* from) const
{
    VTLActionState state;
    VTLCommandTarget* target = targetForAction(action, explicitTarget, from);
    if (!target) {
        state.enabled = false;
        return state;
    }
    target->validateAction(action, state);
    return state;
}

bool VTLCommandRouter::sendAction(const QString& action, VTLCommandTarget* explicitTarget, QObject* sender,
                                  QWidget* from)
{
    VTLCommandTarget* target = targetForAction(action, explicitTarget, from);
    if (!target)
        return false;
    VTLActionState state;
    // Asked again on every send, because the state shown on an item may date from an earlier
    // validation. The target that answers is the one that performs.
    target->validateAction(action, state);
    if (!state.enabled)
        return false;
    target->performAction(action, sender);
    return true;
}

void VTLCommandRouter::bindAction(QAction* item, const QString& action, VTLCommandTarget* explicitTarget,
                                  bool alwaysDisabled)
{
    if (!item)
        return;
    // Read before the subscript below inserts the item, since afterwards it would always be found.
    const bool known = d->bindings.contains(item);
    VTLRouterBinding& binding = d->bindings[item];
    binding.action = action;
    binding.target = VTLCommandTarget::Ref(explicitTarget);
    binding.hasTarget = explicitTarget != nullptr;
    binding.alwaysDisabled = alwaysDisabled;
    if (alwaysDisabled)
        item->setEnabled(false);
    // The connections from the first binding remain and look the binding up at trigger time.
    // Connecting again would perform the action twice per trigger.
    if (known)
        return;
    // The action is no QAction any more when it reports its end: its pointer only names the entry.
    connect(item, &QObject::destroyed, this, [this, item] { d->bindings.remove(item); });
    connect(item, &QAction::triggered, this, [this, item] {
        auto it = d->bindings.constFind(item);
        if (it == d->bindings.constEnd() || it->alwaysDisabled)
            return;
        VTLCommandTarget* target = it->target.get();
        if (it->hasTarget && !target)
            return;  // its target is gone: never fall back to the chain
        // QAction flips its checked state before it announces the trigger; the target sets it.
        sendAction(it->action, target, item);
    });
}

void VTLCommandRouter::unbindAction(QAction* item)
{
    // Removes both connections made in bindAction(), so a later bindAction() starts afresh with
    // one pair.
    if (d->bindings.remove(item))
        disconnect(item, nullptr, this, nullptr);
}

bool VTLCommandRouter::isBound(const QAction* item) const
{
    return d->bindings.contains(item);
}

QString VTLCommandRouter::boundActionName(const QAction* item) const
{
    return d->bindings.value(item).action;
}

VTLCommandTarget* VTLCommandRouter::boundTarget(const QAction* item) const
{
    // Null both for an item bound without a target and for one whose target is gone.
    return d->bindings.value(item).target.get();
}

bool VTLCommandRouter::isBoundAlwaysDisabled(const QAction* item) const
{
    return d->bindings.value(item).alwaysDisabled;
}

void VTLCommandRouter::validateBoundAction(QAction* item, QWidget* from)
{
    auto it = d->bindings.constFind(item);
    if (it == d->bindings.constEnd())
        return;
    if (it->alwaysDisabled) {
        item->setEnabled(false);
        return;
    }
    VTLCommandTarget* target = it->target.get();
    if (it->hasTarget && !target) {
        item->setEnabled(false);
        return;
    }
    // A null target at this point means none was given, so the lookup goes through the chain from
    // the given widget.
    const VTLActionState state = validateAction(it->action, target, from);
    item->setEnabled(state.enabled);
    // A target that gives no state leaves the check mark and the stored value as they were; the
    // title is treated likewise.
    if (state.state) {
        item->setCheckable(true);
        // Mixed (-1) shows as unchecked, and the property below keeps the exact value.
        // setChecked() does not emit triggered(), so validating an item never performs its action.
        item->setChecked(*state.state == 1);
        item->setProperty(kVTLRouterStateProperty, *state.state);
    }
    if (state.title)
        item->setText(*state.title);
}

int VTLCommandRouter::actionItemState(const QAction* item)
{
    // The stored value wins over the check mark: a mixed item is unchecked but answers -1. An item
    // without a stored state answers 1 or 0 from its check mark.
    const QVariant v = item ? item->property(kVTLRouterStateProperty) : QVariant();
    if (v.isValid())
        return v.toInt();
    return item && item->isChecked() ? 1 : 0;
}

void VTLCommandRouter::attachMenu(QMenu* menu)
{
    if (!menu || menu->property(kVTLRouterMenuProperty).toBool())
        return;
    // Marked before the submenus are visited, so a menu is connected only once however often it is
    // attached or reached.
    menu->setProperty(kVTLRouterMenuProperty, true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Runs at every showing, so submenus added since the last one are attached here. Their own
        // items are validated when the submenu itself is about to show.
        for (QAction* item : menu->actions()) {
            validateBoundAction(item);
            if (item->menu())
                attachMenu(item->menu());
        }
    });
    for (QAction* item : menu->actions()) {
        if (item->menu())
            attachMenu(item->menu());
    }
}

bool VTLCommandRouter::eventFilter(QObject* watched, QEvent* event)
{
    // Qt matches a key against the enabled shortcuts only, right after this event: the bound
    // actions of that key are validated now, so a shortcut follows its target's answer even when
    // that changed since the last focus change.
    if (event->type() == QEvent::ShortcutOverride && !d->bindings.isEmpty()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys on the numeric pad carry an extra modifier that would spoil the comparison: Ctrl
        // with the pad's 0 is compared as plain Ctrl+0.
        const QKeySequence pressed(key->key() | int(key->modifiers() & ~Qt::KeypadModifier));
        for (const QPointer<QAction>& item : d->boundItems()) {
            if (item && item->shortcuts().contains(pressed))
                validateBoundAction(item);
        }
    }
    // The inherited filter lets the event through, so Qt goes on to match the shortcut with the
    // states just set.
    return QObject::eventFilter(watched, event);
}

// Items are visited in the order of the hash, which is arbitrary, so a target's answer for one
// item must not rely on another having been validated first.
void VTLCommandRouter::revalidateAll()
{
    // A target's answer may delete items: each is checked before it is validated.
    for (const QPointer<QAction>& item : d->boundItems()) {
        if (item)
            validateBoundAction(item);
    }
}
