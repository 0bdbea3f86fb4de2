// Fetches the covers an issues index names by web address (http and https only; any other
// scheme, file: included, is refused without reading anything), with a network manager of its
// own: at most kVTLUploadIssueCoverMaximumBytes are read and a cover decodes within the image
// limits. Covers kept by address (at most 100). Main thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

constexpr qint64 kVTLUploadIssueCoverMaximumBytes = 8 * 1024 * 1024;

class VTLUploadIssueCoverFetcher : public QObject
{
    Q_OBJECT
public:
    static VTLUploadIssueCoverFetcher& shared();
    explicit VTLUploadIssueCoverFetcher(QObject* parent = nullptr);

    // The address of an entry's cover when it can be fetched: an absolute http or https address.
    static QUrl fetchableCoverURL(const QString& coverURL);
    // Calls `done` once on the main thread with the picture, or a null image and the reason.
    void fetch(const QUrl& url, std::function<void(const QImage&, const QString& error)> done);
    QImage cachedCover(const QUrl& url) const;

private:
    QNetworkAccessManager* m_network = nullptr;
    QList<QPair<QUrl, QImage>> m_cache;
};
