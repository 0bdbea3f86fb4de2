// VTLThumbnailSnapshotPool: the render helpers that snapshot thumbnails of HTML (pages, text
// assets). A page's HTML may hold code that came with a project, and the web engine cannot stop a
// running script, so no thumbnail page is loaded in the editor's process: each one goes to one of
// a few helpers (web/VTLWebForeignContentRenderer.h, each with its own "vantolo-render" process,
// its deadline and memory limit), the least busy first, one page per helper at a time.
//
// Every request is answered exactly once, on the main thread, never inside render(): with the
// snapshot, or with a null image when the page did not finish, no helper could start, or the
// pool's own deadline (kDeadlineMilliseconds after the page went to its helper) passed first.
// Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

struct VTLWebForeignContentPage;
class VTLWebForeignContentRenderer;

class VTLThumbnailSnapshotPool : public QObject
{
    Q_OBJECT
public:
    using Finish = std::function<void(const QImage& image)>;

    static constexpr int kDefaultHelperCount = 3;
    // The helper's own start-up limit and page deadline lie within it.
    static constexpr int kDeadlineMilliseconds = 20000;

    // The process-wide pool (made on first use, gone with the application object).
    static VTLThumbnailSnapshotPool& shared();

    explicit VTLThumbnailSnapshotPool(int helperCount = kDefaultHelperCount, QObject* parent = nullptr);
    ~VTLThumbnailSnapshotPool() override;

    void render(const VTLWebForeignContentPage& page, Finish finish);
    // Starts the helpers that are not running yet, each with a blank page that may read
    // `readableRoots` (a helper reads the folders of its first page), so that a burst of pages to
    // come (an export's thumbnails) does not wait seconds for their start. Helpers already running
    // or busy are left alone.
    void prepare(const QStringList& readableRoots);

    // For tests and diagnostics: the pages sent for callers of render(), and the blank pages
    // prepare() sent to start helpers (a helper stopped while idle is started again by the next
    // export's prepare()).
    int pagesSentCount() const { return m_pagesSent; }
    int warmUpPagesSentCount() const { return m_warmUpPagesSent; }
    int waitingCount() const;
    void setDeadlineMilliseconds(int milliseconds) { m_deadline = milliseconds; }

private:
    struct Slot;
    struct Waiting;
    void sendNext();
    void send(Slot* slot, const std::shared_ptr<Waiting>& waiting);

    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<std::shared_ptr<Waiting>> m_waiting;
    int m_deadline = kDeadlineMilliseconds;
    int m_pagesSent = 0;
    int m_warmUpPagesSent = 0;
};
