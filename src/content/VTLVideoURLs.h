// Video URLs of the two services widget boxes embed (YouTube and Vimeo): recognition of a dropped
// string, extraction of the video id, and the blocking fetch of the video's preview image.
//
// The fetches block the calling thread (a background block, never the main thread): each request
// has its own event loop, a time-out and a size limit, follows no redirect, and only answers with
// a 2xx status count as data. Only ids of the services' own form reach a request, and a Vimeo
// "thumbnail_large" is followed only to the configured thumbnail host over http or https.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

// Widget types as stored under "widgetType".
enum VTLWidgetType : unsigned {
    kVTLWidgetTypeCustomCode = 0,
    kVTLWidgetTypeYoutube = 1,
    kVTLWidgetTypeVimeo = 2,
    kVTLWidgetTypeOtherURL = 3,
};

// Host names and endpoints of the services. The defaults are the public services over https;
// tests point them at a local server.
struct VTLVideoServicesConfiguration {
    QString youtubeDomain = QStringLiteral("youtube.com");
    QString vimeoDomain = QStringLiteral("vimeo.com");
    QUrl youtubeThumbnailEndpoint = QUrl(QStringLiteral("https://img.youtube.com"));
    QUrl vimeoDescriptionEndpoint = QUrl(QStringLiteral("https://vimeo.com"));
    QString vimeoThumbnailHost = QStringLiteral("i.vimeocdn.com");
    int timeoutMs = 15000;
    qint64 maximumBytes = 16 * 1024 * 1024;
};

VTLVideoServicesConfiguration VTLVideoServicesCurrentConfiguration();
void VTLVideoServicesSetConfiguration(const VTLVideoServicesConfiguration& configuration);

// 1 YouTube, 2 Vimeo, 3 neither (a string naming both domains is YouTube).
unsigned VTLGetWidgetTypeFromVideoURL(const QString& string);
// The id in a "/v/<id>" or "/watch?v=<id>" URL, else the string itself (taken as a bare id).
QString VTLGetVideoCodeYoutube(const QString& string);
// The first run of 5 to 10 digits after a slash, else the string itself.
QString VTLGetVideoCodeVimeo(const QString& string);

// Whether an id has the service's own form; others never reach a request.
bool VTLVideoCodeIsValidYoutube(const QString& code);
bool VTLVideoCodeIsValidVimeo(const QString& code);

// The preview image, or a null image on any failure (nothing is reported).
QImage VTLFetchVideoThumbnailYoutube(const QString& code);
QImage VTLFetchVideoThumbnailVimeo(const QString& code);
