// The upload sheet's whole run on any server the test runs, with the project's own export through
// the bundled template (the editor's exporter and its rendering helper): to a new folder, to a
// folder holding files (asked, then holding exactly the export), to a new entry of the issues
// index (cover, issue and index land, the other issue untouched); the temporary export is gone
// after each run. The server's files are those of VTLUploadWritePublishingScenarioFiles plus an
// empty "site/fresh".
#pragma once

#include "VTLUploadPublishingScenario.h"
#include "VTLUploadTestSupport.h"

#include "assets/VTLAssetServices.h"
#include "content/VTLContentElement.h"
#include "export/VTLExportDocumentExporter.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "ui/VTLProgressWindowController.h"
#include "upload/VTLUploadIssuesManagementViewController.h"
#include "upload/VTLUploadPanelController.h"
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

// A new project of the editor ("Hello!"), exported by the editor's own exporter.
struct VTLUploadSheetExportProject
{
    explicit VTLUploadSheetExportProject(const QString& storage)
    {
        VTLAssetsRegister();
        VTLDocumentRegisterClasses();
        VTLTextRegisterClasses();
        VTLContentRegisterClasses();
        VTLContentTextFlowRegister();
        VTLDocumentSetActiveDocumentStorageBaseOverride(storage);
        VTLExportRegisterDocumentExporter();
        VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
        project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    }
    VTLDocumentController documents;
    VTLMagazineDocumentPtr project;
};

inline void VTLUploadSettleBrowser(VTLUploadRemoteFileSystemBrowserViewController* browser)
{
    QElapsedTimer t;
    t.start();
    while (browser->isBusy() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// The chooser's answer: `path` (below `remote`) picked in the browser, its folders opened in turn.
inline std::function<bool(VTLUploadIssueTargetWindowController&)> VTLUploadChoosePath(const QString& remote, const QString& path)
{
    return [remote, path](VTLUploadIssueTargetWindowController& chooser) {
        VTLUploadListing listing;
        VTLError e;
        EXPECT_TRUE(chooser.fileBrowser()->uploadController()->listDirectoryAtAbsolutePath(remote, &listing, &e));
        chooser.setRootDirectoryListing(listing, remote);
        QString folder = remote;
        const QStringList parts = path.mid(remote.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < parts.size(); ++i) {
            folder = VTLUploadControllerJoinPath(folder, parts[i]);
            chooser.fileBrowser()->openFolder(folder);
            VTLUploadSettleBrowser(chooser.fileBrowser());
        }
        chooser.fileBrowser()->selectPath(path);
        chooser.uploadButtonClicked();
        return chooser.result() == QDialog::Accepted;
    };
}

// The user in the index editor: adds "Spring" with a 1600 x 900 photo as its cover (selected), then
// Save and Upload.
inline bool VTLUploadEditorAddsAnIssueWithACover(VTLUploadIssuesManagementViewController& editor)
{
    editor.setPanelAnswerForTesting([](VTLUploadCreateIssuePanelController& panel) {
        panel.titleField()->setText(QStringLiteral("Spring"));
        QImage photo(1600, 900, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        panel.coverImageDidChange(photo);
        return true;
    });
    editor.addButtonClicked();
    EXPECT_TRUE(editor.uploadButton()->isEnabled());
    return true;
}

inline void VTLUploadRunSheetExportScenario(VTLUploadPanelController& sheet, VTLUploadPanelController::TestHooks hooks,
                                            const VTLMagazineDocumentPtr& project, const QString& local, const QString& remote)
{
    auto at = [&](const QString& sub) { return VTLUploadControllerJoinPath(remote, sub); };
    QMap<QString, QByteArray> exportedTree;
    QString exportedFolder;
    hooks.exportProject = nullptr;
    hooks.exported = [&](const QString& folder, const QList<VTLError>& errors) {
        for (const VTLError& e : errors)
            ADD_FAILURE() << "export error: " << e.localizedDescription().toStdString();
        exportedFolder = folder;
        exportedTree = VTLUploadTestHashTree(folder);
        return true;
    };
    QStringList asked;
    hooks.confirmReplace = [&](const QStringList& contents) {
        asked = contents;
        return true;
    };
    auto run = [&](const std::function<bool(VTLUploadIssueTargetWindowController&)>& choose) {
        hooks.chooseTarget = choose;
        sheet.setTestHooks(hooks);
        asked.clear();
        exportedTree.clear();
        sheet.upload();
        EXPECT_FALSE(exportedTree.isEmpty());
        EXPECT_GT(exportedTree.size(), 5);
        // The temporary export goes with the run.
        EXPECT_FALSE(exportedFolder.isEmpty() || QFileInfo::exists(exportedFolder)) << exportedFolder.toStdString();
        EXPECT_FALSE(project->tempExportDirectoryURL().isLocalFile() && QFileInfo::exists(project->tempExportDirectoryURL().toLocalFile()));
        return sheet.progressSheet() ? sheet.progressSheet()->resultHeaderText() : QString();
    };
    const auto three = VTLUploadTestHashTree(local + QStringLiteral("/site/issues/3"));

    // A new (empty) folder: nothing asked, the remote tree equals the export.
    EXPECT_EQ(run(VTLUploadChoosePath(remote, at(QStringLiteral("site/fresh")))), QStringLiteral("Uploaded"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/fresh")), exportedTree);
    EXPECT_TRUE(exportedTree.contains(QStringLiteral("index.html"))) << exportedTree.keys().join(QLatin1Char(' ')).toStdString();

    // A folder holding files: asked, naming them; then it holds exactly the export.
    EXPECT_EQ(run(VTLUploadChoosePath(remote, at(QStringLiteral("site/issues/2")))), QStringLiteral("Uploaded"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("deep"), QStringLiteral("old.txt")}));
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/issues/2")), exportedTree);

    // A new entry of the index, with a cover: the cover, "issues/1" and the index land.
    const auto chooseIndex = VTLUploadChoosePath(remote, at(QStringLiteral("site/issues.json")));
    EXPECT_EQ(run([&](VTLUploadIssueTargetWindowController& chooser) {
                  chooser.setIssueEditorHookForTesting(VTLUploadEditorAddsAnIssueWithACover);
                  return chooseIndex(chooser);
              }),
              QStringLiteral("Uploaded"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/issues/1")), exportedTree);
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/issues/3")), three);
    EXPECT_EQ(QImage(local + QStringLiteral("/site/covers/1.jpg")).size(), QSize(500, 383));
    QFile index(local + QStringLiteral("/site/issues.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("issues")).toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).toObject().value(QStringLiteral("issue_download_url")).toString(), QStringLiteral("issues/1"));
}
