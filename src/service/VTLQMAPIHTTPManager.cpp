/*
 * Takes a request through three steps: send() resolves and checks its address and queues it,
 * startWaiting() takes requests off the queue while a slot is free and the queue is not held, and
 * start() turns one into a network reply. The reply's handlers share one State object, in which
 * they note why they aborted. The finished handler turns that state into the result, frees the
 * slot, runs the callback and starts the next waiting request.
 */
#include "service/VTLQMAPIHTTPManager.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The system's certificate authorities, plus those of the file OpenSSL's SSL_CERT_FILE names
// (a private CA of a test service or of a company proxy).
QSslConfiguration httpManagerSslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString extra = QString::fromLocal8Bit(qgetenv("SSL_CERT_FILE"));
    if (!extra.isEmpty()) {
        // Setting the list ends Qt's loading of the system's roots on demand: they are added here.
        QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
        // If the file cannot be read, fromPath() returns an empty list, and the system's and
        // default authorities remain.
        authorities << configuration.caCertificates() << QSslCertificate::fromPath(extra, QSsl::Pem);
        configuration.setCaCertificates(authorities);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::SecureProtocols);
    return configuration;
}

QByteArray formEncodedFields(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Escaping both sides keeps '&' and '=' inside a value apart from the separators: the
        // field title with "a b&c" becomes title=a%20b%26c.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// A name inside a part's header: quotes and line breaks would end the header early.
QString multipartHeaderName(QString name)
{
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    return name;
}

// Puts the fields first, in their given order, and the files after them.
QHttpMultiPart* multipartBody(const VTLQMAPIHTTPRequest& request, QObject* parent, bool* filesMissing)
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, parent);
    for (const auto& [name, value] : request.fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(multipartHeaderName(name)));
        part.setBody(value.toUtf8());
        multipart->append(part);
    }
    for (const VTLQMAPIHTTPFilePart& file : request.files) {
        // The file is read while the request is being sent, not loaded here, so it must stay open
        // until then; as a child of the multipart body it lives exactly as long as that does.
        auto* device = new QFile(file.filePath, multipart);
        if (!device->open(QIODevice::ReadOnly)) {
            *filesMissing = true;
            continue;
        }
        QHttpPart part;
        const QString fileName = multipartHeaderName(QFileInfo(file.filePath).fileName());
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(multipartHeaderName(file.name), fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, file.mimeType);
        part.setBodyDevice(device);
        multipart->append(part);
    }
    return multipart;
}

} // namespace

VTLQMAPIHTTPManager::VTLQMAPIHTTPManager(const QUrl& baseURL, QObject* parent)
    : QObject(parent), m_baseURL(baseURL)
{
}

QNetworkAccessManager* VTLQMAPIHTTPManager::network()
{
    // Made at the first request: Qt's network set-up costs a launch a quarter of a second.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Nothing is followed: a redirect is an answer of its own (and never leaves https).
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Made together with the network object, so SSL_CERT_FILE is read once and a later change
        // of it has no effect on this manager.
        m_sslConfiguration = std::make_shared<QSslConfiguration>(httpManagerSslConfiguration());
    }
    return m_network;
}

VTLQMAPIHTTPManager::~VTLQMAPIHTTPManager() = default;

void VTLQMAPIHTTPManager::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Null and empty differ here: an empty but non-null value is kept as a header with no content.
    if (value.isNull())
        m_headers.remove(name);
    else
        m_headers.insert(name, value);
}

void VTLQMAPIHTTPManager::setSuspended(bool suspended)
{
    // Holding stops only new starts; requests already running go on. Releasing the queue fills the
    // free slots at once.
    m_suspended = suspended;
    if (!suspended)
        startWaiting();
}

QUrl VTLQMAPIHTTPManager::resolvedURL(const QUrl& url) const
{
    if (!url.isRelative())
        return url;
    // Paths of the service are relative to the base address's path.
    QUrl base = m_baseURL;
    QString path = base.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Joined as text, so a relative address needs its leading slash: base path "/api/" loses its
    // last slash and with "/articles" gives "/api/articles", while "articles" would give
    // "/apiarticles". The encoded form keeps an escaped slash (%2F) from turning into a path
    // separator.
    base.setPath(path + url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    return base;
}

void VTLQMAPIHTTPManager::send(VTLQMAPIHTTPRequest request, std::function<void(const VTLQMAPIHTTPResult&)> callback)
{
    const QUrl url = resolvedURL(request.url);
    // Checked before queuing, so start() can rely on an absolute https address. A refused request
    // takes no slot, and its callback runs before send() returns, even while the queue is held.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        VTLQMAPIHTTPResult refused;
        refused.insecure = true;
        callback(refused);
        return;
    }
    request.url = url;
    m_waiting.push_back({std::move(request), std::move(callback)});
    startWaiting();
}

void VTLQMAPIHTTPManager::startWaiting()
{
    // Oldest first. With 8 running and 3 waiting nothing starts; when one finishes, the count
    // drops to 7, one request starts and 2 are left waiting.
    while (!m_suspended && m_running < kVTLQMAPIHTTPMaximumConcurrentRequests && !m_waiting.empty()) {
        Pending pending = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(std::move(pending));
    }
}

void VTLQMAPIHTTPManager::start(Pending pending)
{
    // Refers into the local `pending`, which is gone once start() returns, so the handlers below
    // capture copies of what they need and not this reference.
    const VTLQMAPIHTTPRequest& request = pending.request;
    // Has to come before the configuration is used below, because network() also creates
    // m_sslConfiguration.
    QNetworkAccessManager* manager = network();
    QNetworkRequest networkRequest(request.url);
    networkRequest.setSslConfiguration(*m_sslConfiguration);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setRawHeader("Accept", "application/json");
    // The headers are read when the request starts, not when it was queued, so a request that
    // waited through a change of login goes out with the new header.
    if (request.withAuthorization)
        for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
            networkRequest.setRawHeader(it.key(), it.value());

    QNetworkReply* reply = nullptr;
    // Files alone are enough to make the body multipart, even when the flag is not set.
    const bool multipart = request.multipart || !request.files.isEmpty();
    if (multipart) {
        bool filesMissing = false;
        QHttpMultiPart* body = multipartBody(request, nullptr, &filesMissing);
        reply = manager->sendCustomRequest(networkRequest, request.method, body);
        // The body could not have this parent earlier, as the reply did not exist yet. The reply
        // now owns it, so the body and its open files last for the whole upload and are deleted
        // with the reply.
        body->setParent(reply);
    } else if (request.method == "GET") {
        reply = manager->get(networkRequest);
    } else {
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        reply = manager->sendCustomRequest(networkRequest, request.method, formEncodedFields(request.fields));
    }
    // Paired with the decrement in the finished handler, which also runs after an abort; a path
    // that missed it would lose a slot for good.
    ++m_running;

    struct State
    {
        VTLQMAPIHTTPResult result;
        QByteArray received;
        bool finished = false;
    };
    // Shared by the handlers, which outlive this call. A handler that aborts sets its flag first,
    // since abort() leads to the finished handler, and that reads the flags.
    auto state = std::make_shared<State>();
    // Only a negative value picks the default of 4 MiB (4194304 bytes); 0 is a real cap that
    // allows no body.
    const qint64 cap = request.maximumReplyBytes >= 0 ? request.maximumReplyBytes : kVTLQMAPIHTTPMaximumReplyBytes;

    if (request.pinned && !m_pinnedPublicKey.isEmpty()) {
        // After the handshake and before any byte of the request: a server without the pinned
        // key never sees the request.
        const QByteArray pinned = m_pinnedPublicKey;
        connect(reply, &QNetworkReply::encrypted, reply, [reply, pinned, state] {
            const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
            if (peer.isNull() || peer.publicKey().toDer() != pinned) {
                state->result.transportFailed = true;
                reply->abort();
            }
        }, Qt::DirectConnection);
    }
    auto readAvailable = [reply, state, cap] {
        if (state->result.tooLarge)
            return;
        // Without a Content-Length header this is 0, and the count of received bytes alone
        // decides. With one, a reply announced as too long is dropped when its headers arrive.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // The waiting bytes are counted before they are read, so `received` never grows past the
        // cap; a reply of exactly the cap still passes.
        if (announced > cap || state->received.size() + reply->bytesAvailable() > cap) {
            state->result.tooLarge = true;
            reply->abort();
            return;
        }
        state->received += reply->readAll();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, readAvailable);
    connect(reply, &QNetworkReply::readyRead, reply, readAvailable);
    if (request.uploadProgress) {
        auto progress = request.uploadProgress;
        auto last = std::make_shared<qint64>(0);
        connect(reply, &QNetworkReply::uploadProgress, reply, [progress, last](qint64 sent, qint64 total) {
            // Only growing counts are passed on: 0, 500, 500, 900 reaches the caller as 500 and
            // 900.
            if (sent <= *last)
                return;
            *last = sent;
            progress(sent, total);
        });
    }
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, state] {
        state->result.timedOut = true;
        reply->abort();
    });
    const double timeout = request.timeoutSeconds >= 0 ? request.timeoutSeconds : m_timeoutSeconds;
    // The clock starts here, so time spent in the queue does not count. The default of 20.0
    // seconds becomes 20000 ms and covers the whole exchange unless progress restarts it.
    timer->start(int(timeout * 1000));
    if (request.timeoutRestartsOnProgress) {
        // start() without an argument begins the same interval again from zero.
        auto restart = [timer] { timer->start(); };
        connect(reply, &QNetworkReply::uploadProgress, timer, restart);
        connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    }

    auto callback = std::move(pending.callback);
    const QString downloadPath = request.downloadPath;
    connect(reply, &QNetworkReply::finished, this, [this, reply, state, callback, readAvailable, downloadPath] {
        if (state->finished)
            return;
        // Set before anything else, because the read below can itself abort the reply at the cap,
        // and a second finished signal must not run the callback again.
        state->finished = true;
        // Picks up bytes that no readyRead handler has taken yet.
        if (reply->error() == QNetworkReply::NoError)
            readAvailable();
        VTLQMAPIHTTPResult& result = state->result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply with a status is an answer of the service; without one it failed on the way
        // (refused, certificate, pin, dropped).
        if (!result.timedOut && !result.tooLarge && result.status == 0)
            result.transportFailed = true;
        if (!result.tooLarge && !result.timedOut && result.status != 0) {
            // Kept for error statuses too, so a caller can read what the service says in a 4xx
            // reply.
            result.body = state->received;
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
            if (parseError.error == QJsonParseError::NoError)
                result.json = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
            if (!downloadPath.isEmpty() && result.succeeded()) {
                // QSaveFile writes to a temporary file and replaces the target only on commit(),
                // so a failed save leaves an earlier file as it was. The failure is reported as
                // transportFailed, which makes succeeded() false in spite of the 2xx status.
                QSaveFile file(downloadPath);
                if (!file.open(QIODevice::WriteOnly) || file.write(result.body) != result.body.size() || !file.commit())
                    result.transportFailed = true;
            }
        }
        // Deleted later because this handler runs inside one of the reply's own signals.
        reply->deleteLater();
        // Freed before the callback, so that a send() made from inside it can already use the
        // slot.
        --m_running;
        callback(result);
        startWaiting();
    });
}
