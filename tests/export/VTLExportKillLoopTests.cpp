// Exports killed at random moments: the destination holds one whole export at every moment, and
// what a killed run left beside it goes with the next start.
#include "export/VTLHTMLBundleExporter.h"

#include "VTLExportTestTemplates.h"
#include "common/VTLTestSupport.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "model/VTLTreeModelObject.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>

namespace {

// The two variables hand the folders to the child process, and their absence makes the child's
// test skip itself in an ordinary run.
const char* kKillLoopTemplateEnv = "VTL_EXPORT_KILL_TEMPLATE";
const char* kKillLoopDestinationEnv = "VTL_EXPORT_KILL_DESTINATION";
// About 1.3 MB in 160 files, so that a kill has many steps of an export to fall between.
const int kKillLoopFiles = 160;

// Index 27 gives 8192 times "b" and then "27". The number tells it from file 1, which has the same
// letter, and is missing when the file was cut short.
QByteArray templateFileContent(int index)
{
    return QByteArray(8 * 1024, char('a' + index % 26)) + QByteArray::number(index);
}

// Starts this same program with a filter for the child's test and does not wait for it.
void startExportChild(QProcess& child, const QString& templateFolder, const QString& destination)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKillLoopTemplateEnv), templateFolder);
    env.insert(QString::fromLatin1(kKillLoopDestinationEnv), destination);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=VTLExportKillLoopChild.*")});
}

// The stamp of the whole export in `folder`; empty (with a failure) when it is not whole.
QByteArray wholeExportStamp(const QString& folder, const QStringList& expectedFiles)
{
    // The list has to match exactly, so an extra file fails as well as a missing one;
    // expectedFiles must come in sorted.
    EXPECT_EQ(exportTestFilesBelow(folder), expectedFiles);
    for (int i = 0; i < kKillLoopFiles; ++i) {
        QFile file(folder + QStringLiteral("/files/%1.txt").arg(i));
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != templateFileContent(i)) {
            ADD_FAILURE() << "file " << i << " is not whole";
            return {};
        }
    }
    QFile stamp(folder + QStringLiteral("/stamp.txt"));
    return stamp.open(QIODevice::ReadOnly) ? stamp.readAll() : QByteArray();
}

} // namespace

// Not a test of its own: the exporting child of the kill loop, started with this filter.
TEST(VTLExportKillLoopChild, ExportOnce)
{
    const QString templateFolder = qEnvironmentVariable(kKillLoopTemplateEnv);
    const QString destination = qEnvironmentVariable(kKillLoopDestinationEnv);
    if (templateFolder.isEmpty() || destination.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill loop";
    auto exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
    bool finished = false;
    ASSERT_TRUE(exporter->runExportFromRoot(VTLModelObject::create<VTLTreeModelObject>(),
                                            [&finished](VTLHTMLBundleExporter&) { finished = true; }));
    // On a time-out the child ends with a failure code, which the parent checks for the first
    // export.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 30000));
    EXPECT_TRUE(exporter->errors().isEmpty());
}

TEST(VTLExportKillLoopTest, KilledExportsLeaveAWholeExportAndTheNextStartRemovesWhatTheyLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templateFolder = dir.filePath(QStringLiteral("template"));
    const QString parent = dir.filePath(QStringLiteral("exports"));
    // A folder of its own around the destination makes anything left beside "issue" easy to count.
    const QString destination = parent + QStringLiteral("/issue");
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")},
                                                         {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")}}));
    QStringList expectedFiles{QStringLiteral("stamp.txt")};
    for (int i = 0; i < kKillLoopFiles; ++i) {
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/files/%1.txt").arg(i), templateFileContent(i)));
        expectedFiles.append(QStringLiteral("files/%1.txt").arg(i));
    }
    expectedFiles.sort();
    // Only the stamp changes between runs, so it tells which run an export came from. It has to be
    // written before the child starts.
    const auto stampTemplate = [&](int run) {
        return VTLTest::writeFile(templateFolder + QStringLiteral("/stamp.txt"), "run " + QByteArray::number(run));
    };

    // A complete export to begin with; its time bounds the moments of the kills.
    ASSERT_TRUE(stampTemplate(0));
    // Includes the start of the process, so the kills can also fall before the export begins.
    QElapsedTimer timer;
    timer.start();
    {
        QProcess child;
        startExportChild(child, templateFolder, destination);
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0);
    }
    const qint64 wholeRun = timer.elapsed();
    ASSERT_EQ(wholeExportStamp(destination, expectedFiles), "run 0");

    QByteArray latest = "run 0";
    // A fixed seed repeats the same draws, though the moments still scale with the measured time.
    QRandomGenerator random(140);
    int completed = 0;
    int leftBehind = 0;
    for (int run = 1; run <= 20; ++run) {
        ASSERT_TRUE(stampTemplate(run));
        QProcess child;
        startExportChild(child, templateFolder, destination);
        ASSERT_TRUE(child.waitForStarted(10000));
        // Up to a little past a whole run's time, so some runs end on their own.
        const int killAt = int(random.bounded(quint32(wholeRun * 11 / 10) + 1));
        // Returns early if the child ends by itself. For a whole run of 1000 ms, killAt lies
        // between 0 and 1100.
        VTLTest::waitUntil([&] { return child.state() == QProcess::NotRunning; }, killAt);
        if (child.state() != QProcess::NotRunning) {
            ::kill(pid_t(child.processId()), SIGKILL);
            // The killed process has to be gone before its folders are examined.
            ASSERT_TRUE(child.waitForFinished(60000));
        }
        if (QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() > 1)
            ++leftBehind;  // killed while its folder was beside the destination
        const QByteArray stamp = wholeExportStamp(destination, expectedFiles);
        const QByteArray current = "run " + QByteArray::number(run);
        // The kill may come before or after the new export takes its place, so both stamps are
        // right. If runs 6 and 7 are both killed early, "run 5" is still the latest.
        EXPECT_TRUE(stamp == latest || stamp == current) << "run " << run << ": " << stamp.constData();
        if (stamp == current) {
            latest = current;
            ++completed;
        }
    }
    // Recorded and not asserted, because both counts depend on timing.
    RecordProperty("completed", completed);
    RecordProperty("leftBehind", leftBehind);

    // The next start.
    VTLWorkingFolderRemoveAllLeftovers();
    // Hidden and system entries are listed too, so a leftover cannot escape the comparison.
    const QStringList left = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("issue")}) << left.join(QLatin1Char(' ')).toStdString();
    // The clean-up must leave the finished export whole.
    EXPECT_FALSE(wholeExportStamp(destination, expectedFiles).isEmpty());
}
