// A SIGKILL in the middle of each long step of a saved project: File > Export…, File > Upload
// via FTP… and the import of an IDML document. The middle is found on the destination (the first
// file of the new state there), not by waiting a time. Afterwards the destination holds its
// previous complete state or nothing of the new one, and the next start opens the project whole.
#include "VTLE2EServersRoad.h"

#include <algorithm>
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

// The picture files of `kind` ("original", as imported, or "working", decoded and scaled) in
// the open projects' working copies (in the program's data folder, ".activeDocuments").
int killRoadPictureFiles(const QString& dataHome, const QString& kind)
{
    int count = 0;
    QDirIterator files(dataHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        count += path.contains(QLatin1String("/.activeDocuments/")) && path.contains(QStringLiteral("/assets/images/%1/").arg(kind));
    }
    return count;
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
    // Nothing of the killed export where the user chose; its hidden folder beside and nothing else.
    const QStringList left = killRoadEntries(exports);
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^\\.VTLExporting-[-0-9A-F]{36}$"))), left) << qPrintable(left.join(QLatin1Char(' ')));
    ASSERT_NO_FATAL_FAILURE(expectProjectOpensWhole());
    // The next start removes what the killed run left.
    EXPECT_TRUE(waitFor([&] { return killRoadEntries(exports).isEmpty(); }, 30000)) << qPrintable(killRoadEntries(exports).join(QLatin1Char(' ')));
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

TEST_F(VTLE2EKillRoadTest, KilledDuringAnIDMLImportTheProjectOpensWholeWithNothingOfTheImport)
{
    // A document of 400 stories linking 48 large red photographs: its pictures arrive in the
    // working copy one after another, decoded and scaled within the import's memory budget.
    const QString links = m_root.filePath(QStringLiteral("Links"));
    ASSERT_TRUE(QDir().mkpath(links));
    QStringList pictures, stories;
    for (int i = 0; i < 48; ++i) {
        QImage image(2400, 1600, QImage::Format_RGB32);
        image.fill(QColor(200 + i, 20, 30));
        for (int y = i; y < image.height(); y += 97)
            std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), image.width(), qRgb(240, 60, 40));
        pictures << QDir(links).filePath(QStringLiteral("Poppies %1.jpg").arg(i + 1));
        ASSERT_TRUE(image.save(pictures.last(), "JPEG", 90));
    }
    for (int i = 0; i < 400; ++i)
        stories << QStringLiteral("Story %1: ").arg(i + 1) + kSentence;
    const QString idml = m_root.filePath(QStringLiteral("Big Spring Issue.idml"));
    const QByteArray document = e2eIDMLDocument(stories, pictures);
    QFile file(idml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    file.close();
    ASSERT_NO_FATAL_FAILURE(makeProject());
    ASSERT_GE(startEditor(QStringLiteral("Killed"), {m_project}), 0) << qPrintable(diagnostics());
    settle(1000);

    // Window > Asset Library, Import… the document; killed once its first picture is decoded
    // into the working copy, before the last.
    const QString dataHome = m_environment.value(QStringLiteral("XDG_DATA_HOME"));
    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Killed"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    // The project's own pictures are in the working copy already.
    const int own = killRoadPictureFiles(dataHome, QStringLiteral("working"));
    ASSERT_TRUE(importThroughAssetLibrary(assets, idml)) << qPrintable(diagnostics());
    const bool running = waitFor([&] { return killRoadPictureFiles(dataHome, QStringLiteral("working")) > own; }, 120000);
    const int decoded = killRoadPictureFiles(dataHome, QStringLiteral("working")) - own;
    killEditor();
    std::printf("killed with %d of %d pictures decoded\n", decoded, int(pictures.size()));
    ASSERT_TRUE(running) << "the import did not start\n" << qPrintable(diagnostics());
    ASSERT_LT(decoded, pictures.size()) << "the import ended before the kill";

    // The project as it was saved; its library opens and shows nothing of the import.
    ASSERT_NO_FATAL_FAILURE(expectProjectOpensWhole());
    // The killed run's working copy is kept aside, and the program offers it: Later (Escape).
    ASSERT_TRUE(waitFor([] { return findWindow(QStringLiteral("^Vantolo$")).id != 0; }, kSettleTimeoutMs)) << "no offer of the kept working copy";
    settle(500);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([] { return findWindow(QStringLiteral("^Vantolo$")).id == 0; }, kSettleTimeoutMs));
    focusProjectWindow();
    assets = openAssetLibrary(QStringLiteral("Killed"));
    ASSERT_NE(assets.id, 0u) << "the library did not open after the kill\n" << qPrintable(diagnostics());
    settle(2000);
    const QImage library = grab(findWindow(QStringLiteral("^Assets of Killed$")));
    library.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ServersRoad-Kill-import-library.png"));
    // The document's red (the project's own pictures are a rainbow and a duller red): less than
    // one tile of it.
    int red = 0;
    for (int y = 0; y < library.height(); ++y)
        for (int x = 0; x < library.width(); ++x) {
            const QColor c = library.pixelColor(x, y);
            red += c.red() > 190 && c.green() < 45 && c.blue() < 55;
        }
    EXPECT_LT(red, 400) << "a picture of the killed import shows in the library";
}
