/*
 * Sorts video links by service, extracts their ids and loads preview images over the network. A
 * string passes through the type check and the id extraction, which hands back its input when
 * nothing matches; the validity checks then stop such leftovers before a request is built. Both
 * thumbnail functions work on a copy of the shared configuration, so a change made during a fetch
 * affects only later calls. Downloads go through one blocking helper, and failures end as a null
 * image.
 */
#include "content/VTLVideoURLs.h"

#include "graphics/VTLImageLimits.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <mutex>
#include <optional>

namespace {

std::mutex& configurationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold configurationMutex() while they use this reference.
VTLVideoServicesConfiguration& configurationStorage()
{
    static VTLVideoServicesConfiguration configuration;
    return configuration;
}

QString firstCapture(const QString& pattern, const QString& string)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(string);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The domain is escaped so that its dot matches only a dot, and a slash must follow directly:
// "youtube.com/watch" matches, a bare "youtube.com" does not.
bool containsDomain(const QString& domain, const QString& string)
{
    return !domain.isEmpty() && QRegularExpression(QRegularExpression::escape(domain) + QStringLiteral("\\/")).match(string).hasMatch();
}

bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The body of a successful answer, or nothing: a transport error, a status outside 2xx, an empty
// body, an answer over the size limit and the time-out all count as no data.
std::optional<QByteArray> fetchData(const QUrl& url, const VTLVideoServicesConfiguration& configuration)
{
    if (!isWebURL(url))
        return std::nullopt;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // A redirect comes back as a 3xx status, which the check for 2xx below turns into no data.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool tooLarge = false;
    // Aborting also finishes the reply, so a time-out ends the loop by the same route as a normal
    // answer.
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the bytes received are checked as well.
        // A declared length over the limit stops the transfer at the first progress report.
        if (received > configuration.maximumBytes || total > configuration.maximumBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    timer.start(configuration.timeoutMs);
    // A quit sent before exec() has no effect, so an already finished reply must not enter the
    // loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QByteArray> result;
    if (!tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        QByteArray data = reply->readAll();
        // Checks the size of the body actually read, independently of the progress reports.
        if (!data.isEmpty() && data.size() <= configuration.maximumBytes)
            result = std::move(data);
    }
    delete reply;
    return result;
}

QImage imageFromData(const QByteArray& data)
{
    // QBuffer needs a modifiable array, and both must outlive the reader that draws on them.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return VTLImageReadWithinLimit(reader);
}

} // namespace

VTLVideoServicesConfiguration VTLVideoServicesCurrentConfiguration()
{
    // The copy to return is made before the lock is released.
    std::lock_guard lock(configurationMutex());
    return configurationStorage();
}

void VTLVideoServicesSetConfiguration(const VTLVideoServicesConfiguration& configuration)
{
    std::lock_guard lock(configurationMutex());
    configurationStorage() = configuration;
}

unsigned VTLGetWidgetTypeFromVideoURL(const QString& string)
{
    const VTLVideoServicesConfiguration configuration = VTLVideoServicesCurrentConfiguration();
    if (containsDomain(configuration.youtubeDomain, string))
        return kVTLWidgetTypeYoutube;
    if (containsDomain(configuration.vimeoDomain, string))
        return kVTLWidgetTypeVimeo;
    return kVTLWidgetTypeOtherURL;
}

QString VTLGetVideoCodeYoutube(const QString& string)
{
    // The "/v/" form is tried first. In the other form v must follow the question mark directly:
    // "/watch?v=abcdefghijk" gives "abcdefghijk".
    QString code = firstCapture(QStringLiteral("\\/v\\/([\\w-]{10,12})"), string);
    if (code.isEmpty())
        code = firstCapture(QStringLiteral("\\/watch\\?v=([\\w-]{10,12})"), string);
    return code.isEmpty() ? string : code;
}

QString VTLGetVideoCodeVimeo(const QString& string)
{
    const QString code = firstCapture(QStringLiteral("\\/([\\d]{5,10})"), string);
    return code.isEmpty() ? string : code;
}

bool VTLVideoCodeIsValidYoutube(const QString& code)
{
    // Anchored at both ends, so a whole URL handed back by the extraction fails here. Unlike "$",
    // "\z" does not tolerate a trailing newline.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{10,12}\\z"));
    return pattern.match(code).hasMatch();
}

bool VTLVideoCodeIsValidVimeo(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{5,10}\\z"));
    return pattern.match(code).hasMatch();
}

QImage VTLFetchVideoThumbnailYoutube(const QString& code)
{
    if (!VTLVideoCodeIsValidYoutube(code))
        return QImage();
    const VTLVideoServicesConfiguration configuration = VTLVideoServicesCurrentConfiguration();
    QUrl url = configuration.youtubeThumbnailEndpoint;
    url.setPath(QStringLiteral("/vi/%1/hqdefault.jpg").arg(code));
    std::optional<QByteArray> data = fetchData(url, configuration);
    // The smaller image is requested only if the first download fails, not if its data cannot be
    // decoded. Each request has its own time-out, so the default 15 s can add up to about 30 s.
    if (!data) {
        url.setPath(QStringLiteral("/vi/%1/default.jpg").arg(code));
        data = fetchData(url, configuration);
    }
    return data ? imageFromData(*data) : QImage();
}

// Needs two requests: the JSON description names the image, and the second request loads it.
QImage VTLFetchVideoThumbnailVimeo(const QString& code)
{
    if (!VTLVideoCodeIsValidVimeo(code))
        return QImage();
    const VTLVideoServicesConfiguration configuration = VTLVideoServicesCurrentConfiguration();
    QUrl url = configuration.vimeoDescriptionEndpoint;
    url.setPath(QStringLiteral("/api/v2/video/%1.json").arg(code));
    const std::optional<QByteArray> description = fetchData(url, configuration);
    if (!description)
        return QImage();
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(*description, &parseError);
    // The expected answer is an array whose first element is the video's object; other shapes give
    // a null image.
    if (parseError.error != QJsonParseError::NoError || !json.isArray() || json.array().isEmpty() || !json.array().first().isObject())
        return QImage();
    // A missing or non-text entry becomes an empty URL, which isWebURL rejects.
    const QUrl thumbnail(json.array().first().toObject().value(QStringLiteral("thumbnail_large")).toString(), QUrl::StrictMode);
    // The description is outside input: its link may lead only to the service's image host.
    if (!isWebURL(thumbnail) || thumbnail.host().compare(configuration.vimeoThumbnailHost, Qt::CaseInsensitive) != 0)
        return QImage();
    const std::optional<QByteArray> data = fetchData(thumbnail, configuration);
    return data ? imageFromData(*data) : QImage();
}
