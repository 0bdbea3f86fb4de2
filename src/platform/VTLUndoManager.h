// The undo manager in place of the platform's: undo groups (nesting folds inner groups into the
// outermost one), a limit of steps, undo and redo stacks, action names, will/did notifications on
// the default notification centre (object: the manager), registration switched off by a counter,
// and drop watches: callbacks attached to an open group that run once when the manager lets go
// of that step (after it has been undone or redone, when it falls off the limit, when a new step
// clears the redo steps, on removeAllActions and when the manager is destroyed).
//
// Registrations made while a step is undone form the matching redo step, those made while a step
// is redone form an undo step, and any other registration clears the redo steps. Grouping is
// always explicit: a registration outside a group becomes a step of its own. Main thread only.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

extern const QString VTLUndoManagerWillUndoChangeNotification;  // "VTLUndoManagerWillUndoChangeNotification"
extern const QString VTLUndoManagerDidUndoChangeNotification;   // "VTLUndoManagerDidUndoChangeNotification"
extern const QString VTLUndoManagerWillRedoChangeNotification;  // "VTLUndoManagerWillRedoChangeNotification"
extern const QString VTLUndoManagerDidRedoChangeNotification;   // "VTLUndoManagerDidRedoChangeNotification"

class VTLUndoManager
{
public:
    using Invocation = std::function<void()>;

    VTLUndoManager();
    virtual ~VTLUndoManager();
    VTLUndoManager(const VTLUndoManager&) = delete;
    VTLUndoManager& operator=(const VTLUndoManager&) = delete;

    void beginUndoGrouping();
    void endUndoGrouping();  // ignored without an open group
    int groupingLevel() const { return m_groupingLevel; }

    // Registers an invocation into the open group (or a group of its own). Ignored while
    // registration is disabled.
    virtual void registerUndoInvocation(Invocation invocation);
    // Names the open group's action (or, outside a group, the top undo step).
    virtual void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;
    // Runs `watch` once when the manager lets go of the open group's step. Nothing without an
    // open group.
    void addDropWatchToOpenGroup(std::function<void()> watch);

    // 0 means no limit. Lowering the limit drops the oldest steps at once.
    void setLevelsOfUndo(int levels);
    int levelsOfUndo() const { return m_levels; }

    virtual bool canUndo() const;
    virtual bool canRedo() const;
    // Undoes the top undo step (closing an open group first). A call made while a step runs is
    // ignored: steps never run inside each other.
    void undo();
    virtual void undoNestedGroup();
    virtual void redo();
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    void enableUndoRegistration();   // ignored when not disabled
    void disableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabledCount == 0; }

    void removeAllActions();
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

private:
    struct Step;
    using StepPtr = std::unique_ptr<Step>;
    enum class State { Idle, Undoing, Redoing };

    void closeStep(StepPtr step);
    void trimToLevels();
    void clearRedoSteps();
    void runStep(bool undoing);

    std::deque<StepPtr> m_undoStack;  // newest at the back
    std::deque<StepPtr> m_redoStack;
    StepPtr m_openStep;
    int m_groupingLevel = 0;
    int m_levels = 0;
    int m_disabledCount = 0;
    State m_state = State::Idle;
};
