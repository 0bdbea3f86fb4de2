// What stays in the recovered projects folder: the newest copy of each project, for the keeping
// time, unless discarded; copies held open and items of other names stay.
#include "VTLAppFoldersTestSupport.h"
#include "app/VTLAppConstants.h"
#include "app/VTLAppRecoveredProjects.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLPackageLock.h"

#include "common/VTLTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utime.h>

namespace {

class VTLRecoveredProjectsTest : public VTLAppFoldersTest
{
protected:
    // A working copy of `project` (none: a copy that names no project) as a run left it, last
    // edited `minutesAgo`, holding `payload` bytes of images.
    static void writeCopy(const QString& path, const QString& project, int minutesAgo, qint64 payload)
    {
        const QByteArray structure =
            project.isEmpty() ? QByteArray("{}") : QStringLiteral("{\"identifier\":\"%1\",\"children\":[]}").arg(project).toUtf8();
        ASSERT_TRUE(VTLTest::writeFile(path + QStringLiteral("/structure.json"), structure));
        ASSERT_TRUE(VTLTest::writeFile(path + QStringLiteral("/assets/images/photo.jpg"), QByteArray(payload, 'x')));
        const time_t when = time(nullptr) - minutesAgo * 60;
        const utimbuf times{when, when};
        for (const QString& item : {path + QStringLiteral("/structure.json"), path + QStringLiteral("/assets"), path})
            ASSERT_EQ(utime(QFile::encodeName(item).constData(), &times), 0);
    }
    static qint64 bytesBelow(const QString& folder)
    {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    }
    QStringList recoveredNames() const
    {
        return QDir(recovered).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

// 100 runs of one project killed while saving, two of another, one copy that names no project:
// two starts later one copy of each stays, the newest, and the disk holds no more than that.
TEST_F(VTLRecoveredProjectsTest, KilledRunsLeaveOneRecoveredCopyPerProject)
{
    constexpr qint64 payload = 256 * 1024;
    for (int run = 0; run < 100; ++run)
        writeCopy(active + QStringLiteral("/a%1.vantoloproject").arg(run), QStringLiteral("id-A"), 300 - 3 * run, payload);
    writeCopy(active + QStringLiteral("/b-old.vantoloproject"), QStringLiteral("id-B"), 50, payload);
    writeCopy(active + QStringLiteral("/b-new.vantoloproject"), QStringLiteral("id-B"), 40, payload);
    writeCopy(active + QStringLiteral("/untitled.vantoloproject"), QString(), 30, payload);
    // Of an earlier start: one copy of A, older than those of this start.
    writeCopy(recovered + QStringLiteral("/Recovered 2026-12-01 10.00.00.vantoloproject"), QStringLiteral("id-A"), 500, payload);
    // The user's own item in the folder.
    ASSERT_TRUE(VTLTest::writeFile(recovered + QStringLiteral("/Notes.txt"), "mine"));

    const QStringList offered = VTLAppConstantsCleanActiveDocumentStorageBaseURL();
    ASSERT_EQ(offered.size(), 3);
    QStringList projects;
    for (const QString& path : offered) {
        QFile structure(path + QStringLiteral("/structure.json"));
        ASSERT_TRUE(structure.open(QIODevice::ReadOnly));
        projects.append(QString::fromUtf8(structure.readAll()));
    }
    projects.sort();
    EXPECT_EQ(projects, QStringList({"{\"identifier\":\"id-A\",\"children\":[]}", "{\"identifier\":\"id-B\",\"children\":[]}", "{}"}));
    // The newest of each: A's last run and B's newer copy.
    for (const QString& path : offered)
        EXPECT_LT(QFileInfo(path + QStringLiteral("/structure.json")).lastModified().secsTo(QDateTime::currentDateTime()), 45 * 60)
            << qPrintable(path);

    EXPECT_TRUE(VTLAppConstantsCleanActiveDocumentStorageBaseURL().isEmpty());  // the second start
    ASSERT_TRUE(VTLTest::waitUntil([&] { return recoveredNames().size() == 4; }, 30000)) << qPrintable(recoveredNames().join(", "));
    EXPECT_TRUE(recoveredNames().contains(QStringLiteral("Notes.txt")));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return bytesBelow(active) + bytesBelow(recovered) <= 2 * 3 * (payload + 64); }, 30000))
        << bytesBelow(active) + bytesBelow(recovered);
}

TEST_F(VTLRecoveredProjectsTest, CopiesGoAfterTheKeepingTimeOrWhenDiscardedUnlessHeldOpen)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto name = [&](int daysAgo, const QString& extension = QStringLiteral(".vantoloproject")) {
        return recovered + QStringLiteral("/Recovered ") + now.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) + extension;
    };
    const QString expired = name(kVTLAppRecoveredProjectsKeepDays + 1);
    const QString expiredButOpen = name(kVTLAppRecoveredProjectsKeepDays + 2);
    const QString kept = name(kVTLAppRecoveredProjectsKeepDays - 1);
    const QString declined = name(1, QString());
    writeCopy(expired, QStringLiteral("id-1"), 10, 10);
    writeCopy(expiredButOpen, QStringLiteral("id-2"), 10, 10);
    writeCopy(kept, QStringLiteral("id-3"), 10, 10);
    writeCopy(declined, QStringLiteral("id-4"), 10, 10);
    const auto open = VTLPackageLock::acquire(expiredButOpen, VTLPackageLock::Kind::Open);
    ASSERT_TRUE(open);

    EXPECT_EQ(VTLAppRecoveredProjectsPrune(recovered, {expired, kept}, now), QStringList{kept});
    EXPECT_FALSE(QFileInfo::exists(expired));
    EXPECT_TRUE(QFileInfo::exists(expiredButOpen));
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Discarding removes only copies of the folder that this program named.
    const QString elsewhere = dir.filePath(QStringLiteral("Recovered 2026-01-01 10.00.00.vantoloproject"));
    writeCopy(elsewhere, QStringLiteral("id-5"), 10, 10);
    VTLAppRecoveredProjectsDiscard({declined, expiredButOpen, elsewhere, recovered + QStringLiteral("/../Recovered Projects")});
    EXPECT_FALSE(QFileInfo::exists(declined));
    EXPECT_TRUE(QFileInfo::exists(expiredButOpen));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo(recovered).isDir());
}
