// The command router: in place of the responder chain, every menu item, shortcut and button that
// names an action (a selector name such as "copy:") is routed and validated here.
//
// The chain of a window, in order: starting at its focus widget (the window itself when nothing
// has focus) and going up through the parent widgets to the window, at each widget the target
// injected before it, the widget itself when it is a VTLCommandTarget (or a standard text widget,
// for the edit actions), then the target injected behind it; after the window its controller;
// last the application's targets. An action goes to the first target that handles it; that
// target also validates it (enabled, check state, title). An item with an explicit target goes
// to that target only.
//
// QActions bound to the router (bindAction) are performed through it and validated from it when
// a routed menu is about to show, when the focus changes, when their shortcut is pressed and on
// revalidateAll(). A disabled action is refused: its handler does not run.
//
// Targets are held weakly: a target that goes away drops out of every table (VTLCommandTarget's
// destructor). Widgets and actions are watched through QObject::destroyed. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

// What a target says about an action it handles. The item's state follows the platform's
// values: -1 mixed, 0 off, 1 on.
struct VTLActionState
{
    bool enabled = true;
    std::optional<int> state;
    std::optional<QString> title;
};

class VTLCommandTarget
{
public:
    VTLCommandTarget();
    VTLCommandTarget(const VTLCommandTarget&);
    VTLCommandTarget& operator=(const VTLCommandTarget&) { return *this; }
    virtual ~VTLCommandTarget();

    // Whether the target carries out the action at all (the chain passes it on when not).
    virtual bool handlesAction(const QString& action) const = 0;
    // Adjusts the state of an action it handles; the default leaves it enabled.
    virtual void validateAction(const QString& action, VTLActionState& state) const
    {
        Q_UNUSED(action) Q_UNUSED(state)
    }
    virtual void performAction(const QString& action, QObject* sender) = 0;
    // A line of the chain's debugging text.
    virtual QString commandTargetDescription() const;

    // A weak handle: answers nullptr once the target is gone.
    class Ref
    {
    public:
        Ref() = default;
        explicit Ref(const VTLCommandTarget* target);
        VTLCommandTarget* get() const { return m_alive ? *m_alive : nullptr; }
        bool isNull() const { return get() == nullptr; }

    private:
        std::shared_ptr<VTLCommandTarget*> m_alive;
    };

private:
    std::shared_ptr<VTLCommandTarget*> m_alive;
};

// A target made of functions by action name, for controllers that do not subclass.
class VTLCommandTargetTable : public VTLCommandTarget
{
public:
    using Perform = std::function<void(QObject* sender)>;
    using Validate = std::function<void(VTLActionState& state)>;

    void addHandler(const QString& action, Perform perform, Validate validate = nullptr);
    void removeHandler(const QString& action);
    void setDescription(const QString& description) { m_description = description; }

    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;
    QString commandTargetDescription() const override;

private:
    struct Entry
    {
        QString action;
        Perform perform;
        Validate validate;
    };
    const Entry* find(const QString& action) const;
    std::vector<Entry> m_entries;
    QString m_description;
};

class VTLCommandRouter : public QObject
{
    Q_OBJECT
public:
    enum class Placement { BeforeView, AfterView };

    static VTLCommandRouter* shared();

    // ---- The chain
    // One injected target per view and placement; nullptr removes it. A later injection replaces
    // an earlier one. The chain follows the widgets' parents when it is walked, so an injected
    // target moves with its view.
    void setInjectedTarget(QWidget* view, VTLCommandTarget* target, Placement placement = Placement::AfterView);
    VTLCommandTarget* injectedTarget(QWidget* view, Placement placement = Placement::AfterView) const;
    // The controller of a top-level window, consulted after the window's widgets.
    void setWindowController(QWidget* window, VTLCommandTarget* controller);
    VTLCommandTarget* windowController(QWidget* window) const;
    // The application's targets, consulted last in the order added.
    void addApplicationTarget(VTLCommandTarget* target);
    void removeApplicationTarget(VTLCommandTarget* target);

    // The targets in routing order, starting at `from` (nullptr: the focus widget of the active
    // window, else only the application's targets). Standard text widgets answer as targets of
    // their own edit actions but are not listed.
    std::vector<VTLCommandTarget*> chain(QWidget* from = nullptr) const;
    // One line per target of the chain, for debugging.
    QString describeChain(QWidget* from = nullptr) const;

    // ---- Routing
    // The target that would receive the action: `explicitTarget` when given and it handles the
    // action, else the first in the chain that handles it; nullptr when none.
    VTLCommandTarget* targetForAction(const QString& action, VTLCommandTarget* explicitTarget = nullptr,
                                      QWidget* from = nullptr) const;
    // The state of the action; disabled when no target handles it.
    VTLActionState validateAction(const QString& action, VTLCommandTarget* explicitTarget = nullptr,
                                  QWidget* from = nullptr) const;
    // Validates and performs the action; answers false (handler not run) when nothing handles it
    // or its target disables it.
    bool sendAction(const QString& action, VTLCommandTarget* explicitTarget = nullptr, QObject* sender = nullptr,
                    QWidget* from = nullptr);

    // ---- Actions and menus
    // Routes the action's triggers. With an explicit target the item goes to it alone (weakly
    // held: once the target is gone the item is disabled). An item bound as always disabled stays
    // disabled whatever its target answers.
    void bindAction(QAction* item, const QString& action, VTLCommandTarget* explicitTarget = nullptr,
                    bool alwaysDisabled = false);
    void unbindAction(QAction* item);
    bool isBound(const QAction* item) const;
    QString boundActionName(const QAction* item) const;
    VTLCommandTarget* boundTarget(const QAction* item) const;
    bool isBoundAlwaysDisabled(const QAction* item) const;
    // Applies the router's answer (enabled, state, title) to a bound action; unbound ones are left.
    void validateBoundAction(QAction* item, QWidget* from = nullptr);
    // Validates the menu's bound actions each time it (or one of its submenus) is about to show.
    void attachMenu(QMenu* menu);
    // Validates every bound action (also done on each focus change).
    void revalidateAll();

    // The item's state as last validated (-1 mixed, 0 off, 1 on; 0 before any validation).
    static int actionItemState(const QAction* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VTLCommandRouter();
    ~VTLCommandRouter() override;
    struct Private;
    std::unique_ptr<Private> d;
};
