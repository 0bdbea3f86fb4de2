// Keychain fixtures of the tests: the in-memory store for the length of a test, and a real Secret
// Service (gnome-keyring, started unlocked on a private session bus by dbus-run-session) around
// further runs of the test program, one process per step.
#pragma once

#include "platform/VTLSecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// Sets the shared store to a fresh in-memory one, and back to the desktop's when it goes.
class VTLTestMemorySecretStoreScope
{
public:
    VTLTestMemorySecretStoreScope() : m_store(std::make_shared<VTLMemorySecretStore>())
    {
        VTLSecretStore::setShared(m_store);
    }
    ~VTLTestMemorySecretStoreScope() { VTLSecretStore::setShared(nullptr); }
    VTLTestMemorySecretStoreScope(const VTLTestMemorySecretStoreScope&) = delete;
    VTLTestMemorySecretStoreScope& operator=(const VTLTestMemorySecretStoreScope&) = delete;
    VTLMemorySecretStore& store() const { return *m_store; }
    const std::shared_ptr<VTLMemorySecretStore>& storePointer() const { return m_store; }

private:
    std::shared_ptr<VTLMemorySecretStore> m_store;
};

// A fresh HOME (with XDG folders and a private runtime folder) for runs of this program inside a
// private session bus.
class VTLTestPrivateSession
{
public:
    VTLTestPrivateSession()
    {
        QDir().mkpath(m_home.filePath(QStringLiteral("run")));
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        m_environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    static bool toolsPresent()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty();
    }

    QString home() const { return m_home.path(); }

    // Runs the (disabled) tests matching `filter` once per step, with `stepVariable` set to the
    // step, all in one session: with the keyring unlocked in it, or on a bare bus. Answers the
    // merged output and sets the exit code (0 when every step passed).
    QByteArray runSteps(const QString& stepVariable, const QStringList& steps, const QString& filter, bool withKeyring,
                        int* exitCode, int timeoutMs = 180000) const
    {
        QString script = withKeyring ? QStringLiteral("printf vantolo-test | gnome-keyring-daemon --unlock "
                                                      "--components=secrets >/dev/null || exit 3; ")
                                     : QString();
        int code = 4;
        for (const QString& step : steps)
            script += QStringLiteral("%1=%2 \"$0\" --gtest_also_run_disabled_tests --gtest_filter='%3' || exit %4; ")
                          .arg(stepVariable, step, filter)
                          .arg(code++);
        QProcess session;
        session.setProcessEnvironment(m_environment);
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                           script, QCoreApplication::applicationFilePath()});
        const bool finished = session.waitForFinished(timeoutMs);
        if (exitCode)
            *exitCode = finished ? session.exitCode() : -1;
        return session.readAll();
    }

    // Whether any file below HOME holds the bytes in clear.
    bool homeHoldsInClear(const QByteArray& secret) const
    {
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("-F"),
                                            QString::fromUtf8(secret), m_home.path()});
        grep.waitForFinished();
        return !grep.readAll().trimmed().isEmpty();
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};
