/*
 * Feeds HTML pages to a fixed set of renderers and hands each picture back through the caller's
 * callback. render() only queues; sendNext() moves queued pages, oldest first, to free slots, and
 * send() starts both the renderer and a deadline timer. Whichever of the two ends the page frees
 * its slot and posts another sendNext(), which keeps the queue moving. prepare() bypasses the
 * queue and calls send() directly.
 */
#include "assets/VTLThumbnailSnapshotPool.h"

#include "web/VTLWebForeignContentRenderer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

struct VTLThumbnailSnapshotPool::Waiting
{
    VTLWebForeignContentPage page;
    Finish finish;
    bool warmUp = false;
    bool answered = false;

    void answer(const QImage& image)
    {
        if (answered)
            return;
        // Set before the callback runs, so a second end of the same page, even one from inside
        // `finish`, does nothing.
        answered = true;
        if (finish)
            finish(image);
        finish = nullptr;
    }
};

struct VTLThumbnailSnapshotPool::Slot
{
    VTLWebForeignContentRenderer* renderer = nullptr;
    std::shared_ptr<Waiting> current;
    quint64 ticket = 0;
};

VTLThumbnailSnapshotPool& VTLThumbnailSnapshotPool::shared()
{
    static QPointer<VTLThumbnailSnapshotPool> pool;
    // The QPointer turns null when the application object deletes its child pool, so a dangling
    // pool is not returned.
    if (!pool)
        pool = new VTLThumbnailSnapshotPool(kDefaultHelperCount, QCoreApplication::instance());
    return *pool;
}

VTLThumbnailSnapshotPool::VTLThumbnailSnapshotPool(int helperCount, QObject* parent) : QObject(parent)
{
    for (int i = 0; i < std::max(1, helperCount); ++i) {
        // send() captures the bare Slot pointer, so the slot's address must stay the same when the
        // vector grows.
        auto slot = std::make_unique<Slot>();
        slot->renderer = new VTLWebForeignContentRenderer(this);
        m_slots.push_back(std::move(slot));
    }
}

VTLThumbnailSnapshotPool::~VTLThumbnailSnapshotPool() = default;

int VTLThumbnailSnapshotPool::waitingCount() const
{
    return int(m_waiting.size());
}

void VTLThumbnailSnapshotPool::render(const VTLWebForeignContentPage& page, Finish finish)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->page = page;
    // The editor's own pages and texts: drawn once loaded, in the page the helper keeps for them.
    waiting->page.mode = VTLForeignContentMode::Document;
    waiting->finish = std::move(finish);
    m_waiting.push_back(std::move(waiting));
    // Never inside the call: callers finish their own set-up first.
    QTimer::singleShot(0, this, [this] { sendNext(); });
}

void VTLThumbnailSnapshotPool::prepare(const QStringList& readableRoots)
{
    for (auto& slot : m_slots) {
        if (slot->current || slot->renderer->helperProcessId())
            continue;
        auto waiting = std::make_shared<Waiting>();
        waiting->page.html = QByteArrayLiteral("<!DOCTYPE html><html><body></body></html>");
        waiting->page.size = QSize(1, 1);
        waiting->page.readableRoots = readableRoots;
        waiting->page.mode = VTLForeignContentMode::Document;
        waiting->warmUp = true;
        send(slot.get(), waiting);
    }
}

void VTLThumbnailSnapshotPool::sendNext()
{
    // One pass gives each free slot at most one page: with 3 free slots and 5 waiting pages, 3 go
    // out and 2 stay until a slot is freed.
    for (auto& slot : m_slots) {
        if (slot->current || m_waiting.empty())
            continue;
        const std::shared_ptr<Waiting> waiting = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        send(slot.get(), waiting);
    }
}

void VTLThumbnailSnapshotPool::send(Slot* slot, const std::shared_ptr<Waiting>& waiting)
{
    slot->current = waiting;
    ++(waiting->warmUp ? m_warmUpPagesSent : m_pagesSent);
    // Tells this page from later ones in the same slot. If page 4 hits the deadline and page 5 is
    // sent, a late answer to page 4 finds ticket 5 and leaves the slot busy.
    const quint64 ticket = ++slot->ticket;
    QPointer<VTLThumbnailSnapshotPool> self(this);
    // Whichever comes first ends the page: the helper's answer or the pool's deadline.
    auto end = [self, slot, ticket, waiting](const QImage& image) {
        // The callback may delete the pool, so `self` is tested after it; `slot` belongs to the
        // pool and must not be touched without that test.
        waiting->answer(image);
        // The thumbnail managers keep the pictures: the renderer's own cache would hold a
        // second copy of every one.
        if (self)
            slot->renderer->clearCache();
        if (self && slot->ticket == ticket && slot->current == waiting) {
            slot->current.reset();
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->sendNext();
            });
        }
    };
    // The timer holds the page weakly: an answered page (and its HTML) goes at once.
    const auto ending = std::make_shared<std::function<void(const QImage&)>>(std::move(end));
    const std::weak_ptr<std::function<void(const QImage&)>> weakEnding = ending;
    QTimer::singleShot(m_deadline, this, [weakEnding] {
        if (const auto pending = weakEnding.lock())
            (*pending)(QImage());
    });
    slot->renderer->render(QString(), waiting->page, [ending](const VTLWebForeignContentResult& result) {
        (*ending)(result.status == VTLWebForeignContentResult::Status::Rendered ? result.image : QImage());
    });
}
