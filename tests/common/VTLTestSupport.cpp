#include "common/VTLTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace VTLTest {

QString fixturePath(const QString& relative)
{
#ifdef VTL_TEST_FIXTURES_DIR
    return QDir(QStringLiteral(VTL_TEST_FIXTURES_DIR)).filePath(relative);
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fixtures/") + relative);
#endif
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace VTLTest
