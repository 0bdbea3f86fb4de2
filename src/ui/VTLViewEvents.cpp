#include "ui/VTLViewEvents.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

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
        m_window = view->window();
        watchAncestors();
    }

    void setDelegate(VTLViewEventsDelegate* delegate) { m_delegate = delegate ? delegate->m_alive : nullptr; }
    VTLViewEventsDelegate* delegate() const { return m_delegate ? *m_delegate : nullptr; }

    static VTLViewEventsWatcher* of(const QWidget* view)
    {
        return view ? view->findChild<VTLViewEventsWatcher*>(QStringLiteral("__vtlViewEventsDelegate"),
                                                           Qt::FindDirectChildrenOnly)
                    : nullptr;
    }

protected:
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
        if (!m_willAnnounced)
            announceWill(self);
        m_willAnnounced = false;
        if (self && delegate())
            delegate()->viewEventsViewDidMoveToSuperview(m_view, m_view->parentWidget());
        watchAncestors();
        if (m_view->window() != m_window) {
            m_window = m_view->window();
            if (delegate())
                delegate()->viewEventsViewDidMoveToWindow(m_view, m_window == m_view ? nullptr : m_window.data());
        }
        return false;
    }

private:
    void announceWill(bool self)
    {
        m_willAnnounced = true;
        if (self && delegate())
            delegate()->viewEventsViewWillMoveToSuperview(m_view, nullptr);
        if (m_view->window() != m_view && delegate())
            delegate()->viewEventsViewWillMoveToWindow(m_view, nullptr);
    }

    void watchAncestors()
    {
        for (const QPointer<QWidget>& w : std::as_const(m_watched)) {
            if (w)
                w->removeEventFilter(this);
        }
        m_watched.clear();
        for (QWidget* w = m_view; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.append(w);
        }
    }

    QWidget* m_view;
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_watched;
    std::shared_ptr<VTLViewEventsDelegate*> m_delegate;
    bool m_willAnnounced = false;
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
