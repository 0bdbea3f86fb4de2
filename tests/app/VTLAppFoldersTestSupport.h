// The application's folders in a temporary data home: the support folder, its working copies
// (".activeDocuments") and "Recovered Projects", for the tests of folders and recovered copies.
#pragma once

#include "app/VTLAppConstants.h"
#include "model/VTLDocumentPackage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class VTLAppFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        qunsetenv(kVTLActiveDocumentsFolderEnvironmentVariable);
        VTLAppConstantsUseApplicationSupportForActiveDocuments();
        active = dir.filePath(QStringLiteral("data/quillmere/.activeDocuments"));
        recovered = dir.filePath(QStringLiteral("data/quillmere/Recovered Projects"));
    }
    void TearDown() override
    {
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
        qputenv("XDG_DATA_HOME", previousDataHome);
    }
    QTemporaryDir dir;
    QByteArray previousDataHome;
    QString active, recovered;
};
