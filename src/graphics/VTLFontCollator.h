// A debouncer for the font code: `arm(delay)` may be called from any thread; the action runs once on
// the main thread, `delay` after the last arm of a burst (the last request's delay counts).
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class VTLFontCollator
{
public:
    explicit VTLFontCollator(std::function<void()> action) : m_state(std::make_shared<State>())
    {
        m_state->action = std::move(action);
    }

    void arm(double seconds)
    {
        auto state = m_state;
        const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * timeScale()));
        std::lock_guard guard(state->lock);
        state->deadline = Clock::now() + delay;
        if (state->scheduled || !QCoreApplication::instance())
            return;
        state->scheduled = true;
        std::weak_ptr<State> weak = state;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] { check(weak); }, Qt::QueuedConnection);
    }

    bool isPending() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->scheduled;
    }

    // Shortens every delay in tests (1 = real time).
    static double& timeScale()
    {
        static double scale = 1.0;
        return scale;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State
    {
        std::mutex lock;
        Clock::time_point deadline;
        bool scheduled = false;
        std::function<void()> action;
    };

    static void check(const std::weak_ptr<State>& weak)
    {
        auto state = weak.lock();
        if (!state)
            return;
        std::unique_lock guard(state->lock);
        const auto remaining = state->deadline - Clock::now();
        if (remaining > Clock::duration::zero()) {
            const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
            QTimer::singleShot(ms, QCoreApplication::instance(), [weak] { check(weak); });
            return;
        }
        state->scheduled = false;
        auto action = state->action;
        guard.unlock();
        action();
    }

    std::shared_ptr<State> m_state;
};
