/*
 * Keeps hidden windows for hosting web views in one process-wide pool. dequeue() hands out the
 * longest-waiting free window or makes one, setContentView() places a view in it, and enqueue()
 * hides it, then keeps or destroys it. One mutex guards both lists.
 */
#include "web/VTLWebViewOffscreenRenderingWindow.h"

#include <QMutex>

namespace {

struct Pool
{
    QMutex mutex;
    QList<VTLWebViewOffscreenRenderingWindow*> all;
    // Subset of all; a window listed in all but not here is in use.
    QList<VTLWebViewOffscreenRenderingWindow*> free;
};

Pool& pool()
{
    static Pool p;
    return p;
}

} // namespace

VTLWebViewOffscreenRenderingWindow::VTLWebViewOffscreenRenderingWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    // Never on a screen and never active: the page runs, nothing is shown.
    setAttribute(Qt::WA_DontShowOnScreen);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 10, 10);
}

VTLWebViewOffscreenRenderingWindow* VTLWebViewOffscreenRenderingWindow::dequeue()
{
    Pool& p = pool();
    QMutexLocker lock(&p.mutex);
    if (!p.free.isEmpty())
        return p.free.takeFirst();
    auto* window = new VTLWebViewOffscreenRenderingWindow();
    p.all << window;
    return window;
}

void VTLWebViewOffscreenRenderingWindow::enqueue(QWidget* widget)
{
    auto* window = qobject_cast<VTLWebViewOffscreenRenderingWindow*>(widget);
    if (!window)
        return;
    window->hide();
    Pool& p = pool();
    QMutexLocker lock(&p.mutex);
    // Ignores a window already returned or dropped, so the free list never holds one twice.
    if (!p.all.contains(window) || p.free.contains(window))
        return;
    if (p.free.size() < kMaximumFreeCount) {
        p.free << window;
        return;
    }
    // With four windows free, a fifth is dropped and later deleted by the event loop, along with
    // any view still parented to it.
    p.all.removeAll(window);
    window->deleteLater();
}

int VTLWebViewOffscreenRenderingWindow::freeCount()
{
    Pool& p = pool();
    QMutexLocker lock(&p.mutex);
    return p.free.size();
}

void VTLWebViewOffscreenRenderingWindow::setContentView(QWidget* view)
{
    m_contentView = view;
    if (!view)
        return;
    view->setParent(this);
    view->move(0, 0);
    // setParent() hides the view, so it has to be shown again.
    view->show();
}
