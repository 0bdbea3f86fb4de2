// A SIGKILL in the middle of each long step of a saved project: File > Export… and File > Upload
// via FTP…. The middle is found on the destination (the first file of the new state there), not
// by waiting a time. Afterwards the destination holds its previous complete state or nothing of
// the new one, and the next start opens the project whole.
#include "VTLE2EServersRoad.h"

#include <csignal>

namespace {

QStringList killRoadEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Whether some folder below `folder` whose name holds `mark` holds a file.
bool killRoadFileArrivedIn(const QString& folder, const QString& mark)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        if (QDir(folder).relativeFilePath(files.next()).contains(mark))
            return true;
    return false;
}

} // namespace

class VTLE2EKillRoadTest : public VTLE2EServersRoadTest
{
protected:
    // A saved project of twelve magazine pages, written through the libraries.
    void makeProject()
    {
        m_project = projectPath(QStringLiteral("Killed"));
        QProcess maker;
        maker.setProcessChannelMode(QProcess::MergedChannels);
        maker.start(QStringLiteral(VTL_E2E_PROJECT_MAKER), {m_project, QStringLiteral("12")});
        ASSERT_TRUE(maker.waitForFinished(180000) && maker.exitCode() == 0) << maker.readAll().constData();
        m_saved = VTLUploadTestHashTree(m_project);
        m_pages = readFirstArticlePageIdentifiers(m_project);
        ASSERT_FALSE(m_pages.isEmpty());
    }
    void killEditor()
    {
        ::kill(pid_t(m_editor.processId()), SIGKILL);
        m_editor.waitForFinished(10000);
    }
    // The next start opens the project, and its package is as it was saved.
    void expectProjectOpensWhole()
    {
        ASSERT_GE(startEditor(QStringLiteral("Killed"), {m_project}), 0) << "the project did not open after the kill\n" << qPrintable(diagnostics());
        shoot(QStringLiteral("reopened"));
        EXPECT_EQ(readFirstArticlePageIdentifiers(m_project), m_pages);
        const auto now = VTLUploadTestHashTree(m_project);
        EXPECT_EQ(now.keys(), m_saved.keys());
        QStringList changed;
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
            if (now.value(it.key()) != it.value())
                changed << it.key();
        EXPECT_TRUE(changed.isEmpty()) << qPrintable(changed.join(QLatin1Char(' ')));
    }

    QString m_project;
    QMap<QString, QByteArray> m_saved;
    QStringList m_pages;
};

TEST_F(VTLE2EKillRoadTest, KilledDuringAnExportTheFolderHoldsNothingOfItAndTheProjectOpensWhole)
{
    const QString exports = offerExportFolder();
    ASSERT_NO_FATAL_FAILURE(makeProject());
    ASSERT_GE(startEditor(QStringLiteral("Killed"), {m_project}), 0) << qPrintable(diagnostics());
    settle(1000);

    // File > Export… into a new folder; killed once the export's first file is on disk.
    ASSERT_TRUE(startExportThroughPanel(QStringLiteral("Killed Export"))) << qPrintable(diagnostics());
    // The export is built in a hidden folder beside the chosen one: its first file shows that it runs.
    const bool running = waitFor([&] { return killRoadFileArrivedIn(exports, QString()); }, 60000);
    shootScreen(QStringLiteral("Kill-export-running"));
    const bool finished = QFileInfo(exports + QStringLiteral("/Killed Export/index.html")).isFile();
    killEditor();
    ASSERT_TRUE(running) << "the export did not start\n" << qPrintable(diagnostics());
    ASSERT_FALSE(finished) << "the export ended before the kill";
    // Nothing of the killed export where the user chose; its hidden folder beside (a later
    // export removes it once no run can still be writing it) and nothing else.
    const QStringList left = killRoadEntries(exports);
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^\\.VTLExporting-[-0-9A-F]{36}$"))), left) << qPrintable(left.join(QLatin1Char(' ')));
    ASSERT_NO_FATAL_FAILURE(expectProjectOpensWhole());
}

TEST_F(VTLE2EKillRoadTest, KilledDuringAnUploadTheServerKeepsTheOldIssueAndIndexAndTheProjectOpensWhole)
{
    VTLE2EUserServer server;
    // A slow server: the upload's middle lasts.
    ASSERT_TRUE(server.start(false, m_environment.value(QStringLiteral("HOME")), true));
    // The server holds issue 1 and an index naming it.
    const QByteArray index = R"({"version": "1.0", "issues": [{"issue_identifier": "1", "issue_order": 1, "issue_title": "Winter", )"
                             R"("issue_download_url": "1"}]})";
    for (const auto& [path, data] : {std::pair<QString, QByteArray>{QStringLiteral("/issues.json"), index},
                                     {QStringLiteral("/1/index.html"), "<html>old issue</html>"},
                                     {QStringLiteral("/1/pages/p1.htm"), "<p>old page</p>"}}) {
        QDir().mkpath(QFileInfo(server.site() + path).path());
        QFile file(server.site() + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    // pure-ftpd, running as root, serves the files as nobody's.
    if (geteuid() == 0)
        ASSERT_TRUE(VTLUploadTestServers::run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), server.loginFolder}));
    const auto oldIssue = VTLUploadTestHashTree(server.site() + QStringLiteral("/1"));
    ASSERT_NO_FATAL_FAILURE(makeProject());
    ASSERT_GE(startEditor(QStringLiteral("Killed"), {m_project}), 0) << qPrintable(diagnostics());
    settle(1000);

    // The entry again, Replace; killed once the new issue's first file is on the server.
    ASSERT_TRUE(startUploadSheet(server, QStringLiteral("Kill-upload")));
    // "issues.json" follows the issue's folder "1".
    const QStringList before = visibleWindowIds(QStringLiteral(".*"));
    ASSERT_TRUE(chooseIndexEntry(server, QStringLiteral("Kill-upload"), QString(), QString(), 1)) << qPrintable(diagnostics());
    // The question before replacing the folder: Replace is its default button.
    ASSERT_TRUE(waitForQuestion(before)) << "no question before replacing the issue";
    settle(400);
    key(QStringLiteral("Return"));
    const bool arrived = waitFor([&] { return killRoadFileArrivedIn(server.site(), QStringLiteral("1.vtl-new-")); }, 90000);
    shootScreen(QStringLiteral("Kill-upload-running"));
    killEditor();
    ASSERT_TRUE(arrived) << "the upload did not start\n" << qPrintable(diagnostics());
    // The old issue and the old index, whole.
    EXPECT_EQ(VTLUploadTestHashTree(server.site() + QStringLiteral("/1")), oldIssue);
    QFile stored(server.site() + QStringLiteral("/issues.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), index);
    ASSERT_NO_FATAL_FAILURE(expectProjectOpensWhole());
    server.stop();
}
