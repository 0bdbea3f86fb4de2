/*
 * Turns messages, errors and exceptions into JSON reports, keeps them as files and posts them to a
 * Sentry-style store address. The wrapper checks the preferences and passes captures to the report
 * client, which builds an event, writes it to the cache folder and, if asked, sends that file. The
 * client's state sits in a shared block, so queued sends and the terminate handler can reach it
 * without the client object. Network work runs on the application's thread, and a file goes away
 * only after a successful reply.
 */
#include "foundation/VTLCrashReporter.h"
#include "foundation/VTLLocked.h"
#include "foundation/VTLSystemOS.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <exception>
#include <pwd.h>
#include <unistd.h>

const QString kVTLPreferencesEnableSentryLoggingKey = QStringLiteral("enableSentryLogging");
const QString kVTLPreferencesSentryAPIKey = QStringLiteral("sentryAPIKey");

// The mutex covers the report data and connection settings, which may be read from several
// threads. The last two fields are changed under installMutex() instead, because the terminate
// handler belongs to the whole process and not to one client.
struct VTLCrashReportClient::Private
{
    mutable QMutex mutex;
    QVariantMap extra;
    QVariantMap tags;
    QUrl storeURL;
    QString publicKey;
    QString secretKey;
    QString cacheFolder;
    std::unique_ptr<QNetworkAccessManager> network;  // made and used on the main thread
    std::terminate_handler previousHandler = nullptr;
    bool handlerInstalled = false;
};

namespace {

// A level outside 0 to 4 is reported as "error", so a caller's 7 still gives a valid name.
const char* levelName(unsigned level)
{
    static const char* const names[] = {"debug", "info", "warning", "error", "fatal"};
    return level < 5 ? names[level] : "error";
}

// The client whose handler is installed; the handler can only be a plain function.
std::weak_ptr<VTLCrashReportClient::Private>& installedClient()
{
    // A weak pointer, so being installed does not keep a client's state alive; once that state is
    // gone, lock() gives null and the handler has nothing to report to.
    static std::weak_ptr<VTLCrashReportClient::Private> client;
    return client;
}

QMutex& installMutex()
{
    static QMutex mutex;
    return mutex;
}

// Stamps the event with an id and a time and stores it. Returns the file's path, or an empty
// string when the folder or file can't be written; send() ignores an empty path, so callers need
// no check. It locks the client's mutex itself, so the caller must not hold it.
QString writeReport(const std::shared_ptr<VTLCrashReportClient::Private>& d, QJsonObject event)
{
    QString folder;
    {
        QMutexLocker lock(&d->mutex);
        folder = d->cacheFolder;
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    event.insert(QStringLiteral("event_id"), id);
    // One clock reading serves both the timestamp and the file name. The name pads the
    // milliseconds to 16 digits, so 1700000000000 becomes 0001700000000000 and sorting as text
    // equals sorting by number.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    event.insert(QStringLiteral("timestamp"), now.toString(Qt::ISODate));
    if (!QDir().mkpath(folder))
        return QString();
    // The name sorts by creation time.
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.json")
                                                   .arg(now.toMSecsSinceEpoch(), 16, 10, QLatin1Char('0'))
                                                   .arg(id));
    // QSaveFile puts the data under the final name only on commit(), so a listing of the folder
    // does not pick up a half-written report. commit() also fails if the write before it failed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact));
    return file.commit() ? path : QString();
}

// Takes the client's mutex, which is not recursive, so it must be called without that lock held.
// The time in the header is that of the sending, not of the report, which may have been written in
// an earlier run.
QByteArray authHeader(const VTLCrashReportClient::Private& d)
{
    QMutexLocker lock(&d.mutex);
    QByteArray auth = "Sentry sentry_version=7, sentry_client=vantolo-reporter/1.0, sentry_timestamp="
                      + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + ", sentry_key=" + d.publicKey.toUtf8();
    if (!d.secretKey.isEmpty())
        auth += ", sentry_secret=" + d.secretKey.toUtf8();
    return auth;
}

// Must run on the application's thread, since it creates and uses the network manager there. A
// file that can't be opened, for example because an earlier send already delivered and removed it,
// is skipped silently.
void sendOnMainThread(const std::shared_ptr<VTLCrashReportClient::Private>& d, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray body = file.readAll();
    QUrl url;
    {
        // The lock ends with this block because authHeader() locks the same mutex next; holding it
        // across that call would deadlock.
        QMutexLocker lock(&d->mutex);
        url = d->storeURL;
    }
    const QByteArray auth = authHeader(*d);
    // Made on first use and not with the client, because a QNetworkAccessManager belongs to the
    // thread that creates it and the client may be created on another one.
    if (!d->network)
        d->network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Sentry-Auth", auth);
    QNetworkReply* reply = d->network->post(request, body);
    // The reply is a child of the manager that d owns, so a strong reference in the callback would
    // make d keep itself alive until the reply is deleted.
    std::weak_ptr<VTLCrashReportClient::Private> weak = d;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, path, weak] {
        // Without an HTTP response the attribute is invalid and the status becomes 0, which fails
        // the range test below and keeps the file.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A delivered report is removed; any other outcome keeps it for the next launch.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !weak.expired())
            QFile::remove(path);
        reply->deleteLater();
    });
}

// Without an application object there is no thread to post from, so the report just stays in the
// cache folder.
void send(const std::shared_ptr<VTLCrashReportClient::Private>& d, const QString& path)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || path.isEmpty())
        return;
    // From another thread the call is queued and runs once the application's event loop gets to
    // it. The lambda holds d by shared pointer, so the state is still there even if the client was
    // destroyed meanwhile.
    if (QThread::currentThread() == app->thread())
        sendOnMainThread(d, path);
    else
        QMetaObject::invokeMethod(app, [d, path] { sendOnMainThread(d, path); }, Qt::QueuedConnection);
}

// Builds the part that messages, exceptions and crashes share; callers add the message and any
// exception entry. It copies the client's maps under the lock and merges the copies afterwards, so
// the values for one report don't leak into the next.
QJsonObject baseEvent(const std::shared_ptr<VTLCrashReportClient::Private>& d, unsigned level,
                      const QVariantMap& additionalExtra, const QVariantMap& additionalTags, const QString& method,
                      const QString& file, int64_t line)
{
    QVariantMap extra;
    QVariantMap tags;
    {
        QMutexLocker lock(&d->mutex);
        extra = d->extra;
        tags = d->tags;
    }
    // insert() replaces an existing key, so the caller's value wins: a client value of 1 and an
    // additional value of 2 under the same key give 2.
    for (auto it = additionalExtra.begin(); it != additionalExtra.end(); ++it)
        extra.insert(it.key(), it.value());
    for (auto it = additionalTags.begin(); it != additionalTags.end(); ++it)
        tags.insert(it.key(), it.value());
    QJsonObject event;
    event.insert(QStringLiteral("level"), QLatin1String(levelName(level)));
    event.insert(QStringLiteral("platform"), QStringLiteral("c"));
    event.insert(QStringLiteral("logger"), QStringLiteral("vantolo"));
    event.insert(QStringLiteral("culprit"), method);
    event.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(extra));
    event.insert(QStringLiteral("tags"), QJsonObject::fromVariantMap(tags));
    // The only frame is the place that made the report. The line goes in as a double because that
    // is how JSON numbers are commonly held.
    QJsonObject frame{{QStringLiteral("function"), method}, {QStringLiteral("filename"), file},
                      {QStringLiteral("lineno"), double(line)}};
    event.insert(QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), QJsonArray{frame}}});
    return event;
}

// Runs when the process is about to die. It only writes the report to disk, because posting needs
// an event loop that will not run again; a later sendCachedReports() finds the file.
void clientTerminateHandler()
{
    std::terminate_handler previous = nullptr;
    if (auto d = installedClient().lock()) {
        const VTLException exception = VTLExceptionFromCurrentException();
        QJsonObject event = baseEvent(d, kVTLCrashReportLevelFatal, {}, {}, QStringLiteral("terminate"), QString(), 0);
        event.insert(QStringLiteral("message"), exception.reason);
        event.insert(QStringLiteral("exception"),
                     QJsonObject{{QStringLiteral("values"),
                                  QJsonArray{QJsonObject{{QStringLiteral("type"), exception.name},
                                                         {QStringLiteral("value"), exception.reason}}}}});
        writeReport(d, event);
        previous = d->previousHandler;
    }
    // A terminate handler must not return, so abort() follows for the case that there is no
    // previous handler or that it comes back.
    if (previous)
        previous();
    std::abort();
}

} // namespace

VTLCrashReportClient::VTLCrashReportClient() : d(std::make_shared<Private>()) {}

// Puts the previous terminate handler back if this client had installed its own; otherwise the
// call changes nothing.
VTLCrashReportClient::~VTLCrashReportClient()
{
    removeExceptionHandler();
}

std::unique_ptr<VTLCrashReportClient> VTLCrashReportClient::create(const QString& connectionString,
                                                                   const QString& cacheFolder)
{
    // Surrounding spaces are dropped first, since strict parsing would not accept them.
    const QUrl dsn(connectionString.trimmed(), QUrl::StrictMode);
    // The project is whatever follows the last slash: "/prefix/42" gives "42". A path that ends in
    // a slash gives an empty project and is refused below.
    const QString project = dsn.path().section(QLatin1Char('/'), -1);
    if (!dsn.isValid() || (dsn.scheme() != QLatin1String("https") && dsn.scheme() != QLatin1String("http"))
        || dsn.host().isEmpty() || dsn.userName().isEmpty() || project.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<VTLCrashReportClient> client(new VTLCrashReportClient);
    // Built from single parts and not copied from the connection string, so the key and secret
    // don't become part of the address. A path "/prefix/42" ends up as "/prefix/api/42/store/",
    // and "/42" as "/api/42/store/".
    QUrl store;
    store.setScheme(dsn.scheme());
    store.setHost(dsn.host());
    // port() is -1 when none was given, and setting -1 leaves the scheme's default in force.
    store.setPort(dsn.port());
    // Any path before the project is kept (services behind a path prefix).
    const QString prefix = dsn.path().section(QLatin1Char('/'), 0, -2);
    store.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/store/"));
    client->d->storeURL = store;
    client->d->publicKey = dsn.userName();
    client->d->secretKey = dsn.password();
    client->d->cacheFolder = cacheFolder;
    return client;
}

QVariantMap VTLCrashReportClient::extra() const
{
    return VTLLockedRead(d->mutex, d->extra);
}

void VTLCrashReportClient::setExtra(const QVariantMap& extra)
{
    VTLLockedWrite(d->mutex, d->extra, extra);
}

QVariantMap VTLCrashReportClient::tags() const
{
    return VTLLockedRead(d->mutex, d->tags);
}

void VTLCrashReportClient::setTags(const QVariantMap& tags)
{
    VTLLockedWrite(d->mutex, d->tags, tags);
}

QUrl VTLCrashReportClient::storeURL() const
{
    return VTLLockedRead(d->mutex, d->storeURL);
}

QByteArray VTLCrashReportClient::authorizationHeader() const
{
    return authHeader(*d);
}

// The report is written to disk whether or not it is sent now; with sendNow false it waits there
// for sendCachedReports().
void VTLCrashReportClient::captureMessage(const QString& message, unsigned level, const QVariantMap& additionalExtra,
                                          const QVariantMap& additionalTags, const QString& method,
                                          const QString& file, int64_t line, bool sendNow)
{
    QJsonObject event = baseEvent(d, level, additionalExtra, additionalTags, method, file, line);
    event.insert(QStringLiteral("message"), message);
    const QString path = writeReport(d, event);
    if (sendNow)
        send(d, path);
}

// Works like captureMessage() but at the fatal level, with the exception's name, reason and call
// stack as a separate entry. The client's own extras and tags still apply.
void VTLCrashReportClient::captureException(const VTLException& exception, const QString& method, const QString& file,
                                            int64_t line, bool sendNow)
{
    QJsonObject event = baseEvent(d, kVTLCrashReportLevelFatal, {}, {}, method, file, line);
    event.insert(QStringLiteral("message"), exception.name + QStringLiteral(": ") + exception.reason);
    QJsonArray frames;
    // Outermost frame first, as the service lists them.
    for (auto it = exception.callStackSymbols.crbegin(); it != exception.callStackSymbols.crend(); ++it)
        frames.append(QJsonObject{{QStringLiteral("function"), *it}});
    event.insert(QStringLiteral("exception"),
                 QJsonObject{{QStringLiteral("values"),
                              QJsonArray{QJsonObject{{QStringLiteral("type"), exception.name},
                                                     {QStringLiteral("value"), exception.reason},
                                                     {QStringLiteral("stacktrace"),
                                                      QJsonObject{{QStringLiteral("frames"), frames}}}}}}});
    if (!exception.userInfo.isEmpty()) {
        // value() returns a copy, so the changed object has to be inserted again to reach the
        // event. The user info stays nested under one key and can't overwrite the other extras.
        QJsonObject extra = event.value(QStringLiteral("extra")).toObject();
        extra.insert(QStringLiteral("userInfo"), QJsonObject::fromVariantMap(exception.userInfo));
        event.insert(QStringLiteral("extra"), extra);
    }
    const QString path = writeReport(d, event);
    if (sendNow)
        send(d, path);
}

// Reads the folder anew at each call, so reports from this run that are still undelivered are
// listed too. A folder that doesn't exist yet gives an empty list.
QStringList VTLCrashReportClient::cachedReportPaths() const
{
    QString folder;
    {
        QMutexLocker lock(&d->mutex);
        folder = d->cacheFolder;
    }
    QDir dir(folder);
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

// Each file is sent by itself, so one failed delivery doesn't hold up the others. The call doesn't
// wait for replies; the files disappear later, as the replies arrive.
void VTLCrashReportClient::sendCachedReports()
{
    for (const QString& path : cachedReportPaths())
        send(d, path);
}

void VTLCrashReportClient::installExceptionHandler()
{
    {
        QMutexLocker lock(&installMutex());
        // Installing twice would record clientTerminateHandler as its own predecessor, and the
        // handler would then call itself without end. A repeated call therefore skips this block
        // but still sends the cached reports.
        if (!d->handlerInstalled) {
            d->previousHandler = std::set_terminate(clientTerminateHandler);
            d->handlerInstalled = true;
            installedClient() = d;
        }
    }
    sendCachedReports();
}

void VTLCrashReportClient::removeExceptionHandler()
{
    QMutexLocker lock(&installMutex());
    if (!d->handlerInstalled)
        return;
    std::set_terminate(d->previousHandler);
    d->handlerInstalled = false;
    installedClient().reset();
}

// The wrapper.

VTLSentryClient::Environment VTLSentryClient::defaultEnvironment()
{
    Environment env;
    env.preference = [](const QString& key) { return QSettings().value(key); };
    // A property set on the application object wins. Only the two version keys fall back to the
    // application version, so with a version of "2.1" and no properties both answer "2.1"; other
    // keys give an invalid value.
    env.infoProperty = [](const QString& key) -> QVariant {
        QCoreApplication* app = QCoreApplication::instance();
        const QVariant value = app ? app->property(key.toUtf8().constData()) : QVariant();
        if (value.isValid())
            return value;
        if (key == QLatin1String("CFBundleVersion") || key == QLatin1String("CFBundleShortVersionString"))
            return app && !QCoreApplication::applicationVersion().isEmpty() ? QVariant(QCoreApplication::applicationVersion())
                                                                            : QVariant();
        return QVariant();
    };
    // The account database is asked first, and the USER variable serves only when it has no entry
    // for the user id.
    env.userName = [] {
        if (const passwd* pw = getpwuid(getuid()))
            return QString::fromLocal8Bit(pw->pw_name);
        return qEnvironmentVariable("USER");
    };
    env.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/CrashReports");
    return env;
}

VTLSentryClient& VTLSentryClient::sharedClient()
{
    // Allocated once and not deleted, so the reference stays usable for code that runs late during
    // exit.
    static VTLSentryClient* client = new VTLSentryClient(defaultEnvironment());
    return *client;
}

// Facts that can't be determined are left out and not sent as empty values; a core count of 0
// means unknown here.
QVariantMap VTLSentryClient::extrasFor(const Environment& environment)
{
    QVariantMap extras;
    const QString user = environment.userName ? environment.userName() : QString();
    if (!user.isEmpty())
        extras.insert(QStringLiteral("Mac User"), user);
    const QString os = VTLSystemOSVersionString();
    if (!os.isEmpty())
        extras.insert(QStringLiteral("OS Version"), os);
    const uint64_t cores = VTLSystemOSNumberOfCPUCores();
    if (cores != 0)
        extras.insert(QStringLiteral("# CPU cores"), QString::number(cores));
    return extras;
}

QVariantMap VTLSentryClient::tagsFor(const Environment& environment)
{
    // A missing function or an invalid property both come out as an empty string, so the checks
    // below need only one test.
    auto info = [&](const char* key) {
        return environment.infoProperty ? environment.infoProperty(QString::fromLatin1(key)).toString() : QString();
    };
    QVariantMap tags;
    const QString build = info("CFBundleVersion");
    const QString version = info("CFBundleShortVersionString");
    if (!build.isEmpty())
        tags.insert(QStringLiteral("Build Version"), build);
    if (!version.isEmpty())
        tags.insert(QStringLiteral("Version"), version);
    const QString gitHash = info("VTLGitHash");
    // Expects two parts joined by one dash: "d1-abc123" gives "d1" as the build date and "abc123"
    // as the commit. A value of "0", or one with no dash or several, adds neither tag.
    if (!gitHash.isEmpty() && gitHash != QLatin1String("0")) {
        const QStringList parts = gitHash.split(QLatin1Char('-'));
        if (parts.size() == 2) {
            if (!parts[0].isEmpty())
                tags.insert(QStringLiteral("Build Date"), parts[0]);
            if (!parts[1].isEmpty())
                tags.insert(QStringLiteral("Commit SHA1"), parts[1]);
        }
    }
    return tags;
}

// The connection string is read only here, so changing that preference later has no effect on an
// existing instance. The code reads m_environment because the parameter has already been moved
// from.
VTLSentryClient::VTLSentryClient(Environment environment) : m_environment(std::move(environment))
{
    const QString connection =
        m_environment.preference ? m_environment.preference(kVTLPreferencesSentryAPIKey).toString() : QString();
    if (connection.isEmpty())
        return;
    m_reportClient = VTLCrashReportClient::create(connection, m_environment.cacheFolder);
    if (!m_reportClient)
        return;
    m_reportClient->setExtra(extrasFor(m_environment));
    m_reportClient->setTags(tagsFor(m_environment));
}

VTLSentryClient::~VTLSentryClient() = default;

// Read again at each call, so reporting can be switched on and off while the program runs. A
// preference that isn't set converts to false.
bool VTLSentryClient::shouldReport() const
{
    return m_environment.preference && m_environment.preference(kVTLPreferencesEnableSentryLoggingKey).toBool();
}

// Does not look at shouldReport(), so values set while reporting is off are present once it is
// turned on. A valid but null value removes the key just as an invalid one does.
void VTLSentryClient::setExtraValue(const QVariant& value, const QString& key)
{
    if (!m_reportClient || key.isEmpty())
        return;
    QVariantMap extra = m_reportClient->extra();
    if (value.isValid() && !value.isNull())
        extra.insert(key, value);
    else
        extra.remove(key);
    m_reportClient->setExtra(extra);
}

// Method and file may be null: QString::fromUtf8 turns a null pointer into a null string.
void VTLSentryClient::captureMessage(const QString& message, unsigned level, const QVariantMap& additionalExtra,
                                     const QVariantMap& additionalTags, const char* method, const char* file,
                                     int64_t line, bool sendNow)
{
    if (!m_reportClient || !shouldReport())
        return;
    m_reportClient->captureMessage(message, level, additionalExtra, additionalTags, QString::fromUtf8(method),
                                   QString::fromUtf8(file), line, sendNow);
}

// Domain "Net", code 5 and text "Lost" give: Error Domain=Net Code=5 "Lost". A null error is still
// reported, as "(null)". The checks for client and preference are left to captureMessage().
void VTLSentryClient::captureError(const VTLError& error, unsigned level, const QVariantMap& additionalExtra,
                                   const QVariantMap& additionalTags, const char* method, const char* file,
                                   int64_t line, bool sendNow)
{
    // The platform's description of an error names its domain, code and user info.
    const QString description = error.isNull()
                                    ? QStringLiteral("(null)")
                                    : QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
                                          .arg(error.domain())
                                          .arg(error.code())
                                          .arg(error.localizedDescription());
    captureMessage(description, level, additionalExtra, additionalTags, method, file, line, sendNow);
}

void VTLSentryClient::captureException(const VTLException& exception, const char* method, const char* file,
                                       int64_t line, bool sendNow)
{
    if (!m_reportClient || !shouldReport())
        return;
    m_reportClient->captureException(exception, QString::fromUtf8(method), QString::fromUtf8(file), line, sendNow);
}

void VTLSentryClient::sendCachedMessages()
{
    if (!m_reportClient || !shouldReport())
        return;
    // Installing is what triggers the sending of cached reports. The sends don't depend on the
    // handler, so it can be removed at once, even while they are still under way.
    m_reportClient->installExceptionHandler();
    m_reportClient->removeExceptionHandler();
}
