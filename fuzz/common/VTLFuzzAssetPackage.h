// What the asset library's fuzz targets share: a saved project package whose library files an
// input replaces, opened through the document controller as a user opens a project (the reading
// thread's decoding, the loading of the text files, the consistency check), its assets walked and
// the project saved as a new package before it closes. Header only, like VTLFuzzSupport.h.
#pragma once

#include "common/VTLFuzzSupport.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLContentElement.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>

struct VTLFuzzAssetPackageWorld
{
    QTemporaryDir dir;
    VTLDocumentController controller;
    QString base;  // the package every input starts from

    static VTLFuzzAssetPackageWorld& shared()
    {
        static VTLFuzzAssetPackageWorld* instance = new VTLFuzzAssetPackageWorld;
        return *instance;
    }

    // Runs the event loop until `done` or 20 s have passed; false on the time-out.
    static bool runUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // A copy of the base package, changed by `prepare`, opened, walked, saved as a new package and
    // closed; both packages are removed afterwards.
    void openChangedCopy(const std::function<void(const QString& package)>& prepare)
    {
        const QString package = dir.filePath(QStringLiteral("input.vantoloproject"));
        const QString saved = dir.filePath(QStringLiteral("saved.vantoloproject"));
        QDir(package).removeRecursively();
        QDir(saved).removeRecursively();
        if (!VTLFileSysCopyFile(base, package, true))
            return;
        prepare(package);
        bool done = false;
        VTLDocumentPtr opened;
        controller.openDocument(QUrl::fromLocalFile(package), [&](const VTLDocumentPtr& document) {
            done = true;
            opened = document;
        });
        if (!runUntil([&] { return done; }) || !opened)
            return;
        if (const auto collection = VTLAssetCollectionOfDocument(opened)) {
            for (const VTLAssetPtr& asset : collection->allAssets()) {
                (void)asset->title();
                (void)asset->associatedFileURLsForKeys();
                if (const auto* text = dynamic_cast<const VTLTextAsset*>(asset.get()))
                    (void)text->textContent().size();
            }
            if (const auto hierarchy = collection->assetHierarchy())
                (void)hierarchy->children().size();
            (void)collection->defaultAssetForClass(&VTLTextAsset::staticClass());
        }
        bool savedDone = false;
        opened->saveDocumentToURL(QUrl::fromLocalFile(saved), VTLSaveOperation::SaveAs, [&](bool) { savedDone = true; });
        runUntil([&] { return savedDone; });
        controller.closeDocument(opened);
        QDir(package).removeRecursively();
        QDir(saved).removeRecursively();
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

private:
    VTLFuzzAssetPackageWorld()
    {
        VTLFuzzEnsureApplication();
        dir.setAutoRemove(false);
        static const QString path = dir.path();
        std::atexit([] { QDir(path).removeRecursively(); });
        VTLContentRegisterClasses();
        VTLAssetsRegister();
        VTLDocumentRegisterClasses();
        VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
        // A project with a text of its own besides the defaults, saved once.
        const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        base = dir.filePath(QStringLiteral("base.vantoloproject"));
        bool done = false;
        project->saveDocumentToURL(QUrl::fromLocalFile(base), VTLSaveOperation::SaveAs, [&](bool) { done = true; });
        runUntil([&] { return done; });
        controller.closeDocument(project);
    }
};
