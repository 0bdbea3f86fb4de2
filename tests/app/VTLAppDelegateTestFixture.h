// A test of the application delegate in a world of its own: a temporary data home and settings
// file, the shared services reset, and the delegate made as the program makes it.
#pragma once

#include "app/VTLAppConstants.h"
#include "app/VTLAppDelegate.h"
#include "app/VTLAppServices.h"
#include "export/VTLExportTemplateInstallation.h"
#include "model/VTLDocumentPackage.h"
#include "platform/VTLUserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "web/VTLWebForeignContentRenderer.h"

#include <memory>

class VTLAppDelegateTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        qunsetenv(kVTLActiveDocumentsFolderEnvironmentVariable);
        VTLUserDefaults::standardUserDefaults().useSettingsFile(dir.filePath(QStringLiteral("prefs.ini")));
        VTLAppServicesShared() = VTLAppServices();
        // Page thumbnails are drawn by the rendering helper that was built with the tests.
        VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    }
    void TearDown() override
    {
        delegate.reset();
        VTLAppServicesShared() = VTLAppServices();
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
        VTLExportTemplateSetApplicationSupportPath(QString());
        qputenv("XDG_DATA_HOME", previousDataHome);
    }
    void makeDelegate()
    {
        delegate = std::make_unique<VTLAppDelegate>();
        // Once per process the delegate's class picks its folders; each test has its own.
        VTLAppConstantsUseApplicationSupportForActiveDocuments();
        VTLExportTemplateSetApplicationSupportPath(VTLAppConstantsApplicationSupportURL().toLocalFile());
        delegate->applicationWillFinishLaunching();
    }

    QTemporaryDir dir;
    QByteArray previousDataHome;
    std::unique_ptr<VTLAppDelegate> delegate;
};
