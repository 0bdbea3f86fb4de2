// Hidden windows in which web views without a window of their own keep running their page
// (scripts, timers, transitions, animation frames), parked at (-16000, -16000) and never shown
// on a screen. Windows come from one process-wide pool and are reused first-free; the pool keeps
// at most kMaximumFreeCount free windows (a burst of renderers does not pin its windows for the
// life of the process), others are destroyed when they come back.
#pragma once

#include <QWidget>

class VTLWebViewOffscreenRenderingWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaximumFreeCount = 4;

    // A free window of the pool (made when none is free).
    static VTLWebViewOffscreenRenderingWindow* dequeue();
    // Hides the window and returns it to the pool; other widgets are ignored.
    static void enqueue(QWidget* window);
    // Windows in the pool that are free (for tests).
    static int freeCount();

    // The web view placed in this window, if any.
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view);

private:
    VTLWebViewOffscreenRenderingWindow();
    QWidget* m_contentView = nullptr;
};
