// What several fuzz targets share: the input written as a file, and a real project whose working
// copy the targets read pages from. Header only: each libFuzzer program is built from one file.
#pragma once

#include "content/VTLArticle.h"
#include "content/VTLContentElement.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLWebEngineProcess.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The application object the libraries expect (events, timers, the main queue), made on the first
// call as the replay program makes it before its first input; a libFuzzer program has none of its
// own. Call on the main thread before anything starts a worker.
inline void VTLFuzzEnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    VTLWebEngineConfigureProcess();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vtl_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives until the process ends
}

// The input as the file `name` in a folder of this process (replaced at every call); empty when it
// cannot be written.
inline QString VTLFuzzWriteInputFile(const QString& name, const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

// A new project with the content classes registered and the article of its first page; made once
// and kept to the end (it outlives every input), its folder removed at exit.
struct VTLFuzzProjectWorld
{
    QTemporaryDir dir;
    VTLDocumentController controller;
    VTLMagazineDocumentPtr project;
    VTLArticle::Ptr article;

    static VTLFuzzProjectWorld& shared()
    {
        static VTLFuzzProjectWorld* instance = new VTLFuzzProjectWorld;
        return *instance;
    }

private:
    VTLFuzzProjectWorld()
    {
        VTLFuzzEnsureApplication();
        dir.setAutoRemove(false);
        static const QString path = dir.path();
        std::atexit([] { QDir(path).removeRecursively(); });
        VTLContentRegisterClasses();
        VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
        project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        VTLModelObjectPtr node = project->selectedStructureRoot();
        for (int level = 0; level < 2; ++level)
            node = std::dynamic_pointer_cast<VTLTreeModelObject>(node)->children().first();
        article = std::dynamic_pointer_cast<VTLArticle>(node);
    }
};
