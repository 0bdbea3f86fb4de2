// Crash and error reporting to a Sentry-compatible service.
//
// VTLSentryClient is the one wrapper the system talks to. It sends nothing unless the preference
// "enableSentryLogging" is on and the connection string "sentryAPIKey" is set: without a
// connection string there is no report client and every capture does nothing.
//
// VTLCrashReportClient is the small client behind it: a report is first written to its cache
// folder (so a report made while the process dies is kept), then, when it is to be sent now,
// posted on the main thread to the service's store address; a report that was delivered is
// removed. Reports kept from earlier runs are sent by sendCachedMessages() at launch.
#pragma once

#include "foundation/VTLError.h"
#include "foundation/VTLUncaughtException.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

extern const QString kVTLPreferencesEnableSentryLoggingKey;  // "enableSentryLogging"
extern const QString kVTLPreferencesSentryAPIKey;            // "sentryAPIKey"

// Report levels.
enum VTLCrashReportLevel : unsigned { kVTLCrashReportLevelDebug = 0, kVTLCrashReportLevelInfo,
                                      kVTLCrashReportLevelWarning, kVTLCrashReportLevelError,
                                      kVTLCrashReportLevelFatal };

class VTLCrashReportClient
{
public:
    // A client for a connection string "<scheme>://<public key>[:<secret>]@<host>[:port]/<project>";
    // nullptr when the string is not of that form. Reports are kept in `cacheFolder`.
    static std::unique_ptr<VTLCrashReportClient> create(const QString& connectionString, const QString& cacheFolder);

    QVariantMap extra() const;
    void setExtra(const QVariantMap& extra);
    QVariantMap tags() const;
    void setTags(const QVariantMap& tags);

    void captureMessage(const QString& message, unsigned level, const QVariantMap& additionalExtra,
                        const QVariantMap& additionalTags, const QString& method, const QString& file, int64_t line,
                        bool sendNow);
    void captureException(const VTLException& exception, const QString& method, const QString& file, int64_t line,
                          bool sendNow);

    // Installs the client's own handler of uncaught exceptions (which keeps a report of the
    // crash) and sends the reports kept from earlier runs; removeExceptionHandler() takes the
    // handler away again.
    void installExceptionHandler();
    void removeExceptionHandler();

    // Where reports go, and the authentication header sent with them.
    QUrl storeURL() const;
    QByteArray authorizationHeader() const;
    // Paths of the reports waiting to be sent, oldest first.
    QStringList cachedReportPaths() const;
    // Sends every kept report (on the main thread); delivered ones are removed.
    void sendCachedReports();

    ~VTLCrashReportClient();

    struct Private;  // shared with the sending and the exception handler

private:
    VTLCrashReportClient();
    std::shared_ptr<Private> d;
};

class VTLSentryClient
{
public:
    // Where the wrapper reads its preferences and the application's information properties
    // ("CFBundleVersion", "CFBundleShortVersionString", "VTLGitHash").
    struct Environment
    {
        std::function<QVariant(const QString&)> preference;
        std::function<QVariant(const QString&)> infoProperty;
        std::function<QString()> userName;
        QString cacheFolder;
    };
    // Preferences from QSettings, information properties from the application object's
    // properties (the versions falling back to the application version).
    static Environment defaultEnvironment();

    // The one instance, made on first use with the default environment.
    static VTLSentryClient& sharedClient();
    // A separate instance (tests, tools).
    explicit VTLSentryClient(Environment environment);
    ~VTLSentryClient();
    VTLSentryClient(const VTLSentryClient&) = delete;
    VTLSentryClient& operator=(const VTLSentryClient&) = delete;

    // On the report client's extras: sets the value, or removes the key for an invalid value;
    // an empty key does nothing.
    void setExtraValue(const QVariant& value, const QString& key);

    void captureMessage(const QString& message, unsigned level, const QVariantMap& additionalExtra,
                        const QVariantMap& additionalTags, const char* method, const char* file, int64_t line,
                        bool sendNow);
    // Captures the error's description as a message.
    void captureError(const VTLError& error, unsigned level, const QVariantMap& additionalExtra,
                      const QVariantMap& additionalTags, const char* method, const char* file, int64_t line,
                      bool sendNow);
    void captureException(const VTLException& exception, const char* method, const char* file, int64_t line,
                          bool sendNow);
    // Sends the reports kept from earlier runs (through the report client's handler, installed
    // and removed again).
    void sendCachedMessages();

    // Reporting is on: the preference "enableSentryLogging" is YES.
    bool shouldReport() const;
    // nullptr without a connection string.
    VTLCrashReportClient* reportClient() const { return m_reportClient.get(); }

    // The extras and tags a new report client is given.
    static QVariantMap extrasFor(const Environment& environment);
    static QVariantMap tagsFor(const Environment& environment);

private:
    Environment m_environment;
    std::unique_ptr<VTLCrashReportClient> m_reportClient;
};
