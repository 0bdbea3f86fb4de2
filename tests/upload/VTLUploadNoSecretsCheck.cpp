// After every test of this program: the support folder, the settings file and the messages the
// test logged hold none of the passwords the tests use. A find fails the run and names the test.
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Every password the upload tests type, store or serve (the short ones too common to search for
// are left out).
const QStringList& uploadTestSecrets()
{
    static const QStringList secrets = {QStringLiteral("s3cret-Pa55"), QStringLiteral("pass-Phrase-77"),
                                        QStringLiteral("pw-in-keychain"), QStringLiteral("from-keychain"),
                                        QStringLiteral("never-stored"), QStringLiteral("not-the-password")};
    return secrets;
}

QMutex g_uploadLoggedMutex;
QStringList g_uploadLogged;
QtMessageHandler g_uploadPreviousHandler = nullptr;

void uploadRecordingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_uploadLoggedMutex);
        g_uploadLogged << message;
    }
    if (g_uploadPreviousHandler)
        g_uploadPreviousHandler(type, context, message);
}

class VTLUploadNoSecretsListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QMutexLocker lock(&g_uploadLoggedMutex);
        g_uploadLogged.clear();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        QStringList places;
        const auto check = [&places](const QByteArray& bytes, const QString& where) {
            for (const QString& secret : uploadTestSecrets())
                if (bytes.contains(secret.toUtf8()))
                    places << where;
        };
        QStringList files = {QSettings().fileName()};
        QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        for (const QString& path : files) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                check(f.readAll(), path);
        }
        {
            QMutexLocker lock(&g_uploadLoggedMutex);
            check(g_uploadLogged.join(QLatin1Char('\n')).toUtf8(), QStringLiteral("the log"));
        }
        if (!places.isEmpty())
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left a password in "
                          << places.join(QStringLiteral(", ")).toStdString();
    }
};

const bool g_uploadNoSecretsListenerInstalled = [] {
    g_uploadPreviousHandler = qInstallMessageHandler(uploadRecordingMessageHandler);
    ::testing::UnitTest::GetInstance()->listeners().Append(new VTLUploadNoSecretsListener);
    return true;
}();

} // namespace
