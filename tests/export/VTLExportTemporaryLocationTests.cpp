// The document's temporary export (the one the upload, the preview and publishing ask for) of a
// project that lives in two places, the user's file and its active copy.
#include "../assets/VTLAssetImportTestSupport.h"
#include "export/VTLExportDocumentBundleCommands.h"
#include "export/VTLExportDocumentExporter.h"
#include "model/VTLMagazineDocumentExport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace VTLAssetTest;

namespace {

class VTLExportTemporaryLocationTest : public AssetProjectFixture
{
};

} // namespace

TEST_F(VTLExportTemporaryLocationTest, ASavedProjectsTemporaryExportIsWrittenAndCleanedAway)
{
    VTLExportRegisterDocumentExporter();
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    project->setUserDocumentURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Saved.vantoloproject"))));
    QList<VTLError> errors;
    EXPECT_TRUE(VTLMagazineDocumentExportBundle(*project, true, QUrl(), {}, nullptr, &errors));
    for (const VTLError& error : errors)
        ADD_FAILURE() << error.localizedDescription().toStdString() << " " << error.localizedFailureReason().toStdString();
    const QString privateFolder = project->tempExportDirectoryURL().toLocalFile();
    ASSERT_FALSE(privateFolder.isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(privateFolder).filePath(project->tempExportFilename()) + QStringLiteral("/index.html")).isFile());
    VTLExportCleanTemporaryExport(*project);
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
}
