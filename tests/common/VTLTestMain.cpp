// Shared main of every test program: a QApplication exists (offscreen unless the caller chose
// a platform), so widget, layer and web tests run without a display.
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VantoloTests"));
    QCoreApplication::setApplicationName(QStringLiteral("VantoloTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
