/*
 * Tells a delegate when a widget changes parent or window, using a helper object that is a child
 * of the widget and filters the events of the widget and its ancestors. Attaching, replacing and
 * looking up a delegate go through that helper, found again by its object name. Helper and
 * delegate share a small cell holding the delegate's address, so either may be destroyed first.
 * The responder functions keep no state here and hand their work to the shared command router.
 */
#include "ui/VTLViewEvents.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

// Empties the shared cell, so a watcher that outlives the delegate reads nullptr instead of a
// dangling address.
VTLViewEventsDelegate::~VTLViewEventsDelegate()
{
    *m_alive = nullptr;
}

// Watches the view and its ancestors: a parent change of any of them can change the view's window.
class VTLViewEventsWatcher : public QObject
{
public:
    VTLViewEventsWatcher(QWidget* view, VTLViewEventsDelegate* delegate)
        : QObject(view)
        , m_view(view)
    {
        setObjectName(QStringLiteral("__vtlViewEventsDelegate"));
        setDelegate(delegate);
        // A view that is its own window counts as having none, so embedding a top-level widget in
        // a dialog is a change from nullptr to the dialog.
        m_window = view->window() == view ? nullptr : view->window();
        watchAncestors();
    }

    void setDelegate(VTLViewEventsDelegate* delegate) { m_delegate = delegate ? delegate->m_alive : nullptr; }
    VTLViewEventsDelegate* delegate() const { return m_delegate ? *m_delegate : nullptr; }

    // Searching direct children only keeps the watcher of a nested view from being taken for this
    // view's.
    static VTLViewEventsWatcher* of(const QWidget* view)
    {
        return view ? view->findChild<VTLViewEventsWatcher*>(QStringLiteral("__vtlViewEventsDelegate"),
                                                           Qt::FindDirectChildrenOnly)
                    : nullptr;
    }

protected:
    // Returns false on every path, so the watched widgets still receive their events.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ParentAboutToChange && event->type() != QEvent::ParentChange)
            return false;
        const bool self = watched == m_view;
        if (event->type() == QEvent::ParentAboutToChange) {
            announceWill(self);
            return false;
        }
        // Qt announces a coming move only now and then: the "will" messages then come right
        // before the "did" ones, so a delegate always hears both in order.
        if (self && !m_willSuperviewAnnounced)
            announceWill(self);
        if (self && delegate())
            delegate()->viewEventsViewDidMoveToSuperview(m_view, m_view->parentWidget());
        m_willSuperviewAnnounced = false;
        // The move may have put other ancestors above the view, so the filters are set anew on the
        // present chain.
        watchAncestors();
        QWidget* window = m_view->window() == m_view ? nullptr : m_view->window();
        // Every "will move to window" is answered by its "did", also when the view stayed in its
        // window (moved inside it): a controller that left the chain on "will" comes back on "did".
        if (window != m_window.data() || m_willWindowAnnounced) {
            // Coming from no window, announceWill had nothing to announce, so the "will" is sent
            // here.
            if (!m_willWindowAnnounced && delegate())
                delegate()->viewEventsViewWillMoveToWindow(m_view, nullptr);
            m_willWindowAnnounced = false;
            m_window = window;
            // Asked again because the call before may have destroyed the delegate.
            if (delegate())
                delegate()->viewEventsViewDidMoveToWindow(m_view, window);
        }
        return false;
    }

private:
    void announceWill(bool self)
    {
        if (self) {
            m_willSuperviewAnnounced = true;
            if (delegate())
                delegate()->viewEventsViewWillMoveToSuperview(m_view, nullptr);
        }
        // The flag keeps it to one "will" until the matching "did".
        if (m_window && !m_willWindowAnnounced) {
            m_willWindowAnnounced = true;
            if (delegate())
                delegate()->viewEventsViewWillMoveToWindow(m_view, nullptr);
        }
    }

    void watchAncestors()
    {
        for (const QPointer<QWidget>& w : std::as_const(m_watched)) {
            if (w)
                w->removeEventFilter(this);
        }
        m_watched.clear();
        // The walk starts at the view and goes past its window if that has a parent too.
        for (QWidget* w = m_view; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.append(w);
        }
    }

    QWidget* m_view;
    // Becomes null if the window is destroyed.
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_watched;
    std::shared_ptr<VTLViewEventsDelegate*> m_delegate;
    bool m_willSuperviewAnnounced = false;
    bool m_willWindowAnnounced = false;
};

void VTLViewSetViewEventsDelegate(QWidget* view, VTLViewEventsDelegate* delegate)
{
    if (!view)
        return;
    VTLViewEventsWatcher* watcher = VTLViewEventsWatcher::of(view);
    if (!delegate) {
        delete watcher;
        return;
    }
    // Replacing the delegate keeps the recorded window and any pending "will".
    if (watcher)
        watcher->setDelegate(delegate);
    else
        new VTLViewEventsWatcher(view, delegate);
}

VTLViewEventsDelegate* VTLViewViewEventsDelegate(const QWidget* view)
{
    VTLViewEventsWatcher* watcher = VTLViewEventsWatcher::of(view);
    return watcher ? watcher->delegate() : nullptr;
}

void VTLResponderSetInjectedNextResponder(QWidget* view, VTLCommandTarget* target)
{
    VTLCommandRouter::shared()->setInjectedTarget(view, target, VTLCommandRouter::Placement::AfterView);
}

void VTLResponderClearAndReleaseInjectedNextResponder(QWidget* view)
{
    VTLResponderSetInjectedNextResponder(view, nullptr);
}

QString VTLResponderLogResponderChainForWindow(QWidget* window)
{
    if (!window)
        return {};
    QWidget* start = window->focusWidget() ? window->focusWidget() : window;
    return VTLCommandRouter::shared()->describeChain(start);
}
