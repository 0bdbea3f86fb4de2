#include "render/VTLRenderHelper.h"

#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebNetworkAccessManager.h"
#include "web/VTLWebPage.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPalette>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>
#include <cerrno>
#include <cmath>
#include <unistd.h>
#include <utility>

namespace {

QWebPage* renderMakePage(QObject* parent)
{
    auto* page = new VTLWebPage(parent);
    page->setNetworkAccessManager(new VTLWebNetworkAccessManager(page));
    QWebSettings* settings = page->settings();
    VTLWebPageApplyClosedSettings(settings);
    settings->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebSettings::WebGLEnabled, false);
    settings->setAttribute(QWebSettings::WebAudioEnabled, false);
    // A widget's page shows what lies under its box where it draws nothing.
    QPalette palette = page->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    page->setPalette(palette);
    page->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    page->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    return page;
}

}  // namespace

VTLRenderHelper::VTLRenderHelper(int requestFd, int answerFd, QObject* parent)
    : QObject(parent), m_requestFd(requestFd), m_answerFd(answerFd)
{
    QWebSettings::setMaximumPagesInCache(0);
    // Pictures many pages share (a magazine's photographs, a template's images) are read and
    // decoded once: a small cache of what earlier pages loaded, well within the memory limit.
    QWebSettings::setObjectCacheCapacities(0, 16 * 1024 * 1024, 48 * 1024 * 1024);
    QWebSettings::setIconDatabasePath(QString());
    QWebSettings::setOfflineStoragePath(QString());
}

void VTLRenderHelper::warmUp()
{
    QWebPage* page = renderMakePage(this);
    page->setViewportSize(QSize(16, 16));
    page->mainFrame()->setHtml(QStringLiteral("<!DOCTYPE html><p style='font-family:serif'>a</p><script>1</script>"));
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    page->mainFrame()->render(&painter);
    painter.end();
    delete page;
}

void VTLRenderHelper::start()
{
    m_notifier = new QSocketNotifier(m_requestFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &VTLRenderHelper::readRequests);
    answer(VTLForeignContentEncodeReady());
}

void VTLRenderHelper::readRequests()
{
    char buffer[65536];
    const ssize_t count = ::read(m_requestFd, buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        // The editor closed the channel: nothing more to do.
        QCoreApplication::exit(0);
        return;
    }
    if (count < 0)
        return;
    m_reader.append(QByteArray(buffer, int(count)));
    QByteArray payload;
    while (m_reader.takeFrame(&payload)) {
        const auto request = VTLForeignContentDecodeRequest(payload);
        if (!request) {
            QCoreApplication::exit(2);
            return;
        }
        m_queue.enqueue(*request);
    }
    if (m_reader.isBroken()) {
        QCoreApplication::exit(2);
        return;
    }
    renderNext();
}

void VTLRenderHelper::renderNext()
{
    if (m_busy || m_queue.isEmpty())
        return;
    m_busy = true;
    m_current = m_queue.dequeue();
    const bool document = m_current.mode == VTLForeignContentMode::Document;
    // Code gets a fresh page: nothing of one widget's page is left to the next. Documents (the
    // editor's own pages) take the page the last document used, with the same readable roots.
    QWebPage* page = nullptr;
    if (document && m_documentPage && m_documentRoots == m_current.readableRoots) {
        page = m_documentPage;
    } else {
        page = renderMakePage(this);
        auto* manager = static_cast<VTLWebNetworkAccessManager*>(page->networkAccessManager());
        for (const QString& root : std::as_const(m_current.readableRoots))
            manager->addAllowedRoot(root);
        connect(page, &QWebPage::loadFinished, this, [this, page](bool ok) {
            if (page == m_page)
                pageLoaded(ok);
        });
        if (document) {
            if (m_documentPage)
                m_documentPage->deleteLater();
            m_documentPage = page;
            m_documentRoots = m_current.readableRoots;
        }
    }
    if (m_page && m_page != page && m_page != m_documentPage)
        m_page->deleteLater();
    m_page = page;
    // Laid out at the box's size in CSS pixels, painted at the screen's scale.
    page->setViewportSize(QSize(int(std::ceil(m_current.size.width() / m_current.scale)), int(std::ceil(m_current.size.height() / m_current.scale))));
    QString encoding = QStringLiteral("utf-8");
    const QByteArray html = VTLWebContentPolicyInsertedIntoHTML(m_current.html, &encoding);
    // The page's own load: its content carries the policy, whatever folder its base URL names.
    VTLWebPageOwnNavigation own(page);
    page->mainFrame()->setContent(html, QStringLiteral("text/html;charset=") + encoding,
                                  m_current.baseURL.isValid() ? m_current.baseURL : QUrl(QStringLiteral("about:blank")));
}

void VTLRenderHelper::pageLoaded(bool ok)
{
    if (!m_busy)
        return;
    if (!ok) {
        answer(VTLForeignContentEncodeFailed(m_current.ticket));
        m_busy = false;
        renderNext();
        return;
    }
    // loadFinished may come inside setContent: the snapshot waits for the event loop. A document
    // has drawn all it will once loaded (its images included); code gets time for its timers.
    const quint64 ticket = m_current.ticket;
    const int settle = m_current.mode == VTLForeignContentMode::Document ? 0 : kVTLForeignContentSettleMilliseconds;
    QTimer::singleShot(settle, this, [this, ticket] {
        if (m_busy && m_current.ticket == ticket)
            snapshot();
    });
}

void VTLRenderHelper::snapshot()
{
    // The picture and its frame keep their memory from one page to the next (thumbnails are all of
    // one size): taking fresh memory a page fault at a time cost more than the painting.
    if (m_snapshot.size() != m_current.size)
        m_snapshot = QImage(m_current.size, QImage::Format_ARGB32_Premultiplied);
    m_snapshot.fill(Qt::transparent);
    if (m_page) {
        QPainter painter(&m_snapshot);
        painter.scale(m_current.scale, m_current.scale);
        m_page->mainFrame()->render(&painter, QWebFrame::ContentsLayer, QRegion(QRect(QPoint(), m_page->viewportSize())));
    }
    VTLForeignContentEncodeSnapshotInto(m_frame, m_current.ticket, m_snapshot);
    answer(m_frame);
    // Widget snapshots may be large: their memory is not kept.
    if (m_frame.capacity() > kKeptSnapshotBytes) {
        m_frame = QByteArray();
        m_snapshot = QImage();
    }
    m_busy = false;
    if (m_page && m_page != m_documentPage)
        m_page->deleteLater();
    m_page = nullptr;
    renderNext();
}

void VTLRenderHelper::answer(const QByteArray& frame)
{
    const char* data = frame.constData();
    qint64 left = frame.size();
    while (left > 0) {
        const ssize_t written = ::write(m_answerFd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The editor is gone.
            ::_exit(0);
        }
        data += written;
        left -= written;
    }
}
