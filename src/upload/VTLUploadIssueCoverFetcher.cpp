/*
 * Downloads cover pictures over http or https and keeps the decoded ones in memory. Each fetch
 * collects the body in a buffer shared by two handlers: one stops an oversized transfer, the other
 * reports the outcome, decodes the picture and stores it. fetch does not look in the cache, so a
 * caller that wants a kept picture asks cachedCover first.
 */
#include "upload/VTLUploadIssueCoverFetcher.h"

#include "graphics/VTLImageLimits.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {

bool coverFetcherIsWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

VTLUploadIssueCoverFetcher& VTLUploadIssueCoverFetcher::shared()
{
    // Never deleted, so its network manager is not torn down during static destruction, after the
    // application object is gone.
    static VTLUploadIssueCoverFetcher* fetcher = new VTLUploadIssueCoverFetcher;
    return *fetcher;
}

VTLUploadIssueCoverFetcher::VTLUploadIssueCoverFetcher(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // A redirect may not leave the web's schemes or go from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QUrl VTLUploadIssueCoverFetcher::fetchableCoverURL(const QString& coverURL)
{
    const QUrl url(coverURL, QUrl::StrictMode);
    return url.isValid() && coverFetcherIsWebScheme(url) && !url.host().isEmpty() ? url : QUrl();
}

QImage VTLUploadIssueCoverFetcher::cachedCover(const QUrl& url) const
{
    for (const auto& entry : m_cache)
        if (entry.first == url)
            return entry.second;
    return QImage();
}

void VTLUploadIssueCoverFetcher::fetch(const QUrl& url, std::function<void(const QImage&, const QString&)> done)
{
    if (!coverFetcherIsWebScheme(url)) {
        // Here `done` runs before fetch returns; in the other cases it runs later, from the event
        // loop.
        done(QImage(), QStringLiteral("Only http and https covers are fetched."));
        return;
    }
    QNetworkRequest request(url);
    // In milliseconds: a transfer that stands still for 20 seconds is aborted and ends as an
    // error.
    request.setTransferTimeout(20000);
    request.setMaximumRedirectsAllowed(3);
    QNetworkReply* reply = m_network->get(request);
    auto data = std::make_shared<QByteArray>();
    auto failed = std::make_shared<QString>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, data, failed] {
        data->append(reply->readAll());
        // A cover larger than the cap is not read further: a server may send without end.
        if (data->size() > kVTLUploadIssueCoverMaximumBytes && failed->isEmpty()) {
            *failed = QStringLiteral("The cover is larger than %1 MB.").arg(kVTLUploadIssueCoverMaximumBytes >> 20);
            data->clear();
            // abort() also ends in finished, so the reason is set before it; that handler then
            // reports the size and not a cancelled operation.
            reply->abort();
        }
    });
    QPointer<VTLUploadIssueCoverFetcher> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, data, failed, url, done] {
        // The reply is still emitting its signal here, so it may not be deleted directly.
        reply->deleteLater();
        if (!failed->isEmpty())
            return done(QImage(), *failed);
        if (reply->error() != QNetworkReply::NoError)
            return done(QImage(), reply->errorString());
        data->append(reply->readAll());
        QBuffer buffer(data.get());
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage image = VTLImageReadWithinLimit(reader);
        if (image.isNull())
            return done(QImage(), QStringLiteral("The cover is not a picture that can be read."));
        if (self) {
            // Newest first, under the address asked for, not the one redirected to. The 101st
            // entry pushes out the oldest; a lookup does not renew an entry.
            self->m_cache.prepend({url, image});
            while (self->m_cache.size() > 100)
                self->m_cache.removeLast();
        }
        done(image, QString());
    });
}
