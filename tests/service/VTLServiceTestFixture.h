// The fixture of the service tests: one set of openssl-made certificates per program, a server
// with the good certificate, an in-memory secret store, preferences in a file of the test's own
// and a persistence folder in a temporary folder. The manager trusts the test CA through
// SSL_CERT_FILE, as a user's system would trust a private CA.
#pragma once

#include "VTLServiceTestServer.h"

#include "service/VTLQuillmereAPIManager.h"

#include "platform/VTLSecretStore.h"

#include <QColor>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A PNG of one colour.
QByteArray VTLServiceTestPNG(const QColor& color, const QSize& size = QSize(4, 3));

class VTLServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A client of `server` (the fixture's by default) with the fixture's folders.
    std::unique_ptr<VTLQuillmereAPIManager> makeManager(const QString& baseURL = QString());
    // Logs `manager` in through the server (scripting the login and the user poll).
    void logIn(VTLQuillmereAPIManager& manager);
    // Runs a request and waits for its callback; answers its code.
    template <class Call>
    qint64 runAndWait(Call call)
    {
        std::optional<qint64> code;
        call([&code](qint64 c) { code = c; });
        waitUntilDone([&code] { return code.has_value(); });
        return code.value_or(999);
    }
    void waitUntilDone(const std::function<bool()>& done, int timeoutMs = 10000);
    // Every file under the temporary folder, with its contents.
    QByteArray everythingWrittenUnder(const QString& folder) const;
    QString persistencePath() const { return m_folder->filePath(QStringLiteral("persistence")); }
    QString preferencesPath() const { return m_folder->filePath(QStringLiteral("preferences.ini")); }
    QString folderPath() const { return m_folder->path(); }
    static QByteArray userReply(int identifier, const QString& first, const QString& last, const QString& avatar,
                                const QList<int>& publishers);
    static QByteArray publisherReply(int identifier, const QString& name, const QString& logo);

    static VTLServiceTestCertificates* s_certificates;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<VTLServiceTestServer> m_server;
    std::shared_ptr<VTLMemorySecretStore> m_secrets;
};

// A client already logged in through the server, with the login's script and requests cleared.
class VTLServiceLoggedInTest : public VTLServiceTest
{
protected:
    void SetUp() override
    {
        VTLServiceTest::SetUp();
        m_manager = makeManager();
        logIn(*m_manager);
        m_server->clearScript();
        m_server->clearRequests();
    }
    std::unique_ptr<VTLQuillmereAPIManager> m_manager;
};
