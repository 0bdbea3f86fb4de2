/*
 * Drives a per-frame block from a timer source set to the refresh rate of the host's screen.
 * startDisplayLink() and stopDisplayLink() only record the wish in m_shouldRun; update() then
 * finds the host's window and screen and creates, replaces or removes the timer. It runs again
 * when the window changes screen, or when the host view gets a show, parent or window id event
 * while the link waits. The timer calls frame() on the link's queue, so m_mutex guards the timer,
 * the block and the last frame time.
 */
#include "foundation/VTLDisplayLink.h"

#include "foundation/VTLLocked.h"
#include "foundation/VTLMachPerfTimer.h"
#include "platform/VTLDispatchTimerSource.h"
#include "platform/VTLLayer.h"
#include "platform/VTLLayerHostWidget.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWindow>

std::shared_ptr<VTLDisplayLink> VTLDisplayLink::create(QWidget* hostView, Block block)
{
    if (!hostView || !block)
        return nullptr;
    return std::make_shared<VTLDisplayLink>(Passkey{}, hostView, nullptr, std::move(block));
}

std::shared_ptr<VTLDisplayLink> VTLDisplayLink::create(const std::shared_ptr<VTLLayer>& hostLayer, Block block)
{
    if (!hostLayer || !block)
        return nullptr;
    return std::make_shared<VTLDisplayLink>(Passkey{}, nullptr, hostLayer, std::move(block));
}

VTLDisplayLink::VTLDisplayLink(Passkey, QWidget* hostView, const std::shared_ptr<VTLLayer>& hostLayer, Block block)
    : m_hostView(hostView), m_hostLayer(hostLayer), m_block(std::move(block))
{
    m_queue = VTLDispatchQueue::create(QStringLiteral("VTLDisplayLink"), false, kVTLDispatchQueuePriorityHigh);
    // Being shown in a window (or moved to another one) may give the host its screen.
    if (m_hostView)
        m_hostView->installEventFilter(this);
}

VTLDisplayLink::~VTLDisplayLink()
{
    std::lock_guard lock(m_mutex);
    if (m_timer)
        m_timer->cancel();
}

void VTLDisplayLink::startDisplayLink()
{
    m_shouldRun = true;
    update();
}

void VTLDisplayLink::stopDisplayLink()
{
    m_shouldRun = false;
    update();
}

bool VTLDisplayLink::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_timer != nullptr;
}

VTLDisplayLink::Block VTLDisplayLink::displayLinkBlock() const
{
    return VTLLockedRead(m_mutex, m_block);
}

QWidget* VTLDisplayLink::hostWindowWidget() const
{
    // The widget pointer clears itself when the widget is destroyed. A link made for a view then
    // finds no layer either and gets null.
    if (m_hostView)
        return m_hostView->window();
    std::shared_ptr<VTLLayer> layer = m_hostLayer.lock();
    if (!layer)
        return nullptr;
    // The window of the host widget whose hosting layer is the layer or one of its ancestors.
    VTLLayer* root = layer->rootLayer();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        QList<VTLLayerHostWidget*> hosts = window->findChildren<VTLLayerHostWidget*>();
        // findChildren() searches the descendants but leaves out the window itself, which may be
        // the host.
        if (auto* self = qobject_cast<VTLLayerHostWidget*>(window))
            hosts.prepend(self);
        for (VTLLayerHostWidget* host : hosts) {
            if (host->hostingLayer().get() == root)
                return window;
        }
    }
    return nullptr;
}

QScreen* VTLDisplayLink::hostScreen() const
{
    QWidget* window = hostWindowWidget();
    if (!window || !window->windowHandle())
        return nullptr;  // not in a window yet
    return window->windowHandle()->screen();
}

bool VTLDisplayLink::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        // A running link needs no help from these events, since update() has already connected it
        // to its window's screenChanged signal.
        if (m_shouldRun && !isRunning())
            update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Brings the timer in line with shouldRun and the host's screen.
void VTLDisplayLink::update()
{
    QScreen* screen = m_shouldRun ? hostScreen() : nullptr;
    QWidget* windowWidget = m_shouldRun ? hostWindowWidget() : nullptr;
    QWindow* window = windowWidget ? windowWidget->windowHandle() : nullptr;
    // Only one window is watched at a time. Without the disconnect, a window the host has left
    // would go on calling update().
    if (window != m_watchedWindow) {
        if (m_watchedWindow)
            disconnect(m_watchedWindow, &QWindow::screenChanged, this, nullptr);
        m_watchedWindow = window;
        if (window)
            connect(window, &QWindow::screenChanged, this, [this] { update(); });
    }

    std::lock_guard lock(m_mutex);
    const bool run = m_shouldRun && screen;
    if (!run) {
        if (m_timer) {
            m_timer->cancel();
            m_timer.reset();
        }
        // The screen is null on this path, whether the link was stopped or the host has none, so
        // this clears the current screen.
        m_screen = screen;
        return;
    }
    // Same screen: the running timer is kept, so that a repeated start does not shift its rhythm.
    if (m_timer && screen == m_screen)
        return;
    if (m_timer)
        m_timer->cancel();
    m_screen = screen;
    // A reported rate of 1 or less is replaced by 60, which also keeps zero out of the division
    // below. 120 Hz gives a period of about 0.0083 seconds.
    const double rate = screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    m_timer = std::make_unique<VTLDispatchTimerSource>(m_queue, [weak = weak_from_this()] {
        if (std::shared_ptr<VTLDisplayLink> link = weak.lock())
            link->frame();
    });
    m_timer->schedule(1.0 / rate, 1.0 / rate, 0);
}

void VTLDisplayLink::frame()
{
    Block block;
    double delta = 0;
    {
        std::lock_guard lock(m_mutex);
        // A frame that was already under way when the timer was removed ends here without calling
        // the block.
        if (!m_timer)
            return;
        const uint64_t now = VTLTimeMeasurementGetCurrentTime();
        // Ticks are counted as nanoseconds: a difference of 20,000,000 gives 0.02 seconds.
        delta = m_lastHostTime == 0 ? 0.0 : double(now - m_lastHostTime) * 1e-9;
        m_lastHostTime = now;
        // Copied so that it can run after the lock is released. The mutex is not recursive, and a
        // block that calls isRunning() or displayLinkBlock() would otherwise deadlock.
        block = m_block;
    }
    if (block)
        block(*this, delta);
}
