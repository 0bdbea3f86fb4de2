/*
 * Records undo steps as lists of callbacks and moves them between an undo and a redo stack.
 * Registrations collect in m_openStep until the outermost group ends; closeStep() then picks the
 * stack from m_state and trims both to the limit. runStep() takes the newest step, opens a group
 * and runs the step's callbacks, so what they register becomes the opposite step. Steps are owned
 * by unique_ptr, and destroying one runs its drop watches, which may call back into the manager;
 * this is why steps are often detached from a stack before they are destroyed.
 */
#include "platform/VTLUndoManager.h"

#include "platform/VTLNotificationCenter.h"

const QString VTLUndoManagerWillUndoChangeNotification = QStringLiteral("VTLUndoManagerWillUndoChangeNotification");
const QString VTLUndoManagerDidUndoChangeNotification = QStringLiteral("VTLUndoManagerDidUndoChangeNotification");
const QString VTLUndoManagerWillRedoChangeNotification = QStringLiteral("VTLUndoManagerWillRedoChangeNotification");
const QString VTLUndoManagerDidRedoChangeNotification = QStringLiteral("VTLUndoManagerDidRedoChangeNotification");

struct VTLUndoManager::Step
{
    std::vector<Invocation> invocations;
    QString actionName;
    std::vector<std::function<void()>> watches;

    ~Step()
    {
        // The watches learn that the step is gone; taken out first so a watch may touch the manager.
        std::vector<std::function<void()>> pending;
        pending.swap(watches);
        for (const auto& watch : pending)
            if (watch)
                watch();
    }
};

VTLUndoManager::VTLUndoManager() = default;

VTLUndoManager::~VTLUndoManager()
{
    // Released here rather than by member destruction, so the watches run while the manager's
    // other members still exist.
    m_openStep.reset();
    m_redoStack.clear();
    m_undoStack.clear();
}

void VTLUndoManager::beginUndoGrouping()
{
    // Only the outermost call opens a step. For begin, begin, end, end the level goes 1, 2, 1, 0,
    // and the step closes at the last end.
    if (m_groupingLevel++ == 0 && !m_openStep)
        m_openStep = std::make_unique<Step>();
}

void VTLUndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0)
        return;
    if (--m_groupingLevel == 0)
        closeStep(std::move(m_openStep));
}

void VTLUndoManager::registerUndoInvocation(Invocation invocation)
{
    if (!invocation || !isUndoRegistrationEnabled())
        return;
    if (m_openStep) {
        m_openStep->invocations.push_back(std::move(invocation));
        return;
    }
    auto step = std::make_unique<Step>();
    step->invocations.push_back(std::move(invocation));
    closeStep(std::move(step));
}

void VTLUndoManager::setActionName(const QString& name)
{
    // Outside a group the name goes to the newest undo step, but only when idle: during a run that
    // step is unrelated to the one being undone or redone.
    if (m_openStep)
        m_openStep->actionName = name;
    else if (m_state == State::Idle && !m_undoStack.empty())
        m_undoStack.back()->actionName = name;
}

QString VTLUndoManager::undoActionName() const
{
    return m_undoStack.empty() ? QString() : m_undoStack.back()->actionName;
}

QString VTLUndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back()->actionName;
}

void VTLUndoManager::addDropWatchToOpenGroup(std::function<void()> watch)
{
    if (m_openStep && watch)
        m_openStep->watches.push_back(std::move(watch));
}

void VTLUndoManager::closeStep(StepPtr step)
{
    if (!step || step->invocations.empty())
        return;  // an empty group leaves no step (its watches run as it goes)
    switch (m_state) {
    case State::Undoing:
        m_redoStack.push_back(std::move(step));
        break;
    case State::Redoing:
        m_undoStack.push_back(std::move(step));
        break;
    case State::Idle:
        m_undoStack.push_back(std::move(step));
        // The new step is stacked first, so watches of the dropped redo steps already find it
        // there.
        clearRedoSteps();
        break;
    }
    trimToLevels();
}

void VTLUndoManager::trimToLevels()
{
    if (m_levels <= 0)
        return;
    // The oldest steps are at the front: with a limit of 3 and 5 steps, two go. Each is popped
    // before it is destroyed, and the size is read again because its watches may change the stack.
    while (int(m_undoStack.size()) > m_levels) {
        StepPtr oldest = std::move(m_undoStack.front());
        m_undoStack.pop_front();
        oldest.reset();
    }
    while (int(m_redoStack.size()) > m_levels) {
        StepPtr oldest = std::move(m_redoStack.front());
        m_redoStack.pop_front();
        oldest.reset();
    }
}

void VTLUndoManager::clearRedoSteps()
{
    std::deque<StepPtr> dropped;
    // Swapped out first, so the watches see an empty redo stack and do not alter the deque being
    // cleared.
    dropped.swap(m_redoStack);
    dropped.clear();
}

void VTLUndoManager::setLevelsOfUndo(int levels)
{
    // A negative limit becomes 0, which means no limit.
    m_levels = qMax(0, levels);
    trimToLevels();
}

bool VTLUndoManager::canUndo() const
{
    // An open group with registrations counts because undo() closes it first; undoNestedGroup()
    // does nothing while a group is open.
    return !m_undoStack.empty() || (m_openStep && !m_openStep->invocations.empty());
}

bool VTLUndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void VTLUndoManager::undo()
{
    if (m_state != State::Idle)
        return;
    if (m_groupingLevel > 0) {
        // An open group is closed before it is undone.
        m_groupingLevel = 0;
        closeStep(std::move(m_openStep));
    }
    undoNestedGroup();
}

void VTLUndoManager::undoNestedGroup()
{
    if (m_state != State::Idle || m_groupingLevel > 0 || m_undoStack.empty())
        return;
    runStep(true);
}

void VTLUndoManager::redo()
{
    if (m_state != State::Idle || m_groupingLevel > 0 || m_redoStack.empty())
        return;
    runStep(false);
}

void VTLUndoManager::runStep(bool undoing)
{
    // Callers make sure that the stack is not empty, no group is open and the state is Idle. The
    // local pointer keeps the step alive even if one of its callbacks calls removeAllActions().
    std::deque<StepPtr>& source = undoing ? m_undoStack : m_redoStack;
    StepPtr step = std::move(source.back());
    source.pop_back();
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    center.post(undoing ? VTLUndoManagerWillUndoChangeNotification : VTLUndoManagerWillRedoChangeNotification, this);
    m_state = undoing ? State::Undoing : State::Redoing;
    // The registrations of the run form the opposite step, under the same name.
    beginUndoGrouping();
    m_openStep->actionName = step->actionName;
    // Last registered runs first: A, B, C are undone as C, B, A, so each callback finds the state
    // its change left behind.
    for (auto it = step->invocations.rbegin(); it != step->invocations.rend(); ++it)
        (*it)();
    const QString name = step->actionName;
    if (m_openStep && m_openStep->actionName.isEmpty())
        m_openStep->actionName = name;
    // Drops any group a callback left open, so the next call closes the step. The state must still
    // be Undoing or Redoing then, since closeStep() picks the stack by it.
    m_groupingLevel = 1;
    endUndoGrouping();
    m_state = State::Idle;
    step.reset();
    center.post(undoing ? VTLUndoManagerDidUndoChangeNotification : VTLUndoManagerDidRedoChangeNotification, this);
}

void VTLUndoManager::enableUndoRegistration()
{
    if (m_disabledCount > 0)
        --m_disabledCount;
}

void VTLUndoManager::disableUndoRegistration()
{
    // Calls nest: two disables need two enables. A step undone while registration is off leaves no
    // redo step, as its group stays empty.
    ++m_disabledCount;
}

void VTLUndoManager::removeAllActions()
{
    m_openStep.reset();
    m_groupingLevel = 0;
    clearRedoSteps();
    std::deque<StepPtr> dropped;
    dropped.swap(m_undoStack);
    dropped.clear();
}
