// A per-frame callback tied to the screen of a view (a widget) or of a layer shown by a
// VTLLayerHostWidget: a timer at that screen's refresh rate, calling the block on the link's own
// serial queue with the seconds since the previous frame (0 for the very first frame; stopping
// does not reset it). The link starts only once the host has a screen (a widget shown in a window,
// a layer in a hosted tree) and follows the host's window to other screens.
#pragma once

#include "platform/VTLDispatchQueue.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>

class VTLDispatchTimerSource;
class VTLLayer;

class VTLDisplayLink : public QObject, public std::enable_shared_from_this<VTLDisplayLink>
{
    struct Passkey {};

public:
    using Block = std::function<void(VTLDisplayLink& link, double secondsSincePreviousFrame)>;

    // Null without a host or a block. The host is not owned.
    static std::shared_ptr<VTLDisplayLink> create(QWidget* hostView, Block block);
    static std::shared_ptr<VTLDisplayLink> create(const std::shared_ptr<VTLLayer>& hostLayer, Block block);

    VTLDisplayLink(Passkey, QWidget* hostView, const std::shared_ptr<VTLLayer>& hostLayer, Block block);
    ~VTLDisplayLink() override;

    // Main thread.
    void startDisplayLink();
    void stopDisplayLink();
    bool shouldRun() const { return m_shouldRun; }
    bool isRunning() const;

    QWidget* hostView() const { return m_hostView; }
    std::shared_ptr<VTLLayer> hostLayer() const { return m_hostLayer.lock(); }
    Block displayLinkBlock() const;
    // The screen the link follows now (null while the host has none).
    QScreen* currentScreen() const { return m_screen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScreen* hostScreen() const;
    QWidget* hostWindowWidget() const;
    void update();
    void frame();

    QPointer<QWidget> m_hostView;
    std::weak_ptr<VTLLayer> m_hostLayer;
    bool m_shouldRun = false;
    QPointer<QScreen> m_screen;
    QPointer<QWindow> m_watchedWindow;
    VTLDispatchQueue m_queue;

    mutable std::mutex m_mutex;
    Block m_block;
    uint64_t m_lastHostTime = 0;
    std::unique_ptr<VTLDispatchTimerSource> m_timer;
};
