// File > Upload via FTP… and via SFTP… to the user's own server: the project exported and put
// into a new entry of the server's issues index, with its cover; the issue's folder on the
// server equals File > Export…'s bundle, file by file; a second upload after a page changed.
#include "VTLE2EServersRoad.h"

#include <QImageReader>
#include <QPainter>

class VTLE2EUploadRoadTest : public VTLE2EServersRoadTest, public ::testing::WithParamInterface<const char*>
{
};

INSTANTIATE_TEST_SUITE_P(Servers, VTLE2EUploadRoadTest, ::testing::Values("ftp", "sftp"));

namespace {

// Names of a folder's entries left by an interrupted or running publication.
QStringList publishingLeftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".vtl-"));
}

// The folder the index's only entry names, found as a reader of the index finds it; empty while
// the index does not list exactly one issue.
QString indexedIssueFolder(const VTLE2EUserServer& server)
{
    const QJsonArray issues = server.index().value(QStringLiteral("issues")).toArray();
    const QString url = issues.size() == 1 ? issues[0].toObject().value(QStringLiteral("issue_download_url")).toString() : QString();
    return url.isEmpty() ? QString() : server.site() + QLatin1Char('/') + url;
}

// What lies beside the live issue's folder: the server holds one issue, so anything else there
// is a partial transfer or a copy the index no longer names.
QStringList besideIssueFolder(const QString& issueFolder)
{
    if (issueFolder.isEmpty())
        return {};
    const QFileInfo live(issueFolder);
    QStringList others = live.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    others.removeAll(live.fileName());
    return others;
}

bool folderHoldsText(const QString& folder, const QByteArray& text)
{
    QDirIterator files(folder, {QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// Relative path -> SHA-256 of every file of an export, the manifests without the time they were
// written (each export writes its own).
QMap<QString, QByteArray> exportDigests(const QString& folder)
{
    QMap<QString, QByteArray> digests = VTLUploadTestHashTree(folder);
    for (const QString manifest : {QStringLiteral("html5.manifest"), QStringLiteral("qm-manifest.json")}) {
        QFile file(folder + QLatin1Char('/') + manifest);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArrayList lines = file.readAll().split('\n');
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QByteArray& line) {
                        return line.startsWith("# 2") || line.contains("\"created_at\"");
                    }), lines.end());
        digests[manifest] = QCryptographicHash::hash(lines.join('\n'), QCryptographicHash::Sha256);
    }
    return digests;
}

} // namespace

TEST_P(VTLE2EUploadRoadTest, TheIssueGoesIntoTheServersIndexWithItsCoverEqualsTheExportAndAChangedPageReplacesIt)
{
    const QString kind = QString::fromLatin1(GetParam());
    const QString name = QStringLiteral("Upload-") + kind;
    VTLE2EUserServer server;
    ASSERT_TRUE(server.start(kind == QLatin1String("sftp"), m_environment.value(QStringLiteral("HOME"))))
        << kind.toStdString() << " server did not start in " << server.dir.path().toStdString();
    const QString exports = offerExportFolder();
    // The cover: a photo-sized picture, landscape.
    const QString cover = m_root.filePath(QStringLiteral("cover.png"));
    {
        QImage picture(1000, 760, QImage::Format_RGB32);
        picture.fill(QColor(30, 90, 160));
        QPainter painter(&picture);
        painter.fillRect(QRect(100, 100, 400, 300), QColor(240, 200, 40));
        painter.end();
        ASSERT_TRUE(picture.save(cover));
    }
    QElapsedTimer timer;
    timer.start();
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());

    // File > Export… into a new folder, with the bundled template, as a reference.
    ASSERT_TRUE(startExportThroughPanel(QStringLiteral("Road Export"))) << qPrintable(diagnostics());
    const QString bundle = exports + QStringLiteral("/Road Export");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(bundle + QStringLiteral("/index.html")).isFile() && publishingLeftovers(exports).isEmpty(); }, 60000))
        << qPrintable(diagnostics());
    waitFor([] { return findWindow(QStringLiteral("^Export")).id == 0; }, kSettleTimeoutMs);

    // The first upload: a new entry of the index with the cover.
    ASSERT_TRUE(startUploadSheet(server, name)) << qPrintable(diagnostics());
    const bool chose = chooseIndexEntry(server, name, QStringLiteral("Spring Road"), cover);
    if (!chose)
        shootScreen(name + QStringLiteral("-stuck"));
    ASSERT_TRUE(chose) << qPrintable(diagnostics());
    QString issueFolder;
    const bool indexed = waitFor([&] {
        issueFolder = indexedIssueFolder(server);
        return !issueFolder.isEmpty() && QFileInfo(issueFolder + QStringLiteral("/index.html")).isFile()
               && publishingLeftovers(server.site()).isEmpty() && besideIssueFolder(issueFolder).isEmpty();
    }, 120000);
    closeResults(name + QStringLiteral("-first"));
    ASSERT_TRUE(indexed) << "the index does not list the uploaded issue\n" << qPrintable(diagnostics());
    // The issue goes beside its folder first ("<name>.vtl-new-<id>").
    const QString issueMark = QFileInfo(issueFolder).fileName() + QStringLiteral(".vtl-new-");
    const qint64 firstBytes = server.receivedBytes(issueMark);
    const qint64 firstMs = timer.elapsed();

    // The index names the issue with its title and cover, the cover cut to the index's size.
    const QJsonObject entry = server.index().value(QStringLiteral("issues")).toArray().first().toObject();
    EXPECT_EQ(entry.value(QStringLiteral("issue_title")).toString(), QStringLiteral("Spring Road"));
    const QString coverPath = entry.value(QStringLiteral("issue_cover_small_url")).toString();
    ASSERT_FALSE(coverPath.isEmpty()) << QJsonDocument(entry).toJson().constData();
    QImageReader coverReader(server.site() + QLatin1Char('/') + coverPath);
    EXPECT_EQ(coverReader.format(), QByteArray("jpeg"));
    EXPECT_EQ(coverReader.size(), QSize(500, 383));
    // The issue's folder equals the export, file by file.
    const auto exported = exportDigests(bundle);
    const auto uploaded = exportDigests(issueFolder);
    EXPECT_GT(exported.size(), 3);
    EXPECT_EQ(uploaded.keys(), exported.keys());
    QStringList differing;
    for (auto it = exported.begin(); it != exported.end(); ++it)
        if (uploaded.value(it.key()) != it.value())
            differing << it.key();
    EXPECT_TRUE(differing.isEmpty()) << "differ from the export: " << qPrintable(differing.join(QLatin1Char(' ')));

    // One page changed, the same entry again: the server's folder is replaced when the user says so.
    startEditingSecondBox(page);
    type(QStringLiteral("Harbour "));
    settle(500);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(startUploadSheet(server, name + QStringLiteral("-again"))) << qPrintable(diagnostics());
    const QStringList before = visibleWindowIds(QStringLiteral(".*"));
    // "issues.json" now follows "covers" and "issues".
    ASSERT_TRUE(chooseIndexEntry(server, name + QStringLiteral("-again"), QString(), QString(), 2)) << qPrintable(diagnostics());
    const bool asked = waitForQuestion(before);
    settle(400);
    shootScreen(name + QStringLiteral("-replace-question"));
    ASSERT_TRUE(asked) << "no question before replacing the issue";
    key(QStringLiteral("Return"));
    // The replacement may go under another name of the issue's folder: the index says where.
    QString replacedFolder;
    const bool replaced = waitFor([&] {
        replacedFolder = indexedIssueFolder(server);
        return !replacedFolder.isEmpty() && folderHoldsText(replacedFolder, "Harbour") && publishingLeftovers(server.site()).isEmpty()
               && besideIssueFolder(replacedFolder).isEmpty();
    }, 120000);
    closeResults(name + QStringLiteral("-second"));
    EXPECT_TRUE(replaced) << "the changed page did not arrive: the index names \"" << qPrintable(replacedFolder) << "\", beside it "
                          << qPrintable(besideIssueFolder(replacedFolder).join(QLatin1Char(' '))) << "\n"
                          << qPrintable(diagnostics());
    EXPECT_EQ(server.index().value(QStringLiteral("issues")).toArray().size(), 1);
    // What each upload sent into the issue's folder (the index and covers left out). The engine
    // sends every file of the export again: the second is about as large as the first.
    const qint64 secondBytes = server.receivedBytes(issueMark) - firstBytes;
    std::printf("[ %s ] the issue's files (%s, then %s): first upload %lld bytes, second %lld bytes; export and first upload %lld ms, whole case %lld ms\n",
                qPrintable(kind), qPrintable(QFileInfo(issueFolder).fileName()), qPrintable(QFileInfo(replacedFolder).fileName()), qlonglong(firstBytes), qlonglong(secondBytes), qlonglong(firstMs), qlonglong(timer.elapsed()));
    if (!server.sftp)
        EXPECT_GT(firstBytes, 0);
    stopEditor();
    EXPECT_FALSE(m_output.contains(server.password.toUtf8()));
    server.stop();
}
