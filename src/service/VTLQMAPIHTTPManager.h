// VTLQMAPIHTTPManager: the one HTTP client of the publishing service, on QNetworkAccessManager.
// It sends form-encoded and multipart requests relative to a base address, parses JSON replies,
// carries the login's "Authorization" header, runs at most 8 requests at once from a queue that
// can be held (while the host is unreachable or the machine sleeps), and checks every TLS peer:
// certificate errors are never ignored and, when a pinned public key is set, the server's own
// certificate must carry it. Only https addresses are sent to. Replies are read up to a cap and
// aborted past it; cookies are neither sent nor stored. Main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSslCertificate;
class QSslConfiguration;

struct VTLQMAPIHTTPFilePart
{
    QString name;      // the part's field name
    QString filePath;  // the local file sent
    QString mimeType;
};

struct VTLQMAPIHTTPRequest
{
    QByteArray method = "GET";
    QUrl url;                                    // relative to the base address, or absolute
    QList<QPair<QString, QString>> fields;       // form fields, in order
    QList<VTLQMAPIHTTPFilePart> files;           // non-empty (or `multipart`): a multipart body
    bool multipart = false;
    bool withAuthorization = true;               // the storage upload goes without the header
    bool pinned = true;                          // the storage upload is checked without the pin
    double timeoutSeconds = -1;                  // < 0: the manager's time-out
    bool timeoutRestartsOnProgress = false;      // the time-out counts from the last byte moved
    qint64 maximumReplyBytes = -1;               // < 0: kVTLQMAPIHTTPMaximumReplyBytes
    QString downloadPath;                        // non-empty: the body is stored there (atomically)
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
};

struct VTLQMAPIHTTPResult
{
    int status = 0;             // HTTP status; 0 without a reply
    bool transportFailed = false;  // no usable reply (refused, TLS, aborted)
    bool timedOut = false;
    bool tooLarge = false;      // aborted past the reply cap
    bool insecure = false;      // refused without a connection: not https, or no address
    QByteArray body;
    QJsonValue json;            // undefined when the body is not JSON
    bool succeeded() const { return !transportFailed && !timedOut && !tooLarge && !insecure && status >= 200 && status < 300; }
};

// Caps of what a reply may hold: JSON replies and images.
constexpr qint64 kVTLQMAPIHTTPMaximumReplyBytes = 4 * 1024 * 1024;
constexpr qint64 kVTLQMAPIHTTPMaximumDownloadBytes = 16 * 1024 * 1024;
constexpr int kVTLQMAPIHTTPMaximumConcurrentRequests = 8;

class VTLQMAPIHTTPManager : public QObject
{
    Q_OBJECT
public:
    explicit VTLQMAPIHTTPManager(const QUrl& baseURL, QObject* parent = nullptr);
    ~VTLQMAPIHTTPManager() override;

    QUrl baseURL() const { return m_baseURL; }
    double timeoutSeconds() const { return m_timeoutSeconds; }
    void setTimeoutSeconds(double seconds) { m_timeoutSeconds = seconds; }
    // Sets or (with a null value) removes a header sent with every request that carries it.
    void setHeader(const QByteArray& name, const QByteArray& value);
    bool hasHeader(const QByteArray& name) const { return m_headers.contains(name); }
    // The DER form of the public key every pinned request's server must present; empty: none.
    void setPinnedPublicKey(const QByteArray& der) { m_pinnedPublicKey = der; }
    bool isPinning() const { return !m_pinnedPublicKey.isEmpty(); }

    // The queue: at most 8 running; held requests wait.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }
    int runningCount() const { return m_running; }
    int waitingCount() const { return int(m_waiting.size()); }

    // Queues the request; the callback runs on the main thread exactly once (at once for a request
    // refused before any connection).
    void send(VTLQMAPIHTTPRequest request, std::function<void(const VTLQMAPIHTTPResult&)> callback);

    QUrl resolvedURL(const QUrl& url) const;

private:
    struct Pending
    {
        VTLQMAPIHTTPRequest request;
        std::function<void(const VTLQMAPIHTTPResult&)> callback;
    };
    void startWaiting();
    void start(Pending pending);
    QNetworkAccessManager* network();

    QUrl m_baseURL;
    QNetworkAccessManager* m_network = nullptr;
    // The certificate authorities and protocols of every request, made once.
    std::shared_ptr<QSslConfiguration> m_sslConfiguration;
    QHash<QByteArray, QByteArray> m_headers;
    QByteArray m_pinnedPublicKey;
    double m_timeoutSeconds = 20.0;
    bool m_suspended = false;
    int m_running = 0;
    std::deque<Pending> m_waiting;
};
