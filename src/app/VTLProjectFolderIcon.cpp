#include "app/VTLProjectFolderIcon.h"

#include "foundation/VTLResources.h"
#include "model/VTLDocumentPackage.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

void VTLProjectFolderMarkForFileManagers(const QString& packagePath)
{
    const QFileInfo package(packagePath);
    // Absolute, so that the path is never read as an option of the tool.
    if (!QDir::isAbsolutePath(packagePath) || !package.isDir() ||
        package.suffix() != kVTLAppConstantsMagazineDocumentFileExtensionName)
        return;
    // The metadata lives in a service of the user's session: without a session bus there is none
    // (and nothing is started for it).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return;
    static const QString tool = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString icon = VTLResourcePath(QStringLiteral("desktop/vantolo.svg"));
    if (tool.isEmpty() || icon.isEmpty() || !QFileInfo(icon).isFile())
        return;
    QProcess::startDetached(tool, {QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"), package.absoluteFilePath(),
                                   QStringLiteral("metadata::custom-icon"), QUrl::fromLocalFile(icon).toString()});
}
