/*
 * Builds a window of panes whose views are made when first selected, and gives each pane
 * identifier an undo history on first demand. A toolbar click goes through setSelectedIndex, which
 * fills the pane's slot in m_views and moves the stack, the checked action and m_selectedIndex
 * together; undoOrRedo takes its history from that index. An event filter on the window's widgets
 * keeps the undo, redo and cancel keys for the window's shortcuts. The constructor selects no
 * pane, so a caller has to select the first one.
 */
#include "app/VTLPreferencesWindowController.h"

#include "model/VTLChangeStream.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

VTLPreferencesWindowController::VTLPreferencesWindowController(const QList<VTLPreferencesPane>& panes, const QString& title,
                                                               QWidget* parent)
    : QWidget(parent, Qt::Window), m_panes(panes)
{
    setObjectName(QStringLiteral("VTLPreferencesWindow"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_paneActions = new QActionGroup(this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack, 1);
    for (int i = 0; i < m_panes.size(); ++i) {
        QAction* item = m_toolbar->addAction(m_panes[i].title);
        if (m_panes[i].icon)
            item->setIcon(m_panes[i].icon());
        item->setCheckable(true);
        m_paneActions->addAction(item);
        // triggered comes from the user's click and not from setChecked, so the setChecked in
        // setSelectedIndex does not call back here.
        connect(item, &QAction::triggered, this, [this, i] { setSelectedIndex(i); });
        // One null slot per pane keeps m_views in step with m_panes; null means the view has not
        // been made yet.
        m_views << nullptr;
    }
    if (m_panes.isEmpty())
        m_stack->addWidget(new QLabel(tr("There are no preferences to set yet."), m_stack));
    setMinimumSize(420, 240);
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Cancel), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    for (const bool undo : {true, false}) {
        auto* shortcut = new QShortcut(undo ? QKeySequence::Undo : QKeySequence::Redo, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, undo] { undoOrRedo(undo); });
    }
    // Text fields take Ctrl+Z for their own undo first; here the pane's history answers it. Only
    // this window's own widgets are watched, each as it joins the window.
    watchWidgetTree(this);
}

// ChildAdded names only the top of an added subtree, hence the walk over its descendants. Watching
// a widget twice is harmless, since Qt keeps a given filter once per object.
void VTLPreferencesWindowController::watchWidgetTree(QObject* root)
{
    root->installEventFilter(this);
    for (QWidget* widget : root->findChildren<QWidget*>())
        widget->installEventFilter(this);
}

bool VTLPreferencesWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
            watchWidgetTree(child);
        return false;
    }
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A popup or dialog parented into this window is watched too, but it is a window of its own
    // and keeps its Escape and undo keys.
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Cancel)) {
        // Ignoring leaves the key to the window's shortcuts; returning true keeps a text field
        // from accepting it for itself.
        event->ignore();
        return true;
    }
    return false;
}

void VTLPreferencesWindowController::undoOrRedo(bool undo)
{
    const auto history = windowWillReturnUndoManager();
    if (!history)
        return;
    if (undo && history->canUndo())
        history->undo();
    else if (!undo && history->canRedo())
        history->redo();
}

VTLPreferencesWindowController::~VTLPreferencesWindowController() = default;

QWidget* VTLPreferencesWindowController::viewControllerAtIndex(int index) const
{
    return m_views.value(index);
}

QWidget* VTLPreferencesWindowController::selectedViewController() const
{
    return viewControllerAtIndex(m_selectedIndex);
}

void VTLPreferencesWindowController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_panes.size() || index == m_selectedIndex)
        return;
    if (!m_views[index]) {
        QWidget* view = m_panes[index].makeView ? m_panes[index].makeView() : nullptr;
        // A pane that yields no view gets an empty widget, so its slot is filled and makeView is
        // not asked again.
        if (!view)
            view = new QWidget;
        m_views[index] = view;
        // The stack is already watched, so taking the view in raises ChildAdded there and puts the
        // filter on the view's widgets.
        m_stack->addWidget(view);
    }
    m_selectedIndex = index;
    m_stack->setCurrentWidget(m_views[index]);
    m_paneActions->actions().at(index)->setChecked(true);
    emit selectedViewControllerChanged(m_views[index]);
}

void VTLPreferencesWindowController::showWindow(QWidget* beside)
{
    if (!isVisible()) {
        resize(sizeHint().expandedTo(minimumSize()));
        QScreen* screen = beside ? beside->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        QRect frame(QPoint(), size());
        if (beside && beside->isVisible()) {
            const QRect anchor = beside->frameGeometry();
            const int gap = 8;
            // Right of the window, else left of it, else over its top right part.
            frame.moveTopLeft(QPoint(anchor.right() + gap, anchor.top()));
            // With 1440 x 900 available from 0,0, a 420 wide frame and an anchor from x 100 to
            // 1099, the right place starts at 1107 and overflows, the left one starts at -327, and
            // so the frame ends at 1059 and starts at 640.
            if (!available.contains(frame))
                frame.moveTopRight(QPoint(anchor.left() - gap, anchor.top()));
            if (!available.contains(frame))
                frame.moveTopRight(QPoint(anchor.right() - 40, anchor.top() + 60));
        } else if (available.isValid()) {
            frame.moveCenter(available.center());
        }
        // Never over the screen's edge nor under a top panel.
        if (available.isValid()) {
            // qMax keeps the upper bound from falling below the lower one: a frame wider than the
            // screen lines up with the left edge.
            frame.moveLeft(qBound(available.left(), frame.left(), qMax(available.left(), available.right() - frame.width())));
            frame.moveTop(qBound(available.top(), frame.top(), qMax(available.top(), available.bottom() - frame.height())));
        }
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

std::shared_ptr<VTLChangeStream> VTLPreferencesWindowController::windowWillReturnUndoManager()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_panes.size())
        return nullptr;
    const QString identifier = m_panes[m_selectedIndex].identifier;
    if (identifier.isEmpty())
        return nullptr;
    // The reference points into the hash, so filling it stores the new stream; panes with the same
    // identifier share one history.
    auto& stream = m_changeStreams[identifier];
    if (!stream) {
        stream = VTLChangeStream::create();
        // A pane records plain undo invocations (it changes preferences, not project objects).
        stream->setOnlyRegistersChangeActions(false);
    }
    return stream;
}
