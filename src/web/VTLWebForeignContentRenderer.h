// VTLWebForeignContentRenderer: snapshots of pages whose scripts must not run in the editor's
// process (custom widget code, template pages). The web engine cannot interrupt a running script,
// so such pages run in the rendering helper ("vantolo-render", src/render): offscreen, under the
// editor's content policy and network access, confined (render/VTLRenderSandbox.h).
//
// One helper process serves every request, one page at a time, from a queue. It is started on
// demand and reused; when an answer is later than kVTLForeignContentDeadlineMilliseconds (the
// helper's own time for the page, counted on the channel's thread: VTLWebForeignContentChannel.h)
// it is killed, as it is when it breaks the channel;
// when it dies (stack overflow, memory limit) the page in it is answered as not finished. The
// next request starts a new helper. A helper left idle (kVTLForeignContentHelperIdleMilliseconds),
// one that keeps working while idle, and an idle one when a project closes are stopped too.
//
// Requests are coalesced: a request whose page is in the cache (rendered or not finished) is
// answered from it without a load; one whose page is already waiting or being rendered joins it;
// a request under a key (a box) replaces that key's request still waiting in the queue, whose
// callers then get the newer page's answer. Answers come on the main thread, never inside
// render(). Main thread only; nothing here blocks it.
#pragma once

#include "web/VTLWebForeignContentChannel.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QTimer;
class VTLObserverToken;

struct VTLWebForeignContentPage
{
    QByteArray html;  // UTF-8
    QSize size;       // pixels of the snapshot
    QUrl baseURL;
    QStringList readableRoots;
    qreal scale = 1;  // pixels per CSS pixel: the page's viewport is size / scale
    // Widget code, or a document drawn as soon as it has loaded (web/VTLWebForeignContentProtocol.h).
    VTLForeignContentMode mode = VTLForeignContentMode::Code;
    // The page's key (VTLWebForeignContentPageDigest): callers that computed it off the main
    // thread pass it; empty: computed when asked.
    QByteArray digest;
};

// The key of a page's outcome: size, base URL, roots and HTML. Any thread.
QByteArray VTLWebForeignContentPageDigest(const VTLWebForeignContentPage& page);

// Lets go of a page's HTML on a worker when it is large and this is the main thread (freeing the
// tens of megabytes of large widget code took the main thread 10-20 ms); else here. Any thread.
void VTLWebForeignContentReleaseHTML(QByteArray&& html);

struct VTLWebForeignContentResult
{
    enum class Status {
        Rendered,     // image holds the snapshot
        DidNotFinish, // the page's code ran past the deadline, past the memory limit, crashed the helper or was too large
        Unavailable,  // no helper could be started (nothing is cached)
    };
    Status status = Status::Unavailable;
    QImage image;
};

class VTLWebForeignContentRenderer : public QObject
{
    Q_OBJECT
public:
    using Finish = std::function<void(const VTLWebForeignContentResult& result)>;

    // The process-wide renderer of the editor (made on first use).
    static VTLWebForeignContentRenderer& shared();
    // The helper program: by default "vantolo-render" beside the running program.
    static QString helperProgramPath();
    static void setHelperProgramPath(const QString& path);

    explicit VTLWebForeignContentRenderer(QObject* parent = nullptr);
    // Kills the helper; waiting callers are not called.
    ~VTLWebForeignContentRenderer() override;

    void render(const QString& key, const VTLWebForeignContentPage& page, Finish finish);
    // The cached answer for a page, if any (no request is made). For a while after a helper could
    // not be started, every page is answered Unavailable here and by render() without a new try.
    bool cachedResult(const VTLWebForeignContentPage& page, VTLWebForeignContentResult* result) const;

    // For tests and diagnostics.
    qint64 helperProcessId() const;    // 0 without a running helper
    // How long a helper with nothing to do is kept (kVTLForeignContentHelperIdleMilliseconds).
    void setIdleLimit(int milliseconds);
    int helperStartCount() const { return m_startCount; }  // starts tried
    int pagesSentCount() const { return m_sentCount; }
    void clearCache();

Q_SIGNALS:
    // A helper was killed or died while rendering a page.
    void helperStopped();

private:
    struct Entry;
    struct Helper;

    void startHelper();
    void helperSpawned(qint64 pid, const QString& program, int toHelper, int fromHelper);
    void sendNext();
    void sendNextPage();
    bool helperIsIdle() const;
    void noteIdle();
    void channelEvent(const VTLWebForeignContentChannel::Event& event);
    void helperEnded();
    void stopHelper();
    void finishEntry(const std::shared_ptr<Entry>& entry, const VTLWebForeignContentResult& result, bool cache);
    void failQueue(VTLWebForeignContentResult::Status status);
    bool helperRecentlyFailedToStart() const;

    QList<std::shared_ptr<Entry>> m_queue;
    std::shared_ptr<Entry> m_current;
    std::unique_ptr<Helper> m_helper;
    QTimer* m_deadline = nullptr;
    QTimer* m_idle = nullptr;
    int m_idleLimit = 0;
    std::shared_ptr<VTLObserverToken> m_closing;
    QCache<QByteArray, VTLWebForeignContentResult> m_cache;
    QElapsedTimer m_lastStartFailure;
    quint64 m_nextTicket = 1;
    quint64 m_generation = 0;
    int m_startCount = 0;
    int m_sentCount = 0;
};
